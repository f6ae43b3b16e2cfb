// The session's pending list: packets not yet written, and packets written
// that wait for their reply or their time-out. Newest at the head; the
// sender takes the oldest unsent one first.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

class STransaction;

struct SPendingPacket {
    STransaction* m_pContext;   // the request; NULL for the session's own packets
    DWORD m_Sequence;
    LONG m_Remaining;           // ms until the reply is given up
    std::vector<BYTE> m_Packet; // the plain packet; empty once the sender took it
    WORD m_Code;
    BOOL m_bWantReply;
    BOOL m_bSent;
    SPendingPacket* m_pNext;    // towards older entries
    SPendingPacket* m_pPrev;    // towards newer entries
};

class SPendingList {
public:
    SPendingList() : m_pHead(NULL) {}
    ~SPendingList() { Clear(); }
    SPendingList(const SPendingList&) = delete;
    SPendingList& operator=(const SPendingList&) = delete;

    void PushFront(SPendingPacket* p);
    // Unlinks p (it stays the caller's).
    void Unlink(SPendingPacket* p);
    SPendingPacket* FindSequence(DWORD sequence) const;
    SPendingPacket* FindRequest(const STransaction* request) const;
    SPendingPacket* OldestUnsent() const;
    SPendingPacket* Head() const { return m_pHead; }
    int Count() const;
    // Frees every entry (no notification).
    void Clear();

private:
    SPendingPacket* m_pHead;
};
