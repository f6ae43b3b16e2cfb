// The items from system senders (UIDs below 10000) that wait for the user
// outside the contact list; the transaction manager keeps them. The model
// empties them with its own waiting items, through this and nothing more.
#pragma once

class ISystemItems {
public:
    virtual ~ISystemItems() {}
    // Deletes every waiting system item (user-interface thread).
    virtual void ClearSystemItems() = 0;
};
