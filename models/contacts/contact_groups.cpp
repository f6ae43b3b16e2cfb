// The user's groups and moving contacts between them.
#include "contacts/contact_list.h"
#include "contacts/contact_list_guard.h"

#include <stdio.h>

namespace {

// Compares case-sensitively, unlike the clash check in RenameGroup; -1 when the name is not there.
int FindExact(const CStringArray& groups, LPCSTR name) {
    for (int i = 0; i < groups.GetSize(); ++i)
        if (groups[i] == name) return i;
    return -1;
}

}  // namespace

WORD SContactList::AddGroup(LPCSTR name) {
    WORD err = QR_OK;
    if (!contact_names::IsAcceptableGroupName(name))
        err = QR_BAD_ARGUMENT;
    else if (GroupExists(name))
        err = QR_EXISTS;
    else
        err = SDBContactList().AddGroup(name);
    if (err) {
        SDB::DBMessageBox(err);
        return err;
    }
    m_groups.Add(name);
    if (m_pView) m_pView->AddGroup(name);
    return 0;
}

HTREEITEM SContactList::NewGroup() {
    CString name = "NewGroup";
    // The first free name wins: with NewGroup and NewGroup1 taken, the loop stops at NewGroup2.
    // The number has at most 10 digits, so the text fits the buffer.
    for (int n = 1; GroupExists(name); ++n) {
        char text[32];
        snprintf(text, sizeof text, "NewGroup%d", n);
        name = text;
    }
    if (WORD err = SDBContactList().AddGroup(name)) {
        SDB::DBMessageBox(err);
        return NULL;
    }
    m_groups.Add(name);
    // Without a view the result is NULL although the group was added, so NULL alone does not mean
    // failure.
    HTREEITEM item = m_pView ? m_pView->AddGroup(name) : NULL;
    EnsureVisible(item);
    return item;
}

WORD SContactList::RenameGroup(LPCSTR oldName, LPCSTR newName) {
    int index = oldName ? FindExact(m_groups, oldName) : -1;
    WORD err = QR_OK;
    if (index < 0)
        err = QR_NOT_FOUND;
    else if (!contact_names::IsAcceptableGroupName(newName))
        err = QR_BAD_ARGUMENT;
    else
        for (int i = 0; i < m_groups.GetSize(); ++i)
            if (i != index && m_groups[i].CompareNoCase(newName) == 0) err = QR_EXISTS;
    // A change of case alone, friends to Friends, gets past the loop above because it skips the
    // group's own entry, and is stored; an identical name ends here without a database call.
    if (!err && m_groups[index] == newName) return 0;
    // The database first: memory follows only what was stored.
    if (!err) err = SDBContactList().ChangeGroup(oldName, newName);
    if (err) {
        SDB::DBMessageBox(err);
        return err;
    }
    // Copied before the slot is overwritten, since the loop below still needs the old name to find
    // the contacts to relabel.
    CString old = m_groups[index];
    m_groups[index] = newName;
    POSITION pos = m_contacts.GetStartPosition();
    while (pos) {
        DWORD uid;
        ContactListItem* entry;
        m_contacts.GetNextAssoc(pos, uid, entry);
        if (entry->m_strGroup == old) entry->m_strGroup = newName;
    }
    return 0;
}

WORD SContactList::DeleteGroup(LPCSTR name) {
    if (!name) return QR_BAD_ARGUMENT;
    // This group is cleared without a database call: its entries are the outsiders held in memory.
    if (NotInListGroup() == name) {
        if (m_pView) m_pView->RemoveGroup(name);
        CPtrArray entries;
        {
            Guard g(*this);
            POSITION pos = m_outsiders.GetStartPosition();
            while (pos) {
                DWORD uid;
                ContactListItem* entry;
                m_outsiders.GetNextAssoc(pos, uid, entry);
                entries.Add(entry);
            }
            m_outsiders.RemoveAll();
        }
        // Freed after the map is emptied and the guard released, so no lookup in m_outsiders can
        // still return them.
        for (int i = 0; i < entries.GetSize(); ++i) FreeEntry(static_cast<ContactListItem*>(entries[i]));
        return 0;
    }
    if (WORD err = SDBContactList().DeleteGroup(name)) {
        SDB::DBMessageBox(err);
        return err;
    }
    int index = FindExact(m_groups, name);
    if (index >= 0) m_groups.RemoveAt(index);
    if (m_pView) m_pView->RemoveGroup(name);
    return 0;
}

WORD SContactList::MoveToGroup(LPCSTR group, DWORD uid, BOOL updateView) {
    if (!group) return QR_BAD_ARGUMENT;
    ContactListItem* entry = FindOutsider(uid);
    const BOOL outsider = entry != NULL;
    if (!entry) entry = FindContact(uid);
    if (!entry) return QR_NOT_FOUND;
    if (entry->m_strGroup == group) return 0;
    // An outsider's move stays in memory; a contact's is stored first, and a failure leaves view
    // and entry unchanged.
    if (!outsider) {
        // Only to a group of the list, so that memory and the database agree.
        WORD err = FindExact(m_groups, group) < 0 ? WORD(QR_NOT_FOUND) : SDBContactList().ChangeGroupByUID(uid, group);
        if (err) {
            SDB::DBMessageBox(err);
            return err;
        }
    }
    // The view needs the group the contact is leaving, so this comes before m_strGroup is
    // overwritten.
    if (updateView && m_pView) EnsureVisible(m_pView->MoveContact(uid, group, entry->m_strGroup));
    entry->m_strGroup = group;
    return 0;
}
