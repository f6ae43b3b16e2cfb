// Two ends of a chat over loopback, keyed by the real peer exchange, and a
// window that collects what a chat's reader posts to it.
#pragma once

#include "net_fixture.h"
#include "session_fixture.h"

#include <string>
#include <vector>

#include "chat/chat_request.h"

struct ChatLink {
    // buffer: socket buffers of both ends (0 leaves the system's).
    explicit ChatLink(DWORD alice = 64001, DWORD bob = 64002, int buffer = 0);
    ~ChatLink();
    bool ok = false;
    // Handed to whoever takes them (NULL here afterwards).
    STcpChannel* a = NULL;
    STcpChannel* b = NULL;
    CryptoKey *aSend = NULL, *aRecv = NULL, *bSend = NULL, *bRecv = NULL;
    DWORD m_Keys[2] = {0, 0};
};

// An incoming chat on one end of the link (the channel and keys taken).
SChatRequest* TakeA(ChatLink& link, HWND owner);
SChatRequest* TakeB(ChatLink& link, HWND owner);

// A message-only window: characters and tags that arrive, and the end.
class ChatSink {
public:
    ChatSink();
    ~ChatSink();
    HWND Wnd() const { return m_Wnd; }
    SChatRequest* chat = NULL;   // told of each handled character
    std::string chars;           // characters in order; a tag as "<b1b2>"
    int ended = -1;              // wParam of the end, -1 before
    // Pumps until pred holds or ms pass.
    template <class P> bool PumpUntil(P pred, DWORD ms) {
        DWORD start = GetTickCount();
        while (!pred()) {
            if (GetTickCount() - start > ms) return false;
            MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
            MSG m;
            while (!pred() && PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        }
        return true;
    }

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_Wnd;
};
