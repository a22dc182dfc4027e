#pragma once

#include "Marten/Message.h"

namespace Marten {

/// Well-known recipient identities.
enum Recipients {
    INVALID_RECIPIENT = 0,
    RECIPIENT_ALL = 1,
    RECIPIENT_MAP = 2,
    RECIPIENT_NET = 3,
    RECIPIENT_MORTAR = 4,
    RECIPIENT_LASER = 5,
    RECIPIENT_DROID = 6,
    RECIPIENT_THINKGOAL = 7,
    RECIPIENT_PLAYERMGR = 8,
};

/// An object with a numeric identity that can handle a Message.
class Recipient {
public:
    /// id is stored as an unsigned identity.
    explicit Recipient(int id);
    virtual ~Recipient();

    /// True when the message was handled.
    virtual bool HandleMessage(Message& msg) = 0;

    int GetID() const;

private:
    unsigned int m_id;
};

}  // namespace Marten
