// A skinned control with a tool tip of its own (CTipButton, CTipStatic).
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

template <class Base>
class TipControl : public Base {
public:
    TipControl() = default;
    ~TipControl() override {
        if (m_tooltip.m_hWnd != NULL)
            m_tooltip.DestroyWindow();
    }

    // Once per control: the control itself becomes the tool, with text.
    BOOL SetTooltip(const char* text) {
        if (this->m_hWnd == NULL || m_tooltip.m_hWnd != NULL)
            return FALSE;
        if (!m_tooltip.Create(this, TTS_ALWAYSTIP))
            return FALSE;
        PrepareForTip();
        BOOL added = m_tooltip.AddTool(this, text ? text : "");
        m_tooltip.Activate(TRUE);
        return added;
    }
    // Every message for the control reaches the tool tip first.
    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (m_tooltip.m_hWnd != NULL && pMsg->hwnd == this->m_hWnd)
            m_tooltip.RelayEvent(pMsg);
        return Base::PreTranslateMessage(pMsg);
    }

    CToolTipCtrl m_tooltip;

protected:
    virtual void PrepareForTip() {}
};
