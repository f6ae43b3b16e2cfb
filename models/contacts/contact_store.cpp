// Loading the list from the database, adding and removing contacts, and
// their names.
#include "contacts/contact_list.h"
#include "contacts/contact_list_guard.h"

#include <stdio.h>

#include "contacts/event_policy.h"
#include "tessel.h"
#include "transaction/transaction.h"

namespace {

// Splits a stored nick into two fields, the nick first and the display name second: "Ann*|Mum"
// gives the nick "Ann" and the display name "Mum".
const char kNickSeparator[] = "*|";

CString UidText(DWORD uid) {
    char text[16];
    // The largest DWORD has ten digits, so 16 bytes hold any uid with its terminator.
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(uid));
    return CString(text);
}

// A failed look-up is shown to the user and counts as not blocked.
BOOL IsBlocked(DWORD uid) {
    SDBIgnoreList ignore;
    BYTE blocked = 0;
    WORD err = ignore.IsBlocked(uid, blocked);
    if (err) SDB::DBMessageBox(err);
    return !err && blocked;
}

}  // namespace

WORD SContactList::Load(SContactListView* view) {
    m_pView = view;
    Clear();
    SDBContactList cl;
    CStringArray groups;
    if (WORD err = cl.GetGroups(groups)) {
        SDB::DBMessageBox(err);
        return 0;
    }
    // An empty database gets the default group. It is stored first and then put in the array, so
    // the loop below shows it like a group that was read.
    if (groups.GetSize() == 0) {
        CString name = GetStrByID(IDS_DEFAULT_GROUP, NULL);
        if (WORD err = SDBContactList().AddGroup(name)) {
            SDB::DBMessageBox(err);
            return 0;
        }
        groups.Add(name);
    }
    for (int i = 0; i < groups.GetSize(); ++i) {
        m_groups.Add(groups[i]);
        if (m_pView) m_pView->AddGroup(groups[i]);
    }
    CContactItemList records;
    if (WORD err = SDBContactList().GetContactList(records)) {
        SDB::DBMessageBox(err);
        return 0;
    }
    POSITION pos = records.GetHeadPosition();
    while (pos) {
        const ContactListItem& record = records.GetNext(pos);
        // The entry takes over the record's key reference.
        ContactListItem* entry = new ContactListItem(record);
        // A record without the marker gets zero props and the marker. This is written back before
        // PROP_BLOCKED is added below, so that write does not carry the blocked bit.
        if (!(entry->m_dwPropsMarker & PROPS_MARKER_SET)) {
            entry->m_dwPropsMarker = PROPS_MARKER_SET;
            entry->m_dwProps = 0;
            // Not fatal: the next load tries again.
            if (WORD err = SDBContactList().UpdateUserProps(*entry)) SDB::DBMessageBox(err);
        }
        CString stored = record.m_strNick;
        entry->m_strDisplayName = SDB::ExtractFromNick(stored, 1, kNickSeparator);
        entry->m_strNick = SDB::ExtractFromNick(stored, 0, kNickSeparator);
        if (IsBlocked(entry->m_dwUID)) entry->m_dwProps |= PROP_BLOCKED;
        entry->m_bStatus = STATUS_OFFLINE;
        entry->m_pPending = NULL;
        delete entry->m_pSounds;
        entry->m_pSounds = new SUserSoundEventList;
        if (WORD err = SDBUserSoundSettings().GetUserSoundSettings(entry->m_dwUID, *entry->m_pSounds))
            SDB::DBMessageBox(err);
        ContactListItem* twin = NULL;
        // A repeated uid keeps the first entry; the later one is freed before the map or the view
        // knows it.
        if (m_contacts.Lookup(entry->m_dwUID, twin)) {  // the database gives each uid once
            FreeEntry(entry);
            continue;
        }
        {
            // Other threads read the model, so the map changes under the lock; the view is called
            // after the lock is released.
            Guard g(*this);
            m_contacts.SetAt(entry->m_dwUID, entry);
        }
        if (m_pView) m_pView->AddContact(entry->m_strDisplayName, entry->m_strGroup, IMAGE_OFFLINE, entry->m_dwUID);
    }
    LoadUnreadHistory();
    return 0;
}

// Checks the arguments, stores the contact in the database, then its key, takes over what an
// outsider with this uid had waiting, and only then enters the map and the view.
WORD SContactList::AddToContactList(const UserInfo* info, const BYTE* key, DWORD keyLength, LPCSTR group) {
    if (!info || !group) return QR_BAD_ARGUMENT;
    const DWORD uid = info->m_dwUID;
    // System accounts and the own account are never contacts.
    if (IsSystemUid(uid) || uid == SDB::GetActiveUser()) return QR_BAD_ARGUMENT;
    if (FindContact(uid)) return QR_EXISTS;
    // Length 0 means no key and passes with a NULL pointer; a length without a key is refused.
    if (keyLength > SDBUserInfo::kMaxKeyLength || (keyLength && !key)) return QR_TOO_LARGE;

    CString groupName = group;
    // A group that differs only in case is taken in its existing spelling: "friends" joins
    // "Friends" instead of making a second group.
    for (int i = 0; i < m_groups.GetSize(); ++i)
        if (m_groups[i].CompareNoCase(group) == 0) groupName = m_groups[i];
    if (!GroupExists(groupName))
        if (WORD err = AddGroup(groupName)) return err;

    CString nick = contact_names::CleanReceivedNick(info->m_strNick);
    if (nick.IsEmpty()) nick = UidText(uid);
    ContactListItem* entry = new ContactListItem;
    entry->m_dwUID = uid;
    entry->m_dwProps = 0;
    entry->m_dwPropsMarker = PROPS_MARKER_SET;
    entry->m_bStatus = STATUS_OFFLINE;
    entry->m_strGroup = groupName;
    entry->m_strNick = nick;
    entry->m_strDisplayName = nick;
    entry->m_pSounds = new SUserSoundEventList;
    UserInfo stored = *info;
    // A new contact's display name starts as his nick, so both fields hold the same text, such as
    // "Ann*|Ann".
    stored.m_strNick = nick + kNickSeparator + nick;

    // Stored first: a failure leaves memory, the view and an outside
    // sender's waiting items as they were.
    if (WORD err = SDBContactList().AddToContactList(*entry, stored)) {
        SDB::DBMessageBox(err);
        FreeEntry(entry);
        return err;
    }
    if (keyLength) {
        DWORD handle = 0;
        if (WORD err = SDBUserInfo().SetKey(uid, key, keyLength, handle))
            SDB::DBMessageBox(err);
        else
            entry->m_dwPublicKey = handle;
    }

    ContactListItem* outsider = FindOutsider(uid);
    if (outsider) {
        entry->m_pPending = outsider->m_pPending;
        // Cleared so that the list has one holder when the outsider's entry is freed.
        outsider->m_pPending = NULL;
        CDWordArray one;
        one.Add(uid);
        // This must come before the new entry is in m_contacts: RemoveContacts looks there first
        // and would delete the contact just stored instead of the outsider.
        RemoveContacts(one);
    }
    {
        Guard g(*this);
        m_contacts.SetAt(uid, entry);
    }
    if (m_pView) m_pView->CloseUserInfo(uid);
    if (IsBlocked(uid)) entry->m_dwProps |= PROP_BLOCKED;
    if (m_pView && m_pView->GetViewMode() == VIEW_ALL_USERS)
        m_pView->AddContact(entry->m_strDisplayName, entry->m_strGroup, IMAGE_OFFLINE, uid);
    return 0;
}

WORD SContactList::RemoveContacts(const CDWordArray& uids) {
    for (int i = 0; i < uids.GetSize(); ++i) {
        const DWORD uid = uids[i];
        if (ContactListItem* entry = FindContact(uid)) {
            // Database first: on a failure this contact stays in memory and in the view, uids
            // earlier in the array are already gone and later ones are untouched.
            if (WORD err = SDBContactList().DeleteFromContactList(uid)) {
                SDB::DBMessageBox(err);
                return err;
            }
            if (m_pView) m_pView->RemoveContact(uid, entry->m_strGroup, TRUE);
            {
                Guard g(*this);
                m_contacts.RemoveKey(uid);
            }
            // Freed last, since the view call needs the entry's group and the map must no longer
            // point to it.
            FreeEntry(entry);
        } else if (ContactListItem* outsider = FindOutsider(uid)) {
            if (m_pView) m_pView->RemoveContact(uid, outsider->m_strGroup, TRUE);
            {
                Guard g(*this);
                m_outsiders.RemoveKey(uid);
            }
            // The outsiders' group leaves the view with the last of them; QueueIncomingItem adds
            // it again with the next one.
            if (m_outsiders.IsEmpty() && m_pView) m_pView->RemoveGroup(outsider->m_strGroup);
            FreeEntry(outsider);
        }
    }
    return 0;
}

// Each step runs only if the ones before it succeeded, and memory and the view change last. A uid
// that is not in the list still has its stored name changed.
WORD SContactList::ChangeDisplayName(DWORD uid, LPCSTR name) {
    WORD err = contact_names::IsAcceptableDisplayName(name) ? WORD(QR_OK) : WORD(QR_BAD_ARGUMENT);
    UserInfo info;
    if (!err) err = SDBUserInfo().GetUserInfo(uid, info);
    if (!err && !SDB::ChangeDisplayName(info.m_strNick, name, kNickSeparator)) err = QR_BAD_ARGUMENT;
    if (!err) err = SDBUserInfo().UpdateUserInfo(info);
    if (err) {
        SDB::DBMessageBox(err);
        return err;
    }
    if (ContactListItem* entry = FindContact(uid)) {
        entry->m_strDisplayName = name;
        if (m_pView) m_pView->SetContactText(name, entry->m_strGroup, uid);
    }
    return 0;
}

void SContactList::UpdateUserInfo(const UserInfo* info) {
    if (!info) return;
    ContactListItem* entry = FindContact(info->m_dwUID);
    if (!entry) return;
    CString nick = contact_names::CleanReceivedNick(info->m_strNick);
    if (nick.IsEmpty()) nick = UidText(info->m_dwUID);
    UserInfo stored = *info;
    stored.m_strNick = nick;
    // The received nick carries no display name of the user's choice; this puts the one from the
    // list back in, so the view needs no change.
    SDB::ChangeDisplayName(stored.m_strNick, entry->m_strDisplayName, kNickSeparator);
    SDBUserInfo().UpdateUserInfo(stored);  // details only; the list works without them
    entry->m_strNick = nick;
}

// NULL means the item was not queued; otherwise the returned list holds it. An unknown sender gets
// an outsider entry, as long as there are fewer than kMaxOutsiders.
CPtrList* SContactList::QueueIncomingItem(STransaction* item, DWORD uid, LPCSTR nick, BOOL popUp) {
    if (!item || !uid) return NULL;
    ContactListItem* entry = FindContact(uid);
    if (!entry) entry = FindOutsider(uid);
    if (!entry) {
        if (m_outsiders.GetCount() >= kMaxOutsiders) return NULL;
        if (m_outsiders.IsEmpty() && m_pView) m_pView->AddGroup(NotInListGroup());
        entry = new ContactListItem;
        entry->m_dwUID = uid;
        entry->m_strGroup = NotInListGroup();
        entry->m_strNick = contact_names::CleanReceivedNick(nick);
        if (entry->m_strNick.IsEmpty()) entry->m_strNick = UidText(uid);
        entry->m_strDisplayName = entry->m_strNick;
        entry->m_dwConnectState = CONNECT_NOT_DIRECT;
        {
            Guard g(*this);
            m_outsiders.SetAt(uid, entry);
        }
        if (m_pView) m_pView->AddContact(entry->m_strDisplayName, entry->m_strGroup, IMAGE_OFFLINE, uid);
    }
    CPtrList* pending = static_cast<CPtrList*>(entry->m_pPending);
    if (!pending) entry->m_pPending = pending = new CPtrList(10);
    if (pending->GetCount() >= kMaxPendingItems) return NULL;
    pending->AddTail(item);
    if (!popUp && m_pView) m_pView->ShowEventIcon(item->GetCode(), uid, entry->m_strGroup);
    return pending;
}

// Hands over the oldest item; an emptied list stays with the entry for later ones.
STransaction* SContactList::TakeNextPendingItem(DWORD uid) {
    ContactListItem* entry = FindContact(uid);
    if (!entry) entry = FindOutsider(uid);
    CPtrList* pending = entry ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
    if (!pending || pending->IsEmpty()) return NULL;
    STransaction* head = static_cast<STransaction*>(pending->RemoveHead());
    if (m_pView) {
        // The icon follows the head of the list: with kinds 7 and 33 waiting, taking the first
        // clears the icon for 7 and shows the one for 33.
        m_pView->ClearEventIcon(uid, head->GetCode());
        if (!pending->IsEmpty())
            m_pView->ShowEventIcon(static_cast<STransaction*>(pending->GetHead())->GetCode(), uid, entry->m_strGroup);
    }
    return head;
}
