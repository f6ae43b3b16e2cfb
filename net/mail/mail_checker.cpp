/*
 * Runs mail checks on a worker thread: either a test logon to one account or a full pass over the
 * stored accounts that collects the headers of new mail. The worker works on a shared state object
 * that it keeps alive itself, so the checker can be destroyed while a mail call is still hanging.
 * Start launches RunTest or RunFull, and both end in Finish, which reports to the checker if it
 * still exists. Between full checks, a list of hashes per account in the registry records which
 * mails were already seen.
 */
#include "mail/mail_checker.h"

#include <pigeonry.h>
#include <scoped_handle.h>
#include <tessel.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "wire/mail_fields.h"
#include "thread/worker_threads.h"

namespace {
// Holds one binary value per account, named by KeyName, with 8 bytes per hash.
const char kSeenPath[] = "Prefs\\MailSeen";

int PigeonryTest(SBUFFER* b, const char* server, WORD port, int auth, const char* login, const char* password,
                 const char* domain, DWORD timeout) {
    return TestMailLogon(b, server, port, (AuthType)auth, login, password, domain, timeout);
}
int PigeonryNews(SBUFFER* b, const char* server, WORD port, int auth, const char* login, const char* password,
                 const char* domain, DWORD timeout) {
    return GetMailNews(b, server, port, (AuthType)auth, login, password, domain, timeout);
}
const SMailService kPigeonry = {PigeonryTest, PigeonryNews};
// The mail calls of both kinds of check go through this pointer, which SetService can redirect.
const SMailService* g_service = &kPigeonry;
const DWORD kMaxSeen = 200000;

// Appends one code point in the system's ANSI code page, or '?' where it has no match. Above
// 0xFFFF two UTF-16 units are needed: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and
// 0xDE00.
void ToAnsi(uint32_t codePoint, std::string& out) {
    WCHAR w[2];
    int n = 1;
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        w[0] = (WCHAR)(0xD800 + (codePoint >> 10));
        w[1] = (WCHAR)(0xDC00 + (codePoint & 0x3FF));
        n = 2;
    } else {
        w[0] = (WCHAR)codePoint;
    }
    char buf[8];
    BOOL lost = FALSE;
    int m = WideCharToMultiByte(CP_ACP, 0, w, n, buf, sizeof(buf), "?", &lost);
    if (m <= 0) out.push_back('?');
    else out.append(buf, (size_t)m);
}

// Other code pages the system knows: windows-125x, iso-8859-x, koi8-u.
bool ByCodePage(const std::string& charset, const std::string& bytes, std::string& out) {
    std::string cs(charset);
    for (char& c : cs) c = (char)tolower((unsigned char)c);
    UINT page = 0;
    int n = 0;
    if (sscanf(cs.c_str(), "iso-8859-%d", &n) == 1 && n >= 1 && n <= 16) page = 28590 + n;
    else if (sscanf(cs.c_str(), "windows-%d", &n) == 1 && n >= 1250 && n <= 1258) page = (UINT)n;
    else if (cs == "koi8-u") page = 21866;
    if (page == 0 || bytes.size() > 8192) return false;
    std::vector<WCHAR> wide(bytes.size() + 1);
    int w = MultiByteToWideChar(page, 0, bytes.data(), (int)bytes.size(), wide.data(), (int)wide.size());
    if (w <= 0 && !bytes.empty()) return false;
    // Four bytes of room per UTF-16 unit, plus one so that the vector is never empty.
    std::vector<char> ansi((size_t)w * 4 + 1);
    int a = WideCharToMultiByte(CP_ACP, 0, wide.data(), w, ansi.data(), (int)ansi.size(), "?", NULL);
    if (a < 0) return false;
    out.append(ansi.data(), (size_t)a);
    return true;
}
}  // namespace

// The four common fields are decoded once here; the whole block is kept so that GetField can fetch
// others later.
SMailHeader::SMailHeader(const CString& description, const CString& block)
    : m_strDescription(description), m_strBlock(block) {
    m_strFrom = GetField("From");
    m_strTo = GetField("To");
    m_strSubject = GetField("Subject");
    m_strDate = GetField("Date");
}

CString SMailHeader::GetField(LPCSTR name) const {
    mailfields::FieldOptions options{ToAnsi, ByCodePage};
    std::string v = mailfields::GetField(m_strBlock, (size_t)m_strBlock.GetLength(), name, options);
    return CString(v.data(), (int)v.size());
}

SMailCheckState::SMailCheckState(BOOL isFull, DWORD ms)
    : results(10), timeout(ms), buffer(new SBUFFER), full(isFull), owner(NULL) {}

// Runs when the last holder, checker or worker, lets go. Headers still in the list belong to the
// state; whoever takes one out must delete it.
SMailCheckState::~SMailCheckState() {
    while (!results.IsEmpty()) delete (SMailHeader*)results.RemoveHead();
    delete buffer;
}

// A NULL test account makes this a full check. The running flag is set here already, before Start;
// Finish, a failed Start or the destructor clears it.
SMailChecker::SMailChecker(const CString& text, HWND owner, SMailAccount* test)
    : SEventRequest(owner), m_pState(std::make_shared<SMailCheckState>(test == NULL, kTimeout)),
      m_Accounts(m_pState->accounts), m_pTest(test), m_Results(m_pState->results), m_strReply(m_pState->reply),
      m_Timeout(m_pState->timeout), m_bFull(test == NULL) {
    m_strText = text;
    m_pState->owner = this;
    if (m_bFull) g_MailCheckFlags |= MAILFLAG_RUNNING;
}

SMailChecker::~SMailChecker() {
    // A worker that ends in time reports here; one still inside a call
    // that does not end keeps the state and reports to nobody.
    if (SWorkerThreads::CountOthers(this) > 0) {
        CancelAll();
        SWorkerThreads::Cancel(this);
        SWorkerThreads::Wait(this, SWorkerThreads::OwnerWait());
    }
    {
        // Finish holds the same lock while it uses the checker. So either its report is complete
        // before owner is cleared, or it finds NULL and leaves the checker alone.
        CSingleLock hold(&m_pState->lock, TRUE);
        m_pState->owner = NULL;
    }
    m_bWorkersHoldTheirState = TRUE;
    // A full check that never ran to its end no longer runs.
    if (m_bFull && !m_bEnded) g_MailCheckFlags &= (BYTE)~MAILFLAG_RUNNING;
}

void SMailChecker::Start() {
    // The worker captures this shared pointer by value and not the checker, so lock, buffer and
    // results outlive a checker destroyed early.
    std::shared_ptr<SMailCheckState> state = m_pState;
    if (!StartWorker([state] {
            if (state->full)
                RunFull(*state);
            else
                RunTest(*state);
        })) {
        // No worker means no Finish, so its closing steps are done here and the owner is still
        // notified.
        if (m_bFull) g_MailCheckFlags &= (BYTE)~MAILFLAG_RUNNING;
        m_bEnded = TRUE;
        Notify();
    }
}

void SMailChecker::Cancel() {
    SEventRequest::Cancel();
    // Set before the buffer is cancelled, so that RunFull finds it when the interrupted call
    // returns and does not go on to the next account.
    InterlockedExchange(&m_pState->cancelled, 1);
    // The running Pigeonry call ends now, not at its time-out.
    m_pState->buffer->Cancel();
}

// The last step of a worker. A cancelled checker reports TX_CANCELLED whatever the check achieved.
// The state, and with it the lock held here, survives the checker because the worker has its own
// reference.
void SMailChecker::Finish(SMailCheckState& state, DWORD status) {
    CSingleLock hold(&state.lock, TRUE);
    SMailChecker* checker = state.owner;
    if (checker == NULL) return;
    if (checker->m_bCancelled) status = TX_CANCELLED;
    if (state.full) g_MailCheckFlags &= (BYTE)~MAILFLAG_RUNNING;
    checker->m_Status = status;
    checker->m_bEnded = TRUE;
    // Nothing of the checker is read after the post: the receiver may free it.
    checker->Notify();
}

// Tests the first account in the state's list; an empty list ends as TX_CANCELLED. The server's
// reply is kept on failure too, cut at its first zero.
void SMailChecker::RunTest(SMailCheckState& state) {
    int result = TX_CANCELLED;
    if (!state.accounts.m_List.IsEmpty()) {
        SMailAccount account = state.accounts.m_List.GetHead();
        state.buffer->m_Options = account.m_AllowPlain ? MAILOPT_ALLOW_PLAIN : 0;
        result = g_service->test(state.buffer, account.m_strServer, (WORD)account.m_Port,
                                 account.m_Auth != 0 ? AUTH_SPA : AUTH_PLAIN, account.m_strLogin,
                                 account.m_strPassword, account.m_strDomain, state.timeout);
        if (state.buffer->m_pData != NULL)
            state.reply = CString((const char*)state.buffer->m_pData,
                                  (int)strnlen((const char*)state.buffer->m_pData, state.buffer->m_Length));
    }
    if (state.cancelled) result = TX_CANCELLED;
    Finish(state, (DWORD)result);
}

// Returns the service's result and sets gaveHeaders when at least one header was added; it never
// resets it, so the flag adds up over the accounts.
int SMailChecker::CheckAccount(SMailCheckState& state, const SMailAccount& account, BOOL& gaveHeaders) {
    SBUFFER* buffer = state.buffer;
    std::vector<ULONGLONG> seen;
    BOOL known = ReadSeen(account, seen);
    buffer->Reset();
    buffer->m_Options = account.m_AllowPlain ? MAILOPT_ALLOW_PLAIN : 0;
    // Tells an account without a usable stored list from one whose list is merely empty; both have
    // a count of 0.
    buffer->m_bSeenKnown = known;
    buffer->m_pSeen = seen.empty() ? NULL : seen.data();
    buffer->m_SeenCount = (DWORD)seen.size();
    int result = g_service->news(buffer, account.m_strServer, (WORD)account.m_Port,
                                 account.m_Auth != 0 ? AUTH_SPA : AUTH_PLAIN, account.m_strLogin,
                                 account.m_strPassword, account.m_strDomain, state.timeout);
    // The pointer leads into the local vector seen, so it must not stay in the buffer after this
    // method returns.
    buffer->m_pSeen = NULL;
    buffer->m_SeenCount = 0;
    if (result != MAIL_OK) return result;
    const char* p = (const char*)buffer->m_pData;
    DWORD at = 0;
    // The data is a run of zero-terminated header blocks. With "A", zero, "BC", zero the length is
    // 5: at goes from 0 to 2 to 5 and the loop ends. The limit on strnlen covers a last block
    // without its zero.
    while (p != NULL && at < buffer->m_Length) {
        size_t n = strnlen(p + at, buffer->m_Length - at);
        SMailHeader* header = new (std::nothrow) SMailHeader(account.m_strDescription, CString(p + at, (int)n));
        if (header != NULL) {
            state.results.AddTail(header);
            gaveHeaders = TRUE;
        }
        at += (DWORD)n + 1;
    }
    // Only now, after the check succeeded, does the seen list change.
    WriteSeen(account, buffer->m_pNowSeen, buffer->m_NowSeenCount);
    buffer->Reset();
    return MAIL_OK;
}

void SMailChecker::RunFull(SMailCheckState& state) {
    // FALSE leaves the flags byte alone; a refresh would wipe the running bit set in the
    // constructor.
    state.accounts.Load(FALSE);
    DWORD status = TX_CANCELLED;
    if (!state.accounts.m_List.IsEmpty()) {
        BOOL allCancelled = TRUE, gaveHeaders = FALSE, stopped = FALSE;
        int last = TX_CANCELLED;
        for (POSITION pos = state.accounts.m_List.GetHeadPosition(); pos != NULL;) {
            const SMailAccount& account = state.accounts.m_List.GetNext(pos);
            if ((g_MailCheckFlags & MAILFLAG_PAGE_OPEN) || state.cancelled) {
                stopped = TRUE;
                break;
            }
            int result = CheckAccount(state, account, gaveHeaders);
            last = result;
            if (result == TX_CANCELLED) continue;
            allCancelled = FALSE;
            if (result == TX_UNREACHABLE) {  // the socket layer is down: nothing else will do
                stopped = TRUE;
                break;
            }
        }
        // Pruning waits for a pass that went through the whole list. With no accounts stored this
        // point is not reached and the seen lists stay.
        if (!stopped) PruneSeen(state);
        // Headers found are reported whatever the later accounts answered.
        status = gaveHeaders ? TX_OK : allCancelled ? TX_CANCELLED : (DWORD)last;
    }
    if (state.cancelled) status = TX_CANCELLED;
    Finish(state, status);
}

void SMailChecker::PruneSeen(const SMailCheckState& state) {
    ScopedRegKey key(Path2Key(kSeenPath, REGROOT_PRODUCT_CU));
    if (!key) return;
    // The lists of accounts no longer stored go; enumeration restarts after each delete.
    for (DWORD index = 0;;) {
        char name[300];
        DWORD n = sizeof(name);
        LONG rc = RegEnumValueA(key.Get(), index, name, &n, NULL, NULL, NULL, NULL);
        if (rc == ERROR_MORE_DATA) {
            ++index;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        BOOL stored = FALSE;
        for (POSITION pos = state.accounts.m_List.GetHeadPosition(); pos != NULL && !stored;)
            stored = state.accounts.m_List.GetNext(pos).KeyName() == name;
        // After a delete the next value moves into this index, so it stays. A value that is kept
        // or cannot be deleted is stepped over, which lets the loop end.
        if (stored || RegDeleteValueA(key.Get(), name) != ERROR_SUCCESS) ++index;
    }
}

// NULL restores the built-in service. The pointer itself is kept, so the object must outlive every
// check that uses it.
void SMailChecker::SetService(const SMailService* service) { g_service = service ? service : &kPigeonry; }

// TRUE with an empty list means that a check has succeeded and found nothing to remember; FALSE
// means no usable list. The size must be a multiple of 8: 24 bytes are three hashes, 20 are
// refused. If the value grows between the two queries, the second fails and out is emptied.
BOOL SMailChecker::ReadSeen(const SMailAccount& account, std::vector<ULONGLONG>& out) {
    out.clear();
    ScopedRegKey key(Path2Key(kSeenPath, REGROOT_PRODUCT_CU));
    if (!key) return FALSE;
    CString name = account.KeyName();
    DWORD type = 0, size = 0;
    BOOL ok = RegQueryValueExA(key.Get(), name, NULL, &type, NULL, &size) == ERROR_SUCCESS && type == REG_BINARY &&
              size % sizeof(ULONGLONG) == 0 && size / sizeof(ULONGLONG) <= kMaxSeen;
    if (ok && size > 0) {
        out.resize(size / sizeof(ULONGLONG));
        ok = RegQueryValueExA(key.Get(), name, NULL, &type, (BYTE*)out.data(), &size) == ERROR_SUCCESS &&
             size == out.size() * sizeof(ULONGLONG);
        // Pigeonry looks them up by halves: the list must be sorted.
        if (ok) std::sort(out.begin(), out.end());
        else out.clear();
    }
    return ok;
}

// A count of 0 still writes a value, of zero length, so that ReadSeen afterwards returns TRUE;
// kNone merely supplies a valid pointer. Beyond 200000 hashes the rest is dropped, because
// ReadSeen would refuse a longer list altogether.
BOOL SMailChecker::WriteSeen(const SMailAccount& account, const ULONGLONG* hashes, DWORD count) {
    if (count > kMaxSeen) count = kMaxSeen;
    ScopedRegKey key(Path2Key(kSeenPath, REGROOT_PRODUCT_CU));
    if (!key) return FALSE;
    static const ULONGLONG kNone = 0;
    LONG rc = RegSetValueExA(key.Get(), account.KeyName(), 0, REG_BINARY,
                             count ? (const BYTE*)hashes : (const BYTE*)&kNone, count * (DWORD)sizeof(ULONGLONG));
    return rc == ERROR_SUCCESS;
}
