// Pigeonry: mail-box checking over POP3 for the program's mail checker.
// TLS (implicit on port 995 or the account's flag, else STLS) through
// Schannel with the server's certificate checked against the machine's
// roots and the server's name; plain text only where the account allows
// it. USER/PASS, or SASL NTLM (NTLMv2) for secure password authentication.
//
// Every call blocks its thread; every read has the call's time-out.
// SBUFFER::Cancel, from any thread, makes a running call end with
// MAIL_CANCELLED within a fraction of a second and closes its connection.
#pragma once

#include <winsock2.h>
#include <windows.h>

#ifdef PIGEONRY_BUILD
#define PIGEONRY_API __declspec(dllexport)
#else
#define PIGEONRY_API __declspec(dllimport)
#endif

enum AuthType { AUTH_PLAIN = 0, AUTH_SPA = 1 };

// Results. 2 and 6 keep the meanings the checker gives them (the socket
// layer is down; cancelled); the others are Pigeonry's own.
enum MailResult : int {
    MAIL_OK = 0,
    MAIL_NET_DOWN = 2,
    MAIL_CANCELLED = 6,
    MAIL_NO_CONNECTION = 30,   // unknown host, refused, or the connection broke
    MAIL_TLS_FAILED = 31,      // the TLS handshake or STLS failed
    MAIL_CERT_REFUSED = 32,    // the server's certificate is not trusted for its name
    MAIL_PLAIN_REFUSED = 33,   // no TLS offered, and the account does not allow plain text
    MAIL_AUTH_REFUSED = 34,    // login or password refused
    MAIL_PROTOCOL = 35,        // a reply that is not POP3 or is past a bound
    MAIL_TIMEOUT = 36,
    MAIL_BAD_ARGUMENT = 37,
    MAIL_NO_MEMORY = 38,
};

// Options of a call, set in SBUFFER before it.
enum : DWORD {
    MAILOPT_ALLOW_PLAIN = 0x01,   // the account's "AllowPlain"
    MAILOPT_IMPLICIT_TLS = 0x02,  // TLS from the first byte whatever the port
};

// The buffer of one call. Constructed and destroyed by Pigeonry (the data
// is its own). The first two fields are the result: after TestMailLogon the
// server's answer as a zero-terminated text (at most 1 KiB, no control
// characters); after GetMailNews the header blocks of the new mails, newest
// first, each zero-terminated, one after another. m_Length counts every byte,
// the zeros included.
class PIGEONRY_API SBUFFER {
public:
    SBUFFER();
    ~SBUFFER();
    SBUFFER(const SBUFFER&) = delete;
    SBUFFER& operator=(const SBUFFER&) = delete;

    BYTE* m_pData;
    DWORD m_Length;

    DWORD m_Options;
    // GetMailNews: the hashes of the UIDs reported before, sorted (the
    // caller's, kept while the call runs); m_bSeenKnown FALSE for an account
    // never checked, whose box then counts as seen and reports nothing.
    const ULONGLONG* m_pSeen;
    DWORD m_SeenCount;
    BOOL m_bSeenKnown;
    // On success: the sorted hashes of every UID on the server now (the
    // caller's next seen list) and how many were new before the bound of
    // 100 headers.
    ULONGLONG* m_pNowSeen;
    DWORD m_NowSeenCount;
    DWORD m_NewCount;

    // Any thread: ends a running call (MAIL_CANCELLED) and every later one.
    void Cancel();
    BOOL IsCancelled() const;
    // Frees the results of the last call.
    void Reset();

private:
    friend struct SBufferAccess;
    volatile LONG m_Cancelled;
};

// Logs on and off; the buffer holds the server's answer as text.
PIGEONRY_API int TestMailLogon(SBUFFER* buffer, const char* server, WORD port, AuthType auth, const char* login,
                               const char* password, const char* domain, DWORD timeout);
// Logs on and fetches the headers of the mails not seen before.
PIGEONRY_API int GetMailNews(SBUFFER* buffer, const char* server, WORD port, AuthType auth, const char* login,
                             const char* password, const char* domain, DWORD timeout);
