#include "transport_win.h"

#include <wincrypt.h>

#include <cstring>

namespace pigeonry {

namespace {
const size_t kMaxTlsBuffer = 1 << 17;  // a record with its overhead, and then some

SessionResult SocketError(int error) {
    switch (error) {
    case WSAENETDOWN: case WSANOTINITIALISED: case WSASYSNOTREADY: return SESSION_NET_DOWN;
    default: return SESSION_NO_CONNECTION;
    }
}
}  // namespace

BOOL StartSockets() {
    static const BOOL started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? TRUE : FALSE;
    }();
    return started;
}

SocketTransport::~SocketTransport() {
    if (m_Socket != INVALID_SOCKET) closesocket(m_Socket);
}

SessionResult SocketTransport::Wait(bool write) {
    DWORD waited = 0;
    const ULONGLONG bound = (ULONGLONG)m_Timeout * kCallBound;
    for (;;) {
        if (Cancelled()) return SESSION_CANCELLED;
        if ((ULONGLONG)(GetTickCount() - m_Start) >= bound) return SESSION_TIMEOUT;
        fd_set set, errors;
        FD_ZERO(&set);
        FD_ZERO(&errors);
        FD_SET(m_Socket, &set);
        FD_SET(m_Socket, &errors);
        DWORD slice = m_Timeout - waited < kCancelSlice ? m_Timeout - waited : kCancelSlice;
        timeval tv = {(long)(slice / 1000), (long)(slice % 1000) * 1000};
        int n = select(0, write ? NULL : &set, write ? &set : NULL, &errors, &tv);
        if (n == SOCKET_ERROR) return SocketError(WSAGetLastError());
        if (n > 0) return SESSION_OK;  // ready, or an error the next call reports
        waited += slice;
        if (waited >= m_Timeout) return SESSION_TIMEOUT;
    }
}

SessionResult SocketTransport::Connect(const std::string& host, unsigned short port) {
    if (!StartSockets()) return SESSION_NET_DOWN;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = NULL;
    char service[8];
    wsprintfA(service, "%u", (unsigned)port);
    int rc = getaddrinfo(host.c_str(), service, &hints, &list);
    if (rc != 0) return rc == WSAENETDOWN ? SESSION_NET_DOWN : SESSION_NO_CONNECTION;
    SessionResult result = SESSION_NO_CONNECTION;
    for (addrinfo* a = list; a != NULL && result != SESSION_OK; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            result = SocketError(WSAGetLastError());
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        m_Socket = s;
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) == 0) {
            result = SESSION_OK;
        } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
            result = SocketError(WSAGetLastError());
        } else if ((result = Wait(true)) == SESSION_OK) {
            int error = 0, len = sizeof(error);
            getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &len);
            if (error != 0) result = SocketError(error);
        }
        if (result != SESSION_OK) {
            closesocket(s);
            m_Socket = INVALID_SOCKET;
            if (result == SESSION_TIMEOUT || result == SESSION_CANCELLED) break;
        }
    }
    freeaddrinfo(list);
    return result;
}

int SocketTransport::RawRead(char* buffer, int max) {
    SessionResult r = Wait(false);
    if (r != SESSION_OK) {
        switch (r) {
        case SESSION_TIMEOUT: return -POP3_TIMEOUT;
        case SESSION_CANCELLED: return -POP3_CANCELLED;
        default: return -POP3_IO;
        }
    }
    int n = recv(m_Socket, buffer, max, 0);
    if (n == 0) return -POP3_CLOSED;
    if (n < 0) return -POP3_IO;
    return n;
}

SessionResult SocketTransport::RawWrite(const char* data, size_t length) {
    while (length > 0) {
        SessionResult r = Wait(true);
        if (r != SESSION_OK) return r;
        int n = send(m_Socket, data, (int)(length > 65536 ? 65536 : length), 0);
        if (n < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return SocketError(WSAGetLastError());
        }
        data += n;
        length -= (size_t)n;
    }
    return SESSION_OK;
}


// ---- TLS

TlsTransport::~TlsTransport() {
    if (m_HaveCtx) DeleteSecurityContext(&m_Ctx);
    if (m_HaveCred) FreeCredentialsHandle(&m_Cred);
}

SessionResult TlsTransport::Receive() {
    if (m_In.size() >= kMaxTlsBuffer) return SESSION_TLS_FAILED;
    char chunk[8192];
    int n = m_Socket.RawRead(chunk, sizeof(chunk));
    if (n == -POP3_TIMEOUT) return SESSION_TIMEOUT;
    if (n == -POP3_CANCELLED) return SESSION_CANCELLED;
    if (n <= 0) return SESSION_TLS_FAILED;
    m_In.insert(m_In.end(), chunk, chunk + n);
    return SESSION_OK;
}

SessionResult TlsTransport::Handshake() {
    SCHANNEL_CRED cred = {};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // The certificate is checked below, by the program, not by Schannel.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    TimeStamp expiry;
    if (AcquireCredentialsHandleA(NULL, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, NULL, &cred, NULL, NULL, &m_Cred,
                                  &expiry) != SEC_E_OK)
        return SESSION_TLS_FAILED;
    m_HaveCred = true;
    const DWORD flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                        ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                        ISC_REQ_MANUAL_CRED_VALIDATION;
    bool first = true;
    for (int rounds = 0; rounds < 64; ++rounds) {
        SecBuffer inBuf[2] = {{(ULONG)m_In.size(), SECBUFFER_TOKEN, m_In.data()}, {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, inBuf};
        SecBuffer outBuf[1] = {{0, SECBUFFER_TOKEN, NULL}};
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, outBuf};
        ULONG attributes = 0;
        SECURITY_STATUS s = InitializeSecurityContextA(&m_Cred, first ? NULL : &m_Ctx, (SEC_CHAR*)m_Host.c_str(),
                                                       flags, 0, 0, first ? NULL : &inDesc, 0,
                                                       &m_Ctx, &outDesc, &attributes, &expiry);
        if (first && (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED)) m_HaveCtx = true;
        first = false;
        if (s == SEC_E_INCOMPLETE_MESSAGE) {
            if (outBuf[0].pvBuffer) FreeContextBuffer(outBuf[0].pvBuffer);
            SessionResult r = Receive();
            if (r != SESSION_OK) return r;
            continue;
        }
        if (outBuf[0].cbBuffer > 0 && outBuf[0].pvBuffer != NULL) {
            SessionResult r = m_Socket.RawWrite((const char*)outBuf[0].pvBuffer, outBuf[0].cbBuffer);
            FreeContextBuffer(outBuf[0].pvBuffer);
            if (r != SESSION_OK) return r;
        }
        if (s != SEC_E_OK && s != SEC_I_CONTINUE_NEEDED) return SESSION_TLS_FAILED;
        // What the last token did not use stays for the next round or the data.
        if (inBuf[1].BufferType == SECBUFFER_EXTRA && inBuf[1].cbBuffer > 0 && inBuf[1].cbBuffer <= m_In.size())
            m_In.erase(m_In.begin(), m_In.end() - inBuf[1].cbBuffer);
        else
            m_In.clear();
        if (s == SEC_E_OK) {
            if (QueryContextAttributesA(&m_Ctx, SECPKG_ATTR_STREAM_SIZES, &m_Sizes) != SEC_E_OK)
                return SESSION_TLS_FAILED;
            SessionResult r = VerifyServer();
            if (r == SESSION_OK) m_Active = true;
            return r;
        }
        if (m_In.empty()) {
            SessionResult r = Receive();
            if (r != SESSION_OK) return r;
        }
    }
    return SESSION_TLS_FAILED;
}

SessionResult TlsTransport::VerifyServer() {
    PCCERT_CONTEXT cert = NULL;
    if (QueryContextAttributesA(&m_Ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || cert == NULL)
        return SESSION_CERT_REFUSED;
    LPSTR usages[] = {(LPSTR)szOID_PKIX_KP_SERVER_AUTH};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = NULL;
    SessionResult result = SESSION_CERT_REFUSED;
    if (CertGetCertificateChain(NULL, cert, NULL, cert->hCertStore, &chainPara,
                                CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, NULL, &chain) && chain != NULL) {
        std::wstring name(m_Host.size() + 1, L'\0');
        int n = MultiByteToWideChar(CP_ACP, 0, m_Host.c_str(), -1, &name[0], (int)name.size());
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = &name[0];
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof(status);
        // The chain's own verdict too: a chain that ends at a CA nobody
        // trusts (the server sent only its own certificate) is partial, and
        // the policy check alone lets that pass here.
        if (n > 0 && chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
            CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0)
            result = SESSION_OK;
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(cert);
    return result;
}

int TlsTransport::Read(char* buffer, int max) {
    while (m_PlainPos >= m_Plain.size()) {
        m_Plain.clear();
        m_PlainPos = 0;
        if (!m_In.empty()) {
            SecBuffer b[4] = {{(ULONG)m_In.size(), SECBUFFER_DATA, m_In.data()},
                              {0, SECBUFFER_EMPTY, NULL},
                              {0, SECBUFFER_EMPTY, NULL},
                              {0, SECBUFFER_EMPTY, NULL}};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
            SECURITY_STATUS s = DecryptMessage(&m_Ctx, &desc, 0, NULL);
            if (s == SEC_E_OK) {
                std::vector<char> extra;
                for (SecBuffer& x : b) {
                    if (x.BufferType == SECBUFFER_DATA && x.pvBuffer) m_Plain.append((char*)x.pvBuffer, x.cbBuffer);
                    if (x.BufferType == SECBUFFER_EXTRA && x.pvBuffer)
                        extra.assign((char*)x.pvBuffer, (char*)x.pvBuffer + x.cbBuffer);
                }
                m_In.swap(extra);
                continue;
            }
            if (s == SEC_I_CONTEXT_EXPIRED) return -POP3_CLOSED;
            if (s != SEC_E_INCOMPLETE_MESSAGE) return -POP3_IO;
        }
        SessionResult r = Receive();
        if (r == SESSION_TIMEOUT) return -POP3_TIMEOUT;
        if (r == SESSION_CANCELLED) return -POP3_CANCELLED;
        if (r != SESSION_OK) return m_In.empty() ? -POP3_CLOSED : -POP3_IO;
    }
    size_t n = m_Plain.size() - m_PlainPos;
    if (n > (size_t)max) n = (size_t)max;
    memcpy(buffer, m_Plain.data() + m_PlainPos, n);
    m_PlainPos += n;
    return (int)n;
}

SessionResult TlsTransport::Write(const char* data, size_t length) {
    if (!m_Active) return SESSION_TLS_FAILED;
    std::vector<char> record(m_Sizes.cbHeader + m_Sizes.cbMaximumMessage + m_Sizes.cbTrailer);
    while (length > 0) {
        ULONG n = (ULONG)(length > m_Sizes.cbMaximumMessage ? m_Sizes.cbMaximumMessage : length);
        memcpy(record.data() + m_Sizes.cbHeader, data, n);
        SecBuffer b[4] = {{m_Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                          {n, SECBUFFER_DATA, record.data() + m_Sizes.cbHeader},
                          {m_Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + m_Sizes.cbHeader + n},
                          {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
        SECURITY_STATUS s = EncryptMessage(&m_Ctx, 0, &desc, 0);
        if (s != SEC_E_OK) return SESSION_TLS_FAILED;
        SessionResult r = m_Socket.RawWrite(record.data(), b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
        if (r != SESSION_OK) return r;
        data += n;
        length -= n;
    }
    return SESSION_OK;
}

}  // namespace pigeonry
