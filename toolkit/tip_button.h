// CTipButton: a skinned button with a tool tip of its own.
#pragma once

#include "skin_controls.h"
#include "tip_control.h"

class CTipButton : public TipControl<SkinButton> {};
