/*
 * Builds a connected, keyed pair of loopback channels and a window that records what a chat's
 * reader posts. The ChatLink constructor connects both ends, derives four keys and runs both
 * halves of the identification at once; ok turns true only when both return 0. TakeA and TakeB
 * move one end into a SChatRequest, and the link's destructor frees what was not taken.
 */
#include "chat_fixture.h"

#include <future>

#include <quarry_version.h>

ChatLink::ChatLink(DWORD alice, DWORD bob, int buffer) {
    SIpChannel::StartSock();
    STcpChannel listener(tag(), 0, inet_addr("127.0.0.1"));
    if (!listener.Listen()) return;
    DWORD addr;
    WORD port = 0;
    listener.GetSockName(addr, port);
    a = new STcpChannel(tag(1));
    b = new STcpChannel(tag(4));
    // Accept waits for the connection that Connect makes on this thread, so the two must overlap.
    // The join comes before b is used.
    std::thread t([&] { listener.Accept(b, 5000); });
    a->Connect("127.0.0.1", port, 5000);
    t.join();
    if (buffer > 0) {
        for (STcpChannel* c : {a, b}) {
            setsockopt(c->GetSocket(), SOL_SOCKET, SO_SNDBUF, (const char*)&buffer, sizeof buffer);
            setsockopt(c->GetSocket(), SOL_SOCKET, SO_RCVBUF, (const char*)&buffer, sizeof buffer);
        }
    }
    DWORD ka = new_key(), kb = new_key();
    DWORD kaPub = public_of(ka), kbPub = public_of(kb);
    m_Keys[0] = ka;
    m_Keys[1] = kb;
    // Each side sends under its own UID to the partner's public key and receives under the
    // partner's UID with its own key. So aSend pairs with bRecv (alice, kb) and bSend with aRecv
    // (bob, ka).
    aSend = new CryptoKey(alice, kbPub);
    aRecv = new CryptoKey(bob, ka);
    bSend = new CryptoKey(bob, kaPub);
    bRecv = new CryptoKey(alice, kb);
    a->SetTimeout(10000);
    b->SetTimeout(10000);
    auto other = std::async(std::launch::async, [&] {
        DWORD v = PackVerInfo(2, 23, 1011);
        return OnIdentify(b, bSend, bRecv, v, 1, 10000);
    });
    DWORD v = PackVerInfo(2, 23, 1011);
    int ra = Identify(a, aSend, aRecv, v, 1, 10000);
    // If ra is not 0, get() is skipped, but the future from std::async still waits in its
    // destructor, so the lambda never outlives these locals.
    ok = ra == 0 && other.get() == 0;
}

ChatLink::~ChatLink() {
    delete a;
    delete b;
    delete aSend;
    delete aRecv;
    delete bSend;
    delete bRecv;
}

SChatRequest* TakeA(ChatLink& link, HWND owner) {
    SChatRequest* r = new SChatRequest(link.a, link.aSend, link.aRecv, 64002, owner, 0);
    link.a = NULL;
    link.aSend = link.aRecv = NULL;
    return r;
}

SChatRequest* TakeB(ChatLink& link, HWND owner) {
    SChatRequest* r = new SChatRequest(link.b, link.bSend, link.bRecv, 64001, owner, 0);
    link.b = NULL;
    link.bSend = link.bRecv = NULL;
    return r;
}

ChatSink::ChatSink() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VantryChatSink";
    RegisterClassA(&wc);
    m_Wnd = CreateWindowA("VantryChatSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    SetWindowLongPtrA(m_Wnd, GWLP_USERDATA, (LONG_PTR)this);
}

ChatSink::~ChatSink() {
    DestroyWindow(m_Wnd);
    MSG m;
    while (PeekMessageA(&m, NULL, WM_CHAT_PEER_CHAR, WM_CHAT_PEER_CHAR, PM_REMOVE))
        if (m.lParam == 1) delete[] (BYTE*)m.wParam;
}

LRESULT CALLBACK ChatSink::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ChatSink* self = (ChatSink*)GetWindowLongPtrA(w, GWLP_USERDATA);
    if (self != NULL && msg == WM_CHAT_PEER_CHAR) {
        // With lParam 1, wParam points to a heap array that this handler must free. The bytes 'E'
        // and 'N' become "<EN>", four characters in chars; any other lParam means one plain
        // character.
        if (lp == 1) {
            BYTE* t = (BYTE*)wp;
            self->chars += "<";
            self->chars += (char)t[0];
            self->chars += (char)t[1];
            self->chars += ">";
            delete[] t;
        } else {
            self->chars += (char)wp;
        }
        if (self->chat != NULL) self->chat->OnCharsHandled(1);
        return 0;
    }
    if (self != NULL && msg == WM_CHAT_ENDED) {
        // Only the first end is kept; a later one does not overwrite its code.
        if (self->ended < 0) self->ended = (int)wp;
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}
