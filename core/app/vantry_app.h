// The application object: the long-lived state every subsystem reads, and
// the start-up sequence that ends in the main dialog's modal loop.
#pragma once

#include <afxwin.h>

#include "app/instance_guard.h"
#include "app/startup_log.h"
#include "contacts/contact_list.h"
#include "manager/sender_filter.h"
#include "settings/connection_settings.h"
#include "timer/timer_service.h"
#include "transaction/presence_status.h"


// Texts of the start-up failures (Tessel's table).
enum {
    IDS_KEYFILE_IMPORT_FAILED = 701,
    IDS_CRYPTO_INIT_FAILED = 710,
    IDS_SOCKETS_INIT_FAILED = 711,
    IDS_DB_INIT_FAILED = 712,
    IDS_CAPTION = 713,
    IDS_SERVER_KEY_MISSING = 10195,
};

class CVantryClientApp : public CWinApp {
public:
    CVantryClientApp();
    ~CVantryClientApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    void InitRegistry();
    void InitAccount();
    BOOL LoadServerKey();
    BOOL LoadPersonalKey();

    // Start-up steps a test may replace (the libraries and what the user sees).
    virtual BOOL StartCrypto();
    virtual BOOL StartSockets();
    virtual WORD StartDatabase(FILE* log);
    virtual int ShowStartupMessage(LPCSTR text, LPCSTR caption, UINT type);
    virtual INT_PTR RunRegistration();
    virtual INT_PTR RunMainDialog();
    // The transaction manager's hidden window, its factory and accept hook,
    // and the server session's configuration (when the program has them).
    virtual BOOL CreateHiddenWindows();
    void ShutDownNetwork();
    // Cancels the network work (the session's Disconnect, AbortAll,
    // CancelAllChannels, every live transaction) and waits, bounded, for
    // every worker thread.
    // FALSE when some did not end in time.
    BOOL StopWorkers();

    SInstanceGuard m_InstanceGuard;
    SConnectionSettings m_ConnSettings;
    SConnectionSettings* m_pEditSettings;
    DWORD m_ServerUid;
    DWORD m_OwnVersion;
    DWORD m_hServerKey;
    DWORD m_hPersonalKey;
    int m_MessageMode;
    BOOL m_bReloadSettings;
    BYTE m_ListenAddr[16];
    DWORD m_LocalIp;
    FILE* m_pLogFile;
    SContactList m_contactList;
    STimerService m_TimerService;
    HICON m_hIcon;
    HICON m_hIconSmall;
    BYTE m_Status;
    DWORD m_PeerMethods;
    // The global event settings word (0, the defaults, until the event
    // settings are read) and the ignore list and policy built on it.
    volatile DWORD m_GlobalEventProps;
    SAccountSenderFilter m_SenderFilter;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The text of a failure, shown and written to the log; the sequence stops.
    void Fail(const CString& text);
    int RunStartup(DWORD& flags);

    SStartupLog m_Log;
};

// The running program's application object (theApp), or NULL.
CVantryClientApp* GetVantryApp();
