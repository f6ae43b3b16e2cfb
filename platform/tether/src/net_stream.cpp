// Typed items over channels, files and encrypted records.
#include "net_stream.h"
#include "record_codec.h"
#include "stream_codec.h"

#include "sigilon.h"

#include <string>
#include <vector>

namespace {

// The stream as the codec's source and sink.
class Source : public tether::ByteSource {
public:
    explicit Source(SStream& s) : s_(s) {}
    void read(void* dst, size_t n) override { s_.Read(dst, DWORD(n)); }

private:
    SStream& s_;
};

class Sink : public tether::ByteSink {
public:
    explicit Sink(SStream& s) : s_(s) {}
    void write(const void* src, size_t n) override { s_.Write(src, DWORD(n)); }

private:
    SStream& s_;
};

template <class F>
auto decoding(F f) -> decltype(f()) {
    try {
        return f();
    } catch (tether::CodecFailure&) {
        throw NetException(NET_BAD_DATA);
    }
}

}  // namespace

SStream::SStream(SNetChannel* channel, int mode)
    : m_pChannel(channel), m_pFile(NULL), m_Mode(mode), m_TextLimit(tether::kDefaultTextLimit) {}

SStream::SStream(CFile* file, int mode)
    : m_pChannel(NULL), m_pFile(file), m_Mode(mode), m_TextLimit(tether::kDefaultTextLimit) {}

SStream::~SStream() {}

void SStream::Write(const void* buffer, DWORD length, DWORD ms, int) {
    if (length == 0) return;
    if (m_pChannel) m_pChannel->Write(buffer, length, ms);
    else if (m_pFile) m_pFile->Write(buffer, length);
    else throw NetException(NET_BROKEN);
}

void SStream::Read(void* buffer, DWORD length, DWORD ms, int) {
    if (length == 0) return;
    if (m_pChannel) {
        m_pChannel->Read(buffer, length, ms);
    } else if (m_pFile) {
        // A file that ends inside an item is damaged.
        if (m_pFile->Read(buffer, length) != length) throw NetException(NET_BROKEN);
    } else {
        throw NetException(NET_BROKEN);
    }
}

void SStream::PutU32(DWORD v) {
    Sink out(*this);
    tether::put_u32(out, v);
}

DWORD SStream::GetU32() {
    Source in(*this);
    return tether::get_u32(in);
}

SStream& SStream::operator<<(BYTE v) { Sink o(*this); tether::put_u8(o, v); return *this; }
SStream& SStream::operator<<(char v) { return *this << BYTE(v); }
SStream& SStream::operator<<(signed char v) { return *this << BYTE(v); }
SStream& SStream::operator<<(WORD v) { Sink o(*this); tether::put_u16(o, v); return *this; }
SStream& SStream::operator<<(short v) { return *this << WORD(v); }
SStream& SStream::operator<<(DWORD v) { PutU32(v); return *this; }
SStream& SStream::operator<<(long v) { PutU32(DWORD(v)); return *this; }
SStream& SStream::operator<<(unsigned int v) { PutU32(DWORD(v)); return *this; }
SStream& SStream::operator<<(int v) { PutU32(DWORD(v)); return *this; }

SStream& SStream::operator<<(const CString& s) {
    Sink o(*this);
    tether::put_text(o, (LPCSTR)s, uint32_t(s.GetLength()));
    return *this;
}

SStream& SStream::operator<<(LPCSTR s) {
    Sink o(*this);
    tether::put_text(o, s ? s : "", s ? uint32_t(lstrlenA(s)) : 0);
    return *this;
}

SStream& SStream::operator<<(const CTime& t) { WriteTime(t.GetTime()); return *this; }

SStream& SStream::operator>>(BYTE& v) { Source i(*this); v = tether::get_u8(i); return *this; }
SStream& SStream::operator>>(char& v) { BYTE b; *this >> b; v = char(b); return *this; }
SStream& SStream::operator>>(signed char& v) { BYTE b; *this >> b; v = (signed char)b; return *this; }
SStream& SStream::operator>>(WORD& v) { Source i(*this); v = tether::get_u16(i); return *this; }
SStream& SStream::operator>>(short& v) { WORD w; *this >> w; v = short(w); return *this; }
SStream& SStream::operator>>(DWORD& v) { v = GetU32(); return *this; }
SStream& SStream::operator>>(long& v) { v = long(GetU32()); return *this; }
SStream& SStream::operator>>(unsigned int& v) { v = (unsigned int)GetU32(); return *this; }
SStream& SStream::operator>>(int& v) { v = int(GetU32()); return *this; }

SStream& SStream::operator>>(CString& s) {
    Source in(*this);
    std::string text;
    decoding([&] { tether::get_text(in, m_TextLimit, text); return 0; });
    s = CString(text.data(), int(text.size()));
    return *this;
}

SStream& SStream::operator>>(CTime& t) { t = CTime(ReadTime()); return *this; }

void SStream::WriteTime(time_t t) { PutU32(DWORD(t)); }

time_t SStream::ReadTime() { return time_t(GetU32()); }

// ---------------------------------------------------------------------------

RC4Stream::RC4Stream(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey)
    : SStream(channel, 2), m_Out(sendKey ? sendKey->GetSession() : nullptr),
      m_In(recvKey ? recvKey->GetSession() : nullptr) {}

RC4Stream::RC4Stream(SNetChannel* channel, CryptoKey& sendKey, CryptoKey& recvKey)
    : SStream(channel, 2), m_Out(sendKey.GetSession()), m_In(recvKey.GetSession()) {}

RC4Stream::~RC4Stream() {}

void RC4Stream::Write(const void* buffer, DWORD length, DWORD ms, int) {
    if (!m_pChannel || !m_Out || !m_Out->out.ready()) throw NetException(NET_BROKEN);
    sig::Direction& d = m_Out->out;
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.broken()) throw NetException(NET_BROKEN);
    const BYTE* p = static_cast<const BYTE*>(buffer);
    std::vector<uint8_t>& frame = d.scratch;
    do {
        DWORD n = length > tether::kMaxRecord ? tether::kMaxRecord : length;
        if (!tether::seal_frame(d, p, n, frame)) {
            d.set_broken();
            throw NetException(NET_BROKEN);
        }
        try {
            m_pChannel->Write(frame.data(), DWORD(frame.size()), ms);
        } catch (...) {
            // Part of a record may be on the wire: nothing after it would open.
            d.set_broken();
            throw;
        }
        p += n;
        length -= n;
    } while (length);
}

void RC4Stream::ReadPart(void* p, DWORD n, const NetDeadline& dl, bool started) {
    sig::Direction& d = m_In->in;
    DWORD done = 0;
    while (done < n) {
        try {
            done += m_pChannel->ReadSome(static_cast<BYTE*>(p) + done, n - done, dl.Left());
        } catch (NetException& e) {
            // A time-out before the record began leaves the stream usable;
            // one inside a record does not.
            if (started || done || e.GetCode() != NET_TIMEOUT) d.set_broken();
            throw;
        }
    }
}

void RC4Stream::ReadRecord(const NetDeadline& dl) {
    sig::Direction& d = m_In->in;
    uint8_t head[tether::kRecordHead];
    ReadPart(head, sizeof head, dl, false);
    uint32_t n = 0;
    if (tether::parse_frame_head(head, &n) != tether::HeadResult::ok) {
        d.set_broken();
        throw NetException(NET_BAD_DATA);
    }
    d.pending.resize(size_t(n) + tether::kRecordTag);
    d.pending_pos = 0;
    ReadPart(d.pending.data(), DWORD(d.pending.size()), dl, true);
    if (!tether::open_frame(d, head, d.pending.data(), n)) {
        d.pending.clear();
        throw NetException(NET_BROKEN);
    }
    d.pending.resize(n);
}

void RC4Stream::Read(void* buffer, DWORD length, DWORD ms, int) {
    if (!m_pChannel || !m_In || !m_In->in.ready()) throw NetException(NET_BROKEN);
    sig::Direction& d = m_In->in;
    std::lock_guard<std::mutex> lock(d.mu);
    NetDeadline dl(ms == NET_DEFAULT_TIMEOUT ? m_pChannel->GetTimeout() : ms);
    BYTE* p = static_cast<BYTE*>(buffer);
    while (length) {
        if (d.broken()) throw NetException(NET_BROKEN);
        if (d.pending_left() == 0) {
            ReadRecord(dl);
            continue;
        }
        DWORD take = DWORD(d.pending_left()) < length ? DWORD(d.pending_left()) : length;
        memcpy(p, d.pending.data() + d.pending_pos, take);
        d.pending_pos += take;
        p += take;
        length -= take;
    }
    if (d.pending_left() == 0 && !d.pending.empty()) {
        d.pending.clear();
        d.pending_pos = 0;
    }
}
