// The user's POP3 accounts and the mail-check settings under "Prefs\Mail"
// of the product key, and the mail flags byte shared by the check thread
// and the user-interface thread.
//
// Layout: "Pigeonry" (1 byte, automatic checking on), "Period" (ms), one
// subkey per account named login + ";" + server with (default) the
// description, "Pop3Port", "Domain", "Auth" (1 byte), "AllowPlain" (DWORD,
// plain text without TLS allowed) and "Passw", the password with its zero
// under the Windows user's data protection (DPAPI), never in the clear.
#pragma once

#include <winsock2.h>
#include <afx.h>
#include <afxcoll.h>

#include <atomic>

enum : BYTE {
    MAILFLAG_AUTO = 0x01,       // automatic checking on
    MAILFLAG_RUNNING = 0x02,    // a full check runs
    MAILFLAG_PAGE_OPEN = 0x04,  // the mail-check page is open: no periodic check, a full one stops
};
// Read and changed without a lock by the check thread and the user-interface thread.
extern std::atomic<BYTE> g_MailCheckFlags;

class SMailAccount {
public:
    static const int kMaxPassword = 255;

    SMailAccount();
    SMailAccount(const SMailAccount& other);
    SMailAccount& operator=(const SMailAccount& other);
    ~SMailAccount();

    // The name of its subkey, login + ";" + server.
    CString KeyName() const;
    // FALSE for what the registry cannot hold as one account: an empty
    // server, a login with '\' (it would nest keys), a password over
    // kMaxPassword characters.
    BOOL IsStorable() const;

    CString m_strDescription;
    CString m_strServer;
    CString m_strDomain;
    DWORD m_Auth;        // 1: secure password authentication (NTLM); only the low byte is kept
    DWORD m_Port;
    CString m_strLogin;
    CString m_strPassword;
    DWORD m_AllowPlain;  // 1: may log on without TLS where the server offers none
};

class SMailAccountList {
public:
    static const DWORD kDefaultPeriod = 600000;

    SMailAccountList();
    // Period 600000, no accounts.
    void Clear();

    // Creates or opens "Prefs\Mail\" + login + (at ? "@" : ";") + server; NULL
    // when it cannot (the caller closes it).
    static HKEY OpenAccountKey(const SMailAccount& account, BOOL at);
    // Writes every account that IsStorable; FALSE when one was refused or
    // could not be written.
    BOOL Save();
    // Deletes every account subkey with its whole tree; stops at the first
    // one that cannot be deleted (FALSE).
    static BOOL DeleteAll();
    // The accounts from the registry; with refreshFlags also the flags byte
    // and the period from the stored settings.
    void Load(BOOL refreshFlags);

    DWORD m_Period;
    CList<SMailAccount, const SMailAccount&> m_List;
};

// "Pigeonry" and "Period": a missing period writes the defaults (off, 600000).
BYTE ReadMailCheckSettings(DWORD* period);
void WriteMailCheckSettings(BYTE on, DWORD period);

// Splits an account subkey's name: at the last ';', else at the last '@';
// without either the login is empty and the whole name is the server.
void SplitAccountName(const CString& name, CString& login, CString& server);
