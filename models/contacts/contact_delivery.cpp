// Incoming items reach the model: stored, queued for their sender, marked in
// the view; unread texts come back from the history at the next start.
#include <ctime>
#include <cstdlib>

#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "directory/contact_constants.h"
#include "wire/message_text_format.h"
#include "transaction/event_request.h"

namespace {

const WORD kKindConferenceItem = 60;

// The stored form of a text until the text transaction gives its own.
class SStoredText : public SEventRequest {
public:
    // Marked as incoming because IsResentText passes over outgoing items; the history id keeps the
    // text tied to the record it came from.
    SStoredText(DWORD uid, const CString& text, DWORD time, DWORD historyId) : SEventRequest(uid, text, NULL) {
        m_bOutgoing = FALSE;
        m_Time = time;
        m_HistoryId = historyId;
    }
    WORD GetCode() const override { return kKindText; }
};

STransaction* NewStoredText(DWORD uid, const CString& text, DWORD time, DWORD historyId) {
    return new SStoredText(uid, text, time, historyId);
}

DWORD SystemClock() { return (DWORD)time(NULL); }

CString NickOf(STransaction* item) {
    const SEventRequest* event = dynamic_cast<const SEventRequest*>(item);
    if (event == NULL || item->GetCode() == kKindConferenceItem) return CString();
    std::string nick;
    const CString& text = event->m_strText;
    if (!message_text::NickFromText(reinterpret_cast<const unsigned char*>((LPCSTR)text), (size_t)text.GetLength(),
                                    &nick))
        return CString();
    return CString(nick.data(), (int)nick.size());
}

// The text of a stored item: its data after the first 4 bytes, to the NUL or
// the end of the data.
CString StoredText(const HistoryItem& item) {
    // With 4 bytes or fewer there is no text, and below 4 the unsigned subtraction in the loop
    // would wrap. A size of 8 allows at most 4 characters, even when no NUL ends them.
    if (item.m_pData == NULL || item.m_dwDataSize <= 4) return CString();
    const char* text = reinterpret_cast<const char*>(item.m_pData + 4);
    DWORD n = 0;
    while (n < item.m_dwDataSize - 4 && text[n] != '\0') ++n;
    return CString(text, (int)n);
}

}  // namespace

void SContactList::SetStoredTextFactory(StoredTextFactory factory) {
    m_pStoredTextFactory = factory ? factory : &NewStoredText;
}

void SContactList::SetClock(DWORD (*clock)()) { m_pClock = clock ? clock : &SystemClock; }

// TRUE when sender, send time and text match one seen within the window. Otherwise the text is
// remembered and FALSE returned, so a second call for the same item gives TRUE.
BOOL SContactList::IsResentText(STransaction* item) {
    const SEventRequest* event = dynamic_cast<const SEventRequest*>(item);
    if (event == NULL || !IsTextKind(item->GetCode()) || event->m_bOutgoing) return FALSE;
    DWORD now = m_pClock();
    // Runs backwards so that RemoveAt shifts no entry still to be checked. The age is unsigned: a
    // clock set back from 1000 to 990 gives 4294967286, and the entry counts as expired.
    for (INT_PTR i = m_recentTexts.GetSize() - 1; i >= 0; --i)
        if (now - m_recentTexts[i].seenAt > kDuplicateWindowSeconds) m_recentTexts.RemoveAt(i);
    for (INT_PTR i = 0; i < m_recentTexts.GetSize(); ++i) {
        const RecentText& r = m_recentTexts[i];
        // A match leaves seenAt as it is, so the window runs from the first copy.
        if (r.uid == item->m_Uid && r.sendTime == event->m_Time && r.text == event->m_strText) return TRUE;
    }
    // Additions go to the end, so index 0 is the oldest entry.
    if (m_recentTexts.GetSize() >= kMaxRecentTexts) m_recentTexts.RemoveAt(0);
    RecentText r;
    r.uid = item->m_Uid;
    r.sendTime = event->m_Time;
    r.seenAt = now;
    r.text = event->m_strText;
    m_recentTexts.Add(r);
    return FALSE;
}

// Takes over the item: it is deleted here when it is a repeat or cannot be queued. The repeat
// check comes first, so a resent text gets no second history record.
void SContactList::OnIncomingItem(STransaction* item, BOOL store) {
    if (item == NULL) return;
    if (IsResentText(item)) {
        delete item;
        return;
    }
    if (store) SaveToHistory(item, FALSE);
    // A text for an open conversation is shown there and waits nowhere.
    if (IsTextKind(item->GetCode()) && m_pConversations != NULL && m_pConversations->AppendToOpenWindow(item)) return;
    const DWORD uid = item->m_Uid;
    IIncomingItem* incoming = dynamic_cast<IIncomingItem*>(item);
    // Settled before queuing, like uid, because the item is not touched after QueueIncomingItem
    // has accepted it.
    const BOOL popUp = IsTextKind(item->GetCode()) && m_pConversations != NULL && incoming != NULL &&
                       (incoming->GetEventFlags() & EVENT_POPUP) != 0;
    if (QueueIncomingItem(item, uid, NickOf(item), FALSE) == NULL) {
        delete item;
        return;
    }
    if (popUp) m_pConversations->OpenWaitingTexts(uid);
}

void SContactList::LoadUnreadHistory() {
    CDWordArray uids;
    if (WORD err = SDBContactList().GetUsersUID(uids)) {
        SDB::DBMessageBox(err);
        return;
    }
    CPtrList items;
    if (WORD err = SDBHistory().GetUncheckItems(uids, items)) {
        SDB::DBMessageBox(err);
        DeleteHistoryItems(items);
        return;
    }
    while (!items.IsEmpty()) {
        HistoryItem* stored = static_cast<HistoryItem*>(items.RemoveHead());
        if (stored->m_wKind == kKindText) {
            STransaction* item =
                m_pStoredTextFactory(stored->m_dwUID, StoredText(*stored), stored->m_dwTime, stored->m_dwID);
            // Not stored again, since it came from the history. It does enter the recent texts, so
            // a copy arriving soon afterwards is dropped.
            if (item != NULL) OnIncomingItem(item, FALSE);
        }
        delete stored;
    }
}
