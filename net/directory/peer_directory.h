// What the network code (peer connections, the transaction manager, the
// requests) asks of the contact list, and nothing more: a peer's network
// record, status, key and membership, and where a direct connection
// stands; the server's status lists and user details go back through it.
// The contact list implements it; tests give a fake.
//
// Every call may come from a worker thread except the two updates, which
// the transaction manager makes on the user-interface thread. Results are
// copies (or a key object of the caller's own), never entries of the list.
#pragma once

#include <memory>

#include "directory/contact_constants.h"

class CryptoKey;

class IPeerDirectory {
public:
    // uid's network record: address, port, second address, link flags,
    // protocol, status and connect state; an offline record with nothing
    // known for a uid outside the list.
    virtual void GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const = 0;
    virtual BYTE GetUserStatus(DWORD uid) const = 0;
    virtual BOOL IsInContactList(DWORD uid) const = 0;
    // A key object with its own reference to uid's public key (the server's
    // and the own user's too); empty when none is known.
    virtual std::unique_ptr<CryptoKey> NewPeerKey(DWORD uid) const = 0;
    virtual void SetConnectState(DWORD state, DWORD uid) = 0;
    // A direct text to uid failed (ok FALSE): its later texts go through the
    // server until uid's next online record. A directory without texts
    // ignores it.
    virtual void SetDirectConnectResult(DWORD uid, BOOL ok) {
        (void)uid;
        (void)ok;
    }

    // User-interface thread: a status list and a user's details from the server.
    virtual void ApplyStatusList(CStatusList& list) = 0;
    virtual void UpdateUserInfo(const UserInfo* info) = 0;

protected:
    ~IPeerDirectory() {}
};
