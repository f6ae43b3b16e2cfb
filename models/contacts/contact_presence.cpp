// Online state and network data of contacts: status lists from the server,
// and what the connection race reads and records.
#include "contacts/contact_list.h"
#include "contacts/contact_list_guard.h"


namespace {

// Carries status records from the server into the contacts' entries and gives connection workers a
// consistent copy of the network data. A status list is applied record by record: the entry is
// updated under the model's lock, then, with the lock released, windows get their messages and the
// tree is adjusted. Workers read through GetUserNetInfo and write their results back through the
// two setters under that same lock. Coming online resets those results.
int ImageOfStatus(BYTE status) {
    if (status == STATUS_ONLINE) return IMAGE_ONLINE;
    if (status == STATUS_BUSY) return IMAGE_BUSY;
    // Offline would land here too, but the only caller asks after a contact has left that state.
    return IMAGE_AWAY;
}

}  // namespace

void SContactList::ApplyStatusList(CStatusList& list) {
    POSITION pos = list.GetHeadPosition();
    while (pos) {
        DynamicUserInfo& record = list.GetNext(pos);
        ContactListItem* entry = FindContact(record.m_dwUID);
        // Records of users who are not contacts are skipped, outside senders included.
        if (entry) UpdateUserStatus(entry, record);
    }
}

void SContactList::UpdateUserStatus(ContactListItem* entry, DynamicUserInfo& record) {
    if (!entry) return;
    record.m_strAddress = DottedAddress(record.m_dwAddress);
    // Kept before the entry is overwritten, because every later step depends on the change from
    // old to new.
    BYTE old = entry->m_bStatus;
    BYTE now = record.m_bStatus;
    const DWORD uid = entry->m_dwUID;
    BOOL cameOnline = FALSE;
    {
        Guard g(*this);
        entry->m_bStatus = now;
        // An offline record changes the status alone; address, port and flags keep their last
        // known values.
        if (now != STATUS_OFFLINE) {
            entry->m_dwAddress = record.m_dwAddress;
            entry->m_strAddress = record.m_strAddress;
            entry->m_wPort = record.m_wPort;
            entry->m_dwLinkFlags = record.m_dwLinkFlags;
            entry->m_bListedByPeer = (record.m_dwLinkFlags & 0x100) != 0;
            entry->m_dwSecondAddress = record.m_dwSecondAddress;
            entry->m_dwVersion = record.m_dwVersion;
            entry->m_bProtocol = record.m_bProtocol;
            // Only the step out of offline resets the connect state. A change from online to busy
            // keeps what the workers found. Without a second address, direct connection is ruled
            // out at once.
            if (old == STATUS_OFFLINE) {
                entry->m_dwConnectState = record.m_dwSecondAddress ? CONNECT_UNTRIED : CONNECT_NOT_DIRECT;
                entry->m_bDirectFailed = FALSE;
                cameOnline = TRUE;
            }
        }
    }
    if (cameOnline && m_hEventWnd) ::PostMessageA(m_hEventWnd, WM_CONTACT_STATUS, 1, LPARAM(uid));
    // Watchers hear of every change, going offline included, even when no view is attached.
    if (old != now)
        for (INT_PTR i = 0; i < m_presenceWatchers.GetSize(); ++i)
            ::PostMessageA(m_presenceWatchers[i], WM_PRESENCE_CHANGED, now, LPARAM(uid));
    if (old == now || !m_pView) return;
    // In this mode the tree holds only contacts who are not offline, so nodes come and go with the
    // status; in the other mode the node stays and just changes its look.
    if (m_pView->GetViewMode() == VIEW_ONLINE_ONLY) {
        if (old == STATUS_OFFLINE) {
            m_pView->AddContact(entry->m_strDisplayName, entry->m_strGroup, ImageOfStatus(now), uid);
            // Sent after the node was added, so the main window can find it in the tree.
            if (m_hMainWnd) ::SendMessageA(m_hMainWnd, WM_CONTACT_CAME_ONLINE, 0, LPARAM(uid));
        } else if (now == STATUS_OFFLINE) {
            m_pView->RemoveContact(uid, entry->m_strGroup, FALSE);
        } else {
            m_pView->UpdateStatus(uid, now, entry->m_strGroup);
        }
    } else {
        m_pView->UpdateStatus(uid, now, entry->m_strGroup);
    }
}

void SContactList::GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const {
    if (!out) return;
    // Filled locally and copied out at the end, so the caller's record is replaced whole, with no
    // leftovers.
    DynamicUserInfo info;  // offline, nothing known, direct not tried
    info.m_dwUID = uid;
    if (uid == kServerUid) {
        if (m_pAccount) m_pAccount->GetServerAddress(&info.m_strAddress, &info.m_wPort);
        *out = info;
        return;
    }
    {
        // One hold of the lock covers all fields, so address, port and state belong together.
        Guard g(*this);
        ContactListItem* entry = FindContact(uid);
        if (entry) {
            info.m_bStatus = entry->m_bStatus;
            info.m_dwVersion = entry->m_dwVersion;
            info.m_bProtocol = entry->m_bProtocol;
            info.m_strAddress = entry->m_strAddress;
            info.m_wPort = entry->m_wPort;
            info.m_dwLinkFlags = entry->m_dwLinkFlags;
            info.m_dwSecondAddress = entry->m_dwSecondAddress;
            info.m_dwConnectState = entry->m_dwConnectState;
            info.m_dwAddress = entry->m_dwAddress;
        } else {
            info.m_strAddress = "0.0.0.0";
        }
    }
    *out = info;
}

void SContactList::SetConnectState(DWORD state, DWORD uid) {
    // Values above the last known state are ignored.
    if (state > CONNECT_NOT_DIRECT) return;
    Guard g(*this);
    ContactListItem* entry = FindContact(uid);
    if (!entry) return;
    entry->m_dwConnectState = state;
    if (state == CONNECT_DIRECT) {
        entry->m_strAddress = DottedAddress(entry->m_dwSecondAddress);
        // Clears the low byte only: 0x0103 becomes 0x0100, so the 0x100 bit behind m_bListedByPeer
        // survives.
        entry->m_dwLinkFlags &= ~DWORD(0xFF);
    }
}

void SContactList::SetDirectConnectResult(DWORD uid, BOOL ok) {
    Guard g(*this);
    ContactListItem* entry = FindContact(uid);
    // CanConnectDirect reads this; a failure stands until a later success or until the contact
    // next comes online.
    if (entry) entry->m_bDirectFailed = !ok;
}
