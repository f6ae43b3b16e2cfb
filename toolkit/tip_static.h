// CTipStatic: a skinned static with a tool tip of its own.
#pragma once

#include "skin_controls.h"
#include "tip_control.h"

class CTipStatic : public TipControl<SkinStatic> {
protected:
    // A static gets no mouse messages to relay without SS_NOTIFY.
    void PrepareForTip() override { ModifyStyle(0, SS_NOTIFY); }
};
