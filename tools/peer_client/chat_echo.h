// The demo peer's side of live chats: an invitation is accepted at once,
// each line that comes (up to Enter) is logged and typed back, so that a
// user of the run command can try a chat alone. Logged as
//   chat invited uid=U | chat open uid=U | chat line uid=U text=X | chat ended uid=U why=W
// User-interface thread only (the node's loop pumps its window).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "event_file.h"

class SChatRequest;
class STransaction;

class SChatEcho {
public:
    explicit SChatEcho(SEventFile& log);
    ~SChatEcho();
    // TRUE when item is a chat invitation (answered here; the contact list keeps the object).
    BOOL Take(STransaction* item);
    // Ends every chat before the list deletes its items.
    void EndAll();

    enum { kMaxLine = 512 };

private:
    struct Chat {
        SChatRequest* request;
        std::string line;
        BOOL open;
    };
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

    SEventFile& m_Log;
    HWND m_hWnd = NULL;
    // One window per chat would be the program's way; here one chat at a time.
    std::unique_ptr<Chat> m_pChat;
};
