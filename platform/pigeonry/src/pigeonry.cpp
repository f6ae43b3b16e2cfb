// The library's entry points: a connection (socket, then TLS when the port
// or STLS asks for it), the host side of NTLM, and the results in SBUFFER.
#include "pigeonry.h"

#include <gcrypt.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pop3_session.h"
#include "transport_win.h"

using namespace pigeonry;

SBUFFER::SBUFFER()
    : m_pData(NULL), m_Length(0), m_Options(0), m_pSeen(NULL), m_SeenCount(0), m_bSeenKnown(FALSE),
      m_pNowSeen(NULL), m_NowSeenCount(0), m_NewCount(0), m_Cancelled(0) {}

SBUFFER::~SBUFFER() { Reset(); }

// The flag is set here and cleared nowhere but in the constructor, so a cancelled buffer stays
// cancelled and a new call needs a new SBUFFER.
void SBUFFER::Cancel() { InterlockedExchange(&m_Cancelled, 1); }
BOOL SBUFFER::IsCancelled() const { return m_Cancelled != 0; }

// Clears results only: options, the seen list and the cancel flag survive, since both entry points
// call this after the caller has set them. m_pSeen must not point at this buffer's own m_pNowSeen,
// which is freed here before the list would be read.
void SBUFFER::Reset() {
    // The wipe needs the old m_Length, so it comes before the fields are cleared.
    if (m_pData != NULL) SecureZeroMemory(m_pData, m_Length);
    free(m_pData);
    free(m_pNowSeen);
    m_pData = NULL;
    m_Length = 0;
    m_pNowSeen = NULL;
    m_NowSeenCount = 0;
    m_NewCount = 0;
}

struct SBufferAccess {
    // Hands out the address of the private flag, not its value, so that the socket code sees a
    // Cancel made while a call is running.
    static volatile LONG* Flag(SBUFFER* b) { return &b->m_Cancelled; }
};

namespace {
const WORD kImplicitTlsPort = 995;
const size_t kMaxReplyText = 1023;  // and its zero: 1 KiB
const size_t kMaxArgument = 1024;

class Connection : public ITransport {
public:
    Connection(volatile LONG* cancelled, DWORD timeout, const std::string& host)
        : m_Socket(cancelled, timeout), m_Host(host) {}
    SessionResult Open(unsigned short port) { return m_Socket.Connect(m_Host, port); }
    // The session code uses the same Read and Write throughout; they switch from the raw socket to
    // TLS as soon as m_Tls is set.
    int Read(char* buffer, int max) override { return m_Tls ? m_Tls->Read(buffer, max) : m_Socket.RawRead(buffer, max); }
    SessionResult Write(const char* data, size_t length) override {
        return m_Tls ? m_Tls->Write(data, length) : m_Socket.RawWrite(data, length);
    }
    // Serves both implicit TLS, called by Run before the session starts, and STLS in the middle of
    // one. A second start on the same connection is a protocol error. After a failed handshake
    // Read and Write are back on the raw socket, so the caller has to end the session on any
    // result but SESSION_OK.
    SessionResult StartTls() override {
        if (m_Tls) return SESSION_PROTOCOL;
        m_Tls.reset(new (std::nothrow) TlsTransport(m_Socket, m_Host));
        if (!m_Tls) return SESSION_NO_MEMORY;
        SessionResult r = m_Tls->Handshake();
        if (r != SESSION_OK) m_Tls.reset();  // nothing more goes over it
        return r;
    }
    ~Connection() override { m_Tls.reset(); }  // before the socket closes

private:
    SocketTransport m_Socket;
    std::string m_Host;
    std::unique_ptr<TlsTransport> m_Tls;
};

class Host : public INtlmHost {
public:
    std::u16string Wide(const std::string& text) override {
        std::u16string out;
        // The first call only measures. The length is passed explicitly, so no terminating zero is
        // counted; an empty text yields 0 and returns an empty string.
        int n = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), NULL, 0);
        if (n <= 0) return out;
        out.resize((size_t)n);
        MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), (LPWSTR)&out[0], n);
        return out;
    }
    std::u16string Workstation() override {
        WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(name, &n)) return std::u16string();
        // On success n has become the length without the terminating zero.
        return std::u16string((const char16_t*)name, n);
    }
    uint64_t FileTimeNow() override {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        return (uint64_t)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
    }
    void Nonce(uint8_t out[8]) override { gcry_randomize(out, 8, GCRY_STRONG_RANDOM); }
};

int ResultOf(SessionResult r) {
    switch (r) {
    case SESSION_OK: return MAIL_OK;
    case SESSION_NO_CONNECTION: return MAIL_NO_CONNECTION;
    case SESSION_TLS_FAILED: return MAIL_TLS_FAILED;
    case SESSION_CERT_REFUSED: return MAIL_CERT_REFUSED;
    case SESSION_PLAIN_REFUSED: return MAIL_PLAIN_REFUSED;
    case SESSION_AUTH_REFUSED: return MAIL_AUTH_REFUSED;
    case SESSION_PROTOCOL: return MAIL_PROTOCOL;
    case SESSION_TIMEOUT: return MAIL_TIMEOUT;
    case SESSION_CANCELLED: return MAIL_CANCELLED;
    case SESSION_NET_DOWN: return MAIL_NET_DOWN;
    case SESSION_NO_MEMORY: return MAIL_NO_MEMORY;
    }
    return MAIL_PROTOCOL;
}

// A text argument: present, bounded, and no line breaks a command could carry.
bool TextOk(const char* s, bool mayBeEmpty) {
    if (s == NULL) return false;
    // Looks at no more than 1025 bytes, even when the terminator is missing; a result of 1025
    // means the text is too long.
    size_t n = strnlen(s, kMaxArgument + 1);
    if (n > kMaxArgument || (n == 0 && !mayBeEmpty)) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] == '\r' || s[i] == '\n') return false;
    return true;
}

bool StoreBytes(SBUFFER* b, const std::string& bytes) {
    // malloc(0) may return NULL, which would look like a lack of memory. An empty result, such as
    // no new mails, therefore gets one byte and m_Length 0.
    b->m_pData = (BYTE*)malloc(bytes.size() ? bytes.size() : 1);
    if (b->m_pData == NULL) return false;
    memcpy(b->m_pData, bytes.data(), bytes.size());
    b->m_Length = (DWORD)bytes.size();
    return true;
}

typedef SessionResult (*Runner)(ITransport&, INtlmHost&, const SessionParams&, SessionOutput&);

// Shared path of both entry points, which differ only in the runner they pass. buffer must not be
// NULL; both callers check that. Arguments are checked before the network is touched, and out is
// filled only by the runner.
int Run(Runner run, SBUFFER* buffer, const char* server, WORD port, AuthType auth, const char* login,
        const char* password, const char* domain, DWORD timeout, SessionOutput& out) {
    // A static local, so the libgcrypt version check runs once per process and its outcome holds
    // for later calls.
    static const bool gcryptReady = gcry_check_version(NULL) != NULL;
    if (!gcryptReady) return MAIL_NO_MEMORY;
    if (!TextOk(server, false) || !TextOk(login, false) || !TextOk(password, true) || !TextOk(domain, true) ||
        port == 0 || (auth != AUTH_PLAIN && auth != AUTH_SPA) || timeout == 0)
        return MAIL_BAD_ARGUMENT;
    volatile LONG* cancelled = SBufferAccess::Flag(buffer);
    if (*cancelled) return MAIL_CANCELLED;
    if (!StartSockets()) return MAIL_NET_DOWN;
    SessionParams params;
    params.login = login;
    params.password = password;
    params.domain = domain;
    params.spa = auth == AUTH_SPA;
    params.implicitTls = port == kImplicitTlsPort || (buffer->m_Options & MAILOPT_IMPLICIT_TLS) != 0;
    params.allowPlain = (buffer->m_Options & MAILOPT_ALLOW_PLAIN) != 0;
    params.seen = buffer->m_pSeen;
    // A NULL list counts as empty whatever m_SeenCount says.
    params.seenCount = buffer->m_pSeen ? buffer->m_SeenCount : 0;
    params.seenKnown = buffer->m_bSeenKnown != FALSE;
    SessionResult r;
    {
        // The inner block closes the connection before the password copy is overwritten and the
        // cancel flag is read for the last time.
        Connection connection(cancelled, timeout, server);
        r = connection.Open(port);
        if (r == SESSION_OK && params.implicitTls) r = connection.StartTls();
        Host host;
        if (r == SESSION_OK) r = run(connection, host, params, out);
    }
    std::fill(params.password.begin(), params.password.end(), '\0');
    // A cancel wins over any other outcome, success included, because a broken-off read may have
    // been reported as something else.
    if (*cancelled) r = SESSION_CANCELLED;
    return ResultOf(r);
}
}  // namespace

int TestMailLogon(SBUFFER* buffer, const char* server, WORD port, AuthType auth, const char* login,
                  const char* password, const char* domain, DWORD timeout) {
    if (buffer == NULL) return MAIL_BAD_ARGUMENT;
    buffer->Reset();
    SessionOutput out;
    int result = Run(RunTest, buffer, server, port, auth, login, password, domain, timeout, out);
    // Stored for failed logons too, so the caller can show the server's refusal. At most 1023
    // characters and the added zero fill the 1 KiB.
    std::string text = PrintableReply(out.reply, kMaxReplyText);
    text.push_back('\0');
    // A failed store replaces only a success; an earlier error is the more useful answer and is
    // kept.
    if (!StoreBytes(buffer, text) && result == MAIL_OK) result = MAIL_NO_MEMORY;
    return result;
}

int GetMailNews(SBUFFER* buffer, const char* server, WORD port, AuthType auth, const char* login,
                const char* password, const char* domain, DWORD timeout) {
    if (buffer == NULL) return MAIL_BAD_ARGUMENT;
    buffer->Reset();
    SessionOutput out;
    int result = Run(RunCheck, buffer, server, port, auth, login, password, domain, timeout, out);
    if (result != MAIL_OK) return result;
    std::string blocks;
    for (const std::string& h : out.headers) {
        blocks += h;
        blocks.push_back('\0');
    }
    if (!StoreBytes(buffer, blocks)) return MAIL_NO_MEMORY;
    // With no UIDs on the server m_pNowSeen stays NULL with a count of 0, which is still a
    // success.
    if (!out.nowSeen.empty()) {
        buffer->m_pNowSeen = (ULONGLONG*)malloc(out.nowSeen.size() * sizeof(ULONGLONG));
        if (buffer->m_pNowSeen == NULL) {
            // The header blocks are already stored, so they are released too and the caller gets
            // no half result.
            buffer->Reset();
            return MAIL_NO_MEMORY;
        }
        memcpy(buffer->m_pNowSeen, out.nowSeen.data(), out.nowSeen.size() * sizeof(ULONGLONG));
    }
    buffer->m_NowSeenCount = (DWORD)out.nowSeen.size();
    buffer->m_NewCount = out.newCount;
    return MAIL_OK;
}
