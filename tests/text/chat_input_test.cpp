// The chat input: Ctrl+Enter is the host window's OK only while its button 1
// is enabled, plain characters are typed, and in live-chat mode every
// character also reaches the chat window.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <vector>

#include "text/chat_input_edit.h"

namespace {

// The window two levels up: counts the OKs it is sent.
class CHost : public CWnd {
public:
    int m_nOk = 0;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDOK) ++m_nOk;
        return CWnd::OnCommand(wParam, lParam);
    }
};

class CSink : public ILiveChatSink {
public:
    std::vector<UINT> chars;
    void OnLiveChar(UINT ch) override { chars.push_back(ch); }
};

// The thread's own key state, which GetKeyState reads.
void SetCtrl(BOOL down) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    keys[VK_LCONTROL] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

class ChatInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), "host", WS_POPUP, 0, 0, 300, 200, NULL, NULL));
        ASSERT_TRUE(ok.Create("OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 150, 80, 175), &host, IDOK));
        ASSERT_TRUE(page.CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 140, host.m_hWnd,
                                  NULL));
        ASSERT_TRUE(input.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(0, 0, 280, 120), &page,
                                 1535));
    }
    void TearDown() override {
        SetCtrl(FALSE);
        host.DestroyWindow();
    }

    void Type(UINT ch, BOOL ctrl) {
        SetCtrl(ctrl);
        input.SendMessage(WM_CHAR, ch, 1);
        SetCtrl(FALSE);
    }
    CString Text() {
        CString s;
        input.GetWindowText(s);
        return s;
    }

    CHost host;
    CButton ok;
    CWnd page;
    CChatInputEdit input;
};

TEST_F(ChatInputTest, CtrlEnterIsOkOnlyWhileTheButtonIsEnabled) {
    const struct {
        BOOL enabled;
        UINT ch;
        BOOL ctrl;
        int oks;
        const char* text;  // what the input holds after
    } cases[] = {
        {TRUE, 0x0A, TRUE, 1, ""},
        {FALSE, 0x0A, TRUE, 0, ""},      // swallowed: no line, no OK
        {TRUE, 0x0D, FALSE, 0, "\r\n"},  // Enter alone is a new line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " char " << c.ch << " ctrl " << c.ctrl);
        input.SetWindowText("");
        host.m_nOk = 0;
        ok.EnableWindow(c.enabled);
        Type(c.ch, c.ctrl);
        EXPECT_EQ(c.oks, host.m_nOk);
        EXPECT_EQ(CString(c.text), Text());
    }
}

TEST_F(ChatInputTest, PlainCharactersAreTyped) {
    Type('h', FALSE);
    Type('i', FALSE);
    EXPECT_EQ(CString("hi"), Text());
    EXPECT_EQ(0, host.m_nOk);
    EXPECT_FALSE(input.IsLiveChat());
}

TEST_F(ChatInputTest, LiveChatHandsEveryCharacterOnAndStillShowsIt) {
    CSink sink;
    input.SetLiveChat(TRUE, &sink);
    ASSERT_TRUE(input.IsLiveChat());
    Type('a', FALSE);
    Type(0x0A, TRUE);  // not OK in a live chat: it goes to the peer
    Type(0x08, FALSE);
    EXPECT_EQ((std::vector<UINT>{'a', 0x0A, 0x08}), sink.chars);
    EXPECT_EQ(0, host.m_nOk);
    input.SetLiveChat(FALSE, NULL);
    Type('b', FALSE);
    EXPECT_EQ(3u, sink.chars.size());
    EXPECT_FALSE(input.IsLiveChat());
}

TEST_F(ChatInputTest, LiveChatWithoutASinkStaysOff) {
    input.SetLiveChat(TRUE, NULL);
    EXPECT_FALSE(input.IsLiveChat());
    Type('x', FALSE);
    EXPECT_EQ(CString("x"), Text());
}

}  // namespace
