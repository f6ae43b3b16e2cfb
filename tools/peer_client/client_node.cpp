/*
 * Runs the program's networking and contact list without its main window. Start brings up the
 * libraries, keys, account, hidden windows and list in that order; the node then serves as host,
 * delivery and contact view, and turns the callbacks into log lines. Pump is the thread's message
 * loop: it passes each posted message to Note before dispatching it, so the caller must keep
 * pumping for work to go on. Stop logs out and pumps until things are quiet, and the destructor
 * calls it before taking the rest down.
 */
#include "client_node.h"

#include "contacts/contact_history.h"
#include "events/event_wnd.h"

#include "requests/text_message_request.h"

#include <net_channel.h>
#include <quarry.h>
#include <quarry_sdb.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tessel.h>

#include "manager/manager_messages.h"
#include "peer/peer_acceptance.h"
#include "wire/packet_format.h"
#include "requests/core_builders.h"
#include "session/upgrade_notice.h"
#include "settings/connection_settings.h"
#include "transaction/server_request.h"

namespace {

const char kWindowClass[] = "VantryE2EClient";

}  // namespace

// Answers at once, so no dialog can hold up an unattended run. The text is kept because Start adds
// it to its error when the libraries fail.
int SClientNode::SNodeApp::ShowMessageBox(LPCSTR text, LPCSTR, UINT, HWND) {
    m_LastMessage = text ? text : "";
    m_Node.m_Log.Line("message %s", text ? text : "");
    return IDOK;
}

SProgramHosts SClientNode::SNodeApp::ProgramHosts() {
    SProgramHosts hosts;
    hosts.host = &m_Node;
    // The window is passed as it stands at the time of the call, which is NULL until Start has
    // created it.
    hosts.delivery = &m_Node;
    // No event window given: the wiring makes the program's own.
    hosts.upgradeWnd = m_Node.m_hWnd;
    return hosts;
}

SClientNode::SClientNode(SEventFile& log)
    : m_Log(log), m_Objects(&m_Manager, &m_Session), m_App(*this), m_hWnd(NULL), m_hEventWnd(NULL), m_bLoading(FALSE), m_Uid(0), m_bStarted(FALSE),
      m_bLayers(FALSE), m_bOnline(FALSE), m_bStopping(FALSE), m_bRefuseDirect(FALSE) {}

// Also works after a Start that failed halfway: m_bStarted guards the contact list and m_bLayers
// the library shutdown. The key handles are given up before ExitInstance.
SClientNode::~SClientNode() {
    Stop();
    m_App.ShutDownNetwork();
    if (m_bStarted) m_App.ContactList().Clear();
    if (m_hWnd) DestroyWindow(m_hWnd);
    m_App.SetPersonalKey(0);
    if (m_App.m_hServerKey) SCrypto::DestroyKey(m_App.m_hServerKey);
    m_App.m_hServerKey = 0;
    if (m_bLayers) m_App.ExitInstance();
}

// A failure returns at once and undoes nothing; what was already brought up is left to the
// destructor.
BOOL SClientNode::Start(std::string* error) {
    // The program's own steps, in its order: libraries with Quarry's hooks,
    // the keys, the account, then the manager's window and the session.
    if (!m_App.StartLibraries()) {
        *error = "the libraries did not start: " + m_App.m_LastMessage;
        return FALSE;
    }
    // Set as soon as the libraries run, so that a later failure still leads to ExitInstance.
    m_bLayers = TRUE;
    m_Uid = SDB::GetActiveUser();
    if (m_Uid == 0) {
        *error = "no active account in this prefix";
        return FALSE;
    }
    if (!m_App.LoadServerKey()) {
        *error = "no server key in this prefix";
        return FALSE;
    }
    if (!m_App.LoadPersonalKey()) {
        *error = "no personal key in this prefix";
        return FALSE;
    }
    m_App.InitAccount();

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    m_hWnd = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    if (!m_hWnd) {
        *error = "no window";
        return FALSE;
    }
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);

    if (!m_App.CreateHiddenWindows() || m_Manager.m_hWnd == NULL) {
        *error = "no transaction manager window (a display is needed: DISPLAY)";
        return FALSE;
    }
    // The test switch sits in front of the program's accepting worker.
    m_PeerAccept = m_Manager.m_AcceptHook;
    // The program's own hook was copied just before. Accept forwards to that copy; taking it after
    // this assignment would make Accept call itself.
    m_Manager.m_AcceptHook = [this](STcpChannel* c) { return Accept(c); };
    // Only the call-back code can be refused, and only while the switch is on. Other relayed
    // streams go to the program's worker as usual.
    m_Manager.m_RelayedStreamHook = [this](WORD code, const BYTE* body, DWORD length) {
        if (m_bRefuseCallBack && code == packet::CODE_CALLBACK) {
            m_Log.Line("refused call-back");
            return;
        }
        StartRelayedStreamWorker(&m_Manager, code, body, length);
    };

    CEventWnd* events = m_App.Wiring().EventWnd();
    if (events == NULL) {
        *error = "the program made no event window";
        return FALSE;
    }
    m_hEventWnd = events->m_hWnd;
    // What the event window plays or shows is noted, not played.
    CEventWnd::Hooks hooks;
    // The hooks answer as if the action had succeeded, so the event window carries on normally,
    // except for mailCommand, which answers FALSE.
    hooks.clock = [](SYSTEMTIME* st) { GetLocalTime(st); };
    hooks.playSound = [this](const SSoundEventList*, int event) {
        m_Log.Line("sound event=%d", event);
        return TRUE;
    };
    hooks.shellExecute = [this](LPCSTR, LPCSTR file, LPCSTR, int) {
        m_Log.Line("shell %s", file ? file : "");
        // ShellExecute reports success with a value above 32, so 33 is the smallest that passes.
        return (HINSTANCE)33;
    };
    hooks.messageBox = [this](LPCSTR text, LPCSTR, UINT) {
        m_Log.Line("message %s", text ? text : "");
        return IDOK;
    };
    hooks.mailCommand = [](CString*) { return FALSE; };
    events->SetHooks(hooks);

    // As the main window does: the list with this node as its view.
    m_App.ContactList().SetWindows(m_hWnd, m_hEventWnd, NULL);
    // Load can call back into this node as its view. The flag makes ShowEventIcon log those items
    // as "unread", apart from the ones that arrive later.
    m_bLoading = TRUE;
    m_App.ContactList().Load(this);
    m_bLoading = FALSE;
    // Set last, so Stop does nothing for a node that never got this far.
    m_bStarted = TRUE;
    m_Log.Line("started uid=%lu server=%s:%lu", (unsigned long)m_Uid, (LPCSTR)m_App.m_ConnSettings.m_ServerAddress,
               (unsigned long)m_App.m_ConnSettings.GetPort());
    return TRUE;
}

// The switch is read for each connection, so it can be turned while the node runs. A refused
// channel never reaches the program's hook.
BOOL SClientNode::Accept(STcpChannel* channel) {
    if (m_bRefuseDirect) {
        m_Log.Line("refused direct");
        return FALSE;
    }
    return m_PeerAccept(channel);
}

void SClientNode::SetStatus(BYTE status) { m_Session.SetStatus(status); }

BYTE SClientNode::PeerStatus(DWORD uid) const { return m_App.ContactList().GetUserStatus(uid); }

CString SClientNode::DescribePeer(DWORD uid) const {
    DynamicUserInfo info;
    m_App.ContactList().GetUserNetInfo(uid, &info);
    CString text;
    text.Format("address=%s:%u second=%s flags=0x%08lX protocol=%u state=%lu", (LPCSTR)info.m_strAddress,
                (unsigned)info.m_wPort, (LPCSTR)SContactList::DottedAddress(info.m_dwSecondAddress),
                (unsigned long)info.m_dwLinkFlags, (unsigned)info.m_bProtocol, (unsigned long)info.m_dwConnectState);
    return text;
}

DWORD SClientNode::PeerConnectState(DWORD uid) const {
    DynamicUserInfo info;
    m_App.ContactList().GetUserNetInfo(uid, &info);
    return info.m_dwConnectState;
}

LRESULT CALLBACK SClientNode::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER) return 0;   // noted by the pump before they get here
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Must run before the message is dispatched, because a handler may free the object that lParam
// points to. It sees only what PeekMessage returns, so messages delivered by SendMessage do not
// appear in the log.
void SClientNode::Note(const MSG& m) {
    if (m.hwnd == m_Manager.m_hWnd) {
        if (m.message == WM_SESSION_STATE || m.message == WM_RELEASE_TRANSACTION) return;
        if (m.message == WM_INCOMING_FAILED) {
            m_Log.Line("incoming failed");
            return;
        }
        // The transaction code is the distance from WM_USER: WM_USER + 12 is logged as code=12.
        // Messages above the archive notification are not completions and are passed over.
        if (m.message > WM_USER && m.message <= WM_TRANSACTION_DONE(REQ_ARCHIVE_NOTIFY)) {
            // The manager owns the object until its handler has run.
            STransaction* t = (STransaction*)m.lParam;
            m_Log.Line("done code=%u status=%lu uid=%lu", (unsigned)(m.message - WM_USER), (unsigned long)m.wParam,
                       (unsigned long)(t ? t->m_Uid : 0));
        }
        return;
    }
    if (m.hwnd == m_hWnd && m.message >= WM_USER) {
        if (m.message == WM_UPGRADE_NOTICE) {
            // WndProc ignores this message, so the claimed notice has to be freed here.
            free(SUpgradeNotice::Claim(m.wParam));
            return;
        }
        if (m_OnOwnMessage) m_OnOwnMessage(m);
    }
}

// Returns TRUE once done holds and FALSE when the time is up. The condition is tested after the
// queue has been emptied and before the clock, so even ms = 0 handles waiting messages and gives
// done one chance. An empty done simply pumps for the whole time.
BOOL SClientNode::Pump(DWORD ms, const std::function<bool()>& done) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            Note(m);
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (done && done()) return TRUE;
        // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
        // current value of 0x10 give 32.
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return FALSE;
        // The wait is at most 50 ms because done may depend on something that posts no message.
        // Near the end it is shorter: with ms = 120 and 100 spent, it waits 20.
        DWORD wait = ms - spent < 50 ? ms - spent : 50;
        MsgWaitForMultipleObjects(0, NULL, FALSE, wait, QS_ALLINPUT);
    }
}

void SClientNode::Stop() {
    if (!m_bStarted || m_bStopping) return;
    // Set before pumping, so a Stop called from a callback inside the pump returns at once, as
    // does the destructor's call after an explicit Stop.
    m_bStopping = TRUE;
    m_Manager.AbortAll();
    m_Session.SetStatus(STATUS_OFFLINE);
    // The logout is written and the connection closed; then what the
    // manager still holds finishes (bounded, as the main window's exit).
    Pump(10000, [this] { return m_Session.GetState() == SESSION_IDLE && m_Manager.GetEntryCount() == 0; });
    // Logged whether the pump ended because all was finished or because its ten seconds ran out.
    m_Log.Line("stopped");
    m_bOnline = FALSE;
}

void SClientNode::OnConnected(BYTE wantedStatus) {
    m_bOnline = TRUE;
    BYTE a[16];
    m_App.GetListenAddr(a);
    m_App.SetStatus(wantedStatus);
    // As the main window tells it: the outbox goes out on a connect.
    if (m_hEventWnd) PostMessageA(m_hEventWnd, WM_CONNECTION_STATE, 0, 1);
    // The port is in bytes 2 and 3, high byte first, and the address in bytes 4 to 7. Bytes 0x1F
    // and 0x90 give 0x1F00 | 0x90 = 8080.
    m_Log.Line("session online status=%u listen=%u.%u.%u.%u:%u", (unsigned)wantedStatus, a[4], a[5], a[6], a[7],
               (unsigned)(a[2] << 8 | a[3]));
}

void SClientNode::OnConnectionLost(DWORD reason) {
    m_bOnline = FALSE;
    if (m_hEventWnd) PostMessageA(m_hEventWnd, WM_CONNECTION_STATE, 0, 0);
    m_Log.Line("session lost reason=%lu", (unsigned long)reason);
}

void SClientNode::SaveToHistory(STransaction* item) {
    // An item that the list did not store leaves no log line. An item that is stored but is no
    // SEventRequest is logged with out=0 and id=0.
    if (!m_App.ContactList().SaveToHistory(item, FALSE)) return;
    SEventRequest* e = dynamic_cast<SEventRequest*>(item);
    m_Log.Line("history code=%u uid=%lu out=%d id=%lu", (unsigned)item->GetCode(), (unsigned long)item->m_Uid,
               e != NULL && e->m_bOutgoing ? 1 : 0, (unsigned long)(e != NULL ? e->m_HistoryId : 0));
}

void SClientNode::OnIncomingItem(STransaction* item, BOOL store) {
    // The list handles the item before m_OnItem sees it, so the callback meets the state the
    // program would have.
    m_App.ContactList().OnIncomingItem(item, store);
    if (m_OnItem) m_OnItem(item);
}

BOOL SClientNode::OpenAcceptedWindow(STransaction* item) {
    m_Log.Line("window code=%u uid=%lu", (unsigned)item->GetCode(), (unsigned long)item->m_Uid);
    return m_App.ContactList().OpenAcceptedWindow(item);
}

HTREEITEM SClientNode::AddContact(LPCSTR, LPCSTR, int image, DWORD uid) {
    m_Log.Line("view add uid=%lu image=%d", (unsigned long)uid, image);
    // There is no tree behind this view, so there is no item handle to give.
    return NULL;
}

void SClientNode::RemoveContact(DWORD uid, LPCSTR, BOOL) { m_Log.Line("view remove uid=%lu", (unsigned long)uid); }

void SClientNode::UpdateStatus(DWORD uid, BYTE status, LPCSTR) {
    m_Log.Line("view status uid=%lu status=%u", (unsigned long)uid, (unsigned)status);
}

void SClientNode::ShowEventIcon(WORD kind, DWORD uid, LPCSTR) {
    m_Log.Line("view event uid=%lu kind=%u", (unsigned long)uid, (unsigned)kind);
    // The list marks an item when it queues it: the newest in the sender's list.
    ContactListItem* entry = NULL;
    // Known contacts are searched first, then outsiders. If neither holds the uid, entry stays
    // NULL and only the event line above is logged.
    if (!m_App.ContactList().m_contacts.Lookup(uid, entry)) m_App.ContactList().m_outsiders.Lookup(uid, entry);
    CPtrList* pending = entry ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
    if (pending == NULL || pending->IsEmpty()) return;
    STransaction* item = static_cast<STransaction*>(pending->GetTail());
    // An item that is not an SEventRequest is still logged, with history=0, but has no text to
    // show.
    SEventRequest* e = dynamic_cast<SEventRequest*>(item);
    const char* what = m_bLoading ? "unread" : "item";
    m_Log.Line("%s code=%u uid=%lu history=%lu", what, (unsigned)item->GetCode(), (unsigned long)item->m_Uid,
               (unsigned long)(e != NULL ? e->m_HistoryId : 0));
    if (e != NULL && IsTextKind(item->GetCode())) {
        // Only as much as a log line holds.
        m_Log.Line("%s uid=%lu time=%lu text=%.200s", m_bLoading ? "unread-says" : "text", (unsigned long)e->m_Uid,
                   (unsigned long)e->m_Time, (LPCSTR)e->m_strText);
        // What the user reads of it, header and packing undone.
        CString stored = e->m_strText;
        // GetAsciiText is given a copy, so whatever it does to its argument cannot alter the text
        // of the queued item.
        CString plain = GetAsciiText(stored, 0);
        m_Log.Line("%s uid=%lu plain=%.900s", m_bLoading ? "unread-reads" : "reads", (unsigned long)e->m_Uid,
                   (LPCSTR)plain);
    }
}
