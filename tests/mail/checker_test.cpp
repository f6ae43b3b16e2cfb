// The mail accounts in the registry, the header fields, the mail checker
// (with stand-ins and against dovecot and the stub) and the manager's mail
// result and timer.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <pigeonry.h>
#include <quarry_sdb.h>
#include <tessel.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "mail/mail_checker.h"
#include "thread/worker_threads.h"
#include "mail_servers.h"
#include "manager/transaction_manager.h"
#include "message_pump.h"
#include "registry_snapshot.h"

namespace {
const char kMail[] = "Prefs\\Mail";

struct CleanMail {
    RegistrySnapshot snapshot{{}, {"Prefs\\Mail", "Prefs\\MailSeen"}};
    CleanMail() { g_MailCheckFlags = 0; }
    ~CleanMail() {
        g_MailCheckFlags = 0;
        SMailChecker::SetService(NULL);
    }
};

// The caller closes the key.
HKEY MailKey() { return Path2Key(kMail, REGROOT_PRODUCT_CU); }

// The description is made from the login, so a header in a result can be traced to the account it
// came from. 110 is the standard POP3 port.
SMailAccount MakeAccount(const char* login, const char* server, const char* password, DWORD port = 110) {
    SMailAccount a;
    a.m_strLogin = login;
    a.m_strServer = server;
    a.m_strPassword = password;
    a.m_Port = port;
    a.m_strDescription = CString("box of ") + login;
    return a;
}

// Loads with FALSE, which leaves g_MailCheckFlags alone; the test of the settings shows that TRUE
// overwrites it.
std::vector<SMailAccount> Loaded() {
    SMailAccountList list;
    list.Load(FALSE);
    std::vector<SMailAccount> out;
    for (POSITION p = list.m_List.GetHeadPosition(); p != NULL;) out.push_back(list.m_List.GetNext(p));
    return out;
}

// Every value's bytes below a key, its subkeys included.
void CollectValues(HKEY key, std::string& all) {
    for (DWORD i = 0;; ++i) {
        char name[512];
        BYTE data[65536];
        // Set anew in each round, because the call replaces both sizes with the lengths it found.
        // Left alone, a short value would make the next longer one fail and end the loop early.
        DWORD n = sizeof(name), size = sizeof(data), type = 0;
        if (RegEnumValueA(key, i, name, &n, NULL, &type, data, &size) != ERROR_SUCCESS) break;
        // Only the data is gathered, not the names. The ANSI call converts string values, so a
        // plain text search works on the result.
        all.append((const char*)data, size);
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD n = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &n, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        HKEY sub = NULL;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            CollectValues(sub, all);
            RegCloseKey(sub);
        }
    }
}
}  // namespace

TEST(MailAccounts, NamesSplitAtTheLastSemicolonElseTheLastAt) {
    CleanMail clean;
    struct Case {
        const char* key;
        const char* login;
        const char* server;
    } cases[] = {
        {"joe;mail.example", "joe", "mail.example"},
        {"a;b;host", "a;b", "host"},             // a login holding ';'
        {"joe@mail.example", "joe", "mail.example"},
        {"x@y@host", "x@y", "host"},
        {"a;b@c", "a", "b@c"},                   // ';' wins: the server may hold '@'
        {"plainname", "", "plainname"},
    };
    for (const Case& c : cases) {
        CString login, server;
        SplitAccountName(c.key, login, server);
        EXPECT_STREQ(login, c.login) << c.key;
        EXPECT_STREQ(server, c.server) << c.key;
    }
    // Through the registry: subkeys written by hand are read back so.
    HKEY mail = MailKey();
    ASSERT_NE(mail, (HKEY)NULL);
    for (const Case& c : cases) {
        HKEY k = NULL;
        ASSERT_EQ(RegCreateKeyExA(mail, c.key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    RegCloseKey(mail);
    std::vector<SMailAccount> got = Loaded();
    ASSERT_EQ(got.size(), sizeof(cases) / sizeof(cases[0]));
    for (const Case& c : cases) {
        bool found = false;
        // The whole list is searched, so the test does not depend on the order in which accounts
        // are loaded.
        for (const SMailAccount& a : got)
            if (a.m_strLogin == c.login && a.m_strServer == c.server) found = true;
        EXPECT_TRUE(found) << c.key;
    }
    // A login with ';' survives a save and a load.
    ASSERT_TRUE(SMailAccountList::DeleteAll());
    SMailAccountList list;
    list.m_List.AddTail(MakeAccount("me;work", "pop.example", "pw"));
    ASSERT_TRUE(list.Save());
    got = Loaded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].m_strLogin, "me;work");
    EXPECT_STREQ(got[0].m_strServer, "pop.example");
}

TEST(MailAccounts, SaveAndLoadKeepEveryFieldAndThePasswordIsNotReadable) {
    CleanMail clean;
    SMailAccountList list;
    SMailAccount a = MakeAccount("alice", "pop.example", "Sekr3t-Passw0rd", 995);
    a.m_strDomain = "CORP";
    a.m_Auth = 1;
    a.m_AllowPlain = 1;
    list.m_List.AddTail(a);
    // The second account has an empty password, which must not keep the list from being saved.
    list.m_List.AddTail(MakeAccount("bob", "other.example", ""));
    ASSERT_TRUE(list.Save());
    std::vector<SMailAccount> got = Loaded();
    ASSERT_EQ(got.size(), 2u);
    // The loaded order is not assumed; the account is picked by its login.
    const SMailAccount& r = got[0].m_strLogin == "alice" ? got[0] : got[1];
    EXPECT_STREQ(r.m_strPassword, "Sekr3t-Passw0rd");
    EXPECT_STREQ(r.m_strDomain, "CORP");
    EXPECT_STREQ(r.m_strDescription, "box of alice");
    EXPECT_EQ(r.m_Port, 995u);
    EXPECT_EQ(r.m_Auth, 1u);
    EXPECT_EQ(r.m_AllowPlain, 1u);

    HKEY mail = MailKey();
    std::string all;
    CollectValues(mail, all);
    RegCloseKey(mail);
    // The password must not show up in plain form in the data of any value below the mail key,
    // whichever value it might have been put in.
    EXPECT_EQ(all.find("Sekr3t-Passw0rd"), std::string::npos);
    EXPECT_NE(all.find("CORP"), std::string::npos);  // the search does see the values
    // "Passw" is a protected blob, not the text.
    HKEY k = SMailAccountList::OpenAccountKey(a, FALSE);
    BYTE sealed[1024];
    DWORD type = 0, size = sizeof(sealed);
    ASSERT_EQ(RegQueryValueExA(k, "Passw", NULL, &type, sealed, &size), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    EXPECT_TRUE(SDB::IsProtectedSecret(sealed, size));
}

TEST(MailAccounts, LongPasswordsAndBackslashLoginsAreRefused) {
    CleanMail clean;
    // 255 characters is the longest password kept, and 256 is refused whole, not shortened. A
    // backslash in the login is refused because it separates keys in a registry path, and an empty
    // server is refused too. A refusal makes Save return FALSE and leaves no account behind.
    struct Case {
        SMailAccount account;
        BOOL stored;
    } cases[] = {
        {MakeAccount("ok", "host", std::string(255, 'p').c_str()), TRUE},
        {MakeAccount("long", "host", std::string(256, 'p').c_str()), FALSE},
        {MakeAccount("long2", "host", std::string(300, 'p').c_str()), FALSE},
        {MakeAccount("dom\\user", "host", "pw"), FALSE},
        {MakeAccount("user", "", "pw"), FALSE},
    };
    for (const Case& c : cases) {
        // Each case starts without accounts, so the count after loading belongs to this case
        // alone.
        ASSERT_TRUE(SMailAccountList::DeleteAll());
        SMailAccountList list;
        list.m_List.AddTail(c.account);
        EXPECT_EQ(list.Save(), c.stored) << (LPCSTR)c.account.m_strLogin;
        std::vector<SMailAccount> got = Loaded();
        EXPECT_EQ(got.size(), c.stored ? 1u : 0u) << (LPCSTR)c.account.m_strLogin;
        if (c.stored && got.size() == 1) EXPECT_EQ(got[0].m_strPassword.GetLength(), 255);
    }
}

TEST(MailAccounts, DeleteAllTakesNestedKeysWholeAndEnds) {
    CleanMail clean;
    HKEY mail = MailKey();
    ASSERT_NE(mail, (HKEY)NULL);
    // Each backslash starts another level: the first path makes "dom", then "user;host", then
    // "deeper". Windows does not delete a key that still has subkeys with a plain delete, so
    // DeleteAll has to work from the inside out or delete whole trees.
    for (const char* path : {"dom\\user;host\\deeper", "a;b", "c;d\\x\\y\\z"}) {
        HKEY k = NULL;
        ASSERT_EQ(RegCreateKeyExA(mail, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL), ERROR_SUCCESS);
        RegSetValueExA(k, "v", 0, REG_SZ, (const BYTE*)"x", 2);
        RegCloseKey(k);
    }
    RegCloseKey(mail);
    DWORD t0 = GetTickCount();
    EXPECT_TRUE(SMailAccountList::DeleteAll());
    // The unsigned difference stays right even if the tick count wraps between the two readings.
    EXPECT_LT(GetTickCount() - t0, 10000u);  // does not spin
    mail = MailKey();
    // 99 is a marker, so that a failed query is not taken for an empty key.
    DWORD subkeys = 99;
    RegQueryInfoKeyA(mail, NULL, NULL, NULL, &subkeys, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    RegCloseKey(mail);
    EXPECT_EQ(subkeys, 0u);
}

TEST(MailAccounts, MissingPeriodResetsTheSettings) {
    CleanMail clean;
    struct Case {
        bool writeOn, writePeriod;
        BYTE on;
        DWORD period;
        BYTE expectOn;
        DWORD expectPeriod;
    } cases[] = {
        {true, true, 1, 120000, 1, 120000},
        {true, false, 1, 0, 0, 600000},   // "Period" missing: off and the default, written back
        {false, true, 0, 300000, 0, 300000},
        {false, false, 0, 0, 0, 600000},
    };
    for (const Case& c : cases) {
        // The whole key goes, so a case sees only the values it writes itself.
        SHDeleteKeyA(HKEY_CURRENT_USER, RegistrySnapshot::Full(kMail).c_str());
        BYTE on = c.on;
        if (c.writeOn) WriteKey(kMail, "Pigeonry", &on, 1, REGROOT_PRODUCT_CU);
        // The cast picks the overload that stores a number; the one above takes a pointer and a
        // size.
        if (c.writePeriod) WriteKey(kMail, "Period", (unsigned long)c.period, REGROOT_PRODUCT_CU);
        DWORD period = 0;
        EXPECT_EQ(ReadMailCheckSettings(&period), c.expectOn);
        EXPECT_EQ(period, c.expectPeriod);
        unsigned long stored = 0;
        // The period must be in the registry after the read in every case: with no "Period", the
        // default 600000 is not just returned but stored.
        EXPECT_TRUE(ReadKey(kMail, "Period", stored, REGROOT_PRODUCT_CU));
        EXPECT_EQ(stored, c.expectPeriod);
        BYTE storedOn = 9;
        unsigned long size = 0;
        // The on byte must be readable if the case wrote it. If it did not, either outcome of the
        // read is accepted.
        EXPECT_TRUE(ReadKey(kMail, "Pigeonry", &storedOn, 1, size, REGROOT_PRODUCT_CU) || !c.writeOn);
        // On was 1 but the period was missing, so the stored byte must have been set to 0 as well.
        if (!c.writePeriod && c.writeOn) EXPECT_EQ(storedOn, 0);
    }
    // Load with its flags: the whole byte, so the running bits are cleared.
    WriteMailCheckSettings(1, 90000);
    g_MailCheckFlags = MAILFLAG_RUNNING | MAILFLAG_PAGE_OPEN;
    SMailAccountList list;
    list.Load(TRUE);
    EXPECT_EQ((int)g_MailCheckFlags.load(), 1);
    EXPECT_EQ(list.m_Period, 90000u);
}

TEST(MailHeader, GetFieldTable) {
    // The code page of the prefix decides the bytes; the expectation is made through it.
    auto ansi = [](const wchar_t* w) {
        char buf[256];
        int n = WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), "?", NULL);
        return std::string(buf, n > 0 ? n - 1 : 0);
    };
    const std::string privet = ansi(L"\x041F\x0440\x0438\x0432\x0435\x0442");
    // Field names match in any case. One blank after the colon is dropped and a second is kept. A
    // folded line loses its line break but keeps its indent, so "folded" and "  line" give "folded
    // line". The last line needs no line break. The four encoded rows spell one word in four
    // character sets, in both B and Q encoding.
    struct Case {
        const char* block;
        const char* name;
        std::string value;
    } cases[] = {
        {"subject: lower\r\n", "Subject", "lower"},
        {"SUBJECT: upper\r\n", "Subject", "upper"},
        {"Subject:  two blanks\r\n", "Subject", " two blanks"},
        {"Subject: folded\r\n  line\r\n", "Subject", "folded  line"},
        {"From: a\r\nSubject: last line", "Subject", "last line"},
        {"Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n", "Subject", privet},
        {"Subject: =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=\r\n", "Subject", privet},
        {"Subject: =?windows-1251?B?z/Do4uXy?=\r\n", "Subject", privet},
        {"Subject: =?ISO-8859-5?Q?=BF=E0=D8=D2=D5=E2?=\r\n", "Subject", privet},
    };
    for (const Case& c : cases) {
        SMailHeader h("box", c.block);
        EXPECT_EQ(std::string((LPCSTR)h.GetField(c.name)), c.value) << c.block;
    }
    SMailHeader full("box", "From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\r\nTo: me@example.org\r\n"
                            "Date: Sat, 19 Dec 2026 10:00:00 +0000\r\nSubject: hello\r\n\r\n");
    EXPECT_STREQ(full.m_strTo, "me@example.org");
    EXPECT_STREQ(full.m_strSubject, "hello");
    EXPECT_STREQ(full.m_strDate, "Sat, 19 Dec 2026 10:00:00 +0000");
    // Only the encoded word is decoded; the plain address after it stays as it was.
    EXPECT_EQ(std::string((LPCSTR)full.m_strFrom), ansi(L"J\x00F6rg <j@example.org>"));
}

// ---- the checker with stand-ins

namespace {
struct Scripted {
    std::vector<int> results;                  // per call, in the order of the accounts
    std::vector<std::vector<std::string>> headers;
    std::vector<std::string> servers;          // the servers called
    std::function<void(size_t)> onCall;
};
// Points to a local of the running test, so that local has to outlive the worker that calls
// ScriptedNews.
Scripted* g_script = nullptr;

int ScriptedNews(SBUFFER* b, const char* server, WORD, int, const char*, const char*, const char*, DWORD) {
    // The number of calls so far picks the entry of the script. A script used for a second check
    // goes on from there unless servers is cleared.
    size_t i = g_script->servers.size();
    g_script->servers.push_back(server);
    if (g_script->onCall) g_script->onCall(i);
    // A call beyond the end of the script fails with MAIL_PROTOCOL. Headers are handed over only
    // with MAIL_OK, whatever the script holds for that call.
    int r = i < g_script->results.size() ? g_script->results[i] : MAIL_PROTOCOL;
    if (r == MAIL_OK && i < g_script->headers.size()) {
        std::string all;
        // Each header is ended by a zero byte: "Subject: one\r\n" and "Subject: two\r\n" take 15
        // bytes each, so the length is 30.
        for (const std::string& h : g_script->headers[i]) all += h + std::string(1, '\0');
        // The memory is left to the buffer; nothing here frees it. The extra byte keeps the
        // request from being zero when there are no headers.
        b->m_pData = (BYTE*)malloc(all.size() + 1);
        memcpy(b->m_pData, all.data(), all.size());
        b->m_Length = (DWORD)all.size();
    }
    return r;
}
int ScriptedTest(SBUFFER*, const char*, WORD, int, const char*, const char*, const char*, DWORD) { return 0; }
const SMailService kScripted = {ScriptedTest, ScriptedNews};

// A window that keeps what is posted to it.
struct Sink {
    HWND hwnd = NULL;
    std::vector<MSG> got;
    // A window below HWND_MESSAGE is never shown and only receives messages. It belongs to the
    // thread that creates it, and only that thread can take its messages, so Wait must be called
    // there.
    Sink() { hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL); }
    ~Sink() { DestroyWindow(hwnd); }
    // The next message of that number for this window within ms.
    bool Wait(UINT message, DWORD ms, MSG* out) {
        DWORD t0 = GetTickCount();
        while (GetTickCount() - t0 < ms) {
            MSG m;
            // Takes the messages of all windows of this thread and dispatches those not waited
            // for. Without that, a manager window on the same thread would stand still during the
            // wait.
            while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
                if (m.hwnd == hwnd && m.message == message) {
                    if (out) *out = m;
                    return true;
                }
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            Sleep(10);
        }
        return false;
    }
};

void StoreAccounts(const std::vector<SMailAccount>& accounts) {
    SMailAccountList list;
    for (const SMailAccount& a : accounts) list.m_List.AddTail(a);
    ASSERT_TRUE(list.Save());
}

// The strings are copies, since the checker that holds the headers is deleted before RunFull
// returns. The starting values are not among the expected results, so a completion that never came
// cannot pass for a status.
struct FullResult {
    DWORD status = 0xFFFF;
    WPARAM wParam = 0xFFFF;
    std::vector<std::string> subjects;
    std::vector<std::string> descriptions;
    bool posted = false;
};

FullResult RunFull(DWORD timeout = 60000) {
    Sink sink;
    // No account is given, which makes this a full check over the stored accounts. The running
    // flag is already set by the constructor, before Start.
    SMailChecker* c = new SMailChecker(CString(), sink.hwnd, NULL);
    c->m_Timeout = timeout;
    EXPECT_TRUE(g_MailCheckFlags & MAILFLAG_RUNNING);
    c->Start();
    MSG m = {};
    FullResult r;
    r.posted = sink.Wait(WM_TRANSACTION_DONE(REQ_MAIL_CHECK), 120000, &m);
    if (r.posted) {
        EXPECT_EQ((SMailChecker*)m.lParam, c);
        r.wParam = m.wParam;
        r.status = c->GetStatus();
        // Read only after the completion has arrived, when the worker no longer adds to the list.
        for (POSITION p = c->m_Results.GetHeadPosition(); p != NULL;) {
            SMailHeader* h = (SMailHeader*)c->m_Results.GetNext(p);
            r.subjects.push_back((LPCSTR)h->m_strSubject);
            r.descriptions.push_back((LPCSTR)h->m_strDescription);
        }
    }
    // The window is still there at this point: sink is destroyed only when the function returns,
    // after the checker that posts to it.
    delete c;
    EXPECT_FALSE(g_MailCheckFlags & MAILFLAG_RUNNING);
    return r;
}
}  // namespace

TEST(MailChecker, FullCheckStatusTable) {
    CleanMail clean;
    StoreAccounts({MakeAccount("u", "a.example", "pw"), MakeAccount("u", "b.example", "pw"),
                   MakeAccount("u", "c.example", "pw")});
    const std::vector<std::string> two = {"Subject: one\r\n", "Subject: two\r\n"};
    // Without headers the result of the last account called decides, so a failure before it does
    // not show: 0, MAIL_PROTOCOL, 0 gives TX_OK. Result 6 is a cancelled call, and three of them
    // give TX_CANCELLED.
    struct Case {
        std::vector<int> results;
        std::vector<std::vector<std::string>> headers;
        DWORD status;
        size_t headerCount;
        size_t calls;
    } cases[] = {
        {{6, 0, 6}, {{}, two, {}}, TX_OK, 2, 3},             // headers win over the later 6
        {{6, 6, 6}, {}, TX_CANCELLED, 0, 3},
        {{0, MAIL_PROTOCOL, 0}, {}, TX_OK, 0, 3},          // the last result
        {{0, 0, MAIL_AUTH_REFUSED}, {}, (DWORD)MAIL_AUTH_REFUSED, 0, 3},
        {{MAIL_AUTH_REFUSED, 0, 6}, {{}, two, {}}, TX_OK, 2, 3},  // a refusal, and the next is still checked
        {{2, 0, 0}, {{}, two, two}, TX_UNREACHABLE, 0, 1},  // the socket layer is down: the loop ends
    };
    for (const Case& c : cases) {
        Scripted s;
        s.results = c.results;
        s.headers = c.headers;
        g_script = &s;
        SMailChecker::SetService(&kScripted);
        FullResult r = RunFull();
        ASSERT_TRUE(r.posted);
        EXPECT_EQ(r.status, c.status) << c.results[0] << c.results[1];
        EXPECT_EQ(r.wParam, (WPARAM)c.status);  // the status is the completion's wParam
        EXPECT_EQ(r.subjects.size(), c.headerCount);
        // Three accounts are stored, so a single call in the last case shows that the other two
        // were never asked.
        EXPECT_EQ(s.servers.size(), c.calls);
        if (c.headerCount == 2) {
            EXPECT_EQ(r.subjects[0], "one");
            EXPECT_EQ(r.descriptions[0], "box of u");
        }
    }
    g_script = nullptr;
}

TEST(MailChecker, NoAccountsIsCancelledAndThePageStopsAFullCheck) {
    CleanMail clean;
    Scripted s;
    g_script = &s;
    SMailChecker::SetService(&kScripted);
    FullResult none = RunFull();
    EXPECT_EQ(none.status, (DWORD)TX_CANCELLED);
    EXPECT_TRUE(s.servers.empty());

    StoreAccounts({MakeAccount("u", "a.example", "pw"), MakeAccount("u", "b.example", "pw"),
                   MakeAccount("u", "c.example", "pw")});
    s.results = {0, 0, 0};
    s.headers = {{"Subject: first\r\n"}, {"Subject: second\r\n"}, {}};
    // The page opens while the first account is asked.
    s.onCall = [](size_t i) {
        if (i == 0) g_MailCheckFlags |= MAILFLAG_PAGE_OPEN;
    };
    FullResult r = RunFull();
    ASSERT_TRUE(r.posted);
    // The second account's header is scripted but never fetched, while the header found before the
    // stop is still reported with TX_OK.
    EXPECT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(r.status, (DWORD)TX_OK);
    EXPECT_EQ(r.subjects.size(), 1u);
    g_script = nullptr;
}

TEST(MailChecker, SeenListsOfRemovedAccountsGoAfterAFullCheck) {
    CleanMail clean;
    SMailAccount kept = MakeAccount("u", "a.example", "pw"), gone = MakeAccount("old", "b.example", "pw");
    StoreAccounts({kept});
    const ULONGLONG one = 1;
    // Gives a seen list to an account that is not stored, as if it had been removed after an
    // earlier check.
    ASSERT_TRUE(SMailChecker::WriteSeen(gone, &one, 1));
    Scripted s;
    // One entry is enough for both runs: a call past the end of the script gets MAIL_PROTOCOL as
    // well. The kept account therefore never gets a list of its own.
    s.results = {MAIL_PROTOCOL};
    g_script = &s;
    SMailChecker::SetService(&kScripted);
    // Stopped before the end (the page is open): nothing is pruned.
    g_MailCheckFlags = MAILFLAG_PAGE_OPEN;
    RunFull();
    std::vector<ULONGLONG> seen;
    EXPECT_TRUE(SMailChecker::ReadSeen(gone, seen));
    g_MailCheckFlags = 0;
    RunFull();
    EXPECT_FALSE(SMailChecker::ReadSeen(gone, seen));
    EXPECT_FALSE(SMailChecker::ReadSeen(kept, seen));  // its check failed: no list yet
    g_script = nullptr;
}

// ---- the checker against the real servers

TEST(MailChecker, ReportsDroppedMailOnceAndGoesOnAfterAWrongPassword) {
    REQUIRE_PORT(port, "dovecot-pop3");
    CleanMail clean;
    SMailAccount wrong = MakeAccount("wrong", "localhost", "not-it", port);
    SMailAccount zulu = MakeAccount("zulu", "localhost", "pw-zulu", port);
    // With no headers the status is that of the last account, so TX_OK below also shows that zulu
    // was checked after the wrong password was refused. If the refused account came last, the
    // status would be its refusal.
    StoreAccounts({wrong, zulu});
    FullResult first = RunFull(10000);  // zulu's first check marks its box seen
    ASSERT_TRUE(first.posted);
    EXPECT_EQ(first.status, (DWORD)TX_OK);
    EXPECT_TRUE(first.subjects.empty());
    std::vector<ULONGLONG> seen;
    EXPECT_TRUE(SMailChecker::ReadSeen(zulu, seen));
    EXPECT_FALSE(SMailChecker::ReadSeen(wrong, seen));  // nothing kept for a failed check

    // The first check recorded what was already in the box, so only this message counts as new in
    // the second one. By the third it is in the seen list too.
    ASSERT_TRUE(mailtest::DropMail("zulu", "checked once"));
    FullResult second = RunFull(10000);
    ASSERT_TRUE(second.posted);
    EXPECT_EQ(second.status, (DWORD)TX_OK);
    ASSERT_EQ(second.subjects.size(), 1u);
    EXPECT_EQ(second.subjects[0], "checked once");
    EXPECT_EQ(second.descriptions[0], "box of zulu");

    FullResult third = RunFull(10000);
    EXPECT_EQ(third.status, (DWORD)TX_OK);  // nothing new: the last account's result
    EXPECT_TRUE(third.subjects.empty());

    // No password in the registry's mail keys.
    std::string all;
    HKEY mail = MailKey();
    CollectValues(mail, all);
    RegCloseKey(mail);
    HKEY seenKey = Path2Key("Prefs\\MailSeen", REGROOT_PRODUCT_CU);
    // The seen lists are added to the same text, so both passwords are searched for in both
    // places.
    CollectValues(seenKey, all);
    RegCloseKey(seenKey);
    EXPECT_EQ(all.find("pw-zulu"), std::string::npos);
    EXPECT_EQ(all.find("not-it"), std::string::npos);
}

TEST(MailChecker, MalformedServersMarkNothingSeen) {
    REQUIRE_PORT(unterminated, "stub-unterminated");
    REQUIRE_PORT(baduidl, "stub-baduidl");
    CleanMail clean;
    SMailAccount a = MakeAccount("plain", "localhost", "pw-plain", unterminated);
    a.m_AllowPlain = 1;
    SMailAccount b = MakeAccount("plain2", "localhost", "pw-plain", baduidl);
    b.m_AllowPlain = 1;
    StoreAccounts({a, b});
    FullResult r = RunFull(3000);
    // Neither account gives a header, so this is the result of the one checked last. A list that
    // cannot be read in full must not be stored, or mail could later count as seen without having
    // been reported.
    EXPECT_EQ(r.status, (DWORD)MAIL_PROTOCOL);
    std::vector<ULONGLONG> seen;
    EXPECT_FALSE(SMailChecker::ReadSeen(a, seen));
    EXPECT_FALSE(SMailChecker::ReadSeen(b, seen));
}

TEST(MailChecker, CancellingATestAtASilentServerEndsItWithinASecond) {
    REQUIRE_PORT(port, "stub-silent");
    CleanMail clean;
    Sink sink;
    SMailAccount account = MakeAccount("plain", "localhost", "pw-plain", port);
    account.m_AllowPlain = 1;
    // A checker made with an account is a test of that account. The list the worker goes through
    // is separate, so the account is added to it as well.
    SMailChecker* c = new SMailChecker(CString(), sink.hwnd, &account);
    c->m_Accounts.m_List.AddTail(account);
    EXPECT_FALSE(g_MailCheckFlags & MAILFLAG_RUNNING);  // a test is no full check
    c->Start();
    // Gives the worker time to get as far as waiting for the silent server, so that the cancel has
    // to end a call in progress.
    Sleep(300);
    DWORD t0 = GetTickCount();
    c->CancelAll();
    MSG m = {};
    // Waits longer than the second allowed, so that a late completion fails the time check and
    // only one that never came fails here.
    ASSERT_TRUE(sink.Wait(WM_TRANSACTION_DONE(REQ_MAIL_CHECK), 5000, &m));
    EXPECT_LT(GetTickCount() - t0, 1000u);
    EXPECT_EQ(m.wParam, (WPARAM)TX_CANCELLED);
    EXPECT_EQ(c->GetStatus(), (DWORD)TX_CANCELLED);
    delete c;
}

TEST(MailChecker, TestGivesTheServersAnswer) {
    REQUIRE_PORT(port, "stub-nostls");
    CleanMail clean;
    Sink sink;
    SMailAccount account = MakeAccount("plain", "localhost", "pw-plain", port);
    account.m_AllowPlain = 1;
    SMailChecker* c = new SMailChecker(CString(), sink.hwnd, &account);
    c->m_Accounts.m_List.AddTail(account);
    c->m_Timeout = 5000;
    c->Start();
    MSG m = {};
    ASSERT_TRUE(sink.Wait(WM_TRANSACTION_DONE(REQ_MAIL_CHECK), 20000, &m));
    EXPECT_EQ(m.wParam, (WPARAM)TX_OK);
    // The reply holds the server's greeting but must not hold the password that was sent.
    EXPECT_NE(c->m_strReply.Find("stub nostls ready"), -1) << (LPCSTR)c->m_strReply;
    EXPECT_EQ(c->m_strReply.Find("pw-plain"), -1);
    delete c;
    // Without AllowPlain the same server is refused.
    account.m_AllowPlain = 0;
    c = new SMailChecker(CString(), sink.hwnd, &account);
    c->m_Accounts.m_List.AddTail(account);
    c->Start();
    ASSERT_TRUE(sink.Wait(WM_TRANSACTION_DONE(REQ_MAIL_CHECK), 20000, &m));
    EXPECT_EQ(m.wParam, (WPARAM)MAIL_PLAIN_REFUSED);
    delete c;
}

namespace {
// A call held inside a step that no cancel reaches (a name lookup), until the test lets it go.
struct HeldLookup {
    HANDLE entered = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> wroteAfter{false};
    ~HeldLookup() {
        CloseHandle(entered);
        CloseHandle(release);
    }
};
HeldLookup* g_held = nullptr;
int HeldTest(SBUFFER* b, const char*, WORD, int, const char*, const char*, const char*, DWORD) {
    SetEvent(g_held->entered);
    // Waits without limit, so the test has to set release or the worker never ends.
    WaitForSingleObject(g_held->release, INFINITE);
    // What the call does on its return: it writes into the buffer it was given.
    b->m_Options = 0x5A5A5A5A;
    g_held->wroteAfter = true;
    return MAIL_NO_CONNECTION;
}
const SMailService kHeld = {HeldTest, ScriptedNews};
}  // namespace

// A checker deleted while its worker is inside a call that does not end
// waits a bounded time; the worker keeps what it uses, reports to nobody,
// and ends cleanly once the call returns.
TEST(MailChecker, AWorkerStuckInALookupOutlivesItsCheckerWithItsState) {
    CleanMail clean;
    Sink sink;
    HeldLookup held;
    g_held = &held;
    SMailChecker::SetService(&kHeld);
    // Shortens the time a deleted checker waits for its worker. The worker here cannot end before
    // the test releases it, so the whole wait is used up.
    SWorkerThreads::SetOwnerWait(200);
    SMailAccount account = MakeAccount("plain", "slow.example", "pw");
    SMailChecker* c = new SMailChecker(CString(), sink.hwnd, &account);
    c->m_Accounts.m_List.AddTail(account);
    // A weak pointer watches the worker's state without keeping it alive, so it tells when the
    // last owner has let go.
    std::weak_ptr<const void> state = c->WorkerState();
    // Kept only as the key under which the worker is counted. The pointer is not followed after
    // the checker is deleted.
    const void* owner = c;
    c->Start();
    // The worker must be inside the call before the checker is deleted; otherwise the deletion
    // could meet a worker that can still be stopped.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.entered, 10000));
    delete c;   // waits its bound, then goes
    EXPECT_FALSE(state.expired()) << "the worker still holds what it uses";
    EXPECT_EQ(1, SWorkerThreads::Count(owner));
    SetEvent(held.release);
    // Has to come before the checks below: only once the worker has ended is it certain that its
    // state is released and that nothing more will be posted.
    EXPECT_TRUE(SWorkerThreads::Wait(owner, 10000)) << "the worker ended after the call returned";
    EXPECT_TRUE(held.wroteAfter.load());
    EXPECT_TRUE(state.expired()) << "and its state went with it";
    MSG m = {};
    EXPECT_FALSE(PeekMessageA(&m, sink.hwnd, WM_TRANSACTION_DONE(REQ_MAIL_CHECK),
                              WM_TRANSACTION_DONE(REQ_MAIL_CHECK), PM_REMOVE))
        << "nothing was posted for a checker that is gone";
    SWorkerThreads::SetOwnerWait(SWorkerThreads::kOwnerWait);
    g_held = nullptr;
}

// ---- the manager's mail result and timer

namespace {
struct ManagerRig {
    // Declared before the manager and so destroyed after it: the window that gets the events
    // outlives the manager.
    Sink events;
    CTransactionManager manager;
    DWORD props = 0;
    int hookCalls = 0;
    ManagerRig() {
        STransactionManagerConfig config;
        config.eventWnd = events.hwnd;
        // The manager asks for the properties through this pointer, so a test can change props
        // after Configure and the next check sees the new value.
        DWORD* p = &props;
        config.eventProps = [p]() { return *p; };
        manager.Configure(config);
        manager.CreateManagerWindow();
        // Only counts, so a timer test shows whether a check would start without starting one.
        manager.m_MailCheckHook = [this]() { ++hookCalls; };
    }
    // A full check with the scripted answers, owned by the manager.
    void Check() {
        SMailChecker* c = new SMailChecker(CString(), manager.m_hWnd, NULL);
        manager.Register(NULL, c);
        c->Start();
        // The completion goes to the manager's window on this thread, so messages are pumped until
        // the manager has dealt with it and has no entry left.
        PumpMessagesUntil([&] { return manager.GetEntryCount() == 0; }, 30000);
    }
    size_t MailHeaders() {
        size_t n = 0;
        for (POSITION p = manager.m_SystemItems.GetHeadPosition(); p != NULL;) {
            // Pending items may be of other kinds; for those the cast gives NULL and they are not
            // counted.
            SMailChecker* c = dynamic_cast<SMailChecker*>((STransaction*)manager.m_SystemItems.GetNext(p));
            if (c != NULL) n += (size_t)c->m_Results.GetCount();
        }
        return n;
    }
};
}  // namespace

TEST(MailResult, OnePendingMailItemGetsLaterHeadersAndACancelRemovesIt) {
    CleanMail clean;
    StoreAccounts({MakeAccount("u", "a.example", "pw")});
    Scripted s;
    g_script = &s;
    SMailChecker::SetService(&kScripted);
    ManagerRig rig;
    auto next = [&](int result, std::vector<std::string> headers) {
        // ScriptedNews picks its entry by the number of servers called. Without this, the second
        // check would look for entry 1 in a script of one entry and fail.
        s.servers.clear();
        s.results = {result};
        s.headers = {headers};
    };

    next(0, {"Subject: a\r\n", "Subject: b\r\n"});
    rig.Check();
    EXPECT_EQ(rig.manager.m_SystemItems.GetCount(), 1);
    EXPECT_EQ(rig.MailHeaders(), 2u);
    MSG m = {};
    ASSERT_TRUE(rig.events.Wait(WM_INCOMING_EVENT, 2000, &m));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, (LPARAM)REQ_MAIL_CHECK);

    next(0, {"Subject: c\r\n"});
    rig.Check();
    EXPECT_EQ(rig.manager.m_SystemItems.GetCount(), 1);  // joined, not a second item
    EXPECT_EQ(rig.MailHeaders(), 3u);
    // The two headers and the new one make three in one item. An item that is already waiting is
    // not announced a second time.
    EXPECT_FALSE(rig.events.Wait(WM_INCOMING_EVENT, 300, NULL));

    next(0, {});  // nothing new: nothing changes
    rig.Check();
    EXPECT_EQ(rig.MailHeaders(), 3u);

    // A failed check must neither add to the waiting item nor remove it, unlike the cancelled one
    // below.
    next(MAIL_PROTOCOL, {});
    rig.Check();
    EXPECT_EQ(rig.MailHeaders(), 3u);

    next(6, {});  // cancelled: the waiting item goes
    rig.Check();
    EXPECT_EQ(rig.manager.m_SystemItems.GetCount(), 0);

    rig.props = 1u << 12;  // replace rather than join
    next(0, {"Subject: d\r\n"});
    rig.Check();
    // With this bit set the event window is still told of the mail, but no item is left waiting in
    // the manager.
    EXPECT_EQ(rig.manager.m_SystemItems.GetCount(), 0);
    EXPECT_TRUE(rig.events.Wait(WM_INCOMING_EVENT, 2000, NULL));
    g_script = nullptr;
}

TEST(MailResult, TimerStartsACheckOnlyWhileNoneRunsAndThePageIsClosed) {
    CleanMail clean;
    ManagerRig rig;
    struct Case {
        BYTE flags;
        int calls;
    } cases[] = {{0, 1}, {MAILFLAG_AUTO, 1}, {MAILFLAG_RUNNING, 0}, {MAILFLAG_PAGE_OPEN, 0},
                 {MAILFLAG_AUTO | MAILFLAG_RUNNING | MAILFLAG_PAGE_OPEN, 0}};
    for (const Case& c : cases) {
        rig.hookCalls = 0;
        // Assigned, not added, so a case has only its own flags. The timer messages are sent, so
        // their handling is complete before the count is compared. Of the two sent, only the mail
        // timer may count, hence at most one call.
        g_MailCheckFlags = c.flags;
        ::SendMessageA(rig.manager.m_hWnd, WM_TIMER, TIMER_MAIL_CHECK, 0);
        ::SendMessageA(rig.manager.m_hWnd, WM_TIMER, 7, 0);  // other timers start nothing
        EXPECT_EQ(rig.hookCalls, c.calls) << (int)c.flags;
    }
}
