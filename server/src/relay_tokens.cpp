#include "relay_tokens.h"

#include <cstring>

namespace relay {

namespace {

// Comparing a guessed token must not tell how much of it was right.
bool SameToken(const uint8_t* a, const uint8_t* b) {
    uint8_t diff = 0;
    for (size_t i = 0; i < kTokenSize; ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

void TokenTable::Purge(uint64_t now) {
    for (size_t i = 0; i < m_entries.size();) {
        if (m_entries[i].expires <= now && !m_entries[i].waiting) m_entries.erase(m_entries.begin() + i);
        else ++i;
    }
}

bool TokenTable::Issue(uint32_t asker, uint32_t peer, uint16_t service, const uint8_t token[kTokenSize],
                       uint64_t now) {
    Purge(now);
    if (m_entries.size() >= m_limits.maxPending) return false;
    size_t mine = 0;
    for (const Entry& e : m_entries)
        if (e.asker == asker) ++mine;
    if (mine >= m_limits.maxPerAsker) return false;
    Entry e = {};
    e.asker = asker;
    e.peer = peer;
    e.service = service;
    std::memcpy(e.token, token, kTokenSize);
    e.expires = now + m_limits.lifeMs;
    m_entries.push_back(e);
    return true;
}

JoinResult TokenTable::Join(const Leg& leg, uint64_t now, void* self, void** partner, uint64_t* deadline) {
    Purge(now);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (!SameToken(e.token, leg.token)) continue;
        if (e.expires <= now || e.service != leg.service) return JOIN_REFUSED;
        bool* in = NULL;
        if (leg.own == e.asker && leg.peer == e.peer) in = &e.askerIn;
        else if (leg.own == e.peer && leg.peer == e.asker) in = &e.peerIn;
        if (!in || *in) return JOIN_REFUSED;
        *in = true;
        if (e.waiting) {
            *partner = e.waiting;
            m_entries.erase(m_entries.begin() + i);
            return JOIN_PAIRED;
        }
        e.waiting = self;
        *deadline = e.expires;
        return JOIN_WAIT;
    }
    return JOIN_REFUSED;
}

bool TokenTable::Withdraw(void* self) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].waiting == self) {
            m_entries.erase(m_entries.begin() + i);
            return true;
        }
    return false;
}

}  // namespace relay
