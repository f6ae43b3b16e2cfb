/*
 * Runs a server process and a client session for one test, so that both ends can be watched.
 * StandIn first launches the server program for short commands that make keys and accounts, then
 * as the server, reading its port and its events from files. A Client is built after that, because
 * it takes the port and the keys. State changes come as window messages, seen while the test's own
 * thread pumps in MessageLog; pushes go to TestSink under a lock. SessionRelay can stand between
 * the two, pass the bytes on, halt either way and note the packet codes sent up.
 */
#include "session_fixture.h"

#include <afx.h>
#include <afxfile.h>
#include <tessel.h>
#include <quarry_records.h>
#include <quarry_version.h>

#include "wire/packet_format.h"
#include "../../server/src/event_line.h"
#include "session/upgrade_notice.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

// The folder of the running test program, without the last backslash: "C:\out\t.exe" gives
// "C:\out". Launch expects the server program there.
std::string BinFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

// The string is static, so the returned pointer stays valid. The process id keeps test programs
// that run at the same time out of each other's keys.
const char* TestRegistryPath() {
    static std::string path = "VantryTests\\Session" + std::to_string(GetCurrentProcessId());
    return path.c_str();
}

// The value is written under the path that each Client passes to its session, and removed by the
// destructor, so the clients that need it belong inside this object's lifetime. Args hands the
// same number to the server, so that both sides agree.
FastKeepAlives::FastKeepAlives(DWORD floor) : m_Floor(floor) {
    WriteKey(TestRegistryPath(), "MinKeepAlive", (unsigned long)floor, REGROOT_PRODUCT_CU);
}

FastKeepAlives::~FastKeepAlives() { DeleteKey(TestRegistryPath(), "MinKeepAlive", REGROOT_PRODUCT_CU); }

std::vector<std::string> FastKeepAlives::Args(std::vector<std::string> more) const {
    more.push_back("--keepalive");
    more.push_back(std::to_string(m_Floor));
    return more;
}

void StartLayers() {
    // The initializer of a local static runs once in the process, even with several threads, so
    // every entry point that needs the layers can call this.
    static bool done = [] {
        SIpChannel::StartSock();
        SCrypto::InitSCrypto(NULL);
        return true;
    }();
    (void)done;
}

namespace {

// Process id, counter and tick count together keep the names apart, between servers of one test
// and between runs. GetTempPathA ends its result with a backslash, so none is added.
std::string NewDataFolder() {
    static LONG n = 0;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::ostringstream s;
    s << tmp << "vsess_" << GetCurrentProcessId() << "_" << InterlockedIncrement(&n) << "_" << GetTickCount();
    CreateDirectoryA(s.str().c_str(), NULL);
    return s.str();
}

// A file that is missing gives an empty string and no error. Start and the event waits depend on
// this while the server has not written its files yet.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteBytes(const std::string& path, const BYTE* p, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p), (std::streamsize)n);
    return (bool)out;
}

// On success the caller owns the process and thread handles in pi and has to close them.
BOOL Launch(const std::string& args, const std::string& output, PROCESS_INFORMATION* pi) {
    std::string cmd = "\"" + BinFolder() + "\\vantry_server.exe\" " + args;
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    // The handle is inheritable so that the child can write to it. Append access makes each write
    // go to the end of the file, so commands running side by side do not overwrite each other's
    // output.
    HANDLE out = CreateFileA(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    // CreateProcessA takes a pointer to non-const text, hence a copy with its own terminator.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    BOOL ok = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, pi);
    // The child has its own inherited handle by now, so closing this one does not cut off its
    // output.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return ok;
}

}  // namespace

StandIn::StandIn() : m_Data(NewDataFolder()), m_Port(0) { m_Process = PROCESS_INFORMATION(); }

StandIn::~StandIn() { Stop(); }

// Port 0 lets the system pick a free port, which the server reports in a file. A port file left
// from an earlier start is deleted first, or a restart would take the old number.
bool StandIn::Start(const std::vector<std::string>& extra) {
    StartLayers();
    std::string args = "--port 0 --data \"" + m_Data + "\"";
    for (const std::string& a : extra) args += " " + a;
    DeleteFileA((m_Data + "\\server.port").c_str());
    if (!Launch(args, m_Data + "\\server.out", &m_Process)) return false;
    for (int i = 0; i < 300; ++i) {
        std::string port = ReadText(m_Data + "\\server.port");
        if (!port.empty()) {
            m_Port = (WORD)atoi(port.c_str());
            return m_Port != 0;
        }
        // The wait is also the pause between two looks: 300 times 50 ms gives about 15 s, and a
        // server that ends early is noticed at once.
        if (WaitForSingleObject(m_Process.hProcess, 50) == WAIT_OBJECT_0) return false;
    }
    return false;
}

// The server is killed, not asked to end. Termination is asynchronous, so the wait makes sure it
// is gone. Clearing the struct makes a second call do nothing, as when the destructor follows a
// Stop in the test; the data folder stays for another Start.
void StandIn::Stop() {
    if (!m_Process.hProcess) return;
    TerminateProcess(m_Process.hProcess, 0);
    WaitForSingleObject(m_Process.hProcess, 10000);
    CloseHandle(m_Process.hProcess);
    CloseHandle(m_Process.hThread);
    m_Process = PROCESS_INFORMATION();
}

// Gives the exit code, or -1 if nothing was launched. A command still running after 60 s reports
// STILL_ACTIVE (259), which is not zero and so counts as failed.
int StandIn::Command(const std::string& args) {
    StartLayers();
    PROCESS_INFORMATION pi = {};
    if (!Launch(args, m_Data + "\\commands.out", &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return (int)code;
}

DWORD StandIn::ServerKey() {
    std::string file = m_Data + "\\server.pub";
    if (Command("serverkey --data \"" + m_Data + "\" --out \"" + file + "\"") != 0) return 0;
    std::string blob = ReadText(file);
    CryptoKey k;
    if (blob.empty() || !SCrypto::SetBlob(&k, (const BYTE*)blob.data(), (DWORD)blob.size())) return 0;
    // The handle is taken out of the local key object, so that it outlives this function. Zero is
    // kept for failure.
    return k.Detach();
}

DWORD StandIn::AddUser(DWORD uid, const std::vector<DWORD>& contacts, const std::vector<DWORD>& oneWay) {
    return AddUsers({{uid, contacts, oneWay}})[0];
}

// The commands run side by side and are collected in a second loop, which saves time with several
// users. The result has one handle for each user in the order given, and 0 where a step failed.
std::vector<DWORD> StandIn::AddUsers(const std::vector<UserSpec>& users) {
    StartLayers();
    // The store is made first, so that the commands do not race to create it.
    if (GetFileAttributesA((m_Data + "\\server.db").c_str()) == INVALID_FILE_ATTRIBUTES) ServerKey();
    std::vector<DWORD> keys;
    std::vector<PROCESS_INFORMATION> running;
    for (const UserSpec& u : users) {
        DWORD h = 0;
        BYTE pub[256];
        DWORD n = 0;
        // Just the public half goes into the file for the server; the private key stays in this
        // process. If no key is made, n stays 0 and the command below is not launched.
        if (SCrypto::GenXKey(&h)) {
            CryptoKey k(u.uid, h);
            n = k.GetPBlob(pub, sizeof pub);
        }
        std::string file = m_Data + "\\u" + std::to_string(u.uid) + ".pub";
        std::string args =
            "adduser --data \"" + m_Data + "\" --uid " + std::to_string(u.uid) + " --pubkey \"" + file + "\"";
        for (DWORD c : u.contacts) args += " --contact " + std::to_string(c);
        for (DWORD c : u.oneWay) args += " --one-way " + std::to_string(c);
        PROCESS_INFORMATION pi = {};
        if (!n || !WriteBytes(file, pub, n) || !Launch(args, m_Data + "\\commands.out", &pi)) {
            if (h) SCrypto::DestroyKey(h);
            h = 0;
        }
        keys.push_back(h);
        // A failed user is added as well, with an empty entry, so that both vectors keep the same
        // index for the same user.
        running.push_back(pi);
    }
    for (size_t i = 0; i < running.size(); ++i) {
        if (!running[i].hProcess) continue;
        WaitForSingleObject(running[i].hProcess, 60000);
        // Starts as a failure, so an exit code that cannot be read does not pass for success.
        DWORD code = 1;
        GetExitCodeProcess(running[i].hProcess, &code);
        CloseHandle(running[i].hProcess);
        CloseHandle(running[i].hThread);
        if (code != 0) {
            SCrypto::DestroyKey(keys[i]);
            keys[i] = 0;
        }
    }
    return keys;
}

std::string StandIn::Events() const { return ReadText(m_Data + "\\events.log"); }

namespace {

// The lines of the event log that match.
int CountLines(const std::string& all, const std::function<bool(const char*)>& match) {
    int n = 0;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) n += match(line.c_str()) ? 1 : 0;
    return n;
}

}  // namespace

// The whole log is read again on each call, so the count runs from the start of the log and not
// from the last call.
int StandIn::CountEvents(const std::string& text) const {
    return CountLines(Events(), [&](const char* line) { return event_line::HasField(line, text); });
}

int StandIn::Logins(DWORD uid) const {
    return CountLines(Events(), [&](const char* line) { return event_line::IsLogin(line, uid); });
}

// The count is a total: waiting for a second occurrence means passing 2, even if the first was
// already waited for. The last look after the deadline catches an event logged during the final
// sleep.
bool StandIn::WaitEvent(const std::string& text, DWORD ms, int count) const {
    DWORD start = GetTickCount();
    do {
        if (CountEvents(text) >= count) return true;
        Sleep(50);
    } while (GetTickCount() - start < ms);
    return CountEvents(text) >= count;
}

// --- windows ---------------------------------------------------------------

MessageLog::MessageLog() {
    // A class name can be registered once in a process, so all logs share this one.
    static ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = MessageLog::Proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "VantrySessionTestLog";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    m_Wnd = CreateWindowExA(0, "VantrySessionTestLog", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL),
                            NULL);
    // The window finds its log through this pointer. Messages sent during creation come before it
    // is set and go to the default handler.
    SetWindowLongPtrA(m_Wnd, GWLP_USERDATA, (LONG_PTR)this);
}

MessageLog::~MessageLog() {
    // Cleared before the window goes, so that messages sent during destruction no longer reach
    // this object.
    SetWindowLongPtrA(m_Wnd, GWLP_USERDATA, 0);
    DestroyWindow(m_Wnd);
    // Upgrade notices carry heap texts, taken as the real receiver takes them.
    for (PostedMessage& m : m_Got)
        if (m.msg == WM_UPGRADE_NOTICE) free(SUpgradeNotice::Claim(m.wp));
}

LRESULT CALLBACK MessageLog::Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    MessageLog* self = (MessageLog*)GetWindowLongPtrA(wnd, GWLP_USERDATA);
    // Messages from WM_USER up are the ones kept; the system's own below it get their normal
    // handling.
    if (self && msg >= WM_USER) {
        self->m_Got.push_back({wnd, msg, wp, lp});
        return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Returns after ms at the latest, sooner if something arrives. It dispatches for every window of
// this thread, so waiting on one log also fills the others.
static void Pump(DWORD ms) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// What was collected earlier is looked at before any pumping, so a message that came before the
// call counts. The oldest match is taken out and the others stay for later calls. With 250 ms
// asked and 180 spent, the next pump lasts at most 70.
bool MessageLog::Wait(UINT msg, DWORD ms, PostedMessage* out) {
    DWORD start = GetTickCount();
    for (;;) {
        for (auto it = m_Got.begin(); it != m_Got.end(); ++it)
            if (it->msg == msg) {
                if (out) *out = *it;
                m_Got.erase(it);
                return true;
            }
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        Pump(ms - spent < 100 ? ms - spent : 100);
    }
}

// Uses the full time even if a message comes early, then removes and counts all matches, older
// ones included. A result of 0 therefore shows silence over the whole span.
int MessageLog::Drain(UINT msg, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) Pump(50);
    int n = 0;
    for (auto it = m_Got.begin(); it != m_Got.end();)
        if (it->msg == msg) {
            ++n;
            it = m_Got.erase(it);
        } else {
            ++it;
        }
    return n;
}

// --- pushes ----------------------------------------------------------------

bool ReadStatusList(const std::vector<BYTE>& body, std::vector<DynamicUserInfo>* out) {
    out->clear();
    // The file reads straight from the body without a copy, so the body has to outlive it. The
    // cast is needed for the constructor; nothing is written.
    CMemFile file(const_cast<BYTE*>(body.data()), (UINT)body.size(), 0);
    SStream s(&file, 1);
    try {
        WORD count = 0;
        s >> count;
        for (WORD i = 0; i < count; ++i) {
            DynamicUserInfo r;
            r.Receive(s);
            out->push_back(r);
        }
    } catch (NetException&) {
        return false;
    }
    // Bytes left over mean that the records were not laid out as read, so the list counts as bad
    // even though each read succeeded.
    return file.GetPosition() == body.size();
}

bool DecodeStatusList(const std::vector<BYTE>& body, std::vector<StatusEntry>* out) {
    out->clear();
    std::vector<DynamicUserInfo> records;
    if (!ReadStatusList(body, &records)) return false;
    for (const DynamicUserInfo& r : records)
        out->push_back({r.m_dwUID, r.m_bStatus, r.m_dwAddress, r.m_wPort, r.m_strAddress});
    return true;
}

// The body is copied because the pointer belongs to the caller. Waiting tests are woken on each
// push and check their own condition again.
void TestSink::OnPush(WORD code, const BYTE* body, DWORD length) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Pushes.push_back({code, std::vector<BYTE>(body, body + length)});
    m_Changed.notify_all();
}

void TestSink::OnRelayedStream(WORD code, const BYTE* body, DWORD length) { OnPush(code, body, length); }

// A held channel belongs to the sink from here on and is deleted in its destructor. The counter is
// raised outside the lock, hence the interlocked call.
BOOL TestSink::OnAccepted(STcpChannel* channel) {
    InterlockedIncrement(&m_Accepted);
    if (!m_bHold) return FALSE;
    std::lock_guard<std::mutex> g(m_Lock);
    m_Held.push_back(channel);
    return TRUE;
}

TestSink::~TestSink() {
    for (STcpChannel* c : m_Held) delete c;
}

// Each stored id needs at least 16 bytes, as that many are copied without a look at its size. Ids
// beyond max are left out.
int TestSink::GetOpenConferences(BYTE (*ids)[16], int max) {
    int n = 0;
    for (const std::vector<BYTE>& id : m_Conferences) {
        if (n >= max) break;
        memcpy(ids[n++], id.data(), 16);
    }
    return n;
}

bool TestSink::WaitCount(size_t n, DWORD ms) {
    std::unique_lock<std::mutex> g(m_Lock);
    return m_Changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_Pushes.size() >= n; });
}

std::vector<PushRecord> TestSink::Pushes() {
    std::lock_guard<std::mutex> g(m_Lock);
    // A copy made under the lock, so the caller can walk it while more pushes arrive.
    return m_Pushes;
}

// Searches all pushes since the sink was made and removes none, so a status seen earlier satisfies
// a later wait at once. Pushes with code 9 are read as status lists, and one that cannot be
// decoded is passed over.
bool TestSink::WaitStatus(DWORD uid, BYTE status, DWORD ms) {
    std::unique_lock<std::mutex> g(m_Lock);
    return m_Changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        for (const PushRecord& p : m_Pushes) {
            if (p.code != 9) continue;
            std::vector<StatusEntry> list;
            if (!DecodeStatusList(p.body, &list)) continue;
            for (const StatusEntry& e : list)
                if (e.uid == uid && e.status == status) return true;
        }
        return false;
    });
}

// --- clients ---------------------------------------------------------------

Client::Client(StandIn& server, DWORD uid, DWORD hPersonal, DWORD hServer, const ProxyChoice& proxy,
               DWORD sessionTimeout, BOOL (*isEnhanced)())
    : m_Server(server), m_Uid(uid) {
    m_Settings.m_ServerAddress = "127.0.0.1";
    m_Settings.m_PortIndex = 0;
    m_Settings.m_ServerPort = server.Port();
    if (proxy.use) {
        m_Settings.m_bUseProxy = TRUE;
        m_Settings.m_ProxyType = proxy.type;
        // All four kinds get the same address and port, so the type alone decides which settings
        // count.
        m_Settings.m_Socks4Address = m_Settings.m_Socks5Address = m_Settings.m_HttpAddress =
            m_Settings.m_HttpsAddress = "127.0.0.1";
        m_Settings.m_Socks4Port = m_Settings.m_Socks5Port = m_Settings.m_HttpPort = m_Settings.m_HttpsPort = proxy.port;
        m_Settings.m_ProxyUser = proxy.user.c_str();
        m_Settings.m_ProxyPassword = proxy.password.c_str();
    }
    // The settings, the sink and the window are members of this Client, so it has to live as long
    // as its session uses them. The window belongs to the constructing thread, so the state waits
    // must run there too.
    SServerSessionConfig c;
    c.settings = &m_SharedSettings;
    c.uid = uid;
    c.version = PackVerInfo();
    c.hServerKey = hServer;
    c.hPersonalKey = hPersonal;
    c.hNotifyWnd = m_Log.Wnd();
    c.hUpgradeWnd = m_Log.Wnd();
    c.sink = &m_Sink;
    c.sessionTimeout = sessionTimeout;
    c.isEnhanced = isEnhanced;
    c.registryPath = TestRegistryPath();
    m_Session.Init(c);
}

// The oldest state message in the log is taken as the answer, so one left over from before has to
// be read first.
bool Client::LoggedIn(BYTE status, DWORD ms) {
    m_Session.SetStatus(status);
    int s = NextState(ms);
    return s == 0 && m_Session.GetState() == SESSION_ONLINE;
}

bool Client::Online(BYTE status, DWORD ms) {
    // Counted before the login starts, so that an earlier login of the same user is not taken for
    // this one. Client and server are waited for separately, each for up to ms.
    int before = m_Server.Logins(m_Uid);
    if (!LoggedIn(status, ms)) return false;
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50)) {
        if (m_Server.Logins(m_Uid) > before) {
            // The packet that took the user online is being answered: a
            // logout at once would close the socket with that answer
            // unread, and the reset could take the logout with it.
            Sleep(250);
            return true;
        }
    }
    return false;
}

// -1 means that no message came in time; a short wait that expects -1 checks that the session
// stayed quiet.
int Client::NextState(DWORD ms) {
    PostedMessage m;
    if (!m_Log.Wait(WM_SESSION_STATE, ms, &m)) return -1;
    return (int)m.wp;
}

ProbeRequest::ProbeRequest(HWND owner, DWORD contentBytes)
    : STransaction(1, owner), m_Bytes(contentBytes), m_ResultRead(0), m_bReplied(FALSE) {
    m_pWriter = Write;
    m_pReader = Read;
}

void ProbeRequest::Write(CFile* file, void* self, WORD*) {
    ProbeRequest* r = static_cast<ProbeRequest*>(self);
    std::vector<BYTE> body(r->m_Bytes, 0);
    // 40001 is 0x9C41, stored low byte first; the bytes after it stay zero. A body shorter than 4
    // bytes is all zeros.
    if (body.size() >= 4) body[0] = 0x41, body[1] = 0x9C;   // the asked uid 40001
    if (!body.empty()) file->Write(body.data(), (UINT)body.size());
}

// Reads the first field and leaves the rest of the reply alone. The flag is set after that, so an
// exception from the read leaves it FALSE.
BOOL ProbeRequest::Read(CFile* file, void* self) {
    ProbeRequest* r = static_cast<ProbeRequest*>(self);
    SStream s(file, 1);
    s >> r->m_ResultRead;
    r->m_bReplied = TRUE;
    return TRUE;
}

// --- a relay in front of the stand-in --------------------------------------

namespace {
const NET_INFO kRelayTag = {0, 1, 0, 0};
}

SessionRelay::SessionRelay(WORD serverPort, bool httpProxy)
    : m_ServerPort(serverPort), m_bHttp(httpProxy), m_Listener(kRelayTag, 0, inet_addr("127.0.0.1")), m_Client(kRelayTag),
      m_Server(kRelayTag) {
    // All three events are manual-reset: once set they stay set for every later look, until they
    // are reset.
    m_StallUp = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_HoldDown = CreateEventA(NULL, TRUE, FALSE, NULL);
    m_ClientEnd = CreateEventA(NULL, TRUE, FALSE, NULL);
    EXPECT_TRUE(m_Listener.Listen());
    DWORD a;
    // Asked for after Listen, since port 0 leaves the choice to the system. The thread starts last
    // because it uses every member set up above.
    m_Listener.GetSockName(a, m_Port);
    m_Main = std::thread([this] { Run(); });
}

// Cancelling breaks the thread out of its blocking calls, so the join can finish. The events are
// closed after the join, as the pumps still look at them.
SessionRelay::~SessionRelay() {
    m_Listener.Cancel();
    m_Client.Cancel();
    m_Server.Cancel();
    m_Main.join();
    CloseHandle(m_StallUp);
    CloseHandle(m_HoldDown);
    CloseHandle(m_ClientEnd);
}

// Serves a single connection. The server is connected to after the CONNECT exchange, so that none
// of it reaches the server.
void SessionRelay::Run() {
    try {
        m_Listener.Accept(&m_Client, 30000);
        m_bAccepted = true;
        if (m_bHttp && !AnswerConnect()) throw NetException(NET_BROKEN);
        m_Server.Connect("127.0.0.1", m_ServerPort, 5000);
    } catch (NetException&) {
        // Set on this path as well, so that whoever waits for the client's end does not wait in
        // vain.
        SetEvent(m_ClientEnd);
        return;
    }
    std::thread down([this] { Pump(m_Server, m_Client, false); });
    // This thread carries the client's bytes up while a second one carries the answers down. The
    // join comes before the return because the second thread uses this object.
    Pump(m_Client, m_Server, true);
    down.join();
}

void SessionRelay::Pump(STcpChannel& from, STcpChannel& to, bool up) {
    HANDLE halt = up ? m_StallUp : m_HoldDown;
    std::vector<BYTE> held;   // read while halted: passed on once released
    try {
        for (;;) {
            // Halted: this way reads nothing more, until the end or a release.
            if (WaitForSingleObject(halt, 0) == WAIT_OBJECT_0) {
                if (from.IsCancelled()) break;
                // Still see the client go away (only the other way is read).
                if (!up && WaitForSingleObject(m_ClientEnd, 0) == WAIT_OBJECT_0) break;
                Sleep(20);
                continue;
            }
            if (!held.empty()) {
                // Held bytes go out before anything new is read, or the stream would change its
                // order.
                if (up) NoteUp(held.data(), (DWORD)held.size());
                to.Write(held.data(), (DWORD)held.size(), 5000);
                held.clear();
            }
            BYTE buf[4096];
            DWORD n = 0;
            try {
                // The short timeout brings the loop back to the halt event at least every 200 ms
                // or so. A quiet line is not an end; other errors leave the loop.
                n = from.ReadSome(buf, sizeof buf, 200);
            } catch (NetException& e) {
                if (e.GetCode() == NET_TIMEOUT) continue;
                throw;
            }
            // Halted while this read waited: these bytes stay here too.
            if (WaitForSingleObject(halt, 0) == WAIT_OBJECT_0) {
                held.insert(held.end(), buf, buf + n);
                continue;
            }
            // Noted before it is written, so by the time the server reacts to a packet its code is
            // already in the list.
            if (up) NoteUp(buf, n);
            to.Write(buf, n, 5000);
        }
    } catch (NetException&) {
    }
    if (up) SetEvent(m_ClientEnd);
    // Both channels are cancelled whichever way ended first, so that the other pump stops too.
    from.Cancel();
    to.Cancel();
}

bool SessionRelay::AnswerConnect() {
    std::string head;
    // Read byte by byte, so that nothing behind the blank line is taken: those bytes belong to the
    // session's stream. A head without a blank line ends at 4096 bytes.
    while (head.size() < 4096 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
        char c;
        m_Client.Read(&c, 1, 5000);
        head += c;
    }
    if (head.compare(0, 8, "CONNECT ") != 0) return false;
    static const char ok[] = "HTTP/1.0 200 Connection established\r\n\r\n";
    // The size without the terminating zero, which the client would otherwise read as the first
    // byte from the server.
    m_Client.Write(ok, sizeof ok - 1, 5000);
    return true;
}

// Reads may cut packets anywhere, so bytes gather until a packet is whole. One of 50 bytes that
// comes as 30 and 20 is noted on the second call, and one read with three packets gives three
// codes. The byte count goes on even after parsing has stopped.
void SessionRelay::NoteUp(const BYTE* p, DWORD n) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Up += n;
    if (!m_bParsing) return;
    m_Pending.insert(m_Pending.end(), p, p + n);
    while (m_Pending.size() >= packet::kHeaderSize) {
        packet::Header h;
        if (!packet::DecodeHeader(m_Pending.data(), &h) || packet::TooLong(h.keyLength, h.bodyLength)) {
            m_bParsing = false;   // not a packet stream: nothing more can be told apart
            return;
        }
        size_t whole = packet::PacketLength(h);
        if (m_Pending.size() < whole) return;
        m_Codes.push_back(h.code);
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + whole);
    }
}

std::vector<WORD> SessionRelay::CodesUp() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Codes;
}

// Codes are not removed, so one that went up before the call is found at once.
bool SessionRelay::WaitCode(WORD code, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<WORD> c = CodesUp();
        if (std::find(c.begin(), c.end(), code) != c.end()) return true;
        if (GetTickCount() - start >= ms) return false;
        Sleep(20);
    }
}

// --- proxies ---------------------------------------------------------------

namespace {
const std::map<std::string, std::string>& ProxyInfo(std::string* error) {
    static std::string err;
    // The file is read once, at the first call, and its outcome holds for the whole process. The
    // error text is declared before the map because this initializer writes to it.
    static std::map<std::string, std::string> v = [] {
        std::map<std::string, std::string> m;
        const char* path = std::getenv("VANTRY_PROXY_INFO");
        if (!path || !*path) {
            err = "VANTRY_PROXY_INFO is not set (run through ctest, or start tests/tether/proxies.sh)";
            return m;
        }
        std::ifstream in(path);
        if (!in) err = std::string("cannot read ") + path;
        std::string name, value;
        while (in >> name >> value) m[name] = value;
        return m;
    }();
    if (error) *error = err;
    return v;
}
}  // namespace

// A port of 0 means that why holds the reason. Tests search that text for "not installed" to skip
// instead of fail, so the wording is part of the contract.
WORD ProxyPort(const char* name, std::string* why) {
    std::string err;
    const auto& v = ProxyInfo(&err);
    if (!err.empty()) {
        *why = err;
        return 0;
    }
    auto it = v.find(name);
    if (it == v.end()) *why = std::string(name) + " not listed";
    else if (it->second == "absent") *why = std::string(name) + " is not installed";
    else if (it->second == "failed") *why = std::string(name) + " did not start";
    else return (WORD)atoi(it->second.c_str());
    return 0;
}

// A name that is not listed gives an empty string, the same as when there is no proxy file at all.
std::string ProxyValue(const char* name) {
    const auto& v = ProxyInfo(NULL);
    auto it = v.find(name);
    return it == v.end() ? std::string() : it->second;
}
