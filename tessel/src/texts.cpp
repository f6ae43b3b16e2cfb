// Interface texts by string id.
#include <tessel.h>
#include "string_ids.h"

namespace {
// A text is cut to what fits this buffer (1023 characters and the terminator).
const int kTextBuffer = 1024;

CString LoadFrom(HINSTANCE module, int id) {
    char buf[kTextBuffer];
    int n = module ? ::LoadStringA(module, (UINT)id, buf, kTextBuffer) : 0;
    return n > 0 ? CString(buf, n) : CString();
}
}  // namespace

CString GetStrByID(int id, HINSTANCE fallback) {
    CString text = LoadFrom(GetModuleHandleA("Tessel"), id);
    if (!text.IsEmpty()) return text;

    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(fallback ? fallback : AfxGetInstanceHandle());
    text = LoadFrom(AfxGetResourceHandle(), id);
    AfxSetResourceHandle(saved);
    return text;
}

CString GetSplitedStrByID(int id, CString* second, CString* third, char separator) {
    CString text = GetStrByID(id, NULL);
    // A separator in the first character does not start a field.
    int first = text.Find(separator, 1);
    if (first < 0) return text;

    int next = text.Find(separator, first + 1);
    if (second != NULL)
        *second = next < 0 ? text.Mid(first + 1) : text.Mid(first + 1, next - first - 1);
    if (next >= 0 && third != NULL) {
        int last = text.Find(separator, next + 1);
        *third = last < 0 ? text.Mid(next + 1) : text.Mid(next + 1, last - next - 1);
    }
    return text.Left(first);
}
