// CBaseDialog: the base of the program's dialogs. On top of the skinned
// dialog it adds modeless creation, the application icon, a minimum
// tracking size, the saved size and position of a top-level dialog (values
// "DialogSize%X", "DialogPos%X", "DialogTop%X" under "Window" of the
// product key) and taskbar flashing on request.
#pragma once

#include <afxwin.h>

#include "dialog_registry.h"
#include "skin_dialog.h"

// wParam unused, lParam the number of toggles (rounded down to even).
constexpr unsigned int kWmFlashWindow = 0x843B;
constexpr UINT_PTR kFlashTimerId = 773;  // IDT_FLASH
constexpr UINT kFlashPeriodMs = 700;

class CBaseDialog : public SkinDialog {
    DECLARE_DYNAMIC(CBaseDialog)
public:
    CBaseDialog(UINT nIDTemplate, CWnd* pParent = NULL);
    ~CBaseDialog() override;

    // A non-zero id replaces the template and size ids, a parent the parent;
    // then the modeless creation of that template.
    using CDialog::Create;
    BOOL Create(UINT nIDTemplate = 0, CWnd* pParentWnd = NULL) override;
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // TRUE when the derived dialog has set m_nMinWidth and m_nMinHeight itself.
    virtual BOOL InitMinTrackSize() { return FALSE; }
    // The window size a dialog computes from its own layout (the main
    // window); TRUE replaces the saved or template size, the minimum size
    // and the initial client size by it.
    virtual BOOL GetLayoutSize(CSize& size) { (void)size; return FALSE; }

    // Moves each listed child by (dx, dy), size and z-order kept; ids that
    // are not children are skipped.
    void MoveControls(const UINT* ids, int count, int dx, int dy);
    // The owner, or the parent when there is none.
    CWnd* GetOwnerWnd() const;

    // The registry value names of this dialog.
    CString SizeValueName() const;
    CString PosValueName() const;
    CString TopValueName() const;
    static const char* const kPlacementKey;  // "Window"

    UINT m_nTemplateId;
    UINT m_nSizeId;
    int m_nMinWidth, m_nMinHeight;
    int m_nInitClientWidth, m_nInitClientHeight;
    int m_nLastX, m_nLastY;
    int m_nHeightCorrection;
    BOOL m_bCollapsed;
    BOOL m_bInitialised;
    BOOL m_bModal;
    BOOL m_bPlaced;
    int m_nFlashCount;
    BOOL m_bFlashing;

protected:
    void OnCancel() override;
    void StopFlashing();
    void SavePlacement();

    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnDestroy();
    afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnFlashWindow(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

// Reads a REG_DWORD of exactly four bytes under "Window" of the product key.
BOOL ReadPlacementValue(const char* name, DWORD& value);
