// CSendLaterPage: the panel below the compose window that keeps an item in
// the outbox to be sent later: at the contact's next online, once at a
// given date and hour, or every month, week or day at an hour. It edits the
// compose window's outbox item. COutboxNoticeDlg tells the user that the
// item went to the outbox. User-interface thread only.
#pragma once

#include <afxwin.h>

#include <ctime>

#include "base_dialog.h"

class CComposeWnd;
class OutboxItem;

enum {
    IDD_SEND_LATER = 258,
    IDD_OUTBOX_NOTICE = 273,
    IDC_SEND_LATER = 1434,
    IDC_ANY_STATUS = 1435,
    IDC_ONLY_WHEN_ONLINE = 1436,
    IDC_MODE_NEXT_ONLINE = 1437,  // then 1438 .. 1441: once, month, week, day
    IDC_YEAR = 1444,
    IDC_MONTH = 1442,
    IDC_DAY = 1111,
    IDC_WEEKDAY = 1443,
    IDC_HOUR = 1446,
    IDC_SEND_MINIMIZED = 1445,
    IDC_NOTICE_TEXT = 1477,
    IDC_NOTICE_AGAIN = 1353,
    IDS_LATER_GO_ONLINE = 336,
    IDS_LATER_USER_OFFLINE = 10094,
    IDS_LATER_BAD_DAY = 779,
    IDS_LATER_BAD_DATE = 780,
    IDS_LATER_NOTICE = 732,
    IDD_AWAY_BUSY_PROMPT = 383,
    IDC_PROMPT_TEXT = 1113,
    IDC_PROMPT_AGAIN = 1065,
    IDS_AWAY_BUSY_QUESTION = 10330,
    IDS_AWAY_WORD = 10324,
    IDS_BUSY_WORD = 10325,
};

// A schedule against the local time now: 0 when it may be stored, else the
// string of what is wrong (779 the day, 780 the date).
UINT CheckSchedule(int mode, int year, int month, int day, int hour, time_t now);

class CSendLaterPage : public CBaseDialog {
public:
    CSendLaterPage(CComposeWnd* host, OutboxItem* item, WORD kind);

    BOOL CreatePanel();
    // FALSE (with the message shown) when the schedule cannot be stored.
    BOOL Validate();
    // Applies the send-later check (1434) to the controls.
    void ApplySendLater();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}
    void PostNcDestroy() override;

private:
    void ToggleSendLater();
    void SetMode(int mode);
    void ShowFields();
    void ReadField(UINT id);
    int ShowBox(UINT stringId, UINT type);

    CComposeWnd* m_pHost;
    OutboxItem* m_pItem;
    WORD m_Kind;
};

class COutboxNoticeDlg : public CBaseDialog {
public:
    COutboxNoticeDlg(UINT stringId, CWnd* parent);
    BOOL m_bDontShowAgain;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    UINT m_nStringId;
};

// Asked before a message goes to an away or busy contact; IDOK for yes.
// Either answer with the check set stores WarningAB 1 (not asked again).
class CAwayBusyPromptDlg : public CBaseDialog {
public:
    CAwayBusyPromptDlg(const CString& text, CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void StoreChoice();
    CString m_text;
};
