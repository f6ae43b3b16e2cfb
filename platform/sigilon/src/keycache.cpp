// Spare ephemeral keys and kept static-static DH results.
#include "sigilon_keycache.h"

#include "sigilon_core.h"

#include <cstring>
#include <mutex>

namespace sig {

namespace {

std::mutex g_lock;

// Two: a process may start one handshake and answer another at once.
const int kSpares = 2;
struct Spare {
    bool ready = false;
    uint8_t priv[32];
    uint8_t pub[32];
} g_spares[kSpares];

const int kPairs = 8;
struct Pair {
    bool used = false;
    uint8_t pub[32];
    uint8_t remote[32];
    uint8_t dh[32];
} g_pairs[kPairs];
int g_nextPair = 0;

Spare* free_spare() {
    for (Spare& sp : g_spares)
        if (!sp.ready) return &sp;
    return nullptr;
}

Pair* find_pair(const uint8_t pub[32], const uint8_t remote[32]) {
    for (Pair& p : g_pairs)
        if (p.used && std::memcmp(p.pub, pub, 32) == 0 && std::memcmp(p.remote, remote, 32) == 0) return &p;
    return nullptr;
}

void drop(Pair& p) {
    wipe(p.dh, 32);
    p.used = false;
}

}  // namespace

bool spare_take(uint8_t priv[32], uint8_t pub[32]) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (Spare& sp : g_spares)
        if (sp.ready) {
            std::memcpy(priv, sp.priv, 32);
            std::memcpy(pub, sp.pub, 32);
            wipe(sp.priv, 32);
            sp.ready = false;
            return true;
        }
    return false;
}

void spare_make() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (!free_spare()) return;
        }
        uint8_t priv[32], pub[32];
        bool ok = x25519_generate(priv, pub);
        if (ok) {
            std::lock_guard<std::mutex> lock(g_lock);
            Spare* sp = free_spare();
            if (sp) {
                std::memcpy(sp->priv, priv, 32);
                std::memcpy(sp->pub, pub, 32);
                sp->ready = true;
            }
        }
        wipe(priv, 32);
        if (!ok) return;
    }
}

size_t spare_count() {
    std::lock_guard<std::mutex> lock(g_lock);
    size_t n = 0;
    for (const Spare& sp : g_spares) n += sp.ready;
    return n;
}

bool static_dh(const uint8_t priv[32], const uint8_t pub[32], const uint8_t remote[32], uint8_t out[32]) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (Pair* p = find_pair(pub, remote)) {
            std::memcpy(out, p->dh, 32);
            return true;
        }
    }
    if (!x25519(priv, remote, out)) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    if (find_pair(pub, remote)) return true;   // another thread kept it meanwhile
    Pair& p = g_pairs[g_nextPair];
    g_nextPair = (g_nextPair + 1) % kPairs;
    std::memcpy(p.pub, pub, 32);
    std::memcpy(p.remote, remote, 32);
    std::memcpy(p.dh, out, 32);
    p.used = true;
    return true;
}

bool static_dh_kept(const uint8_t pub[32], const uint8_t remote[32]) {
    std::lock_guard<std::mutex> lock(g_lock);
    return find_pair(pub, remote) != nullptr;
}

void static_dh_forget(const uint8_t pub[32]) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (Pair& p : g_pairs)
        if (p.used && (std::memcmp(p.pub, pub, 32) == 0 || std::memcmp(p.remote, pub, 32) == 0)) drop(p);
}

void key_cache_clear() {
    std::lock_guard<std::mutex> lock(g_lock);
    for (Pair& p : g_pairs)
        if (p.used) drop(p);
    for (Spare& sp : g_spares) {
        wipe(sp.priv, 32);
        sp.ready = false;
    }
}

}  // namespace sig
