// A live chat (code 31): every character one user types goes to the other
// at once. It is offered and answered like every peer session; once
// accepted, both sides run a reader and a writer thread over the channel.
//
// The byte stream, both ways, in authenticated records: a non-zero byte is
// a typed character (8 backspace, 13 Enter); 0, b1, b2 is a two-character
// tag, "EN" the first thing each side sends. An idle writer sends the tag
// again now and then, so that the reader's idle limit tells a live
// partner from a dead one.
//
// Threads: the writer owns its thread message queue and the sending side
// of the stream, the reader the receiving side; both reach the owner
// window only by posting (WM_CHAT_PEER_CHAR, WM_CHAT_ENDED). The reader
// keeps at most kMaxUnhandled characters posted and not yet handled
// (the window calls OnCharsHandled), so a partner sending without end
// fills neither the window's queue nor memory: it is held back by TCP.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "manager/incoming_item.h"
#include "transaction/peer_request.h"

// Posted by the reader: a character (wParam, lParam 0) or a tag (wParam a
// three-byte buffer b1, b2, 0 that the receiver frees with delete[], lParam 1).
const UINT WM_CHAT_PEER_CHAR = WM_USER + 10;
// Posted once when the chat ends by itself: wParam 5 the partner ended it,
// 4 the connection broke (the partner stopped taking what we send).
const UINT WM_CHAT_ENDED = WM_USER + 4;
// Thread messages of the writer: wParam 0 a character in lParam, 1 a tag
// (lParam a three-byte buffer from new[], freed by the writer).
const UINT WM_CHAT_SEND = WM_USER;

class SChatRequest : public SPeerRequest, public IIncomingItem {
public:
    enum { kEndedByPartner = 5, kEndedBroken = 4 };
    // One write carries what is queued, up to this many bytes.
    static constexpr DWORD kMaxBatch = 57;
    // A write that the partner does not take within this ends the chat.
    static constexpr DWORD kWriteTimeout = 15000;
    // The writer repeats the tag after this much silence; the reader gives
    // up after kIdleLimit without a byte.
    static constexpr DWORD kKeepAlive = 60000;
    static constexpr DWORD kIdleLimit = 180000;
    // Characters posted to the window and not yet handled.
    static constexpr LONG kMaxUnhandled = 1024;

    // Incoming: built by the incoming factory on the peer's channel.
    SChatRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                 DWORD extra);
    // Outgoing: the invitation text for uid, owner the page's window.
    SChatRequest(DWORD uid, LPCSTR text, HWND owner);
    // Cancels the channel and waits for both threads.
    ~SChatRequest() override;

    WORD GetCode() const override { return REQ_CHAT; }

    // IIncomingItem
    CString* GetItemText() override { return &m_strText; }
    void SetEventFlags(DWORD bits) override { m_Extra = bits; }
    DWORD GetEventFlags() const override { return m_Extra; }

    // Starts the reader and the writer for the owner window (set it first).
    // Returns once the writer's queue exists, so that what is posted to it
    // from then on is never lost; FALSE when a thread could not be made.
    BOOL StartThreads();
    HANDLE GetWriterThread() const { return m_hWriter; }
    // Queues a character or a tag ("EN") for the writer; FALSE when the
    // writer is gone (a tag buffer is then freed here).
    BOOL PostChar(BYTE c);
    BOOL PostTag(BYTE* buffer);
    // Ends the writer: WM_QUIT to it, then waits at most ms for it. The
    // channel is cancelled first when cancel is set (a writer blocked on a
    // partner who takes nothing ends at once).
    BOOL StopWriter(DWORD ms, BOOL cancel);
    // The window handled count characters the reader posted; the reader,
    // held back, goes on once all are handled and the window says room: it
    // may have more now (a window with input or painting waiting says no,
    // and says so later with count 0, so that a flood never starves it).
    void OnCharsHandled(LONG count, BOOL room = TRUE);
    // Characters posted and not yet handled.
    LONG Unhandled() const { return m_Unhandled; }

    // Tests: writes as they went out (bytes per write), and a shorter
    // write limit or keep-alive.
    std::atomic<DWORD> m_Writes{0};
    std::atomic<DWORD> m_LargestWrite{0};
    DWORD m_WriteTimeout = kWriteTimeout;
    DWORD m_KeepAlive = kKeepAlive;
    DWORD m_IdleLimit = kIdleLimit;

private:
    static unsigned __stdcall ReaderMain(void* self);
    static unsigned __stdcall WriterMain(void* self);
    void ReaderLoop();
    void WriterLoop();
    // Posts WM_CHAT_ENDED once, whichever thread sees the end first.
    void PostEnded(DWORD why);
    void WaitThreads();

    HANDLE m_hReader = NULL;
    HANDLE m_hWriter = NULL;
    DWORD m_WriterId = 0;
    HANDLE m_hWriterReady = NULL;
    HANDLE m_hRoom = NULL;            // set when the window has drained posted characters
    volatile LONG m_Unhandled = 0;
    volatile LONG m_bEndPosted = 0;
    volatile LONG m_bStopping = 0;
};
