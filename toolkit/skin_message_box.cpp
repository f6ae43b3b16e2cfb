/*
 * Answers the program's message box calls with either the system box or a skinned dialog.
 * ShowMessageBox makes the choice and, for a skinned owner, links the box into the owner's
 * m_pMessageBox before DoModal. OnInitDialog then does all the work on the text and layout: it
 * splits and wraps the text into offset and length pairs, measures them, places icon and buttons
 * and sizes the window, and OnPaint only draws from those results. OnCommand turns a button into
 * the modal result. OnDestroy undoes the link, so nested boxes over one owner form a chain through
 * m_pOuterBox.
 */
#include "skin_message_box.h"

#include <tessel.h>
#include <scoped_handle.h>

#include <algorithm>

namespace {

const UINT kOk[] = {IDOK, 0};
const UINT kOkCancel[] = {IDOK, IDCANCEL, 0};
const UINT kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE, 0};
const UINT kYesNoCancel[] = {IDYES, IDNO, IDCANCEL, 0};
const UINT kYesNo[] = {IDYES, IDNO, 0};
const UINT kRetryCancel[] = {IDRETRY, IDCANCEL, 0};
const UINT kNone[] = {0};

// These two types have no Cancel or OK button, so closing the box would give no answer that the
// caller offered.
BOOL CloseDisabled(UINT type) {
    UINT t = type & MB_TYPEMASK;
    return t == MB_ABORTRETRYIGNORE || t == MB_YESNO;
}

CString AcronymCaption() { return GetStrByID(IDS_PRODUCT_ACRONYM, NULL); }

}  // namespace

IMPLEMENT_DYNAMIC(SkinMessageBoxDlg, SkinDialog)

BEGIN_MESSAGE_MAP(SkinMessageBoxDlg, SkinDialog)
    ON_WM_PAINT()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

SkinMessageBoxDlg::SkinMessageBoxDlg(const char* text, const char* caption, UINT type, CWnd* owner)
    : SkinDialog(IDD_SKIN_MESSAGE_BOX, owner), m_strText(text ? text : ""), m_strCaption(caption ? caption : ""),
      m_bHasCaption(caption != NULL), m_nType(type), m_lines(), m_nLines(0), m_nLineHeight(0) {}

// The default covers the three types that have a Cancel button, and also type values not listed
// here.
int SkinMessageBoxDlg::NegativeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_OK: return IDOK;
    default: return IDCANCEL;
    }
}

const UINT* SkinMessageBoxDlg::ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK: return kOk;
    case MB_OKCANCEL: return kOkCancel;
    case MB_ABORTRETRYIGNORE: return kAbortRetryIgnore;
    case MB_YESNOCANCEL: return kYesNoCancel;
    case MB_YESNO: return kYesNo;
    case MB_RETRYCANCEL: return kRetryCancel;
    // An unknown type still gets a list that ends in 0, so the layout loops run zero times instead
    // of meeting a null pointer.
    default: return kNone;
    }
}

// Lines are kept as offsets into m_strText, not as copies, so the text must not change afterwards.
// "ab\r\n\r\ncd" gives {0, 2} and {6, 2}. Text beyond kMaxLines lines gets no entry and is not
// shown.
void SkinMessageBoxDlg::SplitLines() {
    // A run of CR and LF is one break; empty lines do not show.
    m_nLines = 0;
    int len = m_strText.GetLength();
    const char* s = m_strText;
    int i = 0;
    while (i < len && m_nLines < kMaxLines) {
        while (i < len && (s[i] == '\r' || s[i] == '\n'))
            ++i;
        // Breaks at the end of the text would otherwise add an empty last line.
        if (i >= len)
            break;
        int start = i;
        while (i < len && s[i] != '\r' && s[i] != '\n')
            ++i;
        m_lines[m_nLines].start = start;
        m_lines[m_nLines].length = i - start;
        ++m_nLines;
    }
}

// limit is in pixels of the font selected into dc, so the caller must select the drawing font
// first. The result is built in a separate array because one line can become several, which would
// overwrite entries not read yet.
void SkinMessageBoxDlg::WrapLines(HDC dc, int limit) {
    // A line wider than the box breaks at its last blank that fits, so that
    // a long message is read whole; a line without one stays as it is and
    // the text rectangle cuts it.
    Line out[kMaxLines];
    int n = 0;
    const char* s = m_strText;
    for (int i = 0; i < m_nLines && n < kMaxLines; ++i) {
        int start = m_lines[i].start, left = m_lines[i].length;
        while (left > 0 && n < kMaxLines) {
            int fit = 0;
            SIZE size = {};
            // The last free slot takes the whole rest of its line, since there is no room for a
            // continuation. A failed measurement also keeps the line whole.
            if (n == kMaxLines - 1 || !::GetTextExtentExPointA(dc, s + start, left, limit, &fit, NULL, &size) ||
                fit >= left) {
                out[n++] = {start, left};
                break;
            }
            // s[start + fit] is the first character that does not fit; it can be read because fit
            // < left here. Starting the search there lets a word that ends exactly at the limit
            // stay. For "hello world" with fit 7, cut goes from 7 to the blank at 5, giving
            // "hello" and then, with the blank skipped, "world".
            int cut = fit;
            while (cut > 0 && s[start + cut] != ' ')
                --cut;
            if (cut == 0) {
                out[n++] = {start, left};
                break;
            }
            out[n++] = {start, cut};
            start += cut;
            left -= cut;
            // The blanks at the break belong to neither line; if nothing else follows, left
            // reaches 0 and no empty line is added.
            while (left > 0 && s[start] == ' ') {
                ++start;
                --left;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        m_lines[i] = out[i];
    m_nLines = n;
}

BOOL SkinMessageBoxDlg::OnInitDialog() {
    SkinDialog::OnInitDialog();
    if (!m_bHasCaption)
        m_strCaption = AcronymCaption();
    SetWindowText(m_strCaption);

    // The width starts from the caption, measured in the message font, so that a short text does
    // not make the box narrower than its title. The text lines are measured in DEFAULT_GUI_FONT,
    // which OnPaint also uses; changing one without the other would make the wrapping wrong.
    int maxWidth = 0;
    ScopedDC ic(::CreateICA("DISPLAY", NULL, NULL, NULL));
    ScopedFont captionFont(::CreateFontIndirectA(&g_ncMetrics.lfMessageFont));
    if (ic.IsValid()) {
        HGDIOBJ old =
            ::SelectObject(ic.Get(), captionFont ? (HGDIOBJ)captionFont.Get() : ::GetStockObject(DEFAULT_GUI_FONT));
        SIZE sz = {};
        if (::GetTextExtentPoint32A(ic.Get(), m_strCaption, m_strCaption.GetLength(), &sz))
            maxWidth = sz.cx;
        ::SelectObject(ic.Get(), ::GetStockObject(DEFAULT_GUI_FONT));
        SplitLines();
        // Two thirds of the screen width, for example 1280 of 1920 pixels. The same cap is applied
        // to maxWidth below, because a line without a blank can come back wider than this.
        WrapLines(ic.Get(), ::GetSystemMetrics(SM_CXSCREEN) * 2 / 3);
        for (int i = 0; i < m_nLines; ++i) {
            SIZE line = {};
            ::GetTextExtentPoint32A(ic.Get(), (const char*)m_strText + m_lines[i].start, m_lines[i].length, &line);
            maxWidth = std::max(maxWidth, (int)line.cx);
            m_nLineHeight = std::max(m_nLineHeight, (int)line.cy);
        }
        ::SelectObject(ic.Get(), old);
    } else {
        SplitLines();
    }
    maxWidth = std::min(maxWidth, ::GetSystemMetrics(SM_CXSCREEN) * 2 / 3);

    CWnd* iconWnd = GetDlgItem(IDC_SKIN_BOX_ICON);
    CRect iconRect(0, 0, 0, 0);
    // The rectangle is read even if no icon will show: its left edge serves as the margin of the
    // whole layout and its top as the top of the text.
    if (iconWnd != NULL) {
        iconWnd->GetWindowRect(&iconRect);
        ScreenToClient(&iconRect);
    }
    LPCSTR iconId = NULL;
    switch (m_nType & MB_ICONMASK) {
    case MB_ICONHAND: iconId = IDI_HAND; break;
    case MB_ICONQUESTION: iconId = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: iconId = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: iconId = IDI_ASTERISK; break;
    }
    BOOL hasIcon = FALSE;
    if (iconId != NULL && iconWnd != NULL) {
        HICON icon = ::LoadIconA(NULL, iconId);
        if (icon != NULL) {
            iconWnd->SendMessage(STM_SETICON, (WPARAM)icon, 0);
            // A static control can resize itself to the icon it is given, so its rectangle is read
            // again before the text is placed beside it.
            iconWnd->GetWindowRect(&iconRect);
            ScreenToClient(&iconRect);
            iconWnd->ShowWindow(SW_SHOW);
            hasIcon = TRUE;
        }
    }

    const UINT* ids = ButtonsOf(m_nType);
    if (CloseDisabled(m_nType)) {
        // The flag makes OnCommand swallow IDCANCEL, which Esc sends as well; removing SC_CLOSE
        // from the window's own copy of the system menu covers the other way to close. The frame
        // is redrawn to match.
        m_bCloseDisabled = TRUE;
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
            ::DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
        RedrawFrame(FALSE);
    }

    int m = iconRect.left;
    m_rcText.left = m + (hasIcon ? iconRect.Width() : 0);
    m_rcText.top = iconRect.top;
    m_rcText.right = m_rcText.left + maxWidth;
    m_rcText.bottom = m_rcText.top + m_nLineHeight * m_nLines;

    int count = 0, sumWidths = 0, buttonHeight = 0;
    // Three is enough because no button list above is longer. The list's ids are also the control
    // ids in the dialog, and an id without a control leaves a NULL that the later loops skip.
    CWnd* buttons[3] = {};
    for (; ids[count] != 0; ++count) {
        buttons[count] = GetDlgItem(ids[count]);
        if (buttons[count] == NULL)
            continue;
        CRect r;
        buttons[count]->GetWindowRect(&r);
        sumWidths += r.Width();
        buttonHeight = std::max(buttonHeight, (int)r.Height());
    }
    // One margin before each button and one after the last: three buttons of 75 with a margin of
    // 10 give 225 + 40 = 265.
    int row = sumWidths + (count + 1) * m;
    int clientW = std::max(row, (int)m_rcText.right + 2 * m);
    int clientH = std::max((int)m_rcText.bottom, hasIcon ? (int)iconRect.bottom : 0) + 2 * m + buttonHeight;
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // The layout is in client pixels, so the difference between window and client size is added
    // for frame and caption.
    SetWindowPos(NULL, 0, 0, clientW + window.Width() - client.Width(), clientH + window.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // row includes its outer margins, so the first button starts m inside the centred row. With
    // clientW 400, row 265 and m 10, x is 67 + 10 = 77.
    int x = (clientW - row) / 2 + m;
    int y = clientH - buttonHeight - m;
    for (int i = 0; i < count; ++i) {
        if (buttons[i] == NULL)
            continue;
        CRect r;
        buttons[i]->GetWindowRect(&r);
        buttons[i]->SetWindowPos(NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        buttons[i]->ShowWindow(SW_SHOW);
        x += r.Width() + m;
    }
    // Centring depends on the window size, so it has to follow the resize.
    CenterWindow(m_pParentWnd);

    // A default button that the type does not have falls back to the first one.
    int chosen = 0;
    UINT def = m_nType & MB_DEFMASK;
    if (def == MB_DEFBUTTON2 && count >= 2)
        chosen = 1;
    else if (def == MB_DEFBUTTON3 && count >= 3)
        chosen = 2;
    for (int i = 0; i < count; ++i)
        if (buttons[i] != NULL)
            buttons[i]->SendMessage(BM_SETSTYLE, i == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    if (count > 0 && buttons[chosen] != NULL) {
        SetDefID(ids[chosen]);
        GotoDlgCtrl(buttons[chosen]);
        return FALSE;  // the focus is set
    }
    return TRUE;
}

// The outer box is put back only while the owner still names this box. After CloseMessageBox has
// cleared the pointer, the test fails and the owner keeps NULL.
void SkinMessageBoxDlg::OnDestroy() {
    if (m_pOwnerDialog != NULL && m_pOwnerDialog->m_pMessageBox == this)
        m_pOwnerDialog->m_pMessageBox = m_pOuterBox;
    m_pOwnerDialog = NULL;
    SkinDialog::OnDestroy();
}

BOOL SkinMessageBoxDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    // IDOK to IDNO are 1 to 7 and include all the button ids used here. lParam 0 also admits
    // commands that come from no control. The answer has to be given here, because OnOK and
    // OnCancel are overridden to do nothing.
    if (id >= IDOK && id <= IDNO && (code == BN_CLICKED || lParam == 0)) {
        if (id == IDCANCEL && m_bCloseDisabled)
            return TRUE;
        // An OK box offers a single answer, so cancelling it returns IDOK, as pressing the button
        // does.
        if (id == IDCANCEL && (m_nType & MB_TYPEMASK) == MB_OK)
            id = IDOK;
        EndDialog((int)id);
        return TRUE;
    }
    return SkinDialog::OnCommand(wParam, lParam);
}

void SkinMessageBoxDlg::OnPaint() {
    CPaintDC dc(this);
    HDC h = dc.m_hDC;
    HGDIOBJ old = ::SelectObject(h, ::GetStockObject(DEFAULT_GUI_FONT));
    int mode = ::SetBkMode(h, TRANSPARENT);
    COLORREF colour = ::SetTextColor(h, m_skin.IsDefaultLook() ? ::GetSysColor(COLOR_WINDOWTEXT)
                                                                 : SkinManager::Current().GetColor(1));
    for (int i = 0; i < m_nLines; ++i) {
        CRect r(m_rcText.left, m_rcText.top + i * m_nLineHeight, m_rcText.right,
                m_rcText.top + (i + 1) * m_nLineHeight);
        ::DrawTextA(h, (const char*)m_strText + m_lines[i].start, m_lines[i].length, &r,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    ::SetTextColor(h, colour);
    ::SetBkMode(h, mode);
    ::SelectObject(h, old);
}

// ---- the entries

int ShowMessageBox(const char* text, const char* caption, UINT type, CWnd* owner) {
    if (text == NULL)
        text = "";
    if (owner == NULL) {
        // Declared outside the inner block because caption points into it until the box returns;
        // name below serves the same purpose.
        CString fallback;
        if (caption == NULL) {
            fallback = AcronymCaption();
            caption = fallback;
        }
        return ::MessageBoxA(NULL, text, caption, type);
    }
    CString name;
    if (caption == NULL) {
        CWinApp* app = AfxGetApp();
        name = app && app->m_pszAppName ? CString(app->m_pszAppName) : AcronymCaption();
        caption = name;
    }
    if (owner->m_hWnd == NULL || !::IsWindow(owner->m_hWnd))
        return SkinMessageBoxDlg::NegativeAnswer(type);
    // Finds the C++ object attached to the handle without making a temporary wrapper. An owner
    // passed as a temporary CWnd is therefore still recognised as a SkinDialog.
    CWnd* permanent = CWnd::FromHandlePermanent(owner->m_hWnd);
    SkinDialog* skinned = permanent ? dynamic_cast<SkinDialog*>(permanent) : NULL;
    if (skinned == NULL)
        return owner->MessageBox(text, caption, type);
    SkinMessageBoxDlg box(text, caption, type, skinned);
    // The links must be in place before DoModal, since OnDestroy uses them while DoModal is still
    // running.
    box.m_pOwnerDialog = skinned;
    box.m_pOuterBox = skinned->m_pMessageBox;
    skinned->m_pMessageBox = &box;
    // The box gives the owner its outer box back when its window goes,
    // while the owner still exists (owned windows go first), so the owner is
    // not touched after the loop.
    return (int)box.DoModal();
}

int ShowSkinMessageBox(const char* text, const char* caption, UINT type, CWnd* parent) {
    CString fallback;
    if (caption == NULL) {
        fallback = AcronymCaption();
        caption = fallback;
    }
    return ShowMessageBox(text, caption, type, parent);
}

int SkinDialog::SkinMessageBox(const char* text, const char* caption, UINT type) {
    return ShowMessageBox(text, caption, type, this);
}

// The pointer is cleared before the dialog is ended, so the box cannot restore its outer box into
// the owner later. EndDialog only makes the box's own modal loop finish; ShowMessageBox then
// returns the negative answer to its caller.
void SkinDialog::CloseMessageBox() {
    SkinMessageBoxDlg* box = dynamic_cast<SkinMessageBoxDlg*>(m_pMessageBox);
    m_pMessageBox = NULL;
    if (box != NULL && box->m_hWnd != NULL && ::IsWindow(box->m_hWnd))
        box->EndDialog(SkinMessageBoxDlg::NegativeAnswer(box->Type()));
}
