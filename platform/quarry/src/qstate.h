// The library's process-wide state: where data lives, which account is
// active, its open database and the locks that order access to it.
#pragma once

#include <afx.h>
#include <stdio.h>

#include "qdb.h"
#include "quarry_sdb.h"

class QLock {
public:
    QLock() { InitializeCriticalSection(&m_cs); }
    ~QLock() { DeleteCriticalSection(&m_cs); }
    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

class QGuard {
public:
    explicit QGuard(QLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~QGuard() { m_lock.Leave(); }

private:
    QLock& m_lock;
};

struct QState {
    QLock lock;               // the fields below
    CString rootOverride;
    CString registryOverride;
    DWORD uid = 0;            // active account, 0 when none
    CString server;
    CString accountFolder;
    FILE* log = NULL;

    QLock dbLock;             // the account database: one caller at a time
    QDb accountDb;

    SDBMessageBoxHook messageBox = NULL;
    SDBKeyFactory keyFactory = NULL;
};

QState& State();

// Account folder and uid as one snapshot (empty when no account is active).
struct QAccount {
    DWORD uid = 0;
    CString server;
    CString folder;
};
QAccount ActiveAccount();

// Exclusive use of the account database for one store call.
class AccountSession {
public:
    AccountSession();
    ~AccountSession();
    WORD Error() const { return m_error; }
    QDb& Db() { return State().accountDb; }

private:
    WORD m_error;
};

// Opens (creating when needed) the database of the account folder and brings
// its tables up to date. Called with dbLock held.
WORD OpenAccountDatabase(const CString& folder);

void QuarryLog(const char* fmt, ...);
