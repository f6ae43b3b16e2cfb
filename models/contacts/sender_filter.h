// The sender filter of the running program: the account database's ignore
// list and the contact-list model's event policy.
#pragma once

#include "manager/incoming_factory.h"
#include "settings/preference_records.h"

class SContactList;

class SAccountSenderFilter : public ISenderFilter {
public:
    // eventProps: the global event settings, read at each call.
    SAccountSenderFilter(const SContactList* list, const SEventProps* eventProps)
        : m_pList(list), m_pEventProps(eventProps) {}

    // The UID's own entry always counts; a sender outside the list is also
    // blocked by the entry for everybody outside it (UID 0). A failed
    // look-up blocks: nothing is let in unchecked.
    BOOL IsBlocked(DWORD uid) override;
    DWORD GetPolicy(DWORD uid, WORD code) override;

private:
    const SContactList* m_pList;
    const SEventProps* m_pEventProps;
};
