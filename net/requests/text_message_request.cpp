#include "requests/text_message_request.h"

#include <afxfile.h>
#include <net_channel.h>
#include <net_exception.h>
#include <net_stream.h>

#include "directory/peer_directory.h"
#include "wire/packet_format.h"
#include "session/server_session.h"
#include "transaction/server_request.h"
#include "transaction/transaction_env.h"

const DWORD STextMessageRequest::kMaxTextLength =
    (DWORD)(packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize - 3 * 4 - 4 - 1);

namespace {

// The channel's time-out for each item is what is left of one deadline, so
// that a peer dribbling bytes cannot stretch the body past it.
class SBodyDeadline {
public:
    SBodyDeadline(SNetChannel* channel, DWORD ms) : m_pChannel(channel), m_Before(channel->GetTimeout()), m_Dl(ms) {}
    ~SBodyDeadline() { m_pChannel->SetTimeout(m_Before); }
    SBodyDeadline(const SBodyDeadline&) = delete;
    SBodyDeadline& operator=(const SBodyDeadline&) = delete;
    // Before each item; a passed deadline is a time-out now.
    void Next() {
        DWORD left = m_Dl.Left();
        if (left == 0) throw NetException(NET_TIMEOUT);
        m_pChannel->SetTimeout(left);
    }

private:
    SNetChannel* m_pChannel;
    DWORD m_Before;
    NetDeadline m_Dl;
};

SServerSession* Session() {
    SServerSession* s = GetTransactionEnv().session;
    return s != NULL ? s : SServerRequest::s_pSession;
}

}  // namespace

STextMessageRequest::STextMessageRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey,
                                         DWORD peerUid, HWND owner)
    : SEventRequest(channel, sendKey, receiveKey, peerUid, owner, 0), m_OtherUid(0), m_bDirect(FALSE),
      m_bFellBack(FALSE), m_ReadTimeout(kReadTimeout) {
    m_pWriter = WriteBody;
    m_pReader = ReadResult;
}

STextMessageRequest::STextMessageRequest(DWORD recipientUid, DWORD senderUid, LPCSTR text, HWND owner, BOOL direct)
    : SEventRequest(recipientUid, text, owner), m_OtherUid(senderUid), m_bDirect(direct), m_bFellBack(FALSE), m_ReadTimeout(kReadTimeout) {
    m_ExchangeFlags |= 1;   // the one-key exchange is asked for (both keys are proven anyway)
    m_ChannelTimeout = kReadTimeout;
    m_pWriter = WriteBody;
    m_pReader = ReadResult;
}

STextMessageRequest::STextMessageRequest(DWORD senderUid, DWORD recipientUid, LPCSTR text, DWORD time,
                                         DWORD historyId)
    : SEventRequest(NULL, NULL, NULL, senderUid, NULL, 0), m_OtherUid(recipientUid), m_bDirect(FALSE),
      m_bFellBack(FALSE), m_ReadTimeout(kReadTimeout) {
    m_strText = text ? text : "";
    m_Time = time;
    m_HistoryId = historyId;
}

void STextMessageRequest::Run() {
    if (!m_bOutgoing) {
        ExecuteGuarded();
        PostCompletion((LPARAM)this);
        return;
    }
    // Too long for a server packet: refused before anything goes out.
    if ((DWORD)m_strText.GetLength() > kMaxTextLength) {
        m_Status = TX_REFUSED;
        PostCompletion((LPARAM)this);
        return;
    }
    if (!m_bDirect) {
        SendThroughServer();
        return;
    }
    if (!StartWorker(DirectWorker)) {
        m_Status = TX_OK;
        SendThroughServer();
    }
}

void STextMessageRequest::SendThroughServer() {
    m_bQueued = TRUE;
    SServerSession* session = Session();
    if (session == NULL) {
        m_Status = TX_UNREACHABLE;
        PostCompletion((LPARAM)this);
        return;
    }
    session->SendRequest(this, kQueueTimeout);   // notifies itself when nothing was queued
}

void STextMessageRequest::DirectWorker(STransaction* self) {
    STextMessageRequest* r = static_cast<STextMessageRequest*>(self);
    if (r->ConnectPeer(TRUE, NULL)) {
        r->ExecuteGuarded();
        if (r->m_Status == TX_OK || r->m_bCancelled) {
            if (r->m_bCancelled) r->m_Status = TX_CANCELLED;
            r->PostCompletion((LPARAM)r);
            return;
        }
    }
    if (r->m_bCancelled) {
        r->m_Status = TX_CANCELLED;
        r->PostCompletion((LPARAM)r);
        return;
    }
    // Not delivered directly (no connection, or no acknowledgement): later
    // texts go through the server until the contact's next online record.
    STransactionEnv env = GetTransactionEnv();
    if (env.contacts != NULL) env.contacts->SetDirectConnectResult(r->m_Uid, FALSE);
    {
        STransactionLock lock;   // Cancel reads the channel under it
        r->SetChannel(nullptr);
    }
    r->m_bFellBack = TRUE;
    r->m_Status = TX_OK;
    r->SendThroughServer();
}

void STextMessageRequest::Execute() {
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    if (m_bOutgoing)
        ExecuteOutgoing();
    else
        ExecuteIncoming();
}

void STextMessageRequest::ExecuteOutgoing() {
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    SBodyDeadline dl(m_pChannel, m_ReadTimeout);
    // The code and the body (the server packet's items) in one record: one
    // write here and one read at the receiver instead of one for each item.
    CMemFile items(256);
    {
        SStream code(&items, 0);
        code << (WORD)REQ_TEXT_MESSAGE;
    }
    WriteBody(&items, this, NULL);
    dl.Next();
    s.Write(items.GetBuffer(), (DWORD)items.GetLength());
    // The receiver answers 0 once it has the text; anything else, or no
    // answer in time, is not a delivery.
    DWORD answer = 0xFFFFFFFF;
    try {
        dl.Next();
        s >> answer;
    } catch (NetException&) {
        if (m_bCancelled) throw;
        answer = 0xFFFFFFFF;
    }
    m_Status = answer == 0 ? TX_OK : TX_UNREACHABLE;
}

void STextMessageRequest::ExecuteIncoming() {
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    s.SetTextLimit(kMaxTextLength);
    DWORD recipient = 0, sender = 0, time = 0;
    CString text;
    {
        SBodyDeadline dl(m_pChannel, m_ReadTimeout);
        dl.Next();
        s >> recipient;
        dl.Next();
        s >> sender;
        dl.Next();
        s >> text;
        dl.Next();
        s >> time;
    }
    // The connection's authenticated peer is the sender, to us and nobody else.
    const DWORD own = m_OtherUid;
    if (sender != m_Uid || recipient != own || own == 0) {
        m_Status = TX_REFUSED;
        return;
    }
    m_OtherUid = recipient;
    m_strText = text;
    m_Time = time;
    // Acknowledged also when it is a resend: the sender may stop then.
    s << (DWORD)0;
    m_pChannel->Flush();
    if (STextDuplicates::Received().CheckAndRecord(m_Uid, m_Time, m_strText, GetTickCount())) m_Status = TX_REFUSED;
}

BOOL STextMessageRequest::ReadPush(CFile* file, DWORD ownUid) {
    DWORD recipient = 0, sender = 0, time = 0;
    CString text;
    try {
        SStream s(file, 1);
        s.SetTextLimit(kMaxTextLength);
        s >> recipient >> sender >> text >> time;
    } catch (NetException&) {
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    if (recipient != ownUid || ownUid == 0 || sender == ownUid || sender == 0) {
        m_Status = TX_REFUSED;
        return FALSE;
    }
    m_Uid = sender;
    m_OtherUid = recipient;
    m_strText = text;
    m_Time = time;
    if (STextDuplicates::Received().CheckAndRecord(m_Uid, m_Time, m_strText, GetTickCount())) {
        m_Status = TX_REFUSED;
        return FALSE;
    }
    return TRUE;
}

void STextMessageRequest::WriteBody(CFile* file, void* self, WORD*) {
    STextMessageRequest* r = static_cast<STextMessageRequest*>(self);
    SStream s(file, 2);
    s << r->m_Uid << r->m_OtherUid << r->m_strText << (DWORD)r->m_Time;
}

BOOL STextMessageRequest::ReadResult(CFile* file, void* self) {
    STextMessageRequest* r = static_cast<STextMessageRequest*>(self);
    try {
        SStream s(file, 1);
        WORD result = 0;
        s >> result;
        r->m_Result = result;
        if (result != 0) r->m_Status = TX_REFUSED;
        return TRUE;
    } catch (NetException&) {
        r->m_Status = TX_UNREACHABLE;
        return FALSE;
    }
}

// ---- texts received lately

STextDuplicates& STextDuplicates::Received() {
    // Kept for the process: receivers may still run during static destruction.
    static STextDuplicates* d = new STextDuplicates;
    return *d;
}

void STextDuplicates::Clear() {
    CSingleLock lock(&m_Lock, TRUE);
    m_Entries.clear();
}

BOOL STextDuplicates::CheckAndRecord(DWORD sender, DWORD time, const CString& text, DWORD nowMs) {
    CSingleLock lock(&m_Lock, TRUE);
    while (!m_Entries.empty() && (nowMs - m_Entries.front().seenMs > kWindowMs || m_Entries.size() >= kMaxEntries))
        m_Entries.pop_front();
    for (const SEntry& e : m_Entries)
        if (e.sender == sender && e.time == time && e.text == text) return TRUE;
    m_Entries.push_back(SEntry{sender, time, text, nowMs});
    return FALSE;
}
