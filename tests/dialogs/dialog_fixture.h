// Helpers of the dialog tests: pumping, the work area, the saved placement
// values and band pixels.
#pragma once

#include <afxwin.h>

#include "skin_manager.h"
#include "skin_pictures.h"
#include "window_pixel.h"

extern SkinManager theSkinManager;

namespace dlgtest {

void Pump(DWORD ms = 50);
CRect WorkArea();
// Removes the DialogSize/Pos/Top values of a template id.
void ClearPlacement(UINT id);
// The DWORD value name under "Window", or FALSE when it is missing.
BOOL ReadSaved(const char* name, DWORD& value);
BOOL SavedExists(const char* name);
void WriteSaved(const char* name, DWORD value);
void WriteSavedText(const char* name, const char* text);
COLORREF Centre(UINT bitmapId);
using ::WindowPixel;

}  // namespace dlgtest

#include <functional>
#include <vector>

class SkinMessageBoxDlg;

namespace dlgtest {

// Drives the message boxes this thread opens, from a timer of the thread:
// each step runs once a box (skinned, or the system's) is showing, and
// returns TRUE to move on to the next step.
class BoxDriver {
public:
    using Step = std::function<BOOL(SkinMessageBoxDlg* skinned, HWND systemBox)>;
    explicit BoxDriver(std::vector<Step> steps);
    ~BoxDriver();
    size_t Done() const { return m_next; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    std::vector<Step> m_steps;
    size_t m_next = 0;
    UINT_PTR m_timer = 0;
};

// A step that answers the box with the command id.
BoxDriver::Step Answer(int id);

}  // namespace dlgtest
