/*
 * Chooses the channel class from the proxy settings and the caller's two vetoes, and hands
 * ownership to the caller. Missing settings or an unused proxy lead to plain TCP.
 */
#include "session/channel_factory.h"

#include <proxy_channel.h>

#include "settings/connection_settings.h"

BOOL UsesHttpProxy(const SConnectionSettings* s) {
    return s && (s->IsProxyType(PROXY_HTTP) || s->IsProxyType(PROXY_HTTPS));
}

std::unique_ptr<SNetChannel> CreateNetChannel(const NET_INFO& tag, SConnectionSettings* s, BOOL noHttp,
                                              BOOL noProxy) {
    if (s && s->m_bUseProxy && !noProxy) {
        CString host = s->GetProxyAddress();   // also puts a stray type back to SOCKS5
        WORD port = (WORD)s->GetProxyPort();
        if (UsesHttpProxy(s)) {
            // With noHttp set, control leaves the proxy block for the TCP channel at the end; it
            // does not try SOCKS.
            if (!noHttp)
                return std::unique_ptr<SNetChannel>(
                    new SHttpChannel(tag, host, port, s->m_ProxyUser, s->m_ProxyPassword));
        } else {
            // SOCKS4 passes 0, every other type that gets here passes 1.
            int type = s->m_ProxyType == PROXY_SOCKS4 ? 0 : 1;
            return std::unique_ptr<SNetChannel>(
                new CSocksChannel(tag, type, host, port, s->m_ProxyUser, s->m_ProxyPassword));
        }
    }
    return std::unique_ptr<SNetChannel>(new STcpChannel(tag, 0, 0, 1));
}
