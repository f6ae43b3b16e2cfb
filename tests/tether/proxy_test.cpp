// Each proxy channel through a real proxy on 127.0.0.1 (started by
// proxies.sh, see CMakeLists.txt): dante for SOCKS4 and SOCKS5, microsocks
// for SOCKS5 with user and password, tinyproxy for HTTP CONNECT with Basic
// authentication. A proxy whose program is not installed is skipped.
#include "net_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

SocketsUp g_up;

struct Proxies {
    bool loaded = false;
    std::string error;
    std::map<std::string, std::string> v;
    Proxies() {
        const char* path = std::getenv("VANTRY_PROXY_INFO");
        if (!path || !*path) {
            error = "VANTRY_PROXY_INFO is not set: run through ctest, or start tests/tether/proxies.sh "
                    "start DIR and set VANTRY_PROXY_INFO=DIR/ports";
            return;
        }
        std::ifstream in(path);
        if (!in) {
            error = std::string("cannot read ") + path;
            return;
        }
        std::string name, value;
        while (in >> name >> value) v[name] = value;
        loaded = true;
    }
    // 0 with the reason when the proxy cannot be used.
    WORD port(const char* name, std::string* why) const {
        auto it = v.find(name);
        if (it == v.end()) { *why = std::string(name) + " not listed"; return 0; }
        if (it->second == "absent") { *why = std::string(name) + " is not installed"; return 0; }
        if (it->second == "failed") { *why = std::string(name) + " did not start"; return 0; }
        return WORD(std::atoi(it->second.c_str()));
    }
    std::string get(const char* name) const {
        auto it = v.find(name);
        return it == v.end() ? std::string() : it->second;
    }
};

const Proxies& proxies() {
    static Proxies p;
    return p;
}

// A target behind the proxy: echoes one line back, upper-cased, and then
// sends a greeting of its own, to show the tunnel carries both ways.
class Target {
public:
    STcpChannel listener{tag(), 0, inet_addr("127.0.0.1")};
    WORD port = 0;
    Target() {
        EXPECT_TRUE(listener.Listen());
        DWORD a;
        listener.GetSockName(a, port);
        thread_ = std::thread([this] {
            try {
                STcpChannel c(tag(4));
                listener.Accept(&c, 15000);
                char buf[5];
                c.Read(buf, 5, 10000);
                for (char& ch : buf) ch = char(toupper(ch));
                c.Write(buf, 5, 5000);
                c.Write("!", 1, 5000);
                char done;
                c.Read(&done, 1, 10000);
            } catch (NetException&) {
            }
        });
    }
    ~Target() {
        listener.Cancel();
        thread_.join();
    }

private:
    std::thread thread_;
};

void talk(STcpChannel& ch) {
    ch.Write("hello", 5, 5000);
    char back[6] = {};
    ch.Read(back, 6, 5000);
    EXPECT_EQ(std::string(back, 6), "HELLO!");
    ch.Write("x", 1, 5000);
}

int code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (NetException& e) {
        return e.GetCode();
    }
    return 0;
}

#define NEED(name, portvar)                                        \
    ASSERT_TRUE(proxies().loaded) << proxies().error;              \
    std::string why;                                               \
    WORD portvar = proxies().port(name, &why);                     \
    if (!portvar) {                                                \
        if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why; \
        FAIL() << why;                                             \
    }

TEST(Proxy, Socks4ThroughDante) {
    NEED("dante", port);
    Target t;
    CSocksChannel ch(tag(1), 0, "127.0.0.1", port, "someone", "");
    ch.Connect("127.0.0.1", t.port, 10000);
    EXPECT_EQ(ch.GetState().type, NET_TYPE_SOCKS4);
    EXPECT_EQ(ch.GetState().peerPort, port);   // the socket's far end is the proxy
    talk(ch);
}

TEST(Proxy, Socks5ThroughDante) {
    NEED("dante", port);
    Target t;
    CSocksChannel ch(tag(1), 1, "127.0.0.1", port, "", "");
    ch.Connect("127.0.0.1", t.port, 10000);
    EXPECT_EQ(ch.GetState().type, NET_TYPE_SOCKS5);
    talk(ch);
}

TEST(Proxy, SocksRefusalsByDante) {
    NEED("dante", port);
    // The proxy's rules block port 9.
    for (int type : {0, 1}) {
        CSocksChannel ch(tag(), type, "127.0.0.1", port, "", "");
        EXPECT_EQ(code_of([&] { ch.Connect("127.0.0.1", 9, 10000); }), NET_PROXY_REFUSED) << type;
    }
}

TEST(Proxy, Socks5WithPasswordThroughMicrosocks) {
    NEED("microsocks", port);
    Target t;
    CSocksChannel ch(tag(1), 1, "127.0.0.1", port, proxies().get("user").c_str(), proxies().get("password").c_str());
    ch.Connect("127.0.0.1", t.port, 10000);
    talk(ch);
}

TEST(Proxy, Socks5WrongPasswordHasItsOwnCode) {
    NEED("microsocks", port);
    struct { const char* what; const char* user; const char* pass; } cases[] = {
        {"wrong password", "vantry", "not-the-password"},
        {"no credentials offered", "", ""},
    };
    for (auto& c : cases) {
        CSocksChannel ch(tag(), 1, "127.0.0.1", port, c.user, c.pass);
        EXPECT_EQ(code_of([&] { ch.Connect("127.0.0.1", 80, 10000); }), NET_PROXY_AUTH) << c.what;
    }
}

TEST(Proxy, HttpConnectThroughTinyproxy) {
    NEED("tinyproxy", port);
    Target t;
    SHttpChannel ch(tag(1), "127.0.0.1", port, proxies().get("user").c_str(), proxies().get("password").c_str());
    ch.Connect("127.0.0.1", t.port, 10000);
    EXPECT_EQ(ch.GetState().type, NET_TYPE_HTTP);
    talk(ch);
}

TEST(Proxy, HttpWrongPasswordHasItsOwnCode) {
    NEED("tinyproxy", port);
    struct { const char* what; const char* user; const char* pass; } cases[] = {
        {"wrong password", "vantry", "wrong"},
        {"no credentials", "", ""},
    };
    for (auto& c : cases) {
        SHttpChannel ch(tag(), "127.0.0.1", port, c.user, c.pass);
        EXPECT_EQ(code_of([&] { ch.Connect("127.0.0.1", 80, 10000); }), NET_PROXY_AUTH) << c.what;
    }
}

TEST(Proxy, AProxyThatIsNotThereIsUnreachable) {
    STcpChannel probe(tag(), 0, inet_addr("127.0.0.1"));
    ASSERT_TRUE(probe.Listen());
    DWORD a;
    WORD closed;
    probe.GetSockName(a, closed);
    probe.Close();
    CSocksChannel s(tag(), 1, "127.0.0.1", closed, "", "");
    EXPECT_EQ(code_of([&] { s.Connect("127.0.0.1", 80, 3000); }), NET_UNREACHABLE);
    SHttpChannel h(tag(), "127.0.0.1", closed, "", "");
    EXPECT_EQ(code_of([&] { h.Connect("127.0.0.1", 80, 3000); }), NET_UNREACHABLE);
}

// A proxy that accepts and then says nothing: the time limit covers the whole negotiation.
TEST(Proxy, SilentProxyTimesOut) {
    STcpChannel silent(tag(), 0, inet_addr("127.0.0.1"));
    ASSERT_TRUE(silent.Listen());
    DWORD a;
    WORD port;
    silent.GetSockName(a, port);
    std::thread t([&] {
        STcpChannel c(tag());
        try {
            silent.Accept(&c, 5000);
            char b[1000];
            c.Read(b, sizeof b, 5000);   // takes the request and answers nothing
        } catch (NetException&) {
        }
    });
    CSocksChannel s(tag(), 0, "127.0.0.1", port, "", "");
    DWORD t0 = GetTickCount();
    EXPECT_EQ(code_of([&] { s.Connect("127.0.0.1", 80, 300); }), NET_TIMEOUT);
    EXPECT_LT(GetTickCount() - t0, 3000u);
    s.Close();
    silent.Cancel();
    t.join();
}

}  // namespace
