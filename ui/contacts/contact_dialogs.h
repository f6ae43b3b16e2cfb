// The dialogs that change the contact list and who may reach the user:
// adding a contact (191) with its server look-up, the address book (194)
// and adding to it (199), deleting a group (154) or a contact (176),
// blocking one user or everybody outside the list (294, 506), the ignore
// list (505), and the contact-list file (240). The window manager opens
// the modeless ones (contact_windows.cpp). User-interface thread only.
#pragma once

// Before the toolkit, whose headers spell some of these numbers as macros.
#include "messages/window_messages.h"

#include <afxwin.h>
#include <afxcmn.h>

#include "base_dialog.h"
#include "contacts/contact_dialogs_ids.h"
#include "windows/request_dialog.h"
#include "windows/window_context.h"

struct SIgnoreListItem;
class UserInfo;

namespace contact_dialogs {
enum {
    STR_DEFAULT_GROUP = 338,
    STR_GO_ONLINE = 336,
    STR_IN_PROGRESS = 337,
    STR_ALREADY_CONTACT = 343,
    STR_ENTER_GROUP = 344,
    STR_RETRY = 346,
    STR_CANNOT_CONNECT = 383,
    STR_INTERRUPTED = 745,
    STR_NO_UID = 10034,
    STR_DELETING = 369,
    STR_SURE_DELETE = 359,
    STR_QUESTION_MARK = 380,
    STR_YES = 381,
    STR_NO = 382,
    STR_DELETE = 378,
    STR_CANCEL = 379,
    STR_BLOCK = 10370,
    STR_UNBLOCK = 10371,
    STR_SHOW_OFFLINE_TO = 10372,
    STR_SHOW_REAL_TO = 10373,
    STR_ALLOW_MESSAGES = 10374,
    STR_IGNORE_MESSAGES = 10375,
    STR_INVALID_UID = 10449,
    STR_ALREADY_BLOCKED = 10450,
    STR_SETTING_FILTER = 10056,
    STR_FILTER_OFF_BUTTON = 10368,
    STR_FILTER_ON_BUTTON = 10369,
    STR_EXPORT_CAPTION = 10447,
    STR_EXPORT_BUTTON = 10448,
    STR_NO_PATH = 10397,
    STR_FILE_NOT_FOUND = 10381,
    STR_LIST_NOT_RESTORED = 10411,
    STR_FILE_OPEN_FAILED = 714,
    STR_EXPORT_FAILED = 701,
    STR_CAPTION = 713,
    STR_COL_UID = 690,
    STR_COL_NICK = 434,
    STR_COL_FIRST = 373,
    STR_COL_LAST = 374,
    STR_COL_EMAIL = 131,
    STR_BOOK_DELETE_QUESTION = 10084,
    STR_ATTENTION = 10275,
    STR_MESSAGE = 122,
    STR_CHAT = 123,
    STR_FILE_TRANSFER = 132,
    STR_USER_INFO = 687,
    STR_ADD_TO_LIST = 357,
    STR_USER_INFO_MENU = 10421,
};
enum { kUserInfoTemplate = 162, kComposeTemplate = 161, kSharingTemplate = 531 };
enum : DWORD { kLowestUserUid = 10000 };
const UINT WM_LIST_CHANGED = WM_USER + 14;  // the address book's change note

// A UID as typed: every digit read, 0 to 4294967295; FALSE for anything
// else (letters, blanks inside, a longer number). Blanks around are dropped.
BOOL ParseUid(LPCSTR text, DWORD* uid);
// The text shown when a user is not there or refuses.
CString NotAvailableText(DWORD uid);
}  // namespace contact_dialogs

// Dialog 191: a user looked up by UID (typed, or given and fixed) and added
// to the contact list in an existing or a new group.
class CAddContactDlg : public CRequestDialog {
public:
    CAddContactDlg(DWORD presetUid, const SWindowContext& context);
    // Modeless on the desktop, shown; the object deletes itself when it goes.
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    DWORD m_PresetUid;
    DWORD m_Asked;

protected:
    void OnOK() override;
    afx_msg void OnIntoGroup();
    afx_msg void OnNewGroup();
    afx_msg LRESULT OnLookupDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    void SetStatusText(LPCSTR text);
    void EnableInputs(BOOL enable);
};

// Dialog 154: a group deleted, its members moved to another group or
// removed from the list on the server first.
class CDeleteGroupDlg : public CRequestDialog {
public:
    CDeleteGroupDlg(LPCSTR group, const SWindowContext& context, CWnd* parent = NULL);
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    CString m_Group;
    CDWordArray m_Members;
    BOOL m_bComboFilled;
    // The members whose removal is asked (at most 255 a request) and how
    // many of them are gone on the server already.
    CDWordArray m_Batch;
    INT_PTR m_Removed;

protected:
    void OnOK() override;
    afx_msg void OnMove();
    afx_msg LRESULT OnDeleteDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    BOOL SendNextBatch();
    void Finish();
    void Fail(DWORD status);
};

// Dialog 176: one contact removed on the server, then locally; a sender
// outside the list only locally.
class CDeleteContactDlg : public CRequestDialog {
public:
    CDeleteContactDlg(DWORD uid, BOOL fromAddressBook, const SWindowContext& context, CWnd* parent = NULL);
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    CDWordArray m_Uids;
    BOOL m_bFromAddressBook;

protected:
    void OnOK() override;
    afx_msg LRESULT OnDeleteDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// Dialogs 294 (one user, given or typed) and 506 (everybody outside the
// list): block or unblock on the server, then in the local ignore list.
class CIgnoreDlg : public CRequestDialog {
public:
    CIgnoreDlg(BOOL filterMode, DWORD uid, const SWindowContext& context);
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    BOOL m_bFilter;
    BYTE m_bBlocked;
    BOOL m_bTyped;

protected:
    void OnOK() override;
    afx_msg LRESULT OnFilterDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    void ShowTexts();
    void ApplyToContact(BOOL blocked);
};

// Dialog 505: the blocked users, the button of the filter for everybody
// outside the list, and the doors to the block dialogs.
class CIgnoreListDlg : public CBaseDialog {
public:
    explicit CIgnoreListDlg(const SWindowContext& context);
    ~CIgnoreListDlg() override;
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    void AddRow(const SIgnoreListItem& item);
    void RemoveRow(DWORD uid);
    void UpdateFilterButton();
    int RowCount() const;
    DWORD RowUid(int row) const;
    int FindRow(DWORD uid) const;
    BOOL FilterOn() const { return m_bFilterOn; }

    DWORD m_SortState;  // column in the low word, ascending in the high word

protected:
    void OnOK() override {}
    void OnCancel() override;
    void PostNcDestroy() override;
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnFilterButton();
    afx_msg void OnAddButton();
    afx_msg void OnUnblockButton();
    afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint pos);
    DECLARE_MESSAGE_MAP()

    DWORD SelectedUid() const;
    void Renumber();

    SWindowContext m_ctx;
    HWND m_hList;
    CFont m_Underlined;
    BOOL m_bFilterOn;
    CSize m_Client;
    BOOL m_bAutoDelete = FALSE;
};

// Dialog 194: the address book's users, sorted by a column, with the
// commands for a row.
class CAddressBookDlg : public CBaseDialog {
public:
    CAddressBookDlg(const SWindowContext& context, CWnd* parent = NULL);
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    int RowCount() const;
    DWORD RowUid(int row) const;
    int FindRow(DWORD uid) const;
    void AddRow(const UserInfo& info);
    void Sort(int column);
    // The Yes/No question (tests answer it).
    int (*m_pfnAsk)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

    DWORD m_SortState;

protected:
    void OnOK() override {}
    void OnCancel() override;
    void PostNcDestroy() override;
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint pos);
    afx_msg LRESULT OnListChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

public:
    void DeleteUser(DWORD uid);

protected:
    void InsertRow(DWORD uid, LPCSTR nick, LPCSTR first, LPCSTR last, LPCSTR email);
    void Renumber();

    SWindowContext m_ctx;
    HWND m_hList;
    CSize m_Client;
    BOOL m_bAutoDelete = FALSE;
};

// Dialog 199: the user's details asked of the server, then kept in the
// address book.
class CAddToAddressBookDlg : public CRequestDialog {
public:
    CAddToAddressBookDlg(DWORD uid, LPCSTR first, LPCSTR last, LPCSTR nick, LPCSTR email,
                         const SWindowContext& context);
    BOOL CreateWindowed();
    BOOL OnInitDialog() override;

    CString m_First, m_Last, m_Nick, m_EMail;

protected:
    void OnOK() override;
    afx_msg LRESULT OnDetailsDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// Dialog 240, modal: the contact list written to or read from a file.
class CContactListFileDlg : public CBaseDialog {
public:
    CContactListFileDlg(BOOL isExport, const SWindowContext& context, CWnd* parent);
    BOOL OnInitDialog() override;

    BOOL m_bExport;
    CString m_Path;
    // The box of the failures (tests record it); NULL: the program's.
    int (*m_pfnBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    // The file dialog's choice (tests answer it); NULL: the system's.
    BOOL (*m_pfnChoose)(BOOL isExport, CString& path, HWND owner);
    // The flags the system's file dialog is given.
    static DWORD FileDialogFlags(BOOL isExport);

protected:
    void OnOK() override;
    afx_msg void OnChoose();
    DECLARE_MESSAGE_MAP()

    int Box(LPCSTR text, UINT type);
    SWindowContext m_ctx;
};
