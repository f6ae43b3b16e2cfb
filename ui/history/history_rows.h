// The rows of the history window's list: one per stored item of the shown
// user and kind, in a plain vector that the list view (an owner-data list)
// reads its cells from. Filling, sorting and finding rows live here, apart
// from the window, so that a history of any length is one vector and the
// list never holds copies of it.
#pragma once

#include <afx.h>
#include <afxcoll.h>

#include <vector>

class HistoryItem;

enum {
    IDS_COL_DATE = 398,
    IDS_COL_TO_FROM = 399,
    IDS_COL_TO = 700,
    IDS_COL_ACTION = 401,
    IDS_COL_DESCRIPTION = 679,
    IDS_FROM = 326,
    IDS_TO = 10416,
};

// One row: what the list shows and what opening or deleting the item needs.
struct SHistoryRow {
    DWORD number;     // position at insertion (the store's order)
    DWORD id;         // the item's id in the store
    WORD kind;
    DWORD time;       // time_t
    BOOL outgoing;
    DWORD stateId;    // string id of the action text
    CString description;  // the readable text, bounded
};

// Longest description a row keeps; a stored text may be far longer.
enum { kMaxRowDescription = 1024 };

class SHistoryRows {
public:
    enum { COL_DATE = 0, COL_TO_FROM = 1, COL_ACTION = 2, COL_DESCRIPTION = 3, kColumns = 4 };

    explicit SHistoryRows(BOOL outbox = FALSE) : m_bOutbox(outbox), m_nSkipped(0) {}

    // Takes the items of a store's list for (uid, kind), oldest first;
    // items that are not of that kind or carry no id are left out and
    // counted. The list's items are deleted.
    void Fill(CPtrList& items, WORD kind);
    void Clear() { m_Rows.clear(); m_nSkipped = 0; }

    int Count() const { return (int)m_Rows.size(); }
    const SHistoryRow& At(int row) const { return m_Rows[row]; }
    int Skipped() const { return m_nSkipped; }

    // The text of a cell as the list shows it.
    CString CellText(int row, int column) const;
    static CString FormatTime(DWORD time);
    CString ToFromText(const SHistoryRow& row) const;

    // Sorts by a column (the date by its time, others by their text), each
    // order stable over the insertion number.
    void Sort(int column, BOOL ascending);
    // The row of an item id, -1 when none.
    int FindId(DWORD id) const;
    void Remove(int row);

    // The readable body of a stored message text, bounded.
    static CString ReadableText(const CString& encoded);

private:
    BOOL m_bOutbox;
    int m_nSkipped;
    std::vector<SHistoryRow> m_Rows;
};
