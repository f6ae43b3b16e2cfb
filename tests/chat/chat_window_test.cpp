// Two chat windows in one process over a real keyed link: what one side
// types the other side's view shows, paste does nothing, the user's close
// and the partner's close, a partner who stops reading, and a flood that
// neither grows the view past its bound nor starves the window.
#include "chat_fixture.h"

#include <net_stream.h>
#include <tessel.h>

#include "chat/chat_dlg.h"
#include "chat/chat_dlg_ids.h"

namespace {

// g_init is built during static initialisation, so the layers are started before any test runs.
struct Init {
    Init() { StartLayers(); }
} g_init;

struct Boxes {
    std::vector<std::string> texts;
    SMessageWindowServices Services() {
        SMessageWindowServices s;
        // Records the text and answers IDOK at once, so no modal box stops a test. The lambda
        // holds this, so the Boxes object must stay in place for as long as the dialog can use its
        // services.
        s.messageBox = [this](HWND, LPCSTR text, UINT) {
            texts.push_back(text);
            return IDOK;
        };
        return s;
    }
};

std::string ViewText(CChatDlg* dlg) {
    // GetWindowTextA stores at most 39,999 characters here and cuts the rest. The zeroed buffer
    // yields an empty string if nothing is copied.
    char buffer[40000] = {0};
    ::GetWindowTextA(dlg->m_PeerView.m_hWnd, buffer, sizeof buffer);
    return buffer;
}

void Type(CChatDlg* dlg, const std::string& keys) {
    // SendMessage runs the input's handler before it returns, so the keys are handled in order
    // without a pump. The BYTE cast keeps characters above 127 from being sign-extended in wParam.
    for (char c : keys) dlg->m_Input.SendMessage(WM_CHAR, (BYTE)c, 1);
}

struct TwoWindows {
    ChatLink link;
    Boxes boxA, boxB;
    CChatDlg* a = NULL;
    CChatDlg* b = NULL;
    // Copies of the window handles, so that IsWindow can be asked after a close without touching
    // the dialog pointer.
    HWND ha = NULL, hb = NULL;
    ChatSink pump;  // only for its pump
    TwoWindows() {
        // On a failed link, as on a failed Open below, the pointer stays or becomes NULL. The
        // first assertion of each test that uses this struct catches both.
        if (!link.ok) return;
        a = new CChatDlg(TakeA(link, NULL), boxA.Services(), NULL);
        b = new CChatDlg(TakeB(link, NULL), boxB.Services(), NULL);
        if (!a->Open()) a = NULL;
        if (!b->Open()) b = NULL;
        if (a) ha = a->m_hWnd;
        if (b) hb = b->m_hWnd;
    }
    ~TwoWindows() {
        if (ha && ::IsWindow(ha)) ::DestroyWindow(ha);
        if (hb && ::IsWindow(hb)) ::DestroyWindow(hb);
    }
    // PumpUntil takes messages for every window of the thread, so this one pump drives both
    // dialogs.
    template <class P> bool Until(P pred, DWORD ms = 10000) { return pump.PumpUntil(pred, ms); }
};

TEST(ChatWindow, WhatOneSideTypesTheOtherSideShows) {
    TwoWindows w;
    ASSERT_TRUE(w.a != NULL && w.b != NULL);
    CString title;
    w.a->GetWindowText(title);
    CString expected;
    expected.Format(GetStrByID(10081, NULL), "64002");
    EXPECT_EQ(expected, title);
    // The backspace removes the b before c is added, which leaves "ac".
    Type(w.a, "ab\bc");
    ASSERT_TRUE(w.Until([&] { return ViewText(w.b) == "ac"; })) << ViewText(w.b);
    EXPECT_EQ("ac", w.b->PeerText());
    Type(w.a, "\rd");
    // The single byte 13 is shown as two characters, "\r\n".
    ASSERT_TRUE(w.Until([&] { return ViewText(w.b) == "ac\r\nd"; })) << ViewText(w.b);
    // A backspace after a line break takes the whole break.
    Type(w.a, "\b\b");
    // The first backspace takes the d and the second takes "\r\n". Removing just one character for
    // each would leave "ac\r".
    ASSERT_TRUE(w.Until([&] { return ViewText(w.b) == "ac"; })) << ViewText(w.b);
    // The other way at the same time; the own input shows what was typed.
    Type(w.b, "hi");
    ASSERT_TRUE(w.Until([&] { return ViewText(w.a) == "hi"; })) << ViewText(w.a);
    CString own;
    w.a->m_Input.GetWindowText(own);
    EXPECT_EQ(CString("ac"), own);
    EXPECT_TRUE(w.boxA.texts.empty());
    EXPECT_TRUE(w.boxB.texts.empty());
}

TEST(ChatWindow, PasteAndTheContextMenuDoNothing) {
    TwoWindows w;
    ASSERT_TRUE(w.a != NULL && w.b != NULL);
    ASSERT_TRUE(::OpenClipboard(w.ha));
    ::EmptyClipboard();
    // The clipboard needs movable memory, and after SetClipboardData the system owns the block, so
    // it is not freed here. Seven bytes are copied: six letters and the terminator.
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, 8);
    memcpy(::GlobalLock(mem), "pasted", 7);
    ::GlobalUnlock(mem);
    ::SetClipboardData(CF_TEXT, mem);
    ::CloseClipboard();
    w.a->m_Input.SendMessage(WM_PASTE, 0, 0);
    w.a->m_Input.SendMessage(WM_CHAR, 0x16, 1);  // Ctrl+V
    // Posted, not sent: a popup menu runs its own modal loop and would hold up a SendMessage until
    // it closed. The pump below delivers it.
    w.a->m_Input.PostMessage(WM_CONTEXTMENU, (WPARAM)w.a->m_Input.m_hWnd, MAKELPARAM(50, 50));
    Type(w.a, "z");
    // The stream keeps its order, so pasted text would have arrived ahead of the z. A view of
    // exactly "z" shows that neither paste route sent anything.
    ASSERT_TRUE(w.Until([&] { return ViewText(w.b) == "z"; })) << ViewText(w.b);
    CString own;
    w.a->m_Input.GetWindowText(own);
    EXPECT_EQ(CString("z"), own);
    // "#32768" is the system's window class for popup menus. The check passes when there is none
    // or when it is hidden.
    EXPECT_TRUE(::FindWindowA("#32768", NULL) == NULL || !::IsWindowVisible(::FindWindowA("#32768", NULL)));
}

TEST(ChatWindow, TheUsersCloseEndsQuietlyAndThePartnerIsTold) {
    TwoWindows w;
    ASSERT_TRUE(w.a != NULL && w.b != NULL);
    Type(w.a, "x");
    ASSERT_TRUE(w.Until([&] { return ViewText(w.b) == "x"; }));
    w.a->SendMessage(WM_CLOSE);
    // Waits for both windows, because B's closes only after the news has crossed the link and its
    // box was answered. The box text is compared after that.
    ASSERT_TRUE(w.Until([&] { return !::IsWindow(w.ha) && !::IsWindow(w.hb); })) << w.boxB.texts.size();
    EXPECT_TRUE(w.boxA.texts.empty());
    ASSERT_EQ(1u, w.boxB.texts.size());
    EXPECT_EQ(std::string(GetStrByID(114, NULL)), w.boxB.texts[0]);
    // The placement went to the registry.
    unsigned long left = 0, right = 0;
    EXPECT_TRUE(ReadKey(CChatDlg::kPlacementKey, "Left", left, REGROOT_PRODUCT_CU));
    EXPECT_TRUE(ReadKey(CChatDlg::kPlacementKey, "Right", right, REGROOT_PRODUCT_CU));
    EXPECT_GT(right, left);
}

TEST(ChatWindow, AlwaysOnTopTogglesFromTheSystemMenu) {
    TwoWindows w;
    ASSERT_TRUE(w.a != NULL && w.b != NULL);
    w.a->SendMessage(WM_SYSCOMMAND, CChatDlg::kTopCommand, 0);
    EXPECT_TRUE(w.a->IsTopmost());
    EXPECT_TRUE((w.a->GetExStyle() & WS_EX_TOPMOST) != 0);
    // FALSE returns the window's current menu with its check mark; TRUE would reset it to the
    // default one.
    HMENU sys = ::GetSystemMenu(w.ha, FALSE);
    EXPECT_TRUE((::GetMenuState(sys, CChatDlg::kTopCommand, MF_BYCOMMAND) & MF_CHECKED) != 0);
    w.a->SendMessage(WM_SYSCOMMAND, CChatDlg::kTopCommand, 0);
    EXPECT_FALSE(w.a->IsTopmost());
    EXPECT_TRUE((w.a->GetExStyle() & WS_EX_TOPMOST) == 0);
}

TEST(ChatWindow, APartnerWhoStopsReadingEndsTheChatWithoutFreezingTheWindow) {
    // Small socket buffers fill soon once nobody reads, so A's writes stall early in the test.
    ChatLink link(64001, 64002, 4096);
    ASSERT_TRUE(link.ok);
    Boxes boxes;
    SChatRequest* own = TakeA(link, NULL);
    own->m_WriteTimeout = 1500;
    // Its threads are never started, so nothing reads on this end. It must stay alive until the
    // end: closing its channel would end the chat as closed by the partner (text 114) instead of
    // broken (115).
    SChatRequest* silent = TakeB(link, NULL);  // never reads
    CChatDlg* dlg = new CChatDlg(own, boxes.Services(), NULL);
    ASSERT_TRUE(dlg->Open());
    HWND h = dlg->m_hWnd;
    ChatSink pump;
    DWORD worst = 0, last = GetTickCount();
    const DWORD t0 = GetTickCount();
    // The predicate runs on every round and between messages, so the time between two calls shows
    // how long one dispatch held the loop; worst keeps the longest. Each call types 100 more
    // characters while the window exists, and the IsWindow test guards the use of dlg.
    ASSERT_TRUE(pump.PumpUntil([&] {
        const DWORD now = GetTickCount();
        if (now - last > worst) worst = now - last;
        last = now;
        if (::IsWindow(h)) Type(dlg, std::string(100, 'q'));
        return !::IsWindow(h);
    }, 60000));
    EXPECT_LT(GetTickCount() - t0, 40000u);
    ASSERT_EQ(1u, boxes.texts.size());
    EXPECT_EQ(std::string(GetStrByID(115, NULL)), boxes.texts[0]);
    // The loop went round all the time.
    EXPECT_LT(worst, 2500u);
    delete silent;
}

TEST(ChatWindow, AFloodIsBoundedAndTheWindowKeepsWorking) {
    ChatLink link;
    ASSERT_TRUE(link.ok);
    Boxes boxes;
    SChatRequest* own = TakeA(link, NULL);
    SChatRequest* flooder = TakeB(link, NULL);
    CChatDlg* dlg = new CChatDlg(own, boxes.Services(), NULL);
    ASSERT_TRUE(dlg->Open());
    HWND h = dlg->m_hWnd;
    std::atomic<bool> stop{false};
    std::atomic<ULONGLONG> sent{0};
    std::thread flood([&] {
        // An exception leaving a thread function would terminate the process, so a write that
        // fails or is cancelled just ends the flood.
        try {
            RC4Stream s(flooder->GetChannel(), flooder->m_pSendKey, flooder->m_pReceiveKey);
            BYTE chunk[57];
            // Positions 9, 19, 29, 39 and 49 hold a carriage return, so one chunk brings five line
            // breaks. Breaks matter here because each takes two characters in the view.
            for (int i = 0; i < 57; ++i) chunk[i] = (BYTE)(i % 10 == 9 ? 13 : 'a' + i % 26);
            while (!stop) {
                s.Write(chunk, sizeof chunk, 3000);
                sent += sizeof chunk;
            }
        } catch (...) {
        }
    });
    // A timer is the last thing a window's loop gets to: it must still come.
    ChatSink pump;
    int ticks = 0;
    // Without a window the system picks the timer's id and WM_TIMER arrives with a NULL hwnd,
    // which is how the loop tells it from the dialog's own timers. It also wakes GetMessage, so
    // the four-second limit is checked even when nothing else comes.
    const UINT_PTR timer = ::SetTimer(NULL, 0, 100, NULL);
    size_t longest = 0;
    const DWORD t0 = GetTickCount();
    DWORD lastTick = t0, worstGap = 0;
    while (GetTickCount() - t0 < 4000) {
        MSG m;
        if (!::GetMessageA(&m, NULL, 0, 0)) break;
        if (m.message == WM_TIMER && m.hwnd == NULL && m.wParam == timer) {
            ++ticks;
            const DWORD now = GetTickCount();
            if (now - lastTick > worstGap) worstGap = now - lastTick;
            lastTick = now;
        }
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
        if (::IsWindow(h) && dlg->PeerText().size() > longest) longest = dlg->PeerText().size();
    }
    ::KillTimer(NULL, timer);
    stop = true;
    EXPECT_GT(sent.load(), 200000u);
    // Timers come after everything else a window gets; they still come.
    printf("flood: %llu bytes sent, %d ticks of 100 ms in 4 s, longest gap %lu ms\n", (unsigned long long)sent.load(), ticks,
           (unsigned long)worstGap);
    // Four seconds hold about 40 ticks at most; a fifth of them is enough, since missed timer
    // periods are merged into one message.
    EXPECT_GE(ticks, 8);
    EXPECT_LT(worstGap, 1500u);
    EXPECT_LE(longest, (size_t)CChatDlg::kMaxPeerChars);
    // The lower bound shows that the flood really filled the view, so the upper bound was put to
    // the test.
    EXPECT_GT(longest, (size_t)CChatDlg::kTrimTo);
    ASSERT_TRUE(::IsWindow(h));
    EXPECT_LE(ViewText(dlg).size(), (size_t)CChatDlg::kMaxPeerChars);
    dlg->SendMessage(WM_CLOSE);
    ASSERT_TRUE(pump.PumpUntil([&] { return !::IsWindow(h); }, 10000));
    // Cancelling releases a write still waiting on the channel. The join must come before the
    // delete, as the thread uses flooder's channel and keys.
    flooder->CancelAll();
    flood.join();
    delete flooder;
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
