// OLE: the message filter, and a drop target receiving dropped files.
#include <gtest/gtest.h>

#include <afxole.h>
#include <shlobj.h>

#include "test_util.h"

#include <string>
#include <vector>

namespace {

// A data object with one format: a file list (CF_HDROP) in global memory.
class CFileListData : public IDataObject {
public:
    explicit CFileListData(const std::vector<std::string>& files) {
        size_t size = sizeof(DROPFILES) + 1;
        for (const auto& f : files) size += f.size() + 1;
        m_hDrop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        DROPFILES* p = static_cast<DROPFILES*>(GlobalLock(m_hDrop));
        p->pFiles = sizeof(DROPFILES);
        char* names = reinterpret_cast<char*>(p + 1);
        for (const auto& f : files) {
            memcpy(names, f.c_str(), f.size() + 1);
            names += f.size() + 1;
        }
        GlobalUnlock(m_hDrop);
    }
    ~CFileListData() { GlobalFree(m_hDrop); }
    LONG m_refs = 1;
    HGLOBAL m_hDrop;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&m_refs); }
    STDMETHODIMP GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
        // The source keeps its block; the receiver gets its own medium back to release.
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = m_hDrop;
        m->pUnkForRelease = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* f) override {
        return f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = NULL;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

class CFileDropTargetForTest : public COleDropTarget {
public:
    std::vector<std::string> events;
    std::vector<std::string> dropped;
    CPoint lastPoint;

    DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pData, DWORD, CPoint point) override {
        events.push_back(pWnd->m_hWnd == m_hWnd ? "enter" : "enter-wrong-window");
        lastPoint = point;
        return pData->IsDataAvailable(CF_HDROP) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* pData, DWORD, CPoint point) override {
        events.push_back("over");
        lastPoint = point;
        // Only the left half of the window takes files.
        return pData->IsDataAvailable(CF_HDROP) && point.x < 50 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    void OnDragLeave(CWnd*) override { events.push_back("leave"); }
    BOOL OnDrop(CWnd*, COleDataObject* pData, DROPEFFECT effect, CPoint point) override {
        events.push_back(effect == DROPEFFECT_COPY ? "drop-copy" : "drop-other");
        lastPoint = point;
        HGLOBAL h = pData->GetGlobalData(CF_HDROP);
        if (h == NULL) return FALSE;
        HDROP hDrop = static_cast<HDROP>(GlobalLock(h));
        UINT n = DragQueryFileA(hDrop, 0xFFFFFFFF, NULL, 0);
        for (UINT i = 0; i < n; ++i) {
            char name[MAX_PATH];
            DragQueryFileA(hDrop, i, name, MAX_PATH);
            dropped.push_back(name);
        }
        GlobalUnlock(h);
        GlobalFree(h);  // a copy: the source's block stays valid
        return TRUE;
    }
};

class OleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AfxOleInit()); }
};

TEST_F(OleTest, MessageFilterAnswersBusyCallees) {
    COleMessageFilter* pFilter = AfxOleGetMessageFilter();
    ASSERT_NE(nullptr, pFilter);
    pFilter->SetRetryReply(60000);
    pFilter->SetMessagePendingDelay(60000);
    struct Case {
        DWORD tick, rejectType, expected;
    } cases[] = {
        {100, SERVERCALL_RETRYLATER, 60000},      // busy: retry after the retry delay
        {59999, SERVERCALL_RETRYLATER, 60000},
        {60000, SERVERCALL_RETRYLATER, (DWORD)-1},  // waited long enough: give up
        {100, SERVERCALL_REJECTED, (DWORD)-1},    // refused: give up at once
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, pFilter->GetInterface()->RetryRejectedCall(NULL, c.tick, c.rejectType)) << c.tick;
    pFilter->SetRetryReply(0);
    EXPECT_EQ((DWORD)-1, pFilter->GetInterface()->RetryRejectedCall(NULL, 1, SERVERCALL_RETRYLATER));
    EXPECT_EQ((DWORD)SERVERCALL_ISHANDLED, pFilter->GetInterface()->HandleInComingCall(0, NULL, 0, NULL));
}

TEST_F(OleTest, DroppedFilesReachTheTargetInClientCoordinates) {
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, 200, 150, 100, 100, NULL, NULL));
    CFileDropTargetForTest target;
    ASSERT_TRUE(target.Register(&wnd));
    EXPECT_FALSE(target.Register(&wnd)) << "registered once";
    EXPECT_EQ(&target, wnd.m_pDropTarget);

    CFileListData data({"C:\\a.txt", "C:\\folder"});
    IDropTarget* pTarget = target.GetInterface();
    CPoint origin(0, 0);
    wnd.ClientToScreen(&origin);
    POINTL pt = {origin.x + 10, origin.y + 20};
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(S_OK, pTarget->DragEnter(&data, MK_LBUTTON, pt, &effect));
    EXPECT_EQ((DWORD)DROPEFFECT_COPY, effect);
    EXPECT_EQ(CPoint(10, 20), target.lastPoint);

    // Over the right half: refused; a source that allows only moving: refused as well.
    pt.x = origin.x + 70;
    effect = DROPEFFECT_COPY;
    pTarget->DragOver(MK_LBUTTON, pt, &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect);
    pt.x = origin.x + 5;
    effect = DROPEFFECT_MOVE;
    pTarget->DragOver(MK_LBUTTON, pt, &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect);

    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(S_OK, pTarget->Drop(&data, MK_LBUTTON, pt, &effect));
    EXPECT_EQ((DWORD)DROPEFFECT_COPY, effect);
    EXPECT_EQ((std::vector<std::string>{"C:\\a.txt", "C:\\folder"}), target.dropped);
    EXPECT_EQ(CPoint(5, 20), target.lastPoint);
    EXPECT_EQ("enter,over,over,over,drop-copy", wintest::Join(target.events));
    EXPECT_EQ(1, data.m_refs) << "every reference the target took is given back";

    // A second drag that leaves again.
    target.events.clear();
    effect = DROPEFFECT_COPY;
    pTarget->DragEnter(&data, 0, pt, &effect);
    pTarget->DragLeave();
    EXPECT_EQ("enter,leave", wintest::Join(target.events));
    EXPECT_EQ(1, data.m_refs);

    // The registration ends with the window; the target can serve another one.
    wnd.DestroyWindow();
    EXPECT_EQ(NULL, target.m_hWnd);
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, NULL, NULL));
    EXPECT_TRUE(target.Register(&other));
    target.Revoke();
    EXPECT_EQ(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(other.m_hWnd));
    EXPECT_EQ(nullptr, other.m_pDropTarget);
    EXPECT_TRUE(target.Register(&other));
    other.DestroyWindow();
    EXPECT_EQ(NULL, target.m_hWnd);
}

}  // namespace
