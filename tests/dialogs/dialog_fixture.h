// Helpers of the dialog tests: pumping, the work area, the saved placement
// values and band pixels.
#pragma once

#include <afxwin.h>

#include "skin_manager.h"
#include "skin_pictures.h"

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
COLORREF WindowPixel(HWND hWnd, int x, int y);

}  // namespace dlgtest
