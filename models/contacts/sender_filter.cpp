/*
 * Decides from the account's ignore list whether a sender is blocked, and from the contact list's
 * event policy how his request is treated.
 */
#include "contacts/sender_filter.h"

#include "contacts/contact_list.h"
#include "contacts/event_policy.h"

namespace {
BOOL Blocked(DWORD uid, BOOL* failed) {
    SDBIgnoreList store;
    BYTE blocked = 0;
    if (store.IsBlocked(uid, blocked) != 0) {
        *failed = TRUE;
        return TRUE;
    }
    return blocked != 0;
}
}  // namespace

BOOL SAccountSenderFilter::IsBlocked(DWORD uid) {
    BOOL failed = FALSE;
    if (Blocked(uid, &failed)) return TRUE;
    // Without a list every sender counts as outside it, so the entry for UID 0 applies to him.
    BOOL inList = m_pList != NULL && m_pList->IsInContactList(uid);
    return !inList && Blocked(0, &failed);
}

DWORD SAccountSenderFilter::GetPolicy(DWORD uid, WORD code) {
    if (m_pList == NULL) return 0;
    if (m_pEventProps) return GetEventPolicy(*m_pList, uid, code, *m_pEventProps);
    return GetEventPolicy(*m_pList, uid, code, SEventProps(0));
}
