// The application object: the long-lived state every subsystem reads, and
// the start-up sequence that ends in the main dialog's modal loop.
#pragma once

#include <afxwin.h>

#include "app/instance_guard.h"
#include "app/program_wiring.h"
#include "app/startup_log.h"
#include "contacts/contact_list.h"
#include "contacts/sender_filter.h"
#include "settings/connection_settings.h"
#include "settings/preference_records.h"
#include "settings/shared_settings.h"
#include "timer/timer_service.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"


// Texts of the start-up failures (Tessel's table).
enum {
    IDS_KEYFILE_EXPORTED = 425,
    IDS_KEYFILE_EXPORT_FAILED = 426,
    IDS_KEYFILE_IMPORT_FAILED = 701,
    IDS_CRYPTO_INIT_FAILED = 710,
    IDS_SOCKETS_INIT_FAILED = 711,
    IDS_DB_INIT_FAILED = 712,
    IDS_CAPTION = 713,
    IDS_SERVER_KEY_MISSING = 10195,
};

class CryptoKey;
class IAccountWindow;

class CVantryClientApp : public CWinApp, public IContactListAccount {
public:
    CVantryClientApp();
    ~CVantryClientApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    void InitRegistry();
    void InitAccount();
    BOOL LoadServerKey();
    BOOL LoadPersonalKey();

    // The key file (key_file_commands.cpp). ImportKeyFile reads path into a
    // record and hands its key to key: 1 read, 0 failed, 2 given up.
    int ImportKeyFile(const char* path, CryptoKey* key);
    // Asks where and writes the running account: 0 error, 1 saved, 2 cancelled.
    int ExportKeyFile(CWnd* owner);
    // The choices the user makes (dialogs; tests replace them). The key
    // selection at start-up when no personal key is stored: FALSE when none
    // was chosen. The save dialog: FALSE when cancelled.
    virtual BOOL ChooseKeyFile(CString* path);
    virtual BOOL ChooseExportPath(CString* path);

    // The user information forms' helpers (user_forms_commands.cpp): the
    // lists, and the check of a typed value with its message over owner.
    void FillCountryCombo(CComboBox* combo, const char* current);
    void FillStateCombo(CComboBox* combo, const char* current);
    void FillGenderCombo(CComboBox* combo, BYTE gender);
    BOOL ValidateField(CString& value, const char* caption, const char* fieldName, CWnd* owner);

    // Start-up steps a test may replace (the libraries and what the user sees).
    virtual BOOL StartCrypto();
    virtual BOOL StartSockets();
    virtual WORD StartDatabase(FILE* log);
    virtual int ShowStartupMessage(LPCSTR text, LPCSTR caption, UINT type);
    // The registration and sign-in wizard: IDOK when an account was made or taken over.
    virtual INT_PTR RunRegistration();
    // The main window while it exists, as the wizard updates it (else NULL).
    IAccountWindow* RunningAccountWindow() const;
    virtual INT_PTR RunMainDialog();
    // The program's message box (a NULL owner gives the plain one).
    virtual int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner);

    // Sigilon, Tether, Quarry's hooks and Quarry, each failure shown and
    // logged; FALSE when one failed.
    BOOL StartLibraries();
    // The transaction manager's hidden window and the network objects joined
    // to it, through the program's wiring.
    BOOL CreateHiddenWindows();
    // What the windows above the core give the network objects.
    virtual SProgramHosts ProgramHosts();
    void ShutDownNetwork();
    // Cancels the network work (the session's Disconnect, AbortAll,
    // CancelAllChannels, every live transaction) and waits, bounded, for
    // every worker thread.
    // FALSE when some did not end in time.
    BOOL StopWorkers();

    // The session's listener address and the host address it found, as the
    // session's listeners hold them (zero before the first login).
    void GetListenAddr(BYTE out[16]) const;
    DWORD GetLocalIp() const;

    // IContactListAccount
    DWORD GetServerKey() const override { return m_hServerKey; }
    DWORD GetPersonalKey() const override { return m_hPersonalKey; }
    void GetServerAddress(CString* address, WORD* port) const override;

    SStartupLog& StartupLog() { return m_Log; }

    SInstanceGuard m_InstanceGuard;
    SConnectionSettings m_ConnSettings;
    SConnectionSettings* m_pEditSettings;
    DWORD m_ServerUid;
    DWORD m_OwnVersion;
    DWORD m_hServerKey;
    DWORD m_hPersonalKey;
    int m_MessageMode;
    BOOL m_bReloadSettings;
    // m_ConnSettings and m_bReloadSettings as the threads share them: the
    // user-interface thread loads and changes them here, workers take copies.
    SSharedSettings m_SharedSettings;
    FILE* m_pLogFile;
    SContactList m_contactList;
    // The modeless windows; its window is made at start-up, its records go
    // in ExitInstance (and with it, after the timer service).
    CWndManager m_WndManager;
    STimerService m_TimerService;
    HICON m_hIcon;
    HICON m_hIconSmall;
    BYTE m_Status;
    DWORD m_PeerMethods;
    // The preference records (their defaults until start-up restores them)
    // and the ignore list and policy built on the event settings.
    SHistoryProps m_HistoryProps;
    SEventProps m_EventInInfo;
    SAccountSenderFilter m_SenderFilter;
    SProgramWiring m_Wiring;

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
