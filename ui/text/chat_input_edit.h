// The plain input of the chat window (and of the encrypted mail window).
// In live-chat mode every character typed also goes to the chat window at
// once, which queues it for the peer; otherwise Ctrl+Enter is the window's OK.
// User-interface thread only.
#pragma once

#include "skin_controls.h"

// What the chat window takes of each typed character in live-chat mode.
class ILiveChatSink {
public:
    virtual void OnLiveChar(UINT ch) = 0;

protected:
    ~ILiveChatSink() = default;
};

class CChatInputEdit : public SkinEdit {
public:
    CChatInputEdit() = default;

    // Live-chat mode with the sink that takes the characters (NULL leaves it).
    void SetLiveChat(BOOL live, ILiveChatSink* sink);
    BOOL IsLiveChat() const { return m_bLiveChat; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Ctrl+Enter: OK of the dialog two levels up when its button 1 is enabled.
    void SendOk();

    BOOL m_bLiveChat = FALSE;
    ILiveChatSink* m_pSink = NULL;
};
