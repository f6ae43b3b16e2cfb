// The wizard in process against the stand-in: the registration page's
// success step over a running main window (its caption becomes the new UID
// and its tree the new account's contacts), the same step without a main
// window, and Close after the installed key was destroyed (the keys are
// loaded again and the earlier server restored).
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sigilon.h>
#include <sigilon_blob.h>
#include <shlwapi.h>
#include <tessel.h>

#include "settings/accounts.h"
#include "contacts_fixture.h"
#include "keyfile/key_file.h"
#include "main/main_dialog.h"
#include "message_pump.h"
#include "picture_static.h"
#include "registry_snapshot.h"
#include "session_fixture.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "window_pixel.h"
#include "windows/wnd_manager.h"
#include "prefs/account_page.h"
#include "wizard/init_wizard.h"

SkinManager theSkinManager;

namespace {

const DWORD kOldContact = 40004;
const DWORD kFetchedUid = 60001;
const DWORD kFirstNewUid = 61000;
const DWORD kServerContacts[] = {40002, 40003};

std::string ExeFolder() {
    char path[MAX_PATH] = {0};
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::vector<BYTE> PublicOf(DWORD handle) {
    CryptoKey k(0, handle);
    std::vector<BYTE> b(k.GetPLength());
    k.GetPBlob(b.data(), (DWORD)b.size());
    return b;
}

std::string WindowText(CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return (LPCSTR)s;
}

class WizardApp : public CVantryClientApp {
public:
    std::vector<std::string> boxes;
    int ShowMessageBox(LPCSTR text, LPCSTR, UINT, HWND) override {
        boxes.push_back(text ? text : "");
        return IDOK;
    }
    int ShowStartupMessage(LPCSTR text, LPCSTR caption, UINT type) override {
        return ShowMessageBox(text, caption, type, NULL);
    }
    BOOL ChooseKeyFile(CString*) override { return FALSE; }
};

std::vector<std::string> ProductValues() {
    return {"ActiveUser", "ServerIP",  "ServerPort", "ServerPortIndex", "ServerKey", "PersonalKey",
            "dbPath",     "Init",      "UseProxy",   "Proxy",           "HttpAddr",  "HttpPort",
            "HttpsAddr",  "HttpsPort", "UseFireWall", "UserName",       "UserPass",  "UserProxyType",
            "ALWAYS_AUTO_ONLINE", "AUTO_ONLINE"};
}

class WizardSuccessTest : public ContactsTest {
protected:
    WizardSuccessTest() : m_snapshot(ProductValues(), {"Accounts", "Window", "Prefs"}) {}

    void SetUp() override {
        ContactsTest::SetUp();
        CMainDlg::s_pfnMessageBox = &qtest::RecordingMessageBox;
        WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        StartLayers();
        m_hServer = m_server.ServerKey();
        ASSERT_NE(0u, m_hServer);
        ASSERT_TRUE(m_server.Start({"--first-uid", std::to_string(kFirstNewUid)}));
        std::vector<DWORD> keys = m_server.AddUsers({{kServerContacts[0], {}, {}}, {kServerContacts[1], {}, {}}});
        for (DWORD k : keys) {
            ASSERT_NE(0u, k);
            SCrypto::DestroyKey(k);
        }
        m_hFetchedKey = m_server.AddUser(kFetchedUid, {kServerContacts[0], kServerContacts[1]});
        ASSERT_NE(0u, m_hFetchedKey);
        // The program's registry as a running account on the stand-in leaves it.
        SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
        ASSERT_TRUE(crypto.StorePKey(m_hServer, "ServerKey"));
        WriteKey(NULL, "ServerIP", "127.0.0.1", REGROOT_PRODUCT_CU);
        WriteKey(NULL, "ServerPort", (unsigned long)m_server.Port(), REGROOT_PRODUCT_CU);
        WriteKey(NULL, "ServerPortIndex", 0ul, REGROOT_PRODUCT_CU);
        WriteKey(NULL, "UseProxy", 0ul, REGROOT_PRODUCT_CU);
        // Account 10001's database: one contact of its own.
        StoreContact(kOldContact, DefaultGroup(), "Clara*|Clara");
    }
    void TearDown() override {
        CloseWizard();
        CloseMain();
        // No view of the test's outlives it.
        m_app.ContactList().Load(NULL);
        m_app.SetPersonalKey(0);
        if (m_app.m_hServerKey) SCrypto::DestroyKey(m_app.m_hServerKey);
        m_app.m_hServerKey = 0;
        if (m_hFetchedKey) SCrypto::DestroyKey(m_hFetchedKey);
        if (m_hServer) SCrypto::DestroyKey(m_hServer);
        m_server.Stop();
        CMainDlg::s_pfnMessageBox = NULL;
        ContactsTest::TearDown();
    }

    static CString DefaultGroup() { return GetStrByID(IDS_DEFAULT_GROUP, NULL); }

    // The main window as the program runs it: on the application's contact
    // list and as the application's main window.
    void OpenMain(SContactList* model = NULL) {
        m_pModel = model ? model : &m_app.ContactList();
        SWindowContext c;
        c.contacts = m_pModel;
        c.timers = &m_timers;
        c.windows = &m_windows;
        c.status = &m_status;
        c.ownUid = kUid;
        c.hookFolder = ExeFolder().c_str();
        m_main.reset(new CMainDlg(c));
        ASSERT_TRUE(m_main->Create(CMainDlg::IDD, NULL));
        m_main->ShowWindow(SW_SHOW);
        m_app.m_pMainWnd = m_main.get();
        PumpMessagesUntil([] { return false; }, 50);
    }
    void CloseMain() {
        if (m_main && m_main->m_hWnd) m_main->DestroyWindow();
        // The model keeps its view after the window's end: let it go first.
        if (m_main) m_pModel->Load(NULL);
        m_main.reset();
        m_app.m_pMainWnd = NULL;
    }

    // The wizard as the program opens it, with its settings on the stand-in.
    void OpenWizard() {
        m_wizard.reset(new SInitWizard(NULL, m_app.WindowContext(), m_app.RunningAccountWindow()));
        ASSERT_TRUE(m_wizard->Create(IDD_INIT_WIZARD, NULL));
        ASSERT_NE((SConnectionSettings*)NULL, m_app.EditSettings());
        m_app.EditSettings()->m_ServerAddress = "127.0.0.1";
        m_app.EditSettings()->m_ServerPort = m_server.Port();
        m_app.EditSettings()->m_PortIndex = 0;
        m_app.EditSettings()->m_bUseProxy = FALSE;
    }
    void CloseWizard() {
        if (m_wizard && m_wizard->m_hWnd) m_wizard->DestroyWindow();
        m_wizard.reset();
    }

    // Page 7 for a new account or for the key file's UID, then Next; TRUE
    // when Finish came up.
    bool RunRegistration(bool newAccount) {
        CRegistrationPage* page = m_wizard->m_pRegistrationPage;
        page->m_bNewAccount = newAccount;
        if (newAccount) {
            page->m_Info.m_strNick = "newbie";
            page->m_Info.m_strEMail = "newbie@example.net";
            page->m_Info.m_strPC = "Russia";
        } else {
            m_wizard->m_pKeyFilePage->m_File.m_Uid = kFetchedUid;
            sig::store_addref(m_hFetchedKey);
            m_wizard->m_pKeyFilePage->m_File.m_Key.Attach(m_hFetchedKey);
        }
        m_wizard->ShowPage(SInitWizard::kRegistrationPage);
        CWnd* next = m_wizard->GetDlgItem(IDC_WIZARD_NEXT);
        if (next == NULL) return false;
        m_wizard->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), (LPARAM)next->m_hWnd);
        CWnd* finish = m_wizard->GetDlgItem(IDOK);
        return PumpMessagesUntil([finish] { return finish && finish->IsWindowEnabled(); }, 30000);
    }

    // The main window's tree: uid of every contact, and every group name.
    std::set<DWORD> TreeContacts() {
        std::set<DWORD> out;
        CContactTree& t = m_main->m_tree;
        for (HTREEITEM g = t.GetRootItem(); g; g = t.GetNextSiblingItem(g))
            for (HTREEITEM c = t.GetChildItem(g); c; c = t.GetNextSiblingItem(c)) out.insert((DWORD)t.GetItemData(c));
        return out;
    }
    std::set<DWORD> ModelContacts(SContactList* model = NULL) {
        if (model == NULL) model = &m_app.ContactList();
        std::set<DWORD> out;
        CStringArray groups;
        model->GetGroups(groups);
        for (int i = 0; i < groups.GetSize(); ++i) {
            CDWordArray members;
            model->GetGroupMembers(groups[i], members);
            for (int j = 0; j < members.GetSize(); ++j) out.insert(members[j]);
        }
        return out;
    }

    RegistrySnapshot m_snapshot;
    WizardApp m_app;
    StandIn m_server;
    DWORD m_hServer = 0;
    DWORD m_hFetchedKey = 0;
    STimerService m_timers;
    CWndManager m_windows;
    BYTE m_status = STATUS_OFFLINE;
    SContactList* m_pModel = NULL;
    std::unique_ptr<CMainDlg> m_main;
    std::unique_ptr<SInitWizard> m_wizard;
};

// ---------------------------------------------------------------- with a main window

TEST_F(WizardSuccessTest, TakenUidBecomesTheCaptionAndItsContactsTheTree) {
    OpenMain();
    ASSERT_EQ("10001", WindowText(m_main.get()));
    ASSERT_EQ(std::set<DWORD>({kOldContact}), TreeContacts());
    OpenWizard();
    ASSERT_TRUE(RunRegistration(false)) << m_server.Events();
    EXPECT_EQ(std::to_string(kFetchedUid), WindowText(m_main.get()));
    // The fetched contacts, and nothing of the account before.
    std::set<DWORD> expected(std::begin(kServerContacts), std::end(kServerContacts));
    EXPECT_EQ(expected, ModelContacts());
    EXPECT_EQ(expected, TreeContacts());
    for (DWORD uid : kServerContacts) {
        SCOPED_TRACE(uid);
        HTREEITEM item = m_main->m_tree.FindContactInAnyGroup(uid);
        ASSERT_NE((HTREEITEM)NULL, item);
        EXPECT_EQ(std::string((LPCSTR)m_app.ContactList().GetDisplayName(uid)),
                  std::string((LPCSTR)m_main->m_tree.GetItemText(item)));
        // Stored with the keys the server holds.
        EXPECT_NE(0u, m_app.ContactList().GetPublicKey(uid));
    }
    EXPECT_EQ(kFetchedUid, SDB::GetActiveUser());
}

TEST_F(WizardSuccessTest, NewUidBecomesTheCaptionAndItsDatabaseTheTree) {
    // The new UID's database holds a contact already (an earlier install).
    SDBSelfInfo self;
    ASSERT_EQ(QR_OK, self.RegisterUser(kFirstNewUid));
    StoreContact(40009, "Работа", "Dina*|Dina");
    ASSERT_EQ(QR_OK, self.RegisterUser(kUid));
    OpenMain();
    ASSERT_EQ(std::set<DWORD>({kOldContact}), TreeContacts());
    OpenWizard();
    ASSERT_TRUE(RunRegistration(true)) << m_server.Events();
    EXPECT_EQ(std::to_string(kFirstNewUid), WindowText(m_main.get()));
    EXPECT_EQ(std::set<DWORD>({40009}), TreeContacts());
    EXPECT_EQ(std::set<DWORD>({40009}), ModelContacts());
    HTREEITEM group = m_main->m_tree.FindGroup("Работа");
    ASSERT_NE((HTREEITEM)NULL, group);
    HTREEITEM item = m_main->m_tree.GetChildItem(group);
    ASSERT_NE((HTREEITEM)NULL, item);
    EXPECT_EQ("Dina", std::string((LPCSTR)m_main->m_tree.GetItemText(item)));
}

TEST_F(WizardSuccessTest, TheWindowReloadsTheModelItShows) {
    // A window on a model of its own (not the application's): that one is
    // the one to load again.
    OpenMain(&m_list);
    ASSERT_EQ(std::set<DWORD>({kOldContact}), TreeContacts());
    OpenWizard();
    ASSERT_TRUE(RunRegistration(false)) << m_server.Events();
    EXPECT_EQ(std::to_string(kFetchedUid), WindowText(m_main.get()));
    std::set<DWORD> expected(std::begin(kServerContacts), std::end(kServerContacts));
    EXPECT_EQ(expected, ModelContacts(&m_list));
    EXPECT_EQ(expected, TreeContacts());
}

// ---------------------------------------------------------------- without one

TEST_F(WizardSuccessTest, WithoutAMainWindowNothingElseIsTouched) {
    // A main window that came and went: the application forgets it.
    OpenMain();
    CloseMain();
    ASSERT_EQ((IAccountWindow*)NULL, m_app.RunningAccountWindow());
    // The model shows through a view of its own; the step must not reload it.
    ASSERT_EQ(0, m_app.ContactList().Load(&m_view));
    m_view.Take();
    OpenWizard();
    ASSERT_TRUE(RunRegistration(false)) << m_server.Events();
    EXPECT_TRUE(m_view.Take().empty());
    EXPECT_EQ(std::set<DWORD>({kOldContact}), ModelContacts());
    // The account itself is taken all the same.
    EXPECT_EQ(kFetchedUid, SDB::GetActiveUser());
    ASSERT_NE(0u, m_app.PersonalKey());
    EXPECT_EQ(PublicOf(m_hFetchedKey), PublicOf(m_app.PersonalKey()));
}

// The side pictures of the pages: Tessel's IMAGES, each static sized to its
// picture where the page puts it, and on the screen as the picture is.
void ExpectPicture(CPictureStatic& picture, int x, int y, int w, int h) {
    ASSERT_NE((CVicImage*)NULL, picture.m_pImage);
    int iw = 0, ih = 0;
    ASSERT_TRUE(picture.m_pImage->GetInfo(&iw, &ih, NULL));
    EXPECT_EQ(w, iw);
    EXPECT_EQ(h, ih);
    CRect r;
    picture.GetWindowRect(&r);
    picture.GetParent()->ScreenToClient(&r);
    EXPECT_EQ(CRect(x, y, x + w, y + h), r);
    // The picture's own colour where it lies on the screen (its middle row).
    const VicImage& d = picture.m_pImage->Descriptor();
    const BYTE* p = d.ibuff + (size_t)(h - 1 - h / 2) * d.stride + 3 * 2;
    picture.UpdateWindow();
    EXPECT_EQ(RGB(p[2], p[1], p[0]), WindowPixel(picture.m_hWnd, 2, h / 2));
}

TEST_F(WizardSuccessTest, PagesShowTheirPictures) {
    OpenWizard();
    m_wizard->ShowWindow(SW_SHOW);
    CWelcomePage* welcome = (CWelcomePage*)m_wizard->Page(0);
    ExpectPicture(welcome->m_Picture, 0, 0, 141, 323);
    ExpectPicture(welcome->m_Banner, 141, 0, 271, 90);
    m_wizard->ShowPage(1);
    ExpectPicture(m_wizard->m_pChoicePage->m_Picture, 0, 10, 128, 294);
    m_wizard->ShowPage(2);
    ExpectPicture(m_wizard->m_pKeyFilePage->m_Picture, 0, 10, 139, 327);
    ASSERT_TRUE(RunRegistration(false)) << m_server.Events();
    ExpectPicture(m_wizard->m_pRegistrationPage->m_Picture, 0, 10, 139, 328);
}

// ---------------------------------------------------------------- Close

CString g_Password;
int Prompt(int, CString* password) {
    *password = g_Password;
    return IDOK;
}

// Two servers of the machine's list (names of this process only), the
// account on the first.
class WizardCloseTest : public WizardSuccessTest {
protected:
    void SetUp() override {
        WizardSuccessTest::SetUp();
        m_NameA.Format("WizardA%lu", GetCurrentProcessId());
        m_NameB.Format("WizardB%lu", GetCurrentProcessId());
        ASSERT_TRUE(SCrypto::GenXKey(&m_hKeyB));
        ASSERT_TRUE(SCrypto::GenXKey(&m_hPersonal));
        AddServer(m_NameA, kAddressA, m_hServer);
        AddServer(m_NameB, kAddressB, m_hKeyB);
        ASSERT_TRUE(ActivateAccount(m_NameA, TRUE));
        SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
        ASSERT_TRUE(crypto.StoreXKey(m_hPersonal));
        ASSERT_TRUE(m_app.LoadServerKey());
        ASSERT_TRUE(m_app.LoadPersonalKey());
        SKeyFile::SetPasswordPrompt(Prompt);
        SKeyFile::SetExportCost(10);
        g_Password = "right";
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_Path.Format("%swizard-close-%lu.vkf", temp, GetCurrentProcessId());
        // A key file of the second server's account.
        SKeyFileSource source;
        source.uid = kFetchedUid;
        source.hPersonalKey = m_hFetchedKey;
        source.settings.m_ServerAddress = kAddressB;
        source.settings.m_ServerPort = 7001;
        source.withContacts = FALSE;
        ASSERT_EQ(1, SKeyFile::ExportWithPassword(m_Path, source, "right"));
    }
    void TearDown() override {
        CloseWizard();
        SKeyFile::SetPasswordPrompt(NULL);
        DeleteFileA(m_Path);
        for (const CString& name : {m_NameA, m_NameB})
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, CString(GetRegServers()) + "\\" + name);
        if (m_hKeyB) SCrypto::DestroyKey(m_hKeyB);
        if (m_hPersonal) SCrypto::DestroyKey(m_hPersonal);
        WizardSuccessTest::TearDown();
    }
    void AddServer(const CString& name, LPCSTR address, DWORD key) {
        CString path = CString(GetRegServers()) + "\\" + name;
        HKEY k = NULL;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL));
        RegSetValueExA(k, "ServerIP", 0, REG_SZ, (const BYTE*)address, (DWORD)strlen(address) + 1);
        DWORD port = 7001;
        RegSetValueExA(k, "ServerPort", 0, REG_DWORD, (const BYTE*)&port, 4);
        RegCloseKey(k);
        SCrypto lm(path, HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(lm.StorePKey(key, "ServerKey"));
    }
    static std::string ActiveServer() {
        char ip[64] = {0};
        ReadKey(NULL, "ServerIP", ip, sizeof ip, REGROOT_PRODUCT_CU);
        return ip;
    }
    // The key file page takes the file, then Next.
    void NextOnKeyFilePage() {
        m_wizard->ShowPage(2);
        m_wizard->m_pKeyFilePage->SetDlgItemText(IDC_WIZARD_PATH, m_Path);
        CWnd* next = m_wizard->GetDlgItem(IDC_WIZARD_NEXT);
        ASSERT_NE((CWnd*)NULL, next);
        m_wizard->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), (LPARAM)next->m_hWnd);
    }

    static constexpr const char* kAddressA = "127.0.0.41";
    static constexpr const char* kAddressB = "127.0.0.42";
    CString m_NameA, m_NameB, m_Path;
    DWORD m_hKeyB = 0, m_hPersonal = 0;
};

TEST_F(WizardCloseTest, CloseLoadsTheKeysAgainAndRestoresTheEarlierServer) {
    struct Row {
        const char* name;
        const char* password;
        int shownPage;          // after Next on the key file page
        const char* serverThen;  // the active server before Close
        bool importFailed;      // string 701 shown
    };
    const Row rows[] = {
        {"the file of another server, its server chosen", "right", SInitWizard::kAccountPage, kAddressB, false},
        {"a wrong password", "wrong", 2, kAddressA, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ActivateAccount(m_NameA, TRUE));
        ASSERT_TRUE(m_app.LoadServerKey());
        ASSERT_TRUE(m_app.LoadPersonalKey());
        m_app.boxes.clear();
        g_Password = row.password;
        OpenWizard();
        m_wizard->m_pChoicePage->m_bNewAccount = FALSE;
        m_wizard->m_pRegistrationPage->m_bNewAccount = FALSE;
        m_wizard->m_pAccountPage->SetNewAccount(FALSE);
        NextOnKeyFilePage();
        EXPECT_EQ(row.shownPage, m_wizard->Current());
        EXPECT_EQ(row.serverThen, ActiveServer());
        EXPECT_EQ(row.importFailed ? 1u : 0u, m_app.boxes.size());
        if (row.importFailed && !m_app.boxes.empty())
            EXPECT_EQ(std::string((LPCSTR)GetStrByID(IDS_KEYFILE_IMPORT_FAILED, NULL)), m_app.boxes[0]);
        // The installed key went with the attempt.
        EXPECT_EQ(0u, m_app.PersonalKey());
        EXPECT_TRUE(m_wizard->m_bReloadKeys);
        m_wizard->Close();
        EXPECT_EQ(kAddressA, ActiveServer());
        ASSERT_NE(0u, m_app.PersonalKey());
        EXPECT_EQ(PublicOf(m_hPersonal), PublicOf(m_app.PersonalKey()));
        ASSERT_NE(0u, m_app.m_hServerKey);
        EXPECT_EQ(PublicOf(m_hServer), PublicOf(m_app.m_hServerKey));
        CloseWizard();
    }
}

}  // namespace
