// What the transaction manager reads of a conference push (code 60) to
// route it: the push's kind and the conference it concerns. The conference
// request implements it; the manager does not see the class itself.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <quarry_records.h>

class IConferencePush {
public:
    // FALSE for a request this user made (its completion is its owner's).
    virtual BOOL IsPush() const = 0;
    // 6 a line, 7 an invitation, 8 members, 9 closed; anything else unknown.
    virtual BYTE GetPushKind() const = 0;
    virtual const CONF_ID& GetConferenceId() const = 0;

protected:
    ~IConferencePush() {}
};
