/*
 * Turns a CHARFORMATA into its text form and back, and keeps the user's default in the registry.
 * Both directions pass through message_text::FormatFields, filled by Fields and applied by
 * SetFields. m_strText holds the last text made, so code that changes the format directly must
 * call ToText before using it. m_bValid decides whether Save writes anything.
 */
#include "text/message_char_format.h"

#include <tessel.h>

#include <cstring>

namespace {

const char kPrefsKey[] = "Prefs";
const char kFormatValue[] = "MessageCharFormat";
const DWORD kMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE |
                    CFM_CHARSET;
const DWORD kMaxStoredText = 256;

SMessageCharFormat* s_pDefault = NULL;

}  // namespace

SMessageCharFormat::SMessageCharFormat() : m_dwCodePage(0), m_bValid(FALSE), m_bProcessDefault(false) {
    // Clears the base alone: the CString member is already built and must not be overwritten.
    memset(static_cast<CHARFORMATA*>(this), 0, sizeof(CHARFORMATA));
    Init();
}

SMessageCharFormat::SMessageCharFormat(ProcessDefault) : SMessageCharFormat() {
    m_bProcessDefault = true;
    s_pDefault = this;
}

// A copy of the default is an ordinary object, so its end does not clear s_pDefault.
SMessageCharFormat::SMessageCharFormat(const SMessageCharFormat& other)
    : CHARFORMATA(other), m_dwCodePage(other.m_dwCodePage), m_bValid(other.m_bValid), m_strText(other.m_strText),
      m_bProcessDefault(false) {}

SMessageCharFormat& SMessageCharFormat::operator=(const SMessageCharFormat& other) {
    static_cast<CHARFORMATA&>(*this) = other;
    m_dwCodePage = other.m_dwCodePage;
    m_bValid = other.m_bValid;
    m_strText = other.m_strText;
    return *this;
}

SMessageCharFormat::~SMessageCharFormat() {
    // A later default may have taken over; then the pointer is left to it.
    if (m_bProcessDefault && s_pDefault == this) s_pDefault = NULL;
}

SMessageCharFormat& SMessageCharFormat::Default() {
    static SMessageCharFormat own;
    return s_pDefault ? *s_pDefault : own;
}

void SMessageCharFormat::Init() {
    cbSize = sizeof(CHARFORMATA);
    dwMask = kMask;
    // With automatic colour on, a rich edit control ignores crTextColor.
    dwEffects &= ~CFE_AUTOCOLOR;
}

void SMessageCharFormat::Assign(const CHARFORMATA& cf) {
    memcpy(static_cast<CHARFORMATA*>(this), &cf, sizeof(CHARFORMATA));
    Init();
    m_bValid = TRUE;
    ToText();
}

message_text::FormatFields SMessageCharFormat::Fields() const {
    message_text::FormatFields f;
    // A face that fills the array has no NUL, so the scan is bounded.
    size_t n = strnlen(szFaceName, sizeof szFaceName);
    f.face.assign(szFaceName, n);
    f.bold = (dwEffects & CFE_BOLD) != 0;
    f.italic = (dwEffects & CFE_ITALIC) != 0;
    f.strikeOut = (dwEffects & CFE_STRIKEOUT) != 0;
    f.underline = (dwEffects & CFE_UNDERLINE) != 0;
    f.red = GetRValue(crTextColor);
    f.green = GetGValue(crTextColor);
    f.blue = GetBValue(crTextColor);
    // A negative height would turn into a huge unsigned one.
    f.height = yHeight < 0 ? 0 : (uint32_t)yHeight;
    f.charset = bCharSet;
    f.pitchFamily = bPitchAndFamily;
    f.codePage = m_dwCodePage;
    return f;
}

void SMessageCharFormat::SetFields(const message_text::FormatFields& f) {
    memset(szFaceName, 0, sizeof szFaceName);
    // A longer face is cut to 31 characters, leaving the last NUL.
    memcpy(szFaceName, f.face.data(), f.face.size() < sizeof szFaceName ? f.face.size() : sizeof szFaceName - 1);
    DWORD effects = dwEffects & ~(CFE_BOLD | CFE_ITALIC | CFE_STRIKEOUT | CFE_UNDERLINE | CFE_AUTOCOLOR);
    if (f.bold) effects |= CFE_BOLD;
    if (f.italic) effects |= CFE_ITALIC;
    if (f.strikeOut) effects |= CFE_STRIKEOUT;
    if (f.underline) effects |= CFE_UNDERLINE;
    dwEffects = effects;
    crTextColor = RGB(f.red, f.green, f.blue);
    yHeight = (LONG)f.height;
    bCharSet = (BYTE)f.charset;
    bPitchAndFamily = (BYTE)f.pitchFamily;
    m_dwCodePage = f.codePage;
    Init();
}

void SMessageCharFormat::ToText() {
    std::string text = message_text::FormatToText(Fields());
    m_strText = text.c_str();
}

BOOL SMessageCharFormat::FromText(const char* text, size_t len) {
    message_text::FormatFields f;
    if (!message_text::FormatFromText(text, len, &f)) return FALSE;
    SetFields(f);
    ToText();
    return TRUE;
}

BOOL SMessageCharFormat::Load() {
    char buf[kMaxStoredText + 1] = {0};
    if (!ReadKey(kPrefsKey, kFormatValue, buf, sizeof buf, REGROOT_PRODUCT_CU)) return FALSE;
    if (!FromText(buf, strnlen(buf, kMaxStoredText))) return FALSE;
    // Heights are twips, 20 to a point, so a stored 100 (5 points) becomes 160 (8 points).
    // FromText made m_strText before this, hence the second ToText.
    if (yHeight < kMinLoadedHeight) yHeight = kMinLoadedHeight;
    if (yHeight > kMaxLoadedHeight) yHeight = kMaxLoadedHeight;
    m_bValid = TRUE;
    ToText();
    return TRUE;
}

void SMessageCharFormat::Save() {
    ToText();
    if (m_bValid) WriteKey(kPrefsKey, kFormatValue, (LPCSTR)m_strText, REGROOT_PRODUCT_CU);
}
