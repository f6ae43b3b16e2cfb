// The skinned control classes and the walk that attaches them to the
// standard controls of a skinned dialog.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "skin_mixin.h"

// Attaches a skinned class to every standard control among parent's direct
// children (z-order), descending only into the controls that were accepted.
void SkinChildWindows(CWnd* ownerDialog, CWnd* parent);
