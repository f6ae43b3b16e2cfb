/*
 * Lets a test run code that blocks in a modal loop: a thread timer plays the user while the test
 * waits for the box's answer. BoxDriver puts itself in one file-wide pointer and starts the timer;
 * a tick looks for a visible box of this thread and passes it to the current step, whose result
 * moves the driver on or repeats the step. The driver must therefore exist before the box opens,
 * on the same thread. The other functions pump messages, reach the saved placement values directly
 * and look up expected colours.
 */
#include "dialog_fixture.h"

#include <tessel.h>

#include "base_dialog.h"

// The program's static skin manager, as Vantry.exe has it.
SkinManager theSkinManager;
// The application object: its name is the caption of owned boxes without one.
CWinApp theTestApp("Dialog tests");

namespace dlgtest {

void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    // The queue is drained at least once, even for 0 ms. The unsigned difference survives the tick
    // counter's wrap: from 0xFFFFFFF0 to 0x10 it is 32.
    do {
        MSG msg;
        while (::PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

CRect WorkArea() {
    CRect r;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void ClearPlacement(UINT id) {
    CString name;
    for (const char* f : {"DialogSize%X", "DialogPos%X", "DialogTop%X"}) {
        // The id goes in as upper-case hex: 0x1A2 gives DialogSize1A2.
        name.Format(f, id);
        DeleteKey(CBaseDialog::kPlacementKey, name, REGROOT_PRODUCT_CU);
    }
}

BOOL ReadSaved(const char* name, DWORD& value) {
    unsigned long v = 0;
    if (!ReadKey(CBaseDialog::kPlacementKey, name, v, REGROOT_PRODUCT_CU))
        return FALSE;
    value = v;
    return TRUE;
}

// Asks for neither type nor data, so a value of another type than DWORD counts as well.
BOOL SavedExists(const char* name) {
    HKEY key = Path2Key(CBaseDialog::kPlacementKey, REGROOT_PRODUCT_CU);
    if (!key)
        return FALSE;
    LONG s = ::RegQueryValueExA(key, name, NULL, NULL, NULL, NULL);
    ::RegCloseKey(key);
    return s == ERROR_SUCCESS;
}

void WriteSaved(const char* name, DWORD value) {
    WriteKey(CBaseDialog::kPlacementKey, name, (unsigned long)value, REGROOT_PRODUCT_CU);
}

void WriteSavedText(const char* name, const char* text) {
    WriteKey(CBaseDialog::kPlacementKey, name, text, REGROOT_PRODUCT_CU);
}

COLORREF Centre(UINT id) {
    for (const SkinPicture& p : kSkinPictures)
        if (p.id == id)
            return RGB(p.red, p.green, p.blue);
    return CLR_INVALID;
}

}  // namespace dlgtest

#include "skin_message_box.h"

namespace dlgtest {

namespace {
BoxDriver* g_driver = NULL;

struct FoundBox {
    SkinMessageBoxDlg* skinned = NULL;
    HWND system = NULL;
};

BOOL CALLBACK FindBoxProc(HWND hWnd, LPARAM lParam) {
    FoundBox* f = (FoundBox*)lParam;
    if (!::IsWindowVisible(hWnd))
        return TRUE;
    CWnd* w = CWnd::FromHandlePermanent(hWnd);
    if (SkinMessageBoxDlg* box = w ? dynamic_cast<SkinMessageBoxDlg*>(w) : NULL) {
        f->skinned = box;  // the top one in z-order: the innermost
        return FALSE;
    }
    char cls[16];
    // Plain dialogs share this class name, so a control with id 0xFFFF is required too. The search
    // goes on after a match, as a skinned box may still follow.
    if (w == NULL && ::GetClassNameA(hWnd, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0 &&
        ::GetDlgItem(hWnd, 0xFFFF) != NULL)
        f->system = hWnd;
    return TRUE;
}
}  // namespace

BoxDriver::BoxDriver(std::vector<Step> steps) : m_steps(std::move(steps)) {
    // The newest driver takes over the pointer, and ticks of an older driver's timer then serve it
    // too.
    g_driver = this;
    m_timer = ::SetTimer(NULL, 0, 40, &BoxDriver::OnTimer);
}

BoxDriver::~BoxDriver() {
    ::KillTimer(NULL, m_timer);
    g_driver = NULL;
}

void CALLBACK BoxDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    BoxDriver* d = g_driver;
    if (d == NULL || d->m_next >= d->m_steps.size())
        return;
    FoundBox f;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindBoxProc, (LPARAM)&f);
    if (f.skinned == NULL && f.system == NULL)
        return;
    // A step may open a box of its own: the driver goes on inside it.
    size_t index = d->m_next++;
    Step step = d->m_steps[index];
    // A refused step is repeated unless a nested tick has moved on meanwhile: step 0 goes from 1
    // back to 0, but a 2 stays.
    if (!step(f.skinned, f.system) && d->m_next == index + 1)
        d->m_next = index;
}

// The click is posted, so the tick returns before the box acts on it.
BoxDriver::Step Answer(int id) {
    return [id](SkinMessageBoxDlg* box, HWND system) {
        HWND w = box ? box->m_hWnd : system;
        ::PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)::GetDlgItem(w, id));
        return TRUE;
    };
}

}  // namespace dlgtest
