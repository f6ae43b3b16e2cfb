// Error texts and the database message box.
#include "quarry_sdb.h"

#include <tessel.h>

#include "qstate.h"

namespace {

int TextIdOf(WORD error) {
    if (error == QR_NO_FOLDER) return kQuarryErrorTextBase + QR_NO_FOLDER_TEXT;
    if (error <= kQuarryErrorTextLast - kQuarryErrorTextBase) return kQuarryErrorTextBase + error;
    return 0;
}

}  // namespace

CString SDB::GetErrorString(WORD error) {
    int id = TextIdOf(error);
    CString text;
    if (id) text = GetStrByID(id);
    if (text.IsEmpty()) text.Format("Database error %u.", (unsigned)error);
    return text;
}

void SDB::SetMessageBoxHook(SDBMessageBoxHook hook) {
    QState& s = State();
    QGuard g(s.lock);
    s.messageBox = hook;
}

int SDB::DBMessageBox(WORD error, HWND owner) {
    CString text = GetErrorString(error);
    CString caption = GetStrByID(713);
    if (caption.IsEmpty()) caption = "VTX";
    SDBMessageBoxHook hook;
    {
        QState& s = State();
        QGuard g(s.lock);
        hook = s.messageBox;
    }
    UINT type = MB_OK | MB_ICONERROR;
    QuarryLog("\n Quarry error %u: %s", (unsigned)error, (LPCSTR)text);
    if (hook) return hook(owner, text, caption, type);
    return MessageBoxA(owner, text, caption, type);
}
