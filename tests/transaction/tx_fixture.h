// Helpers of the transaction tests: a connected pair of channels whose keys
// went through the real peer exchange, and the program values transactions
// read, set for the length of a test.
#pragma once

#include "session_fixture.h"
#include "net_fixture.h"

#include <future>

#include "transaction/transaction_env.h"

const DWORD kAlice = 40001, kBob = 40002;

// Alice connected to Bob and both sides ran the two-key exchange; the
// channels and key objects are handed to transactions (released here).
struct PeerLink {
    ChannelPair pair;
    DWORD alice = new_key(), bob = new_key();
    DWORD alicePub = public_of(alice), bobPub = public_of(bob);
    // As the race leaves them on Alice's side, and the accepting worker on Bob's.
    CryptoKey* aSend = new CryptoKey(kAlice, bobPub);
    CryptoKey* aRecv = new CryptoKey(kBob, alice);
    CryptoKey* bSend = new CryptoKey(kBob, alicePub);
    CryptoKey* bRecv = new CryptoKey(kAlice, bob);
    bool ok = false;

    PeerLink() {
        auto b = std::async(std::launch::async, [&] {
            DWORD v = 0x0217;
            return OnIdentify(pair.b.get(), bSend, bRecv, v, 1, 10000);
        });
        DWORD v = 0x0223;
        int ra = Identify(pair.a.get(), aSend, aRecv, v, 1, 10000);
        int rb = b.get();
        ok = ra == 0 && rb == 0;
    }
    ~PeerLink() {
        delete aSend;
        delete aRecv;
        delete bSend;
        delete bRecv;
        for (DWORD h : {alice, bob, alicePub, bobPub}) SCrypto::DestroyKey(h);
    }
    // Alice's end and keys, for a transaction that takes them over.
    SNetChannel* TakeA() { return pair.a.release(); }
    SNetChannel* TakeB() { return pair.b.release(); }
    CryptoKey* Take(CryptoKey*& k) {
        CryptoKey* out = k;
        k = NULL;
        return out;
    }
};

// The values transactions read, for one test.
struct EnvScope {
    STransactionEnv env;
    EnvScope() { SetTransactionEnv(&env); }
    ~EnvScope() { SetTransactionEnv(NULL); }
};
