// What the client does with an incoming request of a kind from a user: pop
// it up, accept it, decline it. The word is a contact's own props when he
// has own settings, else the global event settings.
#pragma once

#include <afx.h>
#include <afxcoll.h>

class SContactList;

enum EventPolicy : DWORD { EVENT_POPUP = 1, EVENT_AUTO_ACCEPT = 2, EVENT_AUTO_DECLINE = 4 };

// Bits of the event settings word (a contact's props and the global word).
enum EventPropBits : DWORD {
    EV_CHAT_ACCEPT = 1u << 1,
    EV_CHAT_DECLINE = 1u << 2,
    EV_FILE_ACCEPT = 1u << 4,
    EV_FILE_DECLINE = 1u << 5,
    EV_MESSAGE_ACCEPT = 1u << 7,
    EV_MESSAGE_DECLINE = 1u << 8,
    EV_MAIL_POPUP = 1u << 10,        // global word only
    EV_VOICE_CHAT_ACCEPT = 1u << 14,
    EV_VOICE_CHAT_DECLINE = 1u << 15,
    EV_POPUP_RESPONSE = 1u << 16,
    EV_SERVER_POPUP = 1u << 17,      // global word only
    EV_PLAY_SOUND = 1u << 18,
    EV_DEAL_ACCEPT = 1u << 19,
    EV_VOICE_MESSAGE_ACCEPT = 1u << 21,
    EV_VOICE_MESSAGE_DECLINE = 1u << 22,
    EV_DEAL_DECLINE = 1u << 23,
};

// Senders below this uid are system accounts (1 is the server).
const DWORD kFirstUserUid = 10000;
inline BOOL IsSystemUid(DWORD uid) { return uid < kFirstUserUid; }

// The policy bits for a kind under one settings word; globalWord is asked
// only for the mail notice. Decline wins over accept.
DWORD EventPolicyOfWord(DWORD word, WORD kind, DWORD globalWord);

// The policy for a request of kind from uid, with the global event word.
DWORD GetEventPolicy(const SContactList& list, DWORD uid, WORD kind, DWORD globalEventProps);
BOOL IsEventSoundEnabled(const SContactList& list, DWORD uid, DWORD globalEventProps);

// Index of the first waiting item of kind in a pending list, -1 when none
// (also for a missing or empty list).
int FindPendingItemOfKind(const CPtrList* pending, WORD kind);
