// Fakes around the transaction manager: an incoming item that counts its
// deletion and cancels, a channel, a filter, a delivery, a main window and
// an event window that record what reaches them.
#pragma once

#include <winsock2.h>
#include <afxwin.h>
#include <gtest/gtest.h>

#include <net_channel.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manager/transaction_manager.h"

class FakeIncoming : public STransaction, public IIncomingItem {
public:
    FakeIncoming(DWORD uid, WORD code, HWND owner, int* deleted = NULL)
        : STransaction(uid, owner), m_code(code), m_deleted(deleted) {}
    ~FakeIncoming() override {
        if (m_deleted) ++*m_deleted;
    }
    WORD GetCode() const override { return m_code; }
    void Cancel() override {
        ++cancels;
        STransaction::Cancel();
    }
    CString* GetItemText() override { return hasText ? &text : NULL; }
    void SetEventFlags(DWORD bits) override { flags = bits; }
    DWORD GetEventFlags() const override { return flags; }

    CString text;
    bool hasText = true;
    DWORD flags = 0xDEAD;
    int cancels = 0;

private:
    WORD m_code;
    int* m_deleted;
};

class FakeChannel : public SNetChannel {
public:
    explicit FakeChannel(int* deleted = NULL) : SNetChannel(NET_INFO{4, 0, 0, 0}), m_deleted(deleted) {}
    ~FakeChannel() override {
        if (m_deleted) ++*m_deleted;
    }
    void Connect(LPCSTR, WORD, DWORD) override {}
    DWORD Read(void*, DWORD, DWORD) override { return 0; }
    DWORD Write(const void*, DWORD length, DWORD) override { return length; }
    DWORD ReadSome(void*, DWORD, DWORD) override { return 0; }
    void Cancel() override {
        ++cancels;
        SNetChannel::Cancel();
    }
    int cancels = 0;

private:
    int* m_deleted;
};

class FakeFilter : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD uid) override {
        asked.push_back(uid);
        return blocked.count(uid) != 0;
    }
    DWORD GetPolicy(DWORD uid, WORD code) override {
        auto it = policy.find(std::make_pair(uid, code));
        return it == policy.end() ? 0 : it->second;
    }
    std::set<DWORD> blocked;
    std::map<std::pair<DWORD, WORD>, DWORD> policy;
    std::vector<DWORD> asked;
};

// Records each call; takes ownership where the interface gives it.
class FakeDelivery : public IIncomingDelivery {
public:
    ~FakeDelivery() {
        for (STransaction* t : owned) delete t;
    }
    void SaveToHistory(STransaction* item) override { calls.push_back("history"); }
    void OnIncomingItem(STransaction* item, BOOL store) override {
        calls.push_back(store ? "item+store" : "item");
        owned.push_back(item);
    }
    BOOL OpenAcceptedWindow(STransaction* item) override {
        calls.push_back("window");
        if (!windowOpens) return FALSE;
        owned.push_back(item);
        return TRUE;
    }
    bool windowOpens = true;
    std::vector<std::string> calls;
    std::vector<STransaction*> owned;
};

class FakeHost : public IManagerHost {
public:
    BOOL IsExiting() override { return exiting; }
    void OnConnected(BYTE wanted) override { calls.push_back("connected " + std::to_string(wanted)); }
    void OnConnectionLost(DWORD reason) override { calls.push_back("lost " + std::to_string(reason)); }
    void ShowMainWindow() override { calls.push_back("show"); }
    BOOL exiting = FALSE;
    std::vector<std::string> calls;
};

// The hidden event window: records WM_INCOMING_EVENT as "uid/code".
class CEventRecorder : public CWnd {
public:
    BOOL Make() { return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 0, 0, NULL, NULL); }
    std::vector<std::string> events;

protected:
    afx_msg LRESULT OnIncomingEvent(WPARAM w, LPARAM l) {
        events.push_back(std::to_string(w) + "/" + std::to_string(l));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

class ManagerTest : public ::testing::Test {
protected:
    static constexpr DWORD kOwnUid = 50000;
    static constexpr DWORD kContact = 20001;

    void SetUp() override;
    void TearDown() override;
    // Dispatches this thread's messages until done() or 5 s.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000);
    void PumpPending();

    FakeFilter filter;
    FakeDelivery delivery;
    FakeHost host;
    CEventRecorder eventWnd;
    DWORD sessionState = 0;
    DWORD eventProps = 0;
    CTransactionManager* manager = NULL;
};
