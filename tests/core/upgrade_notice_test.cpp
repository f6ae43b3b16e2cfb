// The upgrade notice's heap text: only what the session posted is handed
// out, once; a value another process posts is neither read nor freed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "messages/window_messages.h"
#include "session/upgrade_notice.h"

namespace {

struct NoticeWindow {
    HWND wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ~NoticeWindow() {
        MSG m;
        while (PeekMessageA(&m, wnd, 0, 0, PM_REMOVE))
            if (m.message == WM_UPGRADE_NOTICE) free(SUpgradeNotice::Claim(m.wParam));
        DestroyWindow(wnd);
    }
    bool Next(MSG* m) { return PeekMessageA(m, wnd, WM_UPGRADE_NOTICE, WM_UPGRADE_NOTICE, PM_REMOVE) != FALSE; }
};

TEST(UpgradeNotice, OnlyPostedTextsAreClaimedAndOnlyOnce) {
    NoticeWindow w;
    ASSERT_NE((HWND)NULL, w.wnd);
    const char url[] = "http://127.0.0.1:9/setup.exe";
    ASSERT_TRUE(SUpgradeNotice::Post(w.wnd, url, strlen(url), 4321));
    MSG m;
    ASSERT_TRUE(w.Next(&m));
    EXPECT_EQ((LPARAM)4321, m.lParam);
    char* text = SUpgradeNotice::Claim(m.wParam);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(url, text);
    EXPECT_EQ(nullptr, SUpgradeNotice::Claim(m.wParam));
    free(text);

    // What another process could post: never a text of ours.
    static char garbage[64];
    memset(garbage, 'A', sizeof garbage);
    const WPARAM forged[] = {0, 1, 0x1234, (WPARAM)garbage, (WPARAM)0xFFFFFFF0u, m.wParam};
    for (WPARAM f : forged) EXPECT_EQ(nullptr, SUpgradeNotice::Claim(f)) << f;
    EXPECT_EQ('A', garbage[0]);
    EXPECT_EQ(0, SUpgradeNotice::Outstanding());
}

TEST(UpgradeNotice, UnclaimedNoticesAreBounded) {
    NoticeWindow w;
    int posted = 0;
    for (int i = 0; i < 3 * SUpgradeNotice::kMaxOutstanding; ++i) posted += SUpgradeNotice::Post(w.wnd, "u", 1, 1);
    EXPECT_EQ(SUpgradeNotice::kMaxOutstanding, posted);
    EXPECT_EQ(SUpgradeNotice::kMaxOutstanding, SUpgradeNotice::Outstanding());
    // No window: nothing stays listed.
    EXPECT_FALSE(SUpgradeNotice::Post(NULL, "u", 1, 1));
    MSG m;
    int received = 0;
    while (w.Next(&m)) {
        free(SUpgradeNotice::Claim(m.wParam));
        ++received;
    }
    EXPECT_EQ(posted, received);
    EXPECT_EQ(0, SUpgradeNotice::Outstanding());
    EXPECT_TRUE(SUpgradeNotice::Post(w.wnd, "again", 5, 1));
}

}  // namespace
