/*
 * Moves mail accounts between an in-memory list and the current user's registry, one subkey per
 * account, with the password sealed on the way in and unsealed on the way out. Save and
 * OpenAccountKey build the subkey name from login and server; Load enumerates the subkeys and
 * SplitAccountName takes the names apart again. Save adds or overwrites but removes nothing, so
 * accounts dropped from the list stay stored until DeleteAll runs. The flags byte defined here is
 * shared between threads, and Load can replace it as a whole.
 */
#include "mail/mail_accounts.h"

#include <shlwapi.h>
#include <scoped_handle.h>

#include <quarry_sdb.h>
#include <tessel.h>

#include <cstring>

std::atomic<BYTE> g_MailCheckFlags{0};

namespace {
const char kMailPath[] = "Prefs\\Mail";
const DWORD CU = REGROOT_PRODUCT_CU;
const DWORD kNameRoom = 260;

CString MailKeyPath() { return GetRegFullPath(1) + "\\" + kMailPath; }

// The length counts the terminating zero, as REG_SZ data should: "abc" is stored as 4 bytes.
void SetText(HKEY key, LPCSTR name, const CString& text) {
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)(LPCSTR)text, (DWORD)text.GetLength() + 1);
}

void SetDword(HKEY key, LPCSTR name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
}

// Leaves out untouched on failure, so the caller's default stands. One byte of the buffer is held
// back because registry text may come without its zero: at most 259 bytes are read and the zero
// goes behind them. Longer text fails the query.
BOOL GetText(HKEY key, LPCSTR name, CString& out) {
    char buf[kNameRoom];
    DWORD type = 0, size = sizeof(buf) - 1;
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)buf, &size) != ERROR_SUCCESS || type != REG_SZ) return FALSE;
    buf[size < sizeof(buf) ? size : sizeof(buf) - 1] = '\0';
    out = buf;
    return TRUE;
}

// Accepts nothing but a REG_DWORD of full size; otherwise out keeps the value the caller put
// there.
BOOL GetDword(HKEY key, LPCSTR name, DWORD& out) {
    DWORD type = 0, v = 0, size = sizeof(v);
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)&v, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(v))
        return FALSE;
    out = v;
    return TRUE;
}

// Undoes the sealing done in Save. The plain text must be 1 to 256 bytes, since Save includes the
// zero: an empty password is 1 byte, the longest 255 + 1. The text ends at the first zero or at
// plainLen, whichever comes first. The plain copy is overwritten before it is freed, also when its
// length is refused.
BOOL GetPassword(HKEY key, CString& out) {
    BYTE sealed[1024];
    DWORD type = 0, size = sizeof(sealed);
    if (RegQueryValueExA(key, "Passw", NULL, &type, sealed, &size) != ERROR_SUCCESS || type != REG_BINARY) return FALSE;
    BYTE* plain = NULL;
    DWORD plainLen = 0;
    if (SDB::UnprotectSecret(sealed, size, &plain, &plainLen) != 0) return FALSE;
    BOOL ok = plainLen >= 1 && plainLen <= (DWORD)SMailAccount::kMaxPassword + 1;
    if (ok) out = CString((const char*)plain, (int)strnlen((const char*)plain, plainLen));
    SecureZeroMemory(plain, plainLen);
    free(plain);
    return ok;
}
}  // namespace

SMailAccount::SMailAccount() : m_Auth(0), m_Port(110), m_AllowPlain(0) {}

SMailAccount::SMailAccount(const SMailAccount& o) { *this = o; }

SMailAccount& SMailAccount::operator=(const SMailAccount& o) {
    if (this == &o) return *this;
    m_strDescription = o.m_strDescription;
    m_strServer = o.m_strServer;
    m_strDomain = o.m_strDomain;
    m_Auth = o.m_Auth;
    m_Port = o.m_Port;
    m_strLogin = o.m_strLogin;
    m_strPassword = o.m_strPassword;
    m_AllowPlain = o.m_AllowPlain;
    return *this;
}

SMailAccount::~SMailAccount() {}

CString SMailAccount::KeyName() const { return m_strLogin + ";" + m_strServer; }

// The length limit keeps the subkey name within the kNameRoom buffers that Load and DeleteAll
// enumerate with. Save passes over accounts that fail here.
BOOL SMailAccount::IsStorable() const {
    return !m_strServer.IsEmpty() && m_strLogin.Find('\\') < 0 && m_strServer.Find('\\') < 0 &&
           m_strPassword.GetLength() <= kMaxPassword && KeyName().GetLength() < (int)kNameRoom - 1;
}

SMailAccountList::SMailAccountList() : m_Period(0), m_List(10) {}

void SMailAccountList::Clear() {
    m_Period = kDefaultPeriod;
    m_List.RemoveAll();
}

HKEY SMailAccountList::OpenAccountKey(const SMailAccount& account, BOOL at) {
    CString path;
    path.Format("%s\\%s%s%s", (LPCSTR)MailKeyPath(), (LPCSTR)account.m_strLogin, at ? "@" : ";",
                (LPCSTR)account.m_strServer);
    HKEY key = NULL;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return NULL;
    return key;
}

// One bad account does not stop the rest: it is skipped, and the result turns FALSE. Two accounts
// with the same login and server share a subkey, so the later one in the list overwrites the
// earlier.
BOOL SMailAccountList::Save() {
    BOOL all = TRUE;
    for (POSITION pos = m_List.GetHeadPosition(); pos != NULL;) {
        SMailAccount account = m_List.GetNext(pos);
        if (!account.IsStorable()) {
            all = FALSE;
            continue;
        }
        // Sealed before the key is created, so a failure here leaves no new subkey without a
        // password.
        BYTE* sealed = NULL;
        DWORD sealedLen = 0;
        if (SDB::ProtectSecret((const BYTE*)(LPCSTR)account.m_strPassword, (DWORD)account.m_strPassword.GetLength() + 1,
                               &sealed, &sealedLen) != 0) {
            all = FALSE;
            continue;
        }
        ScopedRegKey key(OpenAccountKey(account, FALSE));
        if (!key) {
            // The continue bypasses the normal free below, so the sealed block is released here.
            free(sealed);
            all = FALSE;
            continue;
        }
        LONG rc = RegSetValueExA(key.Get(), "Passw", 0, REG_BINARY, sealed, sealedLen);
        free(sealed);
        SetText(key.Get(), NULL, account.m_strDescription);
        SetDword(key.Get(), "Pop3Port", account.m_Port);
        SetText(key.Get(), "Domain", account.m_strDomain);
        BYTE auth = (BYTE)account.m_Auth;
        RegSetValueExA(key.Get(), "Auth", 0, REG_BINARY, &auth, 1);
        SetDword(key.Get(), "AllowPlain", account.m_AllowPlain ? 1 : 0);
        if (rc != ERROR_SUCCESS) all = FALSE;
    }
    return all;
}

// A mail key that cannot be opened counts as success, as there is nothing to go through.
BOOL SMailAccountList::DeleteAll() {
    ScopedRegKey mail;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, MailKeyPath(), 0, KEY_ALL_ACCESS, mail.Receive()) != ERROR_SUCCESS)
        return TRUE;
    BOOL ok = TRUE;
    for (;;) {
        char name[kNameRoom];
        DWORD n = sizeof(name);
        // The index stays 0 because each deletion moves the remaining subkeys down; counting up
        // would skip every second one.
        LONG rc = RegEnumKeyExA(mail.Get(), 0, name, &n, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A name too long to enumerate, or a tree that will not go: stop
        // rather than try the same key for ever.
        if (rc != ERROR_SUCCESS || SHDeleteKeyA(mail.Get(), name) != ERROR_SUCCESS) {
            ok = FALSE;
            break;
        }
    }
    return ok;
}

// The last separator counts, so a login may contain either character: "a@b;c" gives login "a@b"
// and server "c", and "a@b@c" without a semicolon gives "a@b" and "c".
void SplitAccountName(const CString& name, CString& login, CString& server) {
    int at = name.ReverseFind(';');
    if (at < 0) at = name.ReverseFind('@');
    if (at < 0) {
        login.Empty();
        server = name;
        return;
    }
    login = name.Left(at);
    server = name.Mid(at + 1);
}

// Rebuilds the list from the subkeys. A value that is missing or of the wrong kind leaves the
// default from the SMailAccount constructor, so a damaged account still appears, for instance with
// port 110 or an empty password.
void SMailAccountList::Load(BOOL refreshFlags) {
    if (refreshFlags) {
        DWORD period = kDefaultPeriod;
        // Replaces the whole flags byte, the running and page-open bits included; a running check
        // therefore loads with refreshFlags FALSE.
        g_MailCheckFlags = ReadMailCheckSettings(&period);
        m_Period = period;
    }
    m_List.RemoveAll();
    ScopedRegKey mail;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, MailKeyPath(), 0, KEY_READ, mail.Receive()) != ERROR_SUCCESS) {
        // Clear comes first because it sets m_Period to 600000, the value written back two lines
        // on.
        Clear();
        g_MailCheckFlags = 0;
        WriteMailCheckSettings(0, m_Period);
        return;
    }
    for (DWORD index = 0;; ++index) {
        char name[kNameRoom];
        DWORD n = sizeof(name);
        LONG rc = RegEnumKeyExA(mail.Get(), index, name, &n, NULL, NULL, NULL, NULL);
        if (rc == ERROR_MORE_DATA) continue;  // not one of ours: too long a name
        if (rc != ERROR_SUCCESS) break;
        ScopedRegKey key;
        if (RegOpenKeyExA(mail.Get(), name, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) continue;
        SMailAccount account;
        SplitAccountName(name, account.m_strLogin, account.m_strServer);
        GetText(key.Get(), NULL, account.m_strDescription);
        GetDword(key.Get(), "Pop3Port", account.m_Port);
        if (account.m_Port > 65535) account.m_Port = 110;
        GetText(key.Get(), "Domain", account.m_strDomain);
        BYTE auth = 0;
        // Room for exactly one byte: a longer value makes the query fail and m_Auth stays 0.
        DWORD type = 0, size = 1;
        if (RegQueryValueExA(key.Get(), "Auth", NULL, &type, &auth, &size) == ERROR_SUCCESS && size == 1)
            account.m_Auth = auth;
        GetDword(key.Get(), "AllowPlain", account.m_AllowPlain);
        GetPassword(key.Get(), account.m_strPassword);
        m_List.AddTail(account);
    }
}

// A "Pigeonry" value that is not exactly one byte long counts as off. Without a period, checking
// is off even if that byte says on, and both defaults are stored. period may be NULL.
BYTE ReadMailCheckSettings(DWORD* period) {
    BYTE on = 0;
    unsigned long size = 0;
    if (!ReadKey(kMailPath, "Pigeonry", &on, 1, size, CU) || size != 1) on = 0;
    unsigned long stored = 0;
    if (!ReadKey(kMailPath, "Period", stored, CU)) {
        on = 0;
        stored = SMailAccountList::kDefaultPeriod;
        WriteMailCheckSettings(on, stored);
    }
    if (period != NULL) *period = stored;
    return on;
}

void WriteMailCheckSettings(BYTE on, DWORD period) {
    WriteKey(kMailPath, "Pigeonry", &on, 1, CU);
    WriteKey(kMailPath, "Period", (unsigned long)period, CU);
}
