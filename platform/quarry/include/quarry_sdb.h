// The local database of the active account: start-up, shut-down, the active
// user, error texts and small text transforms. Every store class derives
// from SDB; store objects are made per call and hold no connection of their
// own.
#pragma once

#include <afx.h>
#include <stdio.h>

#include "quarry_errors.h"

typedef int (*SDBMessageBoxHook)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Builds a key handle from a stored public key (the cryptography layer's).
typedef DWORD (*SDBKeyFactory)(DWORD uid, const BYTE* key, DWORD length);

class SDB {
public:
    SDB() {}
    virtual ~SDB() {}

    // Opens the database of the active account named in the registry
    // ("ActiveUser", "ServerIP"), creating what is missing, and repairs
    // history files that a crash left mid-write. QR_NO_ACCOUNT when no
    // account is registered yet: the database opens at RegisterUser.
    static WORD Init(FILE* log);
    static void Down();
    static DWORD GetActiveUser();
    static BOOL IsOpen();

    // The message box of a database error: the error's text, caption string
    // 713. Goes through the hook when one is set.
    static int DBMessageBox(WORD error, HWND owner = NULL);
    static CString GetErrorString(WORD error);
    static void SetMessageBoxHook(SDBMessageBoxHook hook);

    // Reversible transform in place, same length, keyed by a text (mode 1
    // enciphers, 0 deciphers); non-zero on success. The key is no secret
    // (a login or the Windows user name): this keeps values from reading as
    // plain text, it protects nothing. Secrets at rest use ProtectSecret.
    static int Crypt(int mode, BYTE* data, DWORD length, LPCSTR key);
    // One-way keyed transform of a text in place (a check value); an empty
    // text stays empty. 0 on success.
    static WORD Encode(CString& text, DWORD key);

    // Secrets at rest (passwords, card data): DPAPI, bound to the Windows
    // user. The output is malloc'ed; free() it.
    static WORD ProtectSecret(const BYTE* data, DWORD length, BYTE** out, DWORD* outLength);
    static WORD UnprotectSecret(const BYTE* data, DWORD length, BYTE** out, DWORD* outLength);
    static BOOL IsProtectedSecret(const BYTE* data, DWORD length);

    // Stored nicks: nick, separator, display name. Part 0 is the nick,
    // part 1 the display name; FALSE when the separator is not there.
    static BOOL ExtractFromNick(LPCSTR stored, int part, LPCSTR separator, CString& out);
    static CString ExtractFromNick(LPCSTR stored, int part, LPCSTR separator = "*|");
    // stored := its nick part, separator, name. FALSE (stored unchanged) when
    // the name holds the separator.
    static BOOL ChangeDisplayName(CString& stored, LPCSTR name, LPCSTR separator = "*|");

    // Where the program keeps its data (default: the program's folder) and
    // the registry key it reads (default: the product base path under the
    // current user). For hosting the library outside the program (tests,
    // the server stand-in); call before Init.
    static void SetHostPaths(LPCSTR rootFolder, LPCSTR registryBase);
    static CString GetRootFolder();
    static CString GetRegistryBase();

    // Turns a stored public key into a key handle (see SDBUserInfo::SetKey).
    static void SetKeyFactory(SDBKeyFactory factory);
    static SDBKeyFactory GetKeyFactory();

    WORD GetLastError() const { return m_wLastError; }

protected:
    WORD Result(WORD error) { m_wLastError = error; return error; }
    WORD m_wLastError = 0;
};
