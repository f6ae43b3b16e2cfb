// The compose window's recipients panel in process: Next opens the contact
// list with check boxes below the window (the window's contact checked and
// kept so) and closes it again, a contact checked with the mouse gets the
// text too (each recipient once), "Только в онлайне" and presence changes
// while the panel is open, a delivered recipient's mark, and Postpone and
// Next sharing the place below the window.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "contacts/contact_history.h"
#include "message/conversation_windows.h"
#include "message/message_page.h"
#include "message/message_wnd.h"
#include "message/send_later_page.h"
#include "message_pump.h"
#include "picker_input.h"
#include "pickers/check_contact_tree.h"
#include "pickers/pickers_ids.h"
#include "requests/text_message_request.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"
#include "windows/wnd_manager.h"

// Drives a real compose window opened for Ivan, with Olga and Anna as further recipients, and
// compares the marks in its tree with the requests it hands out. The fixture supplies services
// that record a request instead of sending it, so a test can finish it later with a chosen status.
// Control runs from a click or WM_COMMAND through the window to startSend, and back through
// Complete, after which the marks may change. Window and test share one thread, so queued messages
// must be pumped before a result is read. A tree pointer is good only until the panel closes.
SkinManager theSkinManager;

namespace {

using namespace picker_input;

// "Работа", "Друзья", "Иван", "Ольга", "Анна", "Привет всем".
const char kWork[] = "\xD0\xE0\xE1\xEE\xF2\xE0";
const char kFriends[] = "\xC4\xF0\xF3\xE7\xFC\xFF";
const char kIvan[] = "\xC8\xE2\xE0\xED";
const char kOlga[] = "\xCE\xEB\xFC\xE3\xE0";
const char kAnna[] = "\xC0\xED\xED\xE0";
// Letters are written as one escape apiece because a hex escape takes in any hex digit that
// follows it; the space ends the first word's last escape.
const char kHello[] = "\xCF\xF0\xE8\xE2\xE5\xF2 \xE2\xF1\xE5\xEC";

// The expected vectors list the three in this order, which is at once rising uid, order of adding
// and group by group.
const DWORD kIvanUid = 40002, kOlgaUid = 40003, kAnnaUid = 40005;

// A missing control reads as an empty string, so a comparison fails instead of the test crashing.
std::string Text(CWnd* w) {
    CString s;
    if (w) w->GetWindowText(s);
    return std::string(s, s.GetLength());
}

class ComposeRecipientsTest : public ContactsTest {
protected:
    // The DLL registers the rich edit window class, which must exist before a window holding such
    // a control is created. It is never freed here, so one load serves the whole suite.
    static void SetUpTestSuite() { ::LoadLibraryA("riched20.dll"); }

    // Contacts come before statuses, because SetStatus looks the user up in the list. Olga gets no
    // status on purpose: the tests count on her being the offline one.
    void SetUp() override {
        ContactsTest::SetUp();
        LoadQuietly();
        AddContact(kIvanUid, kIvan, kWork);
        AddContact(kOlgaUid, kOlga, kWork);
        AddContact(kAnnaUid, kAnna, kFriends);
        SetStatus(kIvanUid, STATUS_ONLINE);
        SetStatus(kAnnaUid, STATUS_ONLINE);
        m_view.Take();
        // Removes the stored size and position values before a window is opened, so none from an
        // earlier run are there to be read.
        for (const char* name : {"DialogSizeA1", "DialogPosA1"}) DeleteKey("Window", name, REGROOT_PRODUCT_CU);
        SMessageWindowServices s;
        s.context.contacts = &m_list;
        s.context.windows = &m_windows;
        s.history = &m_list;
        s.context.ownUid = kUid;
        s.ownStatus = []() { return (BYTE)STATUS_ONLINE; };
        // Nothing is sent: the request is kept for the test to inspect and complete. The cast is
        // unchecked, so a test here may start only text message requests.
        s.startSend = [this](STransaction* t) { m_started.push_back(static_cast<STextMessageRequest*>(t)); };
        s.askAwayBusy = [](LPCSTR) { return TRUE; };
        s.messageBox = [this](HWND, LPCSTR text, UINT) {
            m_boxes.push_back(text ? text : "");
            return IDOK;
        };
        // The list gets a bare pointer to this object, which TearDown takes back before the object
        // is deleted.
        m_conv.reset(new CConversationWindows(s));
        m_list.SetConversationWindows(m_conv.get());
    }
    // Windows go first, while the services they use still exist, and the drain handles what their
    // destruction posted. Only then is the list's pointer cleared and its target deleted.
    void TearDown() override {
        m_windows.DestroyAll();
        Drain();
        m_list.SetConversationWindows(NULL);
        m_conv.reset();
        ContactsTest::TearDown();
    }
    // Goes through the list's own update, so an open panel hears of the change the way it does in
    // the program. The user must be in the list already.
    void SetStatus(DWORD uid, BYTE status) {
        DynamicUserInfo r = OnlineRecord(uid, status);
        m_list.UpdateUserStatus(m_list.FindUser(uid), r);
    }
    // Returns NULL if no window is found for Ivan or it is of another type, so callers assert on
    // it before use.
    CComposeWnd* Open() {
        m_conv->OpenContact(kIvanUid, NULL);
        Drain();
        CComposeWnd* w = dynamic_cast<CComposeWnd*>(m_windows.FindDialog(IDD_COMPOSE_WND, kIvanUid, 12));
        if (w != NULL) {
            // Real mouse input lands on whatever window lies at that point of the screen, so the
            // window is raised and put at a known place. The zero size is ignored because of
            // SWP_NOSIZE.
            w->SetWindowPos(&CWnd::wndTop, 30, 30, 0, 0, SWP_NOSIZE);
            ::SetForegroundWindow(w->m_hWnd);
            Drain();
        }
        return w;
    }
    // Sends the button's notification straight to the window, which works even for a disabled
    // button; a test that cares about the enabled state has to check it separately. The control
    // must exist.
    void Press(CWnd* w, UINT id) {
        w->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)w->GetDlgItem(id)->m_hWnd);
        Drain();
    }
    // Sets the text in the pane directly, without key input. The window's body must be a text
    // message page.
    void Type(CComposeWnd* w, const char* text) {
        CTextMessagePage* page = dynamic_cast<CTextMessagePage*>(w->m_pBody);
        page->m_pane.SetWindowText(text);
        Drain();
    }
    // With TRUE the rectangle covers only the item's text, and the box lies to the left of the
    // picture before it. Text starting at x = 60 gives 60 - 16 - 8 = 36. The item must not be
    // inside a closed group, or there is no rectangle to measure.
    POINT BoxPoint(CCheckContactTree* tree, HTREEITEM item) {
        RECT r = {};
        tree->GetItemRect(item, &r, TRUE);
        POINT pt = {r.left - 16 - 8, (r.top + r.bottom) / 2};
        tree->ClientToScreen(&pt);
        return pt;
    }
    // A click on the box of uid, as the user does it.
    bool ClickBox(CComposeWnd* w, DWORD uid, bool want) {
        // The click toggles the box; want is the state to wait for, not one that is set. False
        // means that the contact is not in the tree or the state did not come within PumpUntil's
        // five seconds. The panel must be open.
        CCheckContactTree* tree = w->RecipientsPanel();
        HTREEITEM item = tree->FindContactInAnyGroup(uid);
        if (item == NULL) return false;
        // First elsewhere: the click on the box is a single one.
        CRect status;
        w->GetDlgItem(IDC_UID_LINE)->GetWindowRect(&status);
        Click(status.CenterPoint());
        Drain();
        Click(BoxPoint(tree, item));
        // The item is looked up again at each poll, so the wait does not depend on the handle
        // found before the click.
        return PumpUntil([&] { return (tree->GetCheck(tree->FindContactInAnyGroup(uid), NULL) != FALSE) == want; });
    }
    // Needs an open panel. With nothing checked both pointers are equal and the vector is empty.
    std::vector<DWORD> Checked(CComposeWnd* w) {
        CDWordArray uids;
        w->RecipientsPanel()->GetChecked(uids);
        return std::vector<DWORD>(uids.GetData(), uids.GetData() + uids.GetSize());
    }
    std::vector<DWORD> SentTo() {
        std::vector<DWORD> out;
        for (STextMessageRequest* r : m_started) out.push_back(r->m_Uid);
        return out;
    }
    // The status is set before Notify, so whoever is notified already finds the outcome in the
    // request.
    void Complete(STextMessageRequest* r, DWORD status) {
        r->SetStatus(status);
        r->Notify();
    }

    // Declared before m_conv, which holds its address through the services: members are destroyed
    // in reverse order, so this one lives longer.
    CWndManager m_windows;
    std::unique_ptr<CConversationWindows> m_conv;
    // In the order the window handed them over, which lets a test pick a recipient's request by
    // index.
    std::vector<STextMessageRequest*> m_started;
    std::vector<std::string> m_boxes;
};

// Opens and closes the panel once, comparing the window's height and the button's text with those
// measured before.
TEST_F(ComposeRecipientsTest, NextOpensTheCheckBoxTreeBelowTheWindowAndClosesItAgain) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    ASSERT_TRUE(w->GetDlgItem(IDC_NEXT)->IsWindowEnabled());
    const std::string next = Text(w->GetDlgItem(IDC_NEXT));
    ASSERT_NE(std::string::npos, next.find(">>"));
    CRect before;
    w->GetWindowRect(&before);
    CRect body;
    w->m_pBody->GetWindowRect(&body);
    Press(w, IDC_NEXT);
    CCheckContactTree* tree = w->RecipientsPanel();
    ASSERT_TRUE(tree != NULL);
    EXPECT_TRUE(tree->IsWindowVisible());
    CRect after;
    w->GetWindowRect(&after);
    // The panel's height is given in dialog units, which depend on the dialog's font, so
    // MapDialogRect turns it into pixels before the comparison.
    CRect units(0, 0, 0, CComposeWnd::kPanelHeightUnits);
    w->MapDialogRect(&units);
    EXPECT_EQ(before.Height() + units.Height(), after.Height());
    // The body keeps its size; the tree lies below the buttons.
    CRect bodyNow, ok, treeRect;
    w->m_pBody->GetWindowRect(&bodyNow);
    w->GetDlgItem(IDOK)->GetWindowRect(&ok);
    tree->GetWindowRect(&treeRect);
    EXPECT_EQ(body.Height(), bodyNow.Height());
    EXPECT_GE(treeRect.top, ok.bottom);
    EXPECT_LE(treeRect.bottom, after.bottom);
    // Only the two arrows may differ; the rest of the caption must stay as it was.
    EXPECT_EQ(std::string(next).replace(next.find(">>"), 2, "<<"), Text(w->GetDlgItem(IDC_NEXT)));
    EXPECT_TRUE(w->GetDlgItem(IDC_ONLY_ONLINE)->IsWindowVisible());
    EXPECT_TRUE(w->GetDlgItem(IDC_PANEL_HINT)->IsWindowVisible());
    EXPECT_FALSE(Text(w->GetDlgItem(IDC_PANEL_HINT)).empty());
    // Everyone of the list, the window's contact checked, groups open.
    EXPECT_TRUE(tree->GetStyle() & TVS_CHECKBOXES);
    EXPECT_EQ((std::vector<DWORD>{kIvanUid}), Checked(w));
    ASSERT_TRUE(tree->FindContactInAnyGroup(kOlgaUid) != NULL);
    ASSERT_TRUE(tree->FindContactInAnyGroup(kAnnaUid) != NULL);
    HTREEITEM work = tree->FindGroup(kWork);
    EXPECT_TRUE(tree->GetItemState(work, TVIS_EXPANDED) & TVIS_EXPANDED);
    int image = -1, selected = -1;
    tree->GetItemImage(work, image, selected);
    EXPECT_EQ(CCheckContactTree::IMAGE_GROUP_OPEN, image);
    tree->GetItemImage(tree->FindContactInAnyGroup(kOlgaUid), image, selected);
    EXPECT_EQ(2, image);  // offline
    Press(w, IDC_NEXT);
    EXPECT_TRUE(w->RecipientsPanel() == NULL);
    // The tree is destroyed on closing, while the check box and the hint below are only hidden and
    // can still be looked up.
    EXPECT_EQ(NULL, w->GetDlgItem(IDC_RECIPIENTS_TREE));
    CRect closed;
    w->GetWindowRect(&closed);
    EXPECT_EQ(before.Height(), closed.Height());
    EXPECT_EQ(next, Text(w->GetDlgItem(IDC_NEXT)));
    EXPECT_FALSE(w->GetDlgItem(IDC_ONLY_ONLINE)->IsWindowVisible());
    EXPECT_FALSE(w->GetDlgItem(IDC_PANEL_HINT)->IsWindowVisible());
}

// Follows one text through a first send with mixed results and a second send to those still
// marked.
TEST_F(ComposeRecipientsTest, SendGoesToTheContactAndEveryCheckedOneEachOnce) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    Type(w, kHello);
    Press(w, IDC_NEXT);
    ASSERT_TRUE(w->RecipientsPanel() != NULL);
    ASSERT_TRUE(ClickBox(w, kOlgaUid, true));
    ASSERT_TRUE(ClickBox(w, kAnnaUid, true));
    // The window's own contact stays checked whatever is clicked (Olga's
    // box clicked after his: when hers changes, his click was handled).
    Click(BoxPoint(w->RecipientsPanel(), w->RecipientsPanel()->FindContactInAnyGroup(kIvanUid)));
    // Off and on again leaves Olga checked, so the expected set still has all three.
    ASSERT_TRUE(ClickBox(w, kOlgaUid, false));
    ASSERT_TRUE(ClickBox(w, kOlgaUid, true));
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid, kAnnaUid}), Checked(w));
    // The bare IDOK is enough: the high word is then zero, which is BN_CLICKED.
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kOlgaUid, kAnnaUid}), SentTo());
    // While the sends run the panel waits too.
    EXPECT_FALSE(w->GetDlgItem(IDC_NEXT)->IsWindowEnabled());
    EXPECT_FALSE(w->RecipientsPanel()->IsWindowEnabled());
    // The offline Olga's text is packed for the server's outbox path.
    for (STextMessageRequest* r : m_started) EXPECT_EQ(kUid, r->m_OtherUid);
    // Delivered ones lose their marks; a failed one keeps it.
    Complete(m_started[1], TX_OK);
    // Requests are in the order Ivan, Olga, Anna, so index 1 was Olga's and index 2 is Anna's.
    // Ivan's is finished last, out of order, before the controls are expected to be enabled again.
    Drain();
    Complete(m_started[2], TX_UNREACHABLE);
    Drain();
    Complete(m_started[0], TX_OK);
    Drain();
    // Ivan's text was delivered too, yet he stays checked as the window's own contact; Anna stays
    // because hers failed.
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kAnnaUid}), Checked(w));
    EXPECT_TRUE(w->GetDlgItem(IDC_NEXT)->IsWindowEnabled());
    EXPECT_TRUE(w->RecipientsPanel()->IsWindowEnabled());
    // Send again: Olga has it already.
    m_started.clear();
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kAnnaUid}), SentTo());
    // Finishes the second round as well, so the window is not torn down with sends still running.
    for (STextMessageRequest* r : m_started) Complete(r, TX_OK);
    Drain();
}

// The tree is gone by the time of sending, so the marks have to outlive it in the window.
TEST_F(ComposeRecipientsTest, ChecksMadeBeforeThePanelClosedStillGetTheText) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    Type(w, kHello);
    Press(w, IDC_NEXT);
    ASSERT_TRUE(ClickBox(w, kAnnaUid, true));
    Press(w, IDC_NEXT);
    ASSERT_TRUE(w->RecipientsPanel() == NULL);
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    EXPECT_EQ((std::vector<DWORD>{kIvanUid, kAnnaUid}), SentTo());
    for (STextMessageRequest* r : m_started) Complete(r, TX_OK);
    Drain();
}

// One tree pointer serves until the panel closes: the filter and the presence changes alter the
// tree's items, not the control.
TEST_F(ComposeRecipientsTest, OnlyOnlineHidesOfflineContactsAndTheTreeFollowsPresence) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    Press(w, IDC_NEXT);
    CCheckContactTree* tree = w->RecipientsPanel();
    ASSERT_TRUE(tree != NULL);
    CButton* online = (CButton*)w->GetDlgItem(IDC_ONLY_ONLINE);
    // Clicked as the user does.
    CRect box;
    online->GetWindowRect(&box);
    // Six pixels in from the left edge falls on the control at half its height.
    Click(POINT{box.left + 6, box.CenterPoint().y});
    ASSERT_TRUE(PumpUntil([&] { return online->GetCheck() == BST_CHECKED; }));
    ASSERT_TRUE(PumpUntil([&] { return tree->FindContactInAnyGroup(kOlgaUid) == NULL; }));
    EXPECT_TRUE(tree->FindContactInAnyGroup(kIvanUid) != NULL);
    EXPECT_TRUE(tree->FindContactInAnyGroup(kAnnaUid) != NULL);
    // Olga comes online: she appears; Anna goes offline: she leaves.
    SetStatus(kOlgaUid, STATUS_BUSY);
    SetStatus(kAnnaUid, STATUS_OFFLINE);
    ASSERT_TRUE(PumpUntil([&] { return tree->FindContactInAnyGroup(kOlgaUid) != NULL; }));
    ASSERT_TRUE(PumpUntil([&] { return tree->FindContactInAnyGroup(kAnnaUid) == NULL; }));
    int image = -1, selected = -1;
    tree->GetItemImage(tree->FindContactInAnyGroup(kOlgaUid), image, selected);
    // Busy has a picture of its own, distinct from the offline picture 2 seen for Anna below.
    EXPECT_EQ(3, image);
    // Everyone again.
    Click(POINT{box.left + 6, box.CenterPoint().y});
    ASSERT_TRUE(PumpUntil([&] { return tree->FindContactInAnyGroup(kAnnaUid) != NULL; }));
    tree->GetItemImage(tree->FindContactInAnyGroup(kAnnaUid), image, selected);
    EXPECT_EQ(2, image);
    // A change while the panel is closed reaches no tree.
    Press(w, IDC_NEXT);
    // From here on the old tree pointer must not be used; the change has to pass without reaching
    // the destroyed control.
    SetStatus(kAnnaUid, STATUS_ONLINE);
    Drain();
    EXPECT_TRUE(w->RecipientsPanel() == NULL);
}

// Either button closes the other's panel before opening its own. The equal heights at the end show
// that swapping panels leaves no extra height behind.
TEST_F(ComposeRecipientsTest, PostponeAndNextShareThePlaceBelowTheWindow) {
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    CRect before;
    w->GetWindowRect(&before);
    Press(w, IDC_NEXT);
    ASSERT_TRUE(w->RecipientsPanel() != NULL);
    Press(w, IDC_POSTPONE);
    EXPECT_TRUE(w->RecipientsPanel() == NULL);
    ASSERT_TRUE(w->SendLaterPanel() != NULL);
    Press(w, IDC_NEXT);
    EXPECT_TRUE(w->SendLaterPanel() == NULL);
    ASSERT_TRUE(w->RecipientsPanel() != NULL);
    Press(w, IDC_NEXT);
    CRect after;
    w->GetWindowRect(&after);
    EXPECT_EQ(before.Height(), after.Height());
}

TEST_F(ComposeRecipientsTest, SendLaterStoresTheTextForTheContactAndEveryCheckedOne) {
    WriteKey("Prefs", "MessAddToOutbox", 1, REGROOT_PRODUCT_CU);
    CComposeWnd* w = Open();
    ASSERT_TRUE(w != NULL);
    Type(w, kHello);
    Press(w, IDC_NEXT);
    ASSERT_TRUE(ClickBox(w, kOlgaUid, true));
    // Postpone takes the place below: the checks made stay the recipients.
    Press(w, IDC_POSTPONE);
    CSendLaterPage* panel = w->SendLaterPanel();
    ASSERT_TRUE(panel != NULL);
    // CheckDlgButton changes the mark without notifying the parent, so the click notification is
    // sent by hand afterwards.
    panel->CheckDlgButton(IDC_SEND_LATER, BST_CHECKED);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_LATER, BN_CLICKED), (LPARAM)panel->GetDlgItem(IDC_SEND_LATER)->m_hWnd);
    Drain();
    ASSERT_TRUE(w->m_bSendLater);
    w->SendMessage(WM_COMMAND, IDOK, (LPARAM)w->GetDlgItem(IDOK)->m_hWnd);
    Drain();
    // A postponed text goes to the outbox, so no request may have been started.
    EXPECT_TRUE(m_started.empty());
    // Anna was never checked and is here as the counterexample: no item for her, one each for Ivan
    // and Olga.
    for (DWORD uid : {kIvanUid, kOlgaUid, kAnnaUid}) {
        CPtrList items;
        ASSERT_EQ(0, SDBOutbox().GetItemList(uid, 12, items));
        EXPECT_EQ(uid == kAnnaUid ? 0 : 1, (int)items.GetCount()) << uid;
        if (!items.IsEmpty()) {
            OutboxItem full;
            // The listed item supplies only its id; the text is loaded from the full record read
            // by that id.
            ASSERT_EQ(0, SDBOutbox().GetItemById(uid, 12, static_cast<OutboxItem*>(items.GetHead())->m_dwID, &full));
            CString text;
            ASSERT_TRUE(LoadOutboxItemText(&full, text));
            CString plain = GetAsciiText(text, 0);
            EXPECT_EQ(std::string(kHello), std::string(plain, plain.GetLength())) << uid;
        }
        // Comes last in the round because the pointer from GetHead is used above.
        DeleteHistoryItems(items);
    }
    DeleteKey("Prefs", "MessAddToOutbox", REGROOT_PRODUCT_CU);
}

}  // namespace
