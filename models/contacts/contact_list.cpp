// The model's life cycle and its look-ups.
#include "contacts/contact_list.h"
#include "contacts/contact_list_guard.h"

#include <stdio.h>

#include "sigilon.h"
#include "tessel.h"
#include "transaction/transaction.h"

// Builds and tears down the in-memory list and answers questions about it from two maps keyed by
// uid: the contacts and the senders outside the list. The private finders take no lock themselves,
// so look-ups that workers may call hold the Guard around them, while those without a Guard are
// for the user-interface thread. Clearing takes entries out of a map under the lock first and
// frees them, with their waiting items and key reference, after it. Key look-ups ask the account
// before the maps.
SContactList::SContactList()
    : m_contacts(10), m_outsiders(10), m_pAccount(NULL), m_pView(NULL), m_pSystemItems(NULL), m_hMainWnd(NULL),
      m_hEventWnd(NULL), m_hTree(NULL), m_pHistoryProps(NULL), m_pMessageBox(&SContactList::SystemMessageBox),
      m_pStoredTextFactory(NULL), m_pClock(NULL) {
    SetStoredTextFactory(NULL);
    SetClock(NULL);
    // The bucket count has to be set while the map is empty. CMap does not rehash, so a long list
    // only makes the 17 chains longer.
    m_contacts.InitHashTable(17);
    m_outsiders.InitHashTable(17);
    InitializeCriticalSection(&m_lock);
}

SContactList::~SContactList() {
    m_pView = NULL;  // the view and the system items' keeper may be gone before the model
    m_pSystemItems = NULL;
    Clear();
    // Clear enters the lock, so the lock can go only after it.
    DeleteCriticalSection(&m_lock);
}

void SContactList::SetWindows(HWND mainWnd, HWND eventWnd, HWND tree) {
    m_hMainWnd = mainWnd;
    m_hEventWnd = eventWnd;
    m_hTree = tree;
}

void SContactList::AddPresenceWatcher(HWND wnd) {
    if (wnd == NULL) return;
    // A window added twice would get each presence message twice.
    for (INT_PTR i = 0; i < m_presenceWatchers.GetSize(); ++i)
        if (m_presenceWatchers[i] == wnd) return;
    m_presenceWatchers.Add(wnd);
}

void SContactList::RemovePresenceWatcher(HWND wnd) {
    // Runs backwards because RemoveAt shifts the later elements down, and a forward loop would
    // skip one.
    for (INT_PTR i = m_presenceWatchers.GetSize() - 1; i >= 0; --i)
        if (m_presenceWatchers[i] == wnd) m_presenceWatchers.RemoveAt(i);
}

CString SContactList::NotInListGroup() { return GetStrByID(IDS_NOT_IN_LIST_GROUP, NULL); }

CString SContactList::DottedAddress(DWORD networkOrder) { return ::DottedAddress(networkOrder); }

void SContactList::FreePending(ContactListItem* entry) {
    CPtrList* pending = static_cast<CPtrList*>(entry->m_pPending);
    if (!pending) return;
    while (!pending->IsEmpty()) delete static_cast<STransaction*>(pending->RemoveHead());
    delete pending;
    // With the pointer reset, a second call for the same entry returns early instead of deleting
    // the list again.
    entry->m_pPending = NULL;
}

// The entry is out of both maps already; its key reference goes with it.
void SContactList::FreeEntry(ContactListItem* entry) {
    FreePending(entry);
    SCrypto::DestroyKey(entry->m_dwPublicKey);
    delete entry;
}

// Empties view, maps, system items and groups. Each map is handled on its own: its entries are
// gathered and the map emptied under one hold of the lock, then they are freed with the lock
// released, which keeps the hold short.
void SContactList::Clear() {
    if (m_pView) m_pView->RemoveAll();
    CContactMap* maps[] = {&m_contacts, &m_outsiders};
    for (CContactMap* map : maps) {
        CPtrArray entries;
        {
            Guard g(*this);
            POSITION pos = map->GetStartPosition();
            while (pos) {
                DWORD uid;
                ContactListItem* entry;
                map->GetNextAssoc(pos, uid, entry);
                entries.Add(entry);
            }
            // RemoveAll drops only the pointers; the entries themselves live on in the array until
            // FreeEntry.
            map->RemoveAll();
        }
        // No worker can reach these any more.
        for (int i = 0; i < entries.GetSize(); ++i) FreeEntry(static_cast<ContactListItem*>(entries[i]));
    }
    if (m_pSystemItems) m_pSystemItems->ClearSystemItems();
    m_groups.RemoveAll();
}

// Entries, their list objects and the groups stay; only the waiting items are deleted and the
// status goes to offline. Neither the view nor the presence watchers are told from here.
void SContactList::ClearPendingItems() {
    CContactMap* maps[] = {&m_contacts, &m_outsiders};
    for (CContactMap* map : maps) {
        POSITION pos = map->GetStartPosition();
        while (pos) {
            DWORD uid;
            ContactListItem* entry;
            map->GetNextAssoc(pos, uid, entry);
            {
                // Workers read the status, so the write is locked. The iteration needs no lock,
                // since the maps change on this thread only.
                Guard g(*this);
                entry->m_bStatus = STATUS_OFFLINE;
            }
            CPtrList* pending = static_cast<CPtrList*>(entry->m_pPending);
            if (pending)
                while (!pending->IsEmpty()) delete static_cast<STransaction*>(pending->RemoveHead());
        }
    }
    if (m_pSystemItems) m_pSystemItems->ClearSystemItems();
}

ContactListItem* SContactList::FindContact(DWORD uid) const {
    ContactListItem* entry = NULL;
    return m_contacts.Lookup(uid, entry) ? entry : NULL;
}

ContactListItem* SContactList::FindOutsider(DWORD uid) const {
    ContactListItem* entry = NULL;
    return m_outsiders.Lookup(uid, entry) ? entry : NULL;
}

BOOL SContactList::IsInContactList(DWORD uid) const {
    Guard g(*this);
    return FindContact(uid) != NULL;
}

// A contact takes precedence over an outside entry with the same uid; NULL when neither map has
// it.
ContactListItem* SContactList::FindUser(DWORD uid) const {
    ContactListItem* entry = FindContact(uid);
    return entry ? entry : FindOutsider(uid);
}

BYTE SContactList::GetUserStatus(DWORD uid) const {
    Guard g(*this);
    ContactListItem* entry = FindContact(uid);
    // Senders outside the list count as offline, as do unknown uids.
    return entry ? entry->m_bStatus : BYTE(STATUS_OFFLINE);
}

CString SContactList::GetNick(DWORD uid) const {
    ContactListItem* entry = FindContact(uid);
    return entry ? entry->m_strNick : CString();
}

CString SContactList::GetDisplayName(DWORD uid) const {
    ContactListItem* entry = FindContact(uid);
    return entry ? entry->m_strDisplayName : CString();
}

CString SContactList::GetGroupName(DWORD uid) const {
    ContactListItem* entry = FindContact(uid);
    // Every uid that is not a contact gets this name, even one without an outside entry.
    return entry ? entry->m_strGroup : NotInListGroup();
}

void SContactList::GetGroupMembers(LPCSTR group, CDWordArray& uids) const {
    uids.RemoveAll();
    // The group of outside senders yields an empty array; its members are in the other map.
    if (!group || NotInListGroup() == group) return;
    POSITION pos = m_contacts.GetStartPosition();
    while (pos) {
        DWORD uid;
        ContactListItem* entry;
        m_contacts.GetNextAssoc(pos, uid, entry);
        // Group names match by exact case here, unlike in GroupExists. The uids come in hash
        // order, not sorted.
        if (entry->m_strGroup == group) uids.Add(uid);
    }
}

void SContactList::GetGroups(CStringArray& out) const {
    // Appends to what the caller's array already holds.
    for (int i = 0; i < m_groups.GetSize(); ++i) out.Add(m_groups[i]);
}

BOOL SContactList::GroupExists(LPCSTR name) const {
    if (!name) return FALSE;
    for (int i = 0; i < m_groups.GetSize(); ++i)
        if (m_groups[i].CompareNoCase(name) == 0) return TRUE;
    return FALSE;
}

BOOL SContactList::IsGroupEmpty(LPCSTR name) const {
    if (!name) return TRUE;
    // The outside senders' group is answered from their own map; any other name is sought among
    // the contacts, so an unknown group counts as empty.
    if (NotInListGroup() == name) return m_outsiders.IsEmpty();
    POSITION pos = m_contacts.GetStartPosition();
    while (pos) {
        DWORD uid;
        ContactListItem* entry;
        m_contacts.GetNextAssoc(pos, uid, entry);
        if (entry->m_strGroup == name) return FALSE;
    }
    return TRUE;
}

BOOL SContactList::IsListedByPeer(DWORD uid) const {
    Guard g(*this);
    ContactListItem* entry = FindUser(uid);
    return entry ? entry->m_bListedByPeer : FALSE;
}

BOOL SContactList::CanConnectDirect(DWORD uid) const {
    Guard g(*this);
    ContactListItem* entry = FindContact(uid);
    // Needs a contact whose link flags showed him listing us and whose last direct attempt did not
    // fail; outside senders never qualify.
    return entry && entry->m_bListedByPeer && !entry->m_bDirectFailed;
}

BYTE SContactList::GetProtocol(DWORD uid) const {
    Guard g(*this);
    ContactListItem* entry = FindUser(uid);
    return entry ? entry->m_bProtocol : 0;
}

BOOL SContactList::GetOwnEventProps(DWORD uid, DWORD* props) const {
    Guard g(*this);
    const ContactListItem* entry = FindUser(uid);
    if (entry == NULL || !(entry->m_dwProps & PROP_OWN_SETTINGS)) return FALSE;
    // Written only on success, so the caller's value survives a FALSE. A NULL props just asks
    // whether own settings exist.
    if (props != NULL) *props = entry->m_dwProps;
    return TRUE;
}

// The handle is borrowed and stays its owner's. The server and the active user are answered by the
// account, even if the own uid is also a contact; outside senders give 0.
DWORD SContactList::GetPublicKey(DWORD uid) const {
    if (uid == kServerUid) return m_pAccount ? m_pAccount->GetServerKey() : 0;
    if (uid == SDB::GetActiveUser()) return m_pAccount ? m_pAccount->GetPersonalKey() : 0;
    Guard g(*this);
    ContactListItem* entry = FindContact(uid);
    return entry ? entry->m_dwPublicKey : 0;
}

std::unique_ptr<CryptoKey> SContactList::NewPeerKey(DWORD uid) const {
    // The key object takes its reference under the lock, so the entry's own
    // reference cannot be given up in between.
    Guard g(*this);
    // GetPublicKey enters the same lock again, which a critical section allows its owning thread.
    DWORD handle = GetPublicKey(uid);
    if (!handle) return nullptr;
    std::unique_ptr<CryptoKey> key(new CryptoKey(uid, handle));
    // A key object that ended up without a handle is dropped, so callers have only the empty
    // pointer to test.
    if (!key->GetHandle()) return nullptr;
    return key;
}

void SContactList::EnsureVisible(HTREEITEM item) {
    if (item && m_hTree) ::SendMessageA(m_hTree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}
