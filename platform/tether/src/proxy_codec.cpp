// Proxy negotiation messages.
#include "proxy_codec.h"

#include <cstdio>
#include <cstring>

namespace tether {
namespace proxy {

std::string base64(const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
        out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += t[v & 63];
    }
    if (in.size() - i == 1) {
        uint32_t v = p[i] << 16;
        out += t[v >> 18]; out += t[(v >> 12) & 63]; out += "==";
    } else if (in.size() - i == 2) {
        uint32_t v = p[i] << 16 | p[i + 1] << 8;
        out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += '=';
    }
    return out;
}

bool socks4_request(uint32_t ipv4, uint16_t port, const std::string& user, std::vector<uint8_t>& out) {
    if (user.size() > 255 || user.find('\0') != std::string::npos) return false;
    out = {4, 1, uint8_t(port >> 8), uint8_t(port)};
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&ipv4);   // network order in memory
    out.insert(out.end(), a, a + 4);
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(0);
    return true;
}

Reply socks4_reply(const uint8_t r[kSocks4ReplyLen]) {
    if (r[0] != 0) return Reply::malformed;
    switch (r[1]) {
    case 0x5A: return Reply::ok;
    case 0x5B: return Reply::refused;
    case 0x5C:          // no ident server to ask
    case 0x5D: return Reply::auth_failed;   // ident does not confirm the user
    default: return Reply::malformed;
    }
}

std::vector<uint8_t> socks5_greeting(bool with_password) {
    if (with_password) return {5, 2, 0x00, 0x02};
    return {5, 1, 0x00};
}

Reply socks5_choice(const uint8_t r[kSocks5ChoiceLen], bool offered_password, bool* use_password) {
    *use_password = false;
    if (r[0] != 5) return Reply::malformed;
    if (r[1] == 0x00) return Reply::ok;
    if (r[1] == 0x02 && offered_password) {
        *use_password = true;
        return Reply::ok;
    }
    if (r[1] == 0xFF) return Reply::auth_failed;   // none of our methods: it wants credentials
    return Reply::malformed;
}

bool socks5_userpass(const std::string& user, const std::string& pass, std::vector<uint8_t>& out) {
    if (user.empty() || user.size() > 255 || pass.size() > 255) return false;
    out = {1, uint8_t(user.size())};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(uint8_t(pass.size()));
    out.insert(out.end(), pass.begin(), pass.end());
    return true;
}

Reply socks5_auth_reply(const uint8_t r[kSocks5AuthReplyLen]) {
    if (r[0] != 1) return Reply::malformed;
    return r[1] == 0 ? Reply::ok : Reply::auth_failed;
}

namespace {

bool dotted_ipv4(const std::string& s, uint8_t out[4]) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    out[0] = uint8_t(a); out[1] = uint8_t(b); out[2] = uint8_t(c); out[3] = uint8_t(d);
    return true;
}

}  // namespace

bool socks5_connect(const std::string& host, uint16_t port, std::vector<uint8_t>& out) {
    uint8_t ip[4];
    out = {5, 1, 0};
    if (dotted_ipv4(host, ip)) {
        out.push_back(1);
        out.insert(out.end(), ip, ip + 4);
    } else {
        if (host.empty() || host.size() > 255 || host.find('\0') != std::string::npos) return false;
        out.push_back(3);
        out.push_back(uint8_t(host.size()));
        out.insert(out.end(), host.begin(), host.end());
    }
    out.push_back(uint8_t(port >> 8));
    out.push_back(uint8_t(port));
    return true;
}

Reply socks5_reply(const uint8_t h[kSocks5ReplyHead], size_t* rest) {
    *rest = 0;
    if (h[0] != 5 || h[2] != 0) return Reply::malformed;
    switch (h[3]) {
    case 1: *rest = 3 + 2; break;          // IPv4: 4 bytes, one already read
    case 4: *rest = 15 + 2; break;         // IPv6
    case 3: *rest = size_t(h[4]) + 2; break;   // domain: its length byte was read
    default: return Reply::malformed;
    }
    switch (h[1]) {
    case 0: return Reply::ok;
    case 3:                                // network unreachable
    case 4:                                // host unreachable
    case 5: return Reply::unreachable;     // connection refused by the target
    case 1: case 2: case 6: case 7: case 8: return Reply::refused;
    default: return Reply::malformed;
    }
}

bool http_connect_request(const std::string& host, uint16_t port, const std::string& user,
                          const std::string& pass, std::string& out) {
    for (char c : host)
        if (c == '\r' || c == '\n' || c == ' ' || c == '\0') return false;
    if (host.empty() || host.size() > 255) return false;
    // Basic authentication cannot carry a colon in the user name, nor line breaks.
    if (user.find(':') != std::string::npos) return false;
    for (const std::string* s : {&user, &pass})
        for (char c : *s)
            if (c == '\r' || c == '\n' || c == '\0') return false;
    char target[300];
    std::snprintf(target, sizeof target, "%s:%u", host.c_str(), unsigned(port));
    out = "CONNECT ";
    out += target;
    out += " HTTP/1.0\r\nHost: ";
    out += target;
    out += "\r\n";
    if (!user.empty()) {
        out += "Proxy-Authorization: Basic ";
        out += base64(user + ":" + pass);
        out += "\r\n";
    }
    out += "\r\n";
    return true;
}

void HttpReplyReader::feed(char c) {
    if (done_ || failed_) return;
    if (head_.size() >= kMaxHead) {
        failed_ = true;
        return;
    }
    head_ += c;
    size_t n = head_.size();
    bool end = (n >= 4 && head_.compare(n - 4, 4, "\r\n\r\n") == 0) ||
               (n >= 2 && head_.compare(n - 2, 2, "\n\n") == 0);
    if (!end) return;
    done_ = true;
    // Status line: HTTP/1.x SP code SP reason
    int major = 0, minor = 0, code = 0;
    if (std::sscanf(head_.c_str(), "HTTP/%d.%d %d", &major, &minor, &code) != 3 || major != 1 ||
        code < 100 || code > 999) {
        failed_ = true;
        return;
    }
    status_ = code;
}

Reply HttpReplyReader::result() const {
    if (failed_ || !done_) return Reply::malformed;
    if (status_ >= 200 && status_ < 300) return Reply::ok;
    // Some proxies answer bad credentials with 401 instead of 407.
    if (status_ == 407 || status_ == 401) return Reply::auth_failed;
    if (status_ == 502 || status_ == 503 || status_ == 504) return Reply::unreachable;
    return Reply::refused;
}

}  // namespace proxy
}  // namespace tether
