// CFileTransferPanel: the body page of a contact's window for a set of
// files and folders. Sending, the user builds the set (Add, drag and drop,
// paste, new folders, renames, removals), types a message and sends;
// receiving, the page shows the announced tree and the folder the files go
// to, and accepts. One worker thread per page does what is slow (adding
// folders, making the package, the transfer) while the page answers; it
// touches the set only while the page is busy, when the page refuses edits.
//
// Threads: the page lives on the user-interface thread; the worker's
// results come back by PostMessage, its progress by the controls' own
// messages. Closing waits for the worker while dispatching messages.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>
#include <afxext.h>
#include <afxole.h>
#include <afxmt.h>
#include <afxtime.h>

#include <functional>
#include <vector>

#include "message/message_page.h"
#include "anchor_layout.h"
#include "skin_controls.h"
#include "splitter_bar.h"
#include "transfer/transfer_panel.h"
#include "transfer/file_transfer_panel_ids.h"

class CFileTransferPanel;
class SFileTransfer;
class SFileTreeNode;

// Takes files dropped from other programs onto the page's tree or list.
class CFileDropTarget : public COleDropTarget {
public:
    explicit CFileDropTarget(CFileTransferPanel* page) : m_pPage(page) {}
    DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* data, DWORD keys, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* data, DWORD keys, CPoint point) override;
    BOOL OnDrop(CWnd* pWnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* pWnd) override;

    BOOL m_bDragging = FALSE;

private:
    CFileTransferPanel* m_pPage;
    HTREEITEM m_hEnterItem = NULL;
    int m_nHoverRow = -1;
    HWND m_hTarget = NULL;
};

class CFileTransferPanel : public CMessagePage, public ITransferPanel {
public:
    // request: the received offer (owned from here), or NULL for sending.
    CFileTransferPanel(const SMessageWindowServices& services, STransaction* request, BOOL incoming);
    ~CFileTransferPanel() override;

    enum State { STATE_NONE = 0, STATE_CLOSE = 1, STATE_ADD = 2, STATE_SEND = 3, STATE_PACKAGE = 4,
                 STATE_RECEIVE = 5, STATE_ANSWER = 6 };
    void SetState(int state);
    int GetState() const { return m_State; }
    // Paths for the worker to add (dropped names of 1..260 characters).
    void QueuePaths(HDROP drop, const CStringList* paths);
    CString GetTempName(int type) const;
    void UpdateControls(BOOL idle);
    void ShowStatus();
    // The set kept for a due outbox item taken back: FALSE when it is gone.
    BOOL RestoreFromOutbox(const OutboxItem* item);
    BOOL IsBusy() const { return m_bBusy || m_bRestored || m_bIncoming; }
    BOOL IsWorking() const { return m_bBusy; }

    // Tree and list.
    void SetRoot(SFileTreeNode* root);
    SFileTreeNode* Root() const { return m_pRoot; }
    SFileTreeNode* CurrentFolder() const;
    SFileTreeNode* TargetFolder() const;
    int FillList(SFileTreeNode* folder, SFileTreeNode* select);
    // The node a row of the list shows (the list holds no items of its own), or NULL.
    SFileTreeNode* RowNode(int row) const;
    // The list lets go of its rows (before nodes it shows go).
    void ClearRows();
    void ShowRowText(LVITEMA* item);
    // The first row from from on whose name begins with start, or -1.
    LRESULT FindRow(LPCSTR start, int from) const;
    BOOL RenameNode(SFileTreeNode* node, LPCSTR text);
    void NewFolder();
    void RemoveSelection();
    void RemoveAll();
    void GoUp();
    void Paste();
    void AddFromDialog();
    // The dated folder below base for this day (made), or an empty text.
    static CString MakeReceiveFolder(const CString& base, const CTime& day);
    // "New Folder", or "New Folder (n)" for the first n from 2 not taken in folder.
    static CString NewFolderName(const SFileTreeNode* folder);

    // CMessagePage
    void Accept() override;
    void Abort() override;
    BOOL Validate() override;
    void Activate() override;
    BOOL KeepForOutbox(OutboxItem* item) override;
    void ForgetOutbox(OutboxItem* item) override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ITransferPanel (the worker's thread)
    BOOL PrepareSend(SFileTransfer* transfer) override;
    void SetStatusText(LPCSTR text) override;
    void SetProgressRange(DWORD range) override;
    void SetProgressPos(DWORD position) override;
    CString GetReceiveFolder() override;
    BOOL OnExtract(LPCSTR name, DWORD index, DWORD bytes, BOOL error) override;
    HWND GetDoneWindow() override { return m_hWnd; }

    // Message boxes and the folder chooser (tests answer them); none: the real ones.
    std::function<BOOL(CString& folder)> m_BrowseFolder;
    std::function<BOOL(CStringList& paths)> m_ChooseFiles;
    std::function<void(LPCSTR folder)> m_OpenFolder;
    // Makes each send's transfer (tests give theirs a link of their own); none: the program's.
    std::function<SFileTransfer*(DWORD uid, LPCSTR text, HWND owner)> m_MakeTransfer;

    CTreeCtrl m_tree;
    CListCtrl m_list;
    CToolBar m_fileBar;
    SkinEdit m_folderEdit;
    SkinButton m_browse;
    SkinProgressCtrl m_progress;
    SkinStatic m_statusLine;
    CSplitterBar m_splitterV;
    CFileDropTarget m_dropTarget;
    CAnchorLayout m_layout;
    DWORD m_HistoryId;
    BYTE m_TransferId[16];
    BOOL m_bRestored;
    BOOL m_bAccepted;
    DWORD m_Answer;
    DWORD m_LastResult;   // of the last WM_TRANSFER_DONE, for the window's own status

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnFileSetChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFileError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHeaderDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTransferDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterBegin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterMove(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnChangeCbChain(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDrawClipboard(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    friend class CFileDropTarget;
    static unsigned __stdcall WorkerMain(void* self);
    void WorkerLoop();
    void RunJob(int state);
    void AddQueued();
    BOOL MakePackageNow();
    void CreateFileToolbar();
    void PlaceControls();
    void InsertSubtree(SFileTreeNode* node, HTREEITEM parent);
    HTREEITEM InsertNode(SFileTreeNode* node, HTREEITEM parent);
    void RefreshFolder(SFileTreeNode* folder);
    void SelectFolder(SFileTreeNode* folder, BOOL expand);
    void BrowseFolder();
    void StopBusyAnimation();
    void PostError(LPCSTR text);
    BOOL HasClipboardFiles() const;
    CString OutboxName(const BYTE id[16]) const;
    LRESULT DrawRowIcon(NMLVCUSTOMDRAW* draw);
    static BOOL AddCallback(LPCSTR path, SFileTreeNode* node, BOOL error, void* context);
    static BOOL ZipCallback(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode* node, BOOL error, void* context);
    BOOL Progress(LPCSTR prefix, LPCSTR name, DWORD index, DWORD bytes, BOOL error);

    SFileTreeNode* m_pRoot;
    SFileTreeNode* m_pAddTarget = NULL;
    CStringList m_PathQueue;
    CCriticalSection m_QueueLock;
    CImageList m_images;
    HICON m_hFolderIcon, m_hSpareIcon;
    HIMAGELIST m_hBarImages;
    BOOL m_bSuppressSelection;
    // The rows of the list: the shown folder's children, read as the list
    // draws them (a folder of 100 000 files shows at once).
    std::vector<SFileTreeNode*> m_Rows;
    BOOL m_bLabelEditing;
    volatile LONG m_bBusy;
    volatile LONG m_State;
    HWND m_hNextViewer;
    BOOL m_bInViewerChain;
    HANDLE m_hWorker;
    HANDLE m_hWake;
    DWORD m_ProgressRange;
    DWORD m_LastStep;
    DWORD m_Done;
    DWORD m_LastIndex;
    DWORD m_LastStatusTick;
    BOOL m_bContactOffline;
    CString m_ReceiveBase;   // the folder edit's text when the user accepted
    CString m_ReceiveFolder; // the dated folder made for this transfer
    CString m_ErrorText;     // the worker's failure, shown by the page
    DWORD m_Skipped = 0;     // paths the last add left out
    BOOL m_bSetFull = FALSE; // some of them because the set holds no more entries
    CString m_FirstSkipped;
    int m_TreeAnchor, m_ListAnchor, m_SplitterAnchor;
};
