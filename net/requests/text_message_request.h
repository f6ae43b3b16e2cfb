// One text message (code 12) between two users. The sender tries the peer
// directly when that is likely to work and hands the text to the server
// session otherwise, or when the direct attempt fails (a missing
// acknowledgement included). The receiver gets it on a peer connection
// accepted by the transaction manager or as a server push (7, or 12); a
// third form rebuilds an unread text from the history.
//
// Body, the same four items on both paths: u32 recipient, u32 sender, the
// text, u32 time of sending. On a peer connection the sender in the body
// must be the UID the handshake authenticated and the recipient the own
// UID; a push must name the own UID as recipient. A text is never longer
// than fits one server packet, on either path, and that is checked before
// anything is allocated for it.
#pragma once

#include <afxmt.h>

#include <list>

#include "manager/incoming_item.h"
#include "transaction/event_request.h"

class STextMessageRequest : public SEventRequest, public IIncomingItem {
public:
    // The longest text: a server packet holds its header, the tag, the
    // three u32 items and the text's length and NUL besides.
    static const DWORD kMaxTextLength;
    // Every read on a peer connection, for the body as a whole and for the
    // acknowledgement.
    static constexpr DWORD kReadTimeout = 30000;
    static constexpr DWORD kQueueTimeout = 70000;

    // Incoming on an accepted peer channel (uid: the authenticated sender;
    // m_OtherUid is to be set to the own UID before Run), or for a push
    // (channel NULL; ReadPush fills it).
    STextMessageRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD peerUid, HWND owner);
    // Outgoing; Run starts the send.
    STextMessageRequest(DWORD recipientUid, DWORD senderUid, LPCSTR text, HWND owner, BOOL direct);
    // Stored: an unread text out of the history, handed to the delivery.
    STextMessageRequest(DWORD senderUid, DWORD recipientUid, LPCSTR text, DWORD time, DWORD historyId);

    WORD GetCode() const override { return REQ_TEXT_MESSAGE; }
    // Incoming: Execute on this thread, then the completion. Outgoing:
    // queued to the session, or a worker for the direct attempt.
    void Run() override;
    // The exchange on the open peer channel.
    void Execute() override;

    // A push's body (7 or 12): FALSE when it does not parse, names another
    // recipient than ownUid, or the own UID as sender; nothing is kept then.
    BOOL ReadPush(CFile* file, DWORD ownUid);

    // IIncomingItem
    CString* GetItemText() override { return &m_strText; }
    void SetEventFlags(DWORD bits) override { m_Extra = bits; }
    DWORD GetEventFlags() const override { return m_Extra; }

    DWORD m_OtherUid;   // outgoing: the own UID; incoming: the recipient read from the body
    BOOL m_bDirect;     // outgoing: try the peer first
    // Set when the direct attempt handed the text to the server.
    BOOL m_bFellBack;
    // The bound of the body's read, and of the acknowledgement's.
    DWORD m_ReadTimeout;

    // The server session's callbacks.
    static void WriteBody(CFile* file, void* self, WORD* flags);
    static BOOL ReadResult(CFile* file, void* self);

private:
    static void DirectWorker(STransaction* self);
    void SendThroughServer();
    void ExecuteOutgoing();
    void ExecuteIncoming();
};

// Texts received lately, by sender, send time and text: a text equal in
// all three to one received within the last ten minutes is the resend of a
// text whose acknowledgement was lost, not a new one.
class STextDuplicates {
public:
    static constexpr DWORD kWindowMs = 10 * 60 * 1000;
    static constexpr size_t kMaxEntries = 4096;

    // TRUE when the text is a duplicate; otherwise it is recorded (nowMs:
    // a GetTickCount-like clock).
    BOOL CheckAndRecord(DWORD sender, DWORD time, const CString& text, DWORD nowMs);
    void Clear();

    // The one the receiving side uses.
    static STextDuplicates& Received();

private:
    struct SEntry {
        DWORD sender;
        DWORD time;
        CString text;
        DWORD seenMs;
    };
    CCriticalSection m_Lock;
    std::list<SEntry> m_Entries;   // oldest first
};
