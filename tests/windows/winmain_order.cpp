// A program on the class library: the library's WinMain runs theApp, and
// static objects written in one file are constructed in that order.
#include <afxwin.h>

namespace {
int g_order[8];
int g_count = 0;

struct Marker {
    explicit Marker(int id) : m_id(id) { g_order[g_count++] = id; }
    ~Marker() {}
    int m_id;
};

class COrderApp : public CWinApp {
public:
    COrderApp() { g_order[g_count++] = 3; }
    BOOL InitInstance() override { return FALSE; }
    // The exit code tells the test what happened: 0 when the order was right.
    int ExitInstance() override {
        CWinApp::ExitInstance();
        if (g_count != 4) return 10 + g_count;
        for (int i = 0; i < 4; ++i)
            if (g_order[i] != i + 1) return 20 + i;
        if (AfxGetApp() != this || m_hInstance != GetModuleHandleA(NULL)) return 30;
        return 0;
    }
};

Marker first(1);
Marker second(2);
COrderApp theApp;
Marker fourth(4);
}  // namespace
