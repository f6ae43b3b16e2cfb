// Where a user listens, as the status records of the stand-in say it: from
// what the user's login reported and the address the server saw it at.
// Only loopback addresses ever go out: no test is ever sent elsewhere.
// Plain C++, no system headers.
#pragma once

#include <cstdint>
#include <string>

#include "wire/packet_format.h"

namespace record {

// Login session flags the record's capability word is made of.
constexpr uint16_t kSessionAcceptsRelay = 0x0001;   // the client takes relayed connections
constexpr uint16_t kSessionEnhanced = 0x0004;       // its encryption is enhanced

// Capability word (link flags bits 16..31).
constexpr uint16_t kCapAcceptsRelay = 0x0001;
constexpr uint16_t kCapEnhanced = 0x0004;

constexpr uint32_t kListedByPeer = 0x100;            // link flags bit 8
constexpr uint32_t kLoopback = 0x0100007F;           // 127.0.0.1, network order
// The login carries no protocol byte; whoever logs in this way writes the
// protocol 2 hello and understands packed text.
constexpr uint8_t kProtocol = 2;

struct StatusHead {
    uint32_t address = 0;          // network order
    uint16_t port = 0;
    uint32_t linkFlags = 0;
    uint32_t secondAddress = 0;    // network order, 0 when none
    uint8_t protocol = 0;
    std::string addressText;       // dotted text of address
};

inline bool IsLoopback(uint32_t networkOrder) { return (networkOrder & 0xFF) == 127; }
std::string Dotted(uint32_t networkOrder);

// seen: the address the server sees the user's session at (network order).
StatusHead MakeStatusHead(const packet::LoginBody& login, uint32_t seen);

}  // namespace record
