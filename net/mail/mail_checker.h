// The mail check (request code 32): a worker thread that asks Pigeonry
// about one account (a test, for the mail-check page) or every stored
// account (a full check, from the manager's timer) and reports the headers
// of new mails. Nothing goes over the program's own network.
//
// Threads: the worker reads the registry and calls Pigeonry; it shares
// g_MailCheckFlags (atomic) and the status of a cancel with the user-interface
// thread, and reports only by its completion message (wParam the status,
// lParam the checker). Cancel also cancels the running Pigeonry call. The
// worker touches only SMailCheckState, which it co-owns, and the checker
// only under the state's lock while the checker is there.
//
// Mails already reported: per account, the hashes of the UIDs on the server
// at its last successful check, under "Prefs\MailSeen" (outside the account
// subkeys, which every Apply rewrites), changed only after a check of that
// account succeeds. An account without such a list is checked for the first
// time: what its box holds counts as seen.
#pragma once

#include <winsock2.h>
#include <afx.h>
#include <afxcoll.h>
#include <afxmt.h>

#include <memory>
#include <vector>

#include "mail/mail_accounts.h"
#include "transaction/event_request.h"

class SBUFFER;

// The two calls of the checker: Pigeonry's, or a test's stand-ins.
typedef int (*SMailCall)(SBUFFER* buffer, const char* server, WORD port, int auth, const char* login,
                         const char* password, const char* domain, DWORD timeout);
struct SMailService {
    SMailCall test;
    SMailCall news;
};

class SMailHeader {
public:
    SMailHeader(const CString& description, const CString& block);

    // The field called name (any case), unfolded, RFC 2047 words decoded
    // into the ANSI code page, bounded; empty when there is none.
    CString GetField(LPCSTR name) const;

    CString m_strFrom, m_strTo, m_strDate, m_strSubject;
    CString m_strDescription;
    CString m_strBlock;
};

// What a check's worker uses. The worker holds a share of it: a worker
// still inside a call that cannot be cut short (Pigeonry's name lookup)
// when its checker goes keeps it, and reports to nobody.
struct SMailCheckState {
    SMailCheckState(BOOL full, DWORD timeout);
    ~SMailCheckState();
    SMailCheckState(const SMailCheckState&) = delete;
    SMailCheckState& operator=(const SMailCheckState&) = delete;

    SMailAccountList accounts;
    CPtrList results;           // SMailHeader*, in the order found
    CString reply;
    DWORD timeout;
    SBUFFER* buffer;            // Pigeonry's, for the whole life of the state
    BOOL full;
    volatile LONG cancelled = 0;
    // Guards owner: the worker reports through it only while it is set.
    CCriticalSection lock;
    class SMailChecker* owner;
};

class SMailChecker : public SEventRequest {
    // First: the public names below refer into it.
    std::shared_ptr<SMailCheckState> m_pState;

public:
    static const DWORD kTimeout = 60000;

    // test NULL: a full check (bit 1 of the flags is set now); else a test of
    // the one account the caller puts into m_Accounts.
    SMailChecker(const CString& text, HWND owner, SMailAccount* test);
    ~SMailChecker() override;

    void Start() override;
    WORD GetCode() const override { return REQ_MAIL_CHECK; }
    void Cancel() override;

    // The seen list of an account ("Prefs\MailSeen"); FALSE when it has none.
    static BOOL ReadSeen(const SMailAccount& account, std::vector<ULONGLONG>& out);
    static BOOL WriteSeen(const SMailAccount& account, const ULONGLONG* hashes, DWORD count);
    // Stand-ins for Pigeonry (tests); NULL puts Pigeonry back. Set while no
    // check runs.
    static void SetService(const SMailService* service);

    // The worker's state; read them after the completion.
    SMailAccountList& m_Accounts;
    SMailAccount* m_pTest;
    CPtrList& m_Results;         // SMailHeader*, in the order found
    CString& m_strReply;         // a test: the server's answer
    DWORD& m_Timeout;            // each read's time-out in ms (tests pass less)

    // The worker's share of the state, as tests watch it outlive the checker.
    std::weak_ptr<const void> WorkerState() const { return m_pState; }

private:
    static void RunTest(SMailCheckState& state);
    static void RunFull(SMailCheckState& state);
    // One account's call; 0 with the headers appended.
    static int CheckAccount(SMailCheckState& state, const SMailAccount& account, BOOL& gaveHeaders);
    // After a check of every account: the seen lists of accounts no longer stored go.
    static void PruneSeen(const SMailCheckState& state);
    // The worker's end: the status and the completion go to the checker, if it is still there.
    static void Finish(SMailCheckState& state, DWORD status);

    BOOL m_bFull;
    volatile BOOL m_bEnded = FALSE;  // the worker posted its completion
};
