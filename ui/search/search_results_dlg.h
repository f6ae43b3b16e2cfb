// CSearchResultsDlg: the results of a user search (template 144), one row
// per user found, with the next steps: a new search with the same
// criteria, the user's details, a message, adding him to the contact list
// or the address book, blocking. Modeless on the desktop, registered with
// the window manager; it owns the criteria and the results it was given.
#pragma once

#include "messages/window_messages.h"

#include <winsock2.h>
#include <afxwin.h>
#include <afxcmn.h>
#include <afxcoll.h>

#include "base_dialog.h"
#include "search/search_context.h"
#include "search/search_ids.h"
#include "skin_controls.h"

class CSearchResultsDlg : public CBaseDialog {
public:
    enum { IDS_UID = 690, IDS_FIRST = 373, IDS_LAST = 374, IDS_NICK = 434, IDS_EMAIL = 131, IDS_STATUS = 691,
           IDS_ONLINE = 10326, IDS_OFFLINE = 10327, IDS_AWAY = 10324, IDS_BUSY = 10325,
           IDS_TOO_MANY = 10054, IDS_INFO = 687, IDS_MESSAGE = 688, IDS_ADD_CONTACT = 410, IDS_ADD_BOOK = 697,
           IDS_IS_CONTACT = 689, IDS_IN_BOOK = 10234 };

    // Takes what both arrays hold (they are left empty).
    CSearchResultsDlg(CPtrArray* criteria, CPtrArray* results, const SSearchContext& context);
    ~CSearchResultsDlg() override;

    BOOL CreateWindowed();

    int RowCount() const;
    CString CellText(int row, int column) const;
    CString StatusText() const;
    int SortColumn() const { return m_nSortColumn; }
    BOOL SortDescending() const { return m_bDescending; }
    // The row's result, or NULL.
    const SearchResult* RowResult(int row) const;
    int SelectedRow() const;
    void SelectRow(int row);
    // The context menu of the selected row as it would show (tests): its
    // items' ids and texts; empty when none would show.
    HMENU BuildContextMenu();
    HMENU BuildContactsMenu();
    void SortBy(int column);
    void RunCommand(UINT id);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint at);
    afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnDblClk(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void FillList();
    CString StatusName(BYTE status) const;
    void SetStatus(LPCSTR text);
    // The block item's text for uid: "Unblock" when blocked; FALSE on a database error (shown).
    BOOL BlockText(DWORD uid, CString& text);
    void ShowMenu(HMENU menu, CPoint at);

    SSearchContext m_search;
    CPtrArray m_Criteria;   // SearchInfo*
    CPtrArray m_Results;    // SearchResult*, in reply order
    SkinListCtrl m_list;
    int m_nSortColumn;
    BOOL m_bDescending;
    CSize m_szLast;
    BOOL m_bCriteriaGiven;  // "New Search" took the criteria
    BOOL m_bAutoDelete;     // made by CreateWindowed: deleted with its window
};
