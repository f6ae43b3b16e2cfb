// A set of files and folders from one user to a contact (code 33). The set
// travels as a transfer package: header and tree (the list part), then the
// zip archive (the data part). The sender offers the list part; after the
// receiver's user accepts, the data part follows on the same connection.
// Both parts resume: the receiver keeps what it has in a temporary package
// named after the transfer id and asks only for the rest.
//
// Contents move in blocks of min(8192, remaining) bytes counted from the
// start of the asked range, each enciphered in place and followed by a
// 16-byte tag over the ciphertext, straight on the channel. The receiver
// checks a block's tag before it deciphers it, writes only checked bytes
// and acknowledges (one DWORD per read) only those. The sender keeps at
// most kWindow bytes unacknowledged and writes several blocks per channel
// write. Header, range, acknowledgements and the offer go through the
// record stream. Every read and write is bounded in time.
//
// Threads: the receiving object's Execute runs on the accepting thread,
// both sides' Transfer on the page's worker thread; the object meets the
// page's window only through posted messages.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <afxstr.h>

#include <functional>
#include <utility>
#include <vector>

#include "manager/incoming_item.h"
#include "package/transfer_history_item.h"
#include "transaction/peer_request.h"

class ITransferPanel;
class SFileTreeNode;

// The exchange's own failures, thrown by pointer (delete after catching).
class CProtExcept {
public:
    enum {
        kProtocol = 0,   // a length, range or acknowledgement out of bounds; a foreign temporary package
        kLocalFile = 1,  // the package cannot be read, written or created, or its header is bad
        kPeerBrokeOff = 2,
    };
    explicit CProtExcept(int reason) : m_Reason(reason) {}
    int m_Reason;
};

// A package file whose first bytes are mapped; the handle stays open for
// plain reads and writes after the view is closed.
class CMappedFile {
public:
    CMappedFile() : m_hFile(INVALID_HANDLE_VALUE), m_hMapping(NULL), m_pView(NULL), m_Size(0) {}
    ~CMappedFile() { Close(TRUE); }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // bytes 0xFFFFFFFF maps the whole file. TRUE when a view was made; the
    // file may be open even when not.
    BOOL Open(LPCSTR path, BOOL write, BOOL openAlways, DWORD bytes);
    void Close(BOOL closeFile);

    HANDLE m_hFile;
    HANDLE m_hMapping;
    BYTE* m_pView;
    DWORD m_Size;
};

// The 16 bytes at the start of a package.
struct SPackageHeader {
    static constexpr DWORD kMagic = 0x01020304;
    DWORD magic;
    DWORD zero;
    DWORD total;       // size of the package file
    DWORD zipOffset;   // end of the tree, start of the zip part

    static SPackageHeader From(const BYTE* bytes);
    void To(BYTE* bytes) const;
    // Magic, the zero field, 16 <= zip offset <= total, and a list part of
    // at most kMaxListPart bytes.
    BOOL IsSound() const;
};

// The progress of one part, apart from the pump's own counts.
struct STransferProgress {
    DWORD lastTick;
    DWORD position;
    DWORD remaining;
    DWORD range;
};

class SFileTransfer : public SPeerRequest, public IIncomingItem, public SFileTransferHistoryItem {
public:
    static constexpr DWORD kBlock = 8192;
    static constexpr DWORD kTagSize = 16;
    static constexpr DWORD kWindow = 1u << 20;
    // Blocks per channel write on the sending side, per read buffer on the receiving one.
    static constexpr DWORD kBlocksPerWrite = 16;
    static constexpr DWORD kBlocksPerRead = 32;
    static constexpr DWORD kIoTimeout = 30000;
    static constexpr DWORD kMaxListPart = 16u << 20;
    // The receiving side's offer and list part end within this as a whole
    // (a list part cut off resumes at its next offer); "Prefs"
    // "OfferDeadline" (ms) sets another within the bounds.
    static constexpr DWORD kOfferDeadline = 120000;
    static constexpr DWORD kMinOfferDeadline = 500;
    static constexpr DWORD kMaxOfferDeadline = 3600000;
    static DWORD OfferDeadline();
    // Incoming working packages one sender may have waiting at a time.
    static constexpr int kMaxWaitingPerSender = 4;
    // The old exchange.
    static constexpr DWORD kOldBlock = 1024;
    static constexpr WORD kMaxOldFiles = 4096;
    static constexpr DWORD kMaxNameLength = 260;

    enum TransferResult : DWORD {
        RESULT_DONE = 0,
        RESULT_FILE_ERROR = 4,
        RESULT_BROKEN = 5,
        RESULT_CANCELLED = 6,
        RESULT_DECLINED = 7,
        RESULT_NET_ERROR = 14,
        RESULT_OTHER = 18,
        RESULT_PROTOCOL = 25,
    };

    // Receiving: built by the incoming factory after it read the code.
    SFileTransfer(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                  DWORD extra);
    // Sending: text is the accompanying message; owner the page's window.
    SFileTransfer(DWORD uid, LPCSTR text, HWND owner);
    ~SFileTransfer() override;

    WORD GetCode() const override { return REQ_FILE_TRANSFER; }
    // Receiving: Execute on the calling thread and the completion to the
    // manager. Sending: nothing (the page drives Transfer).
    void Run() override;
    // The offer and the list part; posts WM_TRANSACTION_DONE(33).
    void Execute() override;
    // Sends the answer; a decline also deletes the temporary package.
    void SendAnswer() override;
    // The user's answer (the page's thread): an accepted offer's history
    // record goes from declined to accepted, then the answer goes out as
    // SPeerRequest::Answer sends it.
    BOOL Answer(DWORD answer);

    // IIncomingItem
    CString* GetItemText() override { return &m_strText; }
    void SetEventFlags(DWORD bits) override { m_Extra = bits; }
    DWORD GetEventFlags() const override { return m_Extra; }
    // SFileTransferHistoryItem
    void GetTransferId(BYTE id[16]) const override { memcpy(id, m_TransferId, 16); }
    const SFileTreeNode* GetTransferTree() const override { return m_pTree; }

    // The whole exchange of one side after the user's decision. FALSE only
    // without a page or its window; every outcome is posted as
    // WM_TRANSFER_DONE (wParam the result) to the page's window.
    BOOL Transfer(BOOL send, ITransferPanel* panel);
    void CheckPeerVersion();
    // One part of the package, with resume.
    void Pump(BOOL send, BOOL listPart, ITransferPanel* panel);
    int SendOld(ITransferPanel* panel);
    int ReceiveOld(ITransferPanel* panel);
    void UpdateProgress(ITransferPanel* panel, STransferProgress& progress, DWORD bytes, LPCSTR prefix);
    // The temporary package of type (0 the working package) for this transfer.
    virtual CString GetTempName(int type) const;

    void SetTransferId(const BYTE id[16]) { memcpy(m_TransferId, id, 16); }
    const BYTE* GetTransferId() const { return m_TransferId; }
    // Takes the tree (the old one is deleted).
    void SetTree(SFileTreeNode* tree);
    SFileTreeNode* GetTree() const { return m_pTree; }

    // The result WM_TRANSFER_DONE carries for what a Transfer caught.
    static DWORD ResultOfNetError(int code);
    // Runs step and gives the result of what it threw (RESULT_DONE for nothing).
    static DWORD ResultOf(const std::function<void()>& step);

    // Working packages from uid waiting in folder, the one named except
    // (a resumed transfer's own) left out.
    static int CountWaiting(LPCSTR folder, DWORD uid, LPCSTR except);
    // Makes the working package at path for an offer from uid unless uid
    // has the bound of others waiting (a package already there is the
    // offer's own, a resume: it is not counted and stays). Counted and made
    // in one step, so disk use stays bounded however many offers arrive at once.
    static BOOL ClaimWorkingPackage(const CString& path, DWORD uid);

    BOOL m_bNewProtocol;
    ULONGLONG m_Total;
    CString m_strDestination;
    BYTE m_TransferId[16];
    ITransferPanel* m_pPanel;
    SFileTreeNode* m_pTree;
    // Blocks (not bytes) written by this side's pump over its life: the
    // tests' measure of what a resumed transfer sends again.
    DWORD m_BlocksSent;
    // The range the last pump moved (both sides).
    DWORD m_LastOffset;
    DWORD m_LastCount;

private:
    void ExecuteNew(class RC4Stream& s);
    void ExecuteOld(class RC4Stream& s);
    void PumpSend(class RC4Stream& s, HANDLE file, DWORD count, STransferProgress& progress,
                  ITransferPanel* panel, LPCSTR prefix);
    void PumpReceive(class RC4Stream& s, HANDLE file, DWORD count, STransferProgress& progress,
                     ITransferPanel* panel, LPCSTR prefix);
    void TransferSend(ITransferPanel* panel);
    void TransferReceive(ITransferPanel* panel);
    void DeleteTempPackage();
    // The package glue (file_transfer_package.cpp).
    BOOL LoadReceivedTree();
    BOOL ExtractReceived(ITransferPanel* panel);
    BOOL IsAcceptableName(LPCSTR name) const;
    SFileTreeNode* NewOldTreeRoot();
    BOOL AddOldFileNode(LPCSTR name, DWORD size);
    static void DeleteTree(SFileTreeNode* tree);

    // The old exchange's announced files, in arrival order.
    std::vector<std::pair<CString, DWORD>> m_OldFiles;
};
