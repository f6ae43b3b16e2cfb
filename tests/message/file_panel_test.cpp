// The file-transfer page in process: the empty set and its hint, new
// folders named past the ones there, a folder added with everything below
// it by the worker, removals, dropped names too long for a path, Cancel
// while the worker runs and while it is idle, the dated receive folders,
// and an offer shown with its tree that accepts at once when its flags say so.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>
#include <shlobj.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "contacts/contact_history.h"
#include <quarry_paths.h>
#include "directory/contact_constants.h"
#include "events/event_wnd.h"
#include "message/conversation_windows.h"
#include "message/message_wnd.h"
#include "message_pump.h"
#include "messages/window_messages.h"
#include "package/file_tree_node.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"
#include "transfer/file_transfer.h"
#include "transfer/file_transfer_panel.h"
#include "wire/package_format.h"
#include "windows/wnd_manager.h"

SkinManager theSkinManager;

namespace {

const DWORD kPeer = 40002;
const char kPeerNick[] = "\xC8\xE2\xE0\xED";  // "Иван"

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
    return PumpThreadUntil(done, ms);
}

void Drain() { DrainThread(); }

std::string Text(CWnd* w) {
    CString s;
    if (w) w->GetWindowText(s);
    return std::string(s, s.GetLength());
}

std::string TempFolder(const char* name) {
    char base[MAX_PATH];
    ::GetTempPathA(sizeof base, base);
    std::string path = std::string(base) + name;
    SHFILEOPSTRUCTA op = {};
    std::string from = path + '\0';
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    ::SHFileOperationA(&op);
    ::CreateDirectoryA(path.c_str(), NULL);
    return path;
}

void WriteFile(const std::string& path, size_t bytes) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::string data(bytes, 'x');
    DWORD written = 0;
    ::WriteFile(h, data.data(), (DWORD)data.size(), &written, NULL);
    ::CloseHandle(h);
}

// A CF_HDROP block of the given names, as a drop or the clipboard hands it.
HGLOBAL DropOf(const std::vector<std::string>& names) {
    size_t bytes = sizeof(DROPFILES) + 1;
    for (const std::string& n : names) bytes += n.size() + 1;
    HGLOBAL g = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    BYTE* p = (BYTE*)::GlobalLock(g);
    DROPFILES* d = (DROPFILES*)p;
    d->pFiles = sizeof(DROPFILES);
    char* at = (char*)(p + sizeof(DROPFILES));
    for (const std::string& n : names) {
        memcpy(at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    ::GlobalUnlock(g);
    return g;
}

class FilePanelTest : public ContactsTest {
protected:
    static void SetUpTestSuite() {
        ::LoadLibraryA("riched20.dll");
        ::OleInitialize(NULL);
    }

    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, kPeerNick, "Work");
        DynamicUserInfo online = OnlineRecord(kPeer, STATUS_ONLINE);
        m_list.UpdateUserStatus(m_list.FindUser(kPeer), online);
        m_view.Take();
        for (const char* name : {"DialogSizeA1", "DialogPosA1", "DialogSizeA3", "DialogPosA3"})
            DeleteKey("Window", name, REGROOT_PRODUCT_CU);
        SMessageWindowServices s;
        s.context.contacts = &m_list;
        s.context.windows = &m_windows;
        s.history = &m_list;
        s.context.ownUid = kUid;
        s.messageBox = [this](HWND, LPCSTR text, UINT) {
            m_boxes.push_back(text ? text : "");
            return IDNO;
        };
        m_conv.reset(new CConversationWindows(s));
        m_list.SetConversationWindows(m_conv.get());
    }
    void TearDown() override {
        m_windows.DestroyAll();
        Drain();
        m_list.SetConversationWindows(NULL);
        m_conv.reset();
        ContactsTest::TearDown();
    }

    CComposeWnd* Open() {
        m_conv->ShowFileTransfer(kPeer);
        Drain();
        return dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33));
    }
    static CFileTransferPanel* PageOf(CMessageWnd* w) {
        return w ? dynamic_cast<CFileTransferPanel*>(w->m_pBody) : NULL;
    }
    static bool Idle(CFileTransferPanel* p) { return !p->IsWorking(); }
    static std::vector<std::string> Names(const SFileTreeNode* folder) {
        std::vector<std::string> out;
        for (const SFileTreeNode* c : folder->m_ChildOrder) out.push_back(c->m_strName);
        return out;
    }
    static std::vector<std::string> ListNames(CFileTransferPanel* p) {
        std::vector<std::string> out;
        for (int i = 0; i < p->m_list.GetItemCount(); ++i) {
            CString s = p->m_list.GetItemText(i, 0);
            out.push_back(std::string(s, s.GetLength()));
        }
        return out;
    }
    void Press(CFileTransferPanel* p, UINT command) {
        p->SendMessage(WM_COMMAND, command, (LPARAM)p->m_fileBar.m_hWnd);
        Drain();
    }
    void AddAndWait(CFileTransferPanel* p, const std::vector<std::string>& paths) {
        CStringList list;
        for (const std::string& s : paths) list.AddTail(s.c_str());
        p->QueuePaths(NULL, &list);
        ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
        Drain();
    }

    CWndManager m_windows;
    std::unique_ptr<CConversationWindows> m_conv;
    std::vector<std::string> m_boxes;
};

TEST_F(FilePanelTest, AnEmptySetShowsTheHintAndCannotBeSent) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    CFileTransferPanel* p = PageOf(w);
    ASSERT_TRUE(p != NULL);
    CString title;
    title.Format(GetStrByID(10080, NULL), kPeerNick);
    EXPECT_EQ(std::string(title, title.GetLength()), Text(w));
    EXPECT_EQ("0 KB in 0 file(s)   ( Drag and Drop files or folders to send, or click Add )",
              Text(&p->m_statusLine));
    EXPECT_FALSE(w->GetDlgItem(IDOK)->IsWindowEnabled());
    // The sending side shows no receive folder, and no postponing.
    EXPECT_FALSE(p->m_folderEdit.IsWindowVisible());
    // A set for a contact who is offline can be kept for later.
    EXPECT_TRUE(w->GetDlgItem(IDC_POSTPONE)->IsWindowVisible());
    // One window per contact: opening again activates it.
    m_conv->ShowFileTransfer(kPeer);
    Drain();
    EXPECT_EQ(1, m_windows.Count());
}

// The window keeps the size it was left at: opened again it neither grows
// by its page a second time nor leaves the page behind when it was larger.
TEST_F(FilePanelTest, TheWindowOpensAgainAtTheSizeItWasLeftAt) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    CRect first, page;
    w->GetWindowRect(&first);
    w->DestroyWindow();
    Drain();
    w = Open();
    ASSERT_TRUE(w != NULL);
    CRect second;
    w->GetWindowRect(&second);
    EXPECT_EQ(first.Size(), second.Size());
    // Made larger by hand: the page and the buttons follow, and so next time.
    w->SetWindowPos(NULL, 0, 0, second.Width() + 60, second.Height() + 40, SWP_NOMOVE | SWP_NOZORDER);
    Drain();
    w->DestroyWindow();
    Drain();
    w = Open();
    ASSERT_TRUE(w != NULL);
    CRect third, client, ok;
    w->GetWindowRect(&third);
    EXPECT_EQ(CSize(second.Width() + 60, second.Height() + 40), third.Size());
    w->GetClientRect(&client);
    PageOf(w)->GetWindowRect(&page);
    w->ScreenToClient(&page);
    w->GetDlgItem(IDOK)->GetWindowRect(&ok);
    w->ScreenToClient(&ok);
    EXPECT_LT(page.right, client.right);
    EXPECT_GT(page.right, client.right - 20);
    EXPECT_GT(ok.bottom, client.bottom - 20);
    EXPECT_LE(ok.bottom, client.bottom);
    EXPECT_GT(ok.top, page.bottom);
}

TEST_F(FilePanelTest, NewFoldersAreNamedPastTheOnesThere) {
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    Press(p, ID_FILE_NEW_FOLDER);
    p->m_list.SendMessage(LVM_CANCELEDITLABEL);
    Press(p, ID_FILE_NEW_FOLDER);
    p->m_list.SendMessage(LVM_CANCELEDITLABEL);
    Press(p, ID_FILE_NEW_FOLDER);
    p->m_list.SendMessage(LVM_CANCELEDITLABEL);
    Drain();
    EXPECT_EQ((std::vector<std::string>{"New Folder", "New Folder (2)", "New Folder (3)"}), Names(p->Root()));
    EXPECT_EQ(3u, ListNames(p).size());
    // A folder renamed onto a sibling's name keeps its own and says why.
    SFileTreeNode* third = p->Root()->FindChild("New Folder (3)");
    EXPECT_FALSE(p->RenameNode(third, "new folder"));
    EXPECT_EQ("New Folder (3)", third->m_strName);
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ("File already exists", m_boxes[0]);
    EXPECT_TRUE(p->RenameNode(third, "Отчёт"));
}

TEST_F(FilePanelTest, AFolderIsAddedWithEverythingBelowItAndRemovedAgain) {
    const std::string src = TempFolder("panel_add");
    ::CreateDirectoryA((src + "\\set").c_str(), NULL);
    ::CreateDirectoryA((src + "\\set\\inner").c_str(), NULL);
    ::CreateDirectoryA((src + "\\set\\empty").c_str(), NULL);
    WriteFile(src + "\\set\\a.txt", 1500);
    WriteFile(src + "\\set\\inner\\b.bin", 2500);
    WriteFile(src + "\\lone.txt", 10);
    CComposeWnd* w = Open();
    CFileTransferPanel* p = PageOf(w);
    ASSERT_TRUE(p != NULL);
    AddAndWait(p, {src + "\\set", src + "\\lone.txt"});
    EXPECT_EQ((std::vector<std::string>{"set", "lone.txt"}), Names(p->Root()));
    EXPECT_EQ(3u, p->Root()->m_dwFileCount);
    EXPECT_EQ(4010u, p->Root()->m_dwTotalSize);
    EXPECT_EQ("5 KB in 3 file(s)", Text(&p->m_statusLine));
    EXPECT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled());
    // The tree holds the folders, the list the chosen folder's contents.
    HTREEITEM root = p->m_tree.GetRootItem();
    HTREEITEM set = p->m_tree.GetChildItem(root);
    ASSERT_TRUE(set != NULL);
    EXPECT_EQ("set", std::string(p->m_tree.GetItemText(set)));
    p->m_tree.SelectItem(set);
    Drain();
    EXPECT_EQ((std::vector<std::string>{"empty", "inner", "a.txt"}), ListNames(p));
    // Remove with nothing selected in the list takes the folder away.
    EXPECT_EQ(-1, p->m_list.GetNextItem(-1, LVNI_SELECTED));
    EXPECT_FALSE(p->IsBusy());
    Press(p, ID_FILE_REMOVE);
    EXPECT_EQ((std::vector<std::string>{"lone.txt"}), Names(p->Root()));
    EXPECT_EQ("1 KB in 1 file(s)", Text(&p->m_statusLine));
    // Removing the root leaves a new empty set.
    p->m_tree.SelectItem(p->m_tree.GetRootItem());
    p->m_list.SetItemState(-1, 0, LVIS_SELECTED);
    Press(p, ID_FILE_REMOVE);
    EXPECT_TRUE(p->Root()->m_ChildOrder.empty());
    EXPECT_FALSE(w->GetDlgItem(IDOK)->IsWindowEnabled());
}

// The list asks the set for its rows as it draws them: a folder of many
// files shows at once, and typing a name's first letters finds its row.
TEST_F(FilePanelTest, AFolderOfManyFilesIsListedFromTheSetAndFoundByItsName) {
    const std::string src = TempFolder("panel_rows");
    ::CreateDirectoryA((src + "\\many").c_str(), NULL);
    const int kFiles = 1200;
    for (int i = 0; i < kFiles; ++i) WriteFile(src + "\\many\\row" + std::to_string(i) + ".txt", i % 7);
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    AddAndWait(p, {src + "\\many"});
    SFileTreeNode* many = p->Root()->FindChild("many");
    ASSERT_TRUE(many != NULL);
    ASSERT_EQ((DWORD)kFiles, many->m_dwFileCount);
    p->m_tree.SelectItem((HTREEITEM)(DWORD_PTR)many->m_dwUserValue);
    Drain();
    ASSERT_EQ(kFiles, p->m_list.GetItemCount());
    std::set<std::string> shown;
    for (int row = 0; row < kFiles; ++row) shown.insert(std::string(p->m_list.GetItemText(row, 0)));
    EXPECT_EQ((size_t)kFiles, shown.size());
    EXPECT_EQ(1u, shown.count("row1199.txt"));
    EXPECT_EQ("0 KB", std::string(p->m_list.GetItemText(0, 1)));
    // What the list finds by a name's start (as typing does) is that name's row.
    LVFINDINFOA find = {};
    find.flags = LVFI_STRING | LVFI_PARTIAL;
    find.psz = "ROW1150.";
    const int row = (int)p->m_list.SendMessage(LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
    ASSERT_GE(row, 0);
    EXPECT_EQ("row1150.txt", std::string(p->m_list.GetItemText(row, 0)));
    find.psz = "nothing";
    EXPECT_EQ(-1, (int)p->m_list.SendMessage(LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find));
    // Rows removed from the list go from the set, the others stay listed.
    p->m_list.SetFocus();
    p->m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    Press(p, ID_FILE_REMOVE);
    EXPECT_EQ(kFiles - 1, p->m_list.GetItemCount());
    EXPECT_TRUE(many->FindChild("row1150.txt") == NULL);
    EXPECT_EQ((DWORD)kFiles - 1, p->Root()->m_dwFileCount);
}

// The list asks for a picture per column: only the name has one (the size,
// type and origin columns drew the row's icon before their text).
TEST_F(FilePanelTest, OnlyTheNameColumnOfARowHasAPicture) {
    const std::string src = TempFolder("panel_pictures");
    ::CreateDirectoryA((src + "\\folder").c_str(), NULL);
    WriteFile(src + "\\file.txt", 10);
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    AddAndWait(p, {src + "\\folder", src + "\\file.txt"});
    ASSERT_EQ(2, p->m_list.GetItemCount());
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            LVITEMA item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            item.iSubItem = column;
            item.iImage = 12345;
            ASSERT_TRUE(p->m_list.SendMessage(LVM_GETITEMA, 0, (LPARAM)&item)) << row << " " << column;
            if (column == 0) {
                EXPECT_GE(item.iImage, 0) << "row " << row << " has no picture by its name";
            } else {
                EXPECT_LT(item.iImage, 0) << "row " << row << " has a picture in column " << column;
            }
        }
    }
}

TEST_F(FilePanelTest, DroppedNamesTooLongForAPathAreLeftOut) {
    const std::string src = TempFolder("panel_drop");
    WriteFile(src + "\\kept.txt", 5);
    std::string tooLong = src + "\\" + std::string(270, 'n') + ".txt";
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    HGLOBAL g = DropOf({tooLong, src + "\\kept.txt"});
    HDROP drop = (HDROP)::GlobalLock(g);
    p->QueuePaths(drop, NULL);
    ::GlobalUnlock(g);
    ::GlobalFree(g);
    ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
    Drain();
    EXPECT_EQ((std::vector<std::string>{"kept.txt"}), Names(p->Root()));
}

// A set holds as many entries as a receiver reads: what comes past them is
// left out, and the user is told that the set is full.
TEST_F(FilePanelTest, PathsPastAFullSetAreLeftOutAndTheUserToldWhy) {
    const std::string src = TempFolder("panel_full");
    WriteFile(src + "\\one.txt", 1);
    WriteFile(src + "\\two.txt", 1);
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    SFileTreeNode* filler = SFileTreeNode::Create(TRUE, "filler", "", NULL, NULL, NULL, 0, 0, 0);
    ASSERT_TRUE(root->AddChild(filler));
    // The root, the filler folder and its files leave room for one more.
    const size_t room = package_format::kMaxNodes - 3;
    for (size_t i = 0; i < room; ++i)
        ASSERT_TRUE(filler->AddChild(SFileTreeNode::Create(FALSE, ("f" + std::to_string(i)).c_str(), "", NULL, NULL,
                                                           NULL, 1, 0, 0)));
    p->SetRoot(root);
    AddAndWait(p, {src + "\\one.txt", src + "\\two.txt"});
    Drain();
    EXPECT_TRUE(p->Root()->FindChild("one.txt") != NULL);
    EXPECT_TRUE(p->Root()->FindChild("two.txt") == NULL);
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(0u, m_boxes[0].find("The set is full: it holds at most 65535 files and folders.")) << m_boxes[0];
    EXPECT_NE(std::string::npos, m_boxes[0].find("two.txt")) << m_boxes[0];
}

// Files copied in another program: Paste takes the clipboard's list, and
// a drag of the same list onto the page drops them into the set.
TEST_F(FilePanelTest, PastedAndDroppedFilesJoinTheSet) {
    const std::string src = TempFolder("panel_paste");
    WriteFile(src + "\\pasted.txt", 10);
    WriteFile(src + "\\dropped.txt", 20);
    CFileTransferPanel* p = PageOf(Open());
    ASSERT_TRUE(p != NULL);
    ASSERT_TRUE(::OpenClipboard(NULL));
    ::EmptyClipboard();
    ::SetClipboardData(CF_HDROP, DropOf({src + "\\pasted.txt"}));
    ::CloseClipboard();
    Drain();
    EXPECT_TRUE(::SendMessageA(p->m_fileBar.m_hWnd, TB_ISBUTTONENABLED, ID_FILE_PASTE, 0));
    Press(p, ID_FILE_PASTE);
    ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
    Drain();
    EXPECT_EQ((std::vector<std::string>{"pasted.txt"}), Names(p->Root()));

    ASSERT_TRUE(::OpenClipboard(NULL));
    ::EmptyClipboard();
    ::SetClipboardData(CF_HDROP, DropOf({src + "\\dropped.txt"}));
    ::CloseClipboard();
    IDataObject* object = NULL;
    ASSERT_EQ(S_OK, ::OleGetClipboard(&object));
    COleDataObject data;
    data.Attach(object, TRUE);
    CRect tree;
    p->m_tree.GetWindowRect(&tree);
    p->ScreenToClient(&tree);
    EXPECT_EQ(DROPEFFECT_COPY, p->m_dropTarget.OnDragEnter(p, &data, 0, tree.CenterPoint()));
    EXPECT_EQ(DROPEFFECT_COPY, p->m_dropTarget.OnDragOver(p, &data, 0, tree.CenterPoint()));
    EXPECT_TRUE(p->m_dropTarget.OnDrop(p, &data, DROPEFFECT_COPY, tree.CenterPoint()));
    ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
    Drain();
    EXPECT_EQ((std::vector<std::string>{"pasted.txt", "dropped.txt"}), Names(p->Root()));
    // While the worker runs, a drag is refused.
    CStringList more;
    more.AddTail((src + "\\pasted.txt").c_str());
    p->QueuePaths(NULL, &more);
    if (p->IsWorking()) EXPECT_EQ(DROPEFFECT_NONE, p->m_dropTarget.OnDragEnter(p, &data, 0, tree.CenterPoint()));
    ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
}

// A set for a contact who is offline is kept in the outbox with its
// package, and the window of the due item sends that same set (same id).
TEST_F(FilePanelTest, ASetForAnOfflineContactIsKeptAndComesBackFromTheOutbox) {
    WriteKey("Prefs", "MessAddToOutbox", 1, REGROOT_PRODUCT_CU);
    DynamicUserInfo offline = OnlineRecord(kPeer, STATUS_OFFLINE);
    m_list.UpdateUserStatus(m_list.FindUser(kPeer), offline);
    const std::string src = TempFolder("panel_later");
    ::CreateDirectoryA((src + "\\Отчёт").c_str(), NULL);
    WriteFile(src + "\\Отчёт\\a.txt", 3000);
    CComposeWnd* w = Open();
    CFileTransferPanel* p = PageOf(w);
    ASSERT_TRUE(p != NULL);
    AddAndWait(p, {src + "\\Отчёт"});
    // Send: the package is made first, then the window offers to keep it.
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    ASSERT_TRUE(PumpUntil([w] { return w->m_bSendLater != FALSE; }));
    Drain();
    BYTE id[16];
    memcpy(id, p->m_TransferId, 16);
    const CString package = GetFtpFileName(id, 0, FALSE, kPeer);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(package));
    // Save: kept in the outbox under the outbox's name, the window closes.
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    ASSERT_TRUE(PumpUntil([this] { return m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33) == NULL; }));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(package));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(GetFtpFileName(id, 1, FALSE, kPeer)));
    CPtrList items;
    ASSERT_EQ(0, SDBOutbox().GetItemList(kPeer, 33, items));
    ASSERT_EQ(1, items.GetCount());
    OutboxItem due = *static_cast<OutboxItem*>(items.GetHead());
    DeleteHistoryItems(items);
    BYTE stored[16];
    CString storedText;
    ASSERT_TRUE(LoadOutboxTransfer(&due, stored, storedText));
    EXPECT_EQ(0, memcmp(id, stored, 16));
    // Due: the window comes back with the same set, not editable, ready to go.
    ASSERT_TRUE(m_conv->OpenOutboxItem(due));
    Drain();
    CComposeWnd* again = dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33));
    CFileTransferPanel* q = PageOf(again);
    ASSERT_TRUE(q != NULL);
    EXPECT_EQ(0, memcmp(id, q->m_TransferId, 16));
    EXPECT_EQ((std::vector<std::string>{"Отчёт"}), Names(q->Root()));
    EXPECT_TRUE(q->m_bRestored);
    EXPECT_TRUE(q->IsBusy());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(package));
    EXPECT_TRUE(again->GetDlgItem(IDOK)->IsWindowEnabled());
}

// The outbox's delivery hands a set of files to its window; without a
// window for it the item waits in the outbox.
TEST_F(FilePanelTest, TheOutboxDeliveryOpensTheWindowOfADueSet) {
    CTextOutboxSender sender(NULL, [] { return kUid; });
    OutboxItem item;
    item.m_dwUID = kPeer;
    item.m_wKind = 33;
    int done = 0;
    DWORD status = 0xFFFF;
    auto count = [&](DWORD s) {
        ++done;
        status = s;
    };
    EXPECT_FALSE(sender.SendOutboxItem(item, count));
    int opened = 0;
    BOOL opens = FALSE;
    sender.m_OpenWindow = [&](const OutboxItem& i) {
        ++opened;
        EXPECT_EQ(kPeer, i.m_dwUID);
        return opens;
    };
    EXPECT_FALSE(sender.SendOutboxItem(item, count));
    EXPECT_EQ(0, done);
    opens = TRUE;
    EXPECT_TRUE(sender.SendOutboxItem(item, count));
    EXPECT_EQ(2, opened);
    EXPECT_EQ(1, done);
    EXPECT_EQ((DWORD)TX_OK, status);
    // A text is no window's: without the text sender it does not start.
    item.m_wKind = 12;
    EXPECT_FALSE(sender.SendOutboxItem(item, count));
    EXPECT_EQ(2, opened);
}

TEST_F(FilePanelTest, CancelWhileIdleClosesTheWindow) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    w->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([this] { return m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33) == NULL; }));
}

TEST_F(FilePanelTest, CancelWhileAddingStopsTheJobAndKeepsTheWindow) {
    const std::string src = TempFolder("panel_many");
    for (int i = 0; i < 800; ++i) WriteFile(src + "\\f" + std::to_string(i) + ".txt", 1);
    CComposeWnd* w = Open();
    CFileTransferPanel* p = PageOf(w);
    ASSERT_TRUE(p != NULL);
    CStringList list;
    list.AddTail(src.c_str());
    p->QueuePaths(NULL, &list);
    ASSERT_TRUE(p->IsWorking());
    w->SendMessage(WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(PumpUntil([p] { return Idle(p); }));
    Drain();
    EXPECT_EQ(p, PageOf(dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33))));
    // Stopped before the end (or just at it): never more than the folder holds.
    EXPECT_LE(p->Root()->m_dwFileCount, 800u);
}

TEST_F(FilePanelTest, ReceiveFoldersAreDatedAndNumberedOnTheSameDay) {
    const std::string base = TempFolder("panel_receive") + "\\In";
    CTime day(2006, 1, 31, 12, 0, 0);
    CString first = CFileTransferPanel::MakeReceiveFolder(base.c_str(), day);
    CString second = CFileTransferPanel::MakeReceiveFolder((base + "\\").c_str(), day);
    EXPECT_EQ(base + "\\2006_01_31", std::string(first));
    EXPECT_EQ(base + "\\2006_01_31 (2)", std::string(second));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(second));
    // Without a base there is no folder: nothing may land in a drive's root.
    EXPECT_TRUE(CFileTransferPanel::MakeReceiveFolder("", day).IsEmpty());
}

// How a receiving transfer ended, as the user is told: a local failure
// (disk full, a file in use, a name too long) is not a broken connection.
TEST_F(FilePanelTest, AReceivingPageTellsWhyItsTransferEnded) {
    struct Case {
        DWORD result;
        int stringId;
    } cases[] = {{SFileTransfer::RESULT_FILE_ERROR, 135}, {SFileTransfer::RESULT_BROKEN, 115},
                 {SFileTransfer::RESULT_PROTOCOL, 115}};
    for (const Case& c : cases) {
        SFileTransfer* offer = new SFileTransfer(NULL, NULL, NULL, kPeer, NULL, 0);
        SFileTreeNode* tree = SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0);
        tree->AddChild(SFileTreeNode::Create(FALSE, "a.txt", "", NULL, NULL, NULL, 10, 0, 0));
        offer->SetTree(tree);
        m_boxes.clear();
        CMessageWnd* w = m_conv->OpenIncoming(offer, NULL);
        ASSERT_TRUE(w != NULL);
        Drain();
        CFileTransferPanel* p = PageOf(w);
        ASSERT_TRUE(p != NULL);
        p->SendMessage(WM_TRANSFER_DONE, c.result, 0);
        ASSERT_EQ(1u, m_boxes.size()) << c.result;
        EXPECT_EQ(0u, m_boxes[0].find(std::string(GetStrByID(c.stringId, NULL)))) << c.result;
        ASSERT_TRUE(PumpUntil([this] { return m_windows.FindDialog(IDD_INCOMING_WND, kPeer, 33) == NULL; }));
    }
}

TEST_F(FilePanelTest, AnOfferShowsItsTreeAndTextAndIsAcceptedAtOnceWhenItsFlagsSaySo) {
    for (DWORD flags : {0u, 2u}) {
        SFileTransfer* offer = new SFileTransfer(NULL, NULL, NULL, kPeer, NULL, 0);
        offer->SetEventFlags(flags);
        SFileTreeNode* tree = SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0);
        SFileTreeNode* folder = SFileTreeNode::Create(TRUE, "Отчёт", "", NULL, NULL, NULL, 0, 0, 0);
        tree->AddChild(folder);
        folder->AddChild(SFileTreeNode::Create(FALSE, "файл.txt", "", NULL, NULL, NULL, 2048, 0, 0));
        offer->SetTree(tree);
        offer->m_strText = "EN:take these";
        m_boxes.clear();
        CMessageWnd* w = m_conv->OpenIncoming(offer, NULL);
        ASSERT_TRUE(w != NULL);
        if (flags != 0) {
            // Accepted without the user: the answer goes out at once and the
            // files are asked for, which here, without a connection, ends
            // with the broken connection's message and the window.
            ASSERT_TRUE(PumpUntil([this] { return m_windows.FindDialog(IDD_INCOMING_WND, kPeer, 33) == NULL; }));
            ASSERT_EQ(1u, m_boxes.size());
            EXPECT_EQ(std::string(GetStrByID(115, NULL)), m_boxes[0]);
            continue;
        }
        Drain();
        CFileTransferPanel* p = PageOf(w);
        ASSERT_TRUE(p != NULL);
        CString title;
        title.Format(GetStrByID(10075, NULL), kPeerNick);
        EXPECT_EQ(std::string(title, title.GetLength()), Text(w));
        EXPECT_EQ((std::vector<std::string>{"Отчёт"}), Names(p->Root()));
        EXPECT_TRUE(p->m_folderEdit.IsWindowVisible());
        EXPECT_EQ(NULL, p->m_fileBar.m_hWnd);
        EXPECT_EQ("3 KB in 1 file(s)", Text(&p->m_statusLine));
        // The offered file is not on this disk: it shows as its type does.
        const SFileTreeNode* offered = p->Root()->FindChild("Отчёт")->FindChild("файл.txt");
        ASSERT_TRUE(offered != NULL);
        SHFILEINFOA info = {};
        ::SHGetFileInfoA("x.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME);
        EXPECT_EQ(std::string(info.szTypeName), offered->m_strTypeText);
        EXPECT_FALSE(offered->m_strTypeText.empty());
        EXPECT_TRUE(offered->m_hIcon != NULL);
        // Nothing can be edited in an offer, and nothing is answered until the user accepts.
        EXPECT_TRUE(p->IsBusy());
        EXPECT_FALSE(p->m_bAccepted);
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled());
        w->DestroyWindow();
        Drain();
    }
}

}  // namespace
