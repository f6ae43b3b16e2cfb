/*
 * Turns each control's present place into two corner offsets and replays them against a new client
 * size. Init has to come first, since Add refuses controls while there is no parent;
 * SetLayoutSize, where needed, goes between the two. Add stores an entry and lets UpdateOffsets
 * measure it against m_layout, the client size shared by these steps. OnSize then has Place solve
 * the same equation backwards, repaints the controls and hands the vacated area to FillUncovered.
 */
#include "anchor_layout.h"

#include <new>
#include <scoped_handle.h>

namespace {
const int kMaxInitialCapacity = 256;
const int kGrowth = 5;

// A client rectangle starts at 0, 0, so its right and bottom are the width and height. A failed
// call leaves the zeros.
SIZE ClientSize(HWND wnd) {
    RECT r = {0, 0, 0, 0};
    ::GetClientRect(wnd, &r);
    return SIZE{r.right, r.bottom};
}

BOOL ValidCode(int code) { return code >= kAnchorTopLeft && code <= kAnchorCentre; }
}  // namespace

// A capacity out of range or a failed allocation leaves the table empty with m_capacity 0; the
// first Add then goes through Grow.
CAnchorLayout::CAnchorLayout(int capacity) {
    if (capacity >= 1 && capacity <= kMaxInitialCapacity) {
        m_entries.reset(new (std::nothrow) AnchorEntry[capacity]);
        if (m_entries)
            m_capacity = capacity;
    }
}

CAnchorLayout::~CAnchorLayout() = default;

void CAnchorLayout::Init(HWND parent, int minWidth, int minHeight) {
    // Earlier entries are dropped by the count alone; the table and its capacity stay for reuse.
    m_count = 0;
    m_parent = parent;
    RECT w = {0, 0, 0, 0};
    ::GetWindowRect(parent, &w);
    m_minWidth = minWidth ? minWidth : w.right - w.left;
    m_minHeight = minHeight ? minHeight : w.bottom - w.top;
    m_layout = ClientSize(parent);
}

// Moves nothing and leaves recorded offsets as they are; it counts for the offsets measured from
// here on.
void CAnchorLayout::SetLayoutSize(int cx, int cy) { m_layout = SIZE{cx, cy}; }

void CAnchorLayout::GetAnchorPoint(int code, int width, int height, POINT* out) {
    static const int kX[9] = {0, 1, 2, 2, 2, 1, 0, 0, 1};  // in halves of the width
    static const int kY[9] = {0, 0, 0, 1, 2, 2, 2, 1, 1};
    if (!out)
        return;
    if (!ValidCode(code)) {
        *out = POINT{0, 0};
        return;
    }
    // Halves round down: code 3 in a 101 x 51 area gives kX 2 and kY 1, so the point is (101, 25).
    out->x = kX[code] == 2 ? width : kX[code] == 1 ? width / 2 : 0;
    out->y = kY[code] == 2 ? height : kY[code] == 1 ? height / 2 : 0;
}

BOOL CAnchorLayout::Grow() {
    int capacity = m_capacity + kGrowth;
    std::unique_ptr<AnchorEntry[]> grown(new (std::nothrow) AnchorEntry[capacity]);
    if (!grown)
        return FALSE;
    // With no table yet m_count is 0, so the null m_entries is not read. The old table is released
    // only after the copy, and a failed allocation leaves it in use.
    for (int i = 0; i < m_count; ++i)
        grown[i] = m_entries[i];
    m_entries = std::move(grown);
    m_capacity = capacity;
    return TRUE;
}

BOOL CAnchorLayout::Add(int anchorTL, int anchorBR, HWND control, int flags, int* index) {
    if (!control || !::IsWindow(control) || !m_parent || ::GetParent(control) != m_parent)
        return FALSE;
    if (!ValidCode(anchorTL) || !ValidCode(anchorBR))
        return FALSE;
    if (m_count == m_capacity && !Grow())
        return FALSE;
    AnchorEntry& e = m_entries[m_count];
    e = AnchorEntry{control, flags, anchorTL, anchorBR, {0, 0}, {0, 0}, {0, 0, 0, 0}};
    // The count goes up before UpdateOffsets runs, so the new index passes its range check.
    UpdateOffsets(m_count++);
    if (index)
        *index = m_count - 1;
    return TRUE;
}

BOOL CAnchorLayout::AddById(int anchorTL, int anchorBR, int controlId, int flags, int* index) {
    // Without a parent, or for an unknown id, control is NULL and Add refuses it.
    HWND control = m_parent ? ::GetDlgItem(m_parent, controlId) : NULL;
    return Add(anchorTL, anchorBR, control, flags, index);
}

BOOL CAnchorLayout::UpdateOffsets(int index) {
    if (index < 0 || index >= m_count)
        return FALSE;
    AnchorEntry& e = m_entries[index];
    RECT r;
    if (!::GetWindowRect(e.control, &r))
        return FALSE;
    ::MapWindowPoints(NULL, m_parent, (POINT*)&r, 2);
    // With a 400 x 300 layout and both anchors at bottom right, a control at (310, 260)-(390, 290)
    // gets offsetTL (90, 40) and offsetBR (10, 10).
    POINT tl, br;
    GetAnchorPoint(e.anchorTL, m_layout.cx, m_layout.cy, &tl);
    GetAnchorPoint(e.anchorBR, m_layout.cx, m_layout.cy, &br);
    e.offsetTL = POINT{tl.x - r.left, tl.y - r.top};
    e.offsetBR = POINT{br.x - r.right, br.y - r.bottom};
    e.rect = r;
    return TRUE;
}

void CAnchorLayout::UpdateAllOffsets() {
    for (int i = 0; i < m_count; ++i)
        UpdateOffsets(i);
}

const AnchorEntry* CAnchorLayout::Entry(int index) const {
    return index >= 0 && index < m_count ? &m_entries[index] : NULL;
}

void CAnchorLayout::Place(AnchorEntry& e, int cx, int cy) {
    POINT tl, br;
    GetAnchorPoint(e.anchorTL, cx, cy, &tl);
    GetAnchorPoint(e.anchorBR, cx, cy, &br);
    // The inverse of UpdateOffsets: offsets (90, 40) and (10, 10) in a 500 x 350 area give (410,
    // 310)-(490, 340), the same size moved. Two different anchors stretch the control instead.
    RECT r = {tl.x - e.offsetTL.x, tl.y - e.offsetTL.y, br.x - e.offsetBR.x, br.y - e.offsetBR.y};
    ::SetWindowPos(e.control, NULL, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    // OnSize subtracts this rectangle from the uncovered region, so it has to be set before Place
    // returns.
    e.rect = r;
}

void CAnchorLayout::FillUncovered(HRGN uncovered) {
    HDC dc = ::GetDC(m_parent);
    if (!dc)
        return;
    // The brush stays the property of whoever answers the message, so it is not deleted here.
    // Without one, PaintRgn uses the brush selected in the DC.
    HBRUSH brush = (HBRUSH)::SendMessageA(m_parent, WM_CTLCOLORDLG, (WPARAM)dc, (LPARAM)m_parent);
    if (brush)
        ::FillRgn(dc, uncovered, brush);
    else
        ::PaintRgn(dc, uncovered);
    ::ReleaseDC(m_parent, dc);
}

void CAnchorLayout::OnSize(int cx, int cy) {
    if (!m_parent || !::IsWindow(m_parent) || ::IsIconic(m_parent))
        return;
    SIZE client = ClientSize(m_parent);
    // Only negative values are replaced; a 0 is laid out as a size of 0.
    if (cx < 0) cx = client.cx;
    if (cy < 0) cy = client.cy;
    ScopedRegion uncovered(::CreateRectRgn(0, 0, 0, 0));
    // All old places are gathered before the first control moves. Otherwise a control moved onto a
    // later one's old place would have that place added after its own was subtracted, and the fill
    // would paint over it.
    for (int i = 0; i < m_count; ++i) {
        RECT r;
        if (!::IsWindow(m_entries[i].control) || !::GetWindowRect(m_entries[i].control, &r))
            continue;
        ::MapWindowPoints(NULL, m_parent, (POINT*)&r, 2);
        ScopedRegion old(::CreateRectRgnIndirect(&r));
        ::CombineRgn(uncovered.Get(), uncovered.Get(), old.Get(), RGN_OR);
    }
    for (int i = 0; i < m_count; ++i) {
        AnchorEntry& e = m_entries[i];
        if (!::IsWindow(e.control))
            continue;
        Place(e, cx, cy);
        // Place moves with SWP_NOREDRAW, so repainting is up to this step. Flagged and hidden
        // controls are not subtracted from the region; flagged ones are left to paint when their
        // invalidation is served.
        if (e.flags) {
            ::InvalidateRect(e.control, NULL, FALSE);
        } else if (::IsWindowVisible(e.control)) {
            ScopedRegion now(::CreateRectRgnIndirect(&e.rect));
            ::CombineRgn(uncovered.Get(), uncovered.Get(), now.Get(), RGN_DIFF);
            ::InvalidateRect(e.control, NULL, TRUE);
            ::SendMessageA(e.control, WM_NCPAINT, 1, 0);
            ::UpdateWindow(e.control);
        }
    }
    FillUncovered(uncovered.Get());
    // Kept for later UpdateOffsets calls, which must measure against the size the controls now
    // stand in.
    m_layout = SIZE{cx, cy};
}
