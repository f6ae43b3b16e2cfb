/*
 * Lets a user gather files and folders into one package to send, or accept and store such a
 * package. The page's thread edits the node tree under m_pRoot and shows it as a folder tree and a
 * list; adding, packing, sending and receiving run on one worker thread, started through SetState
 * and RunJob. The worker reports back with posted messages. While m_bBusy is set the page refuses
 * edits, and clearing it tells the running job to stop at its next callback. An outgoing set goes
 * through STATE_ADD and STATE_SEND, an incoming one through STATE_ANSWER and STATE_RECEIVE, and
 * STATE_CLOSE ends both.
 */
#include "transfer/file_transfer_panel.h"

#include <objbase.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>

#include <tessel.h>

#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "messages/window_messages.h"
#include "message/message_wnd.h"
#include "package/transfer_package.h"
#include "quarry.h"
#include "transaction/presence_status.h"
#include "transfer/file_transfer.h"
#include "transfer/ftp_file_dialog.h"
#include "wire/package_format.h"

namespace {

// Indexes into m_images, so OnInitDialog must add the pictures in this order.
const int kImageFile = 0, kImageFolder = 1, kImageRoot = 2;
const DWORD kProgressSteps = 1024;
const DWORD kStatusEveryMs = 100;
const char kNewFolder[] = "New Folder";
const char kEmptyHint[] = "   ( Drag and Drop files or folders to send, or click Add )";

// WM_FILESET_CHANGED flags.
enum { kChangedParent = 1, kChangedEditName = 2, kChangedFocusTree = 4, kChangedStatusOnly = 8, kChangedJobDone = 16 };

// CreateFileToolbar builds the buttons from the table below and OnNotify finds the tip in it by
// id. A new button needs a row there and a case in OnCommand; image is the picture's index in the
// tool bar strip.
struct SToolButton {
    UINT id;
    int image;
    const char* text;
    const char* tip;
};
const SToolButton kFileTools[] = {
    {ID_FILE_ADD, 0, "Add", "Add files to Zip"},
    {ID_FILE_REMOVE, 1, "Remove", "Remove selected files from Zip"},
    {ID_FILE_REMOVE_ALL, 2, "Remove All", "Remove All files from Zip"},
    {ID_FILE_UP, 4, "Up", "Up"},
    {ID_FILE_NEW_FOLDER, 5, "New Folder", "Create a new folder"},
    {ID_FILE_PASTE, 6, "Paste", "Paste files"},
};
const int kFileToolCount = sizeof kFileTools / sizeof kFileTools[0];

SFileTreeNode* NewEmptySet() { return SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0); }

CString KBytes(DWORD bytes) {
    char text[24];
    FormatKBytes(bytes, text);
    return CString(text);
}

// Looks at direct children of either kind, so a set holding nothing but one empty folder counts as
// filled. NULL counts as empty.
BOOL HasChildren(const SFileTreeNode* node) { return node != NULL && !node->m_ChildOrder.empty(); }

}  // namespace

// ---- the drop target

DROPEFFECT CFileDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) {
    // A running job reads or fills the set, so a drop is refused until it ends.
    if (m_pPage->IsBusy()) return DROPEFFECT_NONE;
    m_bDragging = TRUE;
    m_hEnterItem = m_pPage->m_tree.GetSelectedItem();
    // Index -1 addresses all rows at once. With the selection cleared, a highlighted row during
    // the drag can mark the folder under the cursor.
    ListView_SetItemState(m_pPage->m_list.m_hWnd, -1, 0, LVIS_SELECTED);
    m_nHoverRow = -1;
    m_hTarget = m_pPage->m_tree.m_hWnd;
    return DROPEFFECT_COPY;
}

// Follows the cursor so that the drop lands in the folder under it. Over the tree the hit folder
// becomes the selected one; over the list a folder row is highlighted and kept in m_nHoverRow.
// m_hTarget hands the outcome to OnDrop as the window to focus.
DROPEFFECT CFileDropTarget::OnDragOver(CWnd* pWnd, COleDataObject*, DWORD, CPoint point) {
    if (m_pPage->IsBusy()) return DROPEFFECT_NONE;
    CPoint screen = point;
    pWnd->ClientToScreen(&screen);
    CRect tree, list;
    m_pPage->m_tree.GetWindowRect(&tree);
    m_pPage->m_list.GetWindowRect(&list);
    m_hTarget = m_pPage->m_tree.m_hWnd;
    if (tree.PtInRect(screen)) {
        TVHITTESTINFO hit = {};
        hit.pt = screen;
        m_pPage->m_tree.ScreenToClient(&hit.pt);
        HTREEITEM item = TreeView_HitTest(m_pPage->m_tree.m_hWnd, &hit);
        if (item != NULL && item != m_pPage->m_tree.GetSelectedItem()) {
            // Selecting an item sends TVN_SELCHANGED, whose handler fills the list. The flag makes
            // that call return at once, and the list is filled one time below.
            m_pPage->m_bSuppressSelection = TRUE;
            m_pPage->m_tree.SelectItem(item);
            m_pPage->m_bSuppressSelection = FALSE;
            m_pPage->FillList(m_pPage->CurrentFolder(), NULL);
        }
    } else if (list.PtInRect(screen)) {
        LVHITTESTINFO hit = {};
        hit.pt = screen;
        m_pPage->m_list.ScreenToClient(&hit.pt);
        int row = ListView_HitTest(m_pPage->m_list.m_hWnd, &hit);
        SFileTreeNode* node = row >= 0 ? m_pPage->RowNode(row) : NULL;
        // While the cursor stays on one folder row nothing is redrawn. A file row clears the
        // highlight and leaves m_nHoverRow at -1, so the drop goes to the folder shown in the
        // tree.
        if (row != m_nHoverRow) {
            ListView_SetItemState(m_pPage->m_list.m_hWnd, -1, 0, LVIS_SELECTED);
            m_nHoverRow = -1;
            if (node != NULL && node->IsFolder()) {
                ListView_SetItemState(m_pPage->m_list.m_hWnd, row, LVIS_SELECTED, LVIS_SELECTED);
                m_nHoverRow = row;
            }
        }
        if (m_nHoverRow >= 0) m_hTarget = m_pPage->m_list.m_hWnd;
    }
    return DROPEFFECT_COPY;
}

void CFileDropTarget::OnDragLeave(CWnd*) { m_bDragging = FALSE; }

BOOL CFileDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint) {
    m_bDragging = FALSE;
    if (m_pPage->IsBusy() || (effect & DROPEFFECT_COPY) == 0) return FALSE;
    // The focus decides the destination: QueuePaths asks TargetFolder, which takes the list's
    // selected folder only when the list has the focus. Without this step a drop on a folder row
    // would go to the tree's folder.
    if (m_hTarget != NULL) ::SetFocus(m_hTarget);
    HGLOBAL global = data->GetGlobalData(CF_HDROP);
    if (global == NULL) return FALSE;
    HDROP drop = (HDROP)::GlobalLock(global);
    // QueuePaths copies the names before it returns, so the memory can be freed right after,
    // although the adding itself runs later on the worker.
    if (drop != NULL) m_pPage->QueuePaths(drop, NULL);
    ::GlobalUnlock(global);
    ::GlobalFree(global);
    return drop != NULL;
}

// ---- the page

BEGIN_MESSAGE_MAP(CFileTransferPanel, CMessagePage)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_FILESET_CHANGED, OnFileSetChanged)
    ON_MESSAGE(WM_FILE_PAGE_ERROR, OnFileError)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), OnHeaderDone)
    ON_MESSAGE(WM_TRANSFER_DONE, OnTransferDone)
    ON_MESSAGE(WM_SPLITTER_BEGIN, OnSplitterBegin)
    ON_MESSAGE(WM_SPLITTER_MOVE_V, OnSplitterMove)
    ON_MESSAGE(WM_SPLITTER_END, OnSplitterEnd)
    ON_MESSAGE(WM_CHANGECBCHAIN, OnChangeCbChain)
    ON_MESSAGE(WM_DRAWCLIPBOARD, OnDrawClipboard)
END_MESSAGE_MAP()

CFileTransferPanel::CFileTransferPanel(const SMessageWindowServices& services, STransaction* request, BOOL incoming)
    : CMessagePage(IDD_FILE_TRANSFER_PAGE, services, request, incoming), m_dropTarget(this), m_layout(12),
      m_HistoryId(0xFFFFFFFF), m_bRestored(FALSE), m_bAccepted(FALSE), m_Answer(0), m_LastResult(0xFFFFFFFF),
      m_pRoot(NULL), m_hFolderIcon(NULL), m_hSpareIcon(NULL), m_hBarImages(NULL), m_bSuppressSelection(FALSE),
      m_bLabelEditing(FALSE), m_bBusy(FALSE), m_State(STATE_NONE), m_hNextViewer(NULL), m_bInViewerChain(FALSE),
      m_hWorker(NULL), m_ProgressRange(1), m_LastStep(kProgressSteps), m_Done(0), m_LastIndex(0xFFFFFFFF),
      m_LastStatusTick(0), m_bContactOffline(FALSE), m_TreeAnchor(-1), m_ListAnchor(-1), m_SplitterAnchor(-1) {
    memset(m_TransferId, 0, sizeof m_TransferId);
    // An auto-reset event: one SetEvent lets the worker through one wait. It exists before the
    // thread starts because WorkerLoop waits on it at once, and the thread comes last so that it
    // finds the members initialised.
    m_hWake = ::CreateEventA(NULL, FALSE, FALSE, NULL);
    unsigned id = 0;
    m_hWorker = (HANDLE)_beginthreadex(NULL, 0, &CFileTransferPanel::WorkerMain, this, 0, &id);
}

CFileTransferPanel::~CFileTransferPanel() {
    // A page that never came up still has its worker waiting.
    if (m_hWorker != NULL) {
        // SetState(STATE_CLOSE) leaves m_hWorker NULL, so a page closed that way skips this block.
        // The wait comes before the members below are freed, because the worker uses them.
        InterlockedExchange(&m_State, STATE_CLOSE);
        ::SetEvent(m_hWake);
        ::WaitForSingleObject(m_hWorker, INFINITE);
        ::CloseHandle(m_hWorker);
        m_hWorker = NULL;
    }
    if (m_hWake != NULL) ::CloseHandle(m_hWake);
    // The page owns its request, both the one given to the constructor and the one RunJob creates.
    delete m_pRequest;
    m_pRequest = NULL;
    // The rows are plain pointers into the tree, so they are dropped before the nodes are freed.
    m_Rows.clear();
    if (m_pRoot != NULL) DeleteTreeNode(m_pRoot);
    if (m_hBarImages != NULL) ImageList_Destroy(m_hBarImages);
    if (m_hFolderIcon != NULL) ::DestroyIcon(m_hFolderIcon);
    if (m_hSpareIcon != NULL) ::DestroyIcon(m_hSpareIcon);
}

void CFileTransferPanel::DoDataExchange(CDataExchange* pDX) {
    CMessagePage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_TREE, m_tree);
    DDX_Control(pDX, IDC_FILE_LIST, m_list);
    DDX_Control(pDX, IDC_FILE_FOLDER, m_folderEdit);
    DDX_Control(pDX, IDC_FILE_BROWSE, m_browse);
    DDX_Control(pDX, IDC_FILE_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_FILE_STATUS, m_statusLine);
}

BOOL CFileTransferPanel::OnInitDialog() {
    CMessagePage::OnInitDialog();
    m_dropTarget.Register(this);
    HINSTANCE res = AfxGetResourceHandle();
    m_hFolderIcon = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(IDI_FILE_FOLDER), IMAGE_ICON, 16, 16, 0);
    m_hSpareIcon = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(IDI_FILE_SPARE), IMAGE_ICON, 16, 16, 0);
    m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
    HICON file = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(IDI_FILE_GENERIC), IMAGE_ICON, 16, 16, 0);
    // The order gives index 0 for files, 1 for folders and 2 for the root, which shares the folder
    // picture. The image list keeps its own copies, so the file icon can go at once, while
    // m_hFolderIcon stays for DrawRowIcon.
    ImageList_ReplaceIcon(m_images.m_hImageList, -1, file);
    ImageList_ReplaceIcon(m_images.m_hImageList, -1, m_hFolderIcon);
    ImageList_ReplaceIcon(m_images.m_hImageList, -1, m_hFolderIcon);
    if (file != NULL) ::DestroyIcon(file);

    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    m_list.SetImageList(&m_images, LVSIL_STATE);
    m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    m_list.InsertColumn(1, "Size", LVCFMT_RIGHT, 100);
    m_list.InsertColumn(2, "Type", LVCFMT_LEFT, 100);
    m_list.InsertColumn(3, "Origin", LVCFMT_LEFT, 200);
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    m_tree.SetImageList(&m_images, TVSIL_STATE);

    // The editor's own File Transfer button would open this page again.
    m_pane.ShowToolButton(ID_TOOL_FILE_TRANSFER, FALSE);
    // A sending page watches the clipboard for its Paste button and has a tool bar in place of the
    // receive folder line. An incoming page keeps that line and creates no tool bar, which other
    // methods test through m_fileBar.m_hWnd.
    if (!m_bIncoming) {
        m_hNextViewer = ::SetClipboardViewer(m_hWnd);
        m_bInViewerChain = TRUE;
        CreateFileToolbar();
        m_folderEdit.ShowWindow(SW_HIDE);
        m_browse.ShowWindow(SW_HIDE);
        if (CWnd* label = GetDlgItem(IDC_FILE_SAVE_LABEL)) label->ShowWindow(SW_HIDE);
    }
    // Comes after the tool bar is made, because its height sets the top of the tree and the list.
    PlaceControls();
    SetProgressRange(0);

    if (m_bIncoming) {
        CString folder;
        if (GetFileReceiveFolder(m_pHost != NULL ? m_pHost->m_Uid : 0, folder) == 0) m_folderEdit.SetWindowText(folder);
        SFileTransfer* offer = dynamic_cast<SFileTransfer*>(m_pRequest);
        if (offer != NULL) {
            memcpy(m_TransferId, offer->GetTransferId(), 16);
            // The page works on a copy of the offered tree, so SetRoot and the destructor can free
            // its nodes without touching those of the offer.
            SetRoot(offer->GetTree() != NULL ? offer->GetTree()->Clone() : NULL);
            if (!offer->m_strText.IsEmpty()) m_pane.SetMessageText(offer->m_strText);
            // With this flag set the page presses the host's OK by itself. The command is posted,
            // so it is handled after the initialisation has finished.
            if ((offer->GetEventFlags() & 2) != 0 && m_pHost != NULL) m_pHost->PostMessage(WM_COMMAND, IDOK, 0);
        } else {
            SetRoot(NULL);
        }
    } else {
        GUID g;
        if (SUCCEEDED(::CoCreateGuid(&g))) memcpy(m_TransferId, &g, 16);
        SetRoot(NULL);
    }
    UpdateControls(TRUE);
    return TRUE;
}

void CFileTransferPanel::CreateFileToolbar() {
    if (!m_fileBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS,
                            WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                            CRect(0, 0, 0, 0), IDC_FILE_TOOLBAR))
        return;
    HWND bar = m_fileBar.m_hWnd;
    ::SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageA(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    // Magenta pixels of the strip become transparent. When the strip cannot be loaded the buttons
    // still come up, with their text and no picture.
    m_hBarImages = ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_FILE_TOOLS), 16, 0,
                                        RGB(0xFF, 0, 0xFF), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (m_hBarImages != NULL) ::SendMessageA(bar, TB_SETIMAGELIST, 0, (LPARAM)m_hBarImages);
    for (const SToolButton& b : kFileTools) {
        TBBUTTON button = {};
        button.iBitmap = m_hBarImages != NULL ? b.image : I_IMAGENONE;
        button.idCommand = (int)b.id;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        button.iString = (INT_PTR)b.text;
        ::SendMessageA(bar, TB_ADDBUTTONSA, 1, (LPARAM)&button);
    }
    ::SendMessageA(bar, TB_AUTOSIZE, 0, 0);
    // As wide as its buttons, as tall as the tallest.
    int width = 0, height = 0;
    // The buttons stand in one row, so widths add up and the greatest height counts. Buttons 60,
    // 80 and 70 wide give 210, and the bar is made 211 wide.
    for (int i = 0; i < kFileToolCount; ++i) {
        RECT r;
        if (::SendMessageA(bar, TB_GETITEMRECT, i, (LPARAM)&r)) {
            width += r.right - r.left;
            if (r.bottom - r.top > height) height = r.bottom - r.top;
        }
    }
    ::SetWindowPos(bar, NULL, 0, 0, width + 1, height + 1, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Tree and list between the tool bar (or the folder line) and the progress
// bar, a third and the rest; the editor's tool bar at the right above the editor.
void CFileTransferPanel::PlaceControls() {
    CRect client;
    GetClientRect(&client);
    int top = 0;
    if (m_fileBar.m_hWnd != NULL) {
        CRect r;
        m_fileBar.GetWindowRect(&r);
        top = r.Height() + 2;
    } else {
        CRect r;
        m_folderEdit.GetWindowRect(&r);
        ScreenToClient(&r);
        top = r.bottom + 4;
    }
    CRect progress;
    m_progress.GetWindowRect(&progress);
    ScreenToClient(&progress);
    const int bottom = progress.top - 4;
    // For a client area 600 wide the tree takes 0 to 200, the splitter 200 to 204, and the list
    // starts at 204 with a width of 396.
    const int gap = 4, treeWidth = client.Width() / 3;
    m_tree.SetWindowPos(NULL, 0, top, treeWidth, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    m_list.SetWindowPos(NULL, treeWidth + gap, top, client.Width() - treeWidth - gap, bottom - top,
                        SWP_NOZORDER | SWP_NOACTIVATE);
    CRect splitter(treeWidth, top, treeWidth + gap, bottom);
    m_splitterV.Create(&splitter, this, TRUE);

    // The editor fills the bottom under its tool bar, its label beside the bar.
    CRect label;
    if (CWnd* l = GetDlgItem(IDC_FILE_DESCRIPTION)) {
        l->GetWindowRect(&label);
        ScreenToClient(&label);
    }
    m_pane.Layout(0, label.top - 2, client.right, client.bottom, 0, IDC_FILE_DESCRIPTION);

    // The anchors are registered when the controls stand in their final places. Tree and splitter
    // are tied to the left edge alone, so a wider page gives its new width to the list. The saved
    // indexes let the splitter handlers refresh the tree and the list singly.
    m_layout.Init(m_hWnd, 0, 0);
    m_layout.AddById(kAnchorTopRight, kAnchorTopRight, IDC_FILE_BROWSE, 0);
    m_layout.AddById(kAnchorTopLeft, kAnchorTopRight, IDC_FILE_FOLDER, 0);
    m_layout.AddById(kAnchorTopLeft, kAnchorBottomLeft, IDC_FILE_TREE, 0, &m_TreeAnchor);
    m_layout.AddById(kAnchorTopLeft, kAnchorBottomRight, IDC_FILE_LIST, 0, &m_ListAnchor);
    m_layout.AddById(kAnchorBottomLeft, kAnchorBottomLeft, IDC_FILE_DESCRIPTION, 0);
    m_layout.AddById(kAnchorBottomLeft, kAnchorBottomRight, IDC_FILE_PROGRESS, 0);
    m_layout.AddById(kAnchorBottomLeft, kAnchorBottomRight, IDC_INPUT, 0);
    m_layout.AddById(kAnchorBottomLeft, kAnchorBottomRight, IDC_FILE_STATUS, 0);
    if (m_pane.Toolbar().m_hWnd != NULL) m_layout.Add(kAnchorBottomRight, kAnchorBottomRight, m_pane.Toolbar().m_hWnd, 0);
    if (m_splitterV.m_hWnd != NULL)
        m_layout.Add(kAnchorTopLeft, kAnchorBottomLeft, m_splitterV.m_hWnd, 0, &m_SplitterAnchor);
    m_layout.SetLayoutSize(client.Width(), client.Height());
}

void CFileTransferPanel::OnSize(UINT nType, int cx, int cy) {
    CMessagePage::OnSize(nType, cx, cy);
    // WM_SIZE can also come while the dialog is being created, before PlaceControls has filled the
    // layout; the count keeps such calls out. A minimised size is ignored, as it would collapse
    // the controls.
    if (nType != SIZE_MINIMIZED && m_layout.Count() > 0) m_layout.OnSize(cx, cy);
}

void CFileTransferPanel::OnDestroy() {
    // The page leaves the viewer chain while its window handle is still valid. Otherwise the
    // viewer before it would go on sending to a window that is gone.
    if (m_bInViewerChain) {
        ::ChangeClipboardChain(m_hWnd, m_hNextViewer);
        m_bInViewerChain = FALSE;
    }
    m_dropTarget.Revoke();
    CMessagePage::OnDestroy();
}

CString CFileTransferPanel::GetTempName(int type) const {
    // Type 0 is the working package, and type 1 in OutboxName the kept one. The name is asked for
    // with m_TransferId, so callers must fetch it again after the id has changed.
    return GetFtpFileName(m_TransferId, type, m_bIncoming, m_pHost != NULL ? m_pHost->m_Uid : 0);
}

// ---- state and worker

void CFileTransferPanel::SetState(int state) {
    // Closing is final. The test also stops re-entry: the wait below dispatches messages, and a
    // second close arriving among them returns here.
    if (m_State == STATE_CLOSE) return;
    // State and busy flag are stored before the event is set, so the worker finds both when it
    // wakes. For STATE_CLOSE the busy flag drops instead, which makes a running job stop at its
    // next callback.
    InterlockedExchange(&m_State, state);
    InterlockedExchange(&m_bBusy, state != STATE_CLOSE);
    ::SetEvent(m_hWake);
    UpdateControls(FALSE);
    if (state != STATE_CLOSE) return;
    // The worker may be inside a SendMessage to this thread's controls.
    while (m_hWorker != NULL && ::WaitForSingleObject(m_hWorker, 0) == WAIT_TIMEOUT) {
        // A message sent by the worker waits until this thread handles it, so a plain wait would
        // leave the two threads waiting for each other. The 50 ms limit makes the loop look at the
        // thread again even when no message comes.
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(1, &m_hWorker, FALSE, 50, QS_ALLINPUT);
    }
    if (m_hWorker != NULL) ::CloseHandle(m_hWorker);
    m_hWorker = NULL;
    StopBusyAnimation();
    // The working package goes after the worker has ended and no longer uses it. A package kept
    // for later has been moved to its outbox name by then and stays.
    if (!m_bIncoming) ::DeleteFileA(GetTempName(0));
    if (m_pHost != NULL && ::IsWindow(m_pHost->m_hWnd)) m_pHost->PostMessage(WM_CLOSE_HOST, 0, 0);
}

unsigned __stdcall CFileTransferPanel::WorkerMain(void* self) {
    // COM is set up per thread, so the worker makes its own call, and CoUninitialize answers it
    // only when it succeeded.
    HRESULT com = ::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    static_cast<CFileTransferPanel*>(self)->WorkerLoop();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}

void CFileTransferPanel::WorkerLoop() {
    for (;;) {
        ::WaitForSingleObject(m_hWake, INFINITE);
        // Read one time, so that the job that runs and the state posted after it are the same even
        // if m_State changes meanwhile.
        const int state = m_State;
        if (state == STATE_CLOSE) return;
        if (state == STATE_NONE) continue;
        RunJob(state);
        if (m_State == STATE_CLOSE) return;
        // From here the page may edit the set again: what follows the job
        // is done on the page's thread, which reads the set.
        InterlockedExchange(&m_bBusy, FALSE);
        const HWND page = m_hWnd;
        if (page != NULL) ::PostMessageA(page, WM_FILESET_CHANGED, kChangedJobDone, state);
    }
}

void CFileTransferPanel::RunJob(int state) {
    switch (state) {
    case STATE_ADD:
        AddQueued();
        break;
    case STATE_SEND: {
        CString text;
        const DWORD uid = m_pHost != NULL ? m_pHost->m_Uid : 0;
        m_pane.GetMessageTextFor(text, uid);
        // The request of an earlier try is freed before the new one takes its place.
        // m_MakeTransfer, when set, supplies the request instead of the constructor.
        delete m_pRequest;
        SFileTransfer* transfer =
            m_MakeTransfer ? m_MakeTransfer(uid, text, m_hWnd) : new SFileTransfer(uid, text, m_hWnd);
        m_pRequest = transfer;
        transfer->Transfer(TRUE, this);
        break;
    }
    case STATE_PACKAGE:
        MakePackageNow();
        break;
    case STATE_RECEIVE:
        // The cast gives NULL when there is no request or one of another kind, and the job then
        // ends without doing anything.
        if (SFileTransfer* transfer = dynamic_cast<SFileTransfer*>(m_pRequest)) transfer->Transfer(FALSE, this);
        break;
    case STATE_ANSWER:
        if (SFileTransfer* transfer = dynamic_cast<SFileTransfer*>(m_pRequest)) {
            // The outcome is posted to the page as a header completion: OnHeaderDone takes status
            // 0 as the sign to start STATE_RECEIVE.
            transfer->Answer(1);
            ::PostMessageA(m_hWnd, WM_TRANSACTION_DONE(REQ_FILE_TRANSFER), transfer->m_Status, 0);
        }
        break;
    default:
        break;
    }
}

// Takes names from a drop handle, a list or both, copies them to m_PathQueue and starts STATE_ADD.
// A call during a job is dropped, because m_State and m_pAddTarget belong to that job.
void CFileTransferPanel::QueuePaths(HDROP drop, const CStringList* paths) {
    if (IsBusy()) return;
    m_bSuppressSelection = TRUE;
    m_pAddTarget = TargetFolder();
    {
        // Held for the copying alone and released before SetState wakes the worker, which needs
        // the same lock at the start of AddQueued.
        CSingleLock hold(&m_QueueLock, TRUE);
        if (drop != NULL) {
            const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0);
            for (UINT i = 0; i < count; ++i) {
                char name[MAX_PATH + 1] = {0};
                const UINT n = ::DragQueryFileA(drop, i, name, sizeof name);
                // A longer name would come back cut: it is skipped.
                if (n >= 1 && n <= MAX_PATH && ::DragQueryFileA(drop, i, NULL, 0) == n) m_PathQueue.AddTail(name);
            }
        }
        if (paths != NULL) m_PathQueue.AddTail(const_cast<CStringList*>(paths));
    }
    m_bSuppressSelection = FALSE;
    SetState(STATE_ADD);
}

void CFileTransferPanel::AddQueued() {
    // Chosen on the page's thread, where the focus is known.
    SFileTreeNode* target = m_pAddTarget != NULL ? m_pAddTarget : m_pRoot;
    CStringList queue;
    {
        CSingleLock hold(&m_QueueLock, TRUE);
        // The names move to a local list, so the lock is not held while the disk is read.
        queue.AddTail(&m_PathQueue);
        m_PathQueue.RemoveAll();
    }
    m_Skipped = 0;
    m_bSetFull = FALSE;
    m_FirstSkipped.Empty();
    for (POSITION p = queue.GetHeadPosition(); p != NULL;) {
        CString path = queue.GetNext(p);
        // A path that fails for its own reasons does not end the job; AddCallback has counted it
        // and the next path follows. The loop stops early when the add failed and m_bBusy is
        // clear, which means a cancel.
        if (!target->AddPath(path, &CFileTransferPanel::AddCallback, this, NULL) && !m_bBusy) break;
    }
    ::PostMessageA(m_hWnd, WM_FILESET_CHANGED, kChangedFocusTree, (LPARAM)target);
    // What could not be added is left out, and the user is told.
    if (m_Skipped != 0) {
        CString text;
        if (m_bSetFull)
            text.Format("The set is full: it holds at most %u files and folders.\n"
                        "%u item(s) could not be added, the first:\n%s",
                        (unsigned)(package_format::kMaxNodes - 1), (unsigned)m_Skipped, (LPCSTR)m_FirstSkipped);
        else
            text.Format("%u item(s) could not be added (unreadable, 4 GB or larger, or a name taken), the first:\n%s",
                        (unsigned)m_Skipped, (LPCSTR)m_FirstSkipped);
        PostError(text);
    }
}

// Called by AddPath as it works through a path, on the worker. The return value steers it: FALSE
// stops the adding, TRUE goes on, also after an error.
BOOL CFileTransferPanel::AddCallback(LPCSTR path, SFileTreeNode*, BOOL error, void* context) {
    CFileTransferPanel* page = static_cast<CFileTransferPanel*>(context);
    if (!page->m_bBusy) return FALSE;
    if (error) {
        // Left out; the user hears of it when the job is done.
        if (page->m_Skipped++ == 0) page->m_FirstSkipped = path != NULL ? path : "";
        const SFileTreeNode* root = page->m_pRoot;
        // The root counts as a node as well. If the limit were 100, then 60 files and 39 folders
        // would make 60 + 39 + 1 = 100, and the set would be full.
        if ((size_t)root->m_dwFileCount + root->m_dwFolderCount + 1 >= package_format::kMaxNodes) page->m_bSetFull = TRUE;
        return TRUE;
    }
    const DWORD now = ::GetTickCount();
    // The unsigned difference holds when the tick counter wraps: from 0xFFFFFFF0 to 0x50 is 96 ms,
    // still under the 100 ms limit. The limit spares the job a message to the page's thread for
    // each small file.
    if (now - page->m_LastStatusTick >= kStatusEveryMs) {
        page->m_LastStatusTick = now;
        page->SetStatusText(CString("Adding: ") + (path != NULL ? path : ""));
    }
    return TRUE;
}

BOOL CFileTransferPanel::MakePackageNow() {
    const CString path = GetTempName(0);
    // A missing package forces a build even when the set looks unchanged. With the file there and
    // no change, the package on disk is used again.
    if (::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) m_pRoot->m_bChanged = 1;
    if (!m_pRoot->m_bChanged) return TRUE;
    m_Done = 0;
    m_LastIndex = 0xFFFFFFFF;
    // A build that failed or was stopped may leave part of a file, which Validate could take for a
    // finished package, so it is deleted. m_bChanged is cleared after success alone, which keeps
    // the next try from skipping the build.
    if (!MakePackage(m_pRoot, path, &CFileTransferPanel::ZipCallback, this)) {
        ::DeleteFileA(path);
        return FALSE;
    }
    m_pRoot->m_bChanged = 0;
    return TRUE;
}

BOOL CFileTransferPanel::PrepareSend(SFileTransfer* transfer) {
    // A changed set gets a new id: no receiver may resume stale bytes into it.
    if (m_pRoot->m_bChanged) {
        GUID g;
        if (SUCCEEDED(::CoCreateGuid(&g))) memcpy(m_TransferId, &g, 16);
    }
    // The id must be settled before this call, because the package's file name comes from it. The
    // transfer then gets the same id and a clone of the tree, so later edits on the page do not
    // reach it.
    if (!MakePackageNow()) return FALSE;
    transfer->SetTransferId(m_TransferId);
    transfer->SetTree(m_pRoot->Clone());
    ShowStatus();
    SetProgressRange(0);
    return TRUE;
}

BOOL CFileTransferPanel::ZipCallback(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode*, BOOL error,
                                     void* context) {
    return static_cast<CFileTransferPanel*>(context)->Progress("Compressing: ", name, index, bytes, error);
}

BOOL CFileTransferPanel::OnExtract(LPCSTR name, DWORD index, DWORD bytes, BOOL error) {
    return Progress("Extracting: ", name, index, bytes, error);
}

// Shared by packing and extracting. Index 0xFFFFFFFF announces a total: bytes is then the new
// range and the count starts at 0. Other calls add their bytes, so three calls of 100 bring m_Done
// to 300. FALSE tells the caller to stop, after a cancel or an error.
BOOL CFileTransferPanel::Progress(LPCSTR prefix, LPCSTR name, DWORD index, DWORD bytes, BOOL error) {
    if (!m_bBusy) return FALSE;
    if (index == 0xFFFFFFFF) {
        SetProgressRange(bytes);
        m_Done = 0;
        m_LastIndex = 0xFFFFFFFF;
        return TRUE;
    }
    if (error) {
        CString text;
        text.Format(m_bIncoming ? "Error on Extracting of the File %s" : "Error on Zipping of the File %s",
                    name != NULL ? name : "");
        PostError(text);
        return FALSE;
    }
    m_Done += bytes;
    SetProgressPos(m_Done);
    // Several calls can come for one file, so the name is written when the index changes and not
    // for each piece.
    if (index != m_LastIndex) {
        m_LastIndex = index;
        SetStatusText(CString(prefix) + (name != NULL ? name : ""));
    }
    return TRUE;
}

// Lets the worker report an error without waiting for the user. There is one text, guarded by
// m_QueueLock: a second error before the first is shown replaces it, and the second message then
// finds the text empty and shows nothing.
void CFileTransferPanel::PostError(LPCSTR text) {
    {
        CSingleLock hold(&m_QueueLock, TRUE);
        m_ErrorText = text;
    }
    ::PostMessageA(m_hWnd, WM_FILE_PAGE_ERROR, 0, 0);
}

LRESULT CFileTransferPanel::OnFileError(WPARAM, LPARAM) {
    CString text;
    {
        CSingleLock hold(&m_QueueLock, TRUE);
        text = m_ErrorText;
        m_ErrorText.Empty();
    }
    // The box opens after the lock is released. Otherwise the worker could be held in PostError or
    // AddQueued for as long as the user leaves it open.
    if (!text.IsEmpty()) ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

// ---- what the worker shows

void CFileTransferPanel::SetStatusText(LPCSTR text) {
    // The plain API call with the handle suits both threads, as MFC keeps its window maps per
    // thread. From the worker it waits until the page's thread has handled the message.
    if (m_statusLine.m_hWnd != NULL) ::SetWindowTextA(m_statusLine.m_hWnd, text);
}

void CFileTransferPanel::SetProgressRange(DWORD range) {
    if (m_progress.m_hWnd == NULL) return;
    // A range of 0 becomes 1 so that SetProgressPos can divide by it. The bar itself runs from 0
    // to kProgressSteps whatever the size, so totals above the control's signed range still fit.
    m_ProgressRange = range == 0 ? 1 : range;
    m_LastStep = kProgressSteps;
    ::SendMessageA(m_progress.m_hWnd, PBM_SETRANGE32, 0, kProgressSteps);
    ::SendMessageA(m_progress.m_hWnd, PBM_SETPOS, 0, 0);
}

void CFileTransferPanel::SetProgressPos(DWORD position) {
    if (m_progress.m_hWnd == NULL) return;
    // The product is taken in 64 bits, since 3,000,000,000 times 1024 does not fit in a DWORD.
    // With a range of 4,000,000 the position 1,000,000 gives step 256. An unchanged step sends no
    // message.
    const DWORD step = (DWORD)((unsigned long long)position * kProgressSteps / m_ProgressRange);
    if (step == m_LastStep) return;
    m_LastStep = step;
    ::SendMessageA(m_progress.m_hWnd, PBM_SETPOS, step, 0);
}

void CFileTransferPanel::ShowStatus() {
    if (m_pRoot == NULL) return;
    CString line;
    line.Format("%s KB in %u file(s)", (LPCSTR)KBytes(m_pRoot->m_dwTotalSize), (unsigned)m_pRoot->m_dwFileCount);
    if (!HasChildren(m_pRoot)) line += kEmptyHint;
    SetStatusText(line);
}

BOOL CFileTransferPanel::HasClipboardFiles() const { return ::IsClipboardFormatAvailable(CF_HDROP); }

// idle is the caller's word that no job is running: SetState passes FALSE when it starts one, and
// the completions pass TRUE. After STATE_CLOSE nothing is touched.
void CFileTransferPanel::UpdateControls(BOOL idle) {
    if (m_State == STATE_CLOSE || m_hWnd == NULL) return;
    if (m_pHost != NULL && m_pHost->m_hWnd != NULL) {
        // OK needs a set with something in it, and on an incoming page it stays off once the offer
        // is accepted.
        if (CWnd* ok = m_pHost->GetDlgItem(IDOK))
            ok->EnableWindow(idle && HasChildren(m_pRoot) && !(m_bIncoming && m_bAccepted));
    }
    if (m_fileBar.m_hWnd == NULL) return;
    const BOOL enabled = idle && !IsBusy();
    HWND bar = m_fileBar.m_hWnd;
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_ADD, enabled);
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_NEW_FOLDER, enabled);
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_REMOVE, enabled && HasChildren(m_pRoot));
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_REMOVE_ALL, enabled && HasChildren(m_pRoot));
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_UP, CurrentFolder() != m_pRoot);
    ::SendMessageA(bar, TB_ENABLEBUTTON, ID_FILE_PASTE, enabled && HasClipboardFiles());
}

// ---- tree and list

HTREEITEM CFileTransferPanel::InsertNode(SFileTreeNode* node, HTREEITEM parent) {
    const int image = parent == TVI_ROOT ? kImageRoot : node->IsFolder() ? kImageFolder : kImageFile;
    TVINSERTSTRUCTA ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    CString name = parent == TVI_ROOT ? CString("..") : CString(node->m_strName.c_str());
    ins.item.pszText = const_cast<LPSTR>((LPCSTR)name);
    ins.item.iImage = ins.item.iSelectedImage = image;
    ins.item.lParam = (LPARAM)node;
    HTREEITEM item = m_tree.InsertItem(&ins);
    // Node and item lead to each other: lParam from the tree item to the node, m_dwUserValue from
    // the node to the item. The methods below take 0 as a node without an item, so a rebuilt item
    // must be stored here again.
    node->m_dwUserValue = (DWORD)(DWORD_PTR)item;
    return item;
}

// Adds the folder and, depth first, the folders inside it. Files get no tree item; they appear in
// the list alone.
void CFileTransferPanel::InsertSubtree(SFileTreeNode* node, HTREEITEM parent) {
    HTREEITEM item = InsertNode(node, parent);
    // Folders come first in the set's order: the walk stops at the first file.
    for (SFileTreeNode* child : node->m_Children) {
        if (!child->IsFolder()) break;
        InsertSubtree(child, item);
    }
}

// Takes ownership of root and frees the set it replaces. NULL gives an empty set, so there is a
// folder to add to afterwards.
void CFileTransferPanel::SetRoot(SFileTreeNode* root) {
    m_bSuppressSelection = TRUE;
    if (m_pRoot != NULL) {
        // Rows first, then the tree items, then the nodes: the views give up their pointers before
        // the memory goes. Selection handling is off meanwhile, as deleting items moves the
        // selection and would fill the list from a set about to be freed.
        ClearRows();
        if (m_pRoot->m_dwUserValue != 0) m_tree.DeleteItem((HTREEITEM)(DWORD_PTR)m_pRoot->m_dwUserValue);
        DeleteTreeNode(m_pRoot);
    }
    m_pRoot = root != NULL ? root : NewEmptySet();
    // A set read from a package (an offer, the outbox) has no files on this
    // disk to ask: its files look as their types do.
    std::vector<SFileTreeNode*> pending(1, m_pRoot);
    // An explicit stack visits the whole set, so deeply nested folders cost no call stack here.
    while (!pending.empty()) {
        SFileTreeNode* n = pending.back();
        pending.pop_back();
        if (!n->IsFolder() && n->m_strPath.empty()) n->TakeTypeLook();
        for (SFileTreeNode* c : n->m_Children) pending.push_back(c);
    }
    InsertSubtree(m_pRoot, TVI_ROOT);
    m_bSuppressSelection = FALSE;
    SelectFolder(m_pRoot, TRUE);
    // Called outright because selecting an item that is already selected sends no notification,
    // and the list would stay empty.
    FillList(m_pRoot, NULL);
    ShowStatus();
}

void CFileTransferPanel::SelectFolder(SFileTreeNode* folder, BOOL expand) {
    HTREEITEM item = (HTREEITEM)(DWORD_PTR)folder->m_dwUserValue;
    if (item == NULL) return;
    m_tree.SelectItem(item);
    if (expand) m_tree.Expand(item, TVE_EXPAND);
}

// Falls back from the selected item to the root item and then to m_pRoot, so callers get a folder
// even before the tree control exists.
SFileTreeNode* CFileTransferPanel::CurrentFolder() const {
    if (m_tree.m_hWnd == NULL) return m_pRoot;
    HTREEITEM item = m_tree.GetSelectedItem();
    if (item == NULL) item = m_tree.GetRootItem();
    SFileTreeNode* node = item != NULL ? (SFileTreeNode*)m_tree.GetItemData(item) : NULL;
    return node != NULL ? node : m_pRoot;
}

// Where added files go: the first selected folder row when the list has the focus, otherwise the
// tree's folder. GetFocus answers for the calling thread, so this must run on the page's thread.
SFileTreeNode* CFileTransferPanel::TargetFolder() const {
    if (m_list.m_hWnd != NULL && ::GetFocus() == m_list.m_hWnd) {
        for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
            SFileTreeNode* node = RowNode(row);
            if (node != NULL && node->IsFolder()) return node;
        }
    }
    return CurrentFolder();
}

// Shows the children of folder and returns the row of select, or -1 when select is NULL, is not
// among them or filling is suppressed. The list is virtual: m_Rows holds the data, the control is
// told the count and asks ShowRowText for what it draws.
int CFileTransferPanel::FillList(SFileTreeNode* folder, SFileTreeNode* select) {
    if (m_bSuppressSelection || folder == NULL || m_list.m_hWnd == NULL) return -1;
    m_list.SetRedraw(FALSE);
    // The selection belongs to row numbers, not nodes: without this, a selected row 3 of the old
    // folder could stay selected as row 3 of the new one.
    ListView_SetItemState(m_list.m_hWnd, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_Rows.assign(folder->m_Children.begin(), folder->m_Children.end());
    int selected = -1;
    for (size_t row = 0; row < m_Rows.size() && select != NULL; ++row)
        if (m_Rows[row] == select) selected = (int)row;
    ListView_SetItemCountEx(m_list.m_hWnd, (int)m_Rows.size(), 0);
    if (selected >= 0) {
        m_list.SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_list.EnsureVisible(selected, FALSE);
    }
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
    UpdateControls(!m_bBusy);
    return selected;
}

// Works while filling is suppressed, unlike FillList. The methods that delete nodes rely on this
// to drop the row pointers first.
void CFileTransferPanel::ClearRows() {
    m_Rows.clear();
    if (m_list.m_hWnd == NULL) return;
    ListView_SetItemState(m_list.m_hWnd, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemCountEx(m_list.m_hWnd, 0, 0);
}

// The range check covers a control that asks for a row m_Rows does not hold; callers must handle
// NULL.
SFileTreeNode* CFileTransferPanel::RowNode(int row) const {
    return row >= 0 && (size_t)row < m_Rows.size() ? m_Rows[row] : NULL;
}

// Rebuilds the tree items below folder from the set, then selects and opens it. InsertSubtree
// stores the new handles in the nodes. The list is left as it was, so the caller has to fill it
// afterwards.
void CFileTransferPanel::RefreshFolder(SFileTreeNode* folder) {
    HTREEITEM item = (HTREEITEM)(DWORD_PTR)folder->m_dwUserValue;
    if (item == NULL) return;
    m_bSuppressSelection = TRUE;
    HTREEITEM child = m_tree.GetChildItem(item);
    while (child != NULL) {
        // Read before the delete, because the child's handle is no longer valid after it.
        HTREEITEM next = m_tree.GetNextSiblingItem(child);
        m_tree.DeleteItem(child);
        child = next;
    }
    for (SFileTreeNode* c : folder->m_Children) {
        if (!c->IsFolder()) break;
        InsertSubtree(c, item);
    }
    m_tree.SelectItem(item);
    m_tree.Expand(item, TVE_EXPAND);
    m_bSuppressSelection = FALSE;
}

// What lParam holds depends on flags: after a job it is the state that ran, otherwise the changed
// node, with NULL for the root. kChangedParent shows the node's parent instead and selects the
// node's row in it.
LRESULT CFileTransferPanel::OnFileSetChanged(WPARAM flags, LPARAM lParam) {
    if (flags == kChangedJobDone) {
        // Another job may have started before this message was read; its own completion will then
        // bring the controls up to date.
        if (m_State == STATE_CLOSE || m_bBusy) return 0;
        UpdateControls(TRUE);
        ShowStatus();
        SetProgressRange(0);
        // The package a send to an offline contact needed is made: the send goes on.
        if (lParam == STATE_PACKAGE && m_pHost != NULL) m_pHost->PostMessage(WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (flags == kChangedStatusOnly) {
        ShowStatus();
        return 0;
    }
    SFileTreeNode* node = (SFileTreeNode*)lParam;
    if (node == NULL) node = m_pRoot;
    SFileTreeNode* folder = (flags & kChangedParent) && node->m_pParent != NULL ? node->m_pParent : node;
    RefreshFolder(folder);
    const int row = FillList(folder, node);
    // A row is found when the node lies in the folder shown, so kChangedEditName is of use
    // together with kChangedParent. EditLabel needs the focus in the list, hence the order.
    if ((flags & kChangedEditName) && row >= 0) {
        m_list.SetFocus();
        m_list.EditLabel(row);
    } else if (flags & kChangedFocusTree) {
        m_tree.SetFocus();
    }
    ShowStatus();
    return 0;
}

BOOL CFileTransferPanel::RenameNode(SFileTreeNode* node, LPCSTR text) {
    if (node == NULL || text == NULL || *text == 0) return FALSE;
    if (!node->Rename(text)) {
        ShowBox("File already exists", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Posted, because the caller is still inside the control's end-of-edit notification, and the
    // refresh deletes the tree item that was edited.
    PostMessage(WM_FILESET_CHANGED, kChangedParent, (LPARAM)node);
    return TRUE;
}

CString CFileTransferPanel::NewFolderName(const SFileTreeNode* folder) {
    CString name = kNewFolder;
    // Counting starts at 2: with "New Folder" and "New Folder (2)" taken, the loop stops at "New
    // Folder (3)". A NULL folder gives the plain name.
    for (unsigned n = 2; folder != NULL && folder->FindChild(name) != NULL; ++n) name.Format("%s (%u)", kNewFolder, n);
    return name;
}

void CFileTransferPanel::NewFolder() {
    SFileTreeNode* folder = CurrentFolder();
    SFileTreeNode* node = SFileTreeNode::Create(TRUE, NewFolderName(folder), "", NULL, NULL, NULL, 0, 0, 0);
    if (node == NULL) return;
    // A node the folder refuses still belongs to this method and is freed here; an accepted one is
    // freed with the set.
    if (!folder->AddChild(node)) {
        DeleteTreeNode(node);
        return;
    }
    PostMessage(WM_FILESET_CHANGED, kChangedParent | kChangedEditName, (LPARAM)node);
}

// With no row selected the tree's current folder is removed, and for the root that means emptying
// the set. With rows selected those nodes go and the folder stays.
void CFileTransferPanel::RemoveSelection() {
    if (m_list.GetNextItem(-1, LVNI_SELECTED) < 0) {
        SFileTreeNode* folder = CurrentFolder();
        if (folder == m_pRoot) {
            RemoveAll();
            return;
        }
        // Taken before the folder is freed, since it is the folder shown next. The list is emptied
        // first because its rows can be children of the folder that goes.
        SFileTreeNode* parent = folder->m_pParent;
        m_bSuppressSelection = TRUE;
        ClearRows();
        m_tree.DeleteItem((HTREEITEM)(DWORD_PTR)folder->m_dwUserValue);
        DeleteTreeNode(folder);
        m_bSuppressSelection = FALSE;
        SelectFolder(parent, TRUE);
        FillList(parent, NULL);
    } else {
        // Gathered first, because ClearRows drops both the selection and the pointers. The chosen
        // nodes are siblings from one folder, so freeing one does not free another still waiting
        // in the vector.
        std::vector<SFileTreeNode*> chosen;
        for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
            if (SFileTreeNode* node = RowNode(row)) chosen.push_back(node);
        // The list lets go of the rows before their nodes go.
        SFileTreeNode* folder = CurrentFolder();
        m_bSuppressSelection = TRUE;
        ClearRows();
        for (SFileTreeNode* node : chosen) {
            if (node->IsFolder() && node->m_dwUserValue != 0) m_tree.DeleteItem((HTREEITEM)(DWORD_PTR)node->m_dwUserValue);
            DeleteTreeNode(node);
        }
        m_bSuppressSelection = FALSE;
        FillList(folder, NULL);
    }
    UpdateControls(TRUE);
    ShowStatus();
}

void CFileTransferPanel::RemoveAll() {
    SetRoot(NULL);
    UpdateControls(TRUE);
}

void CFileTransferPanel::GoUp() {
    SFileTreeNode* folder = TargetFolder();
    if (folder != NULL && folder->m_pParent != NULL) {
        SelectFolder(folder->m_pParent, FALSE);
        // SelectFolder may already have filled the list through the tree's notification, but
        // without a selected row. This fill marks the folder that was left.
        FillList(folder->m_pParent, folder);
    }
}

void CFileTransferPanel::Paste() {
    if (!::OpenClipboard(m_hWnd)) return;
    HDROP drop = (HDROP)::GetClipboardData(CF_HDROP);
    // The clipboard owns the handle, so nothing is freed here. QueuePaths copies the names while
    // the clipboard is still open.
    if (drop != NULL) QueuePaths(drop, NULL);
    ::CloseClipboard();
}

void CFileTransferPanel::AddFromDialog() {
    CStringList paths;
    BOOL chosen = FALSE;
    // m_ChooseFiles, when set, takes the place of the dialog. Both ways end in the same list, and
    // an empty choice starts no job.
    if (m_ChooseFiles) {
        chosen = m_ChooseFiles(paths);
    } else {
        CFtpFileDialog dialog(this);
        if (dialog.DoModal() == IDOK) {
            paths.AddTail(&dialog.m_Paths);
            chosen = TRUE;
        }
    }
    if (chosen && !paths.IsEmpty()) QueuePaths(NULL, &paths);
}

// What a row of the list shows, asked for as the list draws it.
void CFileTransferPanel::ShowRowText(LVITEMA* item) {
    const SFileTreeNode* node = RowNode(item->iItem);
    if (node == NULL) return;
    // The picture is the name's; the other columns show none.
    if (item->mask & LVIF_IMAGE) item->iImage = item->iSubItem != 0 ? I_IMAGENONE : node->IsFolder() ? kImageFolder : kImageFile;
    if (!(item->mask & LVIF_TEXT) || item->pszText == NULL || item->cchTextMax <= 0) return;
    CString text;
    switch (item->iSubItem) {
    case 0: text = node->m_strName.c_str(); break;
    case 1: text = KBytes(node->m_dwTotalSize) + " KB"; break;
    case 2: text = node->m_strTypeText.c_str(); break;
    case 3: text = node->m_strPath.c_str(); break;
    default: text.Empty(); break;
    }
    // The text goes into the list's own buffer; a longer one is cut to cchTextMax, counting the
    // closing zero.
    lstrcpynA(item->pszText, text, item->cchTextMax);
}

// Typing a name's first letters in the list: the next row whose name starts so.
LRESULT CFileTransferPanel::FindRow(LPCSTR start, int from) const {
    if (m_Rows.empty() || *start == '\0') return -1;
    const int count = (int)m_Rows.size();
    const size_t length = strlen(start);
    // The search wraps round: with 5 rows and a start at 3 it looks at 3, 4, 0, 1 and 2. A start
    // outside the rows becomes 0. Case is ignored, and -1 means no match.
    if (from < 0 || from >= count) from = 0;
    for (int i = 0; i < count; ++i) {
        const int row = (from + i) % count;
        if (_strnicmp(m_Rows[row]->m_strName.c_str(), start, length) == 0) return row;
    }
    return -1;
}

// A file's row shows the shell's own icon for it, a folder's the folder icon.
LRESULT CFileTransferPanel::DrawRowIcon(NMLVCUSTOMDRAW* draw) {
    // Works in stages: the first answer asks for a call per item, the second for one more after
    // the item is painted, and there the icon is drawn over the list's own picture.
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT: {
        const SFileTreeNode* node = RowNode((int)draw->nmcd.dwItemSpec);
        HICON icon = node == NULL ? NULL : node->IsFolder() ? m_hFolderIcon : node->m_hIcon;
        if (icon == NULL) icon = m_hSpareIcon;
        RECT r;
        const int row = (int)draw->nmcd.dwItemSpec;
        // The icon is centred in height: in a row 20 pixels high its 16 pixels start 2 below the
        // top.
        if (icon != NULL && ListView_GetItemRect(m_list.m_hWnd, row, &r, LVIR_ICON)) {
            // Over the list's own picture: its place is cleared in the row's colour first.
            const BOOL selected = (ListView_GetItemState(m_list.m_hWnd, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
            COLORREF back = ListView_GetBkColor(m_list.m_hWnd);
            if (selected) back = ::GetSysColor(::GetFocus() == m_list.m_hWnd ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
            if (back != CLR_NONE) {
                HBRUSH brush = ::CreateSolidBrush(back);
                ::FillRect(draw->nmcd.hdc, &r, brush);
                ::DeleteObject(brush);
            }
            ::DrawIconEx(draw->nmcd.hdc, r.left, r.top + (r.bottom - r.top - 16) / 2, icon, 16, 16, 0, NULL, DI_NORMAL);
        }
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// ---- commands and notifications

BOOL CFileTransferPanel::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Tool bar commands are known by the bar's handle in lParam, so the same id from elsewhere
    // goes on to the base class. While a job runs they are swallowed, since they would change the
    // set it is using.
    if (m_fileBar.m_hWnd != NULL && (HWND)lParam == m_fileBar.m_hWnd) {
        if (IsBusy()) return TRUE;
        switch (id) {
        case ID_FILE_ADD: AddFromDialog(); return TRUE;
        case ID_FILE_REMOVE: RemoveSelection(); return TRUE;
        case ID_FILE_REMOVE_ALL: RemoveAll(); return TRUE;
        case ID_FILE_UP: GoUp(); return TRUE;
        case ID_FILE_NEW_FOLDER: NewFolder(); return TRUE;
        case ID_FILE_PASTE: Paste(); return TRUE;
        default: break;
        }
    }
    if (id == IDC_FILE_BROWSE && HIWORD(wParam) == BN_CLICKED) {
        BrowseFolder();
        return TRUE;
    }
    return CMessagePage::OnCommand(wParam, lParam);
}

BOOL CFileTransferPanel::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* nm = (NMHDR*)lParam;
    if (nm == NULL) return CMessagePage::OnNotify(wParam, lParam, pResult);
    // The file tool bar's tips name what a button does.
    if (nm->code == TTN_GETDISPINFOA) {
        for (const SToolButton& b : kFileTools) {
            if (b.id == nm->idFrom) {
                ((NMTTDISPINFOA*)nm)->lpszText = const_cast<LPSTR>(b.tip);
                return TRUE;
            }
        }
    }
    if (nm->hwndFrom == m_tree.m_hWnd) {
        switch (nm->code) {
        case TVN_SELCHANGEDA:
        case TVN_SELCHANGEDW:
            // The usual way the list follows the tree. Methods that change the tree themselves set
            // m_bSuppressSelection, and this call then does nothing.
            FillList(CurrentFolder(), NULL);
            return TRUE;
        case NM_CLICK:
            ListView_SetItemState(m_list.m_hWnd, -1, 0, LVIS_SELECTED);
            return TRUE;
        case TVN_BEGINLABELEDITA: {
            NMTVDISPINFOA* info = (NMTVDISPINFOA*)nm;
            // A result of TRUE refuses the edit: the root keeps its name, and a running job keeps
            // its set unchanged. m_bLabelEditing tells PreTranslateMessage that Return and Escape
            // belong to the edit box.
            const BOOL refuse = IsBusy() || (SFileTreeNode*)info->item.lParam == m_pRoot;
            m_bLabelEditing = !refuse;
            *pResult = refuse;
            return TRUE;
        }
        case TVN_ENDLABELEDITA: {
            NMTVDISPINFOA* info = (NMTVDISPINFOA*)nm;
            m_bLabelEditing = FALSE;
            // pszText is NULL when the edit was given up. The control is told FALSE either way,
            // because the new name reaches the tree when the message from RenameNode rebuilds the
            // items.
            if (info->item.pszText != NULL) RenameNode((SFileTreeNode*)m_tree.GetItemData(info->item.hItem), info->item.pszText);
            *pResult = FALSE;
            return TRUE;
        }
        default:
            break;
        }
    }
    if (nm->hwndFrom == m_list.m_hWnd) {
        switch (nm->code) {
        case NM_CUSTOMDRAW:
            *pResult = DrawRowIcon((NMLVCUSTOMDRAW*)nm);
            return TRUE;
        case LVN_GETDISPINFOA:
            ShowRowText(&((NMLVDISPINFOA*)nm)->item);
            return TRUE;
        case LVN_ODFINDITEMA: {
            const NMLVFINDITEMA* find = (const NMLVFINDITEMA*)nm;
            *pResult = (find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) && find->lvfi.psz != NULL
                           ? FindRow(find->lvfi.psz, find->iStart) : -1;
            return TRUE;
        }
        case LVN_ODFINDITEMW: {
            const NMLVFINDITEMW* find = (const NMLVFINDITEMW*)nm;
            // The typed text is turned into the ANSI code page in which FindRow compares. A text
            // too long for the buffer makes the conversion return 0, and the answer is -1, not
            // found.
            char name[MAX_PATH] = "";
            *pResult = (find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) && find->lvfi.psz != NULL &&
                               ::WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, name, sizeof name, NULL, NULL) > 0
                           ? FindRow(name, find->iStart) : -1;
            return TRUE;
        }
        case NM_DBLCLK: {
            const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
            SFileTreeNode* node = row >= 0 ? RowNode(row) : NULL;
            // Moving the tree's selection is enough, since its notification fills the list with
            // the folder's content.
            if (node != NULL && node->IsFolder()) SelectFolder(node, FALSE);
            return TRUE;
        }
        case LVN_BEGINLABELEDITA: {
            NMLVDISPINFOA* info = (NMLVDISPINFOA*)nm;
            // A non-zero result refuses the edit, so in the list folders can be renamed and files
            // cannot.
            SFileTreeNode* node = RowNode(info->item.iItem);
            *pResult = IsBusy() || node == NULL || !node->IsFolder();
            return TRUE;
        }
        case LVN_ENDLABELEDITA: {
            NMLVDISPINFOA* info = (NMLVDISPINFOA*)nm;
            if (info->item.pszText != NULL)
                RenameNode(RowNode(info->item.iItem), info->item.pszText);
            *pResult = FALSE;
            return TRUE;
        }
        default:
            break;
        }
    }
    return CMessagePage::OnNotify(wParam, lParam, pResult);
}

BOOL CFileTransferPanel::PreTranslateMessage(MSG* pMsg) {
    // The dialog's own key handling would take Return and Escape before the edit box sees them.
    // TVM_ENDEDITLABELNOW drops the text when wParam is TRUE, for Escape, and keeps it for Return.
    if (m_bLabelEditing && pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        m_tree.SendMessage(TVM_ENDEDITLABELNOW, pMsg->wParam == VK_ESCAPE, 0);
        return TRUE;
    }
    // The window is checked so that Delete pressed in the message editor edits the text and leaves
    // the set alone.
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_DELETE && !IsBusy() &&
        (pMsg->hwnd == m_list.m_hWnd || pMsg->hwnd == m_tree.m_hWnd || pMsg->hwnd == m_hWnd)) {
        RemoveSelection();
        return TRUE;
    }
    return CMessagePage::PreTranslateMessage(pMsg);
}

// ---- splitter

LRESULT CFileTransferPanel::OnSplitterBegin(WPARAM, LPARAM) {
    m_layout.UpdateOffsets(m_TreeAnchor);
    m_layout.UpdateOffsets(m_ListAnchor);
    return 0;
}

LRESULT CFileTransferPanel::OnSplitterMove(WPARAM wParam, LPARAM) {
    const int dx = (int)wParam;
    CRect bar, tree, list;
    m_splitterV.GetWindowRect(&bar);
    ScreenToClient(&bar);
    m_tree.GetWindowRect(&tree);
    ScreenToClient(&tree);
    m_list.GetWindowRect(&list);
    ScreenToClient(&list);
    // dx counts from where the bar is now, and the bar alone moves during the drag. It must stay
    // right of the tree's left edge; with a list ending at 600 and a bar 4 wide, left can be 592
    // at most.
    const int left = bar.left + dx;
    if (left > tree.left && left < list.right - bar.Width() - 3)
        m_splitterV.SetWindowPos(NULL, left, bar.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

LRESULT CFileTransferPanel::OnSplitterEnd(WPARAM, LPARAM) {
    CRect bar, tree, list;
    m_splitterV.GetWindowRect(&bar);
    ScreenToClient(&bar);
    m_tree.GetWindowRect(&tree);
    ScreenToClient(&tree);
    m_list.GetWindowRect(&list);
    ScreenToClient(&list);
    // The outer edges stay and the inner ones meet the bar. With the tree at 0 and a bar 4 wide at
    // 250, the tree becomes 250 wide and the list starts at 254.
    m_tree.SetWindowPos(NULL, tree.left, tree.top, bar.left - tree.left, tree.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_list.SetWindowPos(NULL, bar.right, list.top, list.right - bar.right, list.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // The new places become the layout's base before it is applied again; without this the next
    // resize would bring back the old widths.
    m_layout.UpdateAllOffsets();
    CRect client;
    GetClientRect(&client);
    m_layout.OnSize(client.Width(), client.Height());
    return 0;
}

// ---- clipboard chain

LRESULT CFileTransferPanel::OnChangeCbChain(WPARAM wParam, LPARAM lParam) {
    // When the next viewer leaves, its successor takes its place here. The leaving of another
    // viewer is passed along, so that the one linked to it can close the gap.
    if ((HWND)wParam == m_hNextViewer) m_hNextViewer = (HWND)lParam;
    else if (m_hNextViewer != NULL) ::SendMessageA(m_hNextViewer, WM_CHANGECBCHAIN, wParam, lParam);
    return 0;
}

LRESULT CFileTransferPanel::OnDrawClipboard(WPARAM wParam, LPARAM lParam) {
    // The Paste button depends on what the clipboard holds. The message must then go on, or the
    // viewers behind this page would hear of no change.
    UpdateControls(!m_bBusy);
    if (m_hNextViewer != NULL) ::SendMessageA(m_hNextViewer, WM_DRAWCLIPBOARD, wParam, lParam);
    return 0;
}

// ---- the receive folder

CString CFileTransferPanel::MakeReceiveFolder(const CString& base, const CTime& day) {
    CString root = base;
    if (root.IsEmpty()) return CString();
    if (root.Right(1) != "\\") root += "\\";
    // A failed create is accepted when the folder is there all the same.
    if (CreateDir(root) != 0 && ::GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) return CString();
    const CString date = day.Format("%Y_%m_%d");
    // CreateDirectoryA tests and creates in one step, so a returned folder is new and two
    // transfers cannot get the same one. The first of a day gets the bare date, the third the date
    // with "(3)". An error other than an existing name gives up with an empty string.
    for (unsigned n = 1; n < 10000; ++n) {
        CString path;
        if (n == 1) path.Format("%s%s", (LPCSTR)root, (LPCSTR)date);
        else path.Format("%s%s (%u)", (LPCSTR)root, (LPCSTR)date, n);
        if (::CreateDirectoryA(path, NULL)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return CString();
    }
    return CString();
}

CString CFileTransferPanel::GetReceiveFolder() {
    // Made at the first call and then remembered, so later calls for this transfer get the same
    // folder. Accept must have set m_ReceiveBase before; an empty base gives an empty result.
    if (m_ReceiveFolder.IsEmpty()) m_ReceiveFolder = MakeReceiveFolder(m_ReceiveBase, CTime::GetCurrentTime());
    return m_ReceiveFolder;
}

namespace {

int CALLBACK BrowseCallback(HWND wnd, UINT message, LPARAM lParam, LPARAM data) {
    // data is the starting folder's text from BrowseFolder; it can be selected only once the
    // dialog's window is ready.
    if (message == BFFM_INITIALIZED && data != 0) ::SendMessageA(wnd, BFFM_SETSELECTIONA, TRUE, data);
    if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH] = {0};
        // Some shell entries have no path on disk; for those OK is switched off.
        const BOOL ok = ::SHGetPathFromIDListA((LPCITEMIDLIST)lParam, path);
        ::SendMessageA(wnd, BFFM_SETSTATUSTEXTA, 0, (LPARAM)(ok ? path : ""));
        ::SendMessageA(wnd, BFFM_ENABLEOK, 0, ok);
    }
    return 0;
}

}  // namespace

void CFileTransferPanel::BrowseFolder() {
    CString folder;
    m_folderEdit.GetWindowText(folder);
    // m_BrowseFolder, when set, takes the place of the shell's dialog and may change the text it
    // is given.
    if (m_BrowseFolder) {
        if (m_BrowseFolder(folder)) m_folderEdit.SetWindowText(folder);
        return;
    }
    if (folder.IsEmpty()) {
        char current[MAX_PATH] = {0};
        ::GetCurrentDirectoryA(sizeof current, current);
        folder = current;
    }
    BROWSEINFOA info = {};
    info.hwndOwner = m_hWnd;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    // Points into folder, which therefore must stay unchanged until the dialog returns.
    info.lParam = (LPARAM)(LPCSTR)folder;
    LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
    if (chosen == NULL) return;
    char path[MAX_PATH] = {0};
    if (::SHGetPathFromIDListA(chosen, path)) m_folderEdit.SetWindowText(path);
    ::CoTaskMemFree(chosen);
}

// ---- the host's calls

BOOL CFileTransferPanel::Validate() {
    // TRUE lets the host go on with OK. For an offline contact or a later send the package must
    // exist first: STATE_PACKAGE starts and FALSE holds the OK back. After the job
    // OnFileSetChanged posts OK again, and this test then finds the finished package.
    if (::GetFileAttributesA(GetTempName(0)) != INVALID_FILE_ATTRIBUTES && !m_pRoot->m_bChanged) return TRUE;
    // Kept for later, the set goes as a package made now.
    CComposeWnd* compose = dynamic_cast<CComposeWnd*>(m_pHost);
    const BOOL later = compose != NULL && (compose->m_bSendLater || compose->MustPostpone());
    if (!m_bContactOffline && !later) return TRUE;
    if (IsWorking() || !HasChildren(m_pRoot)) return FALSE;
    SetState(STATE_PACKAGE);
    return FALSE;
}

void CFileTransferPanel::Activate() {
    if (m_services.context.contacts != NULL && m_pHost != NULL)
        m_bContactOffline = m_services.context.contacts->GetUserStatus(m_pHost->m_Uid) == STATUS_OFFLINE;
    CComposeWnd* compose = dynamic_cast<CComposeWnd*>(m_pHost);
    // m_bRestored makes the restore happen one time, however often the page is activated; a second
    // one would replace the set on show.
    if (compose == NULL || compose->DueItem() == NULL || m_bRestored) return;
    if (!RestoreFromOutbox(compose->DueItem())) {
        if (m_pHost != NULL) m_pHost->PostMessage(WM_CLOSE_HOST, 0, 0);
    }
}

CString CFileTransferPanel::OutboxName(const BYTE id[16]) const {
    return GetFtpFileName(id, 1, FALSE, m_pHost != NULL ? m_pHost->m_Uid : 0);
}

BOOL CFileTransferPanel::KeepForOutbox(OutboxItem* item) {
    // The package was made by Validate: kept under the outbox's name for the item.
    const CString made = GetTempName(0), kept = OutboxName(m_TransferId);
    // A changed set would not match the package on disk, so it is not kept. MOVEFILE_COPY_ALLOWED
    // lets the move cross to another volume.
    if (m_pRoot->m_bChanged || !::MoveFileExA(made, kept, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        ShowBox(GetStrByID(135, NULL), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The item stores the id, from which OutboxName finds the file again.
    memcpy(item->m_TransferId, m_TransferId, 16);
    return TRUE;
}

// Undoes KeepForOutbox: the package gets its working name back, so a set still open can be sent
// without being packed again.
void CFileTransferPanel::ForgetOutbox(OutboxItem* item) {
    ::MoveFileExA(OutboxName(item->m_TransferId), GetTempName(0), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

BOOL CFileTransferPanel::RestoreFromOutbox(const OutboxItem* item) {
    BYTE id[16];
    CString text;
    if (!LoadOutboxTransfer(item, id, text)) return FALSE;
    memcpy(m_TransferId, id, 16);
    // Both names are formed after m_TransferId has taken the item's id, because GetTempName reads
    // it.
    const CString kept = OutboxName(id), working = GetTempName(0);
    // The same id: a receiver that holds part of it resumes. A repeating
    // item keeps its package for the next time.
    const BOOL repeats = item->m_nMode == OutboxItem::MODE_MONTHLY || item->m_nMode == OutboxItem::MODE_WEEKLY ||
                         item->m_nMode == OutboxItem::MODE_DAILY;
    const BOOL taken = repeats ? ::CopyFileA(kept, working, FALSE)
                               : ::MoveFileExA(kept, working, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    // A failed copy or move does not matter when a working package is already there under this id.
    if (!taken && ::GetFileAttributesA(working) == INVALID_FILE_ATTRIBUTES) return FALSE;
    SFileTreeNode* tree = STransferPackage::LoadTree(working);
    if (tree == NULL) return FALSE;
    SetRoot(tree);
    // The tree was read from this very package, so the two match. With the flag clear PrepareSend
    // keeps the id and MakePackageNow uses the file as it is.
    m_pRoot->m_bChanged = 0;
    if (!text.IsEmpty()) m_pane.SetMessageText(text);
    m_bRestored = TRUE;
    ShowStatus();
    UpdateControls(TRUE);
    return TRUE;
}

void CFileTransferPanel::OnOK() {
    // A set restored from the outbox cannot be edited, but it can be sent.
    if (m_bIncoming || IsWorking() || !HasChildren(m_pRoot)) return;
    if (m_pHost != NULL) m_pHost->SetSending(GetStrByID(299, NULL), FALSE);
    SetState(STATE_SEND);
}

void CFileTransferPanel::Accept() {
    if (!m_bIncoming || m_bAccepted || m_pRequest == NULL) return;
    m_bAccepted = TRUE;
    m_browse.EnableWindow(FALSE);
    // Read here on the page's thread; GetReceiveFolder later makes the dated folder under it.
    // m_bAccepted, set above, turns a second press into nothing.
    m_folderEdit.GetWindowText(m_ReceiveBase);
    StopBusyAnimation();
    SetState(STATE_ANSWER);
}

void CFileTransferPanel::StopBusyAnimation() {
    if (m_pHost != NULL && ::IsWindow(m_pHost->m_hWnd)) m_pHost->EnableBusyAnimation(FALSE);
}

void CFileTransferPanel::OnCancel() {
    // A cancel that comes while files are dragged over the page is ignored, unless the page is
    // being aborted.
    if (m_dropTarget.m_bDragging && !m_bAborted) return;
    if (m_pRequest != NULL) m_pRequest->CancelAll();
    if (!m_bAborted) {
        m_bCancelled = TRUE;
        // Two cancels may be needed on a sending page: the first stops the running job, and the
        // next finds m_bBusy clear and closes. An incoming page closes at once.
        if (!m_bIncoming && m_bBusy) {
            // The job stops at its next callback; the page stays for another try.
            InterlockedExchange(&m_bBusy, FALSE);
            return;
        }
    }
    SetState(STATE_CLOSE);
}

void CFileTransferPanel::Abort() {
    // Set first, because OnCancel reads it to pass the drag test and close even during a job, and
    // OnTransferDone reads it to show no box.
    m_bAborted = TRUE;
    OnCancel();
}

// ---- completions

LRESULT CFileTransferPanel::OnHeaderDone(WPARAM status, LPARAM value) {
    StopBusyAnimation();
    SetProgressRange(0);
    if (!m_bIncoming) {
        m_Answer = (DWORD)value;
        const DWORD uid = m_pHost != NULL ? m_pHost->m_Uid : 0;
        // 0xFFFFFFFF means no history entry yet: the first completion saves the request and keeps
        // the entry's id. A later one with a non-zero value updates that entry and adds no second.
        if (m_HistoryId == 0xFFFFFFFF) {
            if (m_services.context.contacts != NULL && m_pRequest != NULL &&
                m_services.context.contacts->SaveToHistory(m_pRequest, FALSE)) {
                SFileTransfer* transfer = dynamic_cast<SFileTransfer*>(m_pRequest);
                if (transfer != NULL) m_HistoryId = transfer->m_HistoryId;
            }
        } else if (value != 0) {
            SDBHistory().UpdateRespondID(uid, REQ_FILE_TRANSFER, m_HistoryId, 0x81);
        }
        return 0;
    }
    SFileTransfer* offer = dynamic_cast<SFileTransfer*>(m_pRequest);
    if (status == 0 && offer != NULL) {
        if (m_pHost != NULL) {
            if (CWnd* cancel = m_pHost->GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
        }
        // The answer got through, so the same request now fetches the files on the worker.
        SetState(STATE_RECEIVE);
        return 0;
    }
    if (!m_bCancelled) ShowBox(GetStrByID(341, NULL), MB_OK | MB_ICONEXCLAMATION);
    SetState(STATE_CLOSE);
    return 0;
}

LRESULT CFileTransferPanel::OnTransferDone(WPARAM result, LPARAM) {
    m_LastResult = (DWORD)result;
    StopBusyAnimation();
    if (m_pRequest != NULL) m_pRequest->CancelAll();
    if (m_bAborted) return 0;
    // RemoveDirectoryA takes away empty folders alone, so a folder that holds files stays even
    // after a failure.
    if (m_bIncoming) {
        // A transfer that did not come leaves no empty dated folder behind.
        if (result != 0 && !m_ReceiveFolder.IsEmpty()) ::RemoveDirectoryA(m_ReceiveFolder);
        if (m_bCancelled) return 0;
        if (result == SFileTransfer::RESULT_FILE_ERROR) {
            // Here, not on the line: a full disk, a file in use, a name too
            // long for the folder. What was being written is gone again.
            CString text = GetStrByID(135, NULL);
            if (!m_ReceiveFolder.IsEmpty()) text += "\n" + m_ReceiveFolder;
            ShowBox(text, MB_OK | MB_ICONEXCLAMATION);
        } else if (result != 0) {
            ShowBox(GetStrByID(115, NULL), MB_OK | MB_ICONEXCLAMATION);
        } else {
            CString folder = m_ReceiveFolder;
            if (folder.Right(1) == "\\") folder = folder.Left(folder.GetLength() - 1);
            CString text;
            text.Format("VTX has successfully received and stored the file(s) in the folder: \n%s.", (LPCSTR)folder);
            if (ShowBox(text, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
                if (m_OpenFolder) m_OpenFolder(folder);
                else ::ShellExecuteA(m_hWnd, "open", folder, NULL, NULL, SW_SHOW);
            }
        }
        SetState(STATE_CLOSE);
        return 0;
    }
    if (result != 0) {
        // 341 is the text for a result not listed here. The user's own cancel is tested first, so
        // it wins over whatever result came with it. Result 5, for example, shows text 114. The
        // page then stays open for another try.
        UINT id = 341;
        if (m_bCancelled) id = 745;
        else if (result == SFileTransfer::RESULT_DECLINED) id = 113;
        else if (result == 5) id = 114;
        else if (result == 6) id = 115;
        else if (result == 14 || result == 25) id = 137;
        if (m_pHost != NULL) m_pHost->SetSending(GetStrByID(id, NULL), TRUE);
        m_bCancelled = FALSE;
        UpdateControls(TRUE);
        return 0;
    }
    // The wait is over: the line and the buttons say so behind the box.
    if (m_pHost != NULL) m_pHost->SetSending("", TRUE);
    ShowBox(GetStrByID(759, NULL), MB_OK | MB_ICONINFORMATION);
    SetState(STATE_CLOSE);
    return 0;
}
