/*
 * Shows a user's record on tabbed pages and runs the network requests behind them. CUserInfoDlg
 * builds the tabs and pages and handles the details and picture requests; CUserDetailsDlg chooses
 * the mode, loads the local record and sends changes to the own one. m_nMode decides which tabs
 * exist and must be set before the base OnInitDialog. A request disables controls when it starts,
 * and its completion handler enables them again unless m_bAbort asks for the window to be
 * destroyed.
 */
#include "userinfo/user_info_dlg.h"

#include <commctrl.h>
#include <quarry_stores.h>
#include <tessel.h>

#include "contacts/contact_list.h"
#include "list_helpers.h"
#include "requests/get_picture_request.h"
#include "requests/user_details_request.h"
#include "transaction/presence_status.h"
#include "userinfo/user_picture_page.h"
#include "windows/wnd_manager.h"

namespace {

const char* const kTabNames[CUserInfoDlg::kTabs] = {"General", "Home", "Business", "Picture", "Comment"};

}  // namespace

BEGIN_MESSAGE_MAP(CUserInfoDlg, CRequestDialog)
    ON_BN_CLICKED(IDC_INFO_ADD, OnAdd)
    ON_BN_CLICKED(IDC_INFO_CLOSE, OnCloseButton)
    ON_WM_TIMER()
    ON_NOTIFY(TCN_SELCHANGE, IDC_INFO_TABS, OnTabChange)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_DETAILS), OnDetailsDone)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_PICTURE), OnPictureDone)
END_MESSAGE_MAP()

CUserInfoDlg::CUserInfoDlg(DWORD uid, int initialTab, UINT templateId, const SUserInfoContext& context)
    : CRequestDialog(templateId, context.context, NULL), m_info(context), m_nMode(MODE_OTHER),
      m_nTab(initialTab >= 0 && initialTab < kTabs ? initialTab : TAB_GENERAL) {
    m_Uid = uid;
    // Without a message box in the context the pages keep the one they already have.
    if (m_info.messageBox) {
        m_General.m_pfnMessageBox = m_Business.m_pfnMessageBox = m_Home.m_pfnMessageBox = m_info.messageBox;
    }
}

CUserInfoDlg::~CUserInfoDlg() = default;

BOOL CUserInfoDlg::CreateWindowed() {
    // Create runs OnInitDialog before it returns, so the tabs and pages are set up before the
    // window is shown here.
    if (!CBaseDialog::Create(m_nTemplateId, NULL)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

// The status is read through the pointer on each call, so a change is seen at once. A context
// without a status counts as online.
BOOL CUserInfoDlg::IsOffline() const { return m_ctx.status != NULL && *m_ctx.status == STATUS_OFFLINE; }

BOOL CUserInfoDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    HWND tabs = ::GetDlgItem(m_hWnd, IDC_INFO_TABS);
    int shown = 0;
    for (int tab = 0; tab < kTabs; ++tab) {
        if (m_nMode == MODE_OTHER && (tab == TAB_PICTURE || tab == TAB_COMMENT)) continue;
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<char*>(kTabNames[tab]);
        // The item carries the tab's id because its position is counted separately and skips
        // absent tabs. SelectTab and OnTabChange read the id back from here.
        item.lParam = tab;
        ::SendMessageA(tabs, TCM_INSERTITEMA, shown++, (LPARAM)&item);
    }
    if (m_nMode != MODE_OTHER) {
        // For a user who is neither a contact nor oneself these pointers stay empty, which is why
        // later code tests them.
        m_pComment.reset(new CUserCommentPage);
        m_pPicture.reset(new CUserPicturePage(this));
    }
    CRect area;
    GetDlgItem(IDC_INFO_PAGE_AREA)->GetWindowRect(&area);
    ScreenToClient(&area);
    for (int tab = 0; tab < kTabs; ++tab) {
        CUserInfoPage* page = PageOf(tab);
        CBaseDialog* dlg = page;
        // PageOf gives NULL for the picture tab, so that page takes its own route through this
        // loop.
        if (tab == TAB_PICTURE) dlg = m_pPicture.get();
        if (dlg == NULL) continue;
        BOOL made = tab == TAB_PICTURE ? m_pPicture->CreatePage(this) : page->CreatePage(this);
        // A page that could not be created has no window; SelectTab later passes over it. The
        // others start hidden until SelectTab shows one.
        if (!made) continue;
        dlg->SetWindowPos(NULL, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER | SWP_HIDEWINDOW);
    }
    if (m_pComment && m_pComment->m_hWnd)
        m_pComment->m_OnSaved = [this](int result) {
            // Only a positive result counts as saved; the message it brings is taken away again by
            // the timer.
            if (result <= 0) return;
            SetStatus(GetStrByID(IDS_COMMENT_SAVED, NULL), TRUE);
            SetTimer(TIMER_COMMENT, kCommentTimerMs, NULL);
        };
    if (m_nMode == MODE_OTHER) SetDlgItemText(IDOK, GetStrByID(IDS_REPEAT, NULL));
    return TRUE;
}

CUserInfoPage* CUserInfoDlg::PageOf(int tab) {
    switch (tab) {
    case TAB_GENERAL: return &m_General;
    case TAB_HOME: return &m_Home;
    case TAB_BUSINESS: return &m_Business;
    case TAB_COMMENT: return m_pComment.get();
    default: return NULL;
    }
}

// The text and the OK button are set together: waiting texts pass FALSE, final ones TRUE so that
// the user can try again.
void CUserInfoDlg::SetStatus(LPCSTR text, BOOL enableOk) {
    SetDlgItemText(IDC_INFO_STATUS, text);
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enableOk);
}

CString CUserInfoDlg::StatusText() const {
    CString text;
    GetDlgItemText(IDC_INFO_STATUS, text);
    return text;
}

void CUserInfoDlg::SelectTab(int tab) {
    HWND tabs = ::GetDlgItem(m_hWnd, IDC_INFO_TABS);
    int count = (int)::SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0);
    int at = -1;
    for (int i = 0; i < count && at < 0; ++i) {
        TCITEMA item = {};
        item.mask = TCIF_PARAM;
        ::SendMessageA(tabs, TCM_GETITEMA, i, (LPARAM)&item);
        if ((int)item.lParam == tab) at = i;
    }
    // A tab that this mode does not have leaves the page, the status text and m_nTab as they were.
    if (at < 0) return;
    SetDlgItemText(IDC_INFO_STATUS, "");
    for (int t = 0; t < kTabs; ++t) {
        CWnd* page = t == TAB_PICTURE ? (CWnd*)m_pPicture.get() : (CWnd*)PageOf(t);
        if (page && page->m_hWnd) page->ShowWindow(t == tab ? SW_SHOW : SW_HIDE);
    }
    ::SendMessageA(tabs, TCM_SETCURSEL, at, 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so OnTabChange can call this method without a loop.
    m_nTab = tab;
    ::SetFocus(tabs);
}

void CUserInfoDlg::OnTabChange(NMHDR*, LRESULT* result) {
    HWND tabs = ::GetDlgItem(m_hWnd, IDC_INFO_TABS);
    int at = (int)::SendMessageA(tabs, TCM_GETCURSEL, 0, 0);
    TCITEMA item = {};
    item.mask = TCIF_PARAM;
    if (at >= 0 && ::SendMessageA(tabs, TCM_GETITEMA, at, (LPARAM)&item)) SelectTab((int)item.lParam);
    *result = 0;
}

void CUserInfoDlg::FillPages(UserInfo& record, BOOL init) {
    // Init and the loading of the comment belong to the opening only. The refill after a server
    // answer passes FALSE, so it does not reload the comment.
    if (init) {
        m_General.Init(m_nMode, m_Uid);
        m_Home.Init(m_nMode, m_Uid);
        m_Business.Init(m_nMode, m_Uid);
        if (m_pComment && m_pComment->m_hWnd) m_pComment->Load(m_Uid);
        if (m_pPicture && m_pPicture->m_hWnd) m_pPicture->Init(m_nMode);
    }
    CString display;
    if (m_nMode == MODE_CONTACT && m_ctx.contacts) display = m_ctx.contacts->GetDisplayName(m_Uid);
    m_General.FillWith(record, m_nMode == MODE_CONTACT ? (LPCSTR)display : NULL);
    m_Home.Fill(record);
    m_Business.Fill(record);
}

void CUserInfoDlg::EnableControls(BOOL enable) {
    const UINT ids[] = {IDC_INFO_ADD, IDOK, IDC_INFO_TABS};
    EnableDlgItems(ids, 3, m_hWnd, enable);
}

BOOL CUserInfoDlg::RequestDetails() {
    if (IsOffline()) {
        SetStatus(GetStrByID(IDS_GO_ONLINE, NULL), TRUE);
        return FALSE;
    }
    // A leftover flag from an earlier request would make a failure of this one read as cancelled.
    m_bCancelled = FALSE;
    std::unique_ptr<SUserDetailsRequest> r(new SUserDetailsRequest(1, m_hWnd, m_Uid));
    // StartRequest takes over the request. Controls are disabled only after it has started, since
    // without a completion message nothing would enable them again.
    if (StartRequest(std::move(r), &SUserDetailsRequest::Start) == NULL) return FALSE;
    EnableControls(FALSE);
    SetStatus(GetStrByID(IDS_WAITING, NULL), FALSE);
    ShowBusy(TRUE);
    return TRUE;
}

// The common end of the details and picture requests. FALSE means the window has just been
// destroyed because it was to close while the request ran; the caller must then return without
// touching the dialog.
BOOL CUserInfoDlg::RequestEnded() {
    ShowBusy(FALSE);
    if (m_bAbort) {
        DestroyWindow();
        return FALSE;
    }
    m_BusyIcon.ShowFrame(0, ::GetDlgItem(m_hWnd, IDC_BUSY_ICON));
    if (CWnd* tabs = GetDlgItem(IDC_INFO_TABS)) tabs->EnableWindow(TRUE);
    return TRUE;
}

LRESULT CUserInfoDlg::OnDetailsDone(WPARAM status, LPARAM lParam) {
    std::unique_ptr<SUserDetailsRequest> r = TakeCompletion<SUserDetailsRequest>(lParam);
    if (!r) return 0;
    if (!RequestEnded()) return 0;
    if (status != TX_OK) {
        // The Add button stays disabled after a failure, as there is still no record to add from;
        // OK is enabled for another try.
        SetStatus(GetStrByID(m_bCancelled ? IDS_BROKEN : IDS_CANNOT_CONNECT, NULL), TRUE);
        m_bCancelled = FALSE;
        return 0;
    }
    SetStatus("", TRUE);
    if (CWnd* add = GetDlgItem(IDC_INFO_ADD)) add->EnableWindow(TRUE);
    UserInfo record = r->m_Info;
    // Never its own "*|": it would move where the user's name for him starts.
    record.m_strNick = contact_names::CleanReceivedNick(record.m_strNick);
    if (m_nMode == MODE_CONTACT) {
        // A contact's nickname is stored with the local display name behind it: nickname "Rex" and
        // display name "Boss" become "Rex*|Boss". Without joining it again, the server's answer
        // would overwrite the stored name with the bare nickname.
        UserInfo stored = record;
        CString display = m_ctx.contacts ? m_ctx.contacts->GetDisplayName(m_Uid) : CString();
        stored.m_strNick += "*|";
        stored.m_strNick += display;
        WORD rc = SDBUserInfo().UpdateUserInfo(stored);
        if (rc) SDB::DBMessageBox(rc, m_hWnd);
        // The pages get the joined form too, even when writing it to the database failed.
        record = stored;
    }
    FillPages(record, FALSE);
    return 0;
}

void CUserInfoDlg::OnOK() { RequestDetails(); }

BOOL CUserInfoDlg::RequestPicture() {
    m_bCancelled = FALSE;
    std::unique_ptr<SGetPictureRequest> r(new SGetPictureRequest(m_Uid, m_hWnd));
    if (StartRequest(std::move(r), &SGetPictureRequest::Start) == NULL) return FALSE;
    ShowBusy(TRUE);
    // Leaving the picture page is barred while the request runs; RequestEnded enables the tabs
    // again.
    if (CWnd* tabs = GetDlgItem(IDC_INFO_TABS)) tabs->EnableWindow(FALSE);
    SetStatus(GetStrByID(CUserPicturePage::IDS_IN_PROGRESS, NULL), FALSE);
    return TRUE;
}

LRESULT CUserInfoDlg::OnPictureDone(WPARAM status, LPARAM lParam) {
    std::unique_ptr<SGetPictureRequest> r = TakeCompletion<SGetPictureRequest>(lParam);
    if (!r) return 0;
    if (!RequestEnded()) return 0;
    if (m_pPicture) m_pPicture->EnableButtons(TRUE);
    CString text;
    if (status == TX_OK) {
        // The detached picture is owned here and freed at the end of this branch. The page returns
        // the text for the status line; if no picture came, the text stays empty.
        std::unique_ptr<PictureParam> picture(r->DetachPicture());
        if (m_pPicture && picture) text = m_pPicture->OnPictureReceived(picture->m_dwSize, picture->m_pData);
    } else if (status == TX_CANCELLED) {
        text = GetStrByID(IDS_BROKEN, NULL);
    } else if (status == TX_KEY_REFUSED) {
        text = GetStrByID(CUserPicturePage::IDS_NOT_LISTED, NULL);
        text += "the user";
    } else if (status == TX_NO_PICTURE) {
        text = GetStrByID(CUserPicturePage::IDS_NO_PICTURE, NULL);
    } else {
        text = GetStrByID(IDS_CANNOT_CONNECT, NULL);
    }
    SetStatus(text, TRUE);
    m_bCancelled = FALSE;
    return 0;
}

void CUserInfoDlg::OnAdd() {
    if (m_info.addContact) m_info.addContact(m_Uid);
}

void CUserInfoDlg::OnCloseButton() {
    // A changed display name is saved on Close, before OnCancel can take the page away. An empty
    // or unchanged one writes nothing, and neither does a window already marked to go.
    if (m_nMode == MODE_CONTACT && !m_bAbort && m_ctx.contacts != NULL && m_General.m_hWnd) {
        CString shown;
        m_General.GetDlgItemText(IDC_USER_SHOW_AS, shown);
        if (!shown.IsEmpty() && shown != m_ctx.contacts->GetDisplayName(m_Uid))
            m_ctx.contacts->ChangeDisplayName(m_Uid, shown);
    }
    OnCancel();
}

void CUserInfoDlg::OnCancel() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
    CRequestDialog::OnCancel();
}

void CUserInfoDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_COMMENT) {
        // Killing the timer makes it fire once. On another tab the status line is left alone:
        // SelectTab has already cleared the saved message, and the line may hold a newer text.
        KillTimer(id);
        if (m_nTab == TAB_COMMENT) SetDlgItemText(IDC_INFO_STATUS, "");
        return;
    }
    CRequestDialog::OnTimer(id);
}

void CUserInfoDlg::OnDestroyDialog() {
    // Only the windows are destroyed here; the page objects remain with their members until the
    // dialog object itself goes.
    for (CWnd* page : {(CWnd*)&m_General, (CWnd*)&m_Home, (CWnd*)&m_Business, (CWnd*)m_pComment.get(),
                       (CWnd*)m_pPicture.get()})
        if (page && page->m_hWnd) page->DestroyWindow();
    CRequestDialog::OnDestroyDialog();
}

// ---------------------------------------------------------------- details

BEGIN_MESSAGE_MAP(CUserDetailsDlg, CUserInfoDlg)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_UPDATE_OWN_INFO), OnOwnInfoDone)
    ON_MESSAGE(WM_PICTURE_CHANGED, OnPictureChanged)
END_MESSAGE_MAP()

CUserDetailsDlg::CUserDetailsDlg(DWORD uid, int initialTab, UINT templateId, const SUserInfoContext& context)
    : CUserInfoDlg(uid, initialTab, templateId, context) {}

BOOL CUserDetailsDlg::OnInitDialog() {
    // The contact list is asked first, so one's own uid, if listed there, is treated as a contact.
    if (m_ctx.contacts != NULL && m_ctx.contacts->IsInContactList(m_Uid)) m_nMode = MODE_CONTACT;
    else if (m_Uid == m_ctx.ownUid && m_Uid != 0) m_nMode = MODE_OWN;
    else m_nMode = MODE_OTHER;
    CUserInfoDlg::OnInitDialog();
    UserInfo record(m_Uid);
    if (m_nMode != MODE_OTHER) {
        // Contacts and the own record are read from separate local tables. Without a record there
        // is nothing to show, so the window goes after the error message.
        WORD rc = m_nMode == MODE_CONTACT ? SDBUserInfo().GetUserInfo(m_Uid, record) : SDBSelfInfo().GetSelfInfo(record);
        if (rc) {
            SDB::DBMessageBox(rc, m_hWnd);
            DestroyWindow();
            return FALSE;
        }
        if (CWnd* add = GetDlgItem(IDC_INFO_ADD)) add->ShowWindow(SW_HIDE);
        FillPages(record, TRUE);
    } else {
        // The pages are prepared for the mode but left unfilled; OnDetailsDone fills them when the
        // answer comes.
        m_General.Init(m_nMode, m_Uid);
        m_Home.Init(m_nMode, m_Uid);
        m_Business.Init(m_nMode, m_Uid);
    }
    int tab = m_nTab;
    // SelectTab would ignore a tab that is absent, leaving no page visible, so General takes its
    // place.
    if (m_nMode == MODE_OTHER && (tab == TAB_PICTURE || tab == TAB_COMMENT)) tab = TAB_GENERAL;
    SelectTab(tab);
    if (m_nMode == MODE_OTHER) {
        // Nothing is known of him until the server answers.
        if (CWnd* add = GetDlgItem(IDC_INFO_ADD)) add->EnableWindow(FALSE);
        RequestDetails();
    }
    // SelectTab has set the focus to the tabs; TRUE would let the dialog manager move it to its
    // default control.
    return FALSE;
}

void CUserDetailsDlg::EnableEditing(BOOL enable) {
    // Only direct children of the Edit and ComboBox classes are switched, so labels and buttons
    // keep their state.
    for (CUserInfoPage* page : {(CUserInfoPage*)&m_General, (CUserInfoPage*)&m_Home, (CUserInfoPage*)&m_Business})
        for (HWND c = ::GetWindow(page->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            char cls[16] = {0};
            ::GetClassNameA(c, cls, sizeof cls);
            if (!lstrcmpiA(cls, "Edit") || !lstrcmpiA(cls, "ComboBox")) ::EnableWindow(c, enable);
        }
    // The state rule decides about the state lists again.
    if (enable) {
        // The loop has just enabled every combo box, the state lists included. These messages
        // imitate a country change so that each page applies its rule again; disabling needs no
        // such step.
        m_Home.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_USER_COUNTRY, CBN_SELCHANGE),
                           (LPARAM)::GetDlgItem(m_Home.m_hWnd, IDC_USER_COUNTRY));
        m_Business.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_USER_COUNTRY, CBN_SELCHANGE),
                               (LPARAM)::GetDlgItem(m_Business.m_hWnd, IDC_USER_COUNTRY));
    }
}

BOOL CUserDetailsDlg::Update() {
    if (IsOffline()) {
        SetStatus(GetStrByID(IDS_GO_ONLINE, NULL), TRUE);
        return FALSE;
    }
    // Only the own record can be sent; for others the same command fetches the details anew.
    if (m_nMode != MODE_OWN) return RequestDetails();
    SetDlgItemText(IDC_INFO_STATUS, "");
    // The edits are collected over a freshly read record, so whatever the pages do not change
    // keeps its stored value.
    UserInfo record(m_Uid);
    WORD rc = SDBSelfInfo().GetSelfInfo(record);
    if (rc) {
        SDB::DBMessageBox(rc, m_hWnd);
        DestroyWindow();
        return FALSE;
    }
    int changed = 0;
    for (CUserInfoPage* page : {(CUserInfoPage*)&m_General, (CUserInfoPage*)&m_Home, (CUserInfoPage*)&m_Business}) {
        int r = page->Collect(record);
        // A negative result stops before anything is sent. Values taken from earlier pages are
        // lost with the local record, and the fields keep what was typed.
        if (r < 0) return FALSE;
        if (r > 0) changed = 1;
    }
    // With nothing changed on the three pages the window closes as on Cancel, and no request is
    // made.
    if (!changed) {
        OnCancel();
        return FALSE;
    }
    std::unique_ptr<STransaction> update;
    if (m_info.makeOwnInfoUpdate) update = m_info.makeOwnInfoUpdate(m_hWnd, record);
    if (!update) {
        SetStatus(GetStrByID(IDS_CANNOT_CONNECT, NULL), TRUE);
        return FALSE;
    }
    // Kept until the server answers, because the local copy is written only after it has accepted
    // exactly this record.
    m_Sent = record;
    m_bCancelled = FALSE;
    if (StartRequest(std::move(update), &STransaction::Start) == NULL) return FALSE;
    // From here on the fields cannot be edited, so they keep showing what was sent.
    EnableEditing(FALSE);
    EnableControls(FALSE);
    ShowBusy(TRUE);
    SetStatus(GetStrByID(IDS_UPDATING, NULL), FALSE);
    return TRUE;
}

LRESULT CUserDetailsDlg::OnOwnInfoDone(WPARAM status, LPARAM lParam) {
    std::unique_ptr<STransaction> r = TakeCompletion<STransaction>(lParam);
    if (!r) return 0;
    ShowBusy(FALSE);
    // As in RequestEnded, a window marked to close goes now and nothing after it may run.
    if (m_bAbort) {
        DestroyWindow();
        return 0;
    }
    m_BusyIcon.ShowFrame(0, ::GetDlgItem(m_hWnd, IDC_BUSY_ICON));
    if (status != TX_OK) {
        SetStatus(GetStrByID(status == TX_CANCELLED ? IDS_BROKEN : IDS_CANNOT_CONNECT, NULL), TRUE);
    } else {
        WORD rc = SDBSelfInfo().UpdateSelfInfo(m_Sent);
        if (rc) SDB::DBMessageBox(rc, m_hWnd);
        else SetStatus(GetStrByID(IDS_UPDATED, NULL), TRUE);
    }
    EnableEditing(TRUE);
    EnableControls(TRUE);
    // EnableControls has also enabled the Add button, which is hidden in this mode and has to stay
    // off.
    if (CWnd* add = GetDlgItem(IDC_INFO_ADD)) add->EnableWindow(FALSE);
    m_bCancelled = FALSE;
    return 0;
}

LRESULT CUserDetailsDlg::OnPictureChanged(WPARAM uid, LPARAM path) {
    const char* p = (const char*)path;
    // A change to another user's picture is ignored. The path is used as a plain pointer, so the
    // sender must keep the text alive until this returns; NULL is shown as no picture.
    if (m_pPicture && m_pPicture->m_hWnd && (DWORD)uid == m_Uid) m_pPicture->ShowPicture(p ? p : "");
    return 0;
}
