// CAnchorLayout: keeps the child controls of a resizable window in place
// when it changes size. Each control's top-left and bottom-right corners are
// tied to one of nine anchor points of the parent's client area at a fixed
// offset; OnSize moves every control to its anchor points less its offsets
// and fills what the controls left uncovered with the dialog's brush.
//
// The offsets belong to the client size the controls were placed for (the
// size at Init, or SetLayoutSize's), so a dialog that took its saved size
// before it built its layout lays out as one resized by hand. Entries are
// handed out by index: the table grows, pointers into it would not last.
#pragma once

#include <afxwin.h>

#include <memory>

// Anchor codes: corners, edge middles and centre of a w x h client area.
enum {
    kAnchorTopLeft = 0,      // (0, 0)
    kAnchorTop = 1,          // (w/2, 0)
    kAnchorTopRight = 2,     // (w, 0)
    kAnchorRight = 3,        // (w, h/2)
    kAnchorBottomRight = 4,  // (w, h)
    kAnchorBottom = 5,       // (w/2, h)
    kAnchorBottomLeft = 6,   // (0, h)
    kAnchorLeft = 7,         // (0, h/2)
    kAnchorCentre = 8,       // (w/2, h/2)
};

struct AnchorEntry {
    HWND control;
    int flags;  // 0: the layout repaints the control; non-zero: only invalidated
    int anchorTL;
    int anchorBR;
    POINT offsetTL;  // anchor point less the control's left and top
    POINT offsetBR;  // anchor point less the control's right and bottom
    RECT rect;       // in the parent's client coordinates
};

class CAnchorLayout {
public:
    // Room for capacity entries when 1 <= capacity <= 256, else none yet.
    explicit CAnchorLayout(int capacity);
    virtual ~CAnchorLayout();

    // No entries; a minimum of 0 is the parent's present window width or height.
    void Init(HWND parent, int minWidth, int minHeight);
    // The client size the controls' present places belong to.
    void SetLayoutSize(int cx, int cy);
    // FALSE for a missing or dead window, one of another parent, or an
    // anchor code outside 0 .. 8; nothing is added then. index: the new entry's.
    BOOL Add(int anchorTL, int anchorBR, HWND control, int flags, int* index = NULL);
    BOOL AddById(int anchorTL, int anchorBR, int controlId, int flags, int* index = NULL);
    // Records the offsets again from the control's present place (after a
    // splitter moved it); FALSE for an index out of range.
    BOOL UpdateOffsets(int index);
    void UpdateAllOffsets();
    // Negative values: the present client size. A minimised parent keeps its controls.
    void OnSize(int cx, int cy);
    static void GetAnchorPoint(int code, int width, int height, POINT* out);

    // NULL for an index out of range; valid until the next Add.
    const AnchorEntry* Entry(int index) const;
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    int MinWidth() const { return m_minWidth; }
    int MinHeight() const { return m_minHeight; }
    HWND Parent() const { return m_parent; }

private:
    BOOL Grow();
    void Place(AnchorEntry& e, int cx, int cy);
    void FillUncovered(HRGN uncovered);

    int m_capacity = 0;
    int m_count = 0;
    HWND m_parent = NULL;
    int m_minWidth = 0, m_minHeight = 0;
    SIZE m_layout = {0, 0};
    std::unique_ptr<AnchorEntry[]> m_entries;

    CAnchorLayout(const CAnchorLayout&) = delete;
    CAnchorLayout& operator=(const CAnchorLayout&) = delete;
};
