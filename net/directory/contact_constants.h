// Values the network code and the contact list share: the system senders,
// the connect states of a peer, the event settings bits and the policy they
// give, and the status list the server pushes. The contact list builds on
// them; nothing here knows the contact list.
#pragma once

#include <afx.h>
#include <afxtempl.h>

#include "quarry.h"
#include "transaction/presence_status.h"

// The server's pseudo-UID; senders below kFirstUserUid are system accounts.
const DWORD kServerUid = 1;
const DWORD kFirstUserUid = 10000;
inline BOOL IsSystemUid(DWORD uid) { return uid < kFirstUserUid; }

// What was learnt of reaching a peer directly.
enum ConnectState : DWORD { CONNECT_UNTRIED = 0, CONNECT_DIRECT = 1, CONNECT_NOT_DIRECT = 2 };

enum EventPolicy : DWORD { EVENT_POPUP = 1, EVENT_AUTO_ACCEPT = 2, EVENT_AUTO_DECLINE = 4 };

// Bits of the event settings word (a contact's props and the global word).
enum EventPropBits : DWORD {
    EV_CHAT_ACCEPT = 1u << 1,
    EV_CHAT_DECLINE = 1u << 2,
    EV_FILE_ACCEPT = 1u << 4,
    EV_FILE_DECLINE = 1u << 5,
    EV_MESSAGE_ACCEPT = 1u << 7,
    EV_MESSAGE_DECLINE = 1u << 8,
    EV_MAIL_DIALOG = 1u << 10,       // global word only: the mail dialog instead of the notification
    EV_OPEN_MAIL_CLIENT = 1u << 12,  // new mail starts the mail program
    EV_VOICE_CHAT_ACCEPT = 1u << 14,
    EV_VOICE_CHAT_DECLINE = 1u << 15,
    EV_POPUP_RESPONSE = 1u << 16,
    EV_SERVER_POPUP = 1u << 17,      // global word only
    EV_PLAY_SOUND = 1u << 18,
    EV_DEAL_ACCEPT = 1u << 19,
    EV_VOICE_MESSAGE_ACCEPT = 1u << 21,
    EV_VOICE_MESSAGE_DECLINE = 1u << 22,
    EV_DEAL_DECLINE = 1u << 23,
    EV_POPUP_CONTACTS = 1u << 28,    // incoming events show the main window
};

// The records of a status list, in the order the server sent them.
typedef CList<DynamicUserInfo> CStatusList;

// "a.b.c.d" of an IPv4 address in network order.
CString DottedAddress(DWORD networkOrder);
