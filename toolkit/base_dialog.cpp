/*
 * Gives dialogs a remembered place, a minimum size and a flashing caption, and keeps a chain of
 * registries that must forget a dialog when it goes. OnInitDialog works out the limits, reads the
 * saved values and places a popup; setting m_bPlaced there switches on both OnWindowPosChanging's
 * limits and SavePlacement. OnDestroy writes the values back while the window still exists.
 * Flashing runs on a timer started by a message and ends by count, activation change or
 * destruction, each time through StopFlashing.
 */
#include "base_dialog.h"

#include <tessel.h>
#include <scoped_handle.h>

#include <algorithm>

// ---- CDialogRegistry

CDialogRegistry* CDialogRegistry::s_pFirst = NULL;

// Each registry links itself in at the head of the chain, so the newest is asked first.
CDialogRegistry::CDialogRegistry() : m_pNextRegistry(s_pFirst) { s_pFirst = this; }

CDialogRegistry::~CDialogRegistry() {
    // Walks the links rather than the objects, so removing the head needs no case of its own.
    for (CDialogRegistry** p = &s_pFirst; *p != NULL; p = &(*p)->m_pNextRegistry)
        if (*p == this) {
            *p = m_pNextRegistry;
            break;
        }
}

// The next link is read after UnregisterWindow returns, so that call must not destroy the registry
// it runs on.
void CDialogRegistry::ForgetEverywhere(CDialog* dialog) {
    for (CDialogRegistry* r = s_pFirst; r != NULL; r = r->m_pNextRegistry)
        r->UnregisterWindow(dialog);
}

// ---- placement values

const char* const CBaseDialog::kPlacementKey = "Window";

// value is written only on success, so a caller's default survives a missing key or value.
BOOL ReadPlacementValue(const char* name, DWORD& value) {
    ScopedRegKey key(Path2Key(CBaseDialog::kPlacementKey, REGROOT_PRODUCT_CU));
    if (!key)
        return FALSE;
    DWORD type = 0, v = 0, size = sizeof(v);
    LONG status = ::RegQueryValueExA(key.Get(), name, NULL, &type, (BYTE*)&v, &size);
    // Another type or a short value counts as missing.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(v))
        return FALSE;
    value = v;
    return TRUE;
}

namespace {
void WritePlacementValue(const CString& name, DWORD value) {
    WriteKey(CBaseDialog::kPlacementKey, name, (unsigned long)value, REGROOT_PRODUCT_CU);
}
}  // namespace

// ---- CBaseDialog

IMPLEMENT_DYNAMIC(CBaseDialog, SkinDialog)

BEGIN_MESSAGE_MAP(CBaseDialog, SkinDialog)
    ON_WM_ACTIVATE()
    ON_WM_DESTROY()
    ON_WM_WINDOWPOSCHANGING()
    ON_WM_TIMER()
    ON_MESSAGE(kWmFlashWindow, OnFlashWindow)
END_MESSAGE_MAP()

CBaseDialog::CBaseDialog(UINT nIDTemplate, CWnd* pParent)
    : SkinDialog(nIDTemplate, pParent), m_nTemplateId(nIDTemplate), m_nSizeId(nIDTemplate), m_nMinWidth(0),
      m_nMinHeight(0), m_nInitClientWidth(0), m_nInitClientHeight(0), m_nLastX(0), m_nLastY(0),
      m_nHeightCorrection(0), m_bCollapsed(FALSE), m_bInitialised(FALSE), m_bModal(FALSE), m_bPlaced(FALSE),
      m_nFlashCount(0), m_bFlashing(FALSE) {}

// No record may outlive the object, even when its window was never destroyed.
CBaseDialog::~CBaseDialog() { CDialogRegistry::ForgetEverywhere(this); }

BOOL CBaseDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    // An id of 0 keeps the constructor's template, and a null parent keeps its parent. A new id
    // also replaces m_nSizeId, so the size is then saved under the new template.
    if (nIDTemplate != 0) {
        m_nTemplateId = nIDTemplate;
        m_nSizeId = nIDTemplate;
    }
    if (pParentWnd != NULL)
        m_pParentWnd = pParentWnd;
    return CDialog::Create(m_nTemplateId, m_pParentWnd);
}

INT_PTR CBaseDialog::DoModal() {
    // Set before the base call, because the window is created and the whole modal loop runs inside
    // it.
    m_bModal = TRUE;
    return CDialog::DoModal();
}

CString CBaseDialog::SizeValueName() const {
    CString s;
    // The size goes by m_nSizeId while position and topmost state go by m_nTemplateId, so the two
    // can be shared differently. Id 200 gives DialogSizeC8.
    s.Format("DialogSize%X", m_nSizeId);
    return s;
}

CString CBaseDialog::PosValueName() const {
    CString s;
    s.Format("DialogPos%X", m_nTemplateId);
    return s;
}

CString CBaseDialog::TopValueName() const {
    CString s;
    s.Format("DialogTop%X", m_nTemplateId);
    return s;
}

BOOL CBaseDialog::OnInitDialog() {
    SkinDialog::OnInitDialog();
    HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : NULL;
    if (icon != NULL) {
        SetDialogIcon(icon, TRUE);
        SetDialogIcon(icon, FALSE);
    }
    CRect client;
    GetClientRect(&client);
    m_nInitClientWidth = client.Width();
    m_nInitClientHeight = client.Height();
    CRect window;
    GetWindowRect(&window);
    // When InitMinTrackSize sets no minimum, the size the window was created with becomes the
    // minimum.
    if (!InitMinTrackSize()) {
        m_nMinWidth = window.Width();
        m_nMinHeight = window.Height();
    }
    m_bInitialised = TRUE;
    DWORD style = GetStyle();
    // A child dialog is placed by its parent. m_bPlaced stays FALSE for it, so its size is not
    // limited and nothing is saved.
    if (!(style & WS_POPUP))
        return TRUE;

    ModifyStyleEx(0, WS_EX_APPWINDOW);
    // The full screen stands in if the work area cannot be read.
    CRect work(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The correction comes off the minimum before the saved height is compared with it; the
    // unsaved height below loses the same amount.
    m_nMinHeight -= m_nHeightCorrection;
    m_nInitClientHeight -= m_nHeightCorrection;

    int width, height;
    DWORD saved = 0;
    // Only a resizable dialog takes a saved size. Width is the low word and height the high one:
    // 0x01900258 is 600 x 400.
    if ((style & WS_THICKFRAME) && ReadPlacementValue(SizeValueName(), saved)) {
        width = std::max((int)LOWORD(saved), m_nMinWidth);
        width = std::min(width, (int)work.right);
        height = std::max((int)HIWORD(saved), m_nMinHeight);
        height = std::min(height, (int)work.bottom);
    } else {
        width = window.Width();
        height = window.Height() - m_nHeightCorrection;
    }

    int x, y;
    if (ReadPlacementValue(PosValueName(), saved)) {
        // The cast brings back the sign of a place left of or above the screen: 0xFFF6 is -10,
        // which the limit below turns into 0.
        x = (short)LOWORD(saved);
        y = (short)HIWORD(saved);
        // The limit at 0 is applied last, so a dialog wider than the work area keeps its left edge
        // in view. With a right edge of 1920 and a width of 600, a saved 1500 becomes 1320.
        x = std::max(std::min(x, (int)work.right - width), 0);
        y = std::max(std::min(y, (int)work.bottom - height), 0);
    } else {
        x = std::max((int)work.right / 2 - width / 2, 0);
        y = std::max((int)work.bottom / 2 - height / 2, 0);
    }

    CSize layout(0, 0);
    // A size from GetLayoutSize overrides the saved one and is the minimum too, so the dialog
    // cannot be made smaller than it.
    if (GetLayoutSize(layout)) {
        width = m_nMinWidth = m_nInitClientWidth = layout.cx;
        height = m_nMinHeight = m_nInitClientHeight = layout.cy;
    }

    // These must be set before SetWindowPos, which sends the message that OnWindowPosChanging
    // handles; from this call on it applies the minimum and falls back on the remembered corner.
    m_nLastX = x;
    m_nLastY = y;
    m_bPlaced = TRUE;
    SetWindowPos(NULL, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CBaseDialog::OnCancel() {
    // EndDialog only ends a modal loop; a modeless dialog has to be destroyed to go away.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

void CBaseDialog::MoveControls(const UINT* ids, int count, int dx, int dy) {
    if ((dx == 0 && dy == 0) || ids == NULL)
        return;
    // Ids without a direct child are skipped. The place is read anew for each id, so one listed
    // twice moves twice.
    for (int i = 0; i < count; ++i) {
        HWND child = ::GetDlgItem(m_hWnd, (int)ids[i]);
        if (child == NULL || ::GetParent(child) != m_hWnd)
            continue;
        CRect r;
        ::GetWindowRect(child, &r);
        // SetWindowPos takes a child's position in its parent's client coordinates, while
        // GetWindowRect gives screen ones.
        ScreenToClient(&r);
        ::SetWindowPos(child, NULL, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(child, NULL, FALSE);
    }
}

// Before the window exists both lookups are passed by and the parent given at creation is
// returned. The result of FromHandle may be a temporary object, so callers should not store it.
CWnd* CBaseDialog::GetOwnerWnd() const {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != NULL)
        return CWnd::FromHandle(owner);
    if (m_hWnd != NULL)
        return CWnd::FromHandle(::GetParent(m_hWnd));
    return m_pParentWnd;
}

void CBaseDialog::SavePlacement() {
    DWORD style = GetStyle();
    if (!(style & WS_POPUP) || !m_bPlaced)
        return;
    WINDOWPLACEMENT wp = {};
    if (!GetWindowPlacement(&wp))
        return;
    // The normal position is the restored one, so a dialog closed while minimised or maximised
    // does not save that state's size.
    CRect r = wp.rcNormalPosition;
    if (m_bCollapsed)
        r.bottom -= m_nHeightCorrection;
    if (style & WS_THICKFRAME)
        WritePlacementValue(SizeValueName(), ((DWORD)r.Height() << 16) | ((DWORD)r.Width() & 0xFFFF));
    // The mask keeps a negative left from spilling into the top's half: left -10 and top 50 are
    // stored as 0x0032FFF6.
    WritePlacementValue(PosValueName(), ((DWORD)r.top << 16) | ((DWORD)r.left & 0xFFFF));
    WritePlacementValue(TopValueName(), (GetExStyle() & WS_EX_TOPMOST) ? 1 : 0);
}

void CBaseDialog::OnDestroy() {
    // The timer and the placement both need the live window, so these steps come before the base
    // class's handling.
    StopFlashing();
    SavePlacement();
    CDialogRegistry::ForgetEverywhere(this);
    CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : NULL;
    // A dialog with neither owner nor parent has no window of its own to return to, so the focus
    // goes to the main window if that still exists.
    if (::GetWindow(m_hWnd, GW_OWNER) == NULL && ::GetParent(m_hWnd) == NULL && main != NULL &&
        main != this && ::IsWindow(main->m_hWnd))
        ::SetFocus(main->m_hWnd);
    SkinDialog::OnDestroy();
}

void CBaseDialog::OnWindowPosChanging(WINDOWPOS* pos) {
    SkinDialog::OnWindowPosChanging(pos);
    // Before OnInitDialog has placed the dialog, and while it is minimised or maximised, sizes are
    // not limited and positions not remembered.
    if (!m_bPlaced || !(GetStyle() & WS_POPUP) || IsIconic() || IsZoomed())
        return;
    BOOL moves = !(pos->flags & SWP_NOMOVE);
    if (!(pos->flags & SWP_NOSIZE)) {
        // Dragging the top edge changes y and cy together, so raising cy alone would push the
        // bottom edge down. With a minimum of 300 and a window from 100 to 400, a drag to 150 asks
        // for y 150 and cy 250 and gets y 100 and cy 300.
        if (pos->cy < m_nMinHeight) {
            pos->cy = m_nMinHeight;
            if (moves)
                pos->y = m_nLastY;
        }
        if (pos->cx < m_nMinWidth) {
            pos->cx = m_nMinWidth;
            if (moves)
                pos->x = m_nLastX;
        }
    }
    // Every accepted edge is remembered, moves included, so that a later
    // resize is held where the window then stands.
    if (moves) {
        m_nLastX = pos->x;
        m_nLastY = pos->y;
    }
}

LRESULT CBaseDialog::OnFlashWindow(WPARAM, LPARAM lParam) {
    int n = (int)lParam;
    // Below 2 (negative counts too) the next tick ends it.
    m_nFlashCount = n < 2 ? 0 : (n & ~1);
    m_bFlashing = TRUE;
    // The same timer id replaces a running timer, so a second message restarts the flashing with
    // its own count. A count of 5 becomes 4: four ticks toggle the caption and the fifth stops it.
    SetTimer(kFlashTimerId, kFlashPeriodMs);
    return 0;
}

void CBaseDialog::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kFlashTimerId) {
        SkinDialog::OnTimer(nIDEvent);
        return;
    }
    if (m_nFlashCount >= 1) {
        --m_nFlashCount;
        FlashWindow(TRUE);
        return;
    }
    StopFlashing();
}

void CBaseDialog::StopFlashing() {
    // Remembered before the flag is cleared, so that the caption is reset only if it was flashing;
    // OnDestroy can therefore call this without checking.
    BOOL was = m_bFlashing;
    m_nFlashCount = 0;
    m_bFlashing = FALSE;
    if (m_hWnd == NULL)
        return;
    KillTimer(kFlashTimerId);
    if (was)
        FlashWindow(FALSE);
}

void CBaseDialog::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    SkinDialog::OnActivate(nState, pWndOther, bMinimized);
    // nState is not looked at, so losing activation ends the flashing just as gaining it does.
    if (m_bFlashing)
        StopFlashing();
}
