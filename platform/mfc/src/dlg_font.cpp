// CFontDialog: font choice, also in rich edit character formats.
#include "wnd_state.h"

#include <afxdlgs.h>

IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)

namespace {
int ScreenLogPixelsY() {
    HDC hdc = ::GetDC(NULL);
    int n = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(NULL, hdc);
    return n;
}
}  // namespace

CFontDialog::CFontDialog(LPLOGFONTA lplfInitial, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd) {
    ZeroMemory(&m_cf, sizeof m_cf);
    ZeroMemory(&m_lf, sizeof m_lf);
    m_szStyleName[0] = '\0';
    m_cf.lStructSize = sizeof m_cf;
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = dwFlags;
    m_cf.lpszStyle = m_szStyleName;
    if (lplfInitial != NULL) {
        m_lf = *lplfInitial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
    if (pdcPrinter != NULL) {
        m_cf.hDC = pdcPrinter->m_hAttribDC;
        m_cf.Flags |= CF_PRINTERFONTS;
    }
}

CFontDialog::CFontDialog(const CHARFORMATA& charformat, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CFontDialog(static_cast<LPLOGFONTA>(NULL), dwFlags, pdcPrinter, pParentWnd) {
    m_cf.Flags |= FillInLogFont(charformat);
    if (charformat.dwMask & CFM_COLOR) m_cf.rgbColors = charformat.crTextColor;
}

DWORD CFontDialog::FillInLogFont(const CHARFORMATA& cf) {
    DWORD dwFlags = 0;
    if (cf.dwMask & CFM_SIZE) {
        // Twips to pixels of the device the fonts are for.
        int nPixelsY = m_cf.hDC ? ::GetDeviceCaps(m_cf.hDC, LOGPIXELSY) : ScreenLogPixelsY();
        m_lf.lfHeight = -::MulDiv(cf.yHeight, nPixelsY, 1440);
    } else {
        m_lf.lfHeight = 0;
    }
    m_lf.lfWeight = ((cf.dwEffects & CFE_BOLD) && (cf.dwMask & CFM_BOLD)) ? FW_BOLD : FW_NORMAL;
    m_lf.lfItalic = (BYTE)((cf.dwEffects & CFE_ITALIC) && (cf.dwMask & CFM_ITALIC));
    m_lf.lfUnderline = (BYTE)((cf.dwEffects & CFE_UNDERLINE) && (cf.dwMask & CFM_UNDERLINE));
    m_lf.lfStrikeOut = (BYTE)((cf.dwEffects & CFE_STRIKEOUT) && (cf.dwMask & CFM_STRIKEOUT));
    m_lf.lfCharSet = (cf.dwMask & CFM_CHARSET) ? cf.bCharSet : DEFAULT_CHARSET;
    m_lf.lfPitchAndFamily = cf.bPitchAndFamily;
    m_lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    m_lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    m_lf.lfQuality = DEFAULT_QUALITY;
    if (cf.dwMask & CFM_FACE) lstrcpynA(m_lf.lfFaceName, cf.szFaceName, LF_FACESIZE);
    else m_lf.lfFaceName[0] = '\0';
    if (cf.dwMask & (CFM_SIZE | CFM_FACE | CFM_BOLD | CFM_ITALIC)) dwFlags |= CF_INITTOLOGFONTSTRUCT;
    if ((cf.dwMask & CFM_COLOR) && !(cf.dwEffects & CFE_AUTOCOLOR)) m_cf.rgbColors = cf.crTextColor;
    return dwFlags;
}

void CFontDialog::GetCharFormat(CHARFORMATA& cf) const {
    ZeroMemory(&cf, sizeof cf);
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_SIZE | CFM_FACE | CFM_CHARSET | CFM_BOLD | CFM_ITALIC;
    if (m_cf.Flags & CF_EFFECTS) cf.dwMask |= CFM_UNDERLINE | CFM_STRIKEOUT | CFM_COLOR;
    cf.yHeight = 2 * m_cf.iPointSize;  // tenths of a point to twips
    if (m_lf.lfWeight >= FW_BOLD) cf.dwEffects |= CFE_BOLD;
    if (m_lf.lfItalic) cf.dwEffects |= CFE_ITALIC;
    if (m_lf.lfUnderline) cf.dwEffects |= CFE_UNDERLINE;
    if (m_lf.lfStrikeOut) cf.dwEffects |= CFE_STRIKEOUT;
    cf.crTextColor = m_cf.rgbColors;
    cf.bCharSet = m_lf.lfCharSet;
    cf.bPitchAndFamily = m_lf.lfPitchAndFamily;
    lstrcpynA(cf.szFaceName, m_lf.lfFaceName, LF_FACESIZE);
}

INT_PTR CFontDialog::DoModal() {
    m_cf.hwndOwner = PreModal();
    BOOL bResult = ::ChooseFontA(&m_cf);
    PostModal();
    return bResult ? IDOK : IDCANCEL;
}
