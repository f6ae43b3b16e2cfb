// A server session of a benchmark's own: its settings, a message-only
// window for WM_SESSION_STATE and a sink that counts one push code.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <quarry_version.h>

#include <atomic>

#include "session/server_session.h"
#include "session/session_sink.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"

namespace bench {

// Counts the server's pushes of one code and signals each.
class PushCounter : public ISessionPushSink {
public:
    explicit PushCounter(WORD code) : m_Code(code) {}
    ~PushCounter() { CloseHandle(m_Event); }
    HANDLE m_Event = CreateEventA(NULL, FALSE, FALSE, NULL);
    std::atomic<int> m_Count{0};
    void OnPush(WORD code, const BYTE*, DWORD) override {
        if (code != m_Code) return;
        ++m_Count;
        SetEvent(m_Event);
    }
    void OnRelayedStream(WORD, const BYTE*, DWORD) override {}
    BOOL OnAccepted(STcpChannel*) override { return FALSE; }

private:
    WORD m_Code;
};

struct SessionClient {
    SConnectionSettings settings;
    SSharedSettings shared{&settings, nullptr};
    PushCounter sink;
    HWND wnd;
    SServerSession session;
    SessionClient(WORD pushCode, DWORD uid, DWORD key, DWORD server, WORD port) : sink(pushCode) {
        wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        settings.m_ServerAddress = "127.0.0.1";
        settings.m_ServerPort = port;
        SServerSessionConfig c;
        c.settings = &shared;
        c.uid = uid;
        c.version = PackVerInfo();
        c.hServerKey = server;
        c.hPersonalKey = key;
        c.hNotifyWnd = wnd;
        c.sink = &sink;
        session.Init(c);
    }
    ~SessionClient() { DestroyWindow(wnd); }
    // Waits for msg on the window; its wParam, or -1.
    long long Wait(UINT msg, DWORD limit) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < limit) {
            MSG m;
            if (PeekMessageA(&m, wnd, msg, msg, PM_REMOVE)) return (long long)m.wParam;
            MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_POSTMESSAGE);
        }
        return -1;
    }
    bool Online() {
        session.SetStatus(STATUS_ONLINE);
        return Wait(WM_SESSION_STATE, 20000) == 0;
    }
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;
};

}  // namespace bench
