// The answer to a peer's picture request (35) against the asking side over
// a loopback pair with real keys: the own picture file goes whole, and a
// file that is missing, empty, no picture or past the size bound is
// answered as "no picture". The factory builds the answer only for a peer
// that is not blocked.
#include "tx_fixture.h"

#include <thread>

#include "manager/incoming_factory.h"
#include "requests/core_builders.h"
#include "requests/get_picture_request.h"
#include "requests/send_picture_request.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

class LinkedPictureRequest : public SGetPictureRequest {
public:
    explicit LinkedPictureRequest(HWND owner) : SGetPictureRequest(kBob, owner) {}
    BOOL ConnectPeer(BOOL, const DWORD*) override { return m_pChannel != NULL; }
};

std::string TempFile(const char* name, const std::vector<BYTE>& bytes) {
    char dir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    if (!bytes.empty()) ::WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    ::CloseHandle(f);
    return path;
}

std::vector<BYTE> Jpegish(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 13 + 5);
    v[0] = 0xFF;
    v[1] = 0xD8;
    v[2] = 0xFF;
    return v;
}

TEST(SendPictureRequest, TheOwnFileGoesWholeAndAnythingElseAsNoPicture) {
    std::vector<BYTE> small = Jpegish(5000), several = Jpegish(3 * SSendPictureRequest::kChunk + 77);
    std::vector<BYTE> text(300, 'a');
    std::vector<BYTE> tooBig = Jpegish(PictureParam::kMaxSize + 1);
    struct Case {
        const char* what;
        std::string path;
        DWORD status;
        const std::vector<BYTE>* expected;
    } const cases[] = {
        {"a picture", TempFile("pic_small.jpeg", small), TX_OK, &small},
        {"several chunks", TempFile("pic_several.jpeg", several), TX_OK, &several},
        {"no file", "C:\\no\\such\\Picture.jpeg", TX_NO_PICTURE, NULL},
        {"an empty file", TempFile("pic_empty.jpeg", {}), TX_NO_PICTURE, NULL},
        {"not a picture", TempFile("pic_text.jpeg", text), TX_NO_PICTURE, NULL},
        {"past the bound", TempFile("pic_big.jpeg", tooBig), TX_NO_PICTURE, NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerLink link;
        ASSERT_TRUE(link.ok);
        MessageLog owner, manager;
        LinkedPictureRequest* ask = new LinkedPictureRequest(owner.Wnd());
        ask->SetChannel(std::unique_ptr<SNetChannel>(link.TakeA()));
        ask->SetKeys(link.Take(link.aSend), link.Take(link.aRecv));
        SNetChannel* ch = link.TakeB();
        CryptoKey* s = link.Take(link.bSend);
        CryptoKey* r = link.Take(link.bRecv);
        ask->Start();
        // Bob's accepting worker reads the code, then the answer runs.
        WORD code = 0;
        {
            RC4Stream in(ch, s, r);
            in >> code;
        }
        ASSERT_EQ(REQ_PICTURE, code);
        SSendPictureRequest* answer = new SSendPictureRequest(ch, s, r, kAlice, manager.Wnd());
        answer->m_Path = c.path.c_str();
        answer->Run();
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_PICTURE), 30000, &m));
        EXPECT_EQ((WPARAM)c.status, m.wp);
        std::unique_ptr<PictureParam> got(ask->DetachPicture());
        ASSERT_TRUE(manager.Wait(WM_TRANSACTION_DONE(REQ_PICTURE), 10000, &m));
        EXPECT_EQ((WPARAM)TX_OK, m.wp);
        if (c.expected) {
            ASSERT_NE(nullptr, got.get());
            ASSERT_EQ(c.expected->size(), (size_t)got->m_dwSize);
            EXPECT_EQ(0, memcmp(c.expected->data(), got->m_pData, got->m_dwSize));
            EXPECT_EQ((DWORD)c.expected->size(), answer->m_Sent);
        } else {
            EXPECT_EQ(nullptr, got.get());
            EXPECT_EQ(0u, answer->m_Sent);
        }
        delete answer;
        delete ask;
        if (c.path.find("pic_") != std::string::npos) ::DeleteFileA(c.path.c_str());
    }
}

class BlockList : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD uid) override { return uid == kAlice; }
    DWORD GetPolicy(DWORD, WORD) override { return 0; }
};

TEST(SendPictureRequest, FactoryAnswersPeersOnlyAndNeverABlockedOne) {
    SIncomingFactory factory;
    BlockList filter;
    factory.SetFilter(&filter);
    factory.SetOwnUid(kBob);
    ASSERT_TRUE(RegisterCoreRequestBuilders(factory));
    STransaction* t = NULL;
    STcpChannel* peer = new STcpChannel(tag(4));
    ASSERT_TRUE(factory.Create(&t, REQ_PICTURE, peer, NULL, NULL, kAlice + 100));
    ASSERT_NE(nullptr, dynamic_cast<SSendPictureRequest*>(t));
    EXPECT_EQ(kAlice + 100, t->m_Uid);
    delete t;
    STcpChannel blocked(tag(4));
    t = NULL;
    EXPECT_FALSE(factory.Create(&t, REQ_PICTURE, &blocked, NULL, NULL, kAlice));
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(INCOMING_BLOCKED, factory.Check(REQ_PICTURE, TRUE, kAlice, NULL));
    // Not a push of the server.
    const BYTE body[] = {0, 0, 0, 0};
    EXPECT_TRUE(factory.Create(&t, REQ_PICTURE, NULL, NULL, NULL, 1, body, sizeof body));
    EXPECT_EQ(nullptr, t);
}

}  // namespace
