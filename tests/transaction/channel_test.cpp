// The channel factory of transactions: each proxy setting and switch gives
// the channel that goes to the right place, proven by where it connects
// and what it says there first.
#include "tx_fixture.h"

#include <proxy_channel.h>

#include "settings/connection_settings.h"
#include "transaction/transaction.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

enum Place { TARGET, SOCKS4, SOCKS5, HTTP, HTTPS, kPlaces };
const char* kPlaceName[] = {"target", "SOCKS4", "SOCKS5", "HTTP", "HTTPS"};

struct Listeners {
    std::unique_ptr<STcpChannel> at[kPlaces];
    WORD port[kPlaces] = {};
    Listeners() {
        for (int i = 0; i < kPlaces; ++i) {
            at[i].reset(new STcpChannel(tag(), 0, inet_addr("127.0.0.1")));
            EXPECT_TRUE(at[i]->Listen());
            DWORD a;
            at[i]->GetSockName(a, port[i]);
        }
    }
    // Each proxy type at an address and port of its own.
    void Fill(SConnectionSettings& s) {
        s.m_Socks4Address = s.m_Socks5Address = s.m_HttpAddress = s.m_HttpsAddress = "127.0.0.1";
        s.m_Socks4Port = port[SOCKS4];
        s.m_Socks5Port = port[SOCKS5];
        s.m_HttpPort = port[HTTP];
        s.m_HttpsPort = port[HTTPS];
    }
};

struct FactoryCase {
    const char* what;
    BOOL useProxy;
    DWORD type;
    BOOL noHttp, noProxy;
    Place goesTo;
};

TEST(CreateChannel, EachSettingConnectsWhereItShould) {
    const FactoryCase cases[] = {
        {"no proxy", FALSE, PROXY_SOCKS5, FALSE, FALSE, TARGET},
        {"SOCKS4", TRUE, PROXY_SOCKS4, FALSE, FALSE, SOCKS4},
        {"SOCKS5", TRUE, PROXY_SOCKS5, FALSE, FALSE, SOCKS5},
        {"HTTP", TRUE, PROXY_HTTP, FALSE, FALSE, HTTP},
        {"HTTPS as HTTP CONNECT at its own address", TRUE, PROXY_HTTPS, FALSE, FALSE, HTTPS},
        {"SOCKS5 with noHttp", TRUE, PROXY_SOCKS5, TRUE, FALSE, SOCKS5},
        {"HTTP with noHttp", TRUE, PROXY_HTTP, TRUE, FALSE, TARGET},
        {"HTTPS with noHttp", TRUE, PROXY_HTTPS, TRUE, FALSE, TARGET},
        {"SOCKS4 with noProxy", TRUE, PROXY_SOCKS4, FALSE, TRUE, TARGET},
        {"HTTP with noProxy", TRUE, PROXY_HTTP, FALSE, TRUE, TARGET},
    };
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Listeners l;
        SConnectionSettings s;
        s.m_bUseProxy = c.useProxy;
        s.m_ProxyType = c.type;
        l.Fill(s);
        NET_INFO t = {1, 1, REQ_CHAT, 50001};
        std::unique_ptr<SNetChannel> ch(STransaction::CreateChannel(t, &s, c.noHttp, c.noProxy));
        ASSERT_TRUE(ch);
        EXPECT_EQ(ch->GetInfo().kind, 1u);
        EXPECT_EQ(ch->GetInfo().code, REQ_CHAT);
        EXPECT_EQ(ch->GetInfo().uid, 50001u);
        CSocksChannel* socks = dynamic_cast<CSocksChannel*>(ch.get());
        SHttpChannel* http = dynamic_cast<SHttpChannel*>(ch.get());
        EXPECT_EQ(socks != NULL, c.goesTo == SOCKS4 || c.goesTo == SOCKS5);
        EXPECT_EQ(http != NULL, c.goesTo == HTTP || c.goesTo == HTTPS);
        if (socks) {
            EXPECT_EQ(socks->GetType(), c.goesTo == SOCKS4 ? 0 : 1);
        }

        // Connect to the target; a proxy's first words show up at its listener.
        WORD target = l.port[TARGET];
        std::thread dial([&] {
            try {
                ch->Connect("127.0.0.1", target, 5000);
            } catch (NetException&) {
            }
        });
        STcpChannel got(tag(4));
        bool accepted = false;
        try {
            l.at[c.goesTo]->Accept(&got, 5000);
            accepted = true;
        } catch (NetException&) {
        }
        EXPECT_TRUE(accepted) << "nothing came to " << kPlaceName[c.goesTo];
        if (accepted && c.goesTo != TARGET) {
            char first[64] = {};
            DWORD n = 0;
            try {
                n = got.ReadSome(first, sizeof first - 1, 5000);
            } catch (NetException&) {
            }
            ASSERT_GT(n, 0u);
            if (c.goesTo == SOCKS4) {
                EXPECT_EQ(first[0], 4);
            }
            if (c.goesTo == SOCKS5) {
                EXPECT_EQ(first[0], 5);
            }
            if (c.goesTo == HTTP || c.goesTo == HTTPS) {
                std::string line(first, n);
                EXPECT_EQ(line.rfind("CONNECT 127.0.0.1:" + std::to_string(target), 0), 0u) << line;
            }
        }
        ch->Cancel();
        dial.join();
        // Nobody else was dialled.
        for (int p = 0; p < kPlaces; ++p) {
            if (p == c.goesTo) continue;
            STcpChannel other(tag(4));
            bool more = true;
            try {
                l.at[p]->Accept(&other, 0);
            } catch (NetException&) {
                more = false;
            }
            EXPECT_FALSE(more) << kPlaceName[p] << " was dialled too";
        }
    }
}

TEST(CreateChannel, NoSettingsGiveAPlainChannel) {
    NET_INFO t = {3, 1, 0, 1};
    std::unique_ptr<SNetChannel> ch(STransaction::CreateChannel(t, NULL, FALSE, FALSE));
    ASSERT_TRUE(ch);
    EXPECT_TRUE(dynamic_cast<STcpChannel*>(ch.get()));
    EXPECT_FALSE(dynamic_cast<CSocksChannel*>(ch.get()));
    EXPECT_FALSE(dynamic_cast<SHttpChannel*>(ch.get()));
    EXPECT_EQ(ch->GetInfo().kind, 3u);
}

}  // namespace
