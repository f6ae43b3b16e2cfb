/*
 * Keeps the packets in a doubly linked list whose links live in the entries themselves. Searches
 * run from the newest to the oldest. The list has no lock of its own.
 */
#include "session/pending_packet.h"

void SPendingList::PushFront(SPendingPacket* p) {
    p->m_pPrev = NULL;
    p->m_pNext = m_pHead;
    if (m_pHead) m_pHead->m_pPrev = p;
    m_pHead = p;
}

// Comparing with m_pHead leaves the list alone when p is no longer in it, and clearing both links
// makes a second Unlink harmless.
void SPendingList::Unlink(SPendingPacket* p) {
    if (p->m_pPrev) p->m_pPrev->m_pNext = p->m_pNext;
    else if (m_pHead == p) m_pHead = p->m_pNext;
    if (p->m_pNext) p->m_pNext->m_pPrev = p->m_pPrev;
    p->m_pNext = p->m_pPrev = NULL;
}

SPendingPacket* SPendingList::FindSequence(DWORD sequence) const {
    for (SPendingPacket* p = m_pHead; p; p = p->m_pNext)
        if (p->m_Sequence == sequence) return p;
    return NULL;
}

SPendingPacket* SPendingList::FindRequest(const STransaction* request) const {
    for (SPendingPacket* p = m_pHead; p; p = p->m_pNext)
        if (p->m_pContext == request) return p;
    return NULL;
}

SPendingPacket* SPendingList::OldestUnsent() const {
    SPendingPacket* found = NULL;
    // No early exit, as the last match is the oldest. With C and B unsent and A sent, from the
    // head on, B is returned.
    for (SPendingPacket* p = m_pHead; p; p = p->m_pNext)
        if (!p->m_bSent) found = p;
    return found;
}

int SPendingList::Count() const {
    int n = 0;
    for (SPendingPacket* p = m_pHead; p; p = p->m_pNext) ++n;
    return n;
}

void SPendingList::Clear() {
    while (m_pHead) {
        SPendingPacket* p = m_pHead;
        // The head moves on first, because the link is gone once p is deleted.
        m_pHead = p->m_pNext;
        delete p;
    }
}
