// The stand-in as a child process on a free port with its own data folder,
// accounts made through its command line, and clients: a server session
// with a window for its messages and a sink for its pushes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sigilon.h>
#include <tether.h>
#include <quarry_records.h>

#include "session/server_session.h"
#include "session/session_sink.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"

std::string BinFolder();
// This process's own registry key below the product key ("SrvrKey128" of its sessions).
const char* TestRegistryPath();
void StartLayers();

// Keep-alives every kFastKeepAlive ms instead of at least every 10 s: while
// one lives, this process's sessions take that low a floor ("MinKeepAlive"
// below TestRegistryPath()); Args gives the stand-in the interval. Sessions
// read the floor when they are configured.
const DWORD kFastKeepAlive = 1000;
class FastKeepAlives {
public:
    explicit FastKeepAlives(DWORD floor = kFastKeepAlive);
    ~FastKeepAlives();
    FastKeepAlives(const FastKeepAlives&) = delete;
    FastKeepAlives& operator=(const FastKeepAlives&) = delete;
    // The stand-in's switches: more, then --keepalive with the floor.
    std::vector<std::string> Args(std::vector<std::string> more = {}) const;

private:
    DWORD m_Floor;
};

class StandIn {
public:
    StandIn();
    ~StandIn();
    // Starts vantry_server.exe --port 0 --data DIR and the extra arguments.
    bool Start(const std::vector<std::string>& extra = {});
    void Stop();
    WORD Port() const { return m_Port; }
    const std::string& Data() const { return m_Data; }
    // Runs a command of the stand-in (adduser, serverkey) and returns its exit code.
    int Command(const std::string& args);
    // The server's public key as a key handle (public half only).
    DWORD ServerKey();
    // A user with a key made here; contacts are mutual, oneWay only in this user's list.
    DWORD AddUser(DWORD uid, const std::vector<DWORD>& contacts = {}, const std::vector<DWORD>& oneWay = {});
    struct UserSpec {
        DWORD uid;
        std::vector<DWORD> contacts, oneWay;
    };
    // Several users at once (their commands run side by side); the keys in order, 0 for a failure.
    std::vector<DWORD> AddUsers(const std::vector<UserSpec>& users);
    std::string Events() const;
    // Waits for an event line containing text (as often as count).
    bool WaitEvent(const std::string& text, DWORD ms, int count = 1) const;
    int CountEvents(const std::string& text) const;
    // The stand-in's "login" lines of uid: one each time it took uid as online.
    int Logins(DWORD uid) const;

private:
    std::string m_Data;
    WORD m_Port;
    PROCESS_INFORMATION m_Process;
};

struct PostedMessage {
    HWND wnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// A message-only window on the test's thread that records what it is sent.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    HWND Wnd() const { return m_Wnd; }
    // Pumps this thread's messages until one of msg is recorded (it is taken out).
    bool Wait(UINT msg, DWORD ms, PostedMessage* out = NULL);
    // Pumps for ms and returns how many of msg came.
    int Drain(UINT msg, DWORD ms);
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);

private:
    HWND m_Wnd;
    std::deque<PostedMessage> m_Got;
};

struct PushRecord {
    WORD code;
    std::vector<BYTE> body;
};

// One status record as a push carries it.
struct StatusEntry {
    DWORD uid;
    BYTE status;
    DWORD address;
    WORD port;
    CString text;
};
bool DecodeStatusList(const std::vector<BYTE>& body, std::vector<StatusEntry>* out);
// The whole records of a status list; false unless the body is exactly one list.
bool ReadStatusList(const std::vector<BYTE>& body, std::vector<DynamicUserInfo>* out);

class TestSink : public ISessionPushSink {
public:
    void OnPush(WORD code, const BYTE* body, DWORD length) override;
    void OnRelayedStream(WORD code, const BYTE* body, DWORD length) override;
    BOOL OnAccepted(STcpChannel* channel) override;
    int GetOpenConferences(BYTE (*ids)[16], int max) override;

    // Waits for a status push that holds uid with status.
    bool WaitStatus(DWORD uid, BYTE status, DWORD ms);
    std::vector<PushRecord> Pushes();
    // Waits until at least n pushes came.
    bool WaitCount(size_t n, DWORD ms);
    int Accepted() const { return m_Accepted; }

    std::vector<std::vector<BYTE>> m_Conferences;
    // Keep accepted connections (as a worker would) instead of refusing them.
    bool m_bHold = false;
    ~TestSink();

private:
    std::vector<STcpChannel*> m_Held;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<PushRecord> m_Pushes;
    volatile LONG m_Accepted = 0;
};

struct ProxyChoice {
    bool use = false;
    DWORD type = PROXY_SOCKS5;
    WORD port = 0;
    std::string user, password;
};

class Client {
public:
    Client(StandIn& server, DWORD uid, DWORD hPersonal, DWORD hServer, const ProxyChoice& proxy = ProxyChoice(),
           DWORD sessionTimeout = 70000, BOOL (*isEnhanced)() = NULL);
    // Logs in and waits for WM_SESSION_STATE 0, then for the stand-in to
    // take the user as online: it does so with the session's first packet
    // after the login (the keep-alive sent with the answer), and only then can others
    // reach the user through it.
    bool Online(BYTE status = STATUS_ONLINE, DWORD ms = 20000);
    // Only the first half: WM_SESSION_STATE 0.
    bool LoggedIn(BYTE status = STATUS_ONLINE, DWORD ms = 20000);
    // Waits for WM_SESSION_STATE and gives its wParam (-1 when none came).
    int NextState(DWORD ms);

    SConnectionSettings m_Settings;
    SSharedSettings m_SharedSettings{&m_Settings, nullptr};
    MessageLog m_Log;
    TestSink m_Sink;
    SServerSession m_Session;

private:
    StandIn& m_Server;
    DWORD m_Uid;
};

// A request through the session: a u32 body of a given size and a reader of
// the u16 result; its completion goes to a MessageLog.
class ProbeRequest : public STransaction {
public:
    ProbeRequest(HWND owner, DWORD contentBytes);
    WORD GetCode() const override { return REQ_USER_DETAILS; }
    static void Write(CFile* file, void* self, WORD* flags);
    static BOOL Read(CFile* file, void* self);
    DWORD m_Bytes;
    WORD m_ResultRead;
    BOOL m_bReplied;
};

// Passes one client connection through to the stand-in and notes the code
// of every packet the client writes (the header's code is not enciphered).
// StallUp stops it reading from the client (a server that stops reading);
// HoldDown stops it passing the server's packets on (a server that is slow
// to answer) until ReleaseDown passes on what it held. As an HTTP proxy it first answers the client's CONNECT (any
// target: it always goes to the stand-in).
class SessionRelay {
public:
    explicit SessionRelay(WORD serverPort, bool httpProxy = false);
    ~SessionRelay();
    SessionRelay(const SessionRelay&) = delete;
    SessionRelay& operator=(const SessionRelay&) = delete;
    WORD Port() const { return m_Port; }
    void StallUp() { SetEvent(m_StallUp); }
    void HoldDown() { SetEvent(m_HoldDown); }
    void ReleaseDown() { ResetEvent(m_HoldDown); }
    DWORD BytesUp() const { return m_Up; }
    std::vector<WORD> CodesUp();
    // Waits for the client's packet with this code to have come whole.
    bool WaitCode(WORD code, DWORD ms);
    // Waits until the client has ended its connection.
    bool WaitClientEnd(DWORD ms) const { return WaitForSingleObject(m_ClientEnd, ms) == WAIT_OBJECT_0; }
    bool Accepted() const { return m_bAccepted; }

private:
    void Run();
    void Pump(STcpChannel& from, STcpChannel& to, bool up);
    void NoteUp(const BYTE* p, DWORD n);

    bool AnswerConnect();

    WORD m_ServerPort;
    bool m_bHttp;
    WORD m_Port = 0;
    HANDLE m_StallUp, m_HoldDown, m_ClientEnd;
    STcpChannel m_Listener, m_Client, m_Server;
    std::mutex m_Lock;
    std::vector<BYTE> m_Pending;   // client bytes not yet a whole packet
    std::vector<WORD> m_Codes;
    bool m_bParsing = true;
    volatile bool m_bAccepted = false;
    volatile DWORD m_Up = 0;
    std::thread m_Main;
};

// The proxies that tests/tether/proxies.sh started: port 0 and the reason when absent.
WORD ProxyPort(const char* name, std::string* why);
std::string ProxyValue(const char* name);
