/*
 * Keeps the outbox item in step with the panel. Each control message reaches OnCommand, which
 * writes straight into the OutboxItem, so there is no separate save step. The on/off flag lives in
 * the compose window: ToggleSendLater flips it, ApplySendLater enables the controls to match, and
 * ShowFields shows the fields the current mode uses. Validate passes the stored values to
 * CheckSchedule and reports the first thing wrong. The two small dialogs at the end show a text
 * and store a "do not ask again" choice under Prefs.
 */
#include "message/send_later_page.h"

#include <tessel.h>

#include "message/message_page.h"
#include "message/message_wnd.h"
#include "quarry.h"
#include "transaction/presence_status.h"

namespace {

// The index is the mode plus 1: ApplySendLater looks buttons up that way and OnCommand turns index
// i back into mode i - 1. The ids must stay consecutive, because CheckRadioButton works on the
// range from first to last.
const UINT kModeIds[] = {1437, 1438, 1439, 1440, 1441};  // modes -1 .. 3
const UINT kFieldIds[] = {IDC_YEAR, IDC_MONTH, IDC_DAY, IDC_WEEKDAY, IDC_HOUR};
const int kModeNextOnline = -1, kModeOnce = 0, kModeMonthly = 1, kModeWeekly = 2, kModeDaily = 3;

// Items of other kinds are held to online-only delivery in OnInitDialog, and ToggleSendLater also
// looks at the contact's status for them.
BOOL IsText(WORD kind) { return kind == 12 || kind == 7; }

}  // namespace

// Returns 0 or the string id to show. Next-online, weekly and daily schedules pass without a test,
// monthly needs only a day from 1 to 31, and a single date gets all the tests below.
UINT CheckSchedule(int mode, int year, int month, int day, int hour, time_t now) {
    if (mode == kModeMonthly) return day >= 1 && day < 32 ? 0 : IDS_LATER_BAD_DAY;
    if (mode != kModeOnce) return 0;
    // Tested before the rest so that a day out of range is reported as the day, even when the year
    // or month is wrong too.
    if (day < 1 || day > 31) return IDS_LATER_BAD_DAY;
    // The result points to storage of the C library that later time calls may reuse, so the
    // current year is read from it before mktime runs.
    struct tm* local = localtime(&now);
    if (local == NULL || month < 1 || month > 12 || hour < 0 || hour > 23 || year < local->tm_year + 1900)
        return IDS_LATER_BAD_DATE;
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    // Lets mktime work out whether daylight saving time applies on that date.
    when.tm_isdst = -1;
    // mktime also rewrites its argument to a real date: 29 February 2025 comes back as 1 March, so
    // tm_mday is 1 and no longer equals the day asked for.
    time_t t = mktime(&when);
    // A day the calendar does not have (31 February) moves on to another.
    if (t == (time_t)-1 || when.tm_mday != day) return IDS_LATER_BAD_DAY;
    // Minutes are zero, so the current hour is already too late: at 14:20, hour 14 today is
    // refused and hour 15 is accepted.
    return t <= now ? IDS_LATER_BAD_DATE : 0;
}

CSendLaterPage::CSendLaterPage(CComposeWnd* host, OutboxItem* item, WORD kind)
    : CBaseDialog(IDD_SEND_LATER, NULL), m_pHost(host), m_pItem(item), m_Kind(kind) {}

BOOL CSendLaterPage::CreatePanel() { return Create(IDD_SEND_LATER, m_pHost); }

BOOL CSendLaterPage::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    CComboBox* month = (CComboBox*)GetDlgItem(IDC_MONTH);
    CComboBox* weekday = (CComboBox*)GetDlgItem(IDC_WEEKDAY);
    CComboBox* hour = (CComboBox*)GetDlgItem(IDC_HOUR);
    for (int i = 0; i < 12 && month; ++i) month->AddString(GetStrByID(720 + i, NULL));
    for (int i = 0; i < 7 && weekday; ++i) weekday->AddString(GetStrByID(793 + i, NULL));
    for (int h = 0; h < 24 && hour; ++h) {
        CString text;
        text.Format("%02d:00", h);
        hour->AddString(text);
    }
    // Written to the item itself, not just shown, since the any-status button stays disabled for
    // these kinds and the user cannot choose otherwise.
    if (!IsText(m_Kind)) m_pItem->m_bOnlyOnline = 1;
    CheckRadioButton(IDC_ANY_STATUS, IDC_ONLY_WHEN_ONLINE, m_pItem->m_bOnlyOnline ? IDC_ONLY_WHEN_ONLINE : IDC_ANY_STATUS);
    CheckDlgButton(IDC_SEND_MINIMIZED, m_pItem->m_bSendMinimized ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SEND_LATER, m_pHost->m_bSendLater ? BST_CHECKED : BST_UNCHECKED);
    // Must follow the filling of the combo boxes, because ShowFields selects their entries by
    // index.
    ApplySendLater();
    return TRUE;
}

void CSendLaterPage::ApplySendLater() {
    const BOOL on = m_pHost->m_bSendLater;
    GetDlgItem(IDC_ANY_STATUS)->EnableWindow(on && IsText(m_Kind));
    GetDlgItem(IDC_ONLY_WHEN_ONLINE)->EnableWindow(on);
    for (UINT id : kModeIds) GetDlgItem(id)->EnableWindow(on);
    if (on) {
        const int mode = m_pItem->m_nMode;
        // Mode 2 gives index 3, button 1440. A mode outside -1 to 3 checks the first button.
        CheckRadioButton(kModeIds[0], kModeIds[4], kModeIds[mode >= -1 && mode <= 3 ? mode + 1 : 0]);
    } else {
        // CheckRadioButton would leave one button checked, so the group is cleared button by
        // button.
        for (UINT id : kModeIds) CheckDlgButton(id, BST_UNCHECKED);
    }
    ShowFields();
    m_pHost->ShowSendLaterCaption();
}

// Only turning the option off can be refused; turning it on is possible at any status.
void CSendLaterPage::ToggleSendLater() {
    if (m_pHost->m_bSendLater) {
        // Kept on while nothing could go now anyway.
        BYTE own = m_pHost->OwnStatus();
        UINT why = 0;
        if (own == STATUS_OFFLINE) why = IDS_LATER_GO_ONLINE;
        else if (!IsText(m_Kind) && m_pHost->ContactStatus() == STATUS_OFFLINE) why = IDS_LATER_USER_OFFLINE;
        if (why != 0) {
            // The click has changed the box while the flag is still set, so the box is put back to
            // agree with the flag.
            CheckDlgButton(IDC_SEND_LATER, BST_CHECKED);
            ShowBox(why, MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    m_pHost->m_bSendLater = !m_pHost->m_bSendLater;
    ApplySendLater();
}

// Replaces only values outside their range with the current local ones, so a schedule the item
// already holds survives a change of mode.
void CSendLaterPage::SetMode(int mode) {
    time_t now = time(NULL);
    struct tm* t = localtime(&now);
    if (t != NULL) {
        if (m_pItem->m_wYear < 1970 || m_pItem->m_wYear > 2038) m_pItem->m_wYear = (WORD)(t->tm_year + 1900);
        if (m_pItem->m_wMonth == 0 || m_pItem->m_wMonth > 12) m_pItem->m_wMonth = (WORD)(t->tm_mon + 1);
        if (m_pItem->m_wDay == 0 || m_pItem->m_wDay > 31) m_pItem->m_wDay = (WORD)t->tm_mday;
        // Weekdays are stored as 1 to 7 starting on Sunday, while tm_wday starts at 0: a Wednesday
        // has tm_wday 3 and is stored as 4.
        if (m_pItem->m_wWeekDay == 0 || m_pItem->m_wWeekDay > 7) m_pItem->m_wWeekDay = (WORD)(t->tm_wday + 1);
        // Hour 0 is midnight and valid, so unlike the fields above zero is not taken as unset.
        if (m_pItem->m_wHour > 23) m_pItem->m_wHour = (WORD)t->tm_hour;
    }
    m_pItem->m_nMode = mode;
    ShowFields();
}

// Fields the mode does not use are disabled and blanked on screen only. The item keeps their
// values, because ReadField ignores empty text and a missing selection, so they return when the
// mode does.
void CSendLaterPage::ShowFields() {
    const BOOL on = m_pHost->m_bSendLater;
    const int mode = m_pItem->m_nMode;
    const BOOL once = on && mode == kModeOnce, monthly = on && mode == kModeMonthly;
    const BOOL weekly = on && mode == kModeWeekly, timed = on && mode != kModeNextOnline;
    GetDlgItem(IDC_YEAR)->EnableWindow(once);
    GetDlgItem(IDC_MONTH)->EnableWindow(once);
    GetDlgItem(IDC_DAY)->EnableWindow(once || monthly);
    GetDlgItem(IDC_WEEKDAY)->EnableWindow(weekly);
    GetDlgItem(IDC_HOUR)->EnableWindow(timed);
    // Setting the text of an edit field sends EN_CHANGE, which comes back through OnCommand to
    // ReadField. An empty string is skipped there and a filled one writes back the number just
    // shown.
    CString year, day;
    if (once) year.Format("%u", (unsigned)m_pItem->m_wYear);
    if (once || monthly) day.Format("%u", (unsigned)m_pItem->m_wDay);
    SetDlgItemText(IDC_YEAR, year);
    SetDlgItemText(IDC_DAY, day);
    ((CComboBox*)GetDlgItem(IDC_MONTH))->SetCurSel(once ? m_pItem->m_wMonth - 1 : -1);
    ((CComboBox*)GetDlgItem(IDC_WEEKDAY))->SetCurSel(weekly ? m_pItem->m_wWeekDay - 1 : -1);
    ((CComboBox*)GetDlgItem(IDC_HOUR))->SetCurSel(timed ? m_pItem->m_wHour : -1);
}

void CSendLaterPage::ReadField(UINT id) {
    CString text;
    GetDlgItemText(id, text);
    // Year and day are edit fields with no selection to ask for; the other three are combo boxes,
    // which answer -1 when nothing is selected.
    const int sel = id == IDC_YEAR || id == IDC_DAY ? -1 : (int)GetDlgItem(id)->SendMessage(CB_GETCURSEL);
    switch (id) {
    case IDC_YEAR:
        if (!text.IsEmpty()) m_pItem->m_wYear = (WORD)atoi(text);
        break;
    case IDC_DAY:
        if (!text.IsEmpty()) m_pItem->m_wDay = (WORD)atoi(text);
        break;
    case IDC_MONTH:
        if (sel >= 0) m_pItem->m_wMonth = (WORD)(sel + 1);
        break;
    case IDC_WEEKDAY:
        if (sel >= 0) m_pItem->m_wWeekDay = (WORD)(sel + 1);
        break;
    case IDC_HOUR:
        if (sel >= 0) m_pItem->m_wHour = (WORD)sel;
        break;
    default: break;
    }
}

BOOL CSendLaterPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == IDC_SEND_LATER && code == BN_CLICKED) {
        ToggleSendLater();
        return TRUE;
    }
    for (int i = 0; i < 5; ++i)
        if (id == kModeIds[i] && code == BN_CLICKED) {
            SetMode(i - 1);
            return TRUE;
        }
    if ((id == IDC_ANY_STATUS || id == IDC_ONLY_WHEN_ONLINE) && code == BN_CLICKED) {
        m_pItem->m_bOnlyOnline = id == IDC_ONLY_WHEN_ONLINE;
        return TRUE;
    }
    if (id == IDC_SEND_MINIMIZED && code == BN_CLICKED) {
        m_pItem->m_bSendMinimized = IsDlgButtonChecked(IDC_SEND_MINIMIZED) == BST_CHECKED;
        return TRUE;
    }
    if (((id == IDC_YEAR || id == IDC_DAY) && code == EN_CHANGE) ||
        ((id == IDC_MONTH || id == IDC_WEEKDAY || id == IDC_HOUR) && code == CBN_SELCHANGE)) {
        ReadField(id);
        return TRUE;
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

// With the option off the schedule is not looked at, so leftover values in the item cannot hold up
// an ordinary send.
BOOL CSendLaterPage::Validate() {
    if (!m_pHost->m_bSendLater) return TRUE;
    UINT wrong = CheckSchedule(m_pItem->m_nMode, m_pItem->m_wYear, m_pItem->m_wMonth, m_pItem->m_wDay,
                               m_pItem->m_wHour, time(NULL));
    if (wrong == 0) return TRUE;
    ShowBox(wrong, MB_OK | MB_ICONINFORMATION);
    if (wrong == IDS_LATER_BAD_DAY) GetDlgItem(IDC_DAY)->SetFocus();
    return FALSE;
}

int CSendLaterPage::ShowBox(UINT stringId, UINT type) {
    return m_pHost->ShowBox(GetStrByID((int)stringId, NULL), type);
}

// The panel deletes itself once its window is gone, so it must be created with new. The host is
// told first, while the pointer is still valid, and no member may be used after the delete.
void CSendLaterPage::PostNcDestroy() {
    CBaseDialog::PostNcDestroy();
    m_pHost->ForgetSendLater(this);
    delete this;
}

// ---- the outbox notice

COutboxNoticeDlg::COutboxNoticeDlg(UINT stringId, CWnd* parent)
    : CBaseDialog(IDD_OUTBOX_NOTICE, parent), m_bDontShowAgain(FALSE), m_nStringId(stringId) {}

BOOL COutboxNoticeDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetStrByID(713, NULL) + " " + GetStrByID(769, NULL));
    SetDlgItemText(IDC_NOTICE_TEXT, GetStrByID((int)m_nStringId, NULL));
    return TRUE;
}

// The box is read before the base class closes the dialog. The member keeps the answer for the
// caller, and the key is written only when the box is checked, so an unchecked box leaves the
// stored value alone.
void COutboxNoticeDlg::OnOK() {
    m_bDontShowAgain = IsDlgButtonChecked(IDC_NOTICE_AGAIN) == BST_CHECKED;
    if (m_bDontShowAgain) WriteKey("Prefs", "MessAddToOutbox", 1, REGROOT_PRODUCT_CU);
    CBaseDialog::OnOK();
}

// ---- the away/busy question

CAwayBusyPromptDlg::CAwayBusyPromptDlg(const CString& text, CWnd* parent)
    : CBaseDialog(IDD_AWAY_BUSY_PROMPT, parent), m_text(text) {}

BOOL CAwayBusyPromptDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetStrByID(769, NULL));
    SetDlgItemText(IDC_PROMPT_TEXT, m_text);
    return TRUE;
}

// Called by both OnOK and OnCancel before the dialog ends, while the check box can still be read.
void CAwayBusyPromptDlg::StoreChoice() {
    if (IsDlgButtonChecked(IDC_PROMPT_AGAIN) == BST_CHECKED) WriteKey("Prefs", "WarningAB", 1, REGROOT_PRODUCT_CU);
}

void CAwayBusyPromptDlg::OnOK() {
    StoreChoice();
    CBaseDialog::OnOK();
}

void CAwayBusyPromptDlg::OnCancel() {
    StoreChoice();
    EndDialog(IDCANCEL);
}
