// The key file on disk: SKeyFile writes the running account's identity,
// server, proxy, mail accounts and contacts into a password-protected file
// (key_file_format.h has the bytes) and reads one back into a record.
//
// Reading takes a file whole or not at all: the record is filled only when
// every section checked out, and nothing of it acts on the program (the
// mail-check byte and the accounts are applied by whoever takes the record).
//
// The passwords come from a prompt the program installs (the key-file
// password dialog); without one both directions count as cancelled.
#pragma once

#include <afx.h>
#include <afxtempl.h>

#include <quarry_records.h>
#include <quarry_stores.h>
#include <sigilon.h>

#include <vector>

#include "wire/key_file_format.h"
#include "settings/connection_settings.h"

// A mail-box account as the key file carries it (domain, secure
// authentication and port are not stored: they come back as the defaults).
struct SKeyFileMailAccount {
    CString m_Description;
    CString m_Login;
    CString m_Server;
    CString m_Password;
};

// What the key file holds of the mail check: the state byte, the period and
// the accounts, to be applied when the record is taken.
struct SKeyFileMail {
    SKeyFileMail() : m_CheckFlags(0), m_Period(0) {}
    BYTE m_CheckFlags;
    DWORD m_Period;
    std::vector<SKeyFileMailAccount> m_Accounts;
};

// The running account as Export writes it.
struct SKeyFileSource {
    DWORD uid = 0;                  // SDB::GetActiveUser
    DWORD hPersonalKey = 0;         // stays the caller's
    SConnectionSettings settings;   // the active account's
    SKeyFileMail mail;
    BOOL withContacts = TRUE;       // the local database's contact list with sounds
};

enum KeyPasswordMode { KEY_PASSWORD_EXPORT = 0, KEY_PASSWORD_IMPORT = 2 };
// IDOK with the password, anything else: cancelled.
typedef int (*SKeyPasswordPrompt)(int mode, CString* password);

class SKeyFile {
public:
    SKeyFile();
    ~SKeyFile();
    SKeyFile(const SKeyFile&) = delete;
    SKeyFile& operator=(const SKeyFile&) = delete;

    // 1 written, 0 failed, 2 cancelled. Written to a temporary file in the
    // same folder and renamed over path only when whole.
    static int Export(const char* path, const SKeyFileSource& source);
    // The same with the password given (empty: refused, 0).
    static int ExportWithPassword(const char* path, const SKeyFileSource& source, const CString& password);
    // 1 read, 0 failed (no key file, wrong password, a damaged or changed
    // file), 2 cancelled in the password prompt.
    static int Import(const char* path, SKeyFile& out);
    static int ImportWithPassword(const char* path, const CString& password, SKeyFile& out);
    // The format 0 to 5, or -1 for a missing, unreadable or foreign file.
    static int CheckHeader(const char* path, DWORD* flags);
    static int FormatFromBuild(int build) { return keyfile::FormatFromBuild(build); }

    // Section data of the running account and back into a record.
    static BYTE* WritePersonalSection(const SKeyFileSource& source, DWORD* length);
    static BYTE* WriteProxySection(const SKeyFileSource& source, DWORD* length);
    static BYTE* WriteMailSection(const SKeyFileSource& source, DWORD* length);
    static BYTE* WriteContactSection(const SKeyFileSource& source, DWORD* length);
    static BOOL ReadPersonalSection(const BYTE* data, DWORD length, SKeyFile& out, int format);
    static BOOL ReadProxySection(const BYTE* data, DWORD length, SKeyFile& out, int format);
    static BOOL ReadMailSection(const BYTE* data, DWORD length, SKeyFile& out, int format);
    static BOOL ReadContactSection(const BYTE* data, DWORD length, SKeyFile& out, int format);
    // The sections of a file read into memory (see keyfile::NextSection).
    static DWORD NextSection(const BYTE* file, DWORD size, DWORD* position, DWORD header[2], int format);

    static void SetPasswordPrompt(SKeyPasswordPrompt prompt);
    static SKeyPasswordPrompt GetPasswordPrompt();
    // The scrypt cost of files written from now on (tests lower it).
    static void SetExportCost(BYTE log2N);
    // The build number written into files (the program's own).
    static DWORD OwnBuild();

    DWORD m_Flags;
    DWORD m_Uid;
    CryptoKey m_Key;                 // the personal key; handle 0 until read
    SConnectionSettings m_Settings;
    SKeyFileMail m_MailAccounts;
    CList<ContactListItem> m_Contacts;

private:
    static BOOL Take(const keyfile::Contents& c, SKeyFile& out);
    static BOOL TakePersonal(const keyfile::Personal& p, SKeyFile& out);
    static void TakeProxy(const keyfile::Proxy& p, SKeyFile& out);
    static void TakeMail(const keyfile::Mail& m, SKeyFile& out);
    static void TakeContacts(const std::vector<keyfile::Contact>& list, SKeyFile& out);
    static BOOL Gather(const SKeyFileSource& source, keyfile::Contents& c);
};

// The build number of a version text ("1.0.1.1" gives 1011).
int GetBuildNumber(CString version);
