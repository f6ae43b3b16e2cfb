/*
 * Accepts one live chat at a time and types each finished line back. Take records the request and
 * makes a message-only window its owner, so the rest arrives in Handle: the answer's completion
 * starts the threads, characters build the line, and the end message drops the record. The request
 * itself is not deleted here; m_pChat owns only the record around it.
 */
#include "chat_echo.h"

#include "chat/chat_request.h"

SChatEcho::SChatEcho(SEventFile& log) : m_Log(log) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VantryPeerChatEcho";
    RegisterClassA(&wc);
    m_hWnd = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    // Messages sent during creation find no pointer yet, and Proc gives them the default handling.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
}

SChatEcho::~SChatEcho() {
    EndAll();
    if (m_hWnd != NULL) DestroyWindow(m_hWnd);
}

void SChatEcho::EndAll() {
    if (!m_pChat) return;
    // The list deletes the object; its threads end with the channel.
    m_pChat->request->StopWriter(2000, TRUE);
    m_pChat.reset();
}

BOOL SChatEcho::Take(STransaction* item) {
    SChatRequest* chat = dynamic_cast<SChatRequest*>(item);
    if (chat == NULL) return FALSE;
    m_Log.Line("chat invited uid=%lu", (unsigned long)chat->m_Uid);
    if (m_pChat || m_hWnd == NULL) {
        // A refused invitation still returns TRUE, because it was a chat and has been dealt with.
        chat->Answer(0);  // one at a time
        return TRUE;
    }
    m_pChat.reset(new Chat{chat, std::string(), FALSE});
    chat->m_hOwner = m_hWnd;  // the answer's completion comes here
    chat->Answer(1);
    return TRUE;
}

LRESULT CALLBACK SChatEcho::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    SChatEcho* self = (SChatEcho*)GetWindowLongPtrA(w, GWLP_USERDATA);
    if (self == NULL) return DefWindowProcA(w, msg, wp, lp);
    return self->Handle(msg, wp, lp);
}

LRESULT SChatEcho::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    Chat* c = m_pChat.get();
    if (msg == WM_CHAT_PEER_CHAR && lp == 1) delete[] (BYTE*)wp;
    if (c == NULL) return msg == WM_CHAT_PEER_CHAR || msg == WM_CHAT_ENDED ? 0 : DefWindowProcA(m_hWnd, msg, wp, lp);
    SChatRequest* r = c->request;
    if (msg == WM_TRANSACTION_DONE(REQ_CHAT)) {
        // A failed answer drops the record; a completion that comes once the chat is open changes
        // nothing.
        if (wp != TX_OK || c->open) {
            if (!c->open) m_Log.Line("chat ended uid=%lu why=answer-%lu", (unsigned long)r->m_Uid, (unsigned long)wp);
            if (!c->open) m_pChat.reset();
            return 0;
        }
        c->open = r->StartThreads();
        m_Log.Line("chat open uid=%lu ok=%d", (unsigned long)r->m_Uid, c->open ? 1 : 0);
        BYTE* tag = new BYTE[3]{'E', 'N', 0};
        r->PostTag(tag);
        return 0;
    }
    if (msg == WM_CHAT_PEER_CHAR) {
        r->OnCharsHandled(1, TRUE);
        // A tag (its bytes are ours to free) takes no part in the line.
        if (lp == 1) {
            delete[] (BYTE*)wp;
            return 0;
        }
        const char ch = (char)(BYTE)wp;
        // 8 is backspace and 13 is Enter: a, b, 8, c, 13 logs "ac" and sends back a, c, 13. Beyond
        // kMaxLine characters are dropped, but both keys still work.
        if (ch == 8) {
            if (!c->line.empty()) c->line.pop_back();
        } else if (ch == 13) {
            m_Log.Line("chat line uid=%lu text=%s", (unsigned long)r->m_Uid, c->line.c_str());
            for (char x : c->line) r->PostChar((BYTE)x);
            r->PostChar(13);
            c->line.clear();
        } else if (c->line.size() < kMaxLine) {
            c->line += ch;
        }
        return 0;
    }
    if (msg == WM_CHAT_ENDED) {
        m_Log.Line("chat ended uid=%lu why=%lu", (unsigned long)r->m_Uid, (unsigned long)wp);
        // The writer is stopped while the record still holds the request.
        r->StopWriter(2000, TRUE);
        m_pChat.reset();
        return 0;
    }
    return DefWindowProcA(m_hWnd, msg, wp, lp);
}
