/*
 * Carries the program from first start to exit. InitInstance runs RunStartup, which brings up
 * libraries, keys or the registration wizard, account settings and network, and then stays in the
 * main dialog until it closes. A failed library start, a missing server key or a cancelled wizard
 * ends start-up early, and both ways lead to ExitInstance, which takes down windows, workers,
 * network and libraries in that order. Meanwhile the object holds the settings, key handles and
 * window context that the other parts ask for.
 */
#include "app/vantry_app.h"

#include "settings/accounts.h"
#include "settings/app_registry.h"
#include "app/program_objects.h"
#include "main/main_dialog.h"
#include "wizard/init_wizard.h"
#include "command_ids.h"
#include "skin_message_box.h"
#include "windows/request_dialog.h"
#include "manager/transaction_manager.h"
#include "session/server_session.h"
#include "thread/worker_threads.h"
#include "events/event_wnd.h"

#include <afxole.h>

#include <tessel.h>
#include <sigilon.h>
#include <net_channel.h>
#include <quarry_sdb.h>
#include <quarry_paths.h>
#include <quarry_patch.h>
#include <quarry_sounds.h>
#include <quarry_version.h>

#include <time.h>

BEGIN_MESSAGE_MAP(CVantryClientApp, CWinApp)
    ON_COMMAND(kCmdHelp, CWinApp::OnHelp)
END_MESSAGE_MAP()

namespace {

// The instance guard finds the main window through this. It gives NULL while there is no
// application object or main window, and RequestRestart then posts nothing.
HWND MainWindowOfApp() {
    CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : NULL;
    return main ? main->GetSafeHwnd() : NULL;
}

const char* OsName(int family) {
    switch (family) {
    case 1: return "W95";
    case 2: return "W98";
    case 3: return "NT3";
    case 4: return "NT4";
    case 5: return "NT5";
    default: return "Undefined";
    }
}

// Saves the flags whenever start-up leaves, exceptions included.
class FlagsHolder {
public:
    FlagsHolder() : m_Flags(LoadFlags()) { printf("Flags loaded: %lu\n", (unsigned long)m_Flags); }
    ~FlagsHolder() {
        SaveFlags(m_Flags);
        printf("Flags saved: %lu\n", (unsigned long)m_Flags);
    }
    DWORD& Get() { return m_Flags; }

private:
    DWORD m_Flags;
};

const char kStep[] = "\n CVantryClientApp::InitInstance() - %s";

}  // namespace

// The cast is unchecked: the process's CWinApp object must be of this class, or absent.
CVantryClientApp* GetVantryApp() { return static_cast<CVantryClientApp*>(AfxGetApp()); }

CVantryClientApp::CVantryClientApp()
    : CWinApp(NULL), m_InstanceGuard(NULL), m_ServerUid(1), m_OwnVersion(0), m_hServerKey(0), m_MessageMode(0),
      m_bReloadSettings(FALSE), m_pLogFile(NULL), m_hIcon(NULL), m_hIconSmall(NULL), m_PeerMethods(15),
      m_pEditSettings(NULL), m_hPersonalKey(0), m_SharedSettings(&m_ConnSettings, &m_bReloadSettings),
      m_Status(STATUS_OFFLINE), m_SenderFilter(&m_contactList, &m_EventInInfo), m_Wiring(*this) {
    m_pMainWnd = NULL;
    SInstanceGuard::s_pfnMainWindow = MainWindowOfApp;
    m_WndManager.m_pContacts = &m_contactList;
    m_contactList.m_OnHistoryStored = [this](DWORD uid, WORD kind) { m_WndManager.HistoryItemStored(uid, kind); };
}

CVantryClientApp::~CVantryClientApp() {
    if (SInstanceGuard::s_pfnMainWindow == MainWindowOfApp) SInstanceGuard::s_pfnMainWindow = NULL;
}

BOOL CVantryClientApp::StartCrypto() { return SCrypto::InitSCrypto(NULL); }
BOOL CVantryClientApp::StartSockets() { return SIpChannel::StartSock(); }
WORD CVantryClientApp::StartDatabase(FILE* log) { return SDB::Init(log); }

int CVantryClientApp::ShowStartupMessage(LPCSTR text, LPCSTR caption, UINT type) {
    return ShowMessageBox(text, caption, type, NULL);
}

int CVantryClientApp::ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) {
    // A skinned owner gets the skinned box; no owner the system box with the caption.
    return ::ShowMessageBox(text, caption, type, owner != NULL ? CWnd::FromHandle(owner) : NULL);
}

// The other hosts stay NULL: the wiring then makes its own event window, and the upgrade window
// follows later through SetUpgradeWindow.
SProgramHosts CVantryClientApp::ProgramHosts() {
    SProgramHosts hosts;
    // Incoming items go to the contact list until message windows take them.
    hosts.delivery = &m_contactList;
    return hosts;
}

BOOL CVantryClientApp::CreateHiddenWindows() { return m_Wiring.StartNetwork(ProgramHosts()); }

void CVantryClientApp::ShutDownNetwork() { m_Wiring.StopNetwork(); }

// The array size in the signature is not enforced, so the caller must supply 16 bytes. Without a
// session they are all set to zero.
void CVantryClientApp::GetListenAddr(BYTE out[16]) const {
    SServerSession* session = m_Wiring.Session();
    if (session) memcpy(out, session->GetListenAddr(), 16);
    else memset(out, 0, 16);
}

DWORD CVantryClientApp::GetLocalIp() const {
    SServerSession* session = m_Wiring.Session();
    return session ? session->GetLocalIp() : 0;
}

// Either pointer may be NULL. Both values come from one snapshot, so the address and port belong
// together.
void CVantryClientApp::GetServerAddress(CString* address, WORD* port) const {
    SConnectionSettings s = m_SharedSettings.Snapshot();
    if (address) *address = s.m_ServerAddress;
    if (port) *port = (WORD)s.GetPort();
}

// Built anew at each call. Session, manager and event window are NULL until StartNetwork has run,
// so the registration wizard at first start must do without them, and a context taken before that
// point does not gain them later.
SWindowContext CVantryClientApp::WindowContext() {
    SWindowContext c;
    c.contacts = &m_contactList;
    c.session = m_Wiring.Session();
    c.manager = m_Wiring.Manager();
    c.timers = &m_TimerService;
    c.windows = &m_WndManager;
    c.settings = this;
    c.opener = this;
    c.status = &m_Status;
    c.peerMethods = &m_PeerMethods;
    CEventWnd* events = m_Wiring.EventWnd();
    c.eventWnd = events ? events->GetSafeHwnd() : NULL;
    c.ownUid = SDB::GetActiveUser();
    c.log = m_pLogFile;
    return c;
}

// Does nothing while no settings are being edited. Otherwise the edited copy is saved first and
// then becomes the one in use.
void CVantryClientApp::CommitEditSettings() {
    if (m_pEditSettings == NULL) return;
    m_pEditSettings->Save();
    m_SharedSettings.Assign(*m_pEditSettings);
}

// Takes over the handle and destroys the one it replaces. The comparison keeps a call with the
// handle already held from destroying the key it is meant to keep.
void CVantryClientApp::SetPersonalKey(DWORD key) {
    if (m_hPersonalKey && m_hPersonalKey != key) SCrypto::DestroyKey(m_hPersonalKey);
    m_hPersonalKey = key;
}

void CVantryClientApp::ReloadKeys() {
    LoadPersonalKey();
    LoadServerKey();
}

INT_PTR CVantryClientApp::RunRegistration() {
    SInitWizard wizard(NULL, WindowContext(), RunningAccountWindow());
    return wizard.DoModal();
}

IAccountWindow* CVantryClientApp::RunningAccountWindow() const {
    // The main dialog is the application's main window while it runs.
    CWnd* main = m_pMainWnd;
    // A main window that is no account window gives NULL here, as does the time before the main
    // dialog runs.
    return main && main->GetSafeHwnd() ? dynamic_cast<IAccountWindow*>(main) : NULL;
}

INT_PTR CVantryClientApp::RunMainDialog() {
    CMainDlg main(WindowContext());
    m_pMainWnd = &main;
    INT_PTR result = main.DoModal();
    // The dialog lives on this stack frame, so the pointer must not outlast it. MFC would also try
    // to destroy a main window that is still set when InitInstance returns FALSE.
    m_pMainWnd = NULL;
    return result;
}

void CVantryClientApp::Fail(const CString& text) {
    m_Log.Write("%s", (LPCSTR)text);
    ShowStartupMessage(text, GetStrByID(IDS_CAPTION, NULL), MB_OK | MB_ICONERROR);
}

void CVantryClientApp::InitRegistry() {
    // A first start that took the machine's server also gets the default sounds.
    if (InitRegistryDefaults()) {
        VTXSoundEventList sounds;
        sounds.InitDefault();
        sounds.Store();
    }
}

// Has to run before the network starts, because the session is configured with the shared settings
// loaded here.
void CVantryClientApp::InitAccount() {
    m_ServerUid = 1;
    m_OwnVersion = PackVerInfo();
    m_SharedSettings.Load();
}

BOOL CVantryClientApp::LoadServerKey() {
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    CryptoKey key;
    if (!crypto.LoadKey("ServerKey", key)) {
        Fail(GetStrByID(IDS_SERVER_KEY_MISSING, NULL));
        return FALSE;
    }
    // The old key goes only after the new one has loaded, so a failed reload leaves the current
    // handle in use. LoadPersonalKey keeps the same order.
    if (m_hServerKey != 0) SCrypto::DestroyKey(m_hServerKey);
    m_hServerKey = key.Detach();
    return TRUE;
}

// TRUE means that m_hPersonalKey now holds a key with its private half. At start-up FALSE leads to
// the registration wizard. A cancelled file choice shows no message here; a failed import does.
BOOL CVantryClientApp::LoadPersonalKey() {
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    CryptoKey key;
    // A stored key that does not load, or holds only the public half, counts
    // as no key at all: then a key file may give it.
    if (!crypto.FindPersonalKey() || !crypto.LoadKey("PersonalKey", key) || !key.HasPrivate()) {
        CString path;
        if (!ChooseKeyFile(&path)) return FALSE;
        int r = ImportKeyFile(path, &key);
        if (r == 0) {
            Fail(GetStrByID(IDS_KEYFILE_IMPORT_FAILED, NULL));
            return FALSE;
        }
        // Only 1 counts as an import. Other results besides 0 end here without a message, and so
        // does a file that gave just the public half.
        if (r != 1 || !key.HasPrivate()) return FALSE;
    }
    if (m_hPersonalKey != 0) SCrypto::DestroyKey(m_hPersonalKey);
    m_hPersonalKey = key.Detach();
    return TRUE;
}

BOOL CVantryClientApp::InitInstance() {
    if (!AfxOleInit()) {
        AfxMessageBox("Could not initialize COM dll");
        return FALSE;
    }
    if (COleMessageFilter* filter = AfxOleGetMessageFilter()) {
        filter->SetRetryReply(60000);
        filter->SetMessagePendingDelay(60000);
    }
    // Registers the RichEdit 2.0 window classes; without them a dialog that holds such a control
    // cannot be created.
    LoadLibraryA("riched20.dll");

    CString logPath;
    GetVTXPath(logPath, VTX_PATH_LOG, 0, 0);
    if (m_Log.OpenIfPresent(logPath)) {
        char module[MAX_PATH] = {0};
        GetModuleFileNameA(NULL, module, MAX_PATH);
        m_Log.Write("%s", module);
        m_Log.Write(" ver. %s.%s.%s(%s)", (LPCSTR)GetVersionInfo(3), (LPCSTR)GetVersionInfo(12),
                    (LPCSTR)GetVersionInfo(10), (LPCSTR)GetBuidInfo());
        time_t now = time(NULL);
        m_Log.Write("\n started %s", asctime(localtime(&now)));
        CString os = CString(" OS = ") + OsName(GetOSVersion());
        m_Log.Write("%s, IE = %s", (LPCSTR)os, (LPCSTR)GetVersionInfo(10, "shdocvw.dll"));
    }
    m_pLogFile = m_Log.File();

    m_Log.Write(kStep, "InitRegistry()");
    InitRegistry();

    {
        // The inner block makes the holder save the flags before InitInstance returns. RunStartup
        // changes them through the reference.
        FlagsHolder flags;
        RunStartup(flags.Get());
    }
    // Returned after success too: the program's life was spent in the main dialog's modal loop, so
    // MFC must not start a message loop of its own and goes on to ExitInstance.
    return FALSE;
}

// FALSE ends start-up. What was already started is not undone here but in ExitInstance.
BOOL CVantryClientApp::StartLibraries() {
    m_Log.Write(kStep, "SCrypto::Init()");
    if (!StartCrypto()) {
        CString text;
        text.Format("%s (%X)", (LPCSTR)GetStrByID(IDS_CRYPTO_INIT_FAILED, NULL), (unsigned)GetLastError());
        Fail(text);
        return FALSE;
    }
    m_Log.Write(kStep, "StartSock()");
    if (!StartSockets()) {
        Fail(GetStrByID(IDS_SOCKETS_INIT_FAILED, NULL));
        return FALSE;
    }
    // Contacts load with their public keys only through the key factory.
    m_Wiring.InstallLibraryHooks();
    m_Log.Write(kStep, "SDB::Init()");
    WORD db = StartDatabase(m_pLogFile);
    // Results 0 and 5 both let the start go on; another one stops it with the database's own error
    // text.
    if (db != 0 && db != 5) {
        Fail(GetStrByID(IDS_DB_INIT_FAILED, NULL) + ".\n" + SDB::GetErrorString(db));
        return FALSE;
    }
    return TRUE;
}

int CVantryClientApp::RunStartup(DWORD& flags) {
    // Each of these three steps sets its flag only when the call reports bit 0. From then on the
    // flag skips the step; otherwise the next start tries again.
    if (!(flags & APPFLAG_PATCH_FOLDERS) && (CPatch::NtMoveFolderTree() & 1)) flags |= APPFLAG_PATCH_FOLDERS;
    if (!(flags & APPFLAG_PATCH_NAMES) && (CPatch::ChangeAccountNameStyle() & 1)) flags |= APPFLAG_PATCH_NAMES;
    if (!(flags & APPFLAG_PATCH_PROXY) && (CPatch::ChangeProxyPasswordEcryption() & 1)) flags |= APPFLAG_PATCH_PROXY;
    flags |= APPFLAG_STARTED;

    if (!ReadKey("Prefs", "MessageMode", m_MessageMode, REGROOT_PRODUCT_CU)) m_MessageMode = 0;
    CPatch::ChangeRecFilesFolderNames();
    CPatch::ChangeAccountNameStyle();

    if (!(flags & APPFLAG_ACCOUNT_SAVED)) {
        SaveActiveAccount();
        flags |= APPFLAG_ACCOUNT_SAVED;
    }
    AfxEnableControlContainer();

    if (!StartLibraries()) return 0;

    m_hServerKey = 0;
    m_hPersonalKey = 0;
    m_Log.Write(kStep, "LoadServerKey()");
    if (!LoadServerKey()) return 0;

    // Without APPFLAG_ACCOUNT the key is not even looked for, so a first start goes straight to
    // the wizard and not to the key-file choice. With the flag set, a key that cannot be had leads
    // to the wizard as well.
    if (!((flags & APPFLAG_ACCOUNT) && LoadPersonalKey())) {
        m_Log.Write(kStep, "SInitWizard");
        if (RunRegistration() != IDOK) return 0;
        flags |= APPFLAG_ACCOUNT;
        // Saved at once, because the holder writes only after the main dialog has closed; a crash
        // before that would otherwise lose the flag.
        SaveFlags(flags);
    }

    m_Log.Write(kStep, "InitAccount()");
    InitAccount();
    m_Log.Write(kStep, "m_EventInInfo.Restore()");
    // The event window made further down works on these two objects, so they are filled first.
    m_EventInInfo.Restore();
    m_HistoryProps.Restore();
    m_Log.Write(kStep, "CreateDefaultShortcutFile()");
    CreateDefaultShortcutFile(FALSE);
    Enable3dControls();
    // The transaction manager's window first, then the event window.
    CreateHiddenWindows();

    m_Log.Write(kStep, "ReadKeys");
    m_Wiring.StartMailChecks();
    CString temp;
    if (GetVTXPath(temp, VTX_PATH_TEMP, 1, 0) != 53) DeleteDir(temp);

    int away = 0;
    if (!ReadKey("Prefs", "Away_delay", away, REGROOT_PRODUCT_CU)) WriteKey("Prefs", "Away_delay", 5, REGROOT_PRODUCT_CU);
    m_hIcon = LoadIcon(128);
    m_hIconSmall = LoadIcon(418);
    WritePreferenceDefaults();

    // The window manager's window; the session, configured before it
    // existed, now sends it the upgrade notices.
    SStartupLog* log = &m_Log;
    m_WndManager.m_Log = [log](const char* line) { log->Write("%s", line); };
    // The windows the manager makes get what the main window gets.
    m_WndManager.m_WindowContext = [this]() { return WindowContext(); };
    if (m_WndManager.CreateManagerWindow()) m_Wiring.SetUpgradeWindow(m_WndManager.m_hWnd);

    RunMainDialog();
    return 1;
}

// FALSE means that a worker outlasted kExitWait, and ExitInstance then leaves the libraries up.
// The objects come from SProgramObjects and not from the wiring, so this also works when start-up
// ended before the network was joined.
BOOL CVantryClientApp::StopWorkers() {
    CTransactionManager* manager = SProgramObjects::Manager();
    SServerSession* session = SProgramObjects::Session();
    // New workers are refused and running ones flagged first, so that
    // nothing started during the cancels below escapes them.
    SWorkerThreads::Cancel(NULL);
    if (session != NULL) session->Disconnect();
    if (manager != NULL) {
        manager->AbortAll();
        manager->CancelAllChannels();
    }
    // Work that windows own (a race, an offer waiting for its answer) too.
    STransaction::CancelEveryLive();
    if (SWorkerThreads::StopAll(SWorkerThreads::kExitWait)) return TRUE;
    for (const SThreadInfo& t : SWorkerThreads::Snapshot())
        if (t.kind == THREAD_WORKER) m_Log.Write("\n thread still running at exit: %s", t.name.c_str());
    return FALSE;
}

// Also runs after a start-up that ended early, so its steps must cope with what was not made:
// SetUpgradeWindow and StopNetwork test their pointers, and the manager window is destroyed only
// if it has a handle.
int CVantryClientApp::ExitInstance() {
    // Every window still open goes first, while the skin, the libraries and
    // the network it uses still exist.
    m_WndManager.DestroyAll();
    // Every worker ends before the libraries and objects it uses go away;
    // one that would not end keeps them (the process ends soon anyway).
    BOOL stopped = StopWorkers();
    // The session has to let go of this handle before the window behind it is destroyed below.
    m_Wiring.SetUpgradeWindow(NULL);
    // The event window goes here too.
    ShutDownNetwork();
    if (m_WndManager.m_hWnd != NULL) m_WndManager.DestroyWindow();
    if (stopped) {
        m_Wiring.RemoveLibraryHooks();
        SCrypto::Down();
        SDB::Down();
    }
    AfxOleTerm();
    SIpChannel::StopSock();
    // Closed late because StopWorkers and the window manager still write to it. m_pLogFile is the
    // same FILE pointer and would dangle if it were not cleared too.
    m_Log.Close();
    m_pLogFile = NULL;
    return CWinApp::ExitInstance();
}
