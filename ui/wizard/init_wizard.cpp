// The registration and sign-in wizard: the frame's steps and its own pages.
#include "windows/program_strings.h"

#include "wizard/init_wizard.h"

#include <afxdlgs.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include "settings/accounts.h"
#include "keyfile/key_file_dialogs.h"
#include "contacts/contact_list.h"
#include "mail/mail_accounts.h"
#include "messages/window_messages.h"
#include "session/server_session.h"
#include "prefs/account_page.h"
#include "prefs/connection_page.h"

namespace {

// The IDS_ values are text ids for Str. The last two are not texts: kBusyTimer is the registration
// page's timer id, and kRegistrationClosed is a completion status that OnDone answers by closing
// the wizard.
enum {
    IDS_WIZ_WELCOME = 10025,
    IDS_WIZ_CHOICE = 10026,
    IDS_WIZ_KEY_FILE = 10027,
    IDS_WIZ_HOME = 10028,
    IDS_WIZ_BUSINESS = 10029,
    IDS_WIZ_GENERAL = 10030,
    IDS_WIZ_REGISTRATION = 10031,
    IDS_WIZ_SIGN_IN = 10074,
    IDS_WIZ_HELLO = 10367,
    IDS_WIZ_KEY_FILE_HINT = 10363,
    IDS_WIZ_SERVER_UNLISTED = 10279,
    IDS_WIZ_SIGN_IN_ERROR = 10280,
    IDS_WIZ_SAVE_KEY = 774,
    IDS_WIZ_NEED_NICK = 702,
    IDS_WIZ_NEED_EMAIL = 10341,
    IDS_WIZ_NEED_COUNTRY = 10342,
    IDS_REG_IN_PROGRESS = 703,
    IDS_REG_FETCHING = 704,
    IDS_REG_FAILED = 705,
    IDS_REG_DONE_NEW = 706,
    IDS_REG_DONE_EXISTING = 707,
    IDS_REG_READY_NEW = 708,
    IDS_REG_READY_EXISTING = 709,
    IDS_REG_CANCELLED = 10041,
    IDS_REG_ADVICE = 10115,
    IDS_REG_KEY_DAMAGED = 10116,
    IDS_REG_NO_ACCESS = 10118,
    IDS_REG_NO_KEY = 10123,
    kBusyTimer = 1,
    kRegistrationClosed = 13,
};

const char kKeyFileFilter[] = "Vantry Security Identifier Files|*.vkf|All Files|*.*||";

CString Str(int id) { return GetStrByID(id, NULL); }

// Goes through the context's opener. The null opener shows nothing and answers 0, so a question
// asked with it counts as not confirmed.
int Box(const SWindowContext& ctx, CWnd* owner, const CString& text, const CString& caption, UINT type) {
    return ctx.opener->ShowMessageBox(text, caption, type, owner ? owner->GetSafeHwnd() : NULL);
}

void DestroyPersonalKey(SInitWizard* frame) {
    IAccountSettings* settings = frame->Context().settings;
    // Setting 0 destroys the handle the program holds. The flag is raised only when there was one,
    // and makes OnCancel read the stored keys again, so a wizard given up does not leave the
    // program without its key.
    if (settings->PersonalKey()) {
        settings->SetPersonalKey(0);
        frame->m_bReloadKeys = TRUE;
    }
}

}  // namespace

// The key file's mail check: its state, period and accounts into the
// registry, as the mail settings keep them.
void SInitWizard::SaveMail(const SKeyFileMail& mail) {
    SMailAccountList list;
    // A period of 0 in the file means none was given, and the default is used for both the list
    // and the check settings.
    list.m_Period = mail.m_Period ? mail.m_Period : SMailAccountList::kDefaultPeriod;
    for (const SKeyFileMailAccount& in : mail.m_Accounts) {
        SMailAccount a;
        a.m_strDescription = in.m_Description;
        a.m_strLogin = in.m_Login;
        a.m_strServer = in.m_Server;
        a.m_strPassword = in.m_Password;
        list.m_List.AddTail(a);
    }
    list.Save();
    // Of the check flags only MAILFLAG_AUTO is carried over, as 1 or 0.
    WriteMailCheckSettings((mail.m_CheckFlags & MAILFLAG_AUTO) ? 1 : 0, list.m_Period);
}

// ------------------------------------------------------------------ frame

BEGIN_MESSAGE_MAP(SInitWizard, CBaseDialog)
ON_BN_CLICKED(IDC_WIZARD_NEXT, OnNext)
ON_BN_CLICKED(IDC_WIZARD_BACK, OnBack)
END_MESSAGE_MAP()

const SWindowContext& CWizardPage::Context() const { return m_pFrame->Context(); }

SInitWizard::SInitWizard(CWnd* parent, const SWindowContext& context, IAccountWindow* mainWindow)
    : CBaseDialog(IDD_INIT_WIZARD, parent), m_bReloadKeys(FALSE), m_bHaveMail(FALSE), m_Current(-1),
      m_pMainWindow(mainWindow), m_ctx(context) {
    // Only the page objects are made here; each window is made by EnsureCreated when it is first
    // needed. The index in m_pPages is the page number that the steps are added to, so moving a
    // page means changing the steps and page constants with it.
    m_pChoicePage = new CAccountChoicePage(this);
    m_pKeyFilePage = new CKeyFilePage(this);
    m_pRegistrationPage = new CRegistrationPage(this);
    // The account page installs the settings under edit that the connection page copies.
    m_pAccountPage = new CAccountPage(m_ctx);
    m_pConnectionPage = new CPrefConnectionPage(m_ctx);
    m_pPages[0] = new CWelcomePage(this);
    m_pPages[1] = m_pChoicePage;
    m_pPages[2] = m_pKeyFilePage;
    // The form steps read the frame's context in their constructors, so m_ctx has to be set before
    // this.
    m_pPages[3] = new CGeneralInfoPage(this);
    m_pPages[4] = new CHomeInfoPage(this);
    m_pPages[5] = new CBusinessInfoPage(this);
    m_pPages[6] = m_pAccountPage;
    m_pPages[7] = m_pRegistrationPage;
    m_pPages[8] = m_pConnectionPage;
    // The registration page takes the UID, the key and the contacts of an existing account from
    // the key-file page.
    m_pRegistrationPage->m_pKeyFile = m_pKeyFilePage;
}

SInitWizard::~SInitWizard() {
    // The connection page before the account page, whose settings it edits.
    for (int i = kPageCount - 1; i >= 0; --i) {
        // The window goes before the object, while the page's own message handlers can still run.
        // Going down also ends the registration page, with any running request, before the
        // key-file page whose key that request uses.
        if (m_pPages[i]->m_hWnd) m_pPages[i]->DestroyWindow();
        delete m_pPages[i];
        m_pPages[i] = NULL;
    }
}

BOOL SInitWizard::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (CWnd* place = GetDlgItem(IDC_WIZARD_PLACE)) {
        // The placeholder control marks where the pages go. Its rectangle is turned into client
        // coordinates because the pages are child windows, and it has to be known before ShowPage
        // creates the first one.
        place->GetWindowRect(&m_rcPage);
        ScreenToClient(&m_rcPage);
    }
    EnableButton(IDOK, FALSE);
    ShowButton(IDOK, FALSE);
    ShowPage(0);
    // ShowPage has already set the focus; TRUE would let the dialog manager move it to the first
    // control.
    return FALSE;
}

void SInitWizard::EnableButton(UINT id, BOOL enable) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

void SInitWizard::ShowButton(UINT id, BOOL show) {
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void SInitWizard::FocusButton(UINT id) {
    // Unlike a bare SetFocus, GotoDlgCtrl also moves the default-button mark, so Enter follows the
    // focus.
    if (CWnd* w = GetDlgItem(id)) GotoDlgCtrl(w);
}

BOOL SInitWizard::EnsureCreated(int i) {
    CPrefPage* page = Page(i);
    if (page == NULL) return FALSE;
    // A page is created once and then kept, so what was typed is still there when the user comes
    // back to it.
    if (page->m_hWnd) return TRUE;
    if (!page->Create(page->GetTemplateId(), this)) return FALSE;
    page->MoveWindow(&m_rcPage);
    page->UpdateData(FALSE);
    return TRUE;
}

void SInitWizard::ShowPage(int i) {
    CPrefPage* page = Page(i);
    if (page == NULL || !EnsureCreated(i)) return;
    // Set before OnSetActive, so that the page can still change the buttons; the focus is chosen
    // last, from the state the page left.
    EnableButton(IDC_WIZARD_BACK, i > 0);
    EnableButton(IDC_WIZARD_NEXT, TRUE);
    // m_Current is -1 on the first call, when there is no page to hide. Showing the current page
    // again, as after a failed registration, must not hide it.
    if (CPrefPage* shown = Page(m_Current)) {
        if (shown != page) {
            shown->ShowWindow(SW_HIDE);
            shown->EnableWindow(FALSE);
        }
    }
    page->OnSetActive();
    SetWindowText(page->GetTitle());
    page->EnableWindow(TRUE);
    page->ShowWindow(SW_SHOW);
    m_Current = i;
    CWnd* next = GetDlgItem(IDC_WIZARD_NEXT);
    FocusButton(next && next->IsWindowEnabled() && next->IsWindowVisible() ? IDC_WIZARD_NEXT : IDCANCEL);
}

void SInitWizard::OnNext() {
    CPrefPage* page = Page(m_Current);
    // The page checks and stores its input first; FALSE keeps the user on it.
    if (page == NULL || !page->OnNext()) return;
    // Asked once per click, since the registration page clears its retry flag when it answers.
    int target = m_Current + page->GetNextStep();
    if (target == kAccountPage) {
        // Its combo must exist before the list is filled.
        if (!EnsureCreated(kAccountPage)) return;
        // Without a server in the list there is nothing to sign in to, so the wizard ends.
        if (!m_pAccountPage->FillServers()) {
            Box(Context(), this, Str(IDS_WIZ_SERVER_UNLISTED), Str(IDS_WIZ_SIGN_IN_ERROR), MB_OK | MB_ICONEXCLAMATION);
            Close();
            return;
        }
        // With one server there is nothing to choose, and the account page is passed over by
        // adding its own step as well.
        if (m_pAccountPage->m_ServerCount == 1) target += m_pAccountPage->GetNextStep();
    }
    if (target < 0 || target >= kPageCount) return;
    // Coming from the connection page means that an attempt failed and its settings were looked
    // at, so the next attempt starts at once. The page is shown first because OnApply writes to
    // its controls.
    if (target == kRegistrationPage && m_Current == kConnectionPage) {
        ShowPage(target);
        m_pRegistrationPage->OnApply();
        return;
    }
    ShowPage(target);
}

void SInitWizard::OnBack() {
    CPrefPage* page = Page(m_Current);
    if (page == NULL || !page->OnBack()) return;
    int target = m_Current + page->GetBackStep();
    // The account page is passed over going back just as it was going forward.
    if (target == kAccountPage && m_pAccountPage->m_ServerCount == 1) target += m_pAccountPage->GetBackStep();
    if (target < 0 || target >= kPageCount) return;
    ShowPage(target);
}

void SInitWizard::OnCancel() {
    CPrefPage* page = Page(m_Current);
    // While a request runs the page refuses and cancels it instead; the wizard stays open until
    // the completion has come.
    if (page && !page->CanClose()) return;
    // EndDialog only marks the modal loop to end, so the lines below still run with the frame and
    // its pages alive.
    EndDialog(IDCANCEL);
    // The sign-in steps may have made another account active. The earlier one is put back first,
    // and the stored keys are read again only after that.
    if (!m_pAccountPage->m_PreviousServer.IsEmpty()) ActivateAccount(m_pAccountPage->m_PreviousServer, TRUE);
    if (m_bReloadKeys) m_ctx.settings->ReloadKeys();
}

void SInitWizard::OnOK() {
    CWnd* finish = GetDlgItem(IDOK);
    // Enter reaches OnOK even while Finish is hidden or disabled. Until the registration has
    // succeeded it therefore acts as Next.
    if (finish == NULL || !finish->IsWindowEnabled()) {
        CWnd* next = GetDlgItem(IDC_WIZARD_NEXT);
        if (next && next->IsWindowEnabled()) OnNext();
        return;
    }
    // The export is only offered: refusing it, or an export that fails, does not keep the wizard
    // from finishing.
    if (m_pRegistrationPage->WantsKeyExport()) {
        if (Box(Context(), this, Str(IDS_WIZ_SAVE_KEY), "WARNING", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
            m_ctx.opener->ExportKeyFile(this);
    }
    // The key file's mail accounts are kept only once the account is taken.
    if (m_bHaveMail) SaveMail(m_Mail);
    EndDialog(IDOK);
}

// ------------------------------------------------------------------ pages 0 to 2

CString CWelcomePage::GetTitle() { return Str(IDS_WIZ_WELCOME); }

void CWizardPage::ShowPicture(CPictureStatic& picture, UINT id, int x, int y) {
    if (!picture.m_hWnd) return;
    // The pictures are resources of the Tessel module. GetModuleHandle adds no reference, so there
    // is none to release.
    picture.LoadResource(id, ::GetModuleHandleA("Tessel"), "IMAGES");
    picture.SizeToImage(x, y);
}

BOOL CWelcomePage::OnInitDialog() {
    // Bound before the skin walk, which then takes them as they are.
    m_Picture.SubclassDlgItem(IDC_WIZARD_PICTURE, this);
    m_Banner.SubclassDlgItem(IDC_WIZARD_BANNER, this);
    CWizardPage::OnInitDialog();
    ShowPicture(m_Picture, 3007, 0, 0);
    // The banner stands to the right of the picture. If the picture did not load, width stays 0
    // and the banner starts at the left edge.
    int width = 0;
    if (m_Picture.m_pImage) m_Picture.m_pImage->GetWidth(&width);
    ShowPicture(m_Banner, 3008, width, 0);
    SetDlgItemText(IDC_WIZARD_TEXT, Str(IDS_WIZ_HELLO));
    return TRUE;
}

CString CAccountChoicePage::GetTitle() { return Str(IDS_WIZ_CHOICE); }

BOOL CAccountChoicePage::OnInitDialog() {
    m_Picture.SubclassDlgItem(IDC_WIZARD_PICTURE, this);
    CWizardPage::OnInitDialog();
    ShowPicture(m_Picture, 3009, 0, 10);
    CheckRadioButton(IDC_WIZARD_NEW, IDC_WIZARD_EXISTING, IDC_WIZARD_NEW);
    return TRUE;
}

BOOL CAccountChoicePage::OnApply() {
    // Whatever is not clearly the existing account counts as a new one.
    m_bNewAccount = IsDlgButtonChecked(IDC_WIZARD_EXISTING) != BST_CHECKED;
    CRegistrationPage* reg = m_pFrame->m_pRegistrationPage;
    // A new account starts from the active user's details. They have to be in m_Info before the
    // form pages are first shown, since each form is filled once, when its window is made. An
    // error is reported but does not stop the wizard.
    if (m_bNewAccount && SDB::GetActiveUser() != 0) {
        SDBSelfInfo self;
        WORD error = self.GetSelfInfo(reg->m_Info);
        if (error) SDB::DBMessageBox(error, m_hWnd);
    }
    // The choice is handed on here: the registration page picks its texts and its request by it,
    // and the account page is told too.
    reg->m_bNewAccount = m_bNewAccount;
    m_pFrame->m_pAccountPage->SetNewAccount(m_bNewAccount);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CKeyFilePage, CWizardPage)
ON_BN_CLICKED(IDC_WIZARD_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CString CKeyFilePage::GetTitle() { return Str(IDS_WIZ_KEY_FILE); }

BOOL CKeyFilePage::OnInitDialog() {
    m_Picture.SubclassDlgItem(IDC_WIZARD_PICTURE, this);
    CWizardPage::OnInitDialog();
    ShowPicture(m_Picture, 3014, 0, 10);
    SetDlgItemText(IDC_WIZARD_TEXT, Str(IDS_WIZ_KEY_FILE_HINT));
    // 259 characters, which leaves room for the closing zero in a MAX_PATH buffer.
    SendDlgItemMessage(IDC_WIZARD_PATH, EM_LIMITTEXT, MAX_PATH - 1, 0);
    return TRUE;
}

void CKeyFilePage::OnBrowse() {
    CString typed;
    GetDlgItemText(IDC_WIZARD_PATH, typed);
    CFileDialog dlg(TRUE, "vkf", typed,
                    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, kKeyFileFilter, this);
    // lpstrInitialDir points into this buffer, so it has to live until DoModal returns. Without a
    // stored folder the dialog picks its own.
    char folder[MAX_PATH] = {0};
    if (ReadKey("Window\\Dialogs", "DirImportVKF", folder, sizeof folder, REGROOT_PRODUCT_CU) && folder[0])
        dlg.m_ofn.lpstrInitialDir = folder;
    if (dlg.DoModal() != IDOK) return;
    CString path = dlg.GetPathName();
    // The header is checked before the path is taken over; a file that fails leaves the edit as it
    // was.
    if (SKeyFile::CheckHeader(path, NULL) < 0) {
        Box(Context(), this, Str(IDS_WIZ_KEY_FILE), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SetDlgItemText(IDC_WIZARD_PATH, path);
    int slash = path.ReverseFind('\\');
    // For "C:\keys\a.vkf" the last backslash is at 7, and "C:\keys" is kept for the next time.
    if (slash > 0) WriteKey("Window\\Dialogs", "DirImportVKF", (LPCSTR)path.Left(slash), REGROOT_PRODUCT_CU);
}

BOOL CKeyFilePage::OnApply() {
    // The path typed or chosen (Browse shows its choice in the edit).
    GetDlgItemText(IDC_WIZARD_PATH, m_Path);
    m_Path.TrimLeft();
    m_Path.TrimRight();
    if (m_Path.IsEmpty()) {
        Box(Context(), this, Str(IDS_WIZ_KEY_FILE), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        GotoDlgCtrl(GetDlgItem(IDC_WIZARD_PATH));
        return FALSE;
    }
    // A key left by an earlier attempt goes.
    m_File.m_Key.Attach(0);
    // The contacts and mail accounts go too, so nothing of an earlier file is left when the next
    // one lacks those sections.
    m_File.m_Contacts.RemoveAll();
    m_File.m_MailAccounts = SKeyFileMail();
    DestroyPersonalKey(m_pFrame);
    // These are the settings the account page installed; without them there is nowhere to put the
    // server and proxy.
    SConnectionSettings* edit = Context().settings->EditSettings();
    if (edit == NULL) return FALSE;
    // Set only when there is none, so a prompt installed elsewhere is kept.
    if (!SKeyFile::GetPasswordPrompt()) SKeyFile::SetPasswordPrompt(RunKeyPasswordDialog);
    // 1 is success, 0 brings the failure message, and any other result keeps the page open without
    // one.
    int r = SKeyFile::Import(m_Path, m_File);
    if (r == 0) {
        Box(Context(), this, Str(IDS_KEYFILE_IMPORT_FAILED), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (r != 1) return FALSE;
    SConnectionSettings active;
    active.Load();
    // The server and the proxy are chosen separately, each from the file if it has that section,
    // else from the active account. A file with a personal section and no proxy section gives its
    // own server with the active account's proxy.
    const SConnectionSettings& personal = (m_File.m_Flags & keyfile::KF_SECTION_PERSONAL) ? m_File.m_Settings : active;
    edit->m_ServerAddress = personal.m_ServerAddress;
    edit->m_ServerPort = personal.m_ServerPort;
    edit->AssignProxy((m_File.m_Flags & keyfile::KF_SECTION_PROXY) ? m_File.m_Settings : active);
    // Set either way, so a second file without mail also drops the mail of the first.
    m_pFrame->m_bHaveMail = (m_File.m_Flags & keyfile::KF_SECTION_MAIL) != 0;
    if (m_pFrame->m_bHaveMail) m_pFrame->m_Mail = m_File.m_MailAccounts;
    return TRUE;
}

// ------------------------------------------------------------------ pages 3 to 5

CUserFormStep::CUserFormStep(SInitWizard* frame, UINT templateId, CUserInfoPage* form, int titleId)
    : CWizardPage(frame, templateId), m_pForm(form), m_TitleId(titleId) {
    // The form gets the opener itself, not the step, so its message boxes go the same way as the
    // wizard's own.
    IWindowOpener* opener = Context().opener;
    m_pForm->m_pfnMessageBox = [opener](LPCSTR text, LPCSTR caption, UINT type, HWND owner) {
        return opener->ShowMessageBox(text, caption, type, owner);
    };
}

CUserFormStep::~CUserFormStep() {
    // The step owns the form, and the form's window goes before the object.
    if (m_pForm->m_hWnd) m_pForm->DestroyWindow();
    delete m_pForm;
}

CString CUserFormStep::GetTitle() { return Str(m_TitleId); }

BOOL CUserFormStep::OnInitDialog() {
    CWizardPage::OnInitDialog();
    if (m_pForm->CreatePage(this)) {
        m_pForm->SetWindowPos(NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_pForm->Init(0, 0);
        // Filled only here, when the window is made. Later visits show what the controls still
        // hold.
        m_pForm->Fill(m_pFrame->m_pRegistrationPage->m_Info);
        m_pForm->ShowWindow(SW_SHOW);
    }
    return TRUE;
}

BOOL CUserFormStep::OnApply() {
    // Without a form window there is nothing to collect, and the step cannot be passed.
    if (!UpdateData(TRUE) || m_pForm->m_hWnd == NULL) return FALSE;
    // Each typed value through the field check (blanks trimmed, '*' and '?' refused).
    return m_pForm->Collect(m_pFrame->m_pRegistrationPage->m_Info) >= 0;
}

CGeneralInfoPage::CGeneralInfoPage(SInitWizard* frame)
    : CUserFormStep(frame, IDD_WIZARD_GENERAL, new CUserGeneralPage(), IDS_WIZ_GENERAL) {}

BOOL CGeneralInfoPage::OnApply() {
    // The base goes first because it writes the typed values to m_Info, which the checks below
    // read. Since the blanks are trimmed by then, a nick of spaces counts as empty. A refusal here
    // leaves the values stored.
    if (!CUserFormStep::OnApply()) return FALSE;
    const UserInfo& info = m_pFrame->m_pRegistrationPage->m_Info;
    if (info.m_strNick.IsEmpty()) {
        Box(Context(), this, Str(IDS_WIZ_NEED_NICK), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (info.m_strEMail.IsEmpty()) {
        Box(Context(), this, Str(IDS_WIZ_NEED_EMAIL), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

CHomeInfoPage::CHomeInfoPage(SInitWizard* frame)
    : CUserFormStep(frame, IDD_WIZARD_HOME, new CUserHomePage(), IDS_WIZ_HOME) {}

BOOL CHomeInfoPage::OnApply() {
    if (!CUserFormStep::OnApply()) return FALSE;
    // Read from m_Info after the base has collected the form, so the check sees the current entry
    // and not the one from an earlier visit.
    if (m_pFrame->m_pRegistrationPage->m_Info.m_strPC.IsEmpty()) {
        Box(Context(), this, Str(IDS_WIZ_NEED_COUNTRY), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

CBusinessInfoPage::CBusinessInfoPage(SInitWizard* frame)
    : CUserFormStep(frame, IDD_WIZARD_BUSINESS, new CUserBusinessPage(), IDS_WIZ_BUSINESS) {}

BOOL CBusinessInfoPage::OnApply() {
    if (!CUserFormStep::OnApply()) return FALSE;
    // The business step asks for the country with the same message as the home step, but checks
    // its own field.
    if (m_pFrame->m_pRegistrationPage->m_Info.m_strBC.IsEmpty()) {
        Box(Context(), this, Str(IDS_WIZ_NEED_COUNTRY), Str(IDS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

// ------------------------------------------------------------------ page 7

BEGIN_MESSAGE_MAP(CRegistrationPage, CWizardPage)
ON_MESSAGE(WM_TRANSACTION_DONE(REQ_REGISTER), OnDone)
ON_MESSAGE(WM_TRANSACTION_DONE(REQ_FETCH_ACCOUNT), OnDone)
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CRegistrationPage::CRegistrationPage(SInitWizard* frame)
    : CWizardPage(frame, IDD_WIZARD_REGISTRATION), m_bNewAccount(TRUE), m_bCancelRequested(FALSE), m_bRetry(FALSE),
      m_bDone(FALSE), m_pKeyFile(NULL), m_hNewKey(0), m_hBusy(NULL) {}

CRegistrationPage::~CRegistrationPage() {
    // The request before its data: its worker may still fill them.
    m_Request.Abandon();
    m_pData.reset();
    // A handle here is still the page's own; Succeed sets it to 0 when the program takes the key
    // over.
    if (m_hNewKey) SCrypto::DestroyKey(m_hNewKey);
}

CString CRegistrationPage::GetTitle() { return Str(m_bNewAccount ? IDS_WIZ_REGISTRATION : IDS_WIZ_SIGN_IN); }

int CRegistrationPage::GetNextStep() {
    // After a failed attempt Next leads from page 7 to page 8, the connection settings. The flag
    // is cleared as it is read, so it counts for one click.
    int step = m_bRetry ? 1 : 0;
    m_bRetry = FALSE;
    return step;
}

int CRegistrationPage::GetBackStep() {
    // After a failed attempt Back gives 0: the frame shows this page again and OnSetActive puts it
    // back to its ready state. Otherwise it goes one page back.
    int step = m_bRetry ? 0 : -1;
    m_bRetry = FALSE;
    return step;
}

BOOL CRegistrationPage::OnInitDialog() {
    m_Picture.SubclassDlgItem(IDC_WIZARD_PICTURE, this);
    CWizardPage::OnInitDialog();
    // Finish stays hidden until Succeed shows it.
    m_pFrame->EnableButton(IDOK, FALSE);
    m_pFrame->ShowButton(IDOK, FALSE);
    LOGFONTA lf = {};
    ::GetObjectA(::GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf);
    // Doubling keeps the sign, which decides how Windows reads the height: 12 becomes 24 and -11
    // becomes -22.
    lf.lfHeight *= 2;
    lf.lfWeight = FW_BOLD;
    // The control does not take over the font, so it is a member that lasts as long as the page.
    if (m_BigFont.CreateFontIndirect(&lf))
        if (CWnd* w = GetDlgItem(IDC_REG_SERVER_TEXT)) w->SetFont(&m_BigFont);
    m_Brush.CreateSolidBrush(RGB(189, 199, 206));
    m_hBusy = ::GetDlgItem(m_hWnd, IDC_REG_BUSY);
    // The resource module is tried first, then NULL. With neither, the page works without an
    // animation, and OnApply starts no timer.
    if (m_Busy.LoadFromResource(MAKEINTRESOURCEA(303), AfxGetResourceHandle()) || m_Busy.LoadFromResource(MAKEINTRESOURCEA(303), NULL))
        m_Busy.ShowFrame(0, m_hBusy);
    return TRUE;
}

void CRegistrationPage::OnDestroy() {
    KillTimer(kBusyTimer);
    CWizardPage::OnDestroy();
}

HBRUSH CRegistrationPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
    // The base answers first, and its brush stands for every control not singled out below.
    HBRUSH brush = CWizardPage::OnCtlColor(dc, wnd, type);
    if (wnd && wnd->GetDlgCtrlID() == IDC_REG_SERVER_TEXT) {
        dc->SetTextColor(RGB(0, 51, 153));
        dc->SetBkMode(TRANSPARENT);
    } else if (wnd && wnd->GetDlgCtrlID() == IDC_REG_ADVICE && m_Brush.GetSafeHandle()) {
        dc->SetBkMode(TRANSPARENT);
        // Windows does not free a brush returned here, so the page keeps it as a member. The
        // transparent mode lets it show behind the text.
        return (HBRUSH)m_Brush.GetSafeHandle();
    }
    return brush;
}

void CRegistrationPage::OnTimer(UINT_PTR id) {
    if (id != kBusyTimer) {
        CWizardPage::OnTimer(id);
        return;
    }
    DWORD delay = CAnimIcon::kMinDelayMs;
    HICON icon = m_Busy.NextFrame(&delay);
    if (icon && m_hBusy) ::PostMessageA(m_hBusy, STM_SETICON, (WPARAM)icon, 0);
    // Setting a timer with the same id replaces its interval, so each frame stays for its own
    // delay.
    SetTimer(kBusyTimer, delay, NULL);
}

void CRegistrationPage::StopBusy() { KillTimer(kBusyTimer); }

void CRegistrationPage::Show(UINT id, BOOL show) {
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CRegistrationPage::SetText(UINT id, int stringId) { SetDlgItemText(id, Str(stringId)); }

void CRegistrationPage::OnSetActive() {
    // Cleared at each showing, or an old cancel would make the next failure read as cancelled.
    m_bCancelRequested = FALSE;
    // After success the page keeps the texts and buttons that Succeed gave it.
    if (m_bDone) return;
    SetText(IDC_REG_EXPLANATION, m_bNewAccount ? IDS_REG_READY_NEW : IDS_REG_READY_EXISTING);
    ShowPicture(m_Picture, 3010, 0, 10);
    Show(IDC_REG_EXPLANATION, TRUE);
    Show(IDC_REG_SERVER_TEXT, FALSE);
    Show(IDC_REG_ADVICE, FALSE);
    Show(IDC_REG_PROGRESS, FALSE);
    m_pFrame->EnableButton(IDCANCEL, TRUE);
    m_pFrame->EnableButton(IDC_WIZARD_BACK, TRUE);
    m_pFrame->EnableButton(IDC_WIZARD_NEXT, TRUE);
}

BOOL CRegistrationPage::OnApply() {
    SConnectionSettings* edit = Context().settings->EditSettings();
    // One attempt at a time: the data below is replaced, and a running request would still be
    // using it.
    if (edit == NULL || m_Request.IsRunning()) return FALSE;
    DestroyPersonalKey(m_pFrame);
    SRegistrationRequest* started = NULL;
    if (m_bNewAccount) {
        // A key left by an earlier attempt goes before the new one, so the page holds one at most.
        if (m_hNewKey) SCrypto::DestroyKey(m_hNewKey);
        m_hNewKey = 0;
        if (!SCrypto::GenXKey(&m_hNewKey)) {
            m_hNewKey = 0;
            SetText(IDC_REG_EXPLANATION, IDS_REG_NO_KEY);
            return FALSE;
        }
        // There is no UID yet, hence 0; StoreAccount later takes the new one from m_Info.
        std::unique_ptr<SRegisterRequest> request(new SRegisterRequest(0, *edit, m_hWnd));
        SRegisterData* data = new SRegisterData;
        // The data lends the request the key and points into this page, where the answer is
        // written. The request has a plain pointer to the data while m_pData owns it, so the
        // request must always go first.
        data->m_hKey = m_hNewKey;
        data->m_pInfo = &m_Info;
        data->m_pServerText = &m_ServerText;
        request->m_pData = data;
        m_pData.reset(data);
        started = m_Request.Adopt(std::move(request));
        SetText(IDC_REG_PROGRESS, IDS_REG_IN_PROGRESS);
    } else {
        DWORD serverKey = SRegistrationRequest::LoadServerKey(SRegistrationRequest::s_ServerKeyPath);
        // An existing account needs both the server's key and the key file; without either,
        // nothing is started.
        if (serverKey == 0 || m_pKeyFile == NULL) {
            SetText(IDC_REG_EXPLANATION, IDS_REG_NO_KEY);
            return FALSE;
        }
        std::unique_ptr<SFetchAccountRequest> request(
            new SFetchAccountRequest(m_pKeyFile->m_File.m_Uid, *edit, m_hWnd));
        request->m_hServerKey = serverKey;
        SFetchAccountData* data = new SFetchAccountData;
        // Only lent: the key stays with the key-file page, so a failed attempt can be repeated
        // without importing the file again.
        data->m_hKey = m_pKeyFile->m_File.m_Key.GetHandle();
        data->m_pInfo = &m_Info;
        request->m_pData = data;
        m_pData.reset(data);
        started = m_Request.Adopt(std::move(request));
        SetText(IDC_REG_PROGRESS, IDS_REG_FETCHING);
    }
    if (m_Busy.IsLoaded()) SetTimer(kBusyTimer, CAnimIcon::kMinDelayMs, NULL);
    Show(IDC_REG_PROGRESS, TRUE);
    Show(IDC_REG_EXPLANATION, FALSE);
    Show(IDC_REG_SERVER_TEXT, FALSE);
    Show(IDC_REG_ADVICE, FALSE);
    m_pFrame->EnableButton(IDC_WIZARD_NEXT, FALSE);
    m_pFrame->EnableButton(IDC_WIZARD_BACK, FALSE);
    m_pFrame->EnableButton(IDCANCEL, TRUE);
    m_pFrame->FocusButton(IDCANCEL);
    ShowPicture(m_Picture, 3012, 0, 10);
    // Started last, because the worker may use the data at once and the page should already show
    // the attempt.
    started->Start();
    // FALSE although the request is under way: the page stays, and OnDone decides what comes next.
    return FALSE;
}

BOOL CRegistrationPage::CanClose() {
    StopBusy();
    // Remembered for OnDone, which then says cancelled rather than failed, whatever error the
    // request ends with.
    m_bCancelRequested = TRUE;
    if (!m_Request.IsRunning()) return TRUE;
    // The completion ends the wait.
    m_Request.CancelAll();
    // The first Cancel only ends the attempt. OnDone enables the button again, and a second Cancel
    // closes the wizard.
    m_pFrame->EnableButton(IDCANCEL, FALSE);
    return FALSE;
}

LRESULT CRegistrationPage::OnDone(WPARAM status, LPARAM request) {
    // The attempt ends here, whatever comes of it: the request goes before its data.
    std::unique_ptr<SRegistrationData> data;
    // Locals are destroyed in reverse order, so data, declared above, outlives the request. A
    // message that does not belong to the running request gives an empty pointer and changes
    // nothing, which is why m_pData is moved only after the check.
    std::unique_ptr<SRegistrationRequest> done = m_Request.Take(request);
    if (!done) return 0;
    data = std::move(m_pData);
    StopBusy();
    if (status != 0) {
        // The key was made for this attempt alone; the next one makes its own.
        if (m_bNewAccount && m_hNewKey) {
            SCrypto::DestroyKey(m_hNewKey);
            m_hNewKey = 0;
        }
        m_pFrame->ShowButton(IDC_WIZARD_NEXT, TRUE);
        m_pFrame->EnableButton(IDC_WIZARD_NEXT, TRUE);
        m_pFrame->EnableButton(IDC_WIZARD_BACK, TRUE);
        m_pFrame->EnableButton(IDCANCEL, TRUE);
        m_pFrame->FocusButton(IDC_WIZARD_NEXT);
        SetText(IDC_REG_PROGRESS, m_bCancelRequested || status == TX_CANCELLED ? IDS_REG_CANCELLED : IDS_REG_FAILED);
        ShowPicture(m_Picture, 3012, 0, 10);
        // For these results trying again with other connection settings is not offered: the reason
        // is shown and the wizard closes. Every other failure sets m_bRetry, which turns Next and
        // Back into the ways to another attempt.
        if (status == kRegistrationClosed || status == TX_KEY_REFUSED || status == TX_MEDIA_KEY_FAILED) {
            int text = status == kRegistrationClosed ? IDS_REG_NO_ACCESS : IDS_REG_KEY_DAMAGED;
            Box(Context(), this, Str(text), Str(IDS_REG_FAILED), MB_OK | MB_ICONEXCLAMATION);
            m_pFrame->Close();
            return 0;
        }
        Show(IDC_REG_ADVICE, TRUE);
        SetText(IDC_REG_ADVICE, IDS_REG_ADVICE);
        m_bRetry = TRUE;
        return 0;
    }
    // Only the status counts here: a cancel that came too late to stop the request still ends with
    // the account stored.
    WORD error = StoreAccount(data.get());
    if (error) {
        SDB::DBMessageBox(error, m_hWnd);
        m_pFrame->Close();
        return 0;
    }
    Succeed();
    return 0;
}

WORD CRegistrationPage::StoreAccount(SRegistrationData* data) {
    SDBSelfInfo self;
    // The user has to be registered before details and contacts are written for him. The first
    // error stops the rest.
    WORD error = self.RegisterUser(m_Info.m_dwUID);
    if (!error) error = self.UpdateSelfInfo(m_Info);
    // The cast holds because OnApply makes an SFetchAccountData exactly when the account is not
    // new, and the buttons that lead back to the choice are disabled while the request runs.
    if (!error && !m_bNewAccount) error = ImportAccount(static_cast<SFetchAccountData*>(data));
    return error;
}

WORD CRegistrationPage::ImportAccount(SFetchAccountData* data) {
    SDBFilter filter;
    WORD error = 0;
    // The setting for people outside the contact list is kept as a filter entry for UID 0.
    if (m_Info.m_bFilterNonContacts && (error = filter.Add(0, 1)) != 0) return error;
    SDBIgnoreList ignores;
    if ((error = ignores.Update(data->m_Ignores)) != 0) return error;
    CList<ContactListItem>* fileContacts = m_pKeyFile ? &m_pKeyFile->m_File.m_Contacts : NULL;
    // The first error ends the import, and the contacts added before it stay in the database.
    for (POSITION pos = data->m_Contacts.GetHeadPosition(); pos;) {
        SFetchedContact* c = (SFetchedContact*)data->m_Contacts.GetNext(pos);
        ContactListItem item;
        item.m_strGroup = Str(::IDS_DEFAULT_GROUP);
        // A copy, so that a display name from the key file can be put into the record while the
        // fetched nick stays unchanged for the list item below.
        UserInfo record = c->m_Info;
        if (record.m_bFiltered && (error = filter.Add(record.m_dwUID, 1)) != 0) return error;
        if (fileContacts) {
            for (POSITION f = fileContacts->GetHeadPosition(); f;) {
                const ContactListItem& known = fileContacts->GetNext(f);
                if (known.m_dwUID != record.m_dwUID) continue;
                // The file's entry replaces the default group with the user's own grouping. A
                // contact the file does not know stays in the default group.
                item = known;
                if (!known.m_strDisplayName.IsEmpty())
                    SDB::ChangeDisplayName(record.m_strNick, known.m_strDisplayName, "*|");
                break;
            }
        }
        // Set after the search, because a contact missing from the file has no UID in its item
        // yet, and the nick fetched from the server takes precedence over the one in the file.
        item.m_dwUID = record.m_dwUID;
        item.m_strNick = c->m_Info.m_strNick;
        SDBContactList contacts;
        if ((error = contacts.AddToContactList(item, record)) != 0) return error;
        SDBUserInfo users;
        // The key is stored after its contact was added; a contact without one is not an error.
        if (c->m_pKey && c->m_KeyLength && (error = users.SetKey(record.m_dwUID, c->m_pKey, c->m_KeyLength)) != 0)
            return error;
    }
    return 0;
}

void CRegistrationPage::Succeed() {
    IAccountSettings* settings = Context().settings;
    DWORD uid = m_Info.m_dwUID;
    // The new account's database is the active one now.
    if (IAccountWindow* main = m_pFrame->MainWindow()) main->ShowAccount(uid);
    // The key that was registered, or the one from the key file, depending on how the account came
    // about.
    DWORD key = m_bNewAccount ? m_hNewKey : m_pKeyFile->m_File.m_Key.GetHandle();
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    crypto.StoreXKey(key);
    WriteKey(NULL, "Init", 1, REGROOT_PRODUCT_CU);
    // The key now is the program's.
    if (m_bNewAccount) m_hNewKey = 0;
    else m_pKeyFile->m_File.m_Key.Detach();
    // The key may have one owner only: if the page had kept the handle, its destructor would
    // destroy the key the program now uses.
    settings->SetPersonalKey(key);
    StopBusy();
    Show(IDC_REG_BUSY, FALSE);
    ShowPicture(m_Picture, 3011, 0, 10);
    Show(IDC_REG_PROGRESS, FALSE);
    SetDlgItemText(IDC_REG_SERVER_TEXT, m_ServerText);
    Show(IDC_REG_SERVER_TEXT, TRUE);
    CString done;
    // The text for a new account is a format with a place for the UID; the other is used as it
    // stands.
    if (m_bNewAccount) done.Format(Str(IDS_REG_DONE_NEW), (long)uid);
    else done = Str(IDS_REG_DONE_EXISTING);
    SetDlgItemText(IDC_REG_EXPLANATION, done);
    Show(IDC_REG_EXPLANATION, TRUE);
    // From now on OnSetActive leaves the page alone.
    m_bDone = TRUE;
    // Cancel and Back would lead away from an account that is already stored, and OnCancel could
    // make the earlier one active again.
    m_pFrame->EnableButton(IDCANCEL, FALSE);
    m_pFrame->EnableButton(IDC_WIZARD_BACK, FALSE);
    m_pFrame->EnableButton(IDC_WIZARD_NEXT, FALSE);
    m_pFrame->ShowButton(IDC_WIZARD_NEXT, FALSE);
    m_pFrame->ShowButton(IDOK, TRUE);
    m_pFrame->EnableButton(IDOK, TRUE);
    m_pFrame->FocusButton(IDOK);
    // The settings under edit become the account's.
    settings->CommitEditSettings();
    // Comes after the commit, when the edited settings are already the account's.
    SaveActiveAccount();
    // A session that was there before the wizard may still hold the server key of the earlier
    // account, so it is set to 0. At start-up there may be no session.
    if (SServerSession* session = Context().session) session->SetServerKey128(0);
}
