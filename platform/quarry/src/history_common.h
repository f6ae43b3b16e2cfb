// What the history and outbox stores share: where a user's files are, how a
// row becomes an item, and the protection of card data at rest.
#pragma once

#include <afx.h>
#include <afxcoll.h>

#include <vector>

#include "history_files.h"
#include "quarry_records.h"

// The folder of a user's files of one store; empty when no account is active.
CString StoreFolder(BOOL outbox, DWORD uid);
// Items in the shared folder of system senders: every item for uid 1, only
// the sender's own for the others.
BOOL FiltersByUid(DWORD uid);

// Blobs of deals hold card data: they are kept under DPAPI.
BOOL IsSealedKind(WORD kind);
WORD SealBlob(const BYTE* data, DWORD size, BYTE** out, DWORD* outSize);
WORD UnsealBlob(const BYTE* data, DWORD size, BYTE** out, DWORD* outSize);

// A history or outbox item from a row of kItemColumns.
HistoryItem* ItemFromRow(const QStmt& st, BOOL outbox);
void FillItem(const QStmt& st, HistoryItem& item);
void FillOutboxFields(const QStmt& st, OutboxItem& item);

// Reads an item's blob (unsealed); QR_NO_DATA when it has none.
WORD ReadItemBlob(HOFiles& files, DWORD id, BYTE** data, DWORD* size);

// Loads the blobs of listed items into them with one statement; sealed
// gives, item by item, whether the blob is kept under DPAPI.
WORD LoadItemBlobs(HOFiles& files, CPtrList& items, const std::vector<BOOL>& sealed);

// Deletes the transfer packages that the blobs of these kind-33 items name.
// The package files that the transfer items (optionally those matching
// `where`, with ?1 bound to whereValue) of one pair name.
void ItemPackagePaths(HOFiles& files, BOOL outbox, const char* where, DWORD whereValue,
                      std::vector<CString>& paths);
void DeleteItemPackages(HOFiles& files, BOOL outbox, const char* where, DWORD whereValue);
