// CCheckContactTree: the contact list's groups and contacts with a check box
// on every item, for choosing the recipients of a message. Checking a group
// checks all its contacts; a group is checked when all its contacts are.
// Contacts show their presence with the main window's pictures (1 online,
// 2 offline, 3 busy, 4 away; 0 and 5 a closed and an open group).
//
// Groups come from the local database, members, names and presence from
// the contact list the tree is given. User-interface thread only.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "skin_controls.h"

class SContactList;

class CCheckContactTree : public SkinTreeCtrl {
    DECLARE_DYNAMIC(CCheckContactTree)
public:
    CCheckContactTree();
    ~CCheckContactTree() override;

    // A tree with check boxes and the presence pictures.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    void SetContactList(SContactList* contacts) { m_pContacts = contacts; }

    // Every group of the database with its members, uid left out; FALSE
    // (and nothing filled) when the groups could not be read.
    BOOL Fill(DWORD excludeUid);
    // Pictures renewed, missing members added at the end of their group
    // (missing groups at the end), then each group's box set from its
    // members. Contacts keep their check marks.
    BOOL Refresh();
    // As Refresh, but offline members leave the tree and none is added.
    BOOL RefreshOnline();

    void SetCheck(HTREEITEM item, BOOL checked);
    // TRUE when checked; the item's lParam (0 for a group) in lParam.
    BOOL GetCheck(HTREEITEM item, DWORD* lParam) const;
    // The contact and its group unchecked.
    void Uncheck(DWORD uid);
    // The contact checked (and its group when all its contacts are now).
    void Check(DWORD uid);
    // The box of item flipped as a click on it does, groups and members
    // following each other.
    void ToggleCheck(HTREEITEM item);
    // The checked contacts, each once, in tree order.
    void GetChecked(CDWordArray& uids) const;
    // A contact that stays checked whatever is clicked (the conversation's
    // own contact, who always gets the text); 0: none.
    void SetFixedUid(DWORD uid) { m_dwFixed = uid; }
    DWORD ExcludedUid() const { return m_dwExclude; }
    // Every group with members opened (with the open picture), as a
    // user's click on it does.
    void ExpandGroups();

    // The picture of a presence status.
    static int StatusImage(BYTE status);
    enum { IMAGE_GROUP = 0, IMAGE_GROUP_OPEN = 5 };
    static const UINT kIcons[6];

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg BOOL OnClick(NMHDR* nm, LRESULT* result);
    afx_msg BOOL OnItemExpanded(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    BOOL Walk(BOOL onlineOnly);
    void SetGroupFromMembers(HTREEITEM group);
    BOOL IsChecked(HTREEITEM item) const;

    SContactList* m_pContacts;
    DWORD m_dwExclude;
    DWORD m_dwFixed;
};
