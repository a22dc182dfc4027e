/*
 * Builds messages and orders them through tuples of references, so a later field counts only when
 * all earlier ones tie.
 */
#include "Marten/Message.h"

#include <tuple>

Message::Message(unsigned int from, unsigned int to, unsigned int msg, void* extraData)
    : From(from), To(to), Msg(msg), ExtraData(extraData) {}

bool Message::operator<(const Message& other) const {
    return std::tie(DispatchTime, From, To, Msg) < std::tie(other.DispatchTime, other.From, other.To, other.Msg);
}
