/*
 * Keeps one shell notification record and sends it for each change: the setters edit the record,
 * then Call derives the flags from its fields and passes it to s_pfnNotify.
 */
#include "main/tray_icon.h"

#include <shellapi.h>
#include <string.h>

namespace {

BOOL ShellNotify(DWORD message, STrayIconRecord* record) {
    return ::Shell_NotifyIconA(message, reinterpret_cast<PNOTIFYICONDATAA>(record));
}

}  // namespace

CTrayIcon::NotifyFn CTrayIcon::s_pfnNotify = &ShellNotify;

CTrayIcon::CTrayIcon(HWND wnd, UINT id, UINT callbackMessage, HICON icon, const char* tip) {
    memset(&m_rec, 0, sizeof m_rec);
    m_rec.cbSize = sizeof m_rec;
    m_rec.hWnd = wnd;
    m_rec.uID = id;
    m_rec.uCallbackMessage = callbackMessage;
    m_rec.hIcon = icon;
    SetTip(tip);
}

CTrayIcon::~CTrayIcon() {
    // With the callback message cleared, Call leaves NIF_MESSAGE out of the delete.
    m_rec.uCallbackMessage = 0;
    Call(NIM_DELETE);
}

void CTrayIcon::SetTip(const char* tip) {
    memset(m_rec.szTip, 0, sizeof m_rec.szTip);
    // At most 63 characters go into the 64 zeroed bytes, so the text stays terminated.
    if (tip != NULL) strncpy(m_rec.szTip, tip, kTipMax);
}

BOOL CTrayIcon::Call(DWORD message) {
    // Rebuilt on each call, so a flag set for an earlier message never lingers.
    m_rec.uFlags = 0;
    if (m_rec.uCallbackMessage != 0) m_rec.uFlags |= NIF_MESSAGE;
    if (m_rec.hIcon != NULL) m_rec.uFlags |= NIF_ICON;
    if (m_rec.szTip[0] != 0) m_rec.uFlags |= NIF_TIP;
    return (s_pfnNotify ? s_pfnNotify : &ShellNotify)(message, &m_rec);
}

BOOL CTrayIcon::Add() { return Call(NIM_ADD); }

BOOL CTrayIcon::SetIcon(HICON icon) {
    m_rec.hIcon = icon;
    return Call(NIM_MODIFY);
}

BOOL CTrayIcon::SetIconAndTip(HICON icon, const char* tip) {
    m_rec.hIcon = icon;
    SetTip(tip);
    return Call(NIM_MODIFY);
}

BOOL CTrayIcon::Show() { return Call(NIM_MODIFY) || Call(NIM_ADD); }
