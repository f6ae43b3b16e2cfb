// The program's message numbers before the toolkit's (which names some of them as macros).
#include "messages/window_messages.h"

#include "userinfo/user_pages.h"

#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <tessel.h>

namespace {

// UserInfo's text order.
enum { T_FIRST = 0, T_LAST, T_NICK, T_PSTR, T_PCITY, T_PST, T_PC, T_PZIP, T_PPH, T_PFAX, T_PWWW, T_BSTR, T_BCITY,
       T_BS, T_BC, T_BZIP, T_BPH, T_BFAX, T_BWWW, T_COMPANY, T_DEP, T_JOB, T_EMAIL };

// The rows stand in the order in which Collect checks them, so the order decides which refused
// value is reported first. The constructors pass the row counts as plain numbers (4, 8 and 10); a
// row added here without raising its number would be neither filled nor collected.
const SUserField kGeneral[] = {
    {IDC_USER_FIRST, T_FIRST, 373, 20, SUserField::EDIT},
    {IDC_USER_LAST, T_LAST, 374, 20, SUserField::EDIT},
    {IDC_USER_NICK, T_NICK, 434, 20, SUserField::EDIT},
    {IDC_USER_EMAIL, T_EMAIL, 131, 60, SUserField::EDIT},
};

// The state row comes before the country row, so the rule tying the two can only run once the
// whole table has been filled. Country and web have name 0 and skip the checks.
const SUserField kHome[] = {
    {IDC_HOME_STREET, T_PSTR, 10048, 57, SUserField::EDIT},
    {IDC_HOME_CITY, T_PCITY, 437, 50, SUserField::EDIT},
    {IDC_HOME_STATE, T_PST, 10049, 0, SUserField::STATE},
    {IDC_USER_COUNTRY, T_PC, 0, 0, SUserField::COUNTRY},
    {IDC_HOME_ZIP, T_PZIP, 10050, 6, SUserField::ZIP},
    {IDC_HOME_PHONE, T_PPH, 10051, 20, SUserField::EDIT},
    {IDC_HOME_FAX, T_PFAX, 10052, 20, SUserField::EDIT},
    {IDC_HOME_WEB, T_PWWW, 0, 100, SUserField::EDIT},
};

const SUserField kBusiness[] = {
    {IDC_BUSINESS_CITY, T_BCITY, 437, 50, SUserField::EDIT},
    {IDC_BUSINESS_STATE, T_BS, 10049, 0, SUserField::STATE},
    {IDC_USER_COUNTRY, T_BC, 0, 0, SUserField::COUNTRY},
    {IDC_BUSINESS_WEB, T_BWWW, 0, 100, SUserField::EDIT},
    {IDC_BUSINESS_COMPANY, T_COMPANY, 435, 40, SUserField::EDIT},
    {IDC_BUSINESS_POSITION, T_JOB, 10053, 40, SUserField::EDIT},
    {IDC_BUSINESS_STREET, T_BSTR, 10048, 57, SUserField::EDIT},
    {IDC_BUSINESS_ZIP, T_BZIP, 10050, 6, SUserField::ZIP},
    {IDC_BUSINESS_PHONE, T_BPH, 10051, 20, SUserField::EDIT},
    {IDC_BUSINESS_FAX, T_BFAX, 10052, 20, SUserField::EDIT},
};

// Takes off spaces only; tabs and line breaks at the ends stay.
void Trim(CString& s) {
    s.TrimLeft(' ');
    s.TrimRight(' ');
}

int DefaultBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) {
    return ::MessageBoxA(owner, text, caption, type);
}

}  // namespace

// ---------------------------------------------------------------- the base

CUserInfoPage::CUserInfoPage(UINT templateId, const SUserField* fields, int count)
    : CBaseDialog(templateId, NULL), m_pfnMessageBox(DefaultBox), m_Mode(0), m_pFields(fields), m_Count(count),
      m_StateId(0) {}

BOOL CUserInfoPage::CreatePage(CWnd* parent) { return CBaseDialog::Create(m_nTemplateId, parent); }

BOOL CUserInfoPage::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    for (int i = 0; i < m_Count; ++i)
        if (m_pFields[i].limit) SendDlgItemMessage(m_pFields[i].control, EM_LIMITTEXT, m_pFields[i].limit, 0);
    return TRUE;
}

// The pointer may be one of MFC's temporary objects, so it is used at once and not kept. NULL when
// the page has no such control.
CComboBox* CUserInfoPage::Combo(UINT id) {
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h ? (CComboBox*)CWnd::FromHandle(h) : NULL;
}

// Needs the page's window to exist, and must run before Fill, Collect and StateRule, which all go
// by the mode stored here.
void CUserInfoPage::Init(int mode, DWORD uid) {
    m_Mode = mode;
    CString text;
    text.Format("%lu", (unsigned long)uid);
    ::SetDlgItemTextA(m_hWnd, IDC_USER_UID, text);
    // Another user's record is shown, not edited.
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        // A longer class name is cut to 15 characters and then matches neither name below. Only
        // direct children are walked, so the edit inside a combo is not met here; it follows its
        // combo.
        char cls[16] = {0};
        ::GetClassNameA(c, cls, sizeof cls);
        // Sent in both directions: mode 0 also takes the read-only state off again.
        if (!lstrcmpiA(cls, "Edit")) ::SendMessageA(c, EM_SETREADONLY, mode != 0, 0);
        else if (!lstrcmpiA(cls, "ComboBox")) ::EnableWindow(c, mode == 0);
    }
}

// In mode 0 the texts are trimmed in the record itself, not in a copy: " Ann " becomes "Ann" both
// there and in the control. Otherwise CollectField would take an untouched field for a changed
// one.
void CUserInfoPage::Fill(UserInfo& record) {
    for (int i = 0; i < m_Count; ++i) {
        const SUserField& f = m_pFields[i];
        CString& t = record.Text(f.text);
        if (m_Mode == 0) Trim(t);
        if (f.kind == SUserField::STATE) user_forms::FillStateCombo(Combo(f.control), t);
        else if (f.kind == SUserField::COUNTRY) user_forms::FillCountryCombo(Combo(f.control), t);
        else ::SetDlgItemTextA(m_hWnd, f.control, t);
    }
}

void CUserInfoPage::StateRule() {
    if (m_Mode != 0 || !m_StateId) return;
    CComboBox* country = Combo(IDC_USER_COUNTRY);
    CComboBox* state = Combo(m_StateId);
    if (country && state) user_forms::ApplyStateRule(country, state);
}

// List combos are read by their selection; with nothing selected, or no such control, the text is
// empty. An empty text still counts as a change when the record holds one.
CString CUserInfoPage::ReadField(const SUserField& f) {
    CString text;
    if (f.kind == SUserField::COUNTRY || f.kind == SUserField::STATE) {
        CComboBox* c = Combo(f.control);
        int sel = c ? c->GetCurSel() : -1;
        if (sel >= 0) c->GetLBText(sel, text);
        return text;
    }
    GetDlgItemText(f.control, text);
    return text;
}

int CUserInfoPage::CollectField(const SUserField& f, UserInfo& record) {
    CString typed = ReadField(f);
    CString& stored = record.Text(f.text);
    // An untouched value is not checked, so an old record whose text would be refused today does
    // not keep the user from changing other fields.
    if (typed == stored) return 0;
    if (f.nameId != 0) {
        CString caption = GetStrByID(IDS_MY_INFORMATION, NULL);
        if (!user_forms::ValidateField(typed, caption, GetStrByID(f.nameId, NULL), this, m_pfnMessageBox)) {
            ::SetFocus(::GetDlgItem(m_hWnd, f.control));
            return -1;
        }
        // The postcode rule comes on top of the general check and is reached only for rows that
        // have a name.
        if (f.kind == SUserField::ZIP && !ZipCodeValidation(typed)) {
            m_pfnMessageBox(GetStrByID(IDS_BAD_ZIP, NULL), "", MB_OK | MB_ICONEXCLAMATION, m_hWnd);
            ::SetFocus(::GetDlgItem(m_hWnd, f.control));
            return -1;
        }
    }
    // Compared again after the checks: if they have turned the typed text into the stored one,
    // there is nothing to store.
    if (typed == stored) return 0;
    stored = typed;
    return 1;
}

int CUserInfoPage::Collect(UserInfo& record) {
    if (m_Mode != 0) return 0;
    int changed = 0;
    // The result is only ever raised to 1, so field results 0, 1, 0 give 1, while 0, 1, -1 give -1
    // and the fields after the refused one are not read.
    for (int i = 0; i < m_Count; ++i) {
        int r = CollectField(m_pFields[i], record);
        if (r < 0) return -1;
        if (r > 0) changed = 1;
    }
    return changed;
}

// ---------------------------------------------------------------- general

CUserGeneralPage::CUserGeneralPage() : CUserInfoPage(IDD_USER_GENERAL, kGeneral, 4) {}

void CUserGeneralPage::Init(int mode, DWORD uid) {
    // The base goes first: it disables every combo in mode 1 and enables them in mode 0, and the
    // line below then reverses that for the display-name combo alone.
    CUserInfoPage::Init(mode, uid);
    // The name shown for a contact is the owner's choice.
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_USER_SHOW_AS), mode == 1);
}

// Takes the place of the base's Fill because the nick edit gets only part 0 of the stored nick,
// and Collect has to compare with that same part.
void CUserGeneralPage::FillWith(UserInfo& record, LPCSTR displayName) {
    if (m_Mode == 0)
        for (int t : {T_FIRST, T_LAST, T_NICK, T_EMAIL}) Trim(record.Text(t));
    ::SetDlgItemTextA(m_hWnd, IDC_USER_FIRST, record.m_strFirst);
    ::SetDlgItemTextA(m_hWnd, IDC_USER_LAST, record.m_strLast);
    ::SetDlgItemTextA(m_hWnd, IDC_USER_EMAIL, record.m_strEMail);
    ::SetDlgItemTextA(m_hWnd, IDC_USER_NICK, SDB::ExtractFromNick(record.m_strNick, 0));
    user_forms::FillGenderCombo(Combo(IDC_USER_GENDER), record.m_bGender);
    if (m_Mode != 1) return;
    CComboBox* show = Combo(IDC_USER_SHOW_AS);
    CString before;
    // Read before ResetContent, which clears the combo's text too. As the first candidate below, a
    // name the owner has already picked or typed outlives a second fill.
    show->GetWindowText(before);
    show->ResetContent();
    CString nick = SDB::ExtractFromNick(record.m_strNick, 0);
    // Empty names and exact repeats are left out. With nothing before, display name "Bob", nick
    // "bob", first name "Bob" and no last name, the list is "Bob", "bob".
    for (CString item : {before, CString(displayName ? displayName : ""), nick, record.m_strFirst, record.m_strLast}) {
        // The combo's own search ignores case; "Boris" and "boris" are two names.
        bool listed = item.IsEmpty();
        for (int i = 0; !listed && i < show->GetCount(); ++i) {
            CString have;
            show->GetLBText(i, have);
            listed = have == item;
        }
        if (!listed) show->AddString(item);
    }
    // Item 0 is the first candidate that was not empty, provided the combo does not sort its list.
    // With an empty list this selects nothing.
    show->SetCurSel(0);
}

int CUserGeneralPage::Collect(UserInfo& record) {
    if (m_Mode != 0) return 0;
    // The nick edit shows the nick part only: compare with that.
    UserInfo shown = record;
    // The fields are collected into the copy, and each changed one is carried over to the record.
    // An untouched nick therefore keeps all of its stored text, including what the edit does not
    // show; a changed nick replaces the whole of it.
    shown.m_strNick = SDB::ExtractFromNick(record.m_strNick, 0);
    int changed = 0;
    for (int i = 0; i < m_Count; ++i) {
        int r = CollectField(m_pFields[i], shown);
        if (r < 0) {
            changed = -1;
            break;
        }
        if (r > 0) {
            record.Text(m_pFields[i].text) = shown.Text(m_pFields[i].text);
            changed = 1;
        }
    }
    if (changed < 0) return -1;
    // Reached only when no text was refused. The list position is itself the stored value, so the
    // order of the gender list must not change.
    int gender = Combo(IDC_USER_GENDER)->GetCurSel();
    // No selection (-1) leaves the stored gender alone; cast to BYTE it would become 255.
    if (gender >= 0 && gender != record.m_bGender) {
        record.m_bGender = (BYTE)gender;
        changed = 1;
    }
    return changed;
}

// ---------------------------------------------------------------- home and business

BEGIN_MESSAGE_MAP(CUserHomePage, CUserInfoPage)
    ON_CBN_SELCHANGE(IDC_USER_COUNTRY, OnCountryChange)
END_MESSAGE_MAP()

CUserHomePage::CUserHomePage() : CUserInfoPage(IDD_USER_HOME, kHome, 8) { m_StateId = IDC_HOME_STATE; }

// The rule works on both combos, so it has to wait until the base has filled them. Outside mode 0
// it does nothing.
void CUserHomePage::Fill(UserInfo& record) {
    CUserInfoPage::Fill(record);
    StateRule();
}

void CUserHomePage::OnCountryChange() { StateRule(); }

BEGIN_MESSAGE_MAP(CUserBusinessPage, CUserInfoPage)
    ON_CBN_SELCHANGE(IDC_USER_COUNTRY, OnCountryChange)
END_MESSAGE_MAP()

CUserBusinessPage::CUserBusinessPage() : CUserInfoPage(IDD_USER_BUSINESS, kBusiness, 10) {
    // The base leaves this 0, which turns StateRule off; an address page has to name its state
    // combo.
    m_StateId = IDC_BUSINESS_STATE;
}

// As on the home page, the rule follows the fill.
void CUserBusinessPage::Fill(UserInfo& record) {
    CUserInfoPage::Fill(record);
    StateRule();
}

void CUserBusinessPage::OnCountryChange() { StateRule(); }

// ---------------------------------------------------------------- comment

BEGIN_MESSAGE_MAP(CUserCommentPage, CUserInfoPage)
    ON_BN_CLICKED(IDC_USER_COMMENT_SAVE, OnSave)
END_MESSAGE_MAP()

CUserCommentPage::CUserCommentPage() : CUserInfoPage(IDD_USER_COMMENT, NULL, 0), m_Uid(0) {}

// The UID is remembered for Save, so Load must come first. After a failed read the message is
// shown and the edit still gets whatever text came back.
void CUserCommentPage::Load(DWORD uid) {
    m_Uid = uid;
    CString comment;
    WORD rc = SDBUserInfo().GetComment(uid, comment);
    if (rc) SDB::DBMessageBox(rc, m_hWnd);
    ::SetDlgItemTextA(m_hWnd, IDC_USER_COMMENT, comment);
}

int CUserCommentPage::Save() {
    CString stored, typed;
    // The stored comment is read afresh rather than remembered from Load, so the comparison is
    // with what the database holds now.
    WORD rc = SDBUserInfo().GetComment(m_Uid, stored);
    GetDlgItemText(IDC_USER_COMMENT, typed);
    if (!rc && typed == stored) return 0;
    // A failed read leaves rc set, which skips the update: a comment that could not be read is not
    // overwritten. Both failures end in the message below.
    if (!rc) rc = SDBUserInfo().UpdateComment(m_Uid, typed);
    if (rc) {
        SDB::DBMessageBox(rc, m_hWnd);
        return -1;
    }
    return 1;
}
