#include "raw_request.h"

#include <afx.h>
#include <afxfile.h>

#include <string.h>

#include "wire/packet_format.h"

namespace {

class RawRequest : public STransaction {
public:
    RawRequest(HWND owner, WORD code, const std::vector<BYTE>& body, WORD flags)
        : STransaction(1, owner), m_Code(code), m_Body(body), m_Flags(flags) {
        m_bQueued = TRUE;
        m_pWriter = Write;
        m_pReader = Read;
    }
    WORD GetCode() const override { return m_Code; }

    static void Write(CFile* file, void* self, WORD* flags) {
        RawRequest* r = static_cast<RawRequest*>(self);
        if (!r->m_Body.empty()) file->Write(r->m_Body.data(), (UINT)r->m_Body.size());
        *flags |= r->m_Flags;
    }
    static BOOL Read(CFile* file, void* self) {
        RawRequest* r = static_cast<RawRequest*>(self);
        size_t left = (size_t)(file->GetLength() - file->GetPosition());
        r->m_Reply.resize(left);
        if (left) file->Read(r->m_Reply.data(), (UINT)left);
        r->m_bReplied = true;
        return TRUE;
    }

    WORD m_Code;
    std::vector<BYTE> m_Body;
    WORD m_Flags;
    std::vector<BYTE> m_Reply;
    bool m_bReplied = false;
};

const NET_INFO kLegTag = {3, 1, 61, 0};

}  // namespace

RawReply Ask(SServerSession& session, WORD code, const std::vector<BYTE>& body, WORD flags, DWORD ms) {
    MessageLog owner;
    RawRequest r(owner.Wnd(), code, body, flags);
    RawReply out;
    session.SendRequest(&r, SServerSession::kServerRequestTimeout);
    PostedMessage m;
    out.done = owner.Wait(WM_TRANSACTION_DONE(code), ms, &m);
    if (!out.done) {
        r.CancelAll();
        owner.Wait(WM_TRANSACTION_DONE(code), 2000);
        return out;
    }
    out.status = (DWORD)m.wp;
    out.replied = r.m_bReplied;
    out.bytes = r.m_Reply;
    return out;
}

std::vector<BYTE> CallbackBody(DWORD peer, WORD port) {
    std::vector<BYTE> b;
    packet::Writer w(b);
    w.u32(peer);
    w.u16(port);
    return b;
}

std::vector<BYTE> RelayBody(DWORD peer, WORD service) { return CallbackBody(peer, service); }

std::vector<BYTE> DetailsBody(DWORD asked) {
    std::vector<BYTE> b;
    packet::Writer(b).u32(asked);
    return b;
}

std::vector<BYTE> RemoveBody(const std::vector<DWORD>& uids) {
    std::vector<BYTE> b;
    packet::Writer w(b);
    w.u8(0);
    w.u8((BYTE)uids.size());
    for (DWORD u : uids) w.u32(u);
    return b;
}

bool WaitForCode(TestSink& sink, WORD code, DWORD ms, std::vector<BYTE>* body, size_t nth) {
    DWORD start = GetTickCount();
    for (;;) {
        size_t seen = 0;
        for (const PushRecord& p : sink.Pushes())
            if (p.code == code && seen++ == nth) {
                if (body) *body = p.body;
                return true;
            }
        if (GetTickCount() - start >= ms) return false;
        Sleep(20);
    }
}

size_t CountCode(TestSink& sink, WORD code) {
    size_t n = 0;
    for (const PushRecord& p : sink.Pushes()) n += p.code == code;
    return n;
}

bool LatestRecord(TestSink& sink, DWORD uid, DynamicUserInfo* out) {
    bool found = false;
    for (const PushRecord& p : sink.Pushes()) {
        std::vector<DynamicUserInfo> list;
        if (p.code != 9 || !ReadStatusList(p.body, &list)) continue;
        for (const DynamicUserInfo& r : list)
            if (r.m_dwUID == uid) *out = r, found = true;
    }
    return found;
}

int Leg::ReadResult(DWORD ms) {
    BYTE word[2];
    try {
        channel->Read(word, 2, ms);
    } catch (NetException&) {
        return -1;
    }
    return word[0] | word[1] << 8;
}

bool Leg::ClosedWithin(DWORD ms) {
    BYTE b;
    try {
        channel->Read(&b, 1, ms);
    } catch (NetException& e) {
        return e.GetCode() == NET_BROKEN;
    }
    return false;
}

std::unique_ptr<Leg> OpenLeg(WORD port, const relay::Leg& leg) {
    std::unique_ptr<Leg> l(new Leg);
    l->channel.reset(new STcpChannel(kLegTag));
    std::vector<uint8_t> bytes;
    relay::EncodeLeg(leg, bytes);
    try {
        l->channel->Connect("127.0.0.1", port, 5000);
        l->channel->Write(bytes.data(), (DWORD)bytes.size(), 5000);
    } catch (NetException&) {
        return nullptr;
    }
    return l;
}

relay::Leg MakeLeg(DWORD own, DWORD peer, WORD service, const BYTE* token) {
    relay::Leg l;
    l.own = own;
    l.peer = peer;
    l.service = service;
    if (token) memcpy(l.token, token, relay::kTokenSize);
    return l;
}
