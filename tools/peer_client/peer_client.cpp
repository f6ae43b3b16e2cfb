// peer_client: one client of the end-to-end tests, run in a prefix of its
// own with the account that the stand-in's "adduser --client-registry" wrote
// there. No windows of its own: a hidden window and a message loop.
//
//   peer_client serve --log FILE --control DIR [--status N] [--limit S]
//       Online until DIR\stop appears or S seconds (default 240) pass; every
//       completion and contact-list change goes to FILE. While it runs:
//       DIR\status holding a number changes the presence status (the file
//       is taken away once read); while DIR\refuse-direct exists, direct
//       connections on the listeners are closed at once, while
//       DIR\refuse-callback exists the server's call-back requests are
//       ignored (both: only the relay reaches this client). DIR\say holding
//       "UID TEXT" sends TEXT (an encoded message text, as it stands) to
//       UID through the program's sender; logged as "said uid=U
//       status=S" when it completed. DIR\sendfiles holding "UID PATH"
//       sends everything inside the folder PATH to UID as one set, as the
//       sendfiles command does, on a thread of its own (one set at a
//       time); logged as "files sent result=R" when it ended.
//   serve ... --receive DIR: file transfers are accepted (answer 1) and
//       unpacked into DIR; logged as "files offered id=HEX" (the transfer
//       id, the same for a resumed set), "files range id=HEX offset=O
//       count=C" (the package range its last part asked for, less for a
//       resumed set) and "files received result=R".
//   serve also accepts chat invitations and types each line back after
//       Enter: "chat invited/open/line/ended uid=U ...".
//   peer_client call UID --out FILE [--methods MASK] [--log FILE] [--limit S] [--server-events FILE]
//       Online, waits for UID to be online (and, given the stand-in's
//       events.log, for the stand-in to take this client as online), runs
//       the test call to UID with the method bits of MASK (default 15) and
//       writes one line to FILE:
//       "call peer=UID status=S method=M state=C peer_closed=0|1 ms=T".
//   peer_client text UID --out FILE [--count N] [--wait-peer 0|1] [--methods MASK] [--log FILE]
//       Online, waits for UID to be online (unless --wait-peer 0), sends N
//       texts "EN:text-I" one after the other through the program's sender
//       and writes a line per text to FILE: "text peer=UID n=I status=S
//       direct=D fellback=F queued=Q ms=T" (T from the send to the
//       sender's completion). --methods limits the connect methods of this
//       client's races (default: the account's). N is at most 2000.
//   peer_client pubkey --out FILE
//   peer_client addcontact UID --nick NICK --pubkey FILE [--group G] [--display NAME]
//   peer_client keyfile UID --password P --server ADDRESS --port N --out FILE [--public FILE]
//       A key file for UID with a freshly made key (not the one the server
//       holds for it); --public gets that key's public half.
//   peer_client exportkey --password P --out FILE
//       The active account's key file, as the program's export writes it.
//   peer_client contacts --out FILE
//       The local contact list, a line each (see DumpContacts).
//   peer_client block UID
//   peer_client history UID --out FILE
//       The stored texts of UID, a line each (see DumpHistory).
//   peer_client outbox UID --text TEXT [--only-online 0|1]
//       A text for UID's next online time in the outbox.
//   peer_client outbox-list UID --out FILE
//   peer_client sendfiles UID --from DIR --out FILE [--attempts N] [--methods MASK] [--log FILE]
//       Online, waits for UID, sends everything inside DIR as one set; a
//       failed attempt is made again (same package, same transfer id) up
//       to N times. Writes "files attempt=K result=R" per attempt.
//
// Exit code 0 when the command ran (the call's result is in its line), 1 when
// the client could not be set up, 2 for a wrong command line.
#include "chat_echo.h"
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../server/src/event_line.h"
#include "conference_responder.h"
#include "account_tools.h"
#include "client_node.h"
#include "event_file.h"
#include "file_sets.h"
#include "key_file_tools.h"
#include "probe_call.h"
#include "requests/text_message_request.h"
#include "sending/text_sender.h"

namespace {

const DWORD kPeerOnlineWait = 20000;
const DWORD kOnlineWait = 20000;
// The race gives up after 17 s, after waits of up to 6 s; the notice and the
// close after it take at most a few more.
const DWORD kCallWait = 45000;

int Usage() {
    fprintf(stderr,
            "usage: peer_client serve --log FILE --control DIR [--status N] [--limit S] [--receive DIR]\n"
            "       peer_client call UID --out FILE [--methods MASK] [--log FILE] [--limit S] [--server-events FILE]\n"
            "       peer_client text UID --out FILE [--count N] [--wait-peer 0|1] [--methods MASK] [--log FILE]\n"
            "       peer_client pubkey --out FILE\n"
            "       peer_client addcontact UID --nick NICK --pubkey FILE [--group G] [--display NAME]\n"
            "       peer_client keyfile UID --password P --server ADDRESS --port N --out FILE [--public FILE]\n"
            "       peer_client exportkey --password P --out FILE\n"
            "       peer_client contacts --out FILE\n"
            "       peer_client block UID\n"
            "       peer_client history UID --out FILE\n"
            "       peer_client outbox UID --text TEXT [--only-online 0|1]\n"
            "       peer_client outbox-list UID --out FILE\n"
            "       peer_client sendfiles UID --from DIR --out FILE [--attempts N] [--methods MASK] [--log FILE]\n");
    return 2;
}

bool Number(const char* text, DWORD max, DWORD* out) {
    if (!text || !*text) return false;
    char* end = NULL;
    unsigned long v = strtoul(text, &end, 0);
    if (*end || v > max) return false;
    *out = (DWORD)v;
    return true;
}

// Options after the command (and its UID); each takes one value.
bool Options(int argc, char** argv, int first, const char* const* names, std::map<std::string, std::string>* out) {
    for (int i = first; i < argc; i += 2) {
        bool known = false;
        for (const char* const* n = names; *n; ++n) known = known || strcmp(argv[i], *n) == 0;
        if (!known || i + 1 >= argc) return false;
        (*out)[argv[i]] = argv[i + 1];
    }
    return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The number in path, which is then taken away; false when there is none.
bool TakeNumber(const std::string& path, DWORD* value) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char text[32] = {0};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
    if (n == 0) return false;   // still being written
    DeleteFileA(path.c_str());
    return Number(text, 0xFF, value);
}

// The bytes of path (at most max), which is then taken away; false when
// there is none or it is still empty.
bool TakeBytes(const std::string& path, size_t max, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes(max, '\0');
    size_t n = fread(&bytes[0], 1, max, f);
    fclose(f);
    if (n == 0) return false;
    bytes.resize(n);
    DeleteFileA(path.c_str());
    *out = bytes;
    return true;
}

// How often the stand-in's event log says it took uid as online.
int ServerLogins(const std::string& events, DWORD uid) {
    FILE* f = fopen(events.c_str(), "rb");
    if (!f) return 0;
    int count = 0;
    char line[1024];
    for (int lines = 0; lines < 1000000 && fgets(line, sizeof line, f); ++lines)
        if (event_line::IsLogin(line, uid)) ++count;
    fclose(f);
    return count;
}

// "UID TEXT" from the control folder: TEXT goes to UID as it stands.
void Say(SClientNode& node, SEventFile& events, const std::string& command) {
    size_t blank = command.find(' ');
    DWORD uid = 0;
    CTextSender* sender = node.TextSender();
    if (blank == std::string::npos || !Number(command.substr(0, blank).c_str(), 0xFFFFFFFF, &uid) || sender == NULL) {
        events.Line("control say refused");
        return;
    }
    std::string text = command.substr(blank + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The outbox sender waits on the same slot: what is not ours goes on to it.
    const std::function<void(STextMessageRequest*, DWORD)> previous = sender->m_OnSendDone;
    STextMessageRequest* mine = sender->Send(uid, node.Uid(), text.c_str());
    if (mine == NULL) {
        events.Line("said uid=%lu status=-1", (unsigned long)uid);
        return;
    }
    sender->m_OnSendDone = [&events, previous, mine, uid, sender](STextMessageRequest* r, DWORD status) {
        if (r != mine) {
            if (previous) previous(r, status);
            return;
        }
        events.Line("said uid=%lu status=%lu", (unsigned long)uid, (unsigned long)status);
        sender->m_OnSendDone = previous;
    };
}

// A set the serving peer sends on a thread of its own: the transfer's
// result comes to a window of its own, apart from the received ones'.
class SServeSending {
public:
    SServeSending() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = &SServeSending::WndProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "PeerClientSending";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
        if (m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~SServeSending() {
        Join();
        if (m_hWnd) DestroyWindow(m_hWnd);
    }
    BOOL Busy() const { return m_Worker.joinable(); }

    // "UID PATH": everything inside PATH goes to uid; FALSE when the
    // command is wrong, a set is under way or the folder cannot be read.
    BOOL Start(SClientNode& node, const std::string& command) {
        if (Busy() || m_hWnd == NULL) return FALSE;
        std::string line = command;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        size_t blank = line.find(' ');
        DWORD uid = 0;
        if (blank == std::string::npos || !Number(line.substr(0, blank).c_str(), 0xFFFFFFFE, &uid)) return FALSE;
        const std::string path = line.substr(blank + 1);
        if (path.empty() || path.size() > MAX_PATH || path.find('\0') != std::string::npos) return FALSE;
        std::unique_ptr<SE2EFilePanel> page(new SE2EFilePanel(m_hWnd));
        if (!page->LoadSet(path)) return FALSE;
        m_pPage = std::move(page);
        m_pTransfer.reset(new SFileTransfer(uid, "EN:files", node.Wnd()));
        m_Result = 0xFFFFFFFF;
        InterlockedExchange(&m_Ended, 0);
        SFileTransfer* t = m_pTransfer.get();
        SE2EFilePanel* p = m_pPage.get();
        volatile LONG* ended = &m_Ended;
        m_Worker = std::thread([t, p, ended] {
            t->Transfer(TRUE, p);
            InterlockedExchange(ended, 1);
        });
        return TRUE;
    }

    // The set's end once its thread is over and its result came: TRUE with
    // the result; the transfer is stored in the history when it went.
    BOOL TakeEnd(SClientNode& node, DWORD* result) {
        if (!Busy() || !m_Ended || m_Result == 0xFFFFFFFF) return FALSE;
        *result = m_Result;
        m_Worker.join();
        if (m_Result == 0) node.SaveToHistory(m_pTransfer.get());
        Forget();
        return TRUE;
    }

    // Stops a set under way (its reads and writes are timed) and waits for its thread.
    void Cancel(SClientNode& node) {
        if (!Busy()) return;
        m_pTransfer->CancelAll();
        while (!m_Ended) node.Pump(100, NULL);
        Join();
    }

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        SServeSending* self = (SServeSending*)GetWindowLongPtrA(wnd, GWLP_USERDATA);
        if (msg == WM_TRANSFER_DONE && self != NULL) {
            self->m_Result = (DWORD)wp;
            return 0;
        }
        return DefWindowProcA(wnd, msg, wp, lp);
    }
    void Join() {
        if (m_Worker.joinable()) m_Worker.join();
        Forget();
    }
    void Forget() {
        if (m_pTransfer) DeleteFileA(m_pTransfer->GetTempName(0));
        m_pTransfer.reset();
        m_pPage.reset();
    }

    HWND m_hWnd = NULL;
    std::unique_ptr<SE2EFilePanel> m_pPage;
    std::unique_ptr<SFileTransfer> m_pTransfer;
    std::thread m_Worker;
    volatile DWORD m_Result = 0xFFFFFFFF;
    volatile LONG m_Ended = 0;
};

int Serve(const std::map<std::string, std::string>& o) {
    auto log = o.find("--log"), control = o.find("--control");
    if (log == o.end() || control == o.end()) return Usage();
    DWORD status = STATUS_ONLINE, limit = 240;
    if (o.count("--status") && !Number(o.at("--status").c_str(), 4, &status)) return Usage();
    if (o.count("--limit") && !Number(o.at("--limit").c_str(), 3600, &limit)) return Usage();
    SEventFile events;
    if (!events.Open(log->second)) {
        fprintf(stderr, "peer_client: cannot write %s\n", log->second.c_str());
        return 1;
    }
    SClientNode node(events);
    std::string error;
    if (!node.Start(&error)) {
        events.Line("setup failed: %s", error.c_str());
        fprintf(stderr, "peer_client: %s\n", error.c_str());
        return 1;
    }
    node.SetStatus((BYTE)status);
    // Accepting file transfers as the page would after the user's yes.
    std::vector<std::thread> receiving;
    std::vector<std::unique_ptr<SE2EFilePanel>> pages;
    volatile LONG running = 0;
    if (o.count("--receive")) {
        const std::string folder = o.at("--receive");
        node.m_OnOwnMessage = [&](const MSG& m) {
            if (m.message == WM_TRANSFER_DONE) events.Line("files received result=%lu", (unsigned long)m.wParam);
        };
        node.m_OnItem = [&, folder](STransaction* item) {
            SFileTransfer* f = dynamic_cast<SFileTransfer*>(item);
            if (f == NULL) return;
            pages.emplace_back(new SE2EFilePanel(node.Wnd()));
            SE2EFilePanel* page = pages.back().get();
            page->m_Folder = folder.c_str();
            char id[33] = {0};
            for (int i = 0; i < 16; ++i) _snprintf(id + 2 * i, 3, "%02X", f->GetTransferId()[i]);
            events.Line("files offered id=%s", id);
            f->Answer(1);
            InterlockedIncrement(&running);
            const std::string offered = id;
            receiving.emplace_back([f, page, offered, &events, &running] {
                f->Transfer(FALSE, page);
                // The range the last part asked for: a resumed set asks for less.
                events.Line("files range id=%s offset=%lu count=%lu", offered.c_str(),
                            (unsigned long)f->m_LastOffset, (unsigned long)f->m_LastCount);
                InterlockedDecrement(&running);
            });
        };
    }
    // Conferences it is invited to: joined, each line answered.
    SConferenceResponder conferences(node, events);
    conferences.Install();
    {
        const std::function<void(STransaction*)> previousItem = node.m_OnItem;
        node.m_OnItem = [&conferences, previousItem](STransaction* item) {
            if (previousItem) previousItem(item);
            conferences.OnItem(item);
        };
        const std::function<void(const MSG&)> previousMessage = node.m_OnOwnMessage;
        node.m_OnOwnMessage = [&conferences, previousMessage](const MSG& m) {
            if (conferences.OnMessage(m)) return;
            if (previousMessage) previousMessage(m);
        };
    }
    // Chat invitations are accepted and echoed line by line; a chat item
    // goes no further.
    SChatEcho chats(events);
    const std::function<void(STransaction*)> others = node.m_OnItem;
    node.m_OnItem = [&chats, others](STransaction* item) {
        if (!chats.Take(item) && others) others(item);
    };
    SServeSending sending;
    const std::string dir = control->second;
    BOOL refusing = FALSE, refusingCallBack = FALSE;
    DWORD start = GetTickCount();
    for (;;) {
        node.Pump(100, NULL);
        if (Exists(dir + "\\stop")) break;
        if (GetTickCount() - start >= limit * 1000) {
            events.Line("limit reached");
            break;
        }
        DWORD wanted = 0;
        if (TakeNumber(dir + "\\status", &wanted)) {
            if (wanted >= STATUS_ONLINE && wanted <= STATUS_BUSY) {
                events.Line("control status=%lu", (unsigned long)wanted);
                node.SetStatus((BYTE)wanted);
            } else {
                events.Line("control status refused");
            }
        }
        std::string say;
        if (TakeBytes(dir + "\\say", 8192, &say)) Say(node, events, say);
        std::string set;
        if (TakeBytes(dir + "\\sendfiles", 1024, &set)) {
            if (sending.Start(node, set)) events.Line("control sendfiles");
            else events.Line("control sendfiles refused");
        }
        DWORD sent = 0;
        if (sending.TakeEnd(node, &sent)) events.Line("files sent result=%lu", (unsigned long)sent);
        BOOL refuse = Exists(dir + "\\refuse-direct");
        if (refuse != refusing) {
            refusing = refuse;
            node.RefuseDirect(refuse);
            events.Line("control refuse-direct=%d", refuse ? 1 : 0);
        }
        BOOL refuseCallBack = Exists(dir + "\\refuse-callback");
        if (refuseCallBack != refusingCallBack) {
            refusingCallBack = refuseCallBack;
            node.RefuseCallBack(refuseCallBack);
            events.Line("control refuse-callback=%d", refuseCallBack ? 1 : 0);
        }
    }
    // The transfers end (each read is timed) before the items go with the list.
    sending.Cancel(node);
    chats.EndAll();
    conferences.Close();
    while (running > 0) node.Pump(100, NULL);
    for (std::thread& t : receiving) t.join();
    node.Stop();
    return 0;
}

int Call(DWORD peer, const std::map<std::string, std::string>& o) {
    auto out = o.find("--out");
    if (out == o.end()) return Usage();
    DWORD methods = 15, limit = 90;
    if (o.count("--methods") && !Number(o.at("--methods").c_str(), 15, &methods)) return Usage();
    if (o.count("--limit") && !Number(o.at("--limit").c_str(), 3600, &limit)) return Usage();
    SEventFile events;
    if (o.count("--log") && !events.Open(o.at("--log"))) {
        fprintf(stderr, "peer_client: cannot write %s\n", o.at("--log").c_str());
        return 1;
    }
    SClientNode node(events);
    std::string error;
    if (!node.Start(&error)) {
        events.Line("setup failed: %s", error.c_str());
        fprintf(stderr, "peer_client: %s\n", error.c_str());
        return 1;
    }
    char line[256];
    // The stand-in takes a client as online with its first packet after the
    // login; a call before that reaches a peer that has not heard of it.
    std::string serverEvents = o.count("--server-events") ? o.at("--server-events") : std::string();
    int logins = serverEvents.empty() ? 0 : ServerLogins(serverEvents, node.Uid());
    node.SetStatus(STATUS_ONLINE);
    if (!node.Pump(kOnlineWait, [&] {
            return node.IsOnline() != FALSE && (serverEvents.empty() || ServerLogins(serverEvents, node.Uid()) > logins);
        })) {
        _snprintf(line, sizeof line, "call peer=%lu status=-1 method=0 state=0 peer_closed=0 ms=0 reason=offline",
                  (unsigned long)peer);
    } else if (!node.Pump(kPeerOnlineWait, [&] { return node.PeerStatus(peer) != STATUS_OFFLINE; })) {
        _snprintf(line, sizeof line,
                  "call peer=%lu status=-1 method=0 state=0 peer_closed=0 ms=0 reason=peer-offline",
                  (unsigned long)peer);
    } else {
        SProbeCall* call = new SProbeCall(peer, node.Uid(), node.Wnd(), methods);
        volatile bool done = false;
        node.m_OnOwnMessage = [&](const MSG& m) {
            if (m.message == WM_TRANSACTION_DONE(REQ_PICTURE) && m.lParam == (LPARAM)call) done = true;
        };
        DWORD begin = GetTickCount();
        events.Line("call start peer=%lu methods=%lu %s", (unsigned long)peer, (unsigned long)methods,
                    (LPCSTR)node.DescribePeer(peer));
        call->Start();
        DWORD wait = limit * 1000 < kCallWait ? limit * 1000 : kCallWait;
        if (node.Pump(wait, [&] { return done; })) {
            _snprintf(line, sizeof line, "call peer=%lu status=%lu method=%lu state=%lu peer_closed=%d ms=%lu",
                      (unsigned long)peer, (unsigned long)call->GetStatus(), (unsigned long)call->m_ConnectionMethod,
                      (unsigned long)node.PeerConnectState(peer), call->m_bPeerClosed ? 1 : 0,
                      (unsigned long)(GetTickCount() - begin));
            delete call;
        } else {
            // Its worker may still run: the object is left to the process's end.
            call->CancelAll();
            _snprintf(line, sizeof line,
                      "call peer=%lu status=-2 method=0 state=%lu peer_closed=0 ms=%lu reason=no-completion",
                      (unsigned long)peer, (unsigned long)node.PeerConnectState(peer),
                      (unsigned long)(GetTickCount() - begin));
        }
        node.m_OnOwnMessage = nullptr;
    }
    line[sizeof line - 1] = 0;
    events.Line("%s", line);
    BOOL written = WriteWholeFile(out->second, std::string(line) + "\n");
    node.Stop();
    if (!written) {
        fprintf(stderr, "peer_client: cannot write %s\n", out->second.c_str());
        return 1;
    }
    return 0;
}

const DWORD kTextWait = 60000;

int Text(DWORD peer, const std::map<std::string, std::string>& o) {
    auto out = o.find("--out");
    if (out == o.end()) return Usage();
    DWORD count = 1, waitPeer = 1, methods = 0;
    if (o.count("--count") && (!Number(o.at("--count").c_str(), 2000, &count) || count == 0)) return Usage();
    if (o.count("--wait-peer") && !Number(o.at("--wait-peer").c_str(), 1, &waitPeer)) return Usage();
    if (o.count("--methods") && (!Number(o.at("--methods").c_str(), 15, &methods) || methods == 0)) return Usage();
    SEventFile events;
    if (o.count("--log") && !events.Open(o.at("--log"))) {
        fprintf(stderr, "peer_client: cannot write %s\n", o.at("--log").c_str());
        return 1;
    }
    SClientNode node(events);
    std::string error;
    if (!node.Start(&error) || node.TextSender() == NULL) {
        events.Line("setup failed: %s", error.c_str());
        fprintf(stderr, "peer_client: %s\n", error.c_str());
        return 1;
    }
    if (methods != 0) node.SetPeerMethods(methods);
    node.SetStatus(STATUS_ONLINE);
    std::string lines;
    char line[256];
    if (!node.Pump(kOnlineWait, [&] { return node.IsOnline() != FALSE; })) {
        lines = "text peer=" + std::to_string(peer) + " n=0 status=-1 reason=offline\n";
    } else if (waitPeer && !node.Pump(kPeerOnlineWait, [&] { return node.PeerStatus(peer) != STATUS_OFFLINE; })) {
        lines = "text peer=" + std::to_string(peer) + " n=0 status=-1 reason=peer-offline\n";
    } else {
        CTextSender* sender = node.TextSender();
        const std::function<void(STextMessageRequest*, DWORD)> previous = sender->m_OnSendDone;
        for (DWORD i = 1; i <= count; ++i) {
            char text[32];
            _snprintf(text, sizeof text, "EN:text-%lu", (unsigned long)i);
            text[sizeof text - 1] = 0;
            volatile bool done = false;
            DWORD status = 0xFFFFFFFF;
            BOOL direct = FALSE, fellBack = FALSE, queued = FALSE;
            // The program's outbox sender waits on the same slot: its own
            // completions go on to it.
            STextMessageRequest* mine = NULL;
            LARGE_INTEGER freq, began, ended;
            QueryPerformanceFrequency(&freq);
            ended.QuadPart = 0;
            sender->m_OnSendDone = [&](STextMessageRequest* r, DWORD s) {
                if (r != mine) {
                    if (previous) previous(r, s);
                    return;
                }
                QueryPerformanceCounter(&ended);
                status = s;
                direct = r->m_bDirect;
                fellBack = r->m_bFellBack;
                queued = r->m_bQueued;
                done = true;
            };
            QueryPerformanceCounter(&began);
            if ((mine = sender->Send(peer, node.Uid(), text)) == NULL) {
                _snprintf(line, sizeof line, "text peer=%lu n=%lu status=-1 reason=not-started\n", (unsigned long)peer,
                          (unsigned long)i);
            } else if (!node.Pump(kTextWait, [&] { return done; })) {
                _snprintf(line, sizeof line, "text peer=%lu n=%lu status=-2 reason=no-completion\n",
                          (unsigned long)peer, (unsigned long)i);
            } else {
                const double ms = (ended.QuadPart - began.QuadPart) * 1000.0 / freq.QuadPart;
                _snprintf(line, sizeof line, "text peer=%lu n=%lu status=%lu direct=%d fellback=%d queued=%d ms=%.3f\n",
                          (unsigned long)peer, (unsigned long)i, (unsigned long)status, direct ? 1 : 0,
                          fellBack ? 1 : 0, queued ? 1 : 0, ms);
            }
            sender->m_OnSendDone = previous;
            line[sizeof line - 1] = 0;
            events.Line("%.*s", (int)strlen(line) - 1, line);
            lines += line;
        }
    }
    BOOL written = WriteWholeFile(out->second, lines);
    node.Stop();
    if (!written) {
        fprintf(stderr, "peer_client: cannot write %s\n", out->second.c_str());
        return 1;
    }
    return 0;
}

const DWORD kFilesWait = 15 * 60 * 1000;

int SendFiles(DWORD peer, const std::map<std::string, std::string>& o) {
    auto out = o.find("--out"), from = o.find("--from");
    if (out == o.end() || from == o.end()) return Usage();
    DWORD attempts = 1, methods = 0;
    if (o.count("--attempts") && (!Number(o.at("--attempts").c_str(), 10, &attempts) || attempts == 0)) return Usage();
    if (o.count("--methods") && (!Number(o.at("--methods").c_str(), 15, &methods) || methods == 0)) return Usage();
    SEventFile events;
    if (o.count("--log") && !events.Open(o.at("--log"))) return 1;
    SClientNode node(events);
    std::string error;
    if (!node.Start(&error)) {
        fprintf(stderr, "peer_client: %s\n", error.c_str());
        return 1;
    }
    if (methods != 0) node.SetPeerMethods(methods);
    node.SetStatus(STATUS_ONLINE);
    std::string lines;
    SE2EFilePanel page(node.Wnd());
    if (!page.LoadSet(from->second)) {
        lines = "files attempt=0 result=-1 reason=no-set\n";
    } else if (!node.Pump(kOnlineWait, [&] { return node.IsOnline() != FALSE; }) ||
               !node.Pump(kPeerOnlineWait, [&] { return node.PeerStatus(peer) != STATUS_OFFLINE; })) {
        lines = "files attempt=0 result=-1 reason=offline\n";
    } else {
        CString package;
        for (DWORD k = 1; k <= attempts; ++k) {
            SFileTransfer* t = new SFileTransfer(peer, "EN:files", node.Wnd());
            volatile DWORD result = 0xFFFFFFFF;
            node.m_OnOwnMessage = [&](const MSG& m) {
                if (m.message == WM_TRANSFER_DONE) result = (DWORD)m.wParam;
            };
            volatile LONG ended = 0;
            std::thread sending([&] {
                t->Transfer(TRUE, &page);
                InterlockedExchange(&ended, 1);
            });
            node.Pump(kFilesWait, [&] { return result != 0xFFFFFFFF; });
            while (!ended) node.Pump(100, NULL);
            sending.join();
            node.m_OnOwnMessage = nullptr;
            char line[96];
            _snprintf(line, sizeof line, "files attempt=%lu result=%ld\n", (unsigned long)k, (long)(LONG)result);
            line[sizeof line - 1] = 0;
            events.Line("%.*s", (int)strlen(line) - 1, line);
            lines += line;
            package = t->GetTempName(0);
            if (result == 0) node.SaveToHistory(t);
            delete t;
            if (result == 0) break;
        }
        DeleteFileA(package);
    }
    BOOL written = WriteWholeFile(out->second, lines);
    node.Stop();
    return written ? 0 : 1;
}

int Tool(BOOL ok, const std::string& error) {
    if (ok) return 0;
    fprintf(stderr, "peer_client: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::map<std::string, std::string> o;
    std::string error;
    DWORD uid = 0;
    if (command == "serve") {
        static const char* const names[] = {"--log", "--control", "--status", "--limit", "--receive", NULL};
        if (!Options(argc, argv, 2, names, &o)) return Usage();
        return Serve(o);
    }
    if (command == "call") {
        static const char* const names[] = {"--out", "--methods", "--log", "--limit", "--server-events", NULL};
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o)) return Usage();
        return Call(uid, o);
    }
    if (command == "text") {
        static const char* const names[] = {"--out", "--count", "--wait-peer", "--methods", "--log", NULL};
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o)) return Usage();
        return Text(uid, o);
    }
    if (command == "sendfiles") {
        static const char* const names[] = {"--out", "--from", "--attempts", "--methods", "--log", NULL};
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o)) return Usage();
        return SendFiles(uid, o);
    }
    if (command == "pubkey") {
        static const char* const names[] = {"--out", NULL};
        if (!Options(argc, argv, 2, names, &o) || !o.count("--out")) return Usage();
        return Tool(ExportOwnPublicKey(o["--out"], &error), error);
    }
    if (command == "addcontact") {
        static const char* const names[] = {"--nick", "--pubkey", "--group", "--display", NULL};
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o) ||
            !o.count("--nick") || !o.count("--pubkey"))
            return Usage();
        return Tool(AddLocalContact(uid, o["--nick"], o["--pubkey"], &error, o["--group"], o["--display"]), error);
    }
    if (command == "keyfile") {
        static const char* const names[] = {"--password", "--server", "--port", "--out", "--public", NULL};
        DWORD port = 0;
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o) ||
            !o.count("--password") || !o.count("--server") || !o.count("--out") || !o.count("--port") ||
            !Number(o["--port"].c_str(), 65535, &port))
            return Usage();
        return Tool(WriteForeignKeyFile(uid, o["--password"], o["--server"], port, o["--out"], o["--public"], &error),
                    error);
    }
    if (command == "exportkey") {
        static const char* const names[] = {"--password", "--out", NULL};
        if (!Options(argc, argv, 2, names, &o) || !o.count("--password") || !o.count("--out")) return Usage();
        return Tool(ExportAccountKeyFile(o["--out"], o["--password"], &error), error);
    }
    if (command == "contacts") {
        static const char* const names[] = {"--out", NULL};
        if (!Options(argc, argv, 2, names, &o) || !o.count("--out")) return Usage();
        return Tool(DumpContacts(o["--out"], &error), error);
    }
    if (command == "block") {
        if (argc != 3 || !Number(argv[2], 0xFFFFFFFE, &uid)) return Usage();
        return Tool(BlockUser(uid, &error), error);
    }
    if (command == "history" || command == "outbox-list") {
        static const char* const names[] = {"--out", "--kind", NULL};
        DWORD kind = 12;
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o) || !o.count("--out") ||
            (o.count("--kind") && !Number(o["--kind"].c_str(), 65535, &kind)))
            return Usage();
        if (command == "history") return Tool(DumpHistory(uid, (WORD)kind, o["--out"], &error), error);
        return Tool(DumpOutbox(uid, o["--out"], &error), error);
    }
    if (command == "outbox") {
        static const char* const names[] = {"--text", "--only-online", NULL};
        DWORD only = 0;
        if (argc < 3 || !Number(argv[2], 0xFFFFFFFE, &uid) || !Options(argc, argv, 3, names, &o) ||
            !o.count("--text") || (o.count("--only-online") && !Number(o["--only-online"].c_str(), 1, &only)))
            return Usage();
        return Tool(AddOutboxText(uid, o["--text"], only, &error), error);
    }
    return Usage();
}
