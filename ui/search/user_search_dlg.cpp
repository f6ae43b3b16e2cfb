// Before the toolkit, whose headers spell some of these numbers as macros.
#include "messages/window_messages.h"

#include "search/user_search_dlg.h"

#include <tessel.h>

#include <memory>

#include "list_helpers.h"
#include "requests/user_search_request.h"
#include "search/search_results_dlg.h"
#include "transaction/presence_status.h"
#include "userinfo/user_forms.h"
#include "wire/search_format.h"

namespace {

// The controls that are disabled while a search runs. IDOK is among them so that the button cannot
// start a second search; IDCANCEL is left out because it then serves to cancel the running one.
const UINT kFields[] = {IDC_SEARCH_UID,     IDC_SEARCH_NICK, IDC_SEARCH_FIRST,   IDC_SEARCH_LAST,
                        IDC_SEARCH_EMAIL,   IDC_SEARCH_COMPANY, IDC_SEARCH_CITY, IDC_SEARCH_COUNTRY,
                        IDC_SEARCH_GENDER,  IDC_SEARCH_ONLINE, IDOK};

// The form limits of the fields a search compares.
struct Limit {
    UINT id;
    int chars;
} const kLimits[] = {{IDC_SEARCH_NICK, 20}, {IDC_SEARCH_FIRST, 20}, {IDC_SEARCH_LAST, 20},
                     {IDC_SEARCH_EMAIL, 60}, {IDC_SEARCH_COMPANY, 40}, {IDC_SEARCH_CITY, 50}};

}  // namespace

BEGIN_MESSAGE_MAP(CUserSearchDlg, CRequestDialog)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_USER_SEARCH), OnSearchDone)
END_MESSAGE_MAP()

CUserSearchDlg::CUserSearchDlg(CPtrArray* earlier, const SSearchContext& context)
    : CRequestDialog(IDD_USER_SEARCH, context.context, NULL), m_search(context),
      m_bHandedOn(FALSE) {
    // The pointers move over and the source array is emptied, so each SearchInfo has one array
    // responsible for freeing it.
    if (earlier != NULL) {
        m_Criteria.Append(*earlier);
        earlier->RemoveAll();
    }
}

CUserSearchDlg::~CUserSearchDlg() { FreeCriteria(); }

// Once m_bHandedOn is set the entries belong to the results window, and only the array is cleared
// here.
void CUserSearchDlg::FreeCriteria() {
    if (!m_bHandedOn) SUserSearchRequest::FreeCriteria(m_Criteria);
    m_Criteria.RemoveAll();
}

BOOL CUserSearchDlg::CreateWindowed() {
    if (!CBaseDialog::Create(IDD_USER_SEARCH, NULL)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CUserSearchDlg::OnInitDialog() {
    CRequestDialog::OnInitDialog();
    SetWindowText(GetStrByID(IDS_CAPTION, NULL));
    SendDlgItemMessage(IDC_SEARCH_UID, EM_LIMITTEXT, kUidLimit, 0);
    for (const Limit& l : kLimits) SendDlgItemMessage(l.id, EM_LIMITTEXT, l.chars, 0);
    CComboBox* country = (CComboBox*)GetDlgItem(IDC_SEARCH_COUNTRY);
    CComboBox* gender = (CComboBox*)GetDlgItem(IDC_SEARCH_GENDER);
    // The values are copied into f before the entries are freed, and the controls are then filled
    // from f. The old entries are not needed again, since Search builds new ones from the
    // controls.
    SSearchFields f = search_criteria::Read(m_Criteria);
    SUserSearchRequest::FreeCriteria(m_Criteria);
    SetDlgItemText(IDC_SEARCH_UID, f.uid);
    SetDlgItemText(IDC_SEARCH_NICK, f.nick);
    SetDlgItemText(IDC_SEARCH_FIRST, f.first);
    SetDlgItemText(IDC_SEARCH_LAST, f.last);
    SetDlgItemText(IDC_SEARCH_EMAIL, f.email);
    SetDlgItemText(IDC_SEARCH_COMPANY, f.company);
    SetDlgItemText(IDC_SEARCH_CITY, f.city);
    if (country) user_forms::FillCountryCombo(country, f.countryName.IsEmpty() ? NULL : (LPCSTR)f.countryName);
    // Without a country the first entry is selected, the one ReadFields reports as index 0 with no
    // name.
    if (country && f.countryName.IsEmpty()) country->SetCurSel(0);
    // A gender outside 0 to 2 is shown as 0; ReadFields applies the same range on the way back.
    if (gender) user_forms::FillGenderCombo(gender, (BYTE)(f.gender >= 0 && f.gender <= 2 ? f.gender : 0));
    CheckDlgButton(IDC_SEARCH_ONLINE, f.onlineOnly ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDCANCEL, GetStrByID(IDS_CLOSE, NULL));
    GotoDlgCtrl(GetDlgItem(IDC_SEARCH_NICK));
    // FALSE tells the dialog manager to leave the focus where GotoDlgCtrl has just put it.
    return FALSE;
}

SSearchFields CUserSearchDlg::ReadFields() const {
    SSearchFields f;
    GetDlgItemText(IDC_SEARCH_UID, f.uid);
    GetDlgItemText(IDC_SEARCH_NICK, f.nick);
    GetDlgItemText(IDC_SEARCH_FIRST, f.first);
    GetDlgItemText(IDC_SEARCH_LAST, f.last);
    GetDlgItemText(IDC_SEARCH_EMAIL, f.email);
    GetDlgItemText(IDC_SEARCH_COMPANY, f.company);
    GetDlgItemText(IDC_SEARCH_CITY, f.city);
    CComboBox* country = (CComboBox*)GetDlgItem(IDC_SEARCH_COUNTRY);
    if (country) {
        f.country = country->GetCurSel();
        // GetCurSel gives -1 when nothing is selected. That is treated like entry 0, so
        // countryName stays empty and only an index above 0 fetches a name.
        if (f.country < 0) f.country = 0;
        if (f.country > 0) country->GetLBText(f.country, f.countryName);
    }
    CComboBox* gender = (CComboBox*)GetDlgItem(IDC_SEARCH_GENDER);
    if (gender) {
        f.gender = gender->GetCurSel();
        if (f.gender < 0 || f.gender > 2) f.gender = 0;
    }
    f.onlineOnly = IsDlgButtonChecked(IDC_SEARCH_ONLINE) == BST_CHECKED;
    return f;
}

CString CUserSearchDlg::StatusText() const {
    CString text;
    GetDlgItemText(IDC_SEARCH_STATUS, text);
    return text;
}

void CUserSearchDlg::SetStatus(LPCSTR text) { SetDlgItemText(IDC_SEARCH_STATUS, text); }

void CUserSearchDlg::EnableFields(BOOL enable) {
    EnableDlgItems(kFields, (int)(sizeof kFields / sizeof kFields[0]), m_hWnd, enable);
}

// Checks run from cheapest to last: online state, UID, criteria, then the request itself. Each
// failure returns before any field is disabled, so the user can correct the input and press the
// button again.
BOOL CUserSearchDlg::Search() {
    NextDlgCtrl();
    // The status is read through a pointer at the moment of the search; with no pointer the check
    // is skipped.
    if (m_ctx.status != NULL && *m_ctx.status == STATUS_OFFLINE) {
        SetStatus(GetStrByID(IDS_GO_ONLINE, NULL));
        return FALSE;
    }
    SetStatus("");
    SSearchFields f = ReadFields();
    CString uidText = f.uid;
    uidText.TrimLeft();
    uidText.TrimRight();
    // A blank UID is no error, as the other fields may carry the search. Otherwise the number must
    // reach the end of the trimmed text: "12 345" stops at the space and is refused, "9999" is
    // refused as below 10000, and 10000 is the lowest accepted. The nine characters that can be
    // typed, at most 999999999, fit an unsigned long.
    if (!uidText.IsEmpty()) {
        char* end = NULL;
        unsigned long uid = strtoul(uidText, &end, 10);
        CString status;
        if (end == NULL || *end != 0 || uid < kFirstUserUid) {
            status = GetStrByID(IDS_BAD_UID, NULL);
        } else if (uid == m_ctx.ownUid) {
            status.Format("%lu %s ", uid, "is your own UID.");
        }
        if (!status.IsEmpty()) {
            SetStatus(status);
            // Selects the whole UID, so that typing replaces the refused one.
            SendDlgItemMessage(IDC_SEARCH_UID, EM_SETSEL, 0, -1);
            GotoDlgCtrl(GetDlgItem(IDC_SEARCH_UID));
            return FALSE;
        }
    }
    DWORD refused = 0;
    if (!search_criteria::Build(f, m_Criteria, &refused)) {
        m_ctx.opener->ShowMessageBox(search_criteria::RefusalText(search_criteria::LabelOf(refused)),
                                     GetStrByID(IDS_CAPTION, NULL), MB_OK | MB_ICONERROR, m_hWnd);
        return FALSE;
    }
    // Build can succeed and still leave the array empty; such a search is not sent.
    if (m_Criteria.GetSize() == 0) {
        SetStatus(GetStrByID(IDS_NO_CRITERION, NULL));
        return FALSE;
    }
    // Cleared before the start, because OnSearchDone uses the flag to tell a cancelled search from
    // a failed connection.
    m_bCancelled = FALSE;
    // The request is given the address of m_Criteria, not a separate array. Disabling the button
    // below keeps it from starting another Search, which would rebuild the array during the run.
    std::unique_ptr<SUserSearchRequest> r(new SUserSearchRequest(1, m_hWnd, &m_Criteria));
    if (StartRequest(std::move(r), &SUserSearchRequest::Start) == NULL) return FALSE;
    SetStatus(GetStrByID(IDS_SEARCHING, NULL));
    EnableFields(FALSE);
    SetDlgItemText(IDCANCEL, GetStrByID(IDS_CANCEL, NULL));
    ShowBusy(TRUE);
    return TRUE;
}

LRESULT CUserSearchDlg::OnSearchDone(WPARAM status, LPARAM lParam) {
    // Takes ownership of the finished request, so every return below frees it. A completion that
    // yields no request is ignored.
    std::unique_ptr<SUserSearchRequest> r = TakeCompletion<SUserSearchRequest>(lParam);
    if (!r) return 0;
    NextDlgCtrl();
    ShowBusy(FALSE);
    m_BusyIcon.ShowFrame(0, ::GetDlgItem(m_hWnd, IDC_BUSY_ICON));
    if (CWnd* close = GetDlgItem(IDCANCEL)) close->EnableWindow(TRUE);
    SetDlgItemText(IDCANCEL, GetStrByID(IDS_CLOSE, NULL));
    // The object deletes itself with its window, so no member may be used after DestroyWindow;
    // hence the immediate return.
    if (m_bAbort) {
        DestroyWindow();
        return 0;
    }
    if (status != TX_OK) {
        SetStatus(GetStrByID(m_bCancelled ? IDS_BROKEN : IDS_NO_CONNECTION, NULL));
        m_bCancelled = FALSE;
        EnableFields(TRUE);
        return 0;
    }
    // A search that succeeded without a match gets its own text, apart from the failures above,
    // and the fields open again.
    if (r->m_Results.GetSize() == 0) {
        SetStatus(GetStrByID(IDS_NOT_FOUND, NULL));
        EnableFields(TRUE);
        return 0;
    }
    CPtrArray results;
    // The results are moved to a local array first, so that they outlive the request, which is
    // released before the criteria change owner.
    r->DetachResults(results);
    r.reset();
    CSearchResultsDlg* dlg = new CSearchResultsDlg(&m_Criteria, &results, m_search);
    if (!dlg->CreateWindowed()) {
        // It freed what it was given; the dialog stays for another try.
        delete dlg;
        EnableFields(TRUE);
        return 0;
    }
    // Must come before DestroyWindow: destroying the window leads to the destructor, and
    // FreeCriteria there must not free entries the results window now owns.
    m_bHandedOn = TRUE;
    m_Criteria.RemoveAll();
    DestroyWindow();
    return 0;
}

