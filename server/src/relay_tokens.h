// The relay's tokens: each is issued for one pair of users and one relay
// service, lets each of the two in once, and lives a bounded time. The
// first leg to come waits (its connection is kept as an opaque pointer)
// until the other side's leg pairs with it or the token runs out. Plain
// C++, no locking: the caller holds its own lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "relay_leg.h"

namespace relay {

struct Limits {
    size_t maxPending = 128;    // tokens waiting, in all
    size_t maxPerAsker = 8;     // tokens waiting that one user asked for
    uint64_t lifeMs = 30000;    // from issue until both legs must be in
};

enum JoinResult {
    JOIN_REFUSED,   // no live token for this pair and service, or this side came already
    JOIN_WAIT,      // the first leg: kept until its partner comes or it withdraws
    JOIN_PAIRED,    // the second leg: the token is used up, the partner is handed over
};

class TokenTable {
public:
    explicit TokenTable(const Limits& limits) : m_limits(limits) {}

    // A token for asker to reach peer through service; false when the table
    // (or the asker's share of it) is full.
    bool Issue(uint32_t asker, uint32_t peer, uint16_t service, const uint8_t token[kTokenSize], uint64_t now);

    // A leg that names (own, peer) and service with its token. JOIN_WAIT
    // keeps self and gives the token's end in *deadline; JOIN_PAIRED gives
    // the first leg's self in *partner.
    JoinResult Join(const Leg& leg, uint64_t now, void* self, void** partner, uint64_t* deadline);

    // The first leg gives up: true when it was still waiting (its token is
    // gone), false when a partner has taken it meanwhile.
    bool Withdraw(void* self);

    size_t Pending() const { return m_entries.size(); }
    const Limits& GetLimits() const { return m_limits; }

private:
    struct Entry {
        uint32_t asker;
        uint32_t peer;
        uint16_t service;
        uint8_t token[kTokenSize];
        uint64_t expires;
        bool askerIn;
        bool peerIn;
        void* waiting;
    };
    // Expired tokens go, except one whose first leg still waits: that leg removes it.
    void Purge(uint64_t now);

    Limits m_limits;
    std::vector<Entry> m_entries;
};

}  // namespace relay
