/*
 * Holds one set of connection settings, moves it between memory and the registry, and answers
 * which port and proxy to use. Load reads over the current members, so a value that is missing
 * keeps its constructor default or earlier content, apart from the server values, which get
 * defaults of their own. Save writes the server values first and the proxy values after the
 * password has been sealed. The proxy getters pick the address and port slot that belongs to the
 * selected type, after forcing an unknown type to SOCKS5. Copying and comparing work on the
 * members alone, without the registry.
 */
#include "settings/connection_settings.h"

#include <tessel.h>
#include <scoped_handle.h>
#include <quarry_sdb.h>

#include <stdlib.h>
#include <string.h>

namespace {

const DWORD CU = REGROOT_PRODUCT_CU;
// The order is part of the stored data: ServerPortIndex holds the position plus one, so moving an
// entry would change the port of users who saved an index.
const DWORD kPorts[SConnectionSettings::kPortCount] = {80,  443, 21,  20,  23,  13,  25,  37,   53,  70,
                                                       79,  88,  110, 113, 119, 512, 514, 5190, 6667};
const int IDS_DEFAULT_SERVER = 761;

bool ReadText(const char* path, const char* name, CString& out) {
    char buf[256];
    // On failure out is left alone; Load depends on this to keep the value already in the member.
    if (!ReadKey(path, name, buf, sizeof(buf), CU)) return false;
    out = buf;
    return true;
}

bool ReadNumber(const char* path, const char* name, DWORD& out) {
    unsigned long v = 0;
    if (!ReadKey(path, name, v, CU)) return false;
    out = v;
    return true;
}

}  // namespace

SConnectionSettings::SConnectionSettings()
    : m_PortIndex(0), m_bUseProxy(FALSE), m_Socks4Port(1080), m_Socks5Port(1080), m_HttpPort(80), m_HttpsPort(80),
      m_ProxyType(PROXY_SOCKS5), m_bUseFirewall(FALSE), m_ServerPort(0) {}

DWORD SConnectionSettings::ListPort(int index) {
    // Indexes count from 1: 1 gives 80, 3 gives 21 and 19 gives 6667.
    return index >= 1 && index <= kPortCount ? kPorts[index - 1] : 0;
}

DWORD SConnectionSettings::Load() {
    if (!ReadText(NULL, "ServerIP", m_ServerAddress)) m_ServerAddress = GetStrByID(IDS_DEFAULT_SERVER, NULL);
    if (!ReadNumber(NULL, "ServerPort", m_ServerPort)) m_ServerPort = kDefaultServerPort;
    // An index past the end of the list, like a missing one, falls back to 0, which means the
    // server port.
    if (!ReadNumber(NULL, "ServerPortIndex", m_PortIndex) || m_PortIndex > (DWORD)kPortCount) m_PortIndex = 0;

    ScopedRegKey proxy;
    CString proxyKey = GetRegProxy();
    if (RegOpenKeyExA(HKEY_CURRENT_USER, proxyKey, 0, KEY_READ, proxy.Receive()) == ERROR_SUCCESS) {
        proxy.Reset();  // only whether the key is there counts
        int read = 0;
        // ReadNumber fills a DWORD while the members are BOOL, so these copies stand in. They
        // start from the members so that a missing value changes nothing.
        DWORD useProxy = m_bUseProxy, firewall = m_bUseFirewall;
        read += ReadText("Proxy", "Socks4Addr", m_Socks4Address);
        read += ReadNumber("Proxy", "Socks4Port", m_Socks4Port);
        read += ReadText("Proxy", "Socks5Addr", m_Socks5Address);
        read += ReadNumber("Proxy", "Socks5Port", m_Socks5Port);
        read += ReadText("Proxy", "HttpAddr", m_HttpAddress);
        read += ReadNumber("Proxy", "HttpPort", m_HttpPort);
        read += ReadText("Proxy", "HttpsAddr", m_HttpsAddress);
        read += ReadNumber("Proxy", "HttpsPort", m_HttpsPort);
        read += ReadNumber("Proxy", "UserProxyType", m_ProxyType);
        read += ReadText("Proxy", "UserName", m_ProxyUser);
        BYTE stored[1024];
        unsigned long storedLen = 0;
        bool havePass = ReadKey("Proxy", "UserPass", (void*)stored, sizeof(stored), storedLen, CU) != 0;
        read += havePass;
        read += ReadNumber("Proxy", "UseProxy", useProxy);
        read += ReadNumber("Proxy", "UseFireWall", firewall);
        m_bUseProxy = useProxy != 0;
        m_bUseFirewall = firewall != 0;
        // Thirteen is the number of proxy values read above, so the password is replaced only when
        // the record is complete. With fewer, the values that were found still apply and the
        // password in memory stays. A value added to the record must raise this number.
        if (read == 13) {
            m_ProxyPassword.Empty();
            BYTE* plain = NULL;
            DWORD plainLen = 0;
            // The password is kept under the Windows user's data protection.
            if (storedLen >= 2 && SDB::UnprotectSecret(stored, storedLen, &plain, &plainLen) == 0) {
                // Save seals the terminator too, hence the extra 1: "abc" comes back as 4 bytes
                // and strnlen gives 3. The bound by plainLen covers data without a terminator.
                if (plainLen > 0 && plainLen <= (DWORD)kMaxPassword + 1)
                    m_ProxyPassword = CString(reinterpret_cast<char*>(plain), (int)strnlen((char*)plain, plainLen));
                // The clear text is wiped before the block returns to the heap, where it could
                // otherwise linger.
                SecureZeroMemory(plain, plainLen);
                free(plain);
            }
        }
    }
    // Taken before the correction, so the caller can see that the stored type was out of range: a
    // stored 7 returns 7 while the member becomes PROXY_SOCKS5.
    DWORD asRead = m_ProxyType;
    FixProxyType();
    return asRead;
}

void SConnectionSettings::Save() {
    WriteKey(NULL, "ServerIP", (LPCSTR)m_ServerAddress, CU);
    WriteKey(NULL, "ServerPort", (unsigned long)m_ServerPort, CU);
    WriteKey(NULL, "ServerPortIndex", (unsigned long)m_PortIndex, CU);

    // Cut to the length that Load accepts; a longer password would be sealed here and then dropped
    // on reading.
    CString pass = m_ProxyPassword.Left(kMaxPassword);
    BYTE* sealed = NULL;
    DWORD sealedLen = 0;
    // Sealing comes before the first proxy write, so a failure leaves the previous proxy record
    // whole instead of mixing old and new values. The server values above are already written by
    // then.
    if (SDB::ProtectSecret(reinterpret_cast<const BYTE*>((LPCSTR)pass), (DWORD)pass.GetLength() + 1, &sealed,
                           &sealedLen) != 0)
        return;

    WriteKey("Proxy", "Socks4Addr", (LPCSTR)m_Socks4Address, CU);
    WriteKey("Proxy", "Socks4Port", (unsigned long)m_Socks4Port, CU);
    WriteKey("Proxy", "Socks5Addr", (LPCSTR)m_Socks5Address, CU);
    WriteKey("Proxy", "Socks5Port", (unsigned long)m_Socks5Port, CU);
    WriteKey("Proxy", "HttpAddr", (LPCSTR)m_HttpAddress, CU);
    WriteKey("Proxy", "HttpPort", (unsigned long)m_HttpPort, CU);
    WriteKey("Proxy", "HttpsAddr", (LPCSTR)m_HttpsAddress, CU);
    WriteKey("Proxy", "HttpsPort", (unsigned long)m_HttpsPort, CU);
    WriteKey("Proxy", "UserProxyType", (unsigned long)m_ProxyType, CU);
    WriteKey("Proxy", "UserName", (LPCSTR)m_ProxyUser, CU);
    WriteKey("Proxy", "UserPass", (void*)sealed, sealedLen, CU);
    WriteKey("Proxy", "UseProxy", (unsigned long)(m_bUseProxy ? 1 : 0), CU);
    WriteKey("Proxy", "UseFireWall", (unsigned long)(m_bUseFirewall ? 1 : 0), CU);
    // The sealed block belongs to this method once ProtectSecret has succeeded.
    free(sealed);
}

DWORD SConnectionSettings::GetPort() {
    // The index is a public member and can be set to anything. It is corrected in place before it
    // is used to index kPorts, which is why this method is not const.
    if (m_PortIndex > (DWORD)kPortCount) m_PortIndex = 0;
    return m_PortIndex == 0 ? m_ServerPort : kPorts[m_PortIndex - 1];
}

BYTE SConnectionSettings::GetFlagsByte() const {
    if (!m_bUseProxy) return 0;
    // SOCKS4 (0) gives 1, SOCKS5 (1) gives 3 and HTTPS (3) gives 7. The mask keeps the type within
    // its seven bits.
    return (BYTE)(1 | ((m_ProxyType & 0x7F) << 1));
}

BOOL SConnectionSettings::IsProxyType(DWORD type) const { return m_bUseProxy && m_ProxyType == type; }

void SConnectionSettings::FixProxyType() {
    // The types run from 0 without gaps and the field is unsigned, so one comparison finds all
    // unknown values.
    if (m_ProxyType > PROXY_HTTPS) m_ProxyType = PROXY_SOCKS5;
}

CString SConnectionSettings::GetProxyAddress() {
    FixProxyType();
    switch (m_ProxyType) {
    case PROXY_SOCKS4: return m_Socks4Address;
    case PROXY_HTTP: return m_HttpAddress;
    case PROXY_HTTPS: return m_HttpsAddress;
    default: return m_Socks5Address;
    }
}

DWORD SConnectionSettings::GetProxyPort() {
    FixProxyType();
    switch (m_ProxyType) {
    case PROXY_SOCKS4: return m_Socks4Port;
    case PROXY_HTTP: return m_HttpPort;
    case PROXY_HTTPS: return m_HttpsPort;
    default: return m_Socks5Port;
    }
}

CString SConnectionSettings::GetProxyTypeName() const {
    // Being const, this cannot correct the type; its default branch names an unknown type SOCKS5,
    // in agreement with FixProxyType.
    switch (m_ProxyType) {
    case PROXY_SOCKS4: return "SOCKS4";
    case PROXY_HTTP: return "HTTP";
    case PROXY_HTTPS: return "HTTPS";
    default: return "SOCKS5";
    }
}

SConnectionSettings& SConnectionSettings::operator=(const SConnectionSettings& other) {
    if (this == &other) return *this;
    m_ServerAddress = other.m_ServerAddress;
    m_ServerPort = other.m_ServerPort;
    m_PortIndex = other.m_PortIndex;
    AssignProxy(other);
    return *this;
}

// Takes over the address and port slots of all four proxy types, not just the selected one, and
// leaves the server address, port and port index untouched.
void SConnectionSettings::AssignProxy(const SConnectionSettings& o) {
    m_bUseProxy = o.m_bUseProxy;
    m_bUseFirewall = o.m_bUseFirewall;
    m_ProxyUser = o.m_ProxyUser;
    m_ProxyPassword = o.m_ProxyPassword;
    m_ProxyType = o.m_ProxyType;
    m_Socks4Address = o.m_Socks4Address;
    m_Socks5Address = o.m_Socks5Address;
    m_HttpAddress = o.m_HttpAddress;
    m_HttpsAddress = o.m_HttpsAddress;
    m_Socks4Port = o.m_Socks4Port;
    m_Socks5Port = o.m_Socks5Port;
    m_HttpPort = o.m_HttpPort;
    m_HttpsPort = o.m_HttpsPort;
}

BOOL SConnectionSettings::IsEqual(const SConnectionSettings& o) const {
    // The negations reduce each BOOL to 0 or 1, so two different nonzero values count as equal.
    if (m_PortIndex != o.m_PortIndex || !m_bUseFirewall != !o.m_bUseFirewall || !m_bUseProxy != !o.m_bUseProxy)
        return FALSE;
    // With the proxy off on both sides, leftover proxy values make no difference.
    if (!m_bUseProxy) return TRUE;
    if (m_ProxyUser != o.m_ProxyUser || m_ProxyPassword != o.m_ProxyPassword || m_ProxyType != o.m_ProxyType)
        return FALSE;
    // The getters may correct the type and so are not const; they run on copies. The types are
    // equal by now, so both sides read the same slot.
    SConnectionSettings a = *this, b = o;
    return a.GetProxyAddress() == b.GetProxyAddress() && a.GetProxyPort() == b.GetProxyPort();
}
