// CHistoryDlg: the event history (window 170) or the outbox (window 224) of
// every user. A tree of users with their stored kinds on the left, the
// items of the selected user and kind on the right, in an owner-data list
// that reads its cells from SHistoryRows (a history of any length opens as
// fast as the store lists it). Items open in the viewer, are deleted with
// their kind or user, and follow the store as items are added or sent.
// User-interface thread only.
#pragma once

// Before the toolkit, whose headers spell some of these numbers as macros.
#include "messages/window_messages.h"

#include <afxwin.h>
#include <afxcmn.h>

#include <memory>

#include "base_dialog.h"
#include "history/history_context.h"
#include "history/history_ids.h"
#include "history/history_rows.h"
#include "skin_controls.h"

class SDBHOBase;
class OutboxItem;

// One stored item, as the viewer takes it; it owns the data.
struct SHistoryItemRecord {
    SHistoryItemRecord() = default;
    SHistoryItemRecord(const SHistoryItemRecord&) = delete;
    SHistoryItemRecord& operator=(const SHistoryItemRecord&) = delete;
    ~SHistoryItemRecord() { free(data); }
    DWORD id = 0;
    DWORD uid = 0;
    CString nick;
    CString description;
    WORD kind = 0;
    BYTE* data = NULL;  // malloc'ed by the store
    DWORD size = 0;
    BOOL outgoing = FALSE;
    DWORD time = 0;
};

class CHistoryDlg : public CBaseDialog {
public:
    enum {
        WM_VIEW_FOCUSED = 0x7E8,
        WM_VIEW_MARKED = 0x7E9,
        WM_SEARCH_KIND = 0x7EA,
        WM_DELETE_ROW = 0x7EB,
        WM_DELETE_NODE = 0x7EC,
    };
    enum { TIMER_FOLLOW = 1 };
    enum { CMD_DELETE_ROW = 101, CMD_DELETE_KIND = 102, CMD_DELETE_USER = 103, CMD_SHOW = 104, CMD_INFO = 105,
           CMD_SEARCH = 106 };
    enum { IDS_EVENT_HISTORY = 10312, IDS_OUTBOX = 10303, IDS_SHOW = 403, IDS_DELETE = 378, IDS_SEARCH = 10286,
           IDS_INFO = 402, IDS_CONFIRM_DELETE = 10475, IDS_BOX_CAPTION = 713 };
    enum { kSystemUid = 1, kFirstUserUid = 10000, kNodeTextLimit = 20, kMaxDealText = 1 << 20 };
    static const WORD kKinds[7];  // tree order

    CHistoryDlg(BOOL isHistory, CWnd* parent, const SHistoryContext& context);
    ~CHistoryDlg() override;

    // Modeless, on the desktop; the object deletes itself when destroyed.
    BOOL CreateWindowed();

    void SelectUser(DWORD uid, DWORD kind);
    void GetSelection(DWORD* uid, WORD* kind) const;
    BOOL GetSelectedNode(DWORD* uid, WORD* kind, char* text) const;
    void AddUserKind(DWORD uid, DWORD kind);
    void DeleteSelectedItem();
    BOOL GetSelectedItem(SHistoryItemRecord* out, int row);
    void ListItems();

    BOOL IsHistory() const { return m_bHistory; }
    SDBHOBase* Store() const { return m_pStore.get(); }
    const SHistoryRows& Rows() const { return m_rows; }
    const SHistoryContext& Context() const { return m_ctx; }
    int SortColumn() const { return m_nSortColumn; }
    BOOL SortAscending() const { return m_bAscending; }
    // Opens the modal viewer for a row (what Enter and a double click do).
    void ViewRow(int row);
    // Moves the list's selection and focus to one row.
    void SelectRow(int row);
    int SelectedRow() const;
    void SortBy(int column);
    HTREEITEM FindUserNode(DWORD uid) const;
    HTREEITEM FindKindNode(HTREEITEM user, WORD kind) const;
    // The context menus of a row and of a tree node (the caller destroys them).
    HMENU MenuForRow() const;
    HMENU MenuForNode(HTREEITEM node) const;

    SkinTreeCtrl m_tree;
    SkinListCtrl m_list;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;
    void OnCancel() override { OnClose(); }
    void PostNcDestroy() override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnOutboxItemSent(WPARAM, LPARAM);
    afx_msg LRESULT OnViewFocused(WPARAM, LPARAM);
    afx_msg LRESULT OnViewMarked(WPARAM, LPARAM);
    afx_msg LRESULT OnSearchKind(WPARAM, LPARAM) { return 0; }
    afx_msg LRESULT OnDeleteRow(WPARAM, LPARAM);
    afx_msg LRESULT OnDeleteNode(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void FillTree();
    void InitList();
    HTREEITEM AddUserNode(DWORD uid, LPCSTR addressBookNick);
    HTREEITEM AddKindNode(HTREEITEM user, WORD kind);
    CString UserText(DWORD uid, LPCSTR addressBookNick) const;
    CString KindText(WORD kind) const;
    void FollowTreeSelection();
    void ShowKind(HTREEITEM kindNode);
    void ShowUserOnly();
    void EmptyList();
    void SetRowCount();
    BOOL ConfirmDelete();
    int Box(LPCSTR text, LPCSTR caption, UINT type);
    void DeleteNode(HTREEITEM node);
    // Removes a kind node and its user node when that has no kinds left
    // (the user's store goes with it); TRUE when the user node went.
    BOOL RemoveKindNode(HTREEITEM kindNode);
    void ShowMenu(CPoint point, BOOL fromKeyboard);
    void TrackMenu(HMENU menu, CPoint point);
    CPoint KeyboardPoint(const CRect& itemScreenRect) const;
    void UpdateSortMark(int column, int mark);
    void Note(LPCSTR line);
    CString BaseCaption() const;
    BOOL InfoAllowed(DWORD uid) const;

    SHistoryContext m_ctx;
    BOOL m_bHistory;
    std::unique_ptr<SDBHOBase> m_pStore;
    SHistoryRows m_rows;
    DWORD m_dwUser;
    WORD m_wKind;
    int m_nSortColumn;
    BOOL m_bAscending;
    BOOL m_bTreeFocus;
    CSize m_szLast;
    CStringList m_Searches;  // earlier search texts, newest first
    BOOL m_bAutoDelete;      // made by CreateWindowed
    int m_nQuietTree;        // tree changes of our own, not the user's
};
