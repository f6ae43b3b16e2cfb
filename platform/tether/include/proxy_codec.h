// SOCKS4, SOCKS5 (RFC 1928, RFC 1929) and HTTP CONNECT messages. No Win32
// header: the proxy's answers are outside input and are fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tether {
namespace proxy {

enum class Reply { ok, refused, auth_failed, unreachable, malformed };

std::string base64(const std::string& in);

// SOCKS4: the target as an IPv4 address (network order) and the user id.
bool socks4_request(uint32_t ipv4, uint16_t port, const std::string& user, std::vector<uint8_t>& out);
constexpr size_t kSocks4ReplyLen = 8;
Reply socks4_reply(const uint8_t r[kSocks4ReplyLen]);

// SOCKS5: greeting, the server's method choice, user and password, connect, reply.
std::vector<uint8_t> socks5_greeting(bool with_password);
constexpr size_t kSocks5ChoiceLen = 2;
// *use_password is set when the server chose user-and-password.
Reply socks5_choice(const uint8_t r[kSocks5ChoiceLen], bool offered_password, bool* use_password);
bool socks5_userpass(const std::string& user, const std::string& pass, std::vector<uint8_t>& out);
constexpr size_t kSocks5AuthReplyLen = 2;
Reply socks5_auth_reply(const uint8_t r[kSocks5AuthReplyLen]);
// A dotted IPv4 target goes as an address, a name as a domain (at most 255).
bool socks5_connect(const std::string& host, uint16_t port, std::vector<uint8_t>& out);
constexpr size_t kSocks5ReplyHead = 5;   // VER REP RSV ATYP and the first address byte
// How many bytes of the reply follow the head (address rest and port).
Reply socks5_reply(const uint8_t head[kSocks5ReplyHead], size_t* rest);

// HTTP CONNECT with Basic authentication when a user is given.
bool http_connect_request(const std::string& host, uint16_t port, const std::string& user,
                          const std::string& pass, std::string& out);

// The proxy's answer, read one byte at a time so that nothing of the tunnel
// is consumed: feed until done() (the blank line) or failed().
class HttpReplyReader {
public:
    static constexpr size_t kMaxHead = 8192;
    void feed(char c);
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    int status() const { return status_; }
    Reply result() const;

private:
    std::string head_;
    bool done_ = false;
    bool failed_ = false;
    int status_ = 0;
};

}  // namespace proxy
}  // namespace tether
