// The history window in process on a test account: a history filled
// through the store, the tree of users and kinds, the list read back (order,
// times, directions, texts), sorting, deletion, the outbox's columns, the
// viewer of one item and the window manager's door; a long history.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tessel.h>

#include "contacts_fixture.h"
#include "history/history_dlg.h"
#include "history/view_message_dlg.h"
#include "main/main_dialog.h"
#include "package/transfer_package.h"
#include "message_pump.h"
#include "net_stream.h"
#include "skin_manager.h"
#include "windows/wnd_manager.h"

// Each test fills a test account's store with User and Store, opens the window, drives it by
// messages or direct calls and reads the result back from the real controls and the store. Records
// go in before the window opens, because its tree is built from what is stored; later ones have to
// be announced to it. Prompts never block: AnswerBox notes each box in g_boxes and returns
// g_answer, which SetUp resets for every test. The fixture's TearDown closes whatever window
// m_hwnd still names, so a test that creates one by hand sets m_hwnd and m_dlg itself.
SkinManager theSkinManager;

namespace {

// Neither id is 1, the id under which the server's own messages are stored.
const DWORD kAnna = 40002, kBoris = 40003;
const DWORD kDay = 86400;
const DWORD kT0 = 1700000000;  // 14/11/2023 22:13 UTC

// Tests assert exact counts on this list, so SetUp empties it; a box left from an earlier test
// would break them.
std::vector<qtest::ShownBox> g_boxes;
int g_answer = IDYES;
// Installed in two places: as the store layer's hook in SetUp and as the window's own box function
// in Context, so boxes from both land in g_boxes in the order they came. NULL strings are noted as
// empty, since a std::string can't be built from NULL.
int AnswerBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    g_boxes.push_back({text ? text : "", caption ? caption : "", type});
    return g_answer;
}

// A text of the source (UTF-8) as the program holds it: code page 1251.
std::string A(const std::string& utf8) {
    // The first call only measures, the second fills. The size is passed explicitly, so the count
    // holds no terminating NUL, and an empty text gives 0 and an empty result.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), NULL, 0);
    std::wstring wide(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), &wide[0], n);
    // From UTF-16 each character of the tests' Russian texts becomes one byte, so lengths in the
    // program's form differ from those of the source literals.
    int m = ::WideCharToMultiByte(1251, 0, wide.c_str(), n, NULL, 0, NULL, NULL);
    std::string out(m, '\0');
    ::WideCharToMultiByte(1251, 0, wide.c_str(), n, &out[0], m, NULL, NULL);
    return out;
}

// The stream form of a text: its length, the bytes, a NUL.
std::string TextBlob(const std::string& text) {
    // The length goes in little-endian and leaves out the trailing NUL. For "EN:ab" n is 5, so the
    // blob is 05 00 00 00, the five characters and 00: ten bytes in all.
    std::string b(4, '\0');
    DWORD n = (DWORD)text.size();
    for (int i = 0; i < 4; ++i) b[i] = (char)((n >> (8 * i)) & 0xFF);
    return b + text + std::string(1, '\0');
}

// A plain encoded text: the tag, then the ANSI body.
std::string Encoded(const std::string& body) { return "EN:" + body; }

// With VANTRY_SHOTS set, the window as the screen shows it goes into that
// folder as NAME.bmp (for a person to look at); otherwise nothing happens.
void SaveShot(HWND wnd, const char* name) {
    char folder[MAX_PATH] = {};
    // A missing or empty variable gives 0, so an ordinary run leaves here without the 300 ms wait
    // below.
    if (!::GetEnvironmentVariableA("VANTRY_SHOTS", folder, MAX_PATH) || !wnd) return;
    // The condition is never true, so the pump runs for its whole time limit.
    PumpMessagesUntil([] { return false; }, 300);  // let it paint
    ::UpdateWindow(wnd);
    RECT r;
    ::GetWindowRect(wnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A positive height makes the bitmap bottom-up, the row order of a BMP file, so the bits can
    // be written out as they are.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = NULL;
    HDC screen = ::GetDC(NULL);
    HDC mem = ::CreateCompatibleDC(screen);
    // The section hands out a pointer to its pixels. GDI may batch drawing calls, so the flush
    // after the BitBlt has to come before the pixels are read through that pointer.
    HBITMAP dib = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = ::SelectObject(mem, dib);
    ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    // Rows of a bitmap are padded to four bytes. For w = 101 the pixels take 303 bytes, and (303 +
    // 3) & ~3 gives 304.
    DWORD stride = ((DWORD)w * 3 + 3) & ~3u;
    BITMAPFILEHEADER fh = {};
    // The letters "BM" as a little-endian word, the signature of a bitmap file.
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + stride * h;
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(&fh, sizeof(fh), 1, f);
        fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f);
        fwrite(bits, stride * h, 1, f);
        fclose(f);
    }
    ::SelectObject(mem, old);
    ::DeleteObject(dib);
    ::DeleteDC(mem);
    ::ReleaseDC(NULL, screen);
}

// Built from the string's length and not up to the first NUL, so an embedded NUL would show up in
// a comparison.
std::string S(const CString& s) { return std::string((LPCSTR)s, s.GetLength()); }

// The fields stand in the order of the list's columns 0 to 3; ReadList fills them by position.
struct Row {
    std::string date, toFrom, action, text;
};

// Ties a history window to the contact list of ContactsTest and to a window manager of its own.
// Both are members, so they are still there when TearDown destroys the window that was given
// pointers to them.
class HistoryWindowTest : public ContactsTest {
protected:
    // The base prepares the account first. The manager gets the contact list here because one test
    // lets it create the history window itself.
    void SetUp() override {
        ContactsTest::SetUp();
        g_boxes.clear();
        g_answer = IDYES;
        SDB::SetMessageBoxHook(&AnswerBox);
        m_windows.m_pContacts = &m_list;
    }
    // The window goes first, while the box hook and the base's account are still in place for
    // anything it does on closing.
    void TearDown() override {
        Close();
        SDB::SetMessageBoxHook(NULL);
        ContactsTest::TearDown();
    }
    // Makes a user known both to the contact list and to the address book. It may be called twice
    // for one uid: the deletion test adds Boris before FillTwoUsers does, and the IsIn check keeps
    // the second call from adding him to the address book again.
    void User(DWORD uid, LPCSTR nick) {
        StoreContact(uid, A("Работа").c_str(), (std::string(nick) + "*|" + nick).c_str());
        BOOL in = FALSE;
        ASSERT_EQ(QR_OK, SDBAddressBook().IsIn(uid, in));
        if (!in) {
            ContactListItem item;
            item.m_dwUID = uid;
            UserInfo info(uid);
            info.m_strNick = nick;
            ASSERT_EQ(QR_OK, SDBAddressBook().Add(item, info));
        }
    }
    // Adds one record and returns the id found in the item after Add. The description is always
    // the encoded body, while the data defaults to its TextBlob; kinds with another layout, or
    // tests of damaged data, pass their own blob. List and viewer can therefore be given different
    // contents for one record.
    DWORD Store(DWORD uid, WORD kind, const std::string& body, BOOL outgoing, DWORD time, std::string blob = "") {
        HistoryItemInfo info;
        info.m_dwUID = uid;
        info.m_strName = "nick";
        std::string text = Encoded(body);
        info.m_strText = CString(text.c_str(), (int)text.size());
        info.m_wKind = kind;
        // The state is also the string id that the Action column shows: the tests expect
        // Str(10414) for texts and Str(129) for an outgoing chat.
        info.m_dwStateID = kind == 12 ? 10414 : outgoing ? 129 : 130;
        info.m_bChecked = 1;
        info.m_bOutgoing = (BYTE)outgoing;
        info.m_dwTime = time;
        if (blob.empty()) blob = TextBlob(text);
        info.m_dwDataSize = (DWORD)blob.size();
        // Points into the by-value parameter blob, which lives until the return and so outlasts
        // the Add below.
        info.m_pData = (const BYTE*)blob.data();
        HistoryItem item(info);
        EXPECT_EQ(QR_OK, SDBHistory().Add(item));
        return item.m_dwID;
    }
    // Anna: three texts (stored out of time order) and a chat; the server: one text.
    void FillTwoUsers() {
        // Boris is known but gets no records, which lets tests check that such a user stays out of
        // the tree. The order of the calls matters too: Anna's texts get rows 0, 1 and 2 with
        // times of day 1, day 2 and day 0, so stored order and time order differ.
        User(kAnna, "Anna");
        User(kBoris, "Boris");
        Store(kAnna, 12, A("Привет, как дела?"), FALSE, kT0 + kDay);
        Store(kAnna, 12, A("Всё хорошо, спасибо"), TRUE, kT0 + 2 * kDay);
        Store(kAnna, 12, A("Раньше всех"), FALSE, kT0);
        Store(kAnna, 31, "chat", TRUE, kT0 + 3 * kDay);
        Store(1, 12, A("Сервер: добро пожаловать"), FALSE, kT0 + 5);
    }
    // The window borrows the fixture's contact list, manager and log. Tests that need another
    // store or an info callback change the returned copy and create the window themselves.
    SHistoryContext Context() {
        SHistoryContext c;
        c.context.contacts = &m_list;
        c.context.windows = &m_windows;
        c.kindName = &CMainDlg::GetEventKindName;
        c.messageBox = &AnswerBox;
        c.log = [this](const char* line) { m_log.push_back(line); };
        // Short enough for a test to wait out, but not zero: two tests check that the list has not
        // yet followed a key press.
        c.keyboardDelayMs = 20;
        return c;
    }
    // The dialog is made with new and never deleted here, since it deletes itself with its window.
    // Passing FALSE opens the outbox instead of the history.
    void Open(BOOL history = TRUE) {
        LoadQuietly();
        m_dlg = new CHistoryDlg(history, NULL, Context());
        ASSERT_TRUE(m_dlg->CreateWindowed());
        m_hwnd = m_dlg->m_hWnd;
    }
    // The test goes by the handle and not by m_dlg, because a window that has already closed has
    // deleted its dialog. Both are cleared so that a second call does nothing.
    void Close() {
        if (m_hwnd && ::IsWindow(m_hwnd)) ::DestroyWindow(m_hwnd);
        m_hwnd = NULL;
        m_dlg = NULL;
    }
    // Users stand flush left, each followed by its kinds indented by two spaces, so one flat
    // vector checks nesting and order together.
    std::vector<std::string> TreeTexts() {
        std::vector<std::string> out;
        CTreeCtrl& t = m_dlg->m_tree;
        for (HTREEITEM u = t.GetRootItem(); u; u = t.GetNextSiblingItem(u)) {
            out.push_back(S(t.GetItemText(u)));
            for (HTREEITEM k = t.GetChildItem(u); k; k = t.GetNextSiblingItem(k)) out.push_back("  " + S(t.GetItemText(k)));
        }
        return out;
    }
    // The rows as the list control shows them.
    std::vector<Row> ReadList() {
        // The texts are asked of the control itself, not of the dialog's data, so the way the
        // window supplies them is tested too. Each cell is cut at 1099 characters by the buffer.
        std::vector<Row> rows;
        CListCtrl& l = m_dlg->m_list;
        for (int i = 0; i < l.GetItemCount(); ++i) {
            char buf[4][1100] = {};
            for (int c = 0; c < 4; ++c) ListView_GetItemText(l.m_hWnd, i, c, buf[c], sizeof(buf[c]));
            rows.push_back({buf[0], buf[1], buf[2], buf[3]});
        }
        return rows;
    }
    // The same function is given to the window in Context, so expectations follow the program's
    // names for kinds instead of fixed words.
    static std::string Kind(int kind) {
        CString s;
        CMainDlg::GetEventKindName(kind, s);
        return S(s);
    }
    // Expected labels come from the program's own string table, so a change of wording there
    // doesn't break the tests.
    static std::string Str(UINT id) { return S(GetStrByID(id, NULL)); }
    // This is the formatter of the rows themselves, so comparing with it can't reveal a wrong
    // format; the literal date in the list test does that.
    static std::string Time(DWORD t) { return S(SHistoryRows::FormatTime(t)); }
    std::string Caption() {
        CString s;
        m_dlg->GetWindowText(s);
        return S(s);
    }

    CWndManager m_windows;
    CHistoryDlg* m_dlg = NULL;  // deletes itself with its window
    // Kept apart from m_dlg so that it can still be checked with IsWindow once the dialog object
    // is gone.
    HWND m_hwnd = NULL;
    std::vector<std::string> m_log;
};

TEST_F(HistoryWindowTest, TreeHoldsEveryUserWithStoredKindsInKindOrderAndTheServerLast) {
    FillTwoUsers();
    // Kind 33 has a layout of its own: four FF bytes, a 16-byte id and then the text. Store's
    // default blob would hold the text alone.
    Store(kAnna, 33, "files", TRUE, kT0, std::string("\xFF\xFF\xFF\xFF", 4) + std::string(16, 'g') + TextBlob("files"));
    Open();
    // Anna has three records of kind 12 but one node for it. The server has the lowest uid, 1, and
    // still comes last, so the order of users is not simply that of the ids.
    std::vector<std::string> expected = {"Anna", "  " + Kind(12), "  " + Kind(31), "  " + Kind(33), "SYSTEM",
                                         "  " + Kind(12)};
    EXPECT_EQ(expected, TreeTexts());  // Boris has nothing stored: not in the tree
    EXPECT_EQ(Str(10312), Caption());
    // Opening selects no kind, so the list stays empty until SelectUser.
    EXPECT_EQ(0, m_dlg->m_list.GetItemCount());
}

TEST_F(HistoryWindowTest, ListShowsTheItemsOfUserAndKindInStoredOrderWithTimesDirectionsAndTexts) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    EXPECT_EQ(Str(10312) + "-  Anna \\ " + Kind(12), Caption());
    std::vector<Row> rows = ReadList();
    ASSERT_EQ(3u, rows.size());
    // Stored order, not time order: the item with the earliest time, kT0, stays in the last row.
    // Str(326) marks incoming items and Str(10416) outgoing ones.
    const Row expected[] = {
        {Time(kT0 + kDay), Str(326), Str(10414), A("Привет, как дела?")},
        {Time(kT0 + 2 * kDay), Str(10416), Str(10414), A("Всё хорошо, спасибо")},
        {Time(kT0), Str(326), Str(10414), A("Раньше всех")},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].date, rows[i].date);
        EXPECT_EQ(expected[i].toFrom, rows[i].toFrom);
        EXPECT_EQ(expected[i].action, rows[i].action);
        EXPECT_EQ(expected[i].text, rows[i].text);
    }
    // Row 0 has the time kT0 + kDay, which is 15/11/2023 22:13 UTC. A month-first format would
    // begin with 11/15.
    EXPECT_EQ(std::string("15/11/2023"), rows[0].date.substr(0, 10));  // day first
    SaveShot(m_hwnd, "history_texts");
    // Filling the list selects its first row without any click.
    EXPECT_EQ(0, m_dlg->SelectedRow());
    DWORD uid = 0;
    WORD kind = 0;
    m_dlg->GetSelection(&uid, &kind);
    EXPECT_EQ(kAnna, uid);
    EXPECT_EQ(12, kind);
    // Another kind of the same user, then the user alone.
    m_dlg->SelectUser(kAnna, 31);
    rows = ReadList();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(Str(129), rows[0].action);
    // Kind 0 stands for the user's node without a kind: the list empties and the caption drops the
    // name and kind.
    m_dlg->SelectUser(kAnna, 0);
    EXPECT_EQ(0, m_dlg->m_list.GetItemCount());
    EXPECT_EQ(Str(10312), Caption());
}

TEST_F(HistoryWindowTest, HeaderClicksSortByTimeAscendingThenDescending) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    m_dlg->SelectRow(1);  // "Всё хорошо" stays selected through the sorts
    struct Case {
        BOOL ascending;
        std::vector<std::string> texts;
    };
    // The cases run in turn on one window: the first click on the time column sorts ascending and
    // the second reverses it.
    const Case cases[] = {{TRUE, {A("Раньше всех"), A("Привет, как дела?"), A("Всё хорошо, спасибо")}},
                          {FALSE, {A("Всё хорошо, спасибо"), A("Привет, как дела?"), A("Раньше всех")}}};
    for (const Case& c : cases) {
        // Builds the notification a list control sends its parent when a header is clicked; iItem
        // is -1 because no row is involved.
        NMLISTVIEW nm = {};
        nm.hdr.hwndFrom = m_dlg->m_list.m_hWnd;
        nm.hdr.idFrom = IDC_HISTORY_LIST;
        nm.hdr.code = LVN_COLUMNCLICK;
        nm.iItem = -1;
        nm.iSubItem = 0;
        // Sent, not posted, so the sort is finished when the call returns and the list can be read
        // at once.
        m_dlg->SendMessage(WM_NOTIFY, IDC_HISTORY_LIST, (LPARAM)&nm);
        EXPECT_EQ(c.ascending, m_dlg->SortAscending());
        std::vector<Row> rows = ReadList();
        ASSERT_EQ(3u, rows.size());
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c.texts[i], rows[i].text) << i;
        // The selection has to follow the item and not the row number: row 1 before the sorts,
        // then row 2 ascending and row 0 descending.
        int sel = m_dlg->SelectedRow();
        ASSERT_GE(sel, 0);
        EXPECT_EQ(A("Всё хорошо, спасибо"), rows[sel].text);
        // The arrow is read from the header control; masking with both flags also catches the case
        // of the two being set together.
        HDITEMA h = {};
        h.mask = HDI_FORMAT;
        Header_GetItem(m_dlg->m_list.GetHeaderCtrlHwnd(), 0, &h);
        EXPECT_EQ(c.ascending ? HDF_SORTUP : HDF_SORTDOWN, h.fmt & (HDF_SORTUP | HDF_SORTDOWN));
    }
}

// Boris gets a single chat, so deleting one row empties his kind and with it his node. Anna and
// the server are there to show that other nodes survive.
TEST_F(HistoryWindowTest, DeletingTheLastItemOfTheOnlyKindTakesTheUserOutOfTreeAndStore) {
    User(kBoris, "Boris");
    Store(kBoris, 31, "one chat", FALSE, kT0);
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kBoris, 31);
    ASSERT_EQ(1, m_dlg->m_list.GetItemCount());
    // The question is asked before anything changes: with No the row stays and just one box has
    // been shown.
    g_answer = IDNO;  // No deletes nothing
    m_dlg->SendMessage(CHistoryDlg::WM_DELETE_ROW);
    EXPECT_EQ(1, m_dlg->m_list.GetItemCount());
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(Str(10475), g_boxes[0].text);
    EXPECT_EQ(Str(713), g_boxes[0].caption);
    EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION), g_boxes[0].type);
    g_answer = IDYES;
    m_dlg->SendMessage(CHistoryDlg::WM_DELETE_ROW);
    EXPECT_EQ(0, m_dlg->m_list.GetItemCount());
    // Removing the last row takes the kind's node and then the user's node, since neither has
    // anything left to show.
    EXPECT_EQ(NULL, m_dlg->FindUserNode(kBoris));
    EXPECT_EQ(Str(10312), Caption());
    // The values start at 1 so that the zeros expected below prove that GetSelection wrote them.
    DWORD uid = 1, kind = 1;
    WORD k = 1;
    m_dlg->GetSelection(&uid, &k);
    EXPECT_EQ(0u, uid);
    EXPECT_EQ(0, k);
    (void)kind;
    // An emptied kind still lists with QR_OK and no items. The list holds bare pointers, so it
    // goes to DeleteHistoryItems after the check.
    CPtrList items;
    EXPECT_EQ(QR_OK, SDBHistory().GetItemList(kBoris, 31, items));
    EXPECT_EQ(0, items.GetCount());
    DeleteHistoryItems(items);
    EXPECT_NE((HTREEITEM)NULL, m_dlg->FindUserNode(kAnna));  // the others stay
}

TEST_F(HistoryWindowTest, DeletingAnItemSelectsThePreviousRowAndKeepsTheRest) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    // Row 2 is the last one, so no row moves up into its place and the selection has to go back to
    // row 1.
    m_dlg->SelectRow(2);
    m_dlg->SendMessage(CHistoryDlg::WM_DELETE_ROW);
    std::vector<Row> rows = ReadList();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(A("Привет, как дела?"), rows[0].text);
    EXPECT_EQ(A("Всё хорошо, спасибо"), rows[1].text);
    EXPECT_EQ(1, m_dlg->SelectedRow());
    // Asks the store as well, since a row could vanish from the list while its record stayed.
    CPtrList items;
    ASSERT_EQ(QR_OK, SDBHistory().GetItemList(kAnna, 12, items));
    EXPECT_EQ(2, items.GetCount());
    DeleteHistoryItems(items);
}

TEST_F(HistoryWindowTest, DeletingTheShownUsersNodeEmptiesTheList) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    ASSERT_EQ(3, m_dlg->m_list.GetItemCount());
    // Up to the user node by keyboard: the list follows only after the delay.
    m_dlg->m_tree.SetFocus();
    // From the kind node one step up reaches the user node. No messages are pumped before the
    // deletion, so the list still shows kind 12 while the tree already stands on the user: the
    // deletion has to clear a list that doesn't match the selected node.
    m_dlg->m_tree.SendMessage(WM_KEYDOWN, VK_UP, 0);
    ASSERT_EQ(m_dlg->FindUserNode(kAnna), m_dlg->m_tree.GetSelectedItem());
    ASSERT_EQ(3, m_dlg->m_list.GetItemCount());
    m_dlg->SendMessage(CHistoryDlg::WM_DELETE_NODE);
    EXPECT_EQ(NULL, m_dlg->FindUserNode(kAnna));
    EXPECT_EQ(0, m_dlg->m_list.GetItemCount());
    DWORD uid = 1;
    WORD kind = 1;
    m_dlg->GetSelection(&uid, &kind);
    EXPECT_EQ(0u, uid);
    EXPECT_EQ(0, kind);
    // Deleting the user node removes the records of every kind Anna had, not just the kind that
    // was on show.
    for (WORD k : {12, 31}) {
        CPtrList items;
        EXPECT_EQ(QR_OK, SDBHistory().GetItemList(kAnna, k, items));
        EXPECT_EQ(0, items.GetCount()) << k;
        DeleteHistoryItems(items);
    }
}

TEST_F(HistoryWindowTest, KeyboardSelectionInTheTreeIsFollowedAfterTheDelay) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    m_dlg->m_tree.SetFocus();
    m_dlg->m_tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);  // to the chat node
    EXPECT_EQ(3, m_dlg->m_list.GetItemCount());          // not yet
    // The window's delay is 20 ms; the 5000 ms are just an upper limit for a slow machine. One row
    // means the chat kind has replaced the three texts.
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_dlg->m_list.GetItemCount() == 1; }, 5000));
    DWORD uid = 0;
    WORD kind = 0;
    m_dlg->GetSelection(&uid, &kind);
    EXPECT_EQ(kAnna, uid);
    EXPECT_EQ(31, kind);
}

TEST_F(HistoryWindowTest, OutboxHasNoActionColumnAndItsToColumnReadsK) {
    User(kAnna, "Anna");
    OutboxItem item;
    item.m_dwUID = kAnna;
    item.m_strNick = "Anna";
    item.m_wKind = 12;
    item.m_dwTime = kT0;
    item.m_bOutgoing = 1;
    ASSERT_EQ(QR_OK, item.Store(CString(Encoded(A("Отправить позже")).c_str())));
    Open(FALSE);
    EXPECT_EQ(Str(10303), Caption());
    // History and outbox share the class but are registered under different dialog ids, so the
    // manager can tell them apart.
    EXPECT_EQ((CDialog*)m_dlg, m_windows.FindDialog(IDD_OUTBOX));
    EXPECT_EQ(NULL, m_windows.FindDialog(IDD_HISTORY));
    m_dlg->SelectUser(kAnna, 12);
    std::vector<Row> rows = ReadList();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(Str(700), rows[0].toFrom);
    EXPECT_EQ(A("Отправить позже"), rows[0].text);
    // The Action column is hidden by a width of 0 and not removed, so the text keeps index 3 and
    // ReadList works for both windows.
    EXPECT_EQ(0, m_dlg->m_list.GetColumnWidth(2));
    char title[64] = {};
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT;
    col.pszText = title;
    col.cchTextMax = sizeof(title);
    ASSERT_TRUE(m_dlg->m_list.GetColumn(1, &col));
    EXPECT_EQ(Str(700), std::string(title));
    SaveShot(m_hwnd, "outbox");
    // The item leaves the outbox: its row, kind and user go.
    item.m_dwID = 1;
    // The window is told through the item in lParam. Its id was set by hand just before, so that
    // it matches the outbox's single record; the row, the kind and the user then go as they do
    // after a deletion.
    m_dlg->SendMessage(WM_OUTBOX_ITEM_SENT, 0, (LPARAM)&item);
    EXPECT_EQ(0, m_dlg->m_list.GetItemCount());
    EXPECT_EQ(NULL, m_dlg->FindUserNode(kAnna));
}

TEST_F(HistoryWindowTest, ViewerShowsOneItemAndWalksTheListWithNextAndBack) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    // Starts at the middle of three rows, so both Next and Back have somewhere to go. Create makes
    // it modeless, which lets the test read and click it while it is open.
    CViewMessageDlg view(m_dlg, 1);
    ASSERT_TRUE(view.Create(IDD_VIEW_MESSAGE, m_dlg));
    CString text;
    view.GetWindowText(text);
    // The title is a format string from the resources. Its "%s" is replaced by hand here to build
    // the expected text.
    EXPECT_EQ(S(GetStrByID(10079, NULL)).replace(S(GetStrByID(10079, NULL)).find("%s"), 2, "Anna"), S(text));
    EXPECT_TRUE(view.IsOutgoing());  // an outgoing item shows as outgoing
    EXPECT_EQ(Encoded(A("Всё хорошо, спасибо")), S(view.StoredText()));
    view.m_edit.GetWindowText(text);
    EXPECT_EQ(A("Всё хорошо, спасибо"), S(text));
    view.GetDlgItemText(IDC_VIEW_DATE, text);
    // The viewer shows the date alone: the first ten characters of the formatted time, after a
    // label.
    EXPECT_EQ(Str(10224) + Time(kT0 + 2 * kDay).substr(0, 10), S(text));
    EXPECT_FALSE(view.GetDlgItem(IDC_VIEW_LABEL)->IsWindowVisible() && view.IsWindowVisible());
    view.ShowWindow(SW_SHOW);
    SaveShot(view.m_hWnd, "viewer_text");
    struct Step {
        UINT button;
        int row;
        std::string text;
        BOOL outgoing, nextOn, backOn;
    };
    // Each step goes on from the row the last one reached: 1 to 2, to 1, to 0. Next is disabled on
    // the last row and Back on the first, while in the middle both are enabled.
    const Step steps[] = {{IDC_VIEW_NEXT, 2, A("Раньше всех"), FALSE, FALSE, TRUE},
                          {IDC_VIEW_BACK, 1, A("Всё хорошо, спасибо"), TRUE, TRUE, TRUE},
                          {IDC_VIEW_BACK, 0, A("Привет, как дела?"), FALSE, TRUE, FALSE}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        view.SendMessage(WM_COMMAND, MAKEWPARAM(s.button, BN_CLICKED), (LPARAM)view.GetDlgItem(s.button)->m_hWnd);
        EXPECT_EQ(s.row, view.Row());
        // The window's own selection moves along with the viewer, so both point at the same
        // record.
        EXPECT_EQ(s.row, m_dlg->SelectedRow());
        view.m_edit.GetWindowText(text);
        EXPECT_EQ(s.text, S(text));
        EXPECT_EQ(s.outgoing, view.IsOutgoing());
        EXPECT_EQ(s.nextOn, view.GetDlgItem(IDC_VIEW_NEXT)->IsWindowEnabled());
        EXPECT_EQ(s.backOn, view.GetDlgItem(IDC_VIEW_BACK)->IsWindowEnabled());
    }
    // The viewer is a local object owned by the history window, so its window is closed here,
    // before the object goes out of scope and before TearDown destroys the owner.
    view.DestroyWindow();
}

TEST_F(HistoryWindowTest, ViewerListsTheFilesOfAStoredTransfer) {
    User(kAnna, "Anna");
    const BYTE id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // An unnamed root holds one file and a folder with a second file. Once added, the children
    // belong to the tree: the single DeleteTreeNode(root) below is the only release.
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    SFileTreeNode* folder = SFileTreeNode::Create(TRUE, A("Отчёты").c_str(), "", NULL, NULL, NULL, 0, 0, 0);
    ASSERT_TRUE(root->AddChild(SFileTreeNode::Create(FALSE, "a.txt", "", NULL, NULL, NULL, 12, FILE_ATTRIBUTE_ARCHIVE, 0)));
    ASSERT_TRUE(root->AddChild(folder));
    ASSERT_TRUE(folder->AddChild(SFileTreeNode::Create(FALSE, A("итог.doc").c_str(), "", NULL, NULL, NULL, 3456,
                                                       FILE_ATTRIBUTE_ARCHIVE, 0)));
    // The tree is not part of the record. It is saved to a package file named from the id, and the
    // record's blob carries the same 16 bytes, which is how the viewer finds it.
    ASSERT_TRUE(STransferPackage::SaveTree(root, GetFtpFileName(id, 2, FALSE, kAnna)));
    DeleteTreeNode(root);
    std::string blob = std::string("\xFF\xFF\xFF\xFF", 4) + std::string((const char*)id, 16) + TextBlob(Encoded(A("файлы")));
    Store(kAnna, 33, A("файлы"), TRUE, kT0, blob);
    Open();
    m_dlg->SelectUser(kAnna, 33);
    ASSERT_EQ(1, m_dlg->m_list.GetItemCount());
    CViewMessageDlg view(m_dlg, 0);
    ASSERT_TRUE(view.Create(IDD_VIEW_MESSAGE, m_dlg));
    // The set's own order (by name, as the package keeps it).
    std::map<std::string, DWORD> files;
    // Collected into a map so that the comparison doesn't depend on the order in which the package
    // lists its files.
    for (const CViewMessageDlg::SListedFile& f : view.Files()) files[S(f.name)] = f.size;
    // Only files are listed, each with its path from the root, so the folder shows up as a prefix
    // and not as an entry of its own.
    EXPECT_EQ((std::map<std::string, DWORD>{{"a.txt", 12}, {A("Отчёты\\итог.doc"), 3456}}), files);
    ASSERT_EQ(2, view.m_files.GetItemCount());
    for (int i = 0; i < 2; ++i) {
        // The control has to show the files in the order of Files(), with the sizes as plain
        // decimal numbers.
        EXPECT_EQ(S(view.Files()[i].name), S(view.m_files.GetItemText(i, 0)));
        EXPECT_EQ(std::to_string(view.Files()[i].size), S(view.m_files.GetItemText(i, 1)));
    }
    CString label;
    view.GetDlgItemText(IDC_VIEW_LABEL, label);
    EXPECT_EQ(A("файлы"), S(label));
    view.GetWindowText(label);
    EXPECT_EQ(S(GetStrByID(10080, NULL)).replace(S(GetStrByID(10080, NULL)).find("%s"), 2, "Anna"), S(label));
    view.ShowWindow(SW_SHOW);
    SaveShot(view.m_hWnd, "viewer_files");
    view.DestroyWindow();
}

TEST_F(HistoryWindowTest, ViewerShowsTheCardFieldsOfADealAndRefusesACutOne) {
    User(kAnna, "Anna");
    SCreditCard card;
    card.m_dwAmount = 250;
    // The high byte is the year after 2000 and the low byte the month counted from 0, so 27 and 4
    // are shown as 05/2027.
    card.m_wExpiry = (27 << 8) | 4;  // May 2027
    card.m_strNumber = "4111111111111111";
    card.m_strPostalCode = "101000";
    card.m_strCardType = "Visa";
    card.m_strName = A("Анна Петрова").c_str();
    CMemFile file(1024);
    {
        // The stream lives in a block of its own, so it is finished before the file's length is
        // taken.
        SStream out(&file, 0);
        card.Send(out);
        out << CString(Encoded(A("за книги")).c_str());
    }
    // The length is read before Detach, which leaves the memory file empty. Detach also hands the
    // buffer over to the caller, hence the free once the bytes are copied.
    DWORD size = (DWORD)file.GetLength();
    BYTE* bytes = file.Detach();
    std::string blob((const char*)bytes, size);
    free(bytes);
    Store(kAnna, 48, A("за книги"), TRUE, kT0, blob);
    // Keeps just the first 20 bytes of a valid record, so reading the card runs out of data. The
    // row is still listed, because its text comes from the description that Store saves
    // separately.
    Store(kAnna, 48, A("обрезано"), TRUE, kT0 + 1, blob.substr(0, 20));
    Open();
    m_dlg->SelectUser(kAnna, 48);
    ASSERT_EQ(2, m_dlg->m_list.GetItemCount());
    CViewMessageDlg view(m_dlg, 0);
    ASSERT_TRUE(view.Create(IDD_VIEW_MESSAGE, m_dlg));
    CString text;
    view.m_edit.GetWindowText(text);
    std::string lines = S(text);
    // Each line is looked for anywhere in the text, so neither the order of the fields nor further
    // lines matter.
    for (const std::string& line : {std::string("Amount: 250"), std::string("Credit card number: 4111111111111111"),
                                    std::string("Card Type: Visa"), "Exact name of card: " + A("Анна Петрова"),
                                    std::string("Expiration Data: 05/2027"), std::string("ZIP Code: 101000")})
        EXPECT_NE(std::string::npos, lines.find(line)) << line;
    view.GetDlgItemText(IDC_VIEW_LABEL, text);
    EXPECT_EQ(A("за книги"), S(text));
    // No box so far, so the single one counted below can only come from the cut record.
    EXPECT_TRUE(g_boxes.empty());
    // Next reaches the cut one: refused, the viewer ends.
    view.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VIEW_NEXT, BN_CLICKED), (LPARAM)view.GetDlgItem(IDC_VIEW_NEXT)->m_hWnd);
    // The viewer has destroyed its own window, so this test ends without the DestroyWindow call
    // the others make.
    EXPECT_FALSE(::IsWindow(view.m_hWnd));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(S(SDB::GetErrorString(QR_CORRUPT)), g_boxes[0].text);
    EXPECT_EQ(2, m_dlg->m_list.GetItemCount());
}

TEST_F(HistoryWindowTest, ViewerNamesTheFileOfAVoiceMessage) {
    User(kAnna, "Anna");
    std::string file = "msg_0001.wav";
    // The layout is four bytes, the file name as a text, the size and then the message's text. The
    // size 10 27 00 00 is little-endian for 0x2710, that is 10000. The literals are given an
    // explicit length because they contain NULs.
    std::string blob = std::string("\x01\0\0\0", 4) + TextBlob(file) + std::string("\x10\x27\0\0", 4) +
                       TextBlob(Encoded(A("голос")));
    Store(kAnna, 43, A("голос"), FALSE, kT0, blob);
    Open();
    m_dlg->SelectUser(kAnna, 43);
    CViewMessageDlg view(m_dlg, 0);
    ASSERT_TRUE(view.Create(IDD_VIEW_MESSAGE, m_dlg));
    CString label;
    view.GetDlgItemText(IDC_VIEW_LABEL, label);
    EXPECT_EQ("File Name: msg_0001.wav\r\nFile size: 10000 " + Str(391), S(label));
    view.GetWindowText(label);
    EXPECT_EQ(S(GetStrByID(10294, NULL)).replace(S(GetStrByID(10294, NULL)).find("%s"), 2, "Anna"), S(label));
    view.DestroyWindow();
}

TEST_F(HistoryWindowTest, DamagedTextIsRefusedByTheViewerAndStaysStored) {
    User(kAnna, "Anna");
    std::string cut = TextBlob(Encoded(A("целый текст")));
    // The text has 14 bytes with its tag, so the whole blob has 19. Cut to 8, it still announces
    // 14 bytes but holds only 4 of them.
    cut.resize(8);  // its length points past the end
    DWORD id = Store(kAnna, 12, A("целый текст"), FALSE, kT0, cut);
    Open();
    m_dlg->SelectUser(kAnna, 12);
    ASSERT_EQ(1, m_dlg->m_list.GetItemCount());
    CViewMessageDlg view(m_dlg, 0);
    // The result of Create is not asserted, since the viewer refuses the record while it is being
    // created; what counts is that no window remains.
    view.Create(IDD_VIEW_MESSAGE, m_dlg);
    EXPECT_FALSE(::IsWindow(view.m_hWnd));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(S(SDB::GetErrorString(QR_CORRUPT)), g_boxes[0].text);
    BYTE* data = NULL;
    DWORD size = 0;
    // The refusal must not alter the record: the store still returns all 8 bytes. The buffer
    // belongs to the caller and is freed below.
    EXPECT_EQ(QR_OK, SDBHistory().GetItemData(kAnna, 12, id, &data, &size));
    EXPECT_EQ(cut.size(), size);
    free(data);
    EXPECT_EQ(1, m_dlg->m_list.GetItemCount());
}

TEST_F(HistoryWindowTest, WindowManagerActivatesTheOpenHistoryInsteadOfASecond) {
    FillTwoUsers();
    LoadQuietly();
    CDialog* first = m_windows.ShowHistory(TRUE, kAnna, 31);
    ASSERT_NE((CDialog*)NULL, first);
    // Taken over into the fixture so that TearDown closes the window if an assertion ends the test
    // early.
    m_hwnd = first->m_hWnd;
    m_dlg = static_cast<CHistoryDlg*>(first);
    EXPECT_EQ(1, m_dlg->m_list.GetItemCount());
    // The same window is returned but moved to the other kind: the list goes from the one chat to
    // the three texts.
    CDialog* second = m_windows.ShowHistory(TRUE, kAnna, 12);
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, m_windows.Count());
    EXPECT_EQ(3, m_dlg->m_list.GetItemCount());
    // Closing it unregisters it.
    m_dlg->SendMessage(WM_CLOSE);
    EXPECT_FALSE(::IsWindow(m_hwnd));
    EXPECT_EQ(0, m_windows.Count());
    // The dialog deleted itself on closing, so the fixture has to forget both before TearDown.
    m_hwnd = NULL;
    m_dlg = NULL;
}

TEST_F(HistoryWindowTest, NewItemsOfTheShownKindAndNewKindsReachTheOpenWindow) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    // Written straight to the store, which the open window doesn't notice by itself; the
    // AddUserKind call makes it read the new item.
    Store(kAnna, 12, A("ещё одно"), FALSE, kT0 + 9 * kDay);
    m_dlg->AddUserKind(kAnna, 12);
    std::vector<Row> rows = ReadList();
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(A("ещё одно"), rows[3].text);
    Store(kBoris, 62, "video", TRUE, kT0);
    // This time the news goes through the manager, which passes it to the open window. Boris had
    // no node before, so both his user node and the kind below it have to be made.
    m_windows.HistoryItemStored(kBoris, 62);  // as the contact list tells of it
    HTREEITEM boris = m_dlg->FindUserNode(kBoris);
    ASSERT_NE((HTREEITEM)NULL, boris);
    EXPECT_EQ("Boris", S(m_dlg->m_tree.GetItemText(boris)));
    EXPECT_NE((HTREEITEM)NULL, m_dlg->FindKindNode(boris, 62));
}

// A key as the program's message loop hands it over: through the windows'
// own filters first.
void PressKey(HWND target, UINT key) {
    MSG msg = {target, WM_KEYDOWN, key, 0, ::GetTickCount(), {0, 0}};
    // Sending the key to the control directly would bypass PreTranslateMessage, where MFC windows
    // catch such keys. The walk goes from the target up to its root window, and a key that is
    // taken there is not dispatched.
    if (!CWnd::WalkPreTranslateTree(::GetAncestor(target, GA_ROOT), &msg)) ::DispatchMessageA(&msg);
}

TEST_F(HistoryWindowTest, DeleteKeyAsksAndDeletesTheRowOrTheTreeNodeThatHasTheFocus) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    m_dlg->SelectRow(0);
    PressKey(m_dlg->m_list.m_hWnd, VK_DELETE);
    // One box for each press: the question belongs to the deletion itself, whether the key or a
    // message starts it.
    EXPECT_EQ(1u, g_boxes.size());
    EXPECT_EQ(2, m_dlg->m_list.GetItemCount());
    // The chat node: it goes with its store; the texts stay.
    HTREEITEM chat = m_dlg->FindKindNode(m_dlg->FindUserNode(kAnna), 31);
    // The qualified name calls the base class's SelectItem, going past any version the tree's own
    // class may have.
    m_dlg->m_tree.CTreeCtrl::SelectItem(chat);
    PressKey(m_dlg->m_tree.m_hWnd, VK_DELETE);
    EXPECT_EQ(2u, g_boxes.size());
    // Anna's node stays, because kind 12 still has two texts.
    EXPECT_EQ(NULL, m_dlg->FindKindNode(m_dlg->FindUserNode(kAnna), 31));
    EXPECT_NE((HTREEITEM)NULL, m_dlg->FindKindNode(m_dlg->FindUserNode(kAnna), 12));
    CPtrList items;
    ASSERT_EQ(QR_OK, SDBHistory().GetItemList(kAnna, 31, items));
    EXPECT_EQ(0, items.GetCount());
    DeleteHistoryItems(items);
    ASSERT_EQ(QR_OK, SDBHistory().GetItemList(kAnna, 12, items));
    EXPECT_EQ(2, items.GetCount());
    DeleteHistoryItems(items);
}

TEST_F(HistoryWindowTest, ResizingKeepsTheTreesWidthAndGivesTheListTheChange) {
    FillTwoUsers();
    Open();
    // Gives screen coordinates; just widths and heights are compared, so the window's position
    // doesn't matter.
    auto rect = [&](CWnd& c) {
        CRect r;
        c.GetWindowRect(&r);
        return r;
    };
    CRect tree = rect(m_dlg->m_tree), list = rect(m_dlg->m_list), window;
    m_dlg->GetWindowRect(&window);
    // With SWP_NOMOVE the two zeros are ignored and only the size changes. The extra 80 pixels of
    // width go to the list alone, while the 60 of height go to tree and list alike.
    m_dlg->SetWindowPos(NULL, 0, 0, window.Width() + 80, window.Height() + 60, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(tree.Width(), rect(m_dlg->m_tree).Width());
    EXPECT_EQ(tree.Height() + 60, rect(m_dlg->m_tree).Height());
    EXPECT_EQ(list.Width() + 80, rect(m_dlg->m_list).Width());
    EXPECT_EQ(list.Height() + 60, rect(m_dlg->m_list).Height());
}

struct MenuItem {
    UINT id;
    std::string text;
    bool grayed;
};
// Destroys the menu it is given, so each handle can be read just once.
std::vector<MenuItem> ReadMenu(HMENU menu) {
    std::vector<MenuItem> out;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        ::GetMenuStringA(menu, i, text, sizeof(text), MF_BYPOSITION);
        UINT state = ::GetMenuState(menu, i, MF_BYPOSITION);
        // A separator reports the id 0, which is how the cases below write it.
        out.push_back({::GetMenuItemID(menu, i), text, (state & MF_GRAYED) != 0});
    }
    ::DestroyMenu(menu);
    return out;
}

TEST_F(HistoryWindowTest, MenusOfRowsKindsAndUsersAndInfoGreyedForTheServer) {
    FillTwoUsers();
    std::vector<DWORD> infoShown;
    LoadQuietly();
    SHistoryContext c = Context();
    // Notes the uids instead of opening a card, so the test can tell for whom the info was asked.
    c.showUserInfo = [&](DWORD uid) { infoShown.push_back(uid); };
    m_dlg = new CHistoryDlg(TRUE, NULL, c);
    ASSERT_TRUE(m_dlg->CreateWindowed());
    m_hwnd = m_dlg->m_hWnd;
    HTREEITEM anna = m_dlg->FindUserNode(kAnna), system = m_dlg->FindUserNode(1);
    ASSERT_TRUE(anna && system);
    struct Case {
        HMENU menu;
        std::vector<MenuItem> items;
    };
    // Deleting has an id for each level, 101 for a row, 102 for a kind and 103 for a user, though
    // all three carry the same text. Info is enabled for Anna and greyed for the server.
    const Case cases[] = {
        {m_dlg->MenuForRow(), {{104, Str(403), false}, {0, "", false}, {101, Str(378), false}}},
        {m_dlg->MenuForNode(m_dlg->FindKindNode(anna, 12)), {{102, Str(378), false}, {0, "", false}, {106, Str(10286), true}}},
        {m_dlg->MenuForNode(anna), {{103, Str(378), false}, {0, "", false}, {105, Str(402), false}}},
        {m_dlg->MenuForNode(system), {{103, Str(378), false}, {0, "", false}, {105, Str(402), true}}},
    };
    for (const Case& k : cases) {
        std::vector<MenuItem> got = ReadMenu(k.menu);
        ASSERT_EQ(k.items.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(k.items[i].id);
            EXPECT_EQ(k.items[i].id, got[i].id);
            EXPECT_EQ(k.items[i].text, got[i].text);
            if (k.items[i].id != 0) EXPECT_EQ(k.items[i].grayed, got[i].grayed);  // a separator is never enabled
        }
    }
    // Info of the selected user; the server's is refused.
    m_dlg->m_tree.CTreeCtrl::SelectItem(anna);
    // The command is sent directly, without a menu, so the refusal for the server has to sit in
    // the handler as well as in the greyed entry.
    m_dlg->SendMessage(WM_COMMAND, CHistoryDlg::CMD_INFO, 0);
    m_dlg->m_tree.CTreeCtrl::SelectItem(system);
    m_dlg->SendMessage(WM_COMMAND, CHistoryDlg::CMD_INFO, 0);
    EXPECT_EQ(std::vector<DWORD>{kAnna}, infoShown);
}

TEST_F(HistoryWindowTest, RowsLeaveOutRecordsOfAnotherKindOrWithoutAnIdAndCountThem) {
    CPtrList items;
    // Makes bare items on the heap. Fill takes them over and leaves the list empty, so the test
    // frees nothing.
    auto add = [&](DWORD id, WORD kind, const std::string& text) {
        HistoryItem* item = new HistoryItem;
        item->m_dwID = id;
        item->m_wKind = kind;
        item->m_strDescription = CString(text.c_str(), (int)text.size());
        items.AddTail(item);
    };
    add(1, 12, Encoded(A("первый")));
    add(2, 31, "EN:chat");           // another kind's
    add(0xFFFFFFFF, 12, "EN:never"); // never stored
    add(3, 7, Encoded(A("через сервер")));  // a relayed text is a text
    // Longer than a row may hold: the description is cut to kMaxRowDescription, which also drops
    // the line break and what follows it.
    add(4, 12, Encoded(std::string(5000, 'x') + "\r\nmore"));
    SHistoryRows rows;
    rows.Fill(items, 12);
    EXPECT_EQ(0, items.GetCount());
    ASSERT_EQ(3, rows.Count());
    // Of five records the one of kind 31 and the one with the id 0xFFFFFFFF are skipped; 1, 3 and
    // 4 remain in their order.
    EXPECT_EQ(2, rows.Skipped());
    EXPECT_EQ(A("первый"), S(rows.At(0).description));
    EXPECT_EQ(A("через сервер"), S(rows.At(1).description));
    EXPECT_EQ((int)kMaxRowDescription, rows.At(2).description.GetLength());
    EXPECT_EQ(std::vector<DWORD>({1, 3, 4}), std::vector<DWORD>({rows.At(0).id, rows.At(1).id, rows.At(2).id}));
}

// The modal viewer, as Enter in the list opens it: a timer of this thread
// reads it once it shows and closes it.
struct ModalSeen {
    std::string title, text;
    int seen = 0;
};
// A global because a timer callback gets no pointer to data of the test's own.
ModalSeen g_modal;
BOOL CALLBACK FindViewer(HWND w, LPARAM) {
    // The viewer is recognised by its Next button, and only once it is visible, so that a dialog
    // still being set up is not read too early.
    if (::IsWindowVisible(w) && ::GetDlgItem(w, IDC_VIEW_NEXT) != NULL) {
        char buf[256] = {};
        ::GetWindowTextA(w, buf, sizeof(buf));
        g_modal.title = buf;
        ::GetDlgItemTextA(w, IDC_VIEW_TEXT, buf, sizeof(buf));
        g_modal.text = buf;
        // The close is posted after this, not sent, so the callback returns before the dialog
        // starts to end. Returning FALSE then stops the enumeration.
        ++g_modal.seen;
        ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    return TRUE;
}
void CALLBACK LookForViewer(HWND, UINT, UINT_PTR id, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindViewer, 0);
    // Stops the timer after the first find, so a viewer that is still closing is not counted
    // twice.
    if (g_modal.seen) ::KillTimer(NULL, id);
}

TEST_F(HistoryWindowTest, EnterInTheListOpensTheFocusedRowInTheModalViewer) {
    FillTwoUsers();
    Open();
    m_dlg->SelectUser(kAnna, 12);
    m_dlg->SelectRow(2);
    m_dlg->m_list.SetFocus();
    g_modal = ModalSeen();
    // A timer without a window runs from whichever message loop of the thread is active, including
    // the modal viewer's own. That is what lets it close a dialog while the test waits inside it.
    UINT_PTR timer = ::SetTimer(NULL, 0, 50, &LookForViewer);
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);  // what Enter in the dialog gives
    ASSERT_TRUE(PumpMessagesUntil([] { return g_modal.seen > 0; }, 10000));
    ::KillTimer(NULL, timer);
    EXPECT_EQ(A("Раньше всех"), g_modal.text);
    EXPECT_EQ(1, g_modal.seen);
    // With the tree focused Enter opens nothing.
    m_dlg->m_tree.SetFocus();
    g_modal = ModalSeen();
    timer = ::SetTimer(NULL, 0, 50, &LookForViewer);
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);
    // The wait has to run out here: 500 ms leave room for several ticks of the 50 ms timer, which
    // would find a viewer if one had opened.
    PumpMessagesUntil([] { return g_modal.seen > 0; }, 500);
    ::KillTimer(NULL, timer);
    EXPECT_EQ(0, g_modal.seen);
}

// A store that lists a long history it makes up as it is asked, as fast as
// the real one lists it (a real fill of 100 000 items takes minutes here).
class GeneratedHistory : public SDBHistory {
public:
    explicit GeneratedHistory(int count) : m_count(count) {}
    WORD GetItemList(DWORD uid, WORD kind, CPtrList& items) override {
        // Only texts are made up; other kinds come from the real store.
        if (kind != 12) return SDBHistory::GetItemList(uid, kind, items);
        for (int i = 0; i < m_count; ++i) {
            HistoryItem* item = new HistoryItem;
            // Ids start at 1 and times rise by a second for each item, so stored order is also
            // ascending time order and the highest number is the newest.
            item->m_dwID = (DWORD)i + 1;
            item->m_dwUID = uid;
            item->m_wKind = kind;
            item->m_dwTime = kT0 + (DWORD)i;
            item->m_bOutgoing = (BYTE)(i % 2);
            item->m_dwStateID = 10414;
            std::string text = Encoded(A("строка ") + std::to_string(i));
            item->m_strDescription = CString(text.c_str(), (int)text.size());
            // The items are handed to the caller through the list, as the real store does it.
            items.AddTail(item);
        }
        return QR_OK;
    }

private:
    int m_count;
};

// Its own suite: it makes and sorts a long list.
class LongHistoryTest : public HistoryWindowTest {};

TEST_F(LongHistoryTest, ALongHistoryOpensQuicklyAndSortsInTheList) {
    const int kCount = 100000;
    User(kAnna, "Anna");
    Store(kAnna, 12, A("настоящая"), FALSE, kT0);  // the tree finds the user's text store
    LoadQuietly();
    SHistoryContext c = Context();
    // Replaces only the history store; with the outbox flag the factory gives NULL.
    c.makeStore = [&](BOOL outbox) -> SDBHOBase* { return outbox ? NULL : new GeneratedHistory(kCount); };
    m_dlg = new CHistoryDlg(TRUE, NULL, c);
    ASSERT_TRUE(m_dlg->CreateWindowed());
    m_hwnd = m_dlg->m_hWnd;
    // Only the selection is timed, which covers listing the items and filling the control, not
    // creating the window.
    DWORD start = ::GetTickCount();
    m_dlg->SelectUser(kAnna, 12);
    DWORD took = ::GetTickCount() - start;
    ASSERT_EQ(kCount, m_dlg->m_list.GetItemCount());
    EXPECT_LT(took, 5000u);
    char buf[64] = {};
    // Reading the last row shows that the list is filled to its end and not just counted. Its
    // number is 99999, which is odd and so outgoing.
    ListView_GetItemText(m_dlg->m_list.m_hWnd, kCount - 1, 3, buf, sizeof(buf));
    EXPECT_STREQ((A("строка ") + std::to_string(kCount - 1)).c_str(), buf);
    ListView_GetItemText(m_dlg->m_list.m_hWnd, kCount - 1, 1, buf, sizeof(buf));
    EXPECT_EQ(Str(10416), std::string(buf));  // the odd ones are outgoing
    // Newest first by the date column, twice clicked.
    start = ::GetTickCount();
    // The first call sorts ascending and the second descending, which brings item 99999 from the
    // last row to row 0.
    m_dlg->SortBy(0);
    m_dlg->SortBy(0);
    DWORD sorted = ::GetTickCount() - start;
    ListView_GetItemText(m_dlg->m_list.m_hWnd, 0, 3, buf, sizeof(buf));
    EXPECT_STREQ((A("строка ") + std::to_string(kCount - 1)).c_str(), buf);
    EXPECT_LT(sorted, 5000u);
    // The window answers while it holds them.
    DWORD_PTR r = 0;
    EXPECT_TRUE(::SendMessageTimeoutA(m_hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r));
    printf("a list of %d items shown in %lu ms, sorted twice in %lu ms\n", kCount, took, sorted);
}

}  // namespace
