// The message windows in process: a contact's compose window (one per
// contact, registered with the window manager), what Send starts and how
// its completions end (delivered: shown and stored; failed: the text kept
// and the reason shown), the input's limit, texts that reach an open
// conversation or wait for a closed one, the incoming window and Reply, and
// a window closed while its send runs; the editor's pictured tool bar, its
// History and the history viewer's way back to the compose window.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "contacts/contact_history.h"
#include "directory/contact_constants.h"
#include "history/history_dlg.h"
#include "history/history_ids.h"
#include "history/view_message_dlg.h"
#include "main_pictures.h"
#include "message/conversation_windows.h"
#include "message/message_page.h"
#include "message/message_wnd.h"
#include "message/send_later_page.h"
#include "message_pump.h"
#include "requests/text_message_request.h"
#include "contacts/contact_dialogs_ids.h"
#include "skin_manager.h"
#include "splitter_bar.h"
#include "transaction/presence_status.h"
#include "userinfo/user_info_ids.h"
#include "windows/request_dialog.h"
#include "windows/wnd_manager.h"

SkinManager theSkinManager;

namespace {

// The compose header test spells this number out again as the literal "40002", so the two have to
// change together.
const DWORD kPeer = 40002;
// "Иван", "Работа", "Привет, Иван! Как дела?" in the program's code page.
const char kPeerNick[] = "\xC8\xE2\xE0\xED";
const char kGroup[] = "\xD0\xE0\xE1\xEE\xF2\xE0";
// Held as bytes, 23 without the terminator, so comparisons don't depend on the encoding of the
// source file. A \x escape takes in all hex digits that follow it, so a plain digit or a letter
// from A to F placed right after one would change that byte.
const char kRussian[] = "\xCF\xF0\xE8\xE2\xE5\xF2, \xC8\xE2\xE0\xED! \xCA\xE0\xEA \xE4\xE5\xEB\xE0?";

// Needed where one Drain may come too early: the effect can depend on messages that are not yet in
// the queue, such as a finished send, a change of foreground window or history rows still loading.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
    return PumpThreadUntil(done, ms);
}

// What is pending now, handled.
void Drain() { DrainThread(); }

// A NULL window gives an empty string, so a missing control shows up as a failed comparison and
// not as a crash. The length is passed along so that the copy doesn't stop at an embedded zero
// byte.
std::string Text(CWnd* w) {
    CString s;
    if (w) w->GetWindowText(s);
    return std::string(s, s.GetLength());
}

// Requests and outbox items hold their text encoded, so it has to be turned back into plain bytes
// before it can be compared with what was typed. The conversion runs on a copy and leaves the
// argument as it was.
std::string Plain(const CString& encoded) {
    CString copy = encoded;
    CString plain = GetAsciiText(copy, 0);
    return std::string(plain, plain.GetLength());
}

// Expectations are built from the same string table the windows read, so a reworded resource does
// not break the tests, while a wrong id still does.
std::string Str(int id) {
    CString s = GetStrByID(id, NULL);
    return std::string(s, s.GetLength());
}

// Runs the real windows, window manager and contact list with one online contact, and replaces
// what would leave the process or block. A started send is just recorded in m_started and stays
// running until the test ends it with Complete; questions and message boxes are recorded and
// answered at once. The usual course of a test is OpenCompose, Type, PressSend, Complete, then
// pumping until RunningSends is 0.
class MessageWindowTest : public ContactsTest {
protected:
    // The library registers the rich edit window classes when it loads. A dialog whose template
    // names an unregistered class cannot be created, so this has to happen before the first
    // message window opens.
    static void SetUpTestSuite() { ::LoadLibraryA("riched20.dll"); }

    // The contact must be in the list before its status is set, because the update works on the
    // entry FindUser returns. The final Take throws away the view calls made by this preparation,
    // so that a test sees just those it caused itself.
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kPeer, kPeerNick, kGroup);
        DynamicUserInfo online = OnlineRecord(kPeer, STATUS_ONLINE);
        m_list.UpdateUserStatus(m_list.FindUser(kPeer), online);
        m_view.Take();
        // Every window opens at its template's size.
        for (const char* name : {"DialogSizeA1", "DialogPosA1", "DialogSizeA3", "DialogPosA3"})
            DeleteKey("Window", name, REGROOT_PRODUCT_CU);
        // The services point at members of this fixture and the lambdas capture this, so the
        // conversation windows built from them must be gone before the fixture is.
        SMessageWindowServices s;
        s.context.contacts = &m_list;
        s.context.windows = &m_windows;
        s.history = &m_list;
        s.context.ownUid = kUid;
        s.ownStatus = [this]() { return m_ownStatus; };
        // The unchecked cast relies on these windows starting nothing but text requests. The
        // pointer is kept for inspection and doesn't own the request, which can be freed together
        // with its window.
        s.startSend = [this](STransaction* t) { m_started.push_back(static_cast<STextMessageRequest*>(t)); };
        s.askAwayBusy = [this](LPCSTR text) {
            m_asked.push_back(text ? text : "");
            return m_answerYes;
        };
        // Returning at once keeps a modal box from stopping the test; the recorded text is what
        // the user would have read.
        s.messageBox = [this](HWND, LPCSTR text, UINT) {
            m_boxes.push_back(text ? text : "");
            return IDOK;
        };
        m_conv.reset(new CConversationWindows(s));
        // From here on the list can offer an arriving text to an open conversation before it lets
        // the text wait.
        m_list.SetConversationWindows(m_conv.get());
    }
    // The order matters. Windows go first, while the services they use still exist, and Drain
    // handles what their closing left in the queue. The list then drops its pointer before the
    // object behind it is deleted, and the base fixture, which the services also point into, goes
    // last.
    void TearDown() override {
        m_windows.DestroyAll();
        Drain();
        m_list.SetConversationWindows(NULL);
        m_conv.reset();
        ContactsTest::TearDown();
    }

    // NULL means that no compose window is registered for the contact, which tests use as the sign
    // of a closed one. The same 12 is passed to the history and outbox lookups further down.
    CComposeWnd* Compose() {
        return dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kPeer, 12));
    }
    CIncomingWnd* Incoming() {
        return dynamic_cast<CIncomingWnd*>(m_windows.FindDialog(IDD_INCOMING_WND, kPeer, 12));
    }
    // Gives NULL both for a missing window and for one whose body is some other page. Callers use
    // the result without a check, so they assert the window first.
    CTextMessagePage* PageOf(CMessageWnd* w) { return w ? dynamic_cast<CTextMessagePage*>(w->m_pBody) : NULL; }

    // Gives a compose window only if no text of the contact is waiting. With one waiting,
    // OpenContact shows the incoming window and this returns NULL.
    CComposeWnd* OpenCompose() {
        m_conv->OpenContact(kPeer, NULL);
        Drain();
        return Compose();
    }
    // Typed into the input as the user would: EN_CHANGE follows.
    void Type(CComposeWnd* w, const char* text) {
        // The text replaces whatever the input held; a second call does not append.
        CTextMessagePage* page = PageOf(w);
        page->m_pane.SetWindowText(text);
        Drain();
    }
    // The command goes straight to the window, so it arrives even when the button is disabled. A
    // test that expects nothing to be sent therefore exercises the handler's own checks and not
    // just the greyed button. On an incoming window the same button is Reply.
    void PressSend(CMessageWnd* w) {
        w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
        Drain();
    }
    // The held send ends with status, as the transaction ends it.
    void Complete(STextMessageRequest* r, DWORD status) {
        // The status has to be in place before Notify, since whoever is told reads the outcome
        // from the request. Tests then pump until the page counts no running send before they look
        // at the window.
        r->SetStatus(status);
        r->Notify();
    }
    // An unknown contact and one without a pending list both count as 0, so a 0 alone doesn't
    // prove that the contact exists.
    int Waiting(DWORD uid) {
        ContactListItem* entry = m_list.FindUser(uid);
        CPtrList* pending = entry ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
        return pending ? (int)pending->GetCount() : 0;
    }
    // Builds a new request on the heap for OnIncomingItem. Tests that hand one over neither delete
    // it nor touch it afterwards.
    STransaction* Received(const char* text, DWORD historyId = SEventRequest::kNotStored) {
        return new STextMessageRequest(kPeer, kUid, text, (DWORD)time(NULL), historyId);
    }
    // Copies the items out by value before the list is freed, so the result stays valid on its
    // own. A failing lookup is reported, but the test goes on with whatever was read. At most 50
    // items are asked for.
    std::vector<HistoryItem> Stored() {
        CPtrList items;
        std::vector<HistoryItem> out;
        EXPECT_EQ(0, SDBHistory().GetLastItems(kPeer, 12, 50, items, TRUE));
        for (POSITION p = items.GetHeadPosition(); p;) out.push_back(*static_cast<HistoryItem*>(items.GetNext(p)));
        DeleteHistoryItems(items);
        return out;
    }

    // Declared before m_conv, which holds its address: members are destroyed in reverse order, so
    // the manager outlives the conversation windows even without TearDown.
    CWndManager m_windows;
    std::unique_ptr<CConversationWindows> m_conv;
    // Non-owning. After a window has closed with its send running, the entry points to a freed
    // request, and a test has to clear the list before it goes on.
    std::vector<STextMessageRequest*> m_started;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_asked;
    BOOL m_answerYes = TRUE;
    // Read through the service at the moment it is needed, so a test can go offline while its
    // window is already open.
    BYTE m_ownStatus = STATUS_ONLINE;
};

TEST_F(MessageWindowTest, OpeningAContactTwiceGivesOneComposeWindowWithHisHeader) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    m_conv->OpenContact(kPeer, NULL);
    Drain();
    // The count shows that no second window was registered, the pointer that the first one is
    // still the registered one.
    EXPECT_EQ(1, m_windows.Count());
    EXPECT_EQ(w, Compose());
    CString title;
    title.Format(GetStrByID(10344, NULL), kPeerNick);
    EXPECT_EQ(std::string(title, title.GetLength()), Text(w));
    EXPECT_EQ(Str(10223) + "40002", Text(w->GetDlgItem(IDC_UID_LINE)));
    EXPECT_EQ(Str(10222) + kPeerNick, Text(w->GetDlgItem(IDC_NICK_LINE)));
    // This button carries string 340 while the window is idle and 379 while a send runs, which
    // makes its caption a visible sign of the page's state.
    EXPECT_EQ(Str(340), Text(w->GetDlgItem(IDCANCEL)));
    // Nothing typed yet: nothing to send; more recipients can be chosen.
    EXPECT_FALSE(w->GetDlgItem(IDOK)->IsWindowEnabled());
    EXPECT_TRUE(w->GetDlgItem(IDC_NEXT)->IsWindowVisible());
    EXPECT_TRUE(w->GetDlgItem(IDC_NEXT)->IsWindowEnabled());
}

TEST_F(MessageWindowTest, SendGoesToTheContactByteExactAndADeliveredTextIsShownAndStored) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    Type(w, kRussian);
    ASSERT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled());
    PressSend(w);
    ASSERT_EQ(1u, m_started.size());
    STextMessageRequest* r = m_started[0];
    EXPECT_EQ(kPeer, r->m_Uid);
    EXPECT_EQ(kUid, r->m_OtherUid);
    // Comparing bytes after decoding catches a text damaged on its way through the editor's format
    // or a code page conversion.
    EXPECT_EQ(std::string(kRussian), Plain(r->m_strText));
    // While it runs: no second Send, the input is fixed, Close cancels.
    EXPECT_FALSE(w->GetDlgItem(IDOK)->IsWindowEnabled());
    EXPECT_TRUE(PageOf(w)->m_pane.GetStyle() & ES_READONLY);
    EXPECT_EQ(Str(379), Text(w->GetDlgItem(IDCANCEL)));

    Complete(r, TX_OK);
    // The view and the input are looked at after the page has let go of the send, because that is
    // when a delivered text moves from the one to the other.
    ASSERT_TRUE(PumpUntil([&] { return PageOf(w)->RunningSends() == 0; }));
    EXPECT_EQ("", Text(&PageOf(w)->m_pane));
    EXPECT_EQ(Str(340), Text(w->GetDlgItem(IDCANCEL)));
    std::string view = Text(&PageOf(w)->m_view);
    EXPECT_NE(std::string::npos, view.find(kRussian)) << view;
    std::vector<HistoryItem> stored = Stored();
    ASSERT_EQ(1u, stored.size());
    EXPECT_TRUE(stored[0].m_bOutgoing);
}

TEST_F(MessageWindowTest, AFailedSendKeepsTheTypedTextAndSaysWhy) {
    // The refusal message contains the limit as a number, so the expected text is formatted in the
    // same way as the window's own.
    CString tooLong;
    tooLong.Format(GetStrByID(10343, NULL), 2000);
    const struct {
        DWORD status;
        std::string says;
    } cases[] = {
        {TX_UNREACHABLE, Str(341)},
        {TX_ERROR, Str(341)},
        {TX_TIMEOUT, Str(745)},
        {TX_REFUSED, std::string(tooLong, tooLong.GetLength())},
    };
    // The cases share one fixture, so each has to leave nothing behind: m_started is cleared for
    // the count of 1 to hold again, and the window is destroyed because OpenContact would
    // otherwise return it with the old text still in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        CComposeWnd* w = OpenCompose();
        ASSERT_TRUE(w != NULL);
        Type(w, kRussian);
        PressSend(w);
        ASSERT_EQ(1u, m_started.size());
        Complete(m_started[0], c.status);
        ASSERT_TRUE(PumpUntil([&] { return PageOf(w)->RunningSends() == 0; }));
        m_started.clear();
        EXPECT_EQ(c.says, std::string((LPCSTR)w->GetStatusText()));
        EXPECT_EQ(std::string(kRussian), Text(&PageOf(w)->m_pane));
        EXPECT_FALSE(PageOf(w)->m_pane.GetStyle() & ES_READONLY);
        EXPECT_TRUE(w->GetDlgItem(IDOK)->IsWindowEnabled());
        // A failed text must appear neither in the conversation nor in the history; otherwise
        // sending the kept text again would show it twice.
        EXPECT_EQ("", Text(&PageOf(w)->m_view));
        EXPECT_TRUE(Stored().empty());
        w->DestroyWindow();
        Drain();
    }
}

TEST_F(MessageWindowTest, BlanksOnlyAndOwnOfflineSendNothing) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    Type(w, "   ");
    PressSend(w);
    EXPECT_TRUE(m_started.empty());
    EXPECT_EQ(Str(141), std::string((LPCSTR)w->GetStatusText()));
    // The window is already open and has just refused blanks, so this also shows that the own
    // status is looked up at Send and not remembered from opening.
    m_ownStatus = STATUS_OFFLINE;
    Type(w, kRussian);
    PressSend(w);
    EXPECT_TRUE(m_started.empty());
    EXPECT_EQ(std::string(kRussian), Text(&PageOf(w)->m_pane));
    // Offline, Send turns into keeping the text for later.
    EXPECT_TRUE(w->m_bSendLater);
    EXPECT_TRUE(w->SendLaterPanel() != NULL);
    EXPECT_EQ(Str(427), Text(w->GetDlgItem(IDOK)));
}

TEST_F(MessageWindowTest, AnAwayOrBusyContactIsAskedAboutOnlyWhileTheWarningIsOn) {
    // A stored 0 means that the question is asked and 1 that it is not. With no value yet the
    // window opens unasked and 0 is written, so the row {STATUS_AWAY, -1} expects no question and
    // a stored 0, and the next row, starting from 0, is asked. Answering no keeps the window shut;
    // an online contact is not asked about even at 0.
    const struct {
        BYTE status;
        int warning;  // -1: no value yet
        BOOL yes;
        bool asked, opens;
    } cases[] = {
        {STATUS_ONLINE, 0, FALSE, false, true},
        {STATUS_AWAY, -1, FALSE, false, true},
        {STATUS_AWAY, 0, FALSE, true, false},
        {STATUS_AWAY, 0, TRUE, true, true},
        {STATUS_BUSY, 0, TRUE, true, true},
        {STATUS_BUSY, 1, FALSE, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.status << " " << c.warning << " " << c.yes);
        DynamicUserInfo record = OnlineRecord(kPeer, c.status);
        m_list.UpdateUserStatus(m_list.FindUser(kPeer), record);
        if (c.warning < 0) DeleteKey("Prefs", "WarningAB", REGROOT_PRODUCT_CU);
        else WriteKey("Prefs", "WarningAB", c.warning, REGROOT_PRODUCT_CU);
        m_asked.clear();
        m_answerYes = c.yes;
        CDialog* w = m_conv->ShowMessageWindow(kPeer, SW_SHOW);
        Drain();
        EXPECT_EQ(c.opens, w != NULL && Compose() != NULL);
        ASSERT_EQ(c.asked ? 1u : 0u, m_asked.size());
        if (c.asked) {
            CString want;
            want.Format(GetStrByID(10330, NULL), kPeerNick,
                        (LPCSTR)GetStrByID(c.status == STATUS_AWAY ? 10324 : 10325, NULL));
            EXPECT_EQ(std::string(want, want.GetLength()), m_asked[0]);
        }
        // Starts at a number none of the rows expects, so a read that leaves the variable alone
        // can't pass for a stored 0 or 1.
        unsigned long stored = 7;
        EXPECT_TRUE(ReadKey("Prefs", "WarningAB", stored, REGROOT_PRODUCT_CU));
        EXPECT_EQ(c.warning < 0 ? 0u : (unsigned long)c.warning, stored);
        // An open window would be found again in the next row, and its result would no longer
        // depend on the question.
        m_windows.DestroyAll();
        Drain();
    }
}

// The thread's own key state, as GetKeyState reads it while a key is handled.
void HoldKeys(std::initializer_list<int> keys) {
    // The high bit, 0x80, marks a key as down. The whole table is replaced and not added to, so
    // HoldKeys({}) releases everything held before.
    BYTE state[256] = {0};
    for (int k : keys) state[k] = 0x80;
    ::SetKeyboardState(state);
}

// The window that opens the clipboard becomes its owner when it is emptied. After SetClipboardData
// the memory belongs to the system and must not be freed here. The size includes the terminator
// because CF_TEXT data ends at a zero byte. A failed assertion leaves this helper but not the
// calling test.
void PutOnClipboard(HWND owner, const char* text) {
    ASSERT_TRUE(::OpenClipboard(owner));
    ::EmptyClipboard();
    size_t n = strlen(text) + 1;
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, n);
    memcpy(::GlobalLock(mem), text, n);
    ::GlobalUnlock(mem);
    ::SetClipboardData(CF_TEXT, mem);
    ::CloseClipboard();
}

TEST_F(MessageWindowTest, TheEditorsKeysPasteOnlyWhereItMayAndCtrlEnterSends) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CTextMessagePage* page = PageOf(w);
    PutOnClipboard(w->m_hWnd, "pasted");
    MSGFILTER paste = {};
    paste.msg = WM_KEYDOWN;
    paste.wParam = 'V';
    HoldKeys({VK_CONTROL, VK_LCONTROL});
    // Read-only (a send runs): the key is swallowed and nothing changes.
    page->m_pane.SetReadOnly(TRUE);
    // TRUE means that the filter has dealt with the key and the control won't see it. In a
    // read-only editor it still has to be TRUE, with the text unchanged.
    EXPECT_TRUE(page->m_pane.FilterKey(&paste, w));
    EXPECT_EQ("", Text(&page->m_pane));
    page->m_pane.SetReadOnly(FALSE);
    EXPECT_TRUE(page->m_pane.FilterKey(&paste, w));
    EXPECT_EQ("pasted", Text(&page->m_pane));
    // Shift+Insert the same; a plain V passes.
    HoldKeys({VK_SHIFT});
    paste.wParam = VK_INSERT;
    EXPECT_TRUE(page->m_pane.FilterKey(&paste, w));
    // The caret stands behind the first paste, so the second one is added at the end.
    EXPECT_EQ("pastedpasted", Text(&page->m_pane));
    HoldKeys({});
    paste.wParam = 'V';
    EXPECT_FALSE(page->m_pane.FilterKey(&paste, w));
    // Ctrl+Enter is Send.
    Drain();
    HoldKeys({VK_CONTROL});
    MSGFILTER send = {};
    send.msg = WM_KEYDOWN;
    send.wParam = VK_RETURN;
    EXPECT_TRUE(page->m_pane.FilterKey(&send, w));
    // The keys are released before the assertion that may end the test, so that a failure doesn't
    // leave Ctrl held for the tests that follow. The request is already recorded without a Drain:
    // the send starts inside FilterKey.
    HoldKeys({});
    ASSERT_EQ(1u, m_started.size());
    EXPECT_EQ("pastedpasted", Plain(m_started[0]->m_strText));
}

TEST_F(MessageWindowTest, TheContextMenuOffersWhatTheContentAllows) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CMessageEditPane& pane = PageOf(w)->m_pane;
    PutOnClipboard(w->m_hWnd, "clip");
    // The clipboard holds text throughout, so the rows vary just the content. Copy needs a
    // selection, paste a writable editor, cut needs both, and selecting all needs some text. The
    // last row has a selection but is read-only, so it allows copying and selecting all but
    // neither paste nor cut.
    const struct {
        const char* text;
        bool readOnly, select;
        BOOL copy, paste, cut, all;
    } cases[] = {
        {"", false, false, FALSE, TRUE, FALSE, FALSE},
        {"abc", false, false, FALSE, TRUE, FALSE, TRUE},
        {"abc", false, true, TRUE, TRUE, TRUE, TRUE},
        {"abc", true, true, TRUE, FALSE, FALSE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.readOnly << " " << c.select);
        pane.SetReadOnly(FALSE);
        pane.SetWindowText(c.text);
        // The range 0 to -1 selects the whole text, 0 to 0 nothing.
        pane.SetSel(0, c.select ? -1 : 0);
        pane.SetReadOnly(c.readOnly);
        BOOL copy, paste, cut, all;
        pane.MenuState(&copy, &paste, &cut, &all);
        EXPECT_EQ(c.copy, copy);
        EXPECT_EQ(c.paste, paste);
        EXPECT_EQ(c.cut, cut);
        EXPECT_EQ(c.all, all);
    }
}

// The editor's hook is a plain function pointer and can't carry a captured fixture, so the targets
// are collected in a global that the test clears first.
std::vector<std::string> g_opened;
BOOL RecordOpen(const CString& target) {
    g_opened.push_back(std::string(target, target.GetLength()));
    return TRUE;
}

TEST_F(MessageWindowTest, OnlyLinksShorterThan128CharactersAreOpened) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CMessageEditPane& pane = PageOf(w)->m_pane;
    std::string url = "http://127.0.0.1/";
    // The address has 17 characters, so 110 times 'a' makes a link of 127 and 111 times 'b' one of
    // 128. With the blank at position 127, the links cover the ranges 0 to 127 and 128 to 256 used
    // below; they lie on either side of the limit.
    std::string text = url + std::string(127 - url.size(), 'a') + " " + url + std::string(128 - url.size(), 'b');
    pane.SetWindowText(text.c_str());
    BOOL (*saved)(const CString&) = CMessageEditPane::s_pfnOpen;
    CMessageEditPane::s_pfnOpen = &RecordOpen;
    g_opened.clear();
    ENLINK link = {};
    link.msg = WM_LBUTTONUP;
    link.chrg.cpMin = 0;
    link.chrg.cpMax = 127;
    EXPECT_TRUE(pane.OpenLink(&link));
    link.chrg.cpMin = 128;
    link.chrg.cpMax = 128 + 128;
    EXPECT_FALSE(pane.OpenLink(&link));
    link.chrg.cpMin = 0;
    link.chrg.cpMax = 127;
    link.msg = WM_LBUTTONDOWN;
    EXPECT_FALSE(pane.OpenLink(&link)) << "opened on the press, not the release";
    // Put back before the assertion that can end the test, since the hook is static and would
    // otherwise stay redirected for later tests.
    CMessageEditPane::s_pfnOpen = saved;
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(text.substr(0, 127), g_opened[0]);
}

CHOOSEFONTA g_offered;
// Stands in for the system dialog. What the editor offered is copied before the choice is written
// into the same structure. iPointSize counts tenths of a point, so 120 is 12 points; the editor's
// yHeight counts twips, 20 to a point, which gives the 240 expected below.
BOOL TwelvePointsBold(CHOOSEFONTA* choice) {
    g_offered = *choice;
    choice->lpLogFont->lfWeight = FW_BOLD;
    lstrcpynA(choice->lpLogFont->lfFaceName, "Tahoma", LF_FACESIZE);
    choice->iPointSize = 120;
    choice->rgbColors = RGB(0, 0x80, 0);
    return TRUE;
}

TEST_F(MessageWindowTest, TheFontDialogOffersEightToSixteenPointsAndItsChoiceIsKept) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CMessageEditPane& pane = PageOf(w)->m_pane;
    BOOL (*saved)(CHOOSEFONTA*) = CMessageEditPane::s_pfnChooseFont;
    // The default format is shared by all editors of the process, and picking a font changes it,
    // so the old value is kept here and put back at the end.
    const SMessageCharFormat before = SMessageCharFormat::Default();
    CMessageEditPane::s_pfnChooseFont = &TwelvePointsBold;
    BOOL picked = pane.PickFont();
    CMessageEditPane::s_pfnChooseFont = saved;
    ASSERT_TRUE(picked);
    EXPECT_EQ(8, g_offered.nSizeMin);
    EXPECT_EQ(16, g_offered.nSizeMax);
    EXPECT_TRUE(g_offered.Flags & CF_LIMITSIZE);
    EXPECT_TRUE(g_offered.Flags & CF_EFFECTS);
    EXPECT_EQ(240, pane.GetFormat().yHeight);
    EXPECT_TRUE(pane.GetFormat().dwEffects & CFE_BOLD);
    EXPECT_EQ(RGB(0, 0x80, 0), pane.GetFormat().crTextColor);
    EXPECT_EQ(240, SMessageCharFormat::Default().yHeight);
    // Saved: a fresh load reads the same format back.
    SMessageCharFormat loaded;
    // Loading into a fresh object shows that the choice reached the storage and not just the
    // default held in memory.
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(240, loaded.yHeight);
    EXPECT_STREQ("Tahoma", loaded.szFaceName);
    SMessageCharFormat::Default() = before;
}

TEST(MessageEditSizes, TheSizeMenuMarksTheNearestSizeAndSetsItsHeight) {
    // Heights are in twips, so 320 is 16 points and 160 is 8. A height between two sizes marks the
    // larger one: 241 is marked as 280 (14 points), while 240 itself is marked as 12. Everything
    // above 280 gets the largest entry and everything up to 160 the smallest.
    const struct {
        LONG height;
        UINT command;
    } marks[] = {{320, 32782}, {281, 32782}, {280, 32783}, {241, 32783}, {240, 32784}, {201, 32784}, {200, 32785}, {161, 32785}, {160, 32786}, {100, 32786}};
    for (const auto& m : marks) EXPECT_EQ(m.command, CMessageEditPane::SizeCommandOf(m.height)) << m.height;
    // The last row is a command just past the size entries. It yields 0, which a caller can tell
    // from every real height.
    const struct {
        UINT command;
        LONG height;
    } sizes[] = {{32782, 320}, {32783, 280}, {32784, 240}, {32785, 200}, {32786, 160}, {32787, 0}};
    for (const auto& s : sizes) EXPECT_EQ(s.height, CMessageEditPane::HeightOfCommand(s.command)) << s.command;
}

TEST(SendLaterSchedule, OnlyDatesThatComeAreTaken) {
    // Taken once and passed on to the check, so the rows and the code under test agree on the
    // present moment even if the hour turns in between. Years are relative to it, which keeps the
    // rows valid as time passes.
    time_t now = time(NULL);
    struct tm t = *localtime(&now);
    const int year = t.tm_year + 1900;
    // An expected 0 means that the schedule is accepted. Modes -1, 2 and 3 pass with a year, month
    // and day of 0, mode 1 looks at the day without its month, so 31 passes and 32 doesn't, and
    // mode 0 checks a full date. There a day the month lacks, such as 31 February, is a bad day,
    // while month 13 or a past year is a bad date.
    const struct {
        int mode, year, month, day, hour;
        UINT wrong;
    } cases[] = {
        {-1, 0, 0, 0, 0, 0},
        {2, 0, 0, 0, 0, 0},
        {3, 0, 0, 0, 0, 0},
        {1, 0, 0, 31, 10, 0},
        {1, 0, 0, 32, 10, IDS_LATER_BAD_DAY},
        {0, year + 1, 2, 31, 10, IDS_LATER_BAD_DAY},
        {0, year + 1, 1, 0, 10, IDS_LATER_BAD_DAY},
        {0, year + 1, 13, 5, 10, IDS_LATER_BAD_DATE},
        {0, year - 1, 5, 5, 10, IDS_LATER_BAD_DATE},
        {0, year + 1, 5, 5, 10, 0},
        // Today: the hour now has begun already, so it is past.
        {0, year, t.tm_mon + 1, t.tm_mday, t.tm_hour, IDS_LATER_BAD_DATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
        EXPECT_EQ(c.wrong, CheckSchedule(c.mode, c.year, c.month, c.day, c.hour, now));
    }
}

TEST_F(MessageWindowTest, PostponeTwiceGivesTheWindowItsHeightAndCaptionBack) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CRect before;
    w->GetWindowRect(&before);
    const std::string caption = Text(w->GetDlgItem(IDC_POSTPONE));
    // The same command opens the panel and, sent once more below, closes it; the difference lies
    // in the window's own state.
    w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_POSTPONE, BN_CLICKED), (LPARAM)w->GetDlgItem(IDC_POSTPONE)->m_hWnd);
    Drain();
    ASSERT_TRUE(w->SendLaterPanel() != NULL);
    CRect open;
    w->GetWindowRect(&open);
    EXPECT_GT(open.Height(), before.Height());
    EXPECT_NE(std::string::npos, Text(w->GetDlgItem(IDC_POSTPONE)).find("<<"));
    // The buttons stay where they were: the panel is below them.
    CRect ok;
    w->GetDlgItem(IDOK)->GetWindowRect(&ok);
    // The 40 pixels leave room for the panel: had the button moved down with the window's bottom
    // edge, the gap would be far smaller.
    EXPECT_LT(ok.bottom, open.bottom - 40);
    w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_POSTPONE, BN_CLICKED), (LPARAM)w->GetDlgItem(IDC_POSTPONE)->m_hWnd);
    Drain();
    EXPECT_EQ(NULL, w->SendLaterPanel());
    CRect after;
    w->GetWindowRect(&after);
    EXPECT_EQ(before.Height(), after.Height());
    EXPECT_EQ(caption, Text(w->GetDlgItem(IDC_POSTPONE)));
}

TEST_F(MessageWindowTest, SendLaterStoresTheTextInTheOutboxAndSendsNothing) {
    WriteKey("Prefs", "MessAddToOutbox", 1, REGROOT_PRODUCT_CU);
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    Type(w, kRussian);
    CString encoded;
    // The encoded text is taken now because the window closes once the text is stored, and after
    // that there is no editor left to compare with.
    PageOf(w)->m_pane.GetMessageText(encoded, TRUE);
    w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_POSTPONE, BN_CLICKED), (LPARAM)w->GetDlgItem(IDC_POSTPONE)->m_hWnd);
    Drain();
    CSendLaterPage* panel = w->SendLaterPanel();
    ASSERT_TRUE(panel != NULL);
    // The user checks "send later" and the weekly mode: only weekday and hour take input.
    panel->CheckDlgButton(IDC_SEND_LATER, BST_CHECKED);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_LATER, BN_CLICKED), (LPARAM)panel->GetDlgItem(IDC_SEND_LATER)->m_hWnd);
    // Checking a button from code sends no notification, so the click command has to follow for
    // the panel to enable and disable its fields. The same holds for the check box above.
    panel->CheckRadioButton(1437, 1441, 1440);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(1440, BN_CLICKED), (LPARAM)panel->GetDlgItem(1440)->m_hWnd);
    Drain();
    EXPECT_TRUE(w->m_bSendLater);
    EXPECT_EQ(Str(427), Text(w->GetDlgItem(IDOK)));
    EXPECT_TRUE(panel->GetDlgItem(IDC_WEEKDAY)->IsWindowEnabled());
    EXPECT_TRUE(panel->GetDlgItem(IDC_HOUR)->IsWindowEnabled());
    EXPECT_FALSE(panel->GetDlgItem(IDC_YEAR)->IsWindowEnabled());
    EXPECT_FALSE(panel->GetDlgItem(IDC_MONTH)->IsWindowEnabled());
    EXPECT_FALSE(panel->GetDlgItem(IDC_DAY)->IsWindowEnabled());
    PressSend(w);
    EXPECT_TRUE(m_started.empty());
    // From here on w and panel point to destroyed windows and must not be used.
    EXPECT_EQ(NULL, Compose()) << "the window stays after storing";
    CPtrList items;
    ASSERT_EQ(0, SDBOutbox().GetItemList(kPeer, 12, items));
    ASSERT_EQ(1, (int)items.GetCount());
    OutboxItem* stored = static_cast<OutboxItem*>(items.GetHead());
    EXPECT_EQ(OutboxItem::MODE_WEEKLY, stored->m_nMode);
    OutboxItem full;
    // The listed item is used for its mode and id; the text is loaded from an item fetched again
    // by that id.
    ASSERT_EQ(0, SDBOutbox().GetItemById(kPeer, 12, stored->m_dwID, &full));
    CString text;
    ASSERT_TRUE(LoadOutboxItemText(&full, text));
    // The stored text must equal the encoded form exactly, so nothing is lost by waiting in the
    // outbox; the plain form is then compared with what was typed.
    EXPECT_EQ(std::string(encoded, encoded.GetLength()), std::string(text, text.GetLength()));
    EXPECT_EQ(std::string(kRussian), Plain(text));
    DeleteHistoryItems(items);
    DeleteKey("Prefs", "MessAddToOutbox", REGROOT_PRODUCT_CU);
}

TEST_F(MessageWindowTest, TheLongestTextGoesWholeAndOneCharacterMoreIsRefused) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    std::string longest;
    // The sizeof counts the terminator, so one less gives the 23 bytes to repeat. A limit of 2000
    // makes 86 whole copies (1978 bytes) and 22 more, and no zero byte gets into the text.
    for (int i = 0; i < CTextMessagePage::kMaxInputChars; ++i) longest += kRussian[i % (sizeof kRussian - 1)];
    Type(w, longest.c_str());
    ASSERT_EQ((long)longest.size(), PageOf(w)->m_pane.GetTextLength());
    // A 2001st character typed: the limit's message, and the text as it was.
    PageOf(w)->m_pane.SendMessage(WM_CHAR, 'x', 0);
    Drain();
    CString limit;
    limit.Format(GetStrByID(10343, NULL), 2000);
    // The limit speaks through a message box, not the status line, and exactly once for one
    // refused character.
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(std::string(limit, limit.GetLength()), m_boxes[0]);
    EXPECT_TRUE(m_started.empty());
    EXPECT_EQ(longest, Text(&PageOf(w)->m_pane));
    PressSend(w);
    ASSERT_EQ(1u, m_started.size());
    EXPECT_EQ(longest, Plain(m_started[0]->m_strText));
    Complete(m_started[0], TX_OK);
    ASSERT_TRUE(PumpUntil([&] { return PageOf(w)->RunningSends() == 0; }));
    std::string view = Text(&PageOf(w)->m_view);
    EXPECT_NE(std::string::npos, view.find(longest)) << "the sent text is not shown whole";
}

TEST_F(MessageWindowTest, ATextForAnOpenConversationIsAppendedAndWaitsNowhere) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    // The request is new to the list and a window is open, so the text should go straight into the
    // view, leaving neither a pending item nor a mark at the contact.
    m_list.OnIncomingItem(Received("EN:first"), FALSE);
    m_list.OnIncomingItem(Received(kRussian), FALSE);
    Drain();
    EXPECT_EQ(0, Waiting(kPeer));
    for (const std::string& call : m_view.Take()) EXPECT_EQ(std::string::npos, call.find("ShowEventIcon")) << call;
    std::string view = Text(&PageOf(w)->m_view);
    size_t first = view.find("first"), second = view.find(kRussian);
    ASSERT_NE(std::string::npos, first) << view;
    ASSERT_NE(std::string::npos, second) << view;
    EXPECT_LT(first, second) << "newest last";
    EXPECT_NE(std::string::npos, view.find(kPeerNick));
    // The first message starts the view, without a leading line break.
    EXPECT_EQ(0u, view.find(kPeerNick));
}

// Foreground changes can take effect late, so both halves pump until the wanted window really is
// in front before a text arrives. Otherwise the flash would be decided on the old state.
TEST_F(MessageWindowTest, AReceivedTextFlashesTheWindowOnlyWhenItIsInTheBackground) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    w->SetForegroundWindow();
    ASSERT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == w->m_hWnd; }));
    m_list.OnIncomingItem(Received("EN:seen"), FALSE);
    EXPECT_FALSE(w->m_bFlashing);
    CWnd other;
    // The second window belongs to the same thread, so being in the background is judged by the
    // window and not by the program.
    ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, NULL, NULL));
    other.SetForegroundWindow();
    ASSERT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == other.m_hWnd; }));
    m_list.OnIncomingItem(Received("EN:behind"), FALSE);
    EXPECT_TRUE(w->m_bFlashing);
    EXPECT_EQ(28, w->m_nFlashCount);
    other.DestroyWindow();
}

TEST_F(MessageWindowTest, OnResizeTheConversationKeepsItsHeightAndTheInputTakesTheRest) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CTextMessagePage* page = PageOf(w);
    auto height = [](CWnd& c) {
        CRect r;
        c.GetWindowRect(&r);
        return r.Height();
    };
    // The heights after each step follow from these two. Growing the window by 100 gives the input
    // all 100; moving the splitter down by 30 then takes 30 of them back, which leaves the view at
    // +30 and the input at +70.
    const int view = height(page->m_view), input = height(page->m_pane);
    CRect r, line;
    w->GetDlgItem(IDC_STATUS_LINE)->GetWindowRect(&line);
    w->GetWindowRect(&r);
    w->SetWindowPos(NULL, 0, 0, r.Width() + 40, r.Height() + 100, SWP_NOMOVE | SWP_NOZORDER);
    Drain();
    EXPECT_EQ(view, height(page->m_view));
    EXPECT_EQ(input + 100, height(page->m_pane));
    // Dragged 30 pixels down, the splitter gives the view 30 more.
    page->SendMessage(WM_SPLITTER_MOVE_H, 30, 0);
    EXPECT_EQ(view + 30, height(page->m_view));
    EXPECT_EQ(input + 70, height(page->m_pane));
    // The buttons went with the window's corner.
    CRect ok, close, client;
    w->GetDlgItem(IDOK)->GetWindowRect(&ok);
    w->GetDlgItem(IDCANCEL)->GetWindowRect(&close);
    w->GetClientRect(&client);
    w->ClientToScreen(&client);
    // Distances to the client area's corner are used, not positions, so the check holds for any
    // window size. The limit of 20 pixels allows for the margin.
    EXPECT_LT(client.right - close.right, 20);
    EXPECT_LT(client.bottom - ok.bottom, 20);
    EXPECT_LT(ok.right, close.left + 1) << "Send ran into Close";
    // The status line keeps its left end and takes the room the buttons left.
    CRect grown, next;
    w->GetDlgItem(IDC_STATUS_LINE)->GetWindowRect(&grown);
    w->GetDlgItem(IDC_NEXT)->GetWindowRect(&next);
    EXPECT_EQ(line.left, grown.left);
    EXPECT_EQ(line.Width() + 40, grown.Width());
    EXPECT_EQ(line.top + 100, grown.top);
    EXPECT_LE(grown.right, next.left);
}

TEST_F(MessageWindowTest, WithTheWindowClosedATextWaitsThenOpensInTheIncomingWindowAndReplyOpensCompose) {
    m_list.OnIncomingItem(Received(kRussian), FALSE);
    Drain();
    EXPECT_EQ(1, Waiting(kPeer));
    bool marked = false;
    // Comparing with 0 accepts only calls that begin with the name, so the same word inside some
    // other call's arguments doesn't count.
    for (const std::string& call : m_view.Take()) marked = marked || call.find("ShowEventIcon") == 0;
    EXPECT_TRUE(marked);
    m_conv->OpenContact(kPeer, NULL);
    Drain();
    CIncomingWnd* in = Incoming();
    ASSERT_TRUE(in != NULL);
    // Opening the incoming window takes the text off the pending list, so it can't be offered a
    // second time.
    EXPECT_EQ(0, Waiting(kPeer));
    EXPECT_EQ(NULL, Compose());
    EXPECT_EQ(std::string(kRussian), Text(&PageOf(in)->m_pane));
    EXPECT_TRUE(PageOf(in)->m_pane.GetStyle() & ES_READONLY);
    CString title;
    title.Format(GetStrByID(10076, NULL), kPeerNick);
    EXPECT_EQ(std::string(title, title.GetLength()), Text(in));
    EXPECT_EQ(std::string(CIncomingWnd::kReplyText), Text(in->GetDlgItem(IDOK)));
    PressSend(in);
    CComposeWnd* w = Compose();
    ASSERT_TRUE(w != NULL);
    // A compose window opened by Reply carries a time for the message being answered; a nonzero
    // value tells it from one opened plainly.
    EXPECT_NE(0, PageOf(w)->m_replyTime);
}

TEST_F(MessageWindowTest, TextsOfASenderWhoseTextsPopUpOpenTheirConversationAtOnce) {
    // Without the popup flag the text just waits. It is here to show that the window opened by the
    // next text also takes in what arrived earlier, and in the right order.
    m_list.OnIncomingItem(Received("EN:quiet"), FALSE);
    ASSERT_EQ(1, Waiting(kPeer));
    STextMessageRequest* loud = static_cast<STextMessageRequest*>(Received(kRussian));
    // The flag has to be set before the request is handed over, because the list decides on
    // arrival whether to open a window.
    loud->SetEventFlags(EVENT_POPUP);
    m_list.OnIncomingItem(loud, FALSE);
    Drain();
    CComposeWnd* w = Compose();
    ASSERT_TRUE(w != NULL) << "no window popped up";
    EXPECT_EQ(0, Waiting(kPeer));
    std::string view = Text(&PageOf(w)->m_view);
    size_t quiet = view.find("quiet"), text = view.find(kRussian);
    ASSERT_NE(std::string::npos, quiet) << view;
    ASSERT_NE(std::string::npos, text) << view;
    EXPECT_LT(quiet, text);
    // No mark stays for texts the window shows.
    std::vector<std::string> calls = m_view.Take();
    // What counts is the last call: a mark may be set and cleared on the way, but the final state
    // has to be a cleared one.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0u, calls.back().find("ClearEventIcon")) << calls.back();
}

TEST_F(MessageWindowTest, TheComposeWindowShowsTheStoredConversationNewestLast) {
    // These texts come in with TRUE, unlike in the other tests. Their pending requests are deleted
    // before the window opens, so what the view shows can come only from the stored history.
    m_list.OnIncomingItem(Received("EN:older"), TRUE);
    m_list.OnIncomingItem(Received("EN:newer"), TRUE);
    // Both waited for the closed window; reading them opens them one by one.
    ASSERT_EQ(2, Waiting(kPeer));
    while (STransaction* t = m_list.TakeNextPendingItem(kPeer)) delete t;
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    std::string view = Text(&PageOf(w)->m_view);
    size_t older = view.find("older"), newer = view.find("newer");
    ASSERT_NE(std::string::npos, older) << view;
    ASSERT_NE(std::string::npos, newer) << view;
    EXPECT_LT(older, newer);
}

TEST_F(MessageWindowTest, AWindowClosedWhileItsSendRunsCancelsItAndLaterTextsWait) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    Type(w, kRussian);
    PressSend(w);
    ASSERT_EQ(1u, m_started.size());
    // Counted after the send has started and before the window closes, so the drop by exactly one
    // is this request being freed.
    const LONG live = STransaction::LiveCount();
    w->SendMessage(WM_CLOSE);
    Drain();
    EXPECT_EQ(NULL, Compose());
    EXPECT_EQ(0, m_windows.Count());
    // The send was cancelled and freed with its window.
    EXPECT_EQ(live - 1, STransaction::LiveCount());
    // The recorded pointer refers to the freed request, so it is dropped before it can be used.
    m_started.clear();
    m_list.OnIncomingItem(Received(kRussian), FALSE);
    EXPECT_EQ(1, Waiting(kPeer));
}

TEST_F(MessageWindowTest, AClosingWindowTakesNoText) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    // Its page has been told to close, the window not yet gone.
    PageOf(w)->m_bAborted = TRUE;
    m_list.OnIncomingItem(Received(kRussian), FALSE);
    EXPECT_EQ(1, Waiting(kPeer));
    EXPECT_EQ("", Text(&PageOf(w)->m_view));
}

// The picture table's entry of a bitmap.
const MainPicture* BitmapOf(unsigned id) {
    for (const MainPicture& p : kMainBitmaps)
        if (p.id == id) return &p;
    return NULL;
}

// The colour image's pixel (x, y) of list, drawn on white.
COLORREF ImagePixel(HIMAGELIST list, int image, int x, int y) {
    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, 33, 23);
    ::ReleaseDC(NULL, screen);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    RECT all = {0, 0, 33, 23};
    ::FillRect(dc, &all, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL);
    COLORREF c = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    return c;
}

TEST_F(MessageWindowTest, TheEditorToolBarShowsPicturesAndKeepsTheNamesAsTips) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    CMessageEditPane& pane = PageOf(w)->m_pane;
    HWND bar = pane.Toolbar().m_hWnd;
    ASSERT_TRUE(bar != NULL);
    HIMAGELIST normal = (HIMAGELIST)::SendMessageA(bar, TB_GETIMAGELIST, 0, 0);
    HIMAGELIST hot = (HIMAGELIST)::SendMessageA(bar, TB_GETHOTIMAGELIST, 0, 0);
    ASSERT_TRUE(normal != NULL);
    ASSERT_TRUE(hot != NULL);
    EXPECT_NE(normal, hot);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(normal, &cx, &cy));
    EXPECT_EQ(33, cx);
    EXPECT_EQ(23, cy);
    EXPECT_EQ(4, ImageList_GetImageCount(normal));
    EXPECT_EQ(4, ImageList_GetImageCount(hot));
    const struct {
        UINT id;
        const char* tip;
    } buttons[] = {{ID_TOOL_FONT, "Font"}, {ID_TOOL_HISTORY, "History"}, {ID_TOOL_USER_INFO, "User Info"},
                   {ID_TOOL_FILE_TRANSFER, "File Transfer"}};
    ASSERT_EQ(4, (int)::SendMessageA(bar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(buttons[i].tip);
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        ASSERT_TRUE(::SendMessageA(bar, TB_GETBUTTON, i, (LPARAM)&b));
        EXPECT_EQ((int)buttons[i].id, b.idCommand);
        EXPECT_EQ(i, b.iBitmap);  // its own picture, in strip order
        // The name stays with the button as text for its tip, but without this style it isn't
        // drawn next to the picture.
        EXPECT_FALSE(b.fsStyle & BTNS_SHOWTEXT) << "the name is shown instead of the picture";
        char text[64] = {0};
        ::SendMessageA(bar, TB_GETBUTTONTEXTA, buttons[i].id, (LPARAM)text);
        EXPECT_STREQ(buttons[i].tip, text);
    }
    TBBUTTON font;
    ASSERT_TRUE(::SendMessageA(bar, TB_GETBUTTON, 0, (LPARAM)&font));
    EXPECT_TRUE(font.fsStyle & BTNS_DROPDOWN);
    // The pictures are the drawn strips: the probe pixel of each list (in
    // its third picture) has the colour the table gives, and the key colour
    // of a cell's corner is transparent.
    for (unsigned id : {413u, 412u}) {
        SCOPED_TRACE(id);
        const MainPicture* p = BitmapOf(id);
        ASSERT_TRUE(p != NULL);
        // Four cells of 33 pixels make the 132 of the strip, matching the four images in each
        // list.
        EXPECT_EQ(132u, p->width);
        EXPECT_EQ(23u, p->height);
        HIMAGELIST list = id == 413 ? normal : hot;
        // The table gives the probe's x within the whole strip. Dividing by 33 finds the cell and
        // the remainder the column inside it: an x of 70 would mean image 2, column 4.
        const int image = (int)p->probeX / 33;
        EXPECT_EQ(RGB(p->red, p->green, p->blue), ImagePixel(list, image, p->probeX % 33, p->probeY));
        EXPECT_EQ(RGB(255, 255, 255), ImagePixel(list, 0, 0, 0));
    }
    // The bar is as high as the pictures, not as a line of text.
    CSize size = pane.MeasureToolbar();
    EXPECT_GE(size.cy, 23 + 1);
    EXPECT_GT(size.cx, 4 * 33);
}

TEST_F(MessageWindowTest, UserInfoOpensHisDetailsAndBlockHisBlockDialog) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    HWND bar = PageOf(w)->m_pane.Toolbar().m_hWnd;
    // The command goes to the page with the bar as its sender, which is how a click on a tool bar
    // button arrives.
    PageOf(w)->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_USER_INFO, 0), (LPARAM)bar);
    Drain();
    CDialog* info = m_windows.FindDialog(IDD_USER_INFO, kPeer);
    ASSERT_TRUE(info != NULL) << "User Info opened no details window of his";
    info->DestroyWindow();
    CWnd* block = PageOf(w)->GetDlgItem(IDC_BLOCK);
    ASSERT_TRUE(block != NULL);
    PageOf(w)->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BLOCK, BN_CLICKED), (LPARAM)block->m_hWnd);
    Drain();
    // This dialog is looked up by its template alone, unlike the details window above, so the
    // number in its field has to show whose it is.
    CDialog* dlg = m_windows.FindDialog(IDD_IGNORE);
    ASSERT_TRUE(dlg != NULL) << "Block opened no block dialog";
    CString uid;
    dlg->GetDlgItemText(IDC_IG_UID, uid);
    EXPECT_EQ(std::to_string(kPeer), std::string(uid)) << "the block dialog is his";
    dlg->DestroyWindow();
}

TEST_F(MessageWindowTest, HistoryOpensTheContactsTextsAndTheViewersMessageOpensHisComposeWindow) {
    CComposeWnd* w = OpenCompose();
    ASSERT_TRUE(w != NULL);
    Type(w, kRussian);
    PressSend(w);
    ASSERT_EQ(1u, m_started.size());
    Complete(m_started[0], TX_OK);
    ASSERT_TRUE(PumpUntil([&] { return PageOf(w)->RunningSends() == 0; }));
    ASSERT_EQ(1u, Stored().size());

    HWND bar = PageOf(w)->m_pane.Toolbar().m_hWnd;
    PageOf(w)->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_HISTORY, 0), (LPARAM)bar);
    Drain();
    CHistoryDlg* history = dynamic_cast<CHistoryDlg*>(m_windows.FindDialog(IDD_HISTORY));
    ASSERT_TRUE(history != NULL) << "History opened no history window";
    EXPECT_TRUE(history->IsHistory());
    // The viewer reaches the compose window through this callback in the history's context;
    // without it, its Message button would have nothing to call.
    EXPECT_TRUE(history->Context().showMessageWindow != nullptr);
    DWORD uid = 0;
    WORD kind = 0;
    history->GetSelection(&uid, &kind);
    EXPECT_EQ(kPeer, uid);
    EXPECT_EQ(12, kind);
    // The rows may arrive after the window has opened, so the test pumps until the one stored text
    // is listed. The viewer below opens row 0 and depends on it.
    ASSERT_TRUE(PumpUntil([&] { return history->Rows().Count() == 1; }));
    // A second press activates the same window.
    PageOf(w)->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_HISTORY, 0), (LPARAM)bar);
    Drain();
    // The history window is looked up without a contact, so there is a single one to activate.
    EXPECT_EQ(history, m_windows.FindDialog(IDD_HISTORY));

    // With the compose window closed, the viewer's Message opens it again.
    w->DestroyWindow();
    Drain();
    ASSERT_TRUE(Compose() == NULL);
    CViewMessageDlg view(history, 0);
    ASSERT_TRUE(view.Create(IDD_VIEW_MESSAGE, history));
    CWnd* message = view.GetDlgItem(IDOK);
    ASSERT_TRUE(message != NULL);
    EXPECT_TRUE(message->IsWindowEnabled());
    view.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)message->m_hWnd);
    Drain();
    CComposeWnd* again = Compose();
    ASSERT_TRUE(again != NULL) << "Message opened no compose window";
    EXPECT_EQ(kPeer, again->m_Uid);
    // The conversation windows gone, the history's Message has nowhere to go.
    m_windows.DestroyAll();
    Drain();
    m_list.SetConversationWindows(NULL);
    m_conv.reset();
    // Destroying the conversation windows also takes back the callback they gave the window
    // manager, which would otherwise lead into a deleted object. TearDown repeats these steps,
    // then with no windows left and an empty pointer.
    EXPECT_FALSE(m_windows.m_ShowMessageWindow);
}

}  // namespace
