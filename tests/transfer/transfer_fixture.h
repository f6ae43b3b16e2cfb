// Two sides of a file transfer over loopback with keys from the real peer
// exchange, through a forwarder that can cut either direction after a
// given number of bytes or flip one byte; raw packages made to measure;
// a page that records what the transfer shows it.
#pragma once

#include "session_fixture.h"
#include "net_fixture.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/file_transfer.h"
#include "transfer/transfer_panel.h"

constexpr ULONGLONG kNoCut = ~0ull;

// A's end, the forwarder in the middle, B's end. Counts and cuts apply to
// what passes after Arm (the handshake is not counted).
class CutLink {
public:
    CutLink(DWORD alice, DWORD bob);
    ~CutLink();
    bool ok = false;
    // Both ends are connected and keyed; counting starts now.
    void Arm(ULONGLONG cutAB, ULONGLONG cutBA, ULONGLONG flipAB = kNoCut);
    ULONGLONG SentAB() const { return m_Sent[0].load() - m_Base[0]; }
    ULONGLONG SentBA() const { return m_Sent[1].load() - m_Base[1]; }
    bool WasCut() const { return m_bCut.load(); }

    // Handed to the transactions (released here).
    SNetChannel* a = NULL;
    SNetChannel* b = NULL;
    CryptoKey *aSend = NULL, *aRecv = NULL, *bSend = NULL, *bRecv = NULL;

private:
    void Forward(int dir);
    void Cut();
    std::unique_ptr<STcpChannel> m_Fa, m_Fb;   // the forwarder's two ends
    std::thread m_Threads[2];
    std::atomic<ULONGLONG> m_Sent[2];
    std::atomic<ULONGLONG> m_Limit[2];
    std::atomic<ULONGLONG> m_Flip;
    std::atomic<bool> m_bArmed{false}, m_bCut{false};
    ULONGLONG m_Base[2] = {0, 0};
    std::mutex m_Lock;
    DWORD m_Keys[4] = {0, 0, 0, 0};
};

// A package of the exact layout: header, a tree of files named
// "file0000.bin" ... whose sizes add up to at least dataBytes, then
// dataBytes of seeded bytes as the zip part.
std::vector<BYTE> RawPackage(int files, DWORD dataBytes, unsigned seed);
// The same with every file announced at eachSize bytes, whatever the data part holds.
std::vector<BYTE> RawPackageSized(int files, DWORD dataBytes, unsigned seed, DWORD eachSize);
bool WriteWhole(const CString& path, const std::vector<BYTE>& bytes);
bool ReadWhole(const CString& path, std::vector<BYTE>* bytes);
bool Exists(const CString& path);

// A random transfer id (the seed makes it reproducible).
void MakeId(BYTE id[16], unsigned seed);

class TestPanel : public ITransferPanel {
public:
    explicit TestPanel(HWND wnd) : m_Wnd(wnd) {}
    BOOL PrepareSend(SFileTransfer* t) override;
    void SetStatusText(LPCSTR text) override;
    void SetProgressRange(DWORD range) override { m_Range = range; }
    void SetProgressPos(DWORD position) override { m_Position = position; }
    CString GetReceiveFolder() override { return m_Folder; }
    BOOL OnExtract(LPCSTR, DWORD, DWORD, BOOL) override { return TRUE; }
    HWND GetDoneWindow() override { return m_Wnd; }
    std::vector<std::string> Statuses();

    HWND m_Wnd;
    BYTE m_Id[16] = {};
    BOOL m_bPrepareOk = TRUE;
    const SFileTreeNode* m_pSet = NULL;   // copied into the transfer as the page does
    CString m_Folder;
    std::atomic<DWORD> m_Range{0}, m_Position{0};

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Statuses;
};

// A sending transfer whose race is given: it takes the link's A end.
class TestSender : public SFileTransfer {
public:
    TestSender(DWORD uid, LPCSTR text, HWND owner = NULL) : SFileTransfer(uid, text, owner) {}
    BOOL ConnectPeer(BOOL, const DWORD*) override;
    CutLink* m_pLink = NULL;
    DWORD m_Version = 0;
};

// The receiving transfer as the accepting worker makes it: the code is
// read first, then the object is built on B's end.
SFileTransfer* AcceptOn(CutLink& link, DWORD senderUid, DWORD version, WORD* code, HWND owner = NULL);

DWORD Version(DWORD major, DWORD minor);

// What one attempt of a transfer came to on each side.
struct AttemptResult {
    bool linked = false;
    DWORD sender = 0xFFFFFFFF;     // the result the sender's page got (WM_TRANSFER_DONE)
    DWORD receiverStatus = 0;      // after the offer and the list part
    DWORD receiver = 0xFFFFFFFF;   // the answer and the data part (not run unless the status was TX_OK)
    DWORD blocksSent = 0;
    DWORD listOffset = 0, listCount = 0, dataOffset = 0, dataCount = 0;
    ULONGLONG sentAB = 0, sentBA = 0;
    // What the sender's page showed: its status lines, last range and position.
    std::vector<std::string> senderStatuses;
    DWORD senderRange = 0, senderPosition = 0;
};

// How the receiving user decides: accept, decline, or close without answering.
enum class Decision { kAccept, kDecline, kClose };

struct AttemptPlan {
    DWORD alice = 0, bob = 0;      // sender and receiver
    const BYTE* id = NULL;
    ULONGLONG cutAB = kNoCut, cutBA = kNoCut, flipAB = kNoCut;
    Decision decision = Decision::kAccept;
    DWORD senderVersion = 0, receiverVersion = 0;   // 0: 2.23
    const SFileTreeNode* set = NULL;
    HWND receiverOwner = NULL;     // the manager's window for Bob's side
    // Not empty: Bob's side runs Transfer (extraction included) into this folder.
    CString receiveFolder;
    bool receiveThroughTransfer = false;
    // Runs on the receiver's thread between the list part and the answer.
    std::function<void(SFileTransfer*)> beforeAnswer;
};

// A raw package on Bob's (the sender's) side for Alice, and where Alice's
// side keeps it; both files go with the object.
struct STestPackage {
    BYTE id[16];
    std::vector<BYTE> package;
    CString senderPath, receiverPath;
    template <class U>
    STestPackage(const U& users, int files, DWORD dataBytes, unsigned seed)
        : STestPackage(users.alice, users.bob, files, dataBytes, seed) {}
    STestPackage(DWORD alice, DWORD bob, int files, DWORD dataBytes, unsigned seed);
    ~STestPackage();
    STestPackage(const STestPackage&) = delete;
    STestPackage& operator=(const STestPackage&) = delete;
    DWORD ZipOffset() const;
    DWORD Total() const { return (DWORD)package.size(); }
    bool ReceiverHasAll() const;
    AttemptPlan Plan(DWORD alice, DWORD bob) const;
};

// One attempt: Alice's page sends through Transfer over a fresh link, Bob's
// side is built as the accepting worker builds it, runs the offer and the
// list part, answers, and pumps the data part (no extraction: the package
// is compared as it stands).
AttemptResult RunAttempt(const AttemptPlan& plan);

// The A-to-B bytes of the offer (code, text, time, id) as records carry them.
ULONGLONG OfferBytes(LPCSTR text);
ULONGLONG RecordBytes(DWORD n);
ULONGLONG BlockWireBytes(DWORD count);

// Alice's sending pump of one part against a Bob played by the test: bob
// gets the record stream and the raw channel of his end. The pump's result.
DWORD PumpAgainst(CutLink& link, DWORD bob, const BYTE id[16], BOOL listPart,
                  const std::function<void(RC4Stream&, SNetChannel*)>& bobSide);
