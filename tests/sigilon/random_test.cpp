// Random bytes on a connection's own new thread: the generator leaves the
// window system alone (under Wine a thread's first message queue opens it a
// display connection too, some 20 ms in every handshake's worker).
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "sigilon_core.h"

namespace {

struct ThreadCase {
    const char* name;
    void (*work)();
    bool queue;   // the thread has a message queue afterwards
};

void EphemeralKey() {
    uint8_t priv[32], pub[32];
    EXPECT_TRUE(sig::x25519_generate(priv, pub));
}

void RandomBytes() {
    uint8_t b[64];
    sig::random_bytes(b, sizeof b);
}

// The probe's own check: a thread that peeks at its messages has a queue.
void PeeksAtMessages() {
    MSG m;
    PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE);
}

TEST(SigilonRandom, ANewThreadThatTakesRandomBytesGetsNoMessageQueue) {
    uint8_t seed[32];
    sig::random_bytes(seed, sizeof seed);   // the generator is seeded once a process
    const ThreadCase cases[] = {
        {"an ephemeral key", EphemeralKey, false},
        {"random bytes", RandomBytes, false},
        {"a peek at the messages", PeeksAtMessages, true},
    };
    for (const ThreadCase& c : cases) {
        HANDLE worked = CreateEventA(NULL, TRUE, FALSE, NULL), probed = CreateEventA(NULL, TRUE, FALSE, NULL);
        ASSERT_TRUE(worked && probed);
        DWORD id = 0;
        std::thread t([&] {
            id = GetCurrentThreadId();
            c.work();
            SetEvent(worked);
            WaitForSingleObject(probed, 10000);
        });
        ASSERT_EQ(WaitForSingleObject(worked, 10000), (DWORD)WAIT_OBJECT_0) << c.name;
        // A post to a thread without a message queue fails.
        BOOL posted = PostThreadMessageA(id, WM_NULL, 0, 0);
        SetEvent(probed);
        t.join();
        CloseHandle(worked);
        CloseHandle(probed);
        EXPECT_EQ(posted != FALSE, c.queue) << c.name;
    }
}

}  // namespace
