// Bounds on the names that reach the contact list from outside.
#include "contacts/contact_list.h"

namespace contact_names {

namespace {

const char kSeparator[] = "*|";

BOOL IsPlainText(LPCSTR text, int maxLength) {
    if (!text || !*text) return FALSE;
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) return FALSE;
        if (++n > maxLength) return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL IsAcceptableGroupName(LPCSTR name) {
    return IsPlainText(name, kMaxGroupName) && SContactList::NotInListGroup().CompareNoCase(name) != 0;
}

BOOL IsAcceptableDisplayName(LPCSTR name) {
    return IsPlainText(name, kMaxDisplayName) && !strstr(name, kSeparator);
}

CString CleanReceivedNick(LPCSTR nick) {
    CString out;
    if (!nick) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(nick); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) continue;
        // A separator would split the stored nick in the wrong place.
        if (*p == '|' && !out.IsEmpty() && out[out.GetLength() - 1] == '*') continue;
        if (out.GetLength() >= kMaxReceivedNick) break;
        out += char(*p);
    }
    out.TrimRight();
    out.TrimLeft();
    return out;
}

}  // namespace contact_names
