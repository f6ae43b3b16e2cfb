/*
 * Gives a skinned static its tool tip: SetTooltip attaches it to an existing window, and
 * PreTranslateMessage then relays the control's messages.
 */
#include "tip_static.h"

CTipStatic::~CTipStatic() {
    if (m_tooltip.m_hWnd != NULL) m_tooltip.DestroyWindow();
}

BOOL CTipStatic::SetTooltip(const char* text) {
    // A second call fails, so the first text stays.
    if (m_hWnd == NULL || m_tooltip.m_hWnd != NULL) return FALSE;
    if (!m_tooltip.Create(this, TTS_ALWAYSTIP)) return FALSE;
    // A static gets no mouse messages to relay without SS_NOTIFY.
    ModifyStyle(0, SS_NOTIFY);
    BOOL added = m_tooltip.AddTool(this, text ? text : "");
    m_tooltip.Activate(TRUE);
    return added;
}

BOOL CTipStatic::PreTranslateMessage(MSG* pMsg) {
    if (m_tooltip.m_hWnd != NULL && pMsg->hwnd == m_hWnd) m_tooltip.RelayEvent(pMsg);
    return SkinStatic::PreTranslateMessage(pMsg);
}
