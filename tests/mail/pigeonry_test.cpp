// Pigeonry against real servers: dovecot (STLS, POP3S) and the stub.
#include <gtest/gtest.h>

#include <pigeonry.h>

#include <cstring>
#include <string>
#include <vector>

#include "mail_servers.h"

namespace {
const DWORD kTimeout = 10000;

// What one call gave, copied out of the SBUFFER so that it outlives the buffer. The result starts
// at -1 until the call's return value replaces it.
struct Call {
    int result = -1;
    std::vector<std::string> headers;
    std::vector<ULONGLONG> nowSeen;
    DWORD newCount = 0;
    std::string text;
    DWORD ms = 0;
};

// Splits the buffer at its NUL bytes, one string per header block. With the bytes "ab", NUL, "cd",
// NUL and length 6, at goes 0, 3, 6 and two strings come out. strnlen is bounded by what is left,
// so a last block without a NUL ends at m_Length instead of running past it.
std::vector<std::string> Blocks(const SBUFFER& b) {
    std::vector<std::string> out;
    const char* p = (const char*)b.m_pData;
    DWORD at = 0;
    while (at < b.m_Length) {
        size_t n = strnlen(p + at, b.m_Length - at);
        out.emplace_back(p + at, n);
        at += (DWORD)n + 1;
    }
    return out;
}

// Login data with defaults for the common case. Options of 0 mean neither implicit TLS nor leave
// to log in without encryption, so a test has to ask for either one.
struct Account {
    const char* server = "localhost";
    unsigned short port = 0;
    AuthType auth = AUTH_PLAIN;
    const char* login = "";
    const char* password = "";
    const char* domain = "";
    DWORD options = 0;
    DWORD timeout = kTimeout;
};

// Runs one check for new mail. A NULL seen means that nothing is known about the box yet, while an
// empty list means it is known that no mail has been seen; m_bSeenKnown carries that difference,
// since both leave m_pSeen and m_SeenCount unset.
Call News(const Account& a, const std::vector<ULONGLONG>* seen) {
    SBUFFER b;
    b.m_Options = a.options;
    b.m_bSeenKnown = seen != NULL;
    if (seen && !seen->empty()) {
        // The buffer borrows the vector's storage, so the list must stay unchanged until
        // GetMailNews returns.
        b.m_pSeen = seen->data();
        b.m_SeenCount = (DWORD)seen->size();
    }
    Call c;
    DWORD t0 = GetTickCount();
    c.result = GetMailNews(&b, a.server, a.port, a.auth, a.login, a.password, a.domain, a.timeout);
    c.ms = GetTickCount() - t0;
    c.headers = Blocks(b);
    c.nowSeen.assign(b.m_pNowSeen, b.m_pNowSeen + b.m_NowSeenCount);
    c.newCount = b.m_NewCount;
    return c;
}

Call Logon(const Account& a) {
    SBUFFER b;
    b.m_Options = a.options;
    Call c;
    DWORD t0 = GetTickCount();
    c.result = TestMailLogon(&b, a.server, a.port, a.auth, a.login, a.password, a.domain, a.timeout);
    c.ms = GetTickCount() - t0;
    // For a logon the data is read as a single text, up to the first NUL or m_Length, not as a row
    // of blocks.
    if (b.m_pData != NULL) c.text.assign((const char*)b.m_pData, strnlen((const char*)b.m_pData, b.m_Length));
    return c;
}

// The line end is part of the search, so "mail 2000" does not match a header that says "mail
// 20000".
bool HasSubject(const std::vector<std::string>& headers, const std::string& subject) {
    for (const std::string& h : headers)
        if (h.find("Subject: " + subject + "\r\n") != std::string::npos) return true;
    return false;
}
}  // namespace

// Three checks in a row, each fed the seen list of the one before. The counts of 1 and 2 hold only
// if the drop box is empty when the test starts.
TEST(Pigeonry, NewMailIsReportedOnceAndTheFirstCheckMarksTheBoxSeen) {
    REQUIRE_PORT(port, "dovecot-pop3");
    Account a;
    a.port = port;
    a.login = "drop";
    a.password = "pw-drop";
    ASSERT_TRUE(mailtest::DropMail("drop", "before the first check"));
    // With no list, the mail already there is recorded as seen but not reported as new.
    Call first = News(a, NULL);
    ASSERT_EQ(first.result, MAIL_OK);
    EXPECT_TRUE(first.headers.empty());
    EXPECT_EQ(first.nowSeen.size(), 1u);

    ASSERT_TRUE(mailtest::DropMail("drop", "dropped once"));
    Call second = News(a, &first.nowSeen);
    ASSERT_EQ(second.result, MAIL_OK);
    ASSERT_EQ(second.headers.size(), 1u);
    EXPECT_TRUE(HasSubject(second.headers, "dropped once"));
    EXPECT_EQ(second.nowSeen.size(), 2u);

    Call third = News(a, &second.nowSeen);
    ASSERT_EQ(third.result, MAIL_OK);
    EXPECT_TRUE(third.headers.empty());
}

TEST(Pigeonry, EmptyBoxReportsNone) {
    REQUIRE_PORT(port, "dovecot-pop3");
    Account a;
    a.port = port;
    a.login = "empty";
    a.password = "pw-empty";
    // An empty list, not NULL: with NULL, mail in the box would go unreported and the test would
    // pass without proving the box empty.
    std::vector<ULONGLONG> none;
    Call c = News(a, &none);
    ASSERT_EQ(c.result, MAIL_OK);
    EXPECT_TRUE(c.headers.empty());
    EXPECT_TRUE(c.nowSeen.empty());
}

// Each row must end in its own error code, and a failed check must leave both the headers and the
// seen list empty, so that a caller cannot take a failure for an emptied box.
TEST(Pigeonry, ResultsOfServersThatFailTable) {
    std::string why;
    unsigned short dovecot = mailtest::Port("dovecot-pop3", &why), pop3s = mailtest::Port("dovecot-pop3s", &why);
    if (dovecot == 0) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        const char* server;
        unsigned short port;
        const char* login;
        const char* password;
        DWORD options;
        int result;
    } cases[] = {
        {"wrong password", "localhost", dovecot, "wrong", "not-the-password", 0, MAIL_AUTH_REFUSED},
        {"unknown user", "localhost", dovecot, "nobody-here", "x", 0, MAIL_AUTH_REFUSED},
        {"refused port", "localhost", mailtest::ClosedPort(), "drop", "pw-drop", 0, MAIL_NO_CONNECTION},
        {"unknown host", "no-such-host.invalid", 110, "drop", "pw-drop", 0, MAIL_NO_CONNECTION},
        {"an address is not the certificate's name", "127.0.0.1", dovecot, "tls", "pw-tls", 0, MAIL_CERT_REFUSED},
        {"POP3S by address", "127.0.0.1", pop3s, "pop3s", "pw-pop3s", MAILOPT_IMPLICIT_TLS, MAIL_CERT_REFUSED},
        // It waits for a TLS hello and says nothing.
        {"POP3S spoken to in plain text", "localhost", pop3s, "pop3s", "pw-pop3s", MAILOPT_ALLOW_PLAIN, MAIL_TIMEOUT},
    };
    for (const Case& c : cases) {
        Account a;
        a.server = c.server;
        a.port = c.port;
        a.login = c.login;
        a.password = c.password;
        a.options = c.options;
        // Shorter than the default, because the row that expects MAIL_TIMEOUT waits this long.
        a.timeout = 5000;
        std::vector<ULONGLONG> none;
        Call r = News(a, &none);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_TRUE(r.headers.empty() && r.nowSeen.empty()) << c.what;
    }
}

TEST(Pigeonry, StlsAndPop3sWorkWithTheCertificateChecked) {
    REQUIRE_PORT(port, "dovecot-pop3");
    REQUIRE_PORT(pop3s, "dovecot-pop3s");
    // Without the test CA in the store the certificate check cannot succeed, so the test is
    // skipped rather than failed.
    if (mailtest::Value("trust") != "ok") GTEST_SKIP() << "the test CA is not in the prefix's Root store";
    Account a;
    a.port = port;
    a.login = "tls";
    a.password = "pw-tls";
    // Options are still 0 here: the connection starts on the ordinary POP3 port and is secured by
    // STLS, whereas the second half speaks TLS from the first byte. The text must hold part of the
    // server's greeting.
    Call stls = Logon(a);
    EXPECT_EQ(stls.result, MAIL_OK) << stls.text;
    EXPECT_NE(stls.text.find("Dovecot"), std::string::npos) << stls.text;
    a.port = pop3s;
    a.login = "pop3s";
    a.password = "pw-pop3s";
    a.options = MAILOPT_IMPLICIT_TLS;
    Call implicit = News(a, NULL);
    EXPECT_EQ(implicit.result, MAIL_OK);
}

// The trust entry is not consulted here, as both TLS servers are expected to be refused.
TEST(Pigeonry, UntrustedCaWrongNameAndPlainTextAreRefused) {
    REQUIRE_PORT(untrusted, "stub-untrusted");
    REQUIRE_PORT(wrongname, "stub-wrongname");
    REQUIRE_PORT(nostls, "stub-nostls");
    Account a;
    a.login = "plain";
    a.password = "pw-plain";
    a.options = MAILOPT_IMPLICIT_TLS;
    a.port = untrusted;
    EXPECT_EQ(Logon(a).result, MAIL_CERT_REFUSED);
    a.port = wrongname;
    EXPECT_EQ(Logon(a).result, MAIL_CERT_REFUSED);

    a.port = nostls;
    a.options = 0;
    std::vector<ULONGLONG> none;
    // The same server is asked twice with only the options changed, which shows that the missing
    // encryption alone caused the refusal.
    Call refused = News(a, &none);
    EXPECT_EQ(refused.result, MAIL_PLAIN_REFUSED);
    a.options = MAILOPT_ALLOW_PLAIN;
    Call allowed = News(a, &none);
    ASSERT_EQ(allowed.result, MAIL_OK);
    EXPECT_EQ(allowed.headers.size(), 2u);
    // With plain text allowed, a bad password must give the login error and not the encryption
    // one.
    a.password = "wrong";
    EXPECT_EQ(News(a, &none).result, MAIL_AUTH_REFUSED);
}

TEST(Pigeonry, SpaLogsInAtTheStubAndAWrongPasswordIsRefused) {
    REQUIRE_PORT(spa, "stub-spa");
    if (mailtest::Value("trust") != "ok") GTEST_SKIP() << "the test CA is not in the prefix's Root store";
    Account a;
    a.port = spa;
    a.auth = AUTH_SPA;
    a.login = "spa";
    a.password = "pw-spa";
    a.domain = "WORKGROUP";
    // The logon and the check for news are separate calls with separate connections, so SPA has to
    // succeed in both.
    Call ok = Logon(a);
    EXPECT_EQ(ok.result, MAIL_OK) << ok.text;
    std::vector<ULONGLONG> none;
    Call news = News(a, &none);
    ASSERT_EQ(news.result, MAIL_OK);
    ASSERT_EQ(news.headers.size(), 2u);
    EXPECT_NE(news.headers[0].find("Subject: =?UTF-8?B?"), std::string::npos);  // newest first
    a.password = "pw-wrong";
    EXPECT_EQ(Logon(a).result, MAIL_AUTH_REFUSED);
}

// The limit applies to headers only. Of 20000 mails 100 headers come back, yet newCount and
// nowSeen cover all 20000, so the second check reports nothing, not even the 19900 whose headers
// were never delivered.
TEST(Pigeonry, BigBoxGivesAtMostAHundredHeadersNewestFirst) {
    REQUIRE_PORT(port, "dovecot-pop3");
    Account a;
    a.port = port;
    a.login = "big";
    a.password = "pw-big";
    a.timeout = 30000;
    std::vector<ULONGLONG> none;
    Call c = News(a, &none);
    ASSERT_EQ(c.result, MAIL_OK);
    EXPECT_EQ(c.headers.size(), 100u);
    EXPECT_EQ(c.newCount, 20000u);
    EXPECT_EQ(c.nowSeen.size(), 20000u);
    // Ends the test here if the list is empty, since headers[0] is read below.
    ASSERT_FALSE(c.headers.empty());
    EXPECT_TRUE(HasSubject(c.headers, "mail 20000"));
    EXPECT_NE(c.headers[0].find("Subject: mail 20000\r\n"), std::string::npos);
    Call again = News(a, &c.nowSeen);
    ASSERT_EQ(again.result, MAIL_OK);
    EXPECT_TRUE(again.headers.empty());
}

// Servers that break the protocol must give MAIL_PROTOCOL, and those that stall MAIL_TIMEOUT. No
// partial result may come through in either case.
TEST(Pigeonry, MalformedAndSilentServersTable) {
    struct Case {
        const char* stub;
        int result;
    } cases[] = {
        {"stub-close", MAIL_PROTOCOL},      {"stub-noplus", MAIL_PROTOCOL},
        {"stub-endless", MAIL_PROTOCOL},    {"stub-unterminated", MAIL_PROTOCOL},
        {"stub-baduidl", MAIL_PROTOCOL},    {"stub-silent", MAIL_TIMEOUT},
        {"stub-slow", MAIL_TIMEOUT},
    };
    for (const Case& c : cases) {
        std::string why;
        unsigned short port = mailtest::Port(c.stub, &why);
        if (port == 0) GTEST_SKIP() << why;
        Account a;
        a.port = port;
        a.login = "plain";
        a.password = "pw-plain";
        // Plain text is allowed so that MAIL_PLAIN_REFUSED does not hide the error under test.
        a.options = MAILOPT_ALLOW_PLAIN;
        a.timeout = 2000;
        std::vector<ULONGLONG> none;
        Call r = News(a, &none);
        EXPECT_EQ(r.result, c.result) << c.stub;
        EXPECT_TRUE(r.headers.empty() && r.nowSeen.empty()) << c.stub;
        // A wide margin over the 2000 ms timeout, to catch a hang without failing on a slow
        // machine.
        EXPECT_LT(r.ms, 30000u) << c.stub;  // does not hang
    }
}

// Carries the arguments into the thread and the result back, as a thread procedure takes one
// pointer. The result may be read only after the thread has ended.
struct SilentArgs {
    SBUFFER* b;
    unsigned short port;
    int result;
};
DWORD WINAPI CallAtSilent(LPVOID p) {
    SilentArgs* a = (SilentArgs*)p;
    // The 60 second timeout is far beyond the one second the test allows, so a quick return cannot
    // come from the timeout.
    a->result = TestMailLogon(a->b, "localhost", a->port, AUTH_PLAIN, "plain", "pw-plain", "", 60000);
    return 0;
}

// The first header must be cut to 65536 bytes at most but keep more than 60000, so dropping it
// altogether fails too. The second header shows that the rest of the long one was skipped and the
// next mail read properly.
TEST(Pigeonry, AnOutsizedHeaderIsCutAndTheCheckGoesOn) {
    REQUIRE_PORT(port, "stub-hugeheader");
    Account a;
    a.port = port;
    a.login = "plain";
    a.password = "pw-plain";
    a.options = MAILOPT_ALLOW_PLAIN;
    std::vector<ULONGLONG> none;
    Call c = News(a, &none);
    ASSERT_EQ(c.result, MAIL_OK);
    ASSERT_EQ(c.headers.size(), 2u);
    EXPECT_LE(c.headers[0].size(), 65536u);
    EXPECT_GT(c.headers[0].size(), 60000u);
    EXPECT_NE(c.headers[0].find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(c.headers[1].find("Subject: first"), std::string::npos);
}

TEST(Pigeonry, CancelEndsACallAtASilentServerAtOnce) {
    REQUIRE_PORT(port, "stub-silent");
    SBUFFER b;
    // Set before the thread starts, because from then on both threads use the same buffer.
    b.m_Options = MAILOPT_ALLOW_PLAIN;
    SilentArgs args{&b, port, -1};
    HANDLE t = CreateThread(NULL, 0, CallAtSilent, &args, 0, NULL);
    ASSERT_NE(t, (HANDLE)NULL);
    // Gives the other thread time to get into its call, so that Cancel meets a call already
    // waiting.
    Sleep(300);
    DWORD t0 = GetTickCount();
    b.Cancel();
    // The wait comes before args.result is read; it also keeps b and args, which live on this
    // stack, in place while the thread uses them.
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount() - t0, 1000u);
    CloseHandle(t);
    EXPECT_EQ(args.result, MAIL_CANCELLED);
}

TEST(Pigeonry, TestReplyTextIsShortAndPrintable) {
    REQUIRE_PORT(port, "stub-nostls");
    Account a;
    a.port = port;
    a.login = "plain";
    a.password = "pw-plain";
    a.options = MAILOPT_ALLOW_PLAIN;
    Call c = Logon(a);
    ASSERT_EQ(c.result, MAIL_OK);
    EXPECT_NE(c.text.find("stub nostls ready"), std::string::npos) << c.text;
    EXPECT_LE(c.text.size(), 1023u);
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise compare as
    // negative and fail. Line breaks and tabs lie below 0x20 and are not allowed.
    for (char ch : c.text) EXPECT_GE((unsigned char)ch, 0x20);
    // The text must not give back the password that was sent.
    EXPECT_EQ(c.text.find("pw-plain"), std::string::npos);
}
