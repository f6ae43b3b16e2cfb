/*
 * Joins the application object to the database library's hooks, the transaction manager, the text
 * sender and the server session, and takes them apart again. StartNetwork configures the manager,
 * makes its window, registers the request builders and then points the session at that window.
 * Manager and session are borrowed from SProgramObjects, while the event window, text sender and
 * outbox sender are created and deleted here. StopNetwork undoes the joins with users going before
 * what they use, and CurrentEnv gives transactions a fresh copy of the application's values.
 */
#include "app/program_wiring.h"

#include "contacts/conversation_port.h"

#include <quarry.h>
#include <quarry_errors.h>
#include <quarry_filecrypt.h>
#include <quarry_sdb.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <sigilon_fileseal.h>

#include <new>

#include "app/program_objects.h"
#include "app/vantry_app.h"
#include "conference/conference.h"
#include "conference/conference_dlg.h"
#include "conference/conference_pages.h"
#include "events/event_wnd.h"
#include "mail/mail_checker.h"
#include "manager/transaction_manager.h"
#include "peer/peer_acceptance.h"
#include "requests/core_builders.h"
#include "requests/text_message_request.h"
#include "sending/text_sender.h"
#include "session/server_session.h"
#include "transaction/server_request.h"
#include "archive/archive_transaction.h"
#include "transfer/transfer_builder.h"
#include "chat/chat_builder.h"

// Sigilon's sealed files report through the attachment path with the
// database's error texts.
static_assert(int(SEAL_OK) == int(QR_OK) && int(SEAL_IO) == int(QR_IO) && int(SEAL_DAMAGED) == int(QR_CORRUPT) &&
                  int(SEAL_BAD_ARGUMENT) == int(QR_BAD_ARGUMENT) && int(SEAL_KEY) == int(QR_PROTECT) &&
                  int(SEAL_NO_FILE) == int(QR_NO_FOLDER),
              "sealed-file results are the database's");

namespace {

// Quarry's database errors take the program's message box.
int ProgramMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    CVantryClientApp* app = GetVantryApp();
    return app ? app->ShowMessageBox(text, caption, type, owner) : ::MessageBoxA(owner, text, caption, type);
}

// The cipher of encrypted e-mail attachments: Sigilon's sealed files.
const SFileCipherProc kFileCipher = &SFileSeal::Seal;

// Unread texts out of the history come back as the text transaction's stored form.
STransaction* NewStoredTextMessage(DWORD uid, const CString& text, DWORD time, DWORD historyId) {
    return new STextMessageRequest(uid, SDB::GetActiveUser(), text, time, historyId);
}

}  // namespace

// Returns 0 when the blob does not load. On success Detach gives the handle up to the caller, so
// the local CryptoKey no longer holds it on return.
DWORD SProgramWiring::KeyFromStoredBlob(DWORD, const BYTE* blob, DWORD length) {
    CryptoKey key;
    if (!SCrypto::SetBlob(&key, blob, length)) return 0;
    return key.Detach();
}

SProgramWiring::SProgramWiring(CVantryClientApp& app)
    : m_App(app), m_pManager(NULL), m_pSession(NULL), m_pTextSender(NULL), m_pEventWnd(NULL), m_pOutboxSender(NULL), m_bHooks(FALSE) {}

// Both calls find nothing to do when ExitInstance has already made them. When it kept the hooks
// because a worker would not end, they are removed here.
SProgramWiring::~SProgramWiring() {
    StopNetwork();
    RemoveLibraryHooks();
}

void SProgramWiring::InstallLibraryHooks() {
    SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);
    SDB::SetMessageBoxHook(&ProgramMessageBox);
    SFileCrypt::SetMailer(&SFileCrypt::MapiSendMail);
    SFileCrypt::SetCipher(kFileCipher);
    m_App.ContactList().SetAccount(&m_App);
    m_App.ContactList().SetHistoryProps(&m_App.m_HistoryProps);
    m_App.ContactList().SetStoredTextFactory(&NewStoredTextMessage);
    m_bHooks = TRUE;
}

// m_bHooks makes a repeated call, or one without an install, do nothing. The contact list keeps
// its account, history settings and text factory.
void SProgramWiring::RemoveLibraryHooks() {
    if (!m_bHooks) return;
    m_bHooks = FALSE;
    SDB::SetKeyFactory(NULL);
    SDB::SetMessageBoxHook(NULL);
    SFileCrypt::SetMailer(NULL);
    SFileCrypt::SetCipher(NULL);
}

BOOL SProgramWiring::StartNetwork(const SProgramHosts& hosts) {
    CTransactionManager* manager = SProgramObjects::Manager();
    SServerSession* session = SProgramObjects::Session();
    // A second call while the network runs changes nothing. TRUE alone therefore does not mean
    // that it runs; IsNetworkStarted tells.
    if (manager == NULL || m_pManager != NULL) return TRUE;

    STransactionManagerConfig config;
    config.ownUid = SDB::GetActiveUser();
    config.contacts = &m_App.ContactList();
    config.filter = &m_App.SenderFilter();
    config.host = hosts.host;
    config.delivery = hosts.delivery;
    config.eventWnd = hosts.eventWnd;
    if (config.eventWnd == NULL) {
        CVantryClientApp* owner = &m_App;
        CEventWnd* wnd = new CEventWnd(&m_App.ContactList(), &m_App.m_EventInInfo, &m_App.m_HistoryProps,
                                       [owner]() { return owner->Status(); });
        if (!wnd->CreateEventWindow()) {
            delete wnd;
            return FALSE;
        }
        m_pEventWnd = wnd;
        config.eventWnd = wnd->m_hWnd;
        m_App.ContactList().SetWindows(NULL, wnd->m_hWnd, NULL);
    }
    CVantryClientApp* app = &m_App;
    // The manager calls these later, so they give the flags, session state and wanted status of
    // that moment, not of start-up. They hold plain pointers, so the objects behind them must live
    // as long as the manager may call.
    config.eventProps = [app]() { return app->m_EventInInfo.GetFlags(); };
    SStartupLog* log = &m_App.StartupLog();
    config.logLine = [log](const char* line) { log->Write("%s", line); };
    if (session != NULL) {
        config.sessionState = [session]() { return session->GetState(); };
        config.wantedStatus = [session]() { return session->GetWantedStatus(); };
    }
    manager->Configure(config);
    m_App.ContactList().SetSystemItems(manager);
    if (!manager->CreateManagerWindow()) return FALSE;
    RegisterCoreRequestBuilders(manager->Factory());
    RegisterConferenceBuilder(manager->Factory());
    // m_OpenConferenceWindow is read when the manager calls this, so an opener assigned after
    // StartNetwork counts too. The lambda captures this, which is why StopNetwork has to clear it.
    manager->m_RestoreConferenceWindows = [this]() {
        BOOL damaged = FALSE;
        RestoreStoredConferences(m_OpenConferenceWindow, &damaged);
        // What was sound is open; the user hears of the rest.
        if (damaged && m_OpenConferenceWindow) ShowConferenceStoreDamaged(ConferenceServicesOf(m_App.WindowContext()));
    };
    manager->m_FindConferenceWindow = FindConferenceWindow;
    manager->m_CollectConferenceIds = CollectConferenceIds;
    // An opener the caller set before StartNetwork is kept.
    if (!m_OpenConferenceWindow) {
        // A stored conference comes back on the desktop, joining: the
        // session has just come online.
        CVantryClientApp* owner = &m_App;
        m_OpenConferenceWindow = [owner](SConference* c) {
            OpenConferenceWindow(ConferenceServicesOf(owner->WindowContext()), c, TRUE, NULL, 1);
        };
    }
    RegisterArchiveBuilders(manager->Factory());
    RegisterFileTransferBuilder(manager->Factory());
    RegisterChatBuilder(manager->Factory());
    manager->m_AcceptHook = MakePeerAcceptHook(manager, session);
    manager->m_MailCheckHook = [manager]() {
        SMailChecker* check = new (std::nothrow) SMailChecker(CString(), manager->m_hWnd, NULL);
        if (check == NULL) return;
        // Listed before it starts: its completion may come at once.
        manager->Register(NULL, check);
        check->Start();
    };
    // Set only after the steps that can return FALSE, so IsNetworkStarted stays FALSE when one of
    // them fails.
    m_pManager = manager;
    CTextSender* sender = new CTextSender(&m_App.ContactList(), hosts.delivery);
    // A sender window that cannot be made does not fail the start: TextSender then gives NULL and
    // no outbox sender is created.
    if (!sender->CreateSenderWindow()) {
        delete sender;
        sender = NULL;
    }
    m_pTextSender = sender;
    if (m_pEventWnd != NULL && sender != NULL) {
        m_pOutboxSender = new CTextOutboxSender(sender, []() { return SDB::GetActiveUser(); });
        // A set of files goes through its window, opened by the conversation windows.
        SContactList* contacts = &m_App.ContactList();
        m_pOutboxSender->m_OpenWindow = [contacts](const OutboxItem& item) {
            IConversationWindows* windows = contacts->GetConversationWindows();
            return windows != NULL && windows->OpenOutboxItem(item);
        };
        m_pEventWnd->SetOutboxSender(m_pOutboxSender);
    }

    // Comes after the manager's window because the session is given that handle for its notices,
    // and the manager itself as its sink.
    if (session != NULL) {
        SServerSessionConfig sc;
        sc.settings = &m_App.SharedSettings();
        sc.uid = SDB::GetActiveUser();
        sc.version = m_App.m_OwnVersion ? m_App.m_OwnVersion : PackVerInfo();
        sc.hServerKey = m_App.m_hServerKey;
        sc.hPersonalKey = m_App.PersonalKey();
        sc.hNotifyWnd = manager->m_hWnd;
        sc.hUpgradeWnd = hosts.upgradeWnd;
        sc.sink = manager;
        session->Init(sc);
        SServerRequest::s_pSession = session;
        m_pSession = session;
    }
    SetTransactionEnvSource(this);
    return TRUE;
}

void SProgramWiring::SetUpgradeWindow(HWND wnd) {
    if (m_pSession != NULL) m_pSession->SetUpgradeWindow(wnd);
}

// A repeated call is harmless, since the pointers are cleared. m_pSession and m_pManager keep
// their values to the end, so CurrentEnv still supplies the session while AbortAll runs.
void SProgramWiring::StopNetwork() {
    if (m_pSession != NULL) {
        m_pSession->Disconnect();
        if (SServerRequest::s_pSession == m_pSession) SServerRequest::s_pSession = NULL;
    }
    // The event window goes first: it starts no send after this.
    if (m_pEventWnd != NULL) {
        m_App.ContactList().SetWindows(NULL, NULL, NULL);
        delete m_pEventWnd;
        m_pEventWnd = NULL;
    }
    // It was built on the text sender's pointer, so it must go before the text sender.
    delete m_pOutboxSender;
    m_pOutboxSender = NULL;
    // Its running sends are cancelled and their workers waited for here.
    delete m_pTextSender;
    m_pTextSender = NULL;
    if (m_pManager != NULL) {
        m_App.ContactList().SetSystemItems(NULL);
        // The program's manager is a static object that outlives this one, so no hook that
        // captured this may stay in it.
        m_pManager->m_AcceptHook = nullptr;
        m_pManager->m_RestoreConferenceWindows = nullptr;
        m_pManager->m_FindConferenceWindow = nullptr;
        m_pManager->m_CollectConferenceIds = nullptr;
        CloseConferenceLeaves();
        m_pManager->StopMailTimer();
        m_pManager->m_MailCheckHook = nullptr;
        m_pManager->AbortAll();
        if (m_pManager->m_hWnd != NULL) m_pManager->DestroyWindow();
        SetTransactionEnvSource(NULL);
    }
    m_pSession = NULL;
    m_pManager = NULL;
}

void SProgramWiring::StartMailChecks() {
    if (m_pManager == NULL || m_pManager->m_hWnd == NULL) return;
    DWORD period = SMailAccountList::kDefaultPeriod;
    if (!(ReadMailCheckSettings(&period) & MAILFLAG_AUTO)) return;
    g_MailCheckFlags |= MAILFLAG_AUTO;
    // A stored period of a second would ask the servers without pause.
    if (period < kMinMailPeriod) period = kMinMailPeriod;
    // A stored period of 1000 arrives here as 60000, while 300000 passes unchanged. The first tick
    // below is posted, not called, so that check runs from a message loop and not inside start-up.
    m_pManager->StartMailTimer(period);
    // The first check at once, not a period from now.
    ::PostMessageA(m_pManager->m_hWnd, WM_TIMER, TIMER_MAIL_CHECK, 0);
}

STransactionEnv SProgramWiring::CurrentEnv() const {
    STransactionEnv env;
    // The address and port below come from this same copy, so they cannot disagree with the
    // settings when those change meanwhile.
    env.settings = m_App.SharedSettings().Snapshot();
    env.ownUid = SDB::GetActiveUser();
    env.ownVersion = m_App.m_OwnVersion ? m_App.m_OwnVersion : PackVerInfo();
    // Only the handle's value is passed on. LoadServerKey destroys the old key when it loads
    // another, so an environment must not be kept across a reload.
    env.hServerKey = m_App.m_hServerKey;
    env.hPersonalKey = m_App.PersonalKey();
    env.serverAddress = env.settings.m_ServerAddress;
    env.serverPort = (WORD)env.settings.GetPort();
    env.contacts = &m_App.ContactList();
    env.session = m_pSession;
    env.peerMethods = m_App.m_PeerMethods;
    return env;
}
