// CTipStatic: a skinned static with a tool tip of its own.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "skin_controls.h"

class CTipStatic : public SkinStatic {
public:
    CTipStatic() = default;
    ~CTipStatic() override;

    // Once per control: the control itself becomes the tool, with text.
    BOOL SetTooltip(const char* text);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CToolTipCtrl m_tooltip;
};
