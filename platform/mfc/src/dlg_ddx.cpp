// Dialog data exchange: UpdateData, the DDX_ transfers and the DDV_ checks.
#include "wnd_state.h"

#include <errno.h>
#include <float.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure {};

CString ControlText(HWND hWndCtrl) {
    CString s;
    int nLen = ::GetWindowTextLengthA(hWndCtrl);
    ::GetWindowTextA(hWndCtrl, s.GetBufferSetLength(nLen), nLen + 1);
    s.ReleaseBuffer();
    return s;
}

const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// A decimal integer with optional sign and surrounding blanks, within [lo, hi].
bool ParseSigned(const char* text, long long lo, long long hi, long long& out) {
    const char* p = SkipBlanks(text);
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (unsigned)(*p - '0');
        if (v > (1ULL << 40)) return false;  // far beyond any target type
    }
    if (*SkipBlanks(p) != '\0') return false;
    long long value = negative ? -(long long)v : (long long)v;
    if (value < lo || value > hi) return false;
    out = value;
    return true;
}

// The same without a sign: a negative number is no unsigned value.
bool ParseUnsigned(const char* text, unsigned long long hi, unsigned long long& out) {
    const char* p = SkipBlanks(text);
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (unsigned)(*p - '0');
        if (v > (1ULL << 40)) return false;
    }
    if (*SkipBlanks(p) != '\0' || v > hi) return false;
    out = v;
    return true;
}

bool ParseReal(const char* text, double& out) {
    const char* p = SkipBlanks(text);
    if (*p == '\0') return false;
    char* end = NULL;
    errno = 0;
    double v = strtod(p, &end);
    if (end == p || errno == ERANGE || *SkipBlanks(end) != '\0') return false;
    out = v;
    return true;
}

// Prompts are formatted here, not by CString, for the 64-bit arguments.
CString Printf(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return CString(buffer);
}

[[noreturn]] void FailWith(CDataExchange* pDX, LPCTSTR lpszMessage) {
    AfxMessageBox(lpszMessage, MB_ICONEXCLAMATION);
    pDX->Fail();
}

void ExchangeSigned(CDataExchange* pDX, int nIDC, long long& value, long long lo, long long hi, bool bTypeRange) {
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        long long v;
        if (!ParseSigned(ControlText(hWndCtrl), lo, hi, v)) {
            CString prompt;
            // A number the variable cannot hold names the range it can.
            if (bTypeRange && ParseSigned(ControlText(hWndCtrl), -(1LL << 40), 1LL << 40, v))
                prompt = Printf("Please enter an integer between %lld and %lld.", lo, hi);
            else
                prompt = "Please enter an integer.";
            FailWith(pDX, prompt);
        }
        value = v;
    } else {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%lld", value);
        AfxSetWindowText(hWndCtrl, buffer);
    }
}

void ExchangeUnsigned(CDataExchange* pDX, int nIDC, unsigned long long& value, unsigned long long hi, bool bTypeRange) {
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        unsigned long long v;
        if (!ParseUnsigned(ControlText(hWndCtrl), hi, v)) {
            CString prompt;
            if (bTypeRange && ParseUnsigned(ControlText(hWndCtrl), 1ULL << 40, v))
                prompt = Printf("Please enter an integer between 0 and %llu.", hi);
            else
                prompt = "Please enter a positive integer.";
            FailWith(pDX, prompt);
        }
        value = v;
    } else {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%llu", value);
        AfxSetWindowText(hWndCtrl, buffer);
    }
}

bool IsComboDropList(HWND hWnd) { return (::GetWindowLongA(hWnd, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST; }

bool HasClass(HWND hWnd, LPCSTR name) {
    char cls[32];
    return ::GetClassNameA(hWnd, cls, sizeof cls) > 0 && lstrcmpiA(cls, name) == 0;
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_hWndLastControl(NULL), m_bEditLastControl(FALSE) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (hWndCtrl == NULL) {
        // A data exchange names a control the template does not have: a program error.
        char buffer[80];
        wsprintfA(buffer, "vfc: data exchange with missing control %d\n", nIDC);
        ::OutputDebugStringA(buffer);
        throw DataExchangeFailure();
    }
    m_hWndLastControl = hWndCtrl;
    m_bEditLastControl = FALSE;
    return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND hWndCtrl = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return hWndCtrl;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl != NULL) {
        // Back to the field that was refused, its text selected for retyping.
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw DataExchangeFailure();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    if (m_hWnd == NULL) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    vfc::ThreadState& ts = vfc::GetThreadState();
    HWND hWndOldLockout = ts.hLockoutNotifyWindow;
    ts.hLockoutNotifyWindow = m_hWnd;
    BOOL bOK = FALSE;
    try {
        DoDataExchange(&dx);
        bOK = TRUE;
    } catch (const DataExchangeFailure&) {
        // The check has shown its message and put the focus back.
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
    }
    ts.hLockoutNotifyWindow = hWndOldLockout;
    return bOK;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void AFXAPI AfxSetWindowText(HWND hWndCtrl, LPCTSTR lpszNew) {
    if (lpszNew == NULL) lpszNew = "";
    int nNewLen = lstrlenA(lpszNew);
    if (::GetWindowTextLengthA(hWndCtrl) == nNewLen && ControlText(hWndCtrl) == lpszNew) return;
    ::SetWindowTextA(hWndCtrl, lpszNew);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) value = ControlText(hWndCtrl);
    else AfxSetWindowText(hWndCtrl, value);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, LPTSTR value, int nMaxLen) {
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        if (nMaxLen > 0) ::GetWindowTextA(hWndCtrl, value, nMaxLen);
    } else {
        AfxSetWindowText(hWndCtrl, value);
    }
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    long long v = value;
    ExchangeSigned(pDX, nIDC, v, INT_MIN, INT_MAX, false);
    value = (int)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    long long v = value;
    ExchangeSigned(pDX, nIDC, v, LONG_MIN, LONG_MAX, false);
    value = (long)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, short& value) {
    long long v = value;
    ExchangeSigned(pDX, nIDC, v, SHRT_MIN, SHRT_MAX, true);
    value = (short)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    unsigned long long v = value;
    ExchangeUnsigned(pDX, nIDC, v, UINT_MAX, false);
    value = (UINT)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value) {
    unsigned long long v = value;
    ExchangeUnsigned(pDX, nIDC, v, ULONG_MAX, false);
    value = (DWORD)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) {
    unsigned long long v = value;
    ExchangeUnsigned(pDX, nIDC, v, 255, true);
    value = (BYTE)v;
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        double v;
        if (!ParseReal(ControlText(hWndCtrl), v)) FailWith(pDX, "Please enter a number.");
        value = v;
    } else {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%.*g", DBL_DIG, value);
        AfxSetWindowText(hWndCtrl, buffer);
    }
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, float& value) {
    double v = value;
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        if (!ParseReal(ControlText(hWndCtrl), v) || v > FLT_MAX || v < -FLT_MAX) FailWith(pDX, "Please enter a number.");
        value = (float)v;
    } else {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%.*g", FLT_DIG, v);
        AfxSetWindowText(hWndCtrl, buffer);
    }
}

void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = (int)::SendMessageA(hWndCtrl, BM_GETCHECK, 0, 0);
    } else {
        int v = value < 0 ? 0 : value > 2 ? 2 : value;
        ::SendMessageA(hWndCtrl, BM_SETCHECK, (WPARAM)v, 0);
    }
}

void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    // nIDC is the first button of its group; the group runs to the next WS_GROUP.
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) value = -1;
    int iButton = 0;
    do {
        if (::SendMessageA(hWndCtrl, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessageA(hWndCtrl, BM_GETCHECK, 0, 0) != BST_UNCHECKED) value = iButton;
            } else {
                ::SendMessageA(hWndCtrl, BM_SETCHECK, iButton == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            iButton++;
        }
        hWndCtrl = ::GetWindow(hWndCtrl, GW_HWNDNEXT);
    } while (hWndCtrl != NULL && !(::GetWindowLongA(hWndCtrl, GWL_STYLE) & WS_GROUP));
}

void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) index = (int)::SendMessageA(hWndCtrl, CB_GETCURSEL, 0, 0);
    else ::SendMessageA(hWndCtrl, CB_SETCURSEL, (WPARAM)index, 0);
}

namespace {
CString ComboText(HWND hWndCtrl) {
    if (!IsComboDropList(hWndCtrl)) return ControlText(hWndCtrl);
    CString s;
    int nSel = (int)::SendMessageA(hWndCtrl, CB_GETCURSEL, 0, 0);
    if (nSel < 0) return s;
    int nLen = (int)::SendMessageA(hWndCtrl, CB_GETLBTEXTLEN, nSel, 0);
    if (nLen < 0) return s;
    ::SendMessageA(hWndCtrl, CB_GETLBTEXT, nSel, (LPARAM)s.GetBufferSetLength(nLen));
    s.ReleaseBuffer();
    return s;
}
}  // namespace

void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ComboText(hWndCtrl);
    } else if (::SendMessageA(hWndCtrl, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)(LPCTSTR)value) == CB_ERR) {
        // Not in the list: an editable combo box shows it as typed text.
        if (!IsComboDropList(hWndCtrl)) AfxSetWindowText(hWndCtrl, value);
    }
}

void AFXAPI DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ComboText(hWndCtrl);
        return;
    }
    int i = (int)::SendMessageA(hWndCtrl, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)(LPCTSTR)value);
    if (i >= 0) ::SendMessageA(hWndCtrl, CB_SETCURSEL, i, 0);
    else if (!IsComboDropList(hWndCtrl)) AfxSetWindowText(hWndCtrl, value);
}

void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) index = (int)::SendMessageA(hWndCtrl, LB_GETCURSEL, 0, 0);
    else ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)index, 0);
}

void AFXAPI DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value.Empty();
        int nSel = (int)::SendMessageA(hWndCtrl, LB_GETCURSEL, 0, 0);
        if (nSel < 0) return;
        int nLen = (int)::SendMessageA(hWndCtrl, LB_GETTEXTLEN, nSel, 0);
        if (nLen < 0) return;
        ::SendMessageA(hWndCtrl, LB_GETTEXT, nSel, (LPARAM)value.GetBufferSetLength(nLen));
        value.ReleaseBuffer();
    } else if (::SendMessageA(hWndCtrl, LB_SELECTSTRING, (WPARAM)-1, (LPARAM)(LPCTSTR)value) == LB_ERR) {
        ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)-1, 0);
    }
}

void AFXAPI DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bSaveAndValidate) {
        DDX_LBString(pDX, nIDC, value);
        return;
    }
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    int i = (int)::SendMessageA(hWndCtrl, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)(LPCTSTR)value);
    ::SendMessageA(hWndCtrl, LB_SETCURSEL, (WPARAM)(i >= 0 ? i : -1), 0);
}

void AFXAPI DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) value = (int)::SendMessageA(hWndCtrl, TBM_GETPOS, 0, 0);
    else ::SendMessageA(hWndCtrl, TBM_SETPOS, TRUE, value);
}

void AFXAPI DDX_Scroll(CDataExchange* pDX, int nIDC, int& value) {
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) value = ::GetScrollPos(hWndCtrl, SB_CTL);
    else ::SetScrollPos(hWndCtrl, SB_CTL, value, TRUE);
}

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd != NULL) return;  // bound by an earlier exchange
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWndCtrl)) {
        // The control already has another object: binding a second one is a program error.
        ::OutputDebugStringA("vfc: DDX_Control on a control that already has an object\n");
        throw DataExchangeFailure();
    }
}

void AFXAPI DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString prompt = Printf("Please enter no more than %d characters.", nChars);
            FailWith(pDX, prompt);
        }
    } else if (pDX->m_hWndLastControl != NULL) {
        if (HasClass(pDX->m_hWndLastControl, "ComboBox"))
            ::SendMessageA(pDX->m_hWndLastControl, CB_LIMITTEXT, nChars, 0);
        else if (pDX->m_bEditLastControl)
            ::SendMessageA(pDX->m_hWndLastControl, EM_LIMITTEXT, nChars, 0);
    }
}

namespace {
void CheckSignedRange(CDataExchange* pDX, long long value, long long minVal, long long maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString prompt = Printf("Please enter an integer between %lld and %lld.", minVal, maxVal);
    FailWith(pDX, prompt);
}

void CheckUnsignedRange(CDataExchange* pDX, unsigned long long value, unsigned long long minVal, unsigned long long maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString prompt = Printf("Please enter an integer between %llu and %llu.", minVal, maxVal);
    FailWith(pDX, prompt);
}

void CheckRealRange(CDataExchange* pDX, double value, double minVal, double maxVal, int nDigits) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString prompt = Printf("Please enter a number between %.*g and %.*g.", nDigits, minVal, nDigits, maxVal);
    FailWith(pDX, prompt);
}
}  // namespace

void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { CheckSignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) { CheckSignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxShort(CDataExchange* pDX, short value, short minVal, short maxVal) { CheckSignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) { CheckUnsignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) { CheckUnsignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal) { CheckUnsignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxSlider(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) { CheckUnsignedRange(pDX, value, minVal, maxVal); }
void AFXAPI DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal) {
    CheckRealRange(pDX, value, minVal, maxVal, DBL_DIG);
}
void AFXAPI DDV_MinMaxFloat(CDataExchange* pDX, const float& value, float minVal, float maxVal) {
    CheckRealRange(pDX, value, minVal, maxVal, FLT_DIG);
}
