// What the contact list asks of the open conversation windows: a text for a
// contact whose conversation window is open goes there instead of waiting.
// The windows implement it; the model calls it on the user-interface thread.
#pragma once

class OutboxItem;
class STransaction;

class IConversationWindows {
public:
    // TRUE when a conversation window of the item's sender that is not
    // closing took the item (it owns it from then on); FALSE leaves it
    // with the caller.
    virtual BOOL AppendToOpenWindow(STransaction* item) = 0;
    // A conversation window over the texts that wait for uid (they leave
    // his list for it): the items of a sender whose texts pop up.
    virtual void OpenWaitingTexts(DWORD uid) = 0;
    // A due outbox item of a kind that goes through its window (a set of
    // files): the window opens with a copy of it. TRUE when it opened.
    virtual BOOL OpenOutboxItem(const OutboxItem& item) = 0;
    // A session that the user's policy accepted at once (a chat) in its
    // own window. TRUE when taken (the windows own it from then on, even
    // when theirs could not be made).
    virtual BOOL OpenAcceptedSession(STransaction*) { return FALSE; }

protected:
    ~IConversationWindows() {}
};
