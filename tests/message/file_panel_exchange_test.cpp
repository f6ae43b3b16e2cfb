// Two file-transfer pages of one process exchange a set over loopback with
// keys from the real peer exchange: the sending page's worker makes the
// package and sends, the offer opens in the incoming window, the receiving
// page accepts into a dated folder below the chosen base and unpacks it;
// the sender's history holds the transfer. A link cut in the data part
// leaves the sending window open with the reason, and Send again resumes
// the same package where the receiver stopped.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <quarry_history.h>
#include <tessel.h>

#include "contacts_fixture.h"
#include "message/conversation_windows.h"
#include "message/message_wnd.h"
#include "message_pump.h"
#include "package/transfer_package.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"
#include "transfer/file_transfer.h"
#include "transfer/file_transfer_panel.h"
#include "transfer_fixture.h"
#include "windows/wnd_manager.h"

SkinManager theSkinManager;

namespace {

const DWORD kPeer = 40002;

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 60000) {
    return PumpThreadUntil(done, ms);
}

void Drain() { DrainThread(); }

std::string Folder(const char* name) {
    char base[MAX_PATH];
    ::GetTempPathA(sizeof base, base);
    std::string path = std::string(base) + name;
    std::string from = path + '\0';
    SHFILEOPSTRUCTA op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    ::SHFileOperationA(&op);
    ::CreateDirectoryA(path.c_str(), NULL);
    return path;
}

void Write(const std::string& path, size_t bytes, unsigned seed) {
    std::vector<BYTE> data(bytes);
    // Bytes that do not compress, so that the data part is as large as the set.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = BYTE(x >> 23);
    }
    ASSERT_TRUE(WriteWhole(path.c_str(), data));
}

// Every file and folder below a, relative, with its bytes: equal trees.
void Listing(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((root + rel + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = rel + "\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->push_back("D " + path);
            Listing(root, path, out);
        } else {
            std::vector<BYTE> bytes;
            ReadWhole((root + path).c_str(), &bytes);
            unsigned sum = 0;
            for (BYTE b : bytes) sum = sum * 31 + b;
            out->push_back("F " + path + " " + std::to_string(bytes.size()) + " " + std::to_string(sum));
        }
    } while (::FindNextFileA(h, &fd));
    ::FindClose(h);
    std::sort(out->begin(), out->end());
}

std::vector<std::string> Listing(const std::string& root) {
    std::vector<std::string> out;
    Listing(root, "", &out);
    return out;
}

class FilePanelExchangeTest : public ContactsTest {
protected:
    static void SetUpTestSuite() {
        ::LoadLibraryA("riched20.dll");
        ::OleInitialize(NULL);
    }

    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, "\xC8\xE2\xE0\xED", "Work");
        DynamicUserInfo online = OnlineRecord(kPeer, STATUS_ONLINE);
        m_list.UpdateUserStatus(m_list.FindUser(kPeer), online);
        m_view.Take();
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
        m_src = Folder("exchange_src");
        ::CreateDirectoryA((m_src + "\\\xCE\xF2\xF7\xB8\xF2").c_str(), NULL);                     // "Отчёт"
        ::CreateDirectoryA((m_src + "\\\xCE\xF2\xF7\xB8\xF2\\\xEF\xF3\xF1\xF2\xE0\xFF").c_str(), NULL);  // "пустая"
        ::CreateDirectoryA((m_src + "\\\xCE\xF2\xF7\xB8\xF2\\inner").c_str(), NULL);
        Write(m_src + "\\\xCE\xF2\xF7\xB8\xF2\\\xF4\xE0\xE9\xEB.txt", 1200, 1);  // "файл.txt"
        Write(m_src + "\\\xCE\xF2\xF7\xB8\xF2\\inner\\big.bin", 3u << 20, 2);
        m_base = Folder("exchange_in");
    }
    void TearDown() override {
        m_windows.DestroyAll();
        Drain();
        m_list.SetConversationWindows(NULL);
        m_conv.reset();
        ContactsTest::TearDown();
    }

    CComposeWnd* Sending() { return dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 33)); }
    CMessageWnd* Receiving() { return dynamic_cast<CMessageWnd*>(m_windows.FindDialog(IDD_INCOMING_WND, kPeer, 33)); }
    static CFileTransferPanel* PageOf(CMessageWnd* w) {
        return w ? dynamic_cast<CFileTransferPanel*>(w->m_pBody) : NULL;
    }

    // The sending page with the set, its sends over link.
    CFileTransferPanel* OpenSender(CutLink** link) {
        m_conv->ShowFileTransfer(kPeer);
        Drain();
        CFileTransferPanel* p = PageOf(Sending());
        if (p == NULL) return NULL;
        p->m_MakeTransfer = [this, link](DWORD uid, LPCSTR text, HWND owner) {
            TestSender* t = new TestSender(uid, text, owner);
            t->m_pLink = *link;
            t->m_Version = Version(2, 23);
            m_senders.push_back(t);
            return t;
        };
        CStringList paths;
        paths.AddTail((m_src + "\\\xCE\xF2\xF7\xB8\xF2").c_str());
        p->QueuePaths(NULL, &paths);
        if (!PumpUntil([p] { return !p->IsWorking(); })) return NULL;
        Drain();
        return p;
    }

    // Bob's accepting worker: the offer and its list part, then the item
    // is handed over as the manager hands it to the contact list.
    void Accepting(CutLink* link) {
        m_offer = NULL;
        m_accepting = std::thread([this, link] {
            WORD code = 0;
            SFileTransfer* r = AcceptOn(*link, kPeer, Version(2, 23), &code);
            if (code == REQ_FILE_TRANSFER) r->Execute();
            m_offer = r;
        });
    }
    void Press(CMessageWnd* w, UINT id) { w->SendMessage(WM_COMMAND, id, (LPARAM)w->GetDlgItem(id)->m_hWnd); }

    // Sends, opens the offer, accepts it into the base folder.
    void SendAndAccept(CFileTransferPanel* sender, CutLink* link) {
        Accepting(link);
        Press(Sending(), IDOK);
        ASSERT_TRUE(PumpUntil([this] { return m_offer.load() != NULL; }));
        m_accepting.join();
        SFileTransfer* offer = m_offer;
        ASSERT_EQ((DWORD)TX_OK, offer->GetStatus());
        CMessageWnd* in = m_conv->OpenIncoming(offer, NULL);
        ASSERT_TRUE(in != NULL);
        Drain();
        CFileTransferPanel* r = PageOf(in);
        ASSERT_TRUE(r != NULL);
        // The offer's tree, as the sender built it.
        ASSERT_EQ(1u, r->Root()->m_ChildOrder.size());
        EXPECT_EQ("\xCE\xF2\xF7\xB8\xF2", r->Root()->m_ChildOrder.front()->m_strName);
        r->m_folderEdit.SetWindowText(m_base.c_str());
        (void)sender;
        Press(in, IDOK);
    }

    std::string Dated(int n) const {
        std::string day = std::string(CTime::GetCurrentTime().Format("%Y_%m_%d"));
        return m_base + "\\" + day + (n > 1 ? " (" + std::to_string(n) + ")" : "");
    }

    CWndManager m_windows;
    std::unique_ptr<CConversationWindows> m_conv;
    std::vector<std::string> m_boxes;
    std::vector<TestSender*> m_senders;   // owned by their pages
    std::atomic<SFileTransfer*> m_offer{NULL};
    std::thread m_accepting;
    std::string m_src, m_base;
};

TEST_F(FilePanelExchangeTest, ASetCrossesIntoTheDatedFolderAndIsStoredAsSent) {
    CutLink* link = new CutLink(kUid, kPeer);
    ASSERT_TRUE(link->ok);
    link->Arm(kNoCut, kNoCut);
    CFileTransferPanel* sender = OpenSender(&link);
    ASSERT_TRUE(sender != NULL);
    SendAndAccept(sender, link);
    // Both windows end: the receiver's after the folder's name, the sender's after success.
    ASSERT_TRUE(PumpUntil([this] { return Receiving() == NULL && Sending() == NULL; }));
    EXPECT_EQ(Listing(m_src), Listing(Dated(1)));
    bool received = false, done = false;
    for (const std::string& b : m_boxes) {
        received = received || b.find(Dated(1)) != std::string::npos;
        done = done || b == std::string(GetStrByID(759, NULL));
    }
    EXPECT_TRUE(received);
    EXPECT_TRUE(done);
    CPtrList items;
    ASSERT_EQ(0, SDBHistory().GetLastItems(kPeer, 33, 10, items, TRUE));
    EXPECT_EQ(1, items.GetCount());
    DeleteHistoryItems(items);
    delete link;
}

TEST_F(FilePanelExchangeTest, ACutTransferKeepsTheWindowAndSendAgainResumes) {
    CutLink* link = new CutLink(kUid, kPeer);
    ASSERT_TRUE(link->ok);
    CFileTransferPanel* sender = OpenSender(&link);
    ASSERT_TRUE(sender != NULL);
    // Cut a megabyte into the data part.
    link->Arm(OfferBytes("") + (1u << 20) + 300000, kNoCut);
    SendAndAccept(sender, link);
    ASSERT_TRUE(PumpUntil([this] { return Receiving() == NULL && m_senders.size() == 1 && Sending() != NULL &&
                                          !PageOf(Sending())->IsWorking(); }));
    ASSERT_TRUE(link->WasCut());
    // The sender's window stays with the reason; the receiver was told the line broke.
    const std::string status = std::string(Sending()->GetStatusText());
    EXPECT_TRUE(status == std::string(GetStrByID(114, NULL)) || status == std::string(GetStrByID(115, NULL))) << status;
    EXPECT_TRUE(Sending()->GetDlgItem(IDOK)->IsWindowEnabled());
    delete link;

    // Send again: the same package under the same id, from where the receiver stopped.
    link = new CutLink(kUid, kPeer);
    ASSERT_TRUE(link->ok);
    link->Arm(kNoCut, kNoCut);
    SendAndAccept(sender, link);
    ASSERT_TRUE(PumpUntil([this] { return Receiving() == NULL && Sending() == NULL; }));
    ASSERT_EQ(2u, m_senders.size());
    // Resumed, not sent again: well under the 3 MiB of the data part crossed
    // the second link (the first held what came before the cut, less a window).
    EXPECT_LT(link->SentAB(), (3ull << 20) - (512ull << 10));
    // The failed attempt left no folder behind: the set lands in the day's first.
    EXPECT_EQ(Listing(m_src), Listing(Dated(1)));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(Dated(2).c_str()));
    delete link;
}

}  // namespace
