/*
 * Turns the rich edit's contents into message text and back. Outgoing text is either read as plain
 * bytes or streamed out as UTF-16, trimmed and packed; both get a tag, and the packed form also a
 * header with format and own nick. Incoming text is parsed for the start of its body, the format
 * is applied, and the body is inserted as it stands or unpacked and streamed in. The stream
 * callbacks work on a buffer passed as the cookie. m_format, set by InitFormat or adopted from a
 * shown message, is what the packed header carries.
 */
#include "text/message_edit.h"

#include <tessel.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quarry.h"

IMPLEMENT_DYNAMIC(CMessageEdit, CRichEditCtrl)

namespace {

const char kTag[] = "EN:";

// Copies by length, so zero bytes inside a packed body survive.
std::string Bytes(const CString& s) { return std::string((LPCSTR)s, (size_t)s.GetLength()); }

const unsigned char* U(const CString& s) { return reinterpret_cast<const unsigned char*>((LPCSTR)s); }

}  // namespace

CMessageEdit::CMessageEdit() : m_pDirectory(NULL) {}

CMessageEdit::~CMessageEdit() {}

// The default format is shared, so a fallback assigned here also serves later callers of
// Default(). The fallback is the control's own format, or a zeroed one without a window, with
// black text and a fixed height.
void CMessageEdit::InitFormat() {
    SMessageCharFormat& def = SMessageCharFormat::Default();
    if (!def.m_bValid && !def.Load()) {
        CHARFORMATA cf;
        memset(&cf, 0, sizeof cf);
        if (m_hWnd) GetDefaultCharFormat(cf);
        cf.crTextColor = RGB(0, 0, 0);
        cf.yHeight = SMessageCharFormat::kFallbackHeight;
        def.Assign(cf);
    }
    m_format = def;
}

// A database error gives an empty nick, which AddHeader passes on just as if no nick had been
// asked for.
CString CMessageEdit::OwnNick() {
    UserInfo self;
    if (SDBSelfInfo().GetSelfInfo(self) != 0) return CString();
    return self.m_strNick;
}

void CMessageEdit::AddHeader(CString& text, const SMessageCharFormat& format, BOOL withNick) {
    std::string nick = withNick ? Bytes(OwnNick()) : std::string();
    std::string out = message_text::AddHeader(Bytes(text), Bytes(format.m_strText), nick);
    text = CString(out.data(), (int)out.size());
}

LONG CMessageEdit::StreamOutUnicode(SOutBuffer* out) {
    EDITSTREAM es = {(DWORD_PTR)out, 0, &CMessageEdit::StreamOutCallback};
    return (LONG)SendMessage(EM_STREAMOUT, SF_TEXT | SF_UNICODE, (LPARAM)&es);
}

LONG CMessageEdit::StreamInUnicode(SInBuffer* in, int flags) {
    EDITSTREAM es = {(DWORD_PTR)in, 0, &CMessageEdit::StreamInCallback};
    return (LONG)SendMessage(EM_STREAMIN, SF_TEXT | SF_UNICODE | flags, (LPARAM)&es);
}

DWORD CALLBACK CMessageEdit::StreamOutCallback(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done) {
    SOutBuffer* out = reinterpret_cast<SOutBuffer*>(cookie);
    *done = 0;
    if (cb <= 0) return 0;
    // The control delivers the text in pieces, and each is appended. The result of realloc is
    // checked before out->data is replaced, because a failed realloc leaves the old block
    // allocated. The nonzero return then stops the stream, and the failed flag makes PackedBody
    // return an empty string.
    BYTE* grown = static_cast<BYTE*>(realloc(out->data, (size_t)out->size + (size_t)cb));
    if (grown == NULL) {
        out->failed = TRUE;
        return 1;
    }
    out->data = grown;
    memcpy(out->data + out->size, buf, (size_t)cb);
    out->size += cb;
    *done = cb;
    return 0;
}

DWORD CALLBACK CMessageEdit::StreamInCallback(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done) {
    SInBuffer* in = reinterpret_cast<SInBuffer*>(cookie);
    *done = cb <= 0 ? 0 : (LONG)message_text::StreamInChunk(in->data, in->total, &in->left, buf, (size_t)cb);
    return 0;
}

CString CMessageEdit::PackedBody(const SOutBuffer& units) {
    if (units.failed || units.data == NULL) return CString();
    // Two bytes make one UTF-16 unit: 10 streamed bytes give 5 units. TrimUnits then narrows these
    // to the range from b up to but excluding e.
    size_t count = (size_t)units.size / 2;
    std::vector<WORD> text(count);
    if (count) memcpy(text.data(), units.data, count * 2);
    size_t b = 0, e = 0;
    message_text::TrimUnits(text.data(), count, &b, &e);
    if (e <= b) return CString();
    // The first call, without a buffer, only asks for the size; the second fills the buffer. The
    // string is built with the length n, so it does not end at a zero byte.
    int need = PackUnicode(text.data() + b, (int)(e - b), NULL, 0);
    if (need <= 0) return CString();
    std::vector<BYTE> packed((size_t)need + 1);
    int n = PackUnicode(text.data() + b, (int)(e - b), packed.data(), need);
    return CString(reinterpret_cast<LPCSTR>(packed.data()), n);
}

void CMessageEdit::GetMessageText(CString& out, BOOL packed) {
    if (packed) {
        SOutBuffer units;
        StreamOutUnicode(&units);
        out = PackedBody(units);
    } else {
        GetWindowText(out);
        out.TrimLeft();
        out.TrimRight();
    }
    // The tag goes in after trimming and before the header is built, so AddHeader sees tag and
    // body together. Plain text " hi " ends up as "EN:hi".
    out.Insert(0, kTag);
    if (packed) AddHeader(out, m_format, TRUE);
}

void CMessageEdit::GetMessageTextFor(CString& out, DWORD uid) {
    DynamicUserInfo info;
    BYTE protocol = 0;
    // Without a directory the protocol stays 0 and the text goes out plain. Protocol 1 is plain
    // too; 2 and above get the packed form.
    if (m_pDirectory) {
        m_pDirectory->GetUserNetInfo(uid, &info);
        protocol = info.m_bProtocol;
    }
    GetMessageText(out, protocol > 1);
}

void CMessageEdit::ShowMessageText(const CString& encoded, BOOL replace, BOOL adoptFormat,
                                   const SMessageCharFormat& defaultFormat) {
    message_text::Layout layout = message_text::Parse(U(encoded), (size_t)encoded.GetLength());
    size_t pos = layout.body;
    SMessageCharFormat format = defaultFormat;
    std::string formatText;
    // Parsed into a separate copy, so a format text that fails halfway cannot leave its traces in
    // format.
    SMessageCharFormat sender = defaultFormat;
    if (pos >= 6 && message_text::FormatTextOf(U(encoded), (size_t)encoded.GetLength(), &formatText) &&
        sender.FromText(formatText.data(), formatText.size()))
        format = sender;
    // The height is always the local default, so a sender's format cannot change the text size.
    format.yHeight = SMessageCharFormat::Default().yHeight;
    format.ToText();
    if (adoptFormat) m_format = format;
    // Set before the text goes in: the default format when the whole content is replaced,
    // otherwise that of the selection about to be overwritten.
    if (replace) SetDefaultCharFormat(format);
    else SetSelectionCharFormat(format);

    CString body = encoded.Mid((int)pos);
    if (body.IsEmpty() || pos < 7) {
        if (replace) SetWindowText(body);
        else SendMessage(EM_REPLACESEL, TRUE, (LPARAM)(LPCSTR)body);
        return;
    }
    BYTE* packed = reinterpret_cast<BYTE*>(const_cast<char*>((LPCSTR)body));
    int chars = UnpackUnicode(packed, body.GetLength(), NULL, 0);
    std::vector<WORD> wide((size_t)chars + 1);
    chars = UnpackUnicode(packed, body.GetLength(), wide.data(), chars);
    // Sizes are in bytes: 5 characters make 10. Both the buffer and wide are locals, which
    // suffices because SendMessage returns only after the stream has been read.
    SInBuffer in = {reinterpret_cast<const BYTE*>(wide.data()), (size_t)chars * 2, (size_t)chars * 2};
    StreamInUnicode(&in, replace ? 0 : SFF_SELECTION);
}

// When no nick is found, out keeps its earlier value.
BOOL CMessageEdit::GetNickFromText(const CString& encoded, CString& out) {
    std::string nick;
    if (!message_text::NickFromText(U(encoded), (size_t)encoded.GetLength(), &nick)) return FALSE;
    out = CString(nick.data(), (int)nick.size());
    return TRUE;
}
