/*
 * Keeps an id as unsigned and converts it back to int when read.
 */
#include "Marten/Recipient.h"

namespace Marten {

Recipient::Recipient(int id) : m_id(static_cast<unsigned int>(id)) {}

Recipient::~Recipient() = default;

int Recipient::GetID() const {
    return static_cast<int>(m_id);
}

}  // namespace Marten
