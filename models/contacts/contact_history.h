// The contact list's persistent formats besides the list itself: history
// records of conversation items, the texts of stored outbox items, and the
// contact-list file (VRL). User-interface thread only.
//
// History blob by kind (a Tether stream in write mode on a memory file):
// kinds 12, 31, 39 and 62 hold the CString text alone. Other kinds carry
// records of their own and are not filled here.
//
// VRL file: int group count, the group names (CString), int contact count,
// then per contact, grouped by group in group order: DWORD uid, CString
// display name, int group index.
#pragma once

#include <afx.h>

#include "quarry.h"

class STransaction;

enum {
    IDS_SYSTEM_SENDER = 404,   // name of every sender below 10000
    IDS_STATE_ACCEPTED = 129,
    IDS_STATE_DECLINED = 130,
    IDS_STATE_BLANK = 10414,
    IDS_LIST_NOT_RESTORED = 10411,
};

// The record of an item: peer, name, text, kind, direction, time, state and
// the blob (malloc'ed into info->m_pData; the caller frees it). FALSE for an
// item that is no event or of a kind whose blob is not built here.
BOOL FillHistoryItemInfo(HistoryItemInfo* info, STransaction* item, const CString& name);

// The text of a stored outbox item of kind 12, 31, 39 or 62. FALSE without a
// message when it has no data, after a message box on any other error.
BOOL LoadOutboxItemText(const OutboxItem* item, CString& out);

// A stored outbox item of kind 33: its transfer id and the message text.
// FALSE without a message when it has no data or a broken record, after a
// message box on a database error.
BOOL LoadOutboxTransfer(const OutboxItem* item, BYTE id[16], CString& text);

// Kinds whose history blob is the text alone.
BOOL IsTextOnlyHistoryKind(WORD kind);
// A text: kind 12, or 7 (a text the server relayed), kept as 12.
inline BOOL IsTextKind(WORD kind) { return kind == 12 || kind == 7; }

// Bounds of a VRL file; a file past them is damaged.
enum { kMaxVrlGroups = 1000, kMaxVrlContacts = 100000, kMaxVrlName = 255 };
