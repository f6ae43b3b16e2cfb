// The application object: the long-lived state every subsystem reads, and
// the start-up sequence that ends in the main dialog's modal loop.
#pragma once

#include <afxwin.h>

#include "app/instance_guard.h"
#include "windows/program_strings.h"
#include "app/program_wiring.h"
#include "app/startup_log.h"
#include "contacts/contact_list.h"
#include "contacts/sender_filter.h"
#include "settings/connection_settings.h"
#include "settings/preference_records.h"
#include "settings/shared_settings.h"
#include "timer/timer_service.h"
#include "transaction/presence_status.h"
#include "windows/window_context.h"
#include "windows/wnd_manager.h"


class CryptoKey;
class IAccountWindow;

class CVantryClientApp : public CWinApp,
                         public IContactListAccount,
                         public IWindowOpener,
                         public IAccountSettings {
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
    int ExportKeyFile(CWnd* owner) override;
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
    int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) override;

    // What the program's windows are given: its objects, and itself as
    // their opener and account settings.
    SWindowContext WindowContext();

    // IAccountSettings
    SConnectionSettings* EditSettings() override { return m_pEditSettings; }
    void SetEditSettings(SConnectionSettings* settings) override { m_pEditSettings = settings; }
    void CommitEditSettings() override;
    DWORD PersonalKey() override { return m_hPersonalKey; }
    void SetPersonalKey(DWORD key) override;
    void ReloadKeys() override;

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

    // What the wiring and the tests reach; the windows get them through
    // their context (WindowContext).
    SContactList& ContactList() { return m_contactList; }
    const SContactList& ContactList() const { return m_contactList; }
    SSharedSettings& SharedSettings() { return m_SharedSettings; }
    SAccountSenderFilter& SenderFilter() { return m_SenderFilter; }
    CWndManager& WndManager() { return m_WndManager; }
    STimerService& Timers() { return m_TimerService; }
    // The user's presence as the main window last set it.
    BYTE Status() const { return m_Status; }
    void SetStatus(BYTE status) { m_Status = status; }
    SProgramWiring& Wiring() { return m_Wiring; }
    const SProgramWiring& Wiring() const { return m_Wiring; }
    // The personal key's handle given up (its taker frees it); none is left.
    DWORD TakePersonalKey() {
        DWORD key = m_hPersonalKey;
        m_hPersonalKey = 0;
        return key;
    }

    SInstanceGuard m_InstanceGuard;
    SConnectionSettings m_ConnSettings;
    DWORD m_ServerUid;
    DWORD m_OwnVersion;
    DWORD m_hServerKey;
    int m_MessageMode;
    BOOL m_bReloadSettings;
    FILE* m_pLogFile;
    HICON m_hIcon;
    HICON m_hIconSmall;
    DWORD m_PeerMethods;
    // The preference records (their defaults until start-up restores them).
    SHistoryProps m_HistoryProps;
    SEventProps m_EventInInfo;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The text of a failure, shown and written to the log; the sequence stops.
    void Fail(const CString& text);
    int RunStartup(DWORD& flags);

    // In their order of construction (the members above come first).
    SConnectionSettings* m_pEditSettings;
    DWORD m_hPersonalKey;
    // m_ConnSettings and m_bReloadSettings as the threads share them: the
    // user-interface thread loads and changes them here, workers take copies.
    SSharedSettings m_SharedSettings;
    SContactList m_contactList;
    // The modeless windows; its window is made at start-up, its records go
    // in ExitInstance (and with it, after the timer service).
    CWndManager m_WndManager;
    STimerService m_TimerService;
    BYTE m_Status;
    // The ignore list and policy built on the event settings.
    SAccountSenderFilter m_SenderFilter;
    SProgramWiring m_Wiring;
    SStartupLog m_Log;
};

// The running program's application object (theApp), or NULL.
CVantryClientApp* GetVantryApp();
