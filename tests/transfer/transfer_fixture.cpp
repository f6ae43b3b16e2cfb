/*
 * Runs a sending and a receiving SFileTransfer against each other in one process, over loopback
 * sockets joined by a relay that can end the connection or flip a bit at a chosen byte. RunAttempt
 * builds a CutLink, arms it once the handshake is over, lets a TestSender take end A and AcceptOn
 * take end B, runs both on threads and gathers their results. The size helpers work out where a
 * record or block falls on the wire, so that a cut can be aimed. The package files stay on disk
 * between attempts, which is what lets a second attempt resume. PumpAgainst puts a scripted far
 * side in the receiver's place.
 */
#include "transfer_fixture.h"

#include <future>
#include <random>

#include <quarry_paths.h>
#include <quarry_version.h>

#include "package/file_tree_node.h"

// Builds the chain a - m_Fa - relay threads - m_Fb - b, then runs the handshake through it. An
// early return leaves ok unset by this constructor, so callers test ok before they use the ends.
CutLink::CutLink(DWORD alice, DWORD bob) {
    m_Sent[0] = m_Sent[1] = 0;
    m_Limit[0] = m_Limit[1] = kNoCut;
    m_Flip = kNoCut;
    // Port 0 lets the system choose free ports; GetSockName below reads back which ones, for the
    // connects.
    STcpChannel toB(tag(), 0, inet_addr("127.0.0.1")), toF(tag(), 0, inet_addr("127.0.0.1"));
    if (!toB.Listen() || !toF.Listen()) return;
    DWORD addr;
    WORD portB = 0, portF = 0;
    toB.GetSockName(addr, portB);
    toF.GetSockName(addr, portF);
    STcpChannel* ca = new STcpChannel(tag(1));
    STcpChannel* cb = new STcpChannel(tag(4));
    a = ca;
    b = cb;
    m_Fa.reset(new STcpChannel(tag(4)));
    m_Fb.reset(new STcpChannel(tag(1)));
    // Accept blocks, so it runs on a helper thread while this one connects. The join makes sure
    // m_Fa is connected before a relay thread uses it.
    std::thread t1([&] { toF.Accept(m_Fa.get(), 5000); });
    ca->Connect("127.0.0.1", portF, 5000);
    t1.join();
    std::thread t2([&] { toB.Accept(cb, 5000); });
    m_Fb->Connect("127.0.0.1", portB, 5000);
    t2.join();
    m_Threads[0] = std::thread([this] { Forward(0); });
    m_Threads[1] = std::thread([this] { Forward(1); });
    DWORD ka = new_key(), kb = new_key();
    DWORD kaPub = public_of(ka), kbPub = public_of(kb);
    m_Keys[0] = ka;
    m_Keys[1] = kb;
    m_Keys[2] = kaPub;
    m_Keys[3] = kbPub;
    // Keys are crossed: what A sends is made with B's public key and read with B's own key kb, and
    // the other way round for B. Swapping one of them would break the handshake.
    aSend = new CryptoKey(alice, kbPub);
    aRecv = new CryptoKey(bob, ka);
    bSend = new CryptoKey(bob, kaPub);
    bRecv = new CryptoKey(alice, kb);
    ca->SetTimeout(10000);
    cb->SetTimeout(10000);
    // The two halves of the handshake talk to each other, so B's half needs its own thread. The
    // relay threads must already be running, as these bytes pass through them too.
    auto other = std::async(std::launch::async, [&] {
        DWORD v = Version(2, 23);
        return OnIdentify(cb, bSend, bRecv, v, 1, 10000);
    });
    DWORD v = Version(2, 23);
    int ra = Identify(ca, aSend, aRecv, v, 1, 10000);
    ok = ra == 0 && other.get() == 0;
}

// Frees just what was not handed over: ConnectPeer and AcceptOn set the pointers they take to
// NULL, and deleting NULL does nothing. The relay threads are joined before the members they use
// go away.
CutLink::~CutLink() {
    delete a;
    delete b;
    Cut();
    // A forwarding thread waiting on a socket that was only shut down may not wake: cancel wakes it.
    if (m_Fa) m_Fa->Cancel();
    if (m_Fb) m_Fb->Cancel();
    for (std::thread& t : m_Threads)
        if (t.joinable()) t.join();
    delete aSend;
    delete aRecv;
    delete bSend;
    delete bRecv;
    for (DWORD h : m_Keys)
        if (h) SCrypto::DestroyKey(h);
}

// Counts the cut and flip positions from the bytes already forwarded, so the handshake does not
// shift them: after 300 bytes from A, cutAB 9 gives a limit of 309. kNoCut is passed on as it is,
// since adding the base would turn it into something else.
void CutLink::Arm(ULONGLONG cutAB, ULONGLONG cutBA, ULONGLONG flipAB) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Base[0] = m_Sent[0];
    m_Base[1] = m_Sent[1];
    m_Limit[0] = cutAB == kNoCut ? kNoCut : m_Base[0] + cutAB;
    m_Limit[1] = cutBA == kNoCut ? kNoCut : m_Base[1] + cutBA;
    m_Flip = flipAB == kNoCut ? kNoCut : m_Base[0] + flipAB;
    m_bArmed = true;
}

// Ends both directions at once, whichever one reached its limit. The sockets are only shut down
// here, not closed, because the relay threads may still be using them.
void CutLink::Cut() {
    m_bCut = true;
    // Both far ends see the connection end; both forwarding threads wake up.
    if (m_Fa) shutdown(m_Fa->GetSocket(), SD_BOTH);
    if (m_Fb) shutdown(m_Fb->GetSocket(), SD_BOTH);
}

// Copies one direction, 0 for A to B and 1 for B to A, until a read or write fails or the limit is
// reached. Only direction 0 can have a byte changed.
void CutLink::Forward(int dir) {
    STcpChannel* from = dir == 0 ? m_Fa.get() : m_Fb.get();
    STcpChannel* to = dir == 0 ? m_Fb.get() : m_Fa.get();
    std::vector<BYTE> buf(65536);
    for (;;) {
        DWORD n = 0;
        try {
            n = from->ReadSome(buf.data(), (DWORD)buf.size(), NET_NO_TIMEOUT);
        } catch (NetException&) {
            break;
        }
        ULONGLONG at = m_Sent[dir];
        ULONGLONG limit = m_Limit[dir];
        ULONGLONG flip = m_Flip;
        // Positions are turned into buffer indexes: with at 1000, n 500 and flip 1200, the bit
        // changed is in buf[200].
        if (dir == 0 && flip >= at && flip < at + n) buf[size_t(flip - at)] ^= 0x01;
        DWORD pass = n;
        bool cut = false;
        // The bytes before the limit still go through: with at 1000, n 500 and limit 1200, 200 are
        // passed and the rest dropped. A read that ends exactly on the limit also cuts, without
        // waiting for a further byte.
        if (limit != kNoCut && at + n >= limit) {
            pass = DWORD(limit - at);
            cut = true;
        }
        // Counted before it can arrive, so that Arm after a reply never counts the request.
        m_Sent[dir] += pass;
        try {
            if (pass > 0) to->Write(buf.data(), pass, 10000);
        } catch (NetException&) {
            break;
        }
        if (cut) {
            Cut();
            break;
        }
    }
    // The far side learns of the end in this direction.
    shutdown(to->GetSocket(), SD_SEND);
}

// Builds a package by hand: 16 bytes kept for the header, 13 for the root, a record per file, then
// pseudorandom data. Names such as file0007.bin have 12 characters, so a record takes 25 bytes and
// 40 files give a zipOffset of 16 + 13 + 1000 = 1029. The same arguments give the same bytes.
std::vector<BYTE> RawPackageSized(int files, DWORD dataBytes, unsigned seed, DWORD eachSize) {
    std::vector<BYTE> p(16, 0);
    auto u32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) p.push_back(BYTE(v >> (8 * i)));
    };
    u32((DWORD)files);
    u32(0);
    u32(0);
    p.push_back(0);
    for (int i = 0; i < files; ++i) {
        char name[32];
        wsprintfA(name, "file%04d.bin", i);
        u32(0xFFFFFFFF);
        u32((DWORD)lstrlenA(name));
        u32(eachSize);
        p.insert(p.end(), name, name + lstrlenA(name) + 1);
    }
    const DWORD zipOffset = (DWORD)p.size();
    std::mt19937 rng(seed);
    for (DWORD i = 0; i < dataBytes; ++i) p.push_back(BYTE(rng()));
    // The header is written last, since the total size and zipOffset are known only now.
    SPackageHeader h = {SPackageHeader::kMagic, 0, (DWORD)p.size(), zipOffset};
    h.To(p.data());
    return p;
}

std::vector<BYTE> RawPackage(int files, DWORD dataBytes, unsigned seed) {
    // The files' sizes cover the data part, as a real tree's do (a receiver
    // refuses a data part its tree cannot account for).
    const DWORD each = files > 0 ? (dataBytes + files - 1) / files : 0;
    // The share is rounded up: 50000 bytes over 30 files give 1667 each, 50010 in all. The least
    // is 1, so no file is listed as empty even when there is no data.
    return RawPackageSized(files, dataBytes, seed, each > 0 ? each : 1);
}

// Replaces what the file held before. An empty vector skips WriteFile and leaves an empty file,
// which counts as success; a short write counts as failure.
bool WriteWhole(const CString& path, const std::vector<BYTE>& bytes) {
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = bytes.empty() || WriteFile(f, bytes.data(), (DWORD)bytes.size(), &put, NULL);
    CloseHandle(f);
    return ok && put == bytes.size();
}

bool ReadWhole(const CString& path, std::vector<BYTE>* bytes) {
    // Sharing for writing lets the file be read while another handle has it open for writing, if
    // that handle shares reading.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(f, NULL);
    bytes->resize(size);
    DWORD got = 0;
    BOOL ok = size == 0 || ReadFile(f, bytes->data(), size, &got, NULL);
    CloseHandle(f);
    return ok && got == size;
}

bool Exists(const CString& path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The same seed gives the same id within a process, while the process id keeps test processes
// running side by side from sharing package names.
void MakeId(BYTE id[16], unsigned seed) {
    std::mt19937 rng(seed * 7919u + GetCurrentProcessId());
    for (int i = 0; i < 16; ++i) id[i] = BYTE(rng());
}

BOOL TestPanel::PrepareSend(SFileTransfer* t) {
    if (!m_bPrepareOk) return FALSE;
    t->SetTransferId(m_Id);
    // The transfer gets a clone, so the plan's tree stays with the test and can serve the next
    // attempt.
    if (m_pSet != NULL) t->SetTree(m_pSet->Clone());
    return TRUE;
}

void TestPanel::SetStatusText(LPCSTR text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Statuses.push_back(text);
}

std::vector<std::string> TestPanel::Statuses() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Statuses;
}

// Takes end A of the link instead of dialling. Channel and keys change owner here, so the link's
// pointers are cleared; a second call finds no channel and reports TX_UNREACHABLE.
BOOL TestSender::ConnectPeer(BOOL, const DWORD*) {
    if (m_pLink == NULL || m_pLink->a == NULL) {
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    SetChannel(std::unique_ptr<SNetChannel>(m_pLink->a));
    SetKeys(m_pLink->aSend, m_pLink->aRecv);
    m_pLink->a = NULL;
    m_pLink->aSend = m_pLink->aRecv = NULL;
    m_PeerVersion = m_Version;
    return TRUE;
}

// Plays the listening side: takes end B and its keys from the link, then reads the two-byte
// request code that comes before the offer proper. A connection that breaks first gives code 0,
// and the transfer is returned all the same for the caller to delete.
SFileTransfer* AcceptOn(CutLink& link, DWORD senderUid, DWORD version, WORD* code, HWND owner) {
    SNetChannel* ch = link.b;
    CryptoKey* s = link.bSend;
    CryptoKey* r = link.bRecv;
    link.b = NULL;
    link.bSend = link.bRecv = NULL;
    SFileTransfer* t = new SFileTransfer(ch, s, r, senderUid, owner, 0);
    t->m_PeerVersion = version;
    try {
        RC4Stream in(ch, s, r);
        in.Read(code, 2, 30000);
    } catch (NetException&) {
        *code = 0;
    }
    return t;
}

DWORD Version(DWORD major, DWORD minor) { return PackVerInfo(major, minor, 1011); }

// Wire size of a record with n bytes of content: 4 before it and 16 after, so 16 bytes take 36.
ULONGLONG RecordBytes(DWORD n) { return 4ull + n + 16ull; }

// Adds up the four records of an offer, the text counted with its closing zero. For "files for
// you", 13 characters, that is 22 + 38 + 24 + 36 = 120.
ULONGLONG OfferBytes(LPCSTR text) {
    return RecordBytes(2) + RecordBytes(4 + (DWORD)lstrlenA(text) + 1) + RecordBytes(4) + RecordBytes(16);
}

// A last, partly filled block carries a full tag: with blocks of 8192 and tags of 16, 20000 bytes
// make 3 blocks and 20048 bytes on the wire. A count of 0 gives 0.
ULONGLONG BlockWireBytes(DWORD count) {
    const ULONGLONG blocks = (ULONGLONG(count) + SFileTransfer::kBlock - 1) / SFileTransfer::kBlock;
    return count + blocks * SFileTransfer::kTagSize;
}

// Makes one connection and takes it from offer to end. Without a link the result goes back with
// its defaults, so tests check linked. Both threads are joined before the shared result is read.
AttemptResult RunAttempt(const AttemptPlan& plan) {
    AttemptResult out;
    CutLink link(plan.alice, plan.bob);
    if (!link.ok) return out;
    out.linked = true;
    link.Arm(plan.cutAB, plan.cutBA, plan.flipAB);
    MessageLog page, receiving;
    HWND receivePage = receiving.Wnd();
    TestPanel panel(page.Wnd());
    memcpy(panel.m_Id, plan.id, 16);
    panel.m_pSet = plan.set;
    TestSender* sender = new TestSender(plan.bob, "files for you");
    sender->m_pLink = &link;
    // Crossed on purpose: ConnectPeer copies m_Version into m_PeerVersion, so the sender is told
    // the receiver's version, and AcceptOn gets the sender's. A version of 0 in the plan means
    // 2.23.
    sender->m_Version = plan.receiverVersion ? plan.receiverVersion : Version(2, 23);
    const DWORD senderVersion = plan.senderVersion ? plan.senderVersion : Version(2, 23);
    std::thread receiver([&] {
        WORD code = 0;
        SFileTransfer* r = AcceptOn(link, plan.alice, senderVersion, &code, plan.receiverOwner);
        if (code != REQ_FILE_TRANSFER) {
            out.receiverStatus = TX_BROKEN;
            delete r;
            return;
        }
        r->Run();
        out.receiverStatus = r->GetStatus();
        // Saved before the data part starts, because the same two fields are used again for its
        // range.
        out.listOffset = r->m_LastOffset;
        out.listCount = r->m_LastCount;
        if (out.receiverStatus == TX_OK) {
            if (plan.beforeAnswer) plan.beforeAnswer(r);
            if (plan.receiveThroughTransfer && plan.decision == Decision::kAccept) {
                r->m_Answer = 1;
                r->SendAnswer();
                TestPanel receivePanel(receivePage);
                receivePanel.m_Folder = plan.receiveFolder;
                // Cleared so that a data part that fails before its range is set reports 0, not
                // the list part's numbers.
                r->m_LastOffset = r->m_LastCount = 0;
                r->Transfer(FALSE, &receivePanel);
                out.dataOffset = r->m_LastOffset;
                out.dataCount = r->m_LastCount;
            } else if (plan.decision == Decision::kClose) {
                // Closes without an answer, so the sender sees the connection end while it waits
                // for one.
                r->GetChannel()->Close();
            } else {
                // Here the pump is called directly and ResultOf turns its outcome into a code. A
                // refusal sends answer 0 and moves no data.
                r->m_Answer = plan.decision == Decision::kAccept ? 1 : 0;
                out.receiver = SFileTransfer::ResultOf([&] {
                    r->SendAnswer();
                    if (plan.decision != Decision::kAccept) return;
                    r->m_LastOffset = r->m_LastCount = 0;
                    if (r->m_bNewProtocol) r->Pump(FALSE, FALSE, NULL);
                    out.dataOffset = r->m_LastOffset;
                    out.dataCount = r->m_LastCount;
                });
            }
        }
        delete r;
    });
    std::thread sending([&] { sender->Transfer(TRUE, &panel); });
    PostedMessage done = {};
    if (page.Wait(WM_TRANSFER_DONE, 120000, &done)) out.sender = (DWORD)done.wp;
    sending.join();
    receiver.join();
    // In this mode the receiver's result comes from its own window message. If the receiver never
    // got as far as Transfer, the wait runs out and the default stays.
    if (plan.receiveThroughTransfer && receiving.Wait(WM_TRANSFER_DONE, 1000, &done)) out.receiver = (DWORD)done.wp;
    out.blocksSent = sender->m_BlocksSent;
    out.senderStatuses = panel.Statuses();
    out.senderRange = panel.m_Range;
    out.senderPosition = panel.m_Position;
    out.sentAB = link.SentAB();
    out.sentBA = link.SentBA();
    delete sender;
    return out;
}

// Runs the sender's Pump for one part on a thread, while bobSide plays the receiver by hand on the
// calling thread. Returns Pump's result, or 0xFFFFFFFF if the link had no end A to give.
DWORD PumpAgainst(CutLink& link, DWORD bob, const BYTE id[16], BOOL listPart,
                  const std::function<void(RC4Stream&, SNetChannel*)>& bobSide) {
    TestSender* s = new TestSender(bob, "x");
    s->SetTransferId(id);
    s->m_pLink = &link;
    // Only borrowed, unlike in AcceptOn: the link keeps these pointers and frees them.
    SNetChannel* ch = link.b;
    CryptoKey* k1 = link.bSend;
    CryptoKey* k2 = link.bRecv;
    if (!s->ConnectPeer(TRUE, NULL)) {
        delete s;
        return 0xFFFFFFFF;
    }
    DWORD result = 0xFFFFFFFF;
    std::thread t([&] { result = SFileTransfer::ResultOf([&] { s->Pump(TRUE, listPart, NULL); }); });
    try {
        RC4Stream in(ch, k1, k2);
        // A NetException on this side is swallowed, as the test is after what Pump makes of the
        // broken connection.
        bobSide(in, ch);
    } catch (NetException&) {
    }
    t.join();
    delete s;
    return result;
}

// Writes the sender's package and removes one the receiver may still hold under the same name, so
// the first attempt starts from nothing.
STestPackage::STestPackage(DWORD alice, DWORD bob, int files, DWORD dataBytes, unsigned seed) {
    MakeId(id, seed);
    package = RawPackage(files, dataBytes, seed);
    senderPath = GetFtpFileName(id, 0, FALSE, bob);
    receiverPath = GetFtpFileName(id, 0, TRUE, alice);
    EXPECT_TRUE(WriteWhole(senderPath, package));
    DeleteFileA(receiverPath);
}

STestPackage::~STestPackage() {
    DeleteFileA(senderPath);
    DeleteFileA(receiverPath);
}

DWORD STestPackage::ZipOffset() const { return SPackageHeader::From(package.data()).zipOffset; }

// Compares byte for byte; a missing file or one of another length gives false.
bool STestPackage::ReceiverHasAll() const {
    std::vector<BYTE> got;
    return ReadWhole(receiverPath, &got) && got == package;
}

AttemptPlan STestPackage::Plan(DWORD alice, DWORD bob) const {
    AttemptPlan p;
    p.alice = alice;
    p.bob = bob;
    // The plan only points at this object's id, so the package must outlive it.
    p.id = id;
    return p;
}
