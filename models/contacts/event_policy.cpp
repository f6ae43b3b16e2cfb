// Event policy bits per kind of incoming request.
#include "contacts/event_policy.h"

#include "contacts/contact_list.h"
#include "transaction/transaction.h"

namespace {

struct KindBits {
    WORD kind;
    DWORD decline;
    DWORD accept;
};

const KindBits kPairs[] = {
    {7, EV_MESSAGE_DECLINE, EV_MESSAGE_ACCEPT},
    {12, EV_MESSAGE_DECLINE, EV_MESSAGE_ACCEPT},
    {31, EV_CHAT_DECLINE, EV_CHAT_ACCEPT},
    {33, EV_FILE_DECLINE, EV_FILE_ACCEPT},
    {39, EV_VOICE_CHAT_DECLINE, EV_VOICE_CHAT_ACCEPT},
    {62, EV_VOICE_CHAT_DECLINE, EV_VOICE_CHAT_ACCEPT},
    {43, EV_VOICE_MESSAGE_DECLINE, EV_VOICE_MESSAGE_ACCEPT},
    {48, EV_DEAL_DECLINE, EV_DEAL_ACCEPT},
};

const WORD kKindMailNotice = 32;

// The word that rules uid's events: his own props when he has own settings.
// Workers ask too, so the entry is read under the model's lock.
DWORD WordFor(const SContactList& list, DWORD uid, DWORD globalWord) {
    DWORD own = 0;
    return list.GetOwnEventProps(uid, &own) ? own : globalWord;
}

}  // namespace

DWORD EventPolicyOfWord(DWORD word, WORD kind, DWORD globalWord) {
    DWORD popup = (word & EV_POPUP_RESPONSE) ? EVENT_POPUP : 0;
    if (kind == kKindMailNotice)
        return ((word & EV_POPUP_RESPONSE) || (globalWord & EV_MAIL_DIALOG)) ? EVENT_POPUP : 0;
    for (const KindBits& k : kPairs) {
        if (k.kind != kind) continue;
        if (word & k.decline) return popup | EVENT_AUTO_DECLINE;
        return popup | ((word & k.accept) ? EVENT_AUTO_ACCEPT : 0);
    }
    return popup;
}

DWORD GetEventPolicy(const SContactList& list, DWORD uid, WORD kind, const SEventProps& global) {
    DWORD globalEventProps = global.GetFlags();
    // System senders are shown or not; nothing of theirs is answered for the user.
    if (IsSystemUid(uid)) return (globalEventProps & EV_SERVER_POPUP) ? EVENT_POPUP : 0;
    return EventPolicyOfWord(WordFor(list, uid, globalEventProps), kind, globalEventProps);
}

BOOL IsEventSoundEnabled(const SContactList& list, DWORD uid, const SEventProps& global) {
    return (WordFor(list, uid, global.GetFlags()) & EV_PLAY_SOUND) != 0;
}

int FindPendingItemOfKind(const CPtrList* pending, WORD kind) {
    if (!pending) return -1;
    int index = 0;
    POSITION pos = pending->GetHeadPosition();
    while (pos) {
        const STransaction* item = static_cast<const STransaction*>(pending->GetNext(pos));
        if (item && item->GetCode() == kind) return index;
        ++index;
    }
    return -1;
}
