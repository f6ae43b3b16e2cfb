// Handle maps: handle -> C++ object, permanent (process-wide, locked) and
// temporary (per thread, freed at idle).
#include "wnd_state.h"

namespace vfc {
namespace {

struct PermanentMaps {
    CRITICAL_SECTION lock;
    std::unordered_map<void*, void*> maps[MapCount];
    PermanentMaps() { InitializeCriticalSection(&lock); }
};

// Never destroyed: window objects of static lifetime detach during process exit.
PermanentMaps& Permanent() {
    static PermanentMaps* maps = new PermanentMaps;
    return *maps;
}

struct Lock {
    explicit Lock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

struct TempKind {
    PFN_NEWTEMP pfnNew;
    PFN_DELETETEMP pfnDelete;
};
TempKind g_tempKinds[MapCount];

thread_local ThreadState t_state;

}  // namespace

ThreadState& GetThreadState() { return t_state; }

ThreadState::~ThreadState() {
    for (int k = 0; k < MapCount; ++k) {
        for (auto& e : temps[k])
            if (g_tempKinds[k].pfnDelete) g_tempKinds[k].pfnDelete(e.second.ob);
        temps[k].clear();
    }
    if (hCbtHook) UnhookWindowsHookEx(hCbtHook);
}

bool SetPermanent(MapKind kind, void* h, void* ob) {
    PermanentMaps& p = Permanent();
    Lock lock(&p.lock);
    auto it = p.maps[kind].find(h);
    if (it != p.maps[kind].end()) return it->second == ob;
    p.maps[kind].emplace(h, ob);
    return true;
}

void RemovePermanent(MapKind kind, void* h, void* ob) {
    PermanentMaps& p = Permanent();
    Lock lock(&p.lock);
    auto it = p.maps[kind].find(h);
    if (it != p.maps[kind].end() && it->second == ob) p.maps[kind].erase(it);
}

void* LookupPermanent(MapKind kind, void* h) {
    PermanentMaps& p = Permanent();
    Lock lock(&p.lock);
    auto it = p.maps[kind].find(h);
    return it == p.maps[kind].end() ? nullptr : it->second;
}

bool IsPermanentObject(MapKind kind, const void* ob) {
    PermanentMaps& p = Permanent();
    Lock lock(&p.lock);
    for (const auto& e : p.maps[kind])
        if (e.second == ob) return true;
    return false;
}

void RegisterTempKind(MapKind kind, PFN_NEWTEMP pfnNew, PFN_DELETETEMP pfnDelete) {
    g_tempKinds[kind].pfnNew = pfnNew;
    g_tempKinds[kind].pfnDelete = pfnDelete;
}

void* FromHandle(MapKind kind, void* h) {
    if (h == nullptr) return nullptr;
    if (void* ob = LookupPermanent(kind, h)) return ob;
    ThreadState& ts = t_state;
    auto it = ts.temps[kind].find(h);
    if (it != ts.temps[kind].end()) return it->second.ob;
    if (!g_tempKinds[kind].pfnNew) return nullptr;
    void* ob = g_tempKinds[kind].pfnNew(h);
    ts.temps[kind].emplace(h, ThreadState::TempEntry{ob, ts.nDispatchDepth});
    return ob;
}

void FreeTemporaries(MapKind kind, int nDepth) {
    ThreadState& ts = t_state;
    int first = kind == MapCount ? 0 : kind;
    int last = kind == MapCount ? MapCount - 1 : kind;
    for (int k = first; k <= last; ++k) {
        auto& temps = ts.temps[k];
        for (auto it = temps.begin(); it != temps.end();) {
            if (it->second.depth > nDepth) {
                void* ob = it->second.ob;
                it = temps.erase(it);
                g_tempKinds[k].pfnDelete(ob);
            } else {
                ++it;
            }
        }
    }
}

size_t TemporaryCount(MapKind kind) { return t_state.temps[kind].size(); }

void EnsureCommonControls() {
    static LONG done = 0;
    if (InterlockedCompareExchange(&done, 1, 0) != 0) return;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
                                                ICC_COOL_CLASSES | ICC_INTERNET_CLASSES | ICC_PAGESCROLLER_CLASS};
    InitCommonControlsEx(&icc);
}

}  // namespace vfc

void AFXAPI AfxDeleteTempObjects() { vfc::FreeTemporaries(vfc::MapCount, -1); }
