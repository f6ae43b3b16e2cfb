// The one place where the program's long-lived objects are set up and
// joined: Quarry's hooks (the key factory that gives stored contacts their
// public keys, the message box, the mailer, the file cipher), the contact
// list's account, the transaction manager with its host, delivery, sender
// filter, factory and accept hook, the server session on the account's
// shared settings and keys, the requests' session and the transactions'
// environment. InitInstance calls it at its steps; the test drivers that
// stand for a client start through the same calls, so what they run is
// what the program runs.
//
// All of it runs on the user-interface thread, before the first login and
// after the last worker has been waited for.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>

#include "transaction/transaction_env.h"

class CVantryClientApp;
class CTransactionManager;
class SServerSession;
class IManagerHost;
class IIncomingDelivery;
class CTextSender;
class CEventWnd;
class CTextOutboxSender;
class SConference;

// What the windows above the core give the network objects. The program
// has none of them yet (the manager then keeps what arrives to itself).
struct SProgramHosts {
    IManagerHost* host = NULL;            // the main window
    IIncomingDelivery* delivery = NULL;   // history, message windows, pending events
    HWND eventWnd = NULL;                 // receives WM_INCOMING_EVENT
    HWND upgradeWnd = NULL;               // receives WM_UPGRADE_NOTICE
};

class SProgramWiring : public ITransactionEnvSource {
public:
    explicit SProgramWiring(CVantryClientApp& app);
    ~SProgramWiring();
    SProgramWiring(const SProgramWiring&) = delete;
    SProgramWiring& operator=(const SProgramWiring&) = delete;

    // Before the local database opens (it loads contacts with the factory).
    void InstallLibraryHooks();
    // After the keys and the account's settings: the manager's hidden window
    // and everything joined to it, on the program objects registered with
    // SProgramObjects. TRUE with nothing done when there are none; FALSE
    // when the manager's window could not be made.
    BOOL StartNetwork(const SProgramHosts& hosts);
    // Logs out, takes no more connections, aborts what the manager holds,
    // destroys its window and takes the session and the environment back.
    void StopNetwork();
    void RemoveLibraryHooks();
    // When automatic mail checking is on: the manager's mail-check timer
    // with the stored period (at least kMinMailPeriod), and a first tick now.
    void StartMailChecks();
    static const DWORD kMinMailPeriod = 60000;
    // The window manager's window, made after StartNetwork: the session's
    // upgrade notices go there (NULL: nowhere).
    void SetUpgradeWindow(HWND wnd);

    BOOL IsNetworkStarted() const { return m_pManager != NULL; }
    CTransactionManager* Manager() const { return m_pManager; }
    SServerSession* Session() const { return m_pSession; }
    // Sends texts without a window (the outbox and, later, the pages).
    CTextSender* TextSender() const { return m_pTextSender; }
    // The program's event window (sounds, history upkeep, the outbox); made
    // when the hosts bring no event window of their own.
    CEventWnd* EventWnd() const { return m_pEventWnd; }

    // Opens a conference window (joining) for a stored conference, which it
    // owns from then on; the conference windows fill it. Empty: stored
    // conferences stay stored.
    std::function<void(SConference*)> m_OpenConferenceWindow;

    // ITransactionEnvSource: the application's values at this moment, the
    // connection settings as a copy taken under their lock.
    STransactionEnv CurrentEnv() const override;

    // Quarry's key factory: a Sigilon key handle of a stored public key blob.
    static DWORD KeyFromStoredBlob(DWORD uid, const BYTE* blob, DWORD length);

private:
    CVantryClientApp& m_App;
    CTransactionManager* m_pManager;   // set while the network is started
    SServerSession* m_pSession;
    CTextSender* m_pTextSender;        // set while the network is started
    CEventWnd* m_pEventWnd;            // set while the network is started
    CTextOutboxSender* m_pOutboxSender;
    BOOL m_bHooks;
};
