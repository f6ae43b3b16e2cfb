// CUserPickerDlg: the base of the dialogs in which the user picks a set of
// users from the contact list (a conference invitation, the users who may
// see the own archive): the contact tree on one side, the chosen users in
// a report list on the other, ">>" and "<<" between them.
//
// A derived dialog gives its template (IDD_USER_PICKER, the shared layout,
// or one of its own with the same control ids), says who may not be picked
// (IsUserExcluded) and what OK does with the chosen users (OnPicked).
// Names, groups and presence come from the window context's contact list;
// the rows' details from the local database. User-interface thread only.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "pickers/pickers_ids.h"
#include "skin_controls.h"
#include "tip_button.h"
#include "windows/request_dialog.h"

class UserInfo;

class CUserPickerDlg : public CRequestDialog {
    DECLARE_DYNAMIC(CUserPickerDlg)
public:
    CUserPickerDlg(UINT templateId, const SWindowContext& context, CWnd* parent = NULL);
    ~CUserPickerDlg() override;

    // TRUE for a user who may not be picked (base: nobody).
    virtual BOOL IsUserExcluded(DWORD uid);
    // OK with the chosen users (in list order): TRUE ends the dialog (a
    // modal one with IDOK, a modeless one is destroyed); FALSE keeps it
    // open. Base: TRUE.
    virtual BOOL OnPicked(const CDWordArray& uids);

    // Every group of the contact list, each with its members.
    void FillTree();
    // A row for the user: uid, nick, first name, last name, e-mail; the new
    // row is selected and scrolled into view. Its index, -1 when none.
    int AddUserRow(const UserInfo* info);
    // The row of uid, -1 when none.
    int FindRow(DWORD uid) const;
    // The uids of the rows, in list order.
    void GetPicked(CDWordArray& uids) const;
    // What ">>" does: the tree's selected contact joins the list.
    void AddSelected();
    // What "<<" does: the first selected row leaves the list.
    void RemoveSelected();
    // The contact's item in the tree (any group), or NULL.
    HTREEITEM FindContactItem(DWORD uid) const { return m_tree.FindContactInAnyGroup(uid); }

    enum { kColumns = 5 };
    static const int kColumnWidths[kColumns];
    static const UINT kColumnTitles[kColumns];
    // Images of the tree (the list of icons below).
    enum { IMAGE_GROUP_CLOSED = 0, IMAGE_CONTACT = 1, IMAGE_GROUP_OPEN = 3 };
    static const UINT kTreeIcons[4];

    SkinButton m_ok;
    SkinButton m_cancel;
    CTipButton m_add;
    CTipButton m_remove;
    SkinTreeCtrl m_tree;
    SkinListCtrl m_list;
    SkinStatic m_label;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg void OnAdd();
    afx_msg void OnRemove();
    DECLARE_MESSAGE_MAP()

    // Tree and list notifications (derived dialogs may add to them).
    virtual void OnTreeExpanded(NMTREEVIEWA* tv);
    virtual void OnTreeSelChanged(NMTREEVIEWA* tv);
    virtual void OnTreeDblClick();
    virtual void OnListClick(NMITEMACTIVATE* item);

    // Enables a control of the dialog by id.
    void EnableItem(UINT id, BOOL enable);
    // The row selected and scrolled into view.
    void SelectRow(int row);

private:
    void InitList();
    // The uid of a contact item, 0 for a group or none.
    DWORD ContactOf(HTREEITEM item) const;
    // The tree's selection moved by the dialog itself: no reaction.
    int m_nQuietTree;
};
