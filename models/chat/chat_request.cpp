/*
 * Runs a live chat over one channel with a writer thread and a reader thread. Characters and tags
 * posted to the writer's message queue are gathered into batches and written to the stream; bytes
 * the reader takes from the stream are posted to the owner window. The window reports what it has
 * handled, and that count decides whether the reader may go on. The writer is started before the
 * reader, and the destructor wakes and joins both before it closes the events they use. Whichever
 * thread sees the end first reports it to the window.
 */
#include "chat/chat_request.h"

#include <process.h>

#include <net_channel.h>
#include <net_stream.h>

SChatRequest::SChatRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                           DWORD extra)
    : SPeerRequest(channel, sendKey, receiveKey, uid, owner, extra) {}

SChatRequest::SChatRequest(DWORD uid, LPCSTR text, HWND owner) : SPeerRequest(uid, text, owner) {}

SChatRequest::~SChatRequest() {
    // A thread still blocked on the channel ends when it is cancelled;
    // nothing it uses goes before it has.
    InterlockedExchange(&m_bStopping, 1);
    if (m_hReader != NULL || m_hWriter != NULL) CancelAll();
    // The reader may be waiting for room instead of for the channel; the event wakes it now, not
    // at its next one-second check.
    if (m_hRoom != NULL) SetEvent(m_hRoom);
    // An idle writer waits for messages, which cancelling the channel does not end.
    if (m_WriterId != 0) PostThreadMessageA(m_WriterId, WM_QUIT, 0, 0);
    WaitThreads();
    if (m_hWriterReady != NULL) CloseHandle(m_hWriterReady);
    if (m_hRoom != NULL) CloseHandle(m_hRoom);
}

// Waits without a limit, so the caller must have told both threads to end. Cleared handles make a
// second call harmless.
void SChatRequest::WaitThreads() {
    HANDLE* both[] = {&m_hReader, &m_hWriter};
    for (HANDLE* h : both) {
        if (*h == NULL) continue;
        WaitForSingleObject(*h, INFINITE);
        CloseHandle(*h);
        *h = NULL;
    }
}

// Works once per object. After a failure the handles made so far stay in the members, and the
// destructor releases them.
BOOL SChatRequest::StartThreads() {
    if (m_hReader != NULL || m_hWriter != NULL || m_pChannel == NULL) return FALSE;
    // Manual reset for the writer's one-time signal; the room event below resets itself, so each
    // set releases one wait.
    m_hWriterReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_hRoom = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (m_hWriterReady == NULL || m_hRoom == NULL) return FALSE;
    unsigned id = 0;
    m_hWriter = (HANDLE)_beginthreadex(NULL, 0, WriterMain, this, 0, &id);
    if (m_hWriter == NULL) return FALSE;
    m_WriterId = id;
    // The writer's queue exists once it has peeked at it; what is posted
    // before that would be lost.
    HANDLE wait[2] = {m_hWriterReady, m_hWriter};
    // The thread's handle is in the wait too, so a writer that ends without signalling cannot hang
    // the caller.
    if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0) return FALSE;
    m_hReader = (HANDLE)_beginthreadex(NULL, 0, ReaderMain, this, 0, &id);
    if (m_hReader == NULL) {
        StopWriter(INFINITE, TRUE);
        return FALSE;
    }
    return TRUE;
}

// Zero is refused because in the stream it opens a tag.
BOOL SChatRequest::PostChar(BYTE c) {
    if (c == 0 || m_WriterId == 0) return FALSE;
    return PostThreadMessageA(m_WriterId, WM_CHAT_SEND, 0, c);
}

BOOL SChatRequest::PostTag(BYTE* buffer) {
    if (buffer == NULL) return FALSE;
    if (m_WriterId != 0 && PostThreadMessageA(m_WriterId, WM_CHAT_SEND, 1, (LPARAM)buffer)) return TRUE;
    delete[] buffer;
    return FALSE;
}

// TRUE also when no writer was ever started, FALSE when it outlasts ms. The handle stays open for
// WaitThreads.
BOOL SChatRequest::StopWriter(DWORD ms, BOOL cancel) {
    if (m_hWriter == NULL) return TRUE;
    if (cancel) CancelAll();
    PostThreadMessageA(m_WriterId, WM_QUIT, 0, 0);
    return WaitForSingleObject(m_hWriter, ms) == WAIT_OBJECT_0;
}

void SChatRequest::OnCharsHandled(LONG count, BOOL room) {
    // The exchange returns the count before the subtraction, so count is taken off again: 10
    // pending and 4 handled leave 6, and the reader is not woken yet.
    const LONG left = InterlockedExchangeAdd(&m_Unhandled, -count) - count;
    if (room && left <= 0) SetEvent(m_hRoom);
}

void SChatRequest::PostEnded(DWORD why) {
    // The exchange returns the old flag: the first caller gets 0 and posts, a later one gets 1 and
    // leaves.
    if (InterlockedExchange(&m_bEndPosted, 1) != 0) return;
    if (why == kEndedByPartner) m_Status = TX_ERROR;
    PostMessageA(m_hOwner, WM_CHAT_ENDED, why, 0);
}

unsigned __stdcall SChatRequest::ReaderMain(void* self) {
    static_cast<SChatRequest*>(self)->ReaderLoop();
    return 0;
}

unsigned __stdcall SChatRequest::WriterMain(void* self) {
    static_cast<SChatRequest*>(self)->WriterLoop();
    return 0;
}

void SChatRequest::ReaderLoop() {
    try {
        RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
        for (;;) {
            // Held back while the window has not handled what it got.
            while (m_Unhandled >= kMaxUnhandled && !m_bStopping) WaitForSingleObject(m_hRoom, 1000);
            if (m_bStopping) break;
            BYTE c = 0;
            s.Read(&c, 1, m_IdleLimit);
            LPARAM kind = 0;
            WPARAM value = c;
            if (c == 0) {
                BYTE* tag = new BYTE[3];
                tag[2] = 0;
                try {
                    s.Read(tag, 2, m_IdleLimit);
                } catch (...) {
                    delete[] tag;
                    throw;
                }
                value = (WPARAM)tag;
                kind = 1;
            }
            // Counted before posting, since the window may handle the message before PostMessage
            // returns. A tag counts as one, like a character.
            InterlockedIncrement(&m_Unhandled);
            if (!PostMessageA(m_hOwner, WM_CHAT_PEER_CHAR, value, kind)) {
                // A failed post is counted back and its tag freed here, as no receiver will do it.
                // The loop ends only if the window no longer exists.
                InterlockedDecrement(&m_Unhandled);
                if (kind == 1) delete[] (BYTE*)value;
                if (!IsWindow(m_hOwner)) break;
            }
        }
    } catch (...) {
        // The link's end or failure: the partner is gone either way.
    }
    PostEnded(kEndedByPartner);
}

void SChatRequest::WriterLoop() {
    MSG msg;
    PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(m_hWriterReady);
    try {
        RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
        BYTE batch[kMaxBatch];
        for (;;) {
            DWORD n = 0;
            // Appends one message to the batch and frees a tag's buffer. The caller makes sure of
            // the room: one byte for a character, three for a tag.
            auto take = [&](const MSG& m) {
                if (m.message != WM_CHAT_SEND) return;
                if (m.wParam == 0) {
                    if ((BYTE)m.lParam != 0) batch[n++] = (BYTE)m.lParam;
                } else {
                    BYTE* tag = (BYTE*)m.lParam;
                    batch[n++] = 0;
                    batch[n++] = tag[0];
                    batch[n++] = tag[1];
                    delete[] tag;
                }
            };
            if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
                // Silence for too long: the tag again, so that the
                // partner's reader knows we are here.
                if (MsgWaitForMultipleObjectsEx(0, NULL, m_KeepAlive, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE) ==
                    WAIT_TIMEOUT) {
                    const BYTE tag[3] = {0, 'E', 'N'};
                    s.Write(tag, 3, m_WriteTimeout);
                }
                continue;
            }
            if (msg.message == WM_QUIT) break;
            take(msg);
            bool quit = false;
            // What is queued already goes in the same write, as long as it fits.
            while (n < kMaxBatch && PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
                // A tag is never split: at n = 54 it fills the batch to exactly 57, at 55 it would
                // need 58 and stays queued for the next write.
                if (msg.message == WM_CHAT_SEND && msg.wParam == 1 && n + 3 > kMaxBatch) break;
                PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
                if (msg.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                take(msg);
            }
            if (quit) break;
            // Messages other than WM_CHAT_SEND add no bytes.
            if (n == 0) continue;
            s.Write(batch, n, m_WriteTimeout);
            m_Writes++;
            if (n > m_LargestWrite) m_LargestWrite = n;
        }
    } catch (...) {
        // A write that fails because this side stopped or cancelled is no broken connection, so it
        // is not reported.
        if (!m_bStopping && !m_bCancelled) PostEnded(kEndedBroken);
    }
    // Tags still queued are freed here.
    while (PeekMessageA(&msg, NULL, WM_CHAT_SEND, WM_CHAT_SEND, PM_REMOVE))
        if (msg.wParam == 1) delete[] (BYTE*)msg.lParam;
    // A broken write leaves the reader waiting on a partner who may never
    // close: it ends with the channel.
    if (!m_bStopping) CancelAll();
}
