// CPrintDialog: the printer choice.
#include "wnd_state.h"

#include <afxdlgs.h>

IMPLEMENT_DYNAMIC(CPrintDialog, CCommonDialog)

CPrintDialog::CPrintDialog(BOOL bPrintSetupOnly, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
    ZeroMemory(&m_pd, sizeof m_pd);
    m_pd.lStructSize = sizeof m_pd;
    m_pd.Flags = dwFlags;
    // Printing hands back the chosen printer's context; setup only changes settings.
    if (bPrintSetupOnly) m_pd.Flags |= PD_PRINTSETUP;
    else m_pd.Flags |= PD_RETURNDC;
    m_pd.nMinPage = 1;
    m_pd.nMaxPage = 0xFFFF;
    m_pd.nFromPage = 1;
    m_pd.nToPage = 1;
    m_pd.nCopies = 1;
}

CPrintDialog::~CPrintDialog() {
    // The settings the system allocated for this dialog (a caller that keeps them sets them to NULL).
    if (m_pd.hDevMode != NULL) ::GlobalFree(m_pd.hDevMode);
    if (m_pd.hDevNames != NULL) ::GlobalFree(m_pd.hDevNames);
}

INT_PTR CPrintDialog::DoModal() {
    m_pd.hwndOwner = PreModal();
    BOOL bResult = ::PrintDlgA(&m_pd);
    PostModal();
    return bResult ? IDOK : IDCANCEL;
}

BOOL CPrintDialog::GetDefaults() {
    DWORD dwOldFlags = m_pd.Flags;
    m_pd.Flags |= PD_RETURNDEFAULT;
    m_pd.Flags &= ~PD_RETURNDC;
    BOOL bResult = ::PrintDlgA(&m_pd);
    m_pd.Flags = dwOldFlags;
    return bResult;
}

LPDEVMODEA CPrintDialog::GetDevMode() const {
    return m_pd.hDevMode ? static_cast<LPDEVMODEA>(::GlobalLock(m_pd.hDevMode)) : NULL;
}

namespace {
CString DevNamesPart(HGLOBAL hDevNames, int which) {
    if (hDevNames == NULL) return CString();
    LPDEVNAMES p = static_cast<LPDEVNAMES>(::GlobalLock(hDevNames));
    if (p == NULL) return CString();
    WORD offsets[3] = {p->wDriverOffset, p->wDeviceOffset, p->wOutputOffset};
    SIZE_T nSize = ::GlobalSize(hDevNames);
    CString s;
    WORD off = offsets[which];
    if (off < nSize) {
        // The strings lie inside the block; never read past it.
        LPCSTR str = reinterpret_cast<LPCSTR>(p) + off;
        SIZE_T nMax = nSize - off;
        SIZE_T n = 0;
        while (n < nMax && str[n] != '\0') ++n;
        s = CString(str, (int)n);
    }
    ::GlobalUnlock(hDevNames);
    return s;
}
}  // namespace

CString CPrintDialog::GetDriverName() const { return DevNamesPart(m_pd.hDevNames, 0); }
CString CPrintDialog::GetDeviceName() const { return DevNamesPart(m_pd.hDevNames, 1); }
CString CPrintDialog::GetPortName() const { return DevNamesPart(m_pd.hDevNames, 2); }

int CPrintDialog::GetCopies() const {
    if (m_pd.Flags & PD_USEDEVMODECOPIES) {
        LPDEVMODEA pDevMode = GetDevMode();
        int n = pDevMode ? pDevMode->dmCopies : m_pd.nCopies;
        if (pDevMode) ::GlobalUnlock(m_pd.hDevMode);
        return n;
    }
    return m_pd.nCopies;
}

HDC CPrintDialog::CreatePrinterDC() {
    if (m_pd.hDevNames == NULL) return NULL;
    CString driver = GetDriverName(), device = GetDeviceName(), port = GetPortName();
    LPDEVMODEA pDevMode = GetDevMode();
    m_pd.hDC = ::CreateDCA(driver, device, port, pDevMode);
    if (pDevMode) ::GlobalUnlock(m_pd.hDevMode);
    return m_pd.hDC;
}
