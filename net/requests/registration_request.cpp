/*
 * Runs a single request and reply with the server on a channel of its own, for registering a user
 * and for fetching an account, before any login. Start runs the exchange on a worker and Exchange
 * runs it on the calling thread; both go through Run, which calls ExchangeOnChannel and turns its
 * outcome into a status. The derived requests supply only the body writer and reader. Request and
 * worker share an SRegistrationState, whose lock guards the owner pointer and the channel, so the
 * worker can outlive the request.
 */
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

#include "wire/packet_format.h"
#include "session/key_cipher.h"
#include "thread/worker_threads.h"

namespace {

const NET_INFO kRegistrationTag = {1, 1, 0, 1};

// Appends the lowest byte first: 260 becomes 04 01 00 00.
void Put32(std::vector<BYTE>& v, DWORD x) {
    for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}

// The CMemFile's bytes after its position.
DWORD Left(CMemFile* f) { return DWORD(f->GetLength() - f->GetPosition()); }

// Runs step on the request while it is there; a request gone ends the exchange.
template <class Step>
void WithRequest(SRegistrationState& state, Step step) {
    // The lock is held for the whole step, and the destructor needs it too, so the request cannot
    // go away in the middle. Steps should not wait on the network, because Cancel needs the same
    // lock to reach the channel.
    CSingleLock hold(&state.lock, TRUE);
    if (state.owner == NULL) throw NetException(NET_CANCELLED);
    step(*state.owner);
}

}  // namespace

// Taking a pointer off the list does not free the contact, so each one is deleted through its real
// type.
SFetchAccountData::~SFetchAccountData() {
    while (!m_Contacts.IsEmpty()) delete static_cast<SFetchedContact*>(m_Contacts.RemoveHead());
    m_Ignores.RemoveAll();
}

SRegistrationState::SRegistrationState(const SConnectionSettings& s, DWORD reply)
    : settings(s), replyTimeout(reply) {}

// Runs when the last holder lets go, which may be the worker and not the request.
SRegistrationState::~SRegistrationState() {
    delete channel;
    if (hServerKey) SCrypto::DestroyKey(hServerKey);
}

// m_pState has to be declared before the members that are initialised from it. Start sets
// m_hServerKey while the exchange reads state.hServerKey, so the member must be bound to the
// state's field and not hold a copy.
SRegistrationRequest::SRegistrationRequest(DWORD uid, const SConnectionSettings& settings, HWND owner)
    : STransaction(uid, owner), m_pState(std::make_shared<SRegistrationState>(settings, kReplyTimeout)),
      m_Settings(m_pState->settings), m_pfnWrite(NULL), m_pfnRead(NULL), m_pData(NULL),
      m_hServerKey(m_pState->hServerKey), m_ReplyTimeout(m_pState->replyTimeout) {
    m_pState->owner = this;
}

SRegistrationRequest::~SRegistrationRequest() {
    // A worker that ends in time reports here; one still inside a call that
    // does not end keeps the state (the channel, the server key) and reports
    // to nobody.
    if (SWorkerThreads::CountOthers(this) > 0) {
        // The wait comes before the lock is taken, because a worker needs that lock itself to
        // finish.
        CancelAll();
        SWorkerThreads::Wait(this, SWorkerThreads::OwnerWait());
    }
    CSingleLock hold(&m_pState->lock, TRUE);
    // From here WithRequest throws and Run finds no owner, so a late worker no longer touches the
    // request.
    m_pState->owner = NULL;
    m_bWorkersHoldTheirState = TRUE;
}

LPCSTR SRegistrationRequest::s_ServerKeyPath = NULL;

// Returns 0 if there is no key. Detach gives up the handle, which Start stores for the state's
// destructor to destroy.
DWORD SRegistrationRequest::LoadServerKey(LPCSTR path) {
    CString where = path ? CString(path) : GetRegFullPath(1);
    SCrypto crypto(where, HKEY_CURRENT_USER);
    CryptoKey key;
    if (!crypto.LoadKey("ServerKey", key)) return 0;
    return key.Detach();
}

void SRegistrationRequest::Cancel() {
    STransaction::Cancel();
    CSingleLock hold(&m_pState->lock, TRUE);
    // The flag is set under the lock, together with the look at the channel, so the cancel is seen
    // either by the channel or by the worker that is about to set one.
    InterlockedExchange(&m_pState->cancelled, 1);
    if (m_pState->channel) m_pState->channel->Cancel();
}

void SRegistrationRequest::Start() {
    if (m_hServerKey == 0) m_hServerKey = LoadServerKey(s_ServerKeyPath);
    // Without a key of the server there is nobody to prove anything to.
    if (m_hServerKey == 0) {
        m_Status = TX_ERROR;
        Notify();
        return;
    }
    // The worker's lambda captures the shared state and not the request, which keeps the state
    // alive if the request is deleted first.
    std::shared_ptr<SRegistrationState> state = m_pState;
    if (!StartWorker([state] { Run(*state, TRUE); })) Notify();
}

BOOL SRegistrationRequest::Exchange() { return Run(*m_pState, FALSE); }

BOOL SRegistrationRequest::Run(SRegistrationState& state, BOOL notify) {
    {
        CSingleLock hold(&state.lock, TRUE);
        if (state.owner != NULL) state.owner->m_Status = TX_OK;
    }
    int failure = 0;   // a channel failure's code, or -1 for another exception
    try {
        ExchangeOnChannel(state);
    } catch (NetException& e) {
        // Code 0 is replaced because 0 in failure means that nothing went wrong.
        failure = e.GetCode() ? e.GetCode() : NET_BROKEN;
    } catch (CException* e) {
        e->Delete();
        failure = -1;
    }
    SNetChannel* gone = NULL;
    CSingleLock hold(&state.lock, TRUE);
    // The channel is taken out of the state under the lock and deleted after the unlock: Cancel
    // cannot meet a deleted channel, and does not have to wait for the deletion.
    gone = state.channel;
    state.channel = NULL;
    SRegistrationRequest* r = state.owner;
    if (r != NULL) {
        if (failure > 0) r->SetStatusFrom(NetException(failure));
        else if (failure < 0) r->m_Status = r->m_bCancelled ? TX_CANCELLED : TX_BROKEN;
        // A cancel wins over every other outcome, even over an exchange that had already
        // succeeded.
        if (r->m_bCancelled) r->m_Status = TX_CANCELLED;
    }
    // Worked out before Notify, since r may no longer exist afterwards.
    const BOOL ok = r != NULL && r->m_Status == TX_OK;
    // Nothing of the request is read after the post: the receiver may free it.
    if (r != NULL && notify) r->Notify();
    hold.Unlock();
    delete gone;
    return ok;
}

// Reports failure by throwing; a refusal by the server returns normally and shows only in the
// request's status. The request is touched only inside WithRequest, and the network calls lie
// between those steps.
void SRegistrationRequest::ExchangeOnChannel(SRegistrationState& state) {
    WithRequest(state, [&](SRegistrationRequest& r) {
        if (!r.m_pData || !r.m_pfnWrite || !r.m_pfnRead || !state.hServerKey) throw NetException(NET_BROKEN);
    });
    // The state holds the channel from here and deletes it.
    SNetChannel* channel = CreateChannel(kRegistrationTag, &state.settings, FALSE, FALSE).release();
    {
        CSingleLock hold(&state.lock, TRUE);
        state.channel = channel;
        // A Cancel before the channel was set could not reach it.
        if (state.cancelled && channel) channel->Cancel();
    }
    if (!channel || state.cancelled) throw NetException(NET_CANCELLED);
    channel->Connect(state.settings.m_ServerAddress, WORD(state.settings.GetPort()), kConnectTimeout);

    // One key object for both directions: UID 0 (nobody has logged in).
    CryptoKey key(0, state.hServerKey);
    CMemFile keyBlock(256);
    std::vector<BYTE> content;
    size_t plain = 0;
    WORD flags = 0;
    WORD code = 0;
    // The personal key and the request's part are the request's: taken while it is there.
    WithRequest(state, [&](SRegistrationRequest& r) {
        const DWORD personalKey = r.m_pData->m_hKey;
        if (SendKey(&keyBlock, &key, 0, personalKey) != 0) throw NetException(NET_BROKEN);
        CryptoKey personal(0, personalKey);
        DWORD blobLength = personal.GetPLength();
        BYTE* blob = personal.GetPBlob();
        // The blob is freed here on both paths, before the throw and after the copy into content.
        if (!blob || blobLength == 0 || blobLength > kMaxPublicBlob) {
            free(blob);
            throw NetException(NET_BROKEN);
        }
        Put32(content, blobLength);
        content.insert(content.end(), blob, blob + blobLength);
        free(blob);
        // Marks where the public key ends and the request's own part begins: a blob of 148 bytes
        // gives 152 with its length field. SealPacket needs this boundary.
        plain = content.size();
        CMemFile part(1024);
        r.m_pfnWrite(&part, &r, &flags);
        content.insert(content.end(), part.GetBuffer(), part.GetBuffer() + (size_t)part.GetLength());
        code = r.GetCode();
    });

    packet::Header h;
    h.uid = 0;
    h.version = PackVerInfo();
    h.code = code;
    h.sequence = 0;
    h.requestFlags = WORD(flags | packet::RF_KEY_BLOCK);
    if (packet::TooLong((size_t)keyBlock.GetLength(), content.size() + packet::kTagSize))
        throw NetException(NET_BROKEN);
    std::vector<uint8_t> pkt;
    packet::ComposePacket(h, keyBlock.GetBuffer(), (size_t)keyBlock.GetLength(), content.data(), content.size(),
                          pkt);
    packet::SetSendFlags(pkt.data(), state.settings.m_bUseProxy != FALSE, false);
    SKeyCipher cipher(&key);
    if (!packet::SealPacket(pkt.data(), pkt.size(), plain, cipher)) throw NetException(NET_BROKEN);
    channel->Write(pkt.data(), (DWORD)pkt.size(), state.replyTimeout);

    // The reply: its header, the key block, the body.
    NetDeadline dl(state.replyTimeout);
    std::vector<uint8_t> reply(packet::kHeaderSize);
    // Both reads of the reply share one deadline, so a slow header leaves less time for the rest.
    // The write before it had the full time-out to itself.
    channel->Read(reply.data(), (DWORD)reply.size(), dl.Left());
    packet::Header got;
    packet::FrameCheck frame = packet::CheckFrame(reply.data(), &got);
    // A refusal has no keys to tag it with: a one-byte key block and nothing more.
    bool refusal = frame == packet::FRAME_NO_TAG && got.keyLength == 1 && got.bodyLength == 0;
    // The header is checked before its lengths are used to size the buffer.
    if (frame != packet::FRAME_OK && !refusal) throw NetException(NET_BROKEN);
    reply.resize(packet::PacketLength(got));
    channel->Read(reply.data() + packet::kHeaderSize, (DWORD)(reply.size() - packet::kHeaderSize), dl.Left());
    // Taken after the resize, which may move the buffer and would leave an earlier pointer
    // dangling.
    const BYTE* block = reply.data() + packet::kHeaderSize;
    WithRequest(state, [&](SRegistrationRequest& r) {
        if (refusal) {
            // A refusal has a key length of 1, so this one byte was read and may be looked at.
            if (block[0] != tether::kHsRefused) throw NetException(NET_BROKEN);
            // The server holds another key for this user, or this one already.
            r.m_Status = TX_KEY_REFUSED;
            r.m_Result = TX_KEY_REFUSED;
            // Leaves only this step; Run then sees a status other than TX_OK and returns FALSE.
            return;
        }
        // The cipher works on this key object, so the server's key block has to be processed
        // before OpenPacket can use it.
        if (got.keyLength == 0 || RecvKeyReply(block, got.keyLength, &key, NULL) != 0)
            throw NetException(NET_BROKEN);
        if (!packet::OpenPacket(reply.data(), reply.size(), cipher)) throw NetException(NET_BROKEN);
        // Decoded again because the checks below must see the header as it stands after opening.
        packet::DecodeHeader(reply.data(), &got);
        if (got.sequenceCopy != 0 || got.connection != 0 || got.code != code) throw NetException(NET_BROKEN);
        size_t n = packet::ContentLength(got);
        // The file reads directly from the reply buffer without owning it, so reply must outlive
        // body.
        CMemFile body(reply.data() + packet::kHeaderSize + got.keyLength, (UINT)n, 0);
        BOOL read = FALSE;
        try {
            read = r.m_pfnRead(&body, &r);
        } catch (NetException&) {
            // A body that breaks off is handled like one the reader rejects: both become
            // NET_BROKEN below.
            read = FALSE;
        }
        if (!read) throw NetException(NET_BROKEN);
    });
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
        // The server's own number becomes the status. TRUE says that the reply was well formed,
        // not that the user was registered.
        self->m_Status = status;
        return TRUE;
    }
    // Both values are read into locals first, so a short body or a bad UID leaves the caller's
    // data unchanged.
    DWORD uid = 0;
    CString text;
    s >> uid >> text;
    // UIDs start at 10000: 9999 fails the reply and 10000 is accepted.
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
    // The same byte order as Put32, lowest byte first.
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
        // The caller's record is replaced only after this check, so an answer about another user
        // does not reach it.
        if (own.m_dwUID != self->m_Uid) throw NetException(NET_BAD_DATA);
        *data->m_pInfo = own;
        // The user blocks everybody outside his list: the UID-0 entry says so.
        if (own.m_bFilterNonContacts) data->m_Ignores.AddTail(SIgnoreListItem(0));
        DWORD count = 0;
        // The smallest entry is 4 + 115 + 3 + 4 = 126 bytes, so with 1260 bytes left a count of 10
        // passes and 11 is refused before a contact is allocated.
        s >> count;
        // Each user takes at least his UID, 23 empty texts and 3 bytes, and a key length.
        if (count > kMaxContacts || count > Left(body) / (4 + 23 * 5 + 3 + 4)) throw NetException(NET_BAD_DATA);
        for (DWORD i = 0; i < count; ++i) {
            SFetchedContact* c = new SFetchedContact;
            try {
                c->m_Info.Receive(s);
                s >> c->m_KeyLength;
                // The key length is held against the bytes still in the body, so the malloc below
                // cannot exceed what the reply can fill.
                if (c->m_Info.m_dwUID < 10000 || c->m_KeyLength > kMaxPublicBlob || c->m_KeyLength > Left(body))
                    throw NetException(NET_BAD_DATA);
                if (c->m_KeyLength) {
                    c->m_pKey = (BYTE*)malloc(c->m_KeyLength);
                    if (!c->m_pKey) throw NetException(NET_BAD_DATA);
                    s.Read(c->m_pKey, c->m_KeyLength);
                }
            } catch (...) {
                // Until the contact is in the list this loop owns it, so it is freed here before
                // the exception goes on.
                delete c;
                throw;
            }
            if (c->m_KeyLength) {
                // The list owns the contact from here, and the destructor of SFetchAccountData
                // frees it.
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
        // Entries added before the failure stay in the lists, so the data counts as complete only
        // after TRUE with a status of 0.
        return FALSE;
    }
    return TRUE;
}
