// The conference windows: CConferenceDlg, the window of one joined
// conference (history, members, input), with its members list; the info
// dialog; the invite dialog. They drive SConference's requests and take
// their completions and the conference's pushes as WM_USER + 60.
//
// The open conference windows are listed here as well as with the window
// manager: the transaction manager finds one by its conference's id, and the
// logout asks for their ids from the session's thread (under a lock of this
// file's own, held only to copy the ids).
//
// User-interface thread only, except CollectConferenceIds.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include <functional>
#include <memory>

#include "base_dialog.h"
#include "conference/conference.h"
#include "message/message_edit_pane.h"
#include "message/message_services.h"
#include "skin_controls.h"
#include "splitter_bar.h"
#include "transaction/request_owner.h"
#include "pickers/user_picker_dlg.h"
#include "windows/request_dialog.h"

class CConferenceDlg;

// What the conference windows work with beyond the message windows' services.
struct SConferenceServices : SMessageWindowServices {
    SConferenceServices() {}
    explicit SConferenceServices(const SMessageWindowServices& s) : SMessageWindowServices(s) {}
    // The parent of new conference windows and the flash target while it is
    // minimised; NULL: the application's main window at that moment.
    HWND mainWnd = NULL;
    // A refused join is sent again after this delay, at most this often.
    UINT rejoinDelayMs = 5000;
    int rejoinTries = 3;
    // A contact's window of a kind (31 chat, 39 voice); none: the command is disabled.
    std::function<void(DWORD uid, WORD kind)> openContactWindow;
    // A user's information window; none: the command is disabled.
    std::function<void(DWORD uid)> showUserInfo;
    // Runs the invite dialog over window (tests answer it); none: the dialog, modal.
    std::function<INT_PTR(CConferenceDlg* window)> runInvite;

    HWND MainWindow() const;
};

enum {
    IDD_CONFERENCE_WND = 439,
    IDD_CONF_INVITE = 440,
    IDR_CONF_MEMBER_MENU = 441,
    IDD_CONF_INFO = 442,
    IDD_CONF_PAGE = 420,
    IDC_CONF_HISTORY = 1661,
    IDC_CONF_INPUT = 1662,
    IDC_CONF_MEMBERS = 1352,
    IDC_CONF_STATUS = 1514,
    IDC_CONF_INVITE = 1313,
    IDC_CONF_ALLOW_INVITE = 1065,
    ID_TOOL_CONF_INFO = 1069,
    // The filter buttons, with the state icons of the same numbers.
    IDC_FILTER_JOINED = 461,
    IDC_FILTER_INVITED = 463,
    IDC_FILTER_LEFT = 449,
    IDC_FILTER_UNREACHABLE = 450,
    // The members' context menu.
    ID_MEMBER_MESSAGE = 32925,
    ID_MEMBER_CHAT = 32926,
    ID_MEMBER_VOICE_MESSAGE = 32927,
    ID_MEMBER_VOICE_CHAT = 32928,
    ID_MEMBER_FILE_TRANSFER = 32929,
    ID_MEMBER_USER_INFO = 32930,
    ID_MEMBER_RENAME = 32931,
    // The info dialog.
    IDC_INFO_CREATOR = 1673,
    IDC_INFO_KIND = 1667,
    IDC_INFO_TIME = 1672,
    IDC_INFO_DESCRIPTION = 1073,
    // The invite dialog's status line (the rest is the picker's layout).
    IDC_INVITE_STATUS = 1100,
};

enum {
    IDS_CONF_OFFLINE = 336,
    IDS_CONF_IN_PROGRESS = 128,
    IDS_CONF_NO_CONNECTION = 341,
    IDS_CONF_SERVER_LOST = 683,
    IDS_CONF_INTERRUPTED = 115,
    IDS_CONF_CONNECTION_BROKEN = 745,
    IDS_CONF_JOIN_CLOSED = 10349,
    IDS_CONF_LEAVE_QUESTION = 10352,
    IDS_CONF_REJOIN_QUESTION = 10353,
    IDS_CONF_CAPTION = 10354,
    IDS_CONF_CLOSED = 10356,
    IDS_CONF_NOT_LISTED = 10380,
    IDS_CONF_JOIN = 10436,
    IDS_CONF_JOINING = 10437,
    IDS_CONF_PRIVATE = 10438,
    IDS_CONF_PUBLIC = 10439,
};

// The members of a conference, one row per member that passes the filter:
// the nick, the uid as item data, the state's picture.
class CConfMembersList : public SkinListCtrl {
public:
    enum { kAllStates = 15, kMaxNickBytes = 20 };
    CConfMembersList();
    ~CConfMembersList() override;

    void Init(int paneWidth, SConference* conference, const SConferenceServices* services);
    // The bit of the filter mask a state passes with (other states: unreachable's).
    static UINT FilterBitOf(BYTE state);
    static int ImageOf(BYTE state);
    static LPCSTR StateWord(int image);
    void AddMember(const SConferenceItem& item);
    void UpdateMember(DWORD uid, BYTE state);
    void SetFilter(UINT mask);
    UINT Filter() const { return m_Filter; }
    int FindRow(DWORD uid) const;
    // The accepted new nick, or FALSE (1 to 20 bytes).
    static BOOL IsAcceptableNick(const CString& nick) { return nick.GetLength() >= 1 && nick.GetLength() <= kMaxNickBytes; }
    // Renaming: the label of uid's row being edited, and its end (tests).
    void StartRename(DWORD uid);
    BOOL EndRename(DWORD uid, LPCSTR text);
    // The menu's command for the row of the last context menu (uid).
    void RunCommand(UINT command, DWORD uid);
    BOOL IsCommandEnabled(UINT command, DWORD uid) const;
    void ShowMenu(CPoint at, DWORD uid);
    // The tool tip's text now (empty when inactive).
    CString TipText() const { return m_TipText; }

    // The list's notifications, handed on by its dialog: TRUE when taken.
    BOOL HandleNotify(NMHDR* nm, LRESULT* result);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void InsertRow(const SConferenceItem& item);
    void OnMouseOver(CPoint pt);
    BOOL PassesListedCheck(DWORD uid);

    SConference* m_pConference;
    const SConferenceServices* m_pServices;
    HIMAGELIST m_hImages;
    HWND m_hTip;
    UINT m_Filter;
    DWORD m_TipUid;
    CString m_TipText;
    BOOL m_bRenaming;
};

class CConferenceDlg : public CRequestDialog {
public:
    enum { kMaxInput = 2048, kMinHistory = 151, kMinMembers = 6, kMinUpper = 151, kMinInput = 151, kSplitter = 4 };
    enum { TIMER_REJOIN = 7 };
    static const COLORREF kOwnNameColour;    // red
    static const COLORREF kOtherNameColour;  // blue

    // Owns conference from here (deleted with the window).
    CConferenceDlg(const SConferenceServices& services, SConference* conference, BOOL join);
    ~CConferenceDlg() override;

    // Modeless on parent (NULL: the desktop), shown.
    BOOL CreateAndShow(CWnd* parent);

    SConference* Conference() const { return m_pConference; }
    // One member entry applied to the conference and the list.
    void ApplyMember(const SConferenceItem& item);
    void AppendLine(const CString& name, time_t when, const CString& encoded, BOOL own);
    void SendJoin();
    CString StatusText() const;
    BOOL IsPending() const { return m_Pending.IsRunning(); }
    SConferenceRequest* Pending() const { return m_Pending.Current(); }
    int JoinsSent() const { return m_nJoinsSent; }
    const SConferenceServices& Services() const { return m_services; }
    int ShowBox(LPCSTR text, LPCSTR caption, UINT type);

    CMessageEdit m_history;
    CMessageEditPane m_input;
    CConfMembersList m_members;
    CSplitterBar m_vSplitter, m_hSplitter;

    BOOL m_bJoin;
    int m_ConnectionState;   // 1 connected, 2 lost, 5 exiting
    BOOL m_bClosed;
    BOOL m_bJoined;

    // The open conference windows.
    static HWND FindWindowOf(const CONF_ID& id);
    static CConferenceDlg* FindDialogOf(const CONF_ID& id);
    // From any thread: the ids of the open windows, at most max.
    static int CollectIds(CONF_ID* ids, int max);

    void Abort() override;
    void OnDestroyDialog() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnConference(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnServerConnection(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterV(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterH(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterEnd(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void OnCompletion(std::unique_ptr<SConferenceRequest> r, DWORD status);
    void OnPush(SConferenceRequest* push);
    void SetStatus(LPCSTR text);
    void SetStatus(UINT id);
    void EnableSend();
    void StartPending(SConferenceRequest* r);
    void CancelPending();
    void SendLeave();
    void CloseWindow();
    void ToggleFilter(UINT id);
    BYTE OwnStatus() const;
    void Track();
    void Untrack();

    SConferenceServices m_services;
    SConference* m_pConference;
    TRequestOwner<SConferenceRequest> m_Pending;
    CString m_sentText;
    int m_nJoinsSent;
    int m_nJoinRetries;
    int m_HistoryWidth;   // the history's width in the upper pane
    int m_InputHeight;    // the input pane's height
    BOOL m_bDestroying;
    CButton m_filters[4];
};

// The conference's details (modal).
class CConfInfoDlg : public CBaseDialog {
public:
    CConfInfoDlg(const SConferenceServices& services, DWORD creatorUid, DWORD flags, DWORD time,
                 const CString& creatorNick, const CString& description, CWnd* parent);
    static CString TimeText(DWORD time);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    SConferenceServices m_services;
    DWORD m_CreatorUid, m_Flags, m_Time;
    CString m_CreatorNick, m_Description;
    CMessageEditPane m_pane;
};

// Chooses users to invite into the window's conference (modal), on the
// user-picker base: members still in it cannot be chosen.
class CConfInviteDlg : public CUserPickerDlg {
public:
    CConfInviteDlg(const SConferenceServices& services, CConferenceDlg* window);
    ~CConfInviteDlg() override;
    // Already in the conference: a member whose state is not 3 (left).
    BOOL IsUserExcluded(DWORD uid) override;
    // The chosen users go in one invite; the dialog stays until its answer.
    BOOL OnPicked(const CDWordArray& uids) override;
    SConferenceItemList m_Chosen;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg LRESULT OnConference(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void EnableButtons(BOOL enable);
    SConferenceServices m_services;
    CConferenceDlg* m_pWindow;
    TRequestOwner<SConferenceRequest> m_Pending;
};

// Opens a conference window on conference (owned by it from here): on
// parent, or on the desktop when NULL. NULL when it could not be made (the
// conference is then deleted).
// connectionState 0: taken from the presence status; 1 when the caller
// knows the session has just come online.
CConferenceDlg* OpenConferenceWindow(const SConferenceServices& services, SConference* conference, BOOL join,
                                     CWnd* parent, int connectionState = 0);
// The stored conferences, each in a window of its own on the desktop,
// joining (the session has just come online); a store with damaged bytes
// says so in a message box once the sound records are open. The count opened.
int RestoreConferenceWindows(const SConferenceServices& services);
// Tells the user that conf.sdb held damaged bytes (what was sound is open).
void ShowConferenceStoreDamaged(const SConferenceServices& services);
// An invitation's page while it joins: the manager's pushes of the
// conference go to it (FindConferenceWindow), not to any window.
void TrackJoiningPage(HWND page, const CONF_ID& id);
void UntrackJoiningPage(HWND page);
// What the transaction manager's hooks call.
HWND FindConferenceWindow(const CONF_ID& id);
int CollectConferenceIds(CONF_ID* ids, int max);
// Leaves whose answers nobody waits for are owned here until they end;
// the program's network shut-down cancels and frees the rest.
void SendUnansweredLeave(SConference* conference, const SConferenceServices& services);
void CloseConferenceLeaves();
