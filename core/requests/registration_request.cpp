#include "requests/registration_request.h"

#include <afxfile.h>
#include <net_channel.h>
#include <net_exception.h>
#include <net_stream.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tessel.h>
#include <tether.h>

#include <vector>

#include "packet/packet_format.h"
#include "session/key_cipher.h"
#include "thread/worker_threads.h"

namespace {

const NET_INFO kRegistrationTag = {1, 1, 0, 1};

void Put32(std::vector<BYTE>& v, DWORD x) {
    for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}

void Worker(STransaction* t) {
    SRegistrationRequest* r = static_cast<SRegistrationRequest*>(t);
    r->Exchange();
    r->Notify();
}

// The CMemFile's bytes after its position.
DWORD Left(CMemFile* f) { return DWORD(f->GetLength() - f->GetPosition()); }

}  // namespace

SFetchAccountData::~SFetchAccountData() {
    while (!m_Contacts.IsEmpty()) delete static_cast<SFetchedContact*>(m_Contacts.RemoveHead());
    m_Ignores.RemoveAll();
}

SRegistrationRequest::SRegistrationRequest(DWORD uid, const SConnectionSettings& settings, HWND owner)
    : STransaction(uid, owner), m_Settings(settings), m_pfnWrite(NULL), m_pfnRead(NULL), m_pData(NULL),
      m_hServerKey(0), m_ReplyTimeout(kReplyTimeout) {}

SRegistrationRequest::~SRegistrationRequest() {
    // A worker still ending is waited for by the base; the channel and the
    // key go only after that.
    if (SWorkerThreads::CountOthers(this) > 0) {
        CancelAll();
        SWorkerThreads::Wait(this, SWorkerThreads::kOwnerWait);
    }
    DeleteChannel();
    if (m_hServerKey) SCrypto::DestroyKey(m_hServerKey);
}

LPCSTR SRegistrationRequest::s_ServerKeyPath = NULL;

DWORD SRegistrationRequest::LoadServerKey(LPCSTR path) {
    CString where = path ? CString(path) : GetRegFullPath(1);
    SCrypto crypto(where, HKEY_CURRENT_USER);
    CryptoKey key;
    if (!crypto.LoadKey("ServerKey", key)) return 0;
    return key.Detach();
}

void SRegistrationRequest::Cancel() {
    CSingleLock lock(&m_ChannelLock, TRUE);
    STransaction::Cancel();
}

void SRegistrationRequest::SetChannelLocked(SNetChannel* channel) {
    CSingleLock lock(&m_ChannelLock, TRUE);
    SetChannel(channel);
    // A Cancel before the channel was set could not reach it.
    if (m_bCancelled && m_pChannel) m_pChannel->Cancel();
}

void SRegistrationRequest::DeleteChannel() {
    SNetChannel* gone = NULL;
    {
        CSingleLock lock(&m_ChannelLock, TRUE);
        gone = m_pChannel;
        m_pChannel = NULL;
    }
    delete gone;
}

void SRegistrationRequest::Start() {
    if (m_hServerKey == 0) m_hServerKey = LoadServerKey(s_ServerKeyPath);
    // Without a key of the server there is nobody to prove anything to.
    if (m_hServerKey == 0) {
        m_Status = TX_ERROR;
        Notify();
        return;
    }
    if (!StartWorker(Worker)) Notify();
}

BOOL SRegistrationRequest::Exchange() {
    m_Status = TX_OK;
    try {
        ExchangeOnChannel();
    } catch (NetException& e) {
        SetStatusFrom(e);
    } catch (CException* e) {
        e->Delete();
        m_Status = m_bCancelled ? TX_CANCELLED : TX_BROKEN;
    }
    if (m_bCancelled) m_Status = TX_CANCELLED;
    DeleteChannel();
    return m_Status == TX_OK;
}

void SRegistrationRequest::ExchangeOnChannel() {
    SRegistrationData* data = m_pData;
    if (!data || !m_pfnWrite || !m_pfnRead || !m_hServerKey) throw NetException(NET_BROKEN);
    SetChannelLocked(CreateChannel(kRegistrationTag, &m_Settings, FALSE, FALSE));
    if (!m_pChannel || m_bCancelled) throw NetException(NET_CANCELLED);
    m_pChannel->Connect(m_Settings.m_ServerAddress, WORD(m_Settings.GetPort()), kConnectTimeout);

    // One key object for both directions: UID 0 (nobody has logged in).
    CryptoKey key(0, m_hServerKey);
    CMemFile keyBlock(256);
    if (SendKey(&keyBlock, &key, 0, data->m_hKey) != 0) throw NetException(NET_BROKEN);

    CryptoKey personal(0, data->m_hKey);
    std::vector<BYTE> content;
    DWORD blobLength = personal.GetPLength();
    BYTE* blob = personal.GetPBlob();
    if (!blob || blobLength == 0 || blobLength > kMaxPublicBlob) {
        free(blob);
        throw NetException(NET_BROKEN);
    }
    Put32(content, blobLength);
    content.insert(content.end(), blob, blob + blobLength);
    free(blob);
    const size_t plain = content.size();
    WORD flags = 0;
    CMemFile part(1024);
    m_pfnWrite(&part, this, &flags);
    content.insert(content.end(), part.GetBuffer(), part.GetBuffer() + (size_t)part.GetLength());

    packet::Header h;
    h.uid = 0;
    h.version = PackVerInfo();
    h.code = GetCode();
    h.sequence = 0;
    h.requestFlags = WORD(flags | packet::RF_KEY_BLOCK);
    if (packet::TooLong((size_t)keyBlock.GetLength(), content.size() + packet::kTagSize))
        throw NetException(NET_BROKEN);
    std::vector<uint8_t> pkt;
    packet::ComposePacket(h, keyBlock.GetBuffer(), (size_t)keyBlock.GetLength(), content.data(), content.size(),
                          pkt);
    packet::SetSendFlags(pkt.data(), m_Settings.m_bUseProxy != FALSE, false);
    SKeyCipher cipher(&key);
    if (!packet::SealPacket(pkt.data(), pkt.size(), plain, cipher)) throw NetException(NET_BROKEN);
    m_pChannel->Write(pkt.data(), (DWORD)pkt.size(), m_ReplyTimeout);

    // The reply: its header, the key block, the body.
    NetDeadline dl(m_ReplyTimeout);
    std::vector<uint8_t> reply(packet::kHeaderSize);
    m_pChannel->Read(reply.data(), (DWORD)reply.size(), dl.Left());
    packet::Header r;
    packet::FrameCheck frame = packet::CheckFrame(reply.data(), &r);
    // A refusal has no keys to tag it with: a one-byte key block and nothing more.
    bool refusal = frame == packet::FRAME_NO_TAG && r.keyLength == 1 && r.bodyLength == 0;
    if (frame != packet::FRAME_OK && !refusal) throw NetException(NET_BROKEN);
    reply.resize(packet::PacketLength(r));
    m_pChannel->Read(reply.data() + packet::kHeaderSize, (DWORD)(reply.size() - packet::kHeaderSize), dl.Left());
    const BYTE* block = reply.data() + packet::kHeaderSize;
    if (refusal) {
        if (block[0] != tether::kHsRefused) throw NetException(NET_BROKEN);
        // The server holds another key for this user, or this one already.
        m_Status = TX_KEY_REFUSED;
        m_Result = TX_KEY_REFUSED;
        return;
    }
    if (r.keyLength == 0 || RecvKeyReply(block, r.keyLength, &key, NULL) != 0) throw NetException(NET_BROKEN);
    if (!packet::OpenPacket(reply.data(), reply.size(), cipher)) throw NetException(NET_BROKEN);
    packet::DecodeHeader(reply.data(), &r);
    if (r.sequenceCopy != 0 || r.connection != 0 || r.code != GetCode()) throw NetException(NET_BROKEN);
    size_t n = packet::ContentLength(r);
    CMemFile body(reply.data() + packet::kHeaderSize + r.keyLength, (UINT)n, 0);
    BOOL read = FALSE;
    try {
        read = m_pfnRead(&body, this);
    } catch (NetException&) {
        read = FALSE;
    }
    if (!read) throw NetException(NET_BROKEN);
}

// ---------------------------------------------------------------- code 1

SRegisterRequest::SRegisterRequest(DWORD uid, const SConnectionSettings& settings, HWND owner)
    : SRegistrationRequest(uid, settings, owner) {
    m_pfnWrite = WriteBody;
    m_pfnRead = ReadBody;
}

void SRegisterRequest::WriteBody(CMemFile* body, SRegistrationRequest* self, WORD*) {
    SStream s(body, 0);
    self->m_pData->m_pInfo->Send(s);
}

BOOL SRegisterRequest::ReadBody(CMemFile* body, SRegistrationRequest* self) {
    SRegisterData* data = static_cast<SRegisterRequest*>(self)->Data();
    SStream s(body, 1);
    WORD status = 0;
    s >> status;
    self->m_Result = status;
    if (status != 0) {
        self->m_Status = status;
        return TRUE;
    }
    DWORD uid = 0;
    CString text;
    s >> uid >> text;
    if (uid < 10000) return FALSE;
    data->m_pInfo->m_dwUID = uid;
    if (data->m_pServerText) *data->m_pServerText = text;
    return TRUE;
}

// ---------------------------------------------------------------- code 3

SFetchAccountRequest::SFetchAccountRequest(DWORD uid, const SConnectionSettings& settings, HWND owner)
    : SRegistrationRequest(uid, settings, owner) {
    m_pfnWrite = WriteBody;
    m_pfnRead = ReadBody;
}

void SFetchAccountRequest::WriteBody(CMemFile* body, SRegistrationRequest* self, WORD* flags) {
    *flags |= kFetchFlag;
    BYTE uid[4];
    for (int i = 0; i < 4; ++i) uid[i] = BYTE(self->m_Uid >> (8 * i));
    body->Write(uid, 4);
}

BOOL SFetchAccountRequest::ReadBody(CMemFile* body, SRegistrationRequest* self) {
    SFetchAccountData* data = static_cast<SFetchAccountRequest*>(self)->Data();
    try {
        SStream s(body, 1);
        WORD status = 0;
        s >> status;
        self->m_Result = status;
        if (status != 0) {
            self->m_Status = status;
            return TRUE;
        }
        UserInfo own;
        own.Receive(s);
        if (own.m_dwUID != self->m_Uid) throw NetException(NET_BAD_DATA);
        *data->m_pInfo = own;
        // The user blocks everybody outside his list: the UID-0 entry says so.
        if (own.m_bFilterNonContacts) data->m_Ignores.AddTail(SIgnoreListItem(0));
        DWORD count = 0;
        s >> count;
        // Each user takes at least his UID, 23 empty texts and 3 bytes, and a key length.
        if (count > kMaxContacts || count > Left(body) / (4 + 23 * 5 + 3 + 4)) throw NetException(NET_BAD_DATA);
        for (DWORD i = 0; i < count; ++i) {
            SFetchedContact* c = new SFetchedContact;
            try {
                c->m_Info.Receive(s);
                s >> c->m_KeyLength;
                if (c->m_Info.m_dwUID < 10000 || c->m_KeyLength > kMaxPublicBlob || c->m_KeyLength > Left(body))
                    throw NetException(NET_BAD_DATA);
                if (c->m_KeyLength) {
                    c->m_pKey = (BYTE*)malloc(c->m_KeyLength);
                    if (!c->m_pKey) throw NetException(NET_BAD_DATA);
                    s.Read(c->m_pKey, c->m_KeyLength);
                }
            } catch (...) {
                delete c;
                throw;
            }
            if (c->m_KeyLength) {
                data->m_Contacts.AddTail(c);
                continue;
            }
            // A user without a key is an ignore entry.
            SIgnoreListItem item(c->m_Info.m_dwUID);
            item.m_strNick = c->m_Info.m_strNick;
            item.m_strFirst = c->m_Info.m_strFirst;
            item.m_strLast = c->m_Info.m_strLast;
            item.m_strEMail = c->m_Info.m_strEMail;
            data->m_Ignores.AddTail(item);
            delete c;
        }
    } catch (NetException&) {
        return FALSE;
    }
    return TRUE;
}
