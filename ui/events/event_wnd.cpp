/*
 * Reacts to messages about incoming events, contact status and the connection, and sends what
 * waits in the outbox. Sounds, the main window and the mail program are reached through
 * replaceable hooks. Stored items leave by two ways: at once when a contact's status or the
 * connection changes, and in a pass run at most once per clock hour. Both end in SendItem, which
 * keeps a set of running items so that none is sent twice at a time, and in OnItemDone, which
 * deletes finished one-time items. Two timers drive the hourly pass and the history clean-up.
 */
#include "events/event_wnd.h"

#include <shellapi.h>
#include <scoped_handle.h>

#include <new>

#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "contacts/event_policy.h"
#include "messages/window_messages.h"
#include "requests/text_message_request.h"
#include "sending/text_sender.h"
#include "settings/preference_records.h"
#include "transaction/presence_status.h"
#include "transaction/transaction.h"

namespace {

const UINT kMaxMailCommand = 260;
const UINT IDS_VTX_CAPTION = 713;

// FALSE means that the key could not be opened, and the caller then does nothing. A value that is
// missing, too long or not a string gives TRUE with an empty command, which the caller reports as
// a file not found.
BOOL ReadMailCommand(CString* value) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return FALSE;
    char buf[kMaxMailCommand + 1] = {0};
    DWORD size = kMaxMailCommand;
    DWORD type = 0;
    if (::RegQueryValueExA(key.Get(), NULL, NULL, &type, (BYTE*)buf, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        buf[0] = 0;
    // Registry strings need not end in a zero, so one is forced into the extra byte that the
    // buffer has beyond the size offered.
    buf[kMaxMailCommand] = 0;
    *value = buf;
    return TRUE;
}

void LocalNow(SYSTEMTIME* st) { ::GetLocalTime(st); }

// Packs date and hour into one number that differs for each clock hour: 5 March 2024, 14 hours,
// gives 2024030514. Minutes are left out on purpose of the comparison in OnOutboxTick.
DWORD HourKey(const SYSTEMTIME& t) {
    return ((DWORD)t.wYear * 10000u + t.wMonth * 100u + t.wDay) * 100u + t.wHour;
}

}  // namespace

// The kinds of item that both delivery ways ask the outbox for, in this order. Kind 12 is sent as
// text; the others go to a window in SendOutboxItem.
const WORD CEventWnd::kOutboxKinds[7] = {12, 31, 33, 39, 43, 48, 62};

int SoundEventForKind(DWORD uid, WORD kind) {
    switch (kind) {
        case 7:
        // The two text kinds share a sound, and senders below 10000 get the system one.
        case 12: return uid < 10000 ? SOUND_SYSTEM_MESSAGE : SOUND_MESSAGE;
        case 31: return SOUND_CHAT_REQUEST;
        case 33: return SOUND_FILE_TRANSFER;
        case 39: return SOUND_VOICE_CHAT;
        default: return SOUND_OTHER_EVENT;
    }
}

// Cuts a registered command down to the program path. A quoted C:\Mail\App.EXE followed by /url %1
// loses its quotes, becomes lower case and ends after .exe: c:\mail\app.exe. Without .exe the
// whole command is kept. The original arguments are dropped.
void ParseMailCommand(const CString& command, CString* program, CString* params) {
    CString c = command;
    c.TrimRight();
    c.Remove('"');
    c.MakeLower();
    int exe = c.Find(".exe");
    if (exe >= 0) c = c.Left(exe + 4);
    *program = c;
    *params = c.Find("netscape.exe") >= 0 ? "-mail" : "";
}

// Replaces fields out of range by the present ones, a bad minute by 0. A stored month of 13 read
// in May becomes 5. Stored week days run from 1 to 7, while Windows counts from 0 for Sunday,
// hence the added one.
SOutboxSchedule ValidSchedule(const OutboxItem& item, const SYSTEMTIME& now) {
    SOutboxSchedule s;
    s.year = (item.m_wYear < 1970 || item.m_wYear > 2038) ? now.wYear : item.m_wYear;
    s.month = (item.m_wMonth == 0 || item.m_wMonth > 12) ? now.wMonth : item.m_wMonth;
    s.day = (item.m_wDay == 0 || item.m_wDay > 31) ? now.wDay : item.m_wDay;
    s.weekDay = (item.m_wWeekDay == 0 || item.m_wWeekDay > 7) ? WORD(now.wDayOfWeek + 1) : item.m_wWeekDay;
    s.hour = item.m_wHour > 23 ? now.wHour : item.m_wHour;
    s.minute = item.m_wMinute > 59 ? 0 : item.m_wMinute;
    return s;
}

// Compares from the year down to the minute, so the first difference decides, and an equal minute
// is already due. A stored 31 February needs no special care: it becomes due when March begins.
BOOL IsScheduleDue(const SOutboxSchedule& s, const SYSTEMTIME& now) {
    auto due = std::make_tuple(s.year, s.month, s.day, s.hour, s.minute);
    auto cur = std::make_tuple(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    return due <= cur;
}

// ---------------------------------------------------------------- texts

CTextOutboxSender::CTextOutboxSender(CTextSender* sender, std::function<DWORD()> ownUid)
    : m_pSender(sender), m_OwnUid(std::move(ownUid)) {
    if (m_pSender == NULL) return;
    // The sender has one completion hook, so the former one is kept and still gets the requests
    // that did not come from the outbox.
    m_Previous = m_pSender->m_OnSendDone;
    m_pSender->m_OnSendDone = [this](STextMessageRequest* r, DWORD status) {
        auto it = m_Waiting.find(r);
        if (it == m_Waiting.end()) {
            if (m_Previous) m_Previous(r, status);
            return;
        }
        // The callback is taken out and its entry erased before the call, so the callback may
        // start another send without disturbing the map entry in use.
        std::function<void(DWORD)> done = std::move(it->second);
        m_Waiting.erase(it);
        if (done) done(status);
    };
}

// The hook captured this object and must not outlive it. The sender therefore has to live longer
// than this object. Callbacks still waiting are dropped without being called.
CTextOutboxSender::~CTextOutboxSender() {
    if (m_pSender != NULL) m_pSender->m_OnSendDone = m_Previous;
}

// TRUE means that done has been called or will be when the request completes; FALSE means that
// nothing was started and done is not called. For kinds other than text it is called before this
// returns, so the caller must be ready for that.
BOOL CTextOutboxSender::SendOutboxItem(const OutboxItem& item, std::function<void(DWORD status)> done) {
    if (item.m_wKind != 12) {
        if (!m_OpenWindow || !m_OpenWindow(item)) return FALSE;
        // The window owns a copy and sends it: the outbox's item is done.
        done(TX_OK);
        return TRUE;
    }
    if (m_pSender == NULL) return FALSE;
    CString text;
    // An item whose text is missing or empty is refused and stays in the outbox.
    if (!LoadOutboxItemText(&item, text) || text.IsEmpty()) return FALSE;
    STextMessageRequest* r = m_pSender->Send(item.m_dwUID, m_OwnUid ? m_OwnUid() : 0, text);
    if (r == NULL) return FALSE;
    // Its completion is posted, so it cannot come before this.
    m_Waiting[r] = std::move(done);
    return TRUE;
}

// ---------------------------------------------------------------- window

BEGIN_MESSAGE_MAP(CEventWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_INCOMING_EVENT, OnIncomingEvent)
    ON_MESSAGE(WM_CONTACT_STATUS, OnContactStatus)
    ON_MESSAGE(WM_CONNECTION_STATE, OnConnectionState)
END_MESSAGE_MAP()

CEventWnd::CEventWnd(SContactList* contacts, const SEventProps* events, const SHistoryProps* history,
                     std::function<BYTE()> ownStatus)
    : m_pContacts(contacts), m_pEvents(events), m_pHistory(history), m_OwnStatus(std::move(ownStatus)),
      m_pOutbox(NULL), m_dwLastPassHour(0), m_pAlive(std::make_shared<BOOL>(TRUE)) {
    // Each hook gets a working default here and SetHooks passes over empty ones, so the rest of
    // the class calls them without checking.
    m_Hooks.clock = &LocalNow;
    m_Hooks.playSound = [](const SSoundEventList* list, int event) { return list->PlayEventSound(event); };
    m_Hooks.shellExecute = [](LPCSTR verb, LPCSTR file, LPCSTR params, int show) {
        return ::ShellExecuteA(NULL, verb, file, params, NULL, show);
    };
    m_Hooks.messageBox = [](LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBoxA(NULL, text, caption, type); };
    m_Hooks.mailCommand = &ReadMailCommand;
    m_Hooks.showMainWindow = []() {
        CWnd* main = AfxGetMainWnd();
        if (main != NULL && main->GetSafeHwnd() != NULL) main->ShowWindow(SW_SHOWNORMAL);
    };
}

// The flag is cleared first, so a send that completes during or after the destruction finds it
// false or gone and does not touch this object.
CEventWnd::~CEventWnd() {
    *m_pAlive = FALSE;
    if (m_hWnd != NULL) DestroyWindow();
}

void CEventWnd::SetHooks(const Hooks& hooks) {
    if (hooks.clock) m_Hooks.clock = hooks.clock;
    if (hooks.playSound) m_Hooks.playSound = hooks.playSound;
    if (hooks.shellExecute) m_Hooks.shellExecute = hooks.shellExecute;
    if (hooks.messageBox) m_Hooks.messageBox = hooks.messageBox;
    if (hooks.mailCommand) m_Hooks.mailCommand = hooks.mailCommand;
    if (hooks.showMainWindow) m_Hooks.showMainWindow = hooks.showMainWindow;
}

// The window is never shown by this code; it exists to receive messages and timers.
BOOL CEventWnd::CreateEventWindow() {
    return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL);
}

void CEventWnd::Now(SYSTEMTIME* st) const {
    // A replaced clock that fills only some fields leaves zeros in the rest.
    memset(st, 0, sizeof(*st));
    m_Hooks.clock(st);
}

int CEventWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    SYSTEMTIME now;
    Now(&now);
    // The pass of the hour the window starts in is not made up.
    m_dwLastPassHour = HourKey(now);
    SetTimer(kHistoryTimer, kHistoryPeriodMs, NULL);
    SetTimer(kOutboxTimer, kOutboxPeriodMs, NULL);
    RunHistoryMaintenance();
    return 0;
}

void CEventWnd::OnTimer(UINT_PTR id) {
    if (id == kHistoryTimer) RunHistoryMaintenance();
    else if (id == kOutboxTimer) OnOutboxTick();
}

// Runs at creation and on its own timer. Without history settings nothing is done at all; with
// them, old items are removed if a limit is kept, and the remaining steps follow.
void CEventWnd::RunHistoryMaintenance() {
    if (m_pHistory == NULL) return;
    const DWORD flags = m_pHistory->GetFlags();
    if ((flags & HIST_SAVE) && (flags & HIST_KEEP_LIMIT)) {
        DWORD days = m_pHistory->GetDaysToKeep(12);
        SYSTEMTIME now;
        Now(&now);
        // The local time is the fallback if the conversion below fails and leaves utc untouched.
        SYSTEMTIME utc = now;
        ::TzSpecificLocalTimeToSystemTime(NULL, &now, &utc);
        FILETIME ft;
        ::SystemTimeToFileTime(&utc, &ft);
        ULONGLONG t = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
        // File times count 100 nanosecond steps from 1601. Dividing gives seconds, and the
        // constant is the distance to 1970, so midnight on 1 January 1970 comes out as 0.
        LONGLONG secs = (LONGLONG)(t / 10000000ull) - 11644473600ll;
        LONGLONG before = secs - (LONGLONG)days * 86400;
        // A keep time of 0 days means no clean-up here. The second test keeps a negative limit
        // from turning into a huge number in the cast.
        if (days > 0 && before > 0) SDBHistory().Cleanup((DWORD)before);
    }
    if (flags & HIST_OPTIMIZE) {
        (void)m_pHistory->GetOptimize(FALSE);
        SDBFixer::DeleteOldData();
    }
    SDBOutbox().DeleteFtpTmp(86400);
}

// The contact's own sound list wins only if it names a file for this very event; otherwise the
// common list plays. Outsiders are looked up when the uid is not a contact.
void CEventWnd::PlayFor(DWORD uid, int event) {
    const SSoundEventList* list = m_pEvents ? &m_pEvents->Sounds() : NULL;
    ContactListItem* entry = NULL;
    if (m_pContacts != NULL && !m_pContacts->m_contacts.Lookup(uid, entry)) m_pContacts->m_outsiders.Lookup(uid, entry);
    if (entry != NULL && entry->m_pSounds != NULL) {
        const SSoundEvent* own = entry->m_pSounds->GetEventSound(event);
        if (own != NULL && !own->m_strFileName.IsEmpty()) list = entry->m_pSounds;
    }
    if (list != NULL) m_Hooks.playSound(list, event);
}

// Three independent reactions, each with its own setting: showing the main window, playing a sound
// and, for kind 32, starting the mail program.
LRESULT CEventWnd::OnIncomingEvent(WPARAM wParam, LPARAM lParam) {
    const DWORD uid = (DWORD)wParam;
    const WORD kind = (WORD)lParam;
    if (m_pEvents != NULL && (m_pEvents->GetFlags() & EV_POPUP_CONTACTS)) m_Hooks.showMainWindow();
    if (m_pContacts != NULL && m_pEvents != NULL && IsEventSoundEnabled(*m_pContacts, uid, *m_pEvents))
        PlayFor(uid, SoundEventForKind(uid, kind));
    if (kind == 32 && m_pEvents != NULL && (m_pEvents->GetFlags() & EV_OPEN_MAIL_CLIENT)) StartMailProgram();
    return 0;
}

void CEventWnd::StartMailProgram() {
    CString command;
    if (!m_Hooks.mailCommand(&command)) return;
    CString program, params;
    ParseMailCommand(command, &program, &params);
    if (program.Find('%') >= 0) {
        char expanded[kMaxMailCommand + 1] = {0};
        DWORD n = ::ExpandEnvironmentStringsA(program, expanded, kMaxMailCommand);
        // The count includes the closing zero. If it is greater than the size offered, the result
        // did not fit and the unexpanded path is kept.
        if (n > 0 && n <= kMaxMailCommand) program = expanded;
    }
    // Reported as it stands when there is no program to start.
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (!program.IsEmpty()) {
        ::SetLastError(0);
        HINSTANCE h = m_Hooks.shellExecute("open", program, params.IsEmpty() ? NULL : (LPCSTR)params, SW_SHOW);
        // ShellExecute signals success by a value above 32; lower values are error codes.
        if ((INT_PTR)h > 32) return;
        error = ::GetLastError();
        // The last error was cleared before the call, so 0 here means that none was set, and the
        // returned code is reported instead.
        if (error == 0) error = (DWORD)(INT_PTR)h;
    }
    // Stays NULL when the system has no text for the error. Otherwise the system allocates the
    // buffer, and it must be freed with LocalFree after the message box.
    char* text = NULL;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                     error, 0, (LPSTR)&text, 0, NULL);
    CString caption;
    if (!caption.LoadString(IDS_VTX_CAPTION)) caption = "VTX";
    m_Hooks.messageBox(text ? text : "", caption, MB_OK | MB_ICONEXCLAMATION);
    if (text) ::LocalFree(text);
}

LRESULT CEventWnd::OnContactStatus(WPARAM, LPARAM lParam) {
    const DWORD uid = (DWORD)lParam;
    if (m_pContacts != NULL && m_pEvents != NULL && IsEventSoundEnabled(*m_pContacts, uid, *m_pEvents))
        PlayFor(uid, SOUND_CONTACT_ONLINE);
    // Delivery does not depend on the sound settings above.
    DeliverOutbox(uid);
    return 0;
}

LRESULT CEventWnd::OnConnectionState(WPARAM, LPARAM lParam) {
    const BOOL connected = lParam != 0;
    if (m_pEvents != NULL && (m_pEvents->GetFlags() & EV_PLAY_SOUND))
        m_Hooks.playSound(&m_pEvents->Sounds(), connected ? SOUND_CONNECTED : SOUND_DISCONNECTED);
    if (connected && m_pContacts != NULL) {
        // The uids are copied first because delivering can open windows or message boxes, and the
        // contact map may change while they run. A walk through the live map would not survive
        // that.
        CDWordArray uids;
        POSITION pos = m_pContacts->m_contacts.GetStartPosition();
        while (pos != NULL) {
            DWORD uid;
            ContactListItem* entry;
            m_pContacts->m_contacts.GetNextAssoc(pos, uid, entry);
            uids.Add(uid);
        }
        for (INT_PTR i = 0; i < uids.GetSize(); ++i) DeliverOutbox(uids[i]);
    }
    return 0;
}

// Without a contact list everybody counts as offline.
BOOL CEventWnd::IsContactOnline(DWORD uid) const {
    return m_pContacts != NULL && m_pContacts->GetUserStatus(uid) != STATUS_OFFLINE;
}

// Sends what this contact can get now: items for the next time online, and one-time items whose
// moment has come. It does not test that the contact is online unless the item asks for it.
void CEventWnd::DeliverOutbox(DWORD uid) {
    SYSTEMTIME now;
    Now(&now);
    SDBOutbox outbox;
    for (WORD kind : kOutboxKinds) {
        CPtrList items;
        if (outbox.GetItemList(uid, kind, items) != QR_OK) {
            // The list is freed on failure too, since it may have been partly filled.
            DeleteHistoryItems(items);
            continue;
        }
        POSITION pos = items.GetHeadPosition();
        while (pos != NULL) {
            OutboxItem* item = (OutboxItem*)items.GetNext(pos);
            if (item->m_bOnlyOnline && !IsContactOnline(uid)) continue;
            if (item->m_nMode == OutboxItem::MODE_ONCE) {
                if (!IsScheduleDue(ValidSchedule(*item, now), now)) continue;
            } else if (item->m_nMode != OutboxItem::MODE_NEXT_ONLINE) {
                continue;  // the hourly pass sends the repeating ones
            }
            SendItem(*item, TRUE, FALSE);
        }
        // The items are freed while sends may still be running, which is why SendItem gives its
        // callback a copied key and not the item.
        DeleteHistoryItems(items);
    }
}

void CEventWnd::OnOutboxTick() {
    // Returns before the hour is recorded, so coming online later in the same hour still gets its
    // pass at the next tick.
    if (m_OwnStatus && m_OwnStatus() == STATUS_OFFLINE) return;
    SYSTEMTIME now;
    Now(&now);
    const DWORD hour = HourKey(now);
    if (hour == m_dwLastPassHour) return;
    // Recorded before the pass runs, so a tick arriving during it does not start a second one.
    m_dwLastPassHour = hour;
    RunHourlyPass();
}

// Goes through the contacts and sends what fits the present hour. Repeating items are matched by
// hour, never by minute, because the pass runs once an hour. They stay in the outbox, while
// one-time items are removed after success.
void CEventWnd::RunHourlyPass() {
    if (m_pContacts == NULL) return;
    CDWordArray uids;
    POSITION p = m_pContacts->m_contacts.GetStartPosition();
    while (p != NULL) {
        DWORD uid;
        ContactListItem* entry;
        m_pContacts->m_contacts.GetNextAssoc(p, uid, entry);
        uids.Add(uid);
    }
    SDBOutbox outbox;
    for (INT_PTR i = 0; i < uids.GetSize(); ++i) {
        const DWORD uid = uids[i];
        for (WORD kind : kOutboxKinds) {
            CPtrList items;
            if (outbox.GetItemList(uid, kind, items) != QR_OK) {
                DeleteHistoryItems(items);
                continue;
            }
            SYSTEMTIME now;
            Now(&now);
            POSITION pos = items.GetHeadPosition();
            while (pos != NULL) {
                OutboxItem* item = (OutboxItem*)items.GetNext(pos);
                if (item->m_bOnlyOnline && !IsContactOnline(uid)) continue;
                const SOutboxSchedule s = ValidSchedule(*item, now);
                switch (item->m_nMode) {
                    case OutboxItem::MODE_ONCE:
                        // Due means now or earlier, so a one-time item missed while offline is
                        // caught up in a later pass.
                        if (IsScheduleDue(s, now)) SendItem(*item, TRUE, TRUE);
                        break;
                    case OutboxItem::MODE_MONTHLY:
                        if (now.wDay == s.day && now.wHour == s.hour) SendItem(*item, FALSE, FALSE);
                        break;
                    case OutboxItem::MODE_WEEKLY:
                        // On a Wednesday Windows gives 3, which matches a stored 4.
                        if (now.wDayOfWeek + 1 == s.weekDay && now.wHour == s.hour) SendItem(*item, FALSE, FALSE);
                        break;
                    case OutboxItem::MODE_DAILY:
                        if (now.wHour == s.hour) SendItem(*item, FALSE, FALSE);
                        break;
                    default: break;  // next-online items wait for the contact
                }
            }
            DeleteHistoryItems(items);
        }
    }
}

void CEventWnd::SendItem(const OutboxItem& item, BOOL removeWhenDone, BOOL withFiles) {
    if (m_pOutbox == NULL) return;
    const ItemKey key(item.m_dwUID, item.m_wKind, item.m_dwID);
    if (m_Running.count(key)) return;
    // Entered before the send, because the callback may run inside SendOutboxItem and erases the
    // key itself.
    m_Running.insert(key);
    // The weak reference lets the callback see whether the window still exists before it uses
    // this.
    std::weak_ptr<BOOL> alive = m_pAlive;
    BOOL started = m_pOutbox->SendOutboxItem(item, [this, alive, key, removeWhenDone, withFiles](DWORD status) {
        std::shared_ptr<BOOL> a = alive.lock();
        if (a && *a) OnItemDone(key, removeWhenDone, withFiles, status);
    });
    // A refused item will get no callback, so its key is removed here; otherwise later passes
    // would skip it for good.
    if (!started) m_Running.erase(key);
}

void CEventWnd::OnItemDone(ItemKey key, BOOL removeWhenDone, BOOL withFiles, DWORD status) {
    m_Running.erase(key);
    // A failed or repeating item stays stored, and since its key is gone a later pass can send it
    // again.
    if (status != TX_OK || !removeWhenDone) return;
    const DWORD uid = std::get<0>(key);
    const WORD kind = std::get<1>(key);
    SDBOutbox outbox;
    WORD err = outbox.DeleteItem(uid, kind, std::get<2>(key), withFiles);
    if (err != QR_OK) {
        SDB::DBMessageBox(err);
        return;
    }
    // The kind's files go only when nothing of it is left (nor running).
    for (const ItemKey& k : m_Running)
        if (std::get<0>(k) == uid && std::get<1>(k) == kind) return;
    BOOL empty = FALSE;
    // The class is deleted only when the store confirms that it is empty; a failed check leaves it
    // in place.
    if (outbox.IsEmpty(uid, kind, empty) == QR_OK && empty) outbox.DeleteClass(uid, kind);
}
