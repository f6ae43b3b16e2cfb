/*
 * Turns the store's item list into display rows, formats their cells on demand and keeps them in
 * the order the list view shows. Fill takes over a list and appends rows, CellText then answers
 * for a row and column, and Sort, FindId and Remove work on the same vector. A row index therefore
 * holds only until the next Sort or Remove, while an item's id stays good.
 */
#include "history/history_rows.h"

#include <tessel.h>

#include <algorithm>

#include "quarry_history.h"

namespace {

// Texts and their own kind 7 (relayed by the server) share the text store.
BOOL KindMatches(WORD stored, WORD shown) { return stored == shown || (shown == 12 && stored == 7); }

}  // namespace

void SHistoryRows::Fill(CPtrList& items, WORD kind) {
    m_Rows.reserve(m_Rows.size() + (size_t)items.GetCount());
    for (POSITION pos = items.GetHeadPosition(); pos != NULL;) {
        HistoryItem* item = (HistoryItem*)items.GetNext(pos);
        if (item == NULL || item->m_dwID == 0 || item->m_dwID == 0xFFFFFFFF || !KindMatches(item->m_wKind, kind)) {
            ++m_nSkipped;
            continue;
        }
        // The row takes the shown kind, so a stored 7 listed under 12 becomes a 12 here.
        SHistoryRow r;
        r.number = (DWORD)m_Rows.size();
        r.id = item->m_dwID;
        r.kind = kind;
        r.time = item->m_dwTime;
        r.outgoing = item->m_bOutgoing != 0;
        r.stateId = item->m_dwStateID;
        r.description = ReadableText(item->m_strDescription);
        m_Rows.push_back(r);
    }
    // Rows hold copies of what they need, so the items can go now, the skipped ones included.
    DeleteHistoryItems(items);
}

CString SHistoryRows::ReadableText(const CString& encoded) {
    CString copy = encoded;
    CString text = GetAsciiText(copy, 0);
    // The list shows one line; the viewer shows the whole text.
    if (text.GetLength() > kMaxRowDescription) text = text.Left(kMaxRowDescription);
    // The pair goes first, so "a\r\nb" becomes "a b" with one space instead of two.
    text.Replace("\r\n", " ");
    text.Replace('\n', ' ');
    text.Replace('\r', ' ');
    return text;
}

CString SHistoryRows::FormatTime(DWORD time) {
    // Times before 1970 or beyond the runtime's range read as empty.
    if (time == 0) return CString();
    return CTime((time_t)time).Format("%d/%m/%Y %I:%M %p");
}

CString SHistoryRows::ToFromText(const SHistoryRow& row) const {
    if (m_bOutbox) return GetStrByID(IDS_COL_TO, NULL);
    return GetStrByID(row.outgoing ? IDS_TO : IDS_FROM, NULL);
}

CString SHistoryRows::CellText(int row, int column) const {
    if (row < 0 || row >= Count()) return CString();
    const SHistoryRow& r = m_Rows[row];
    switch (column) {
    case COL_DATE: return FormatTime(r.time);
    case COL_TO_FROM: return ToFromText(r);
    case COL_ACTION: return m_bOutbox ? CString() : GetStrByID(r.stateId, NULL);
    case COL_DESCRIPTION: return r.description;
    default: return CString();
    }
}

void SHistoryRows::Sort(int column, BOOL ascending) {
    // Each row's key once, then the rows in the keys' order.
    std::vector<CString> keys;
    if (column != COL_DATE) {
        keys.reserve(m_Rows.size());
        for (int i = 0; i < Count(); ++i) keys.push_back(CellText(i, column));
    }
    // Indexes are sorted in place of rows, because keys[i] belongs to m_Rows[i] only while the
    // rows stay put.
    std::vector<size_t> order(m_Rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c;
        if (column == COL_DATE) c = m_Rows[a].time < m_Rows[b].time ? -1 : m_Rows[a].time > m_Rows[b].time ? 1 : 0;
        else c = ::CompareStringA(LOCALE_USER_DEFAULT, 0, keys[a], -1, keys[b], -1) - CSTR_EQUAL;
        // Equal keys fall back to the store's order, and do so in descending sorts too.
        if (c == 0) return m_Rows[a].number < m_Rows[b].number;
        return ascending ? c < 0 : c > 0;
    });
    std::vector<SHistoryRow> sorted;
    sorted.reserve(m_Rows.size());
    for (size_t i : order) sorted.push_back(m_Rows[i]);
    m_Rows.swap(sorted);
}

// A linear search, since sorting leaves the ids in no usable order.
int SHistoryRows::FindId(DWORD id) const {
    for (size_t i = 0; i < m_Rows.size(); ++i)
        if (m_Rows[i].id == id) return (int)i;
    return -1;
}

void SHistoryRows::Remove(int row) {
    if (row >= 0 && row < Count()) m_Rows.erase(m_Rows.begin() + row);
}
