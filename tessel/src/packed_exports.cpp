// Exported forms of the packed text and the message-body helpers.
#include <tessel.h>
#include "packed_text.h"

#include <vector>

int PackUnicode(WORD* src, int count, BYTE* out, int outSize) {
    return packed_text::Pack(src, count, out, outSize);
}

int UnpackUnicode(BYTE* in, int len, WORD* out, int outChars) {
    return packed_text::Unpack(in, len, out, outChars);
}

int GetValidTextPostion(CString& text) {
    return packed_text::BodyOffset(reinterpret_cast<const unsigned char*>((LPCSTR)text), text.GetLength());
}

CString GetAsciiText(CString& text, UINT) {
    int pos = GetValidTextPostion(text);
    CString body = text.Mid(pos);
    if (pos <= 6) return body;

    BYTE* packed = reinterpret_cast<BYTE*>(const_cast<char*>((LPCSTR)body));
    int chars = UnpackUnicode(packed, body.GetLength(), NULL, 0);
    if (chars == 0) return body;
    std::vector<WORD> wide(chars);
    chars = UnpackUnicode(packed, body.GetLength(), wide.data(), chars);
    LPCWSTR w = reinterpret_cast<LPCWSTR>(wide.data());
    int n = WideCharToMultiByte(CP_ACP, 0, w, chars, NULL, 0, NULL, NULL);
    if (chars == 0 || n == 0) return body;
    CString ansi;
    WideCharToMultiByte(CP_ACP, 0, w, chars, ansi.GetBuffer(n), n, NULL, NULL);
    ansi.ReleaseBuffer(n);
    return ansi;
}
