// Event history and outbox: one pair of files per user and kind in the
// user's history folder (an index file and a data file; the outbox keeps its
// pair in the folder's "Outbox" sub-folder). Item ids count per user and
// kind, from 1, and are never reused.
#pragma once

#include <afx.h>
#include <afxcoll.h>

#include "quarry_records.h"
#include "quarry_sdb.h"

class SDBHOBase : public SDB {
public:
    // Items of a user and kind, oldest first, without their data. The list
    // holds HistoryItem* (OutboxItem* for the outbox) that the caller deletes.
    virtual WORD GetItemList(DWORD uid, WORD kind, CPtrList& items) = 0;
    // The stored blob of an item, malloc'ed (free() it); QR_NO_DATA when the
    // item has none.
    WORD GetItemData(DWORD uid, WORD kind, DWORD id, BYTE** data, DWORD* size);
    WORD GetItemData(DWORD uid, WORD kind, DWORD id, DWORD* size, BYTE** data) { return GetItemData(uid, kind, id, data, size); }
    // With withFiles, transfer packages the item names go too.
    WORD DeleteItem(DWORD uid, WORD kind, DWORD id, BOOL withFiles);
    // Every item of the user and kind: the files go.
    WORD DeleteClass(DWORD uid, WORD kind);
    // Every kind of the user (of this store).
    WORD DeleteUser(DWORD uid);
    // The file name of a kind relative to the user's history folder
    // (part 0 the index, 1 the data); QR_BAD_KIND for kinds not kept.
    WORD GetFileName(CString& name, WORD kind, int part) const;
    // Removes working transfer packages untouched for longer than span seconds.
    WORD DeleteFtpTmp(DWORD spanSeconds);

    // Kinds kept: 12 (7 goes with it), 31, 33, 39, 43, 48, 62.
    static BOOL IsKindKept(WORD kind);
    static BOOL IsOutboxKind(WORD kind) { return IsKindKept(kind); }

    BOOL IsOutbox() const { return m_bOutbox; }

protected:
    explicit SDBHOBase(BOOL outbox) : m_bOutbox(outbox) {}
    WORD AddItem(HistoryItem& item, const BYTE* data, DWORD size);
    WORD ListItems(DWORD uid, WORD kind, CPtrList& items, DWORD lastCount, BOOL withData);
    WORD ItemAt(DWORD uid, WORD kind, DWORD position, HistoryItem& item);
    BOOL m_bOutbox;
};

class SDBHistory : public SDBHOBase {
public:
    SDBHistory() : SDBHOBase(FALSE) {}

    WORD Add(HistoryItem& item);   // sets item.m_dwID
    WORD Add(HistoryItem* item) { return item ? Add(*item) : Result(QR_BAD_ARGUMENT); }
    WORD UpdateRespondID(DWORD uid, WORD kind, DWORD id, DWORD stateId);
    WORD SetCheck(DWORD uid, WORD kind, DWORD id);
    // Incoming texts not yet seen from these users, oldest first, with data.
    WORD GetUncheckItems(const CDWordArray& uids, CPtrList& items);
    WORD GetItemByPosition(DWORD uid, WORD kind, DWORD position, HistoryItem* item);
    // Deletes every item of every user older than the time (time_t).
    WORD Cleanup(DWORD before);

    WORD GetItemList(DWORD uid, WORD kind, CPtrList& items) override;
    // The newest count items, oldest first; with their data when asked.
    WORD GetLastItems(DWORD uid, WORD kind, DWORD count, CPtrList& items, BOOL withData = FALSE);
};

class SDBOutbox : public SDBHOBase {
public:
    SDBOutbox() : SDBHOBase(TRUE) {}

    WORD Add(OutboxItem& item, const BYTE* data, DWORD size);  // sets item.m_dwID
    WORD GetItemList(DWORD uid, WORD kind, CPtrList& items) override;
    WORD GetItem(DWORD uid, WORD kind, DWORD position, OutboxItem* item);
    WORD GetItemById(DWORD uid, WORD kind, DWORD id, OutboxItem* item);
    WORD IsEmpty(DWORD uid, WORD kind, BOOL& empty);
    BOOL IsEmpty(DWORD uid, WORD kind);
};

class SDBFixer : public SDB {
public:
    // Upkeep of the stores: data without an item, empty stores and transfer
    // packages no item names are removed, and the files are compacted.
    static WORD DeleteOldData();
};

// Deletes every item of a list that GetItemList or GetUncheckItems filled.
void DeleteHistoryItems(CPtrList& items);
