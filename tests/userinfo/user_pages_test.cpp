// The user information pages in a host window: what Fill shows, what
// Collect takes back (cleaned, checked in order, the first refusal naming
// its field and ending the collection), the state rule on a country
// change, the read-only modes with the display-name list, and the comment.
#include <gtest/gtest.h>

#include "messages/window_messages.h"

#include <afxwin.h>
#include <quarry_sdb.h>
#include <tessel.h>

#include <string>
#include <vector>

#include "quarry_fixture.h"
#include "skin_manager.h"
#include "userinfo/user_pages.h"

// Runs the user information pages on their own in hidden host windows, without the dialog around
// them. Hosted creates a page, redirects its message box into g_Boxes and works the controls by
// window messages. A test fills the page from a record, types or chooses, and checks what Collect
// did to the record: 1 means changed, 0 unchanged and -1 refused. The comment page works on the
// store instead, through Load and Save.
SkinManager theSkinManager;
CWinApp theTestApp("User pages");

namespace {

struct Box {
    std::string text, caption;
    UINT type;
};
std::vector<Box> g_Boxes;

// Answers IDOK at once, so no real box stops the run. Null texts become empty strings because a
// std::string must not be built from NULL.
int Record(LPCSTR text, LPCSTR caption, UINT type, HWND) {
    g_Boxes.push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

std::string Str(int id) { return (LPCSTR)GetStrByID(id, NULL); }

std::string WildcardText(int field) { return Str(10059) + " \"" + Str(field) + "\".\n\n" + Str(10058); }

// A hidden top-level window that hosts one page.
class Host {
public:
    Host() { m_Wnd = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 500, NULL, NULL, NULL, NULL); }
    ~Host() { DestroyWindow(m_Wnd); }
    CWnd* Wnd() { return CWnd::FromHandle(m_Wnd); }

private:
    HWND m_Wnd;
};

// The host is declared before the page, so it is built first and destroyed last; the page's window
// is destroyed by hand before either object goes. Mode 0 is the own record and mode 1 a contact's;
// in mode 2 the display-name list is disabled.
template <class Page>
struct Hosted {
    Host host;
    Page page;
    Hosted(int mode, DWORD uid = 40001) {
        page.m_pfnMessageBox = Record;
        // Only an EXPECT, because the ASSERT macros contain a return that a constructor does not
        // allow.
        EXPECT_TRUE(page.CreatePage(host.Wnd()));
        page.Init(mode, uid);
    }
    ~Hosted() { page.DestroyWindow(); }
    void Type(UINT id, const char* text) { ::SetDlgItemTextA(page.m_hWnd, id, text); }
    std::string Text(UINT id) {
        char buf[256] = {0};
        ::GetDlgItemTextA(page.m_hWnd, id, buf, sizeof buf);
        return buf;
    }
    HWND Item(UINT id) { return ::GetDlgItem(page.m_hWnd, id); }
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE of a user's choice is sent by hand;
    // the page would not learn of the new country otherwise. A text not in the list gives -1,
    // which clears the selection.
    void Choose(UINT combo, const char* text) {
        HWND c = Item(combo);
        int i = (int)SendMessageA(c, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
        SendMessageA(c, CB_SETCURSEL, i, 0);
        SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), (LPARAM)c);
    }
    std::string Selected(UINT combo) {
        HWND c = Item(combo);
        int i = (int)SendMessageA(c, CB_GETCURSEL, 0, 0);
        if (i < 0) return "(none)";
        char buf[256] = {0};
        // CB_GETLBTEXT takes no buffer size, so an item must fit into the 256 bytes with its
        // terminator.
        SendMessageA(c, CB_GETLBTEXT, i, (LPARAM)buf);
        return buf;
    }
};

// The tests start from this record, so a refusal comes from the value typed there. The country is
// not the USA, which goes with the empty state.
UserInfo Own() {
    UserInfo u(40001);
    u.m_strFirst = "Anna";
    u.m_strLast = "Petrova";
    u.m_strNick = "anna";
    u.m_strEMail = "anna@example.net";
    u.m_strPCity = "Tver";
    u.m_strPC = "Canada";
    u.m_strPSt = "";
    u.m_strPZip = "12345";
    u.m_bGender = 2;
    return u;
}

TEST(UserGeneralPage, FillShowsTheRecordAndCollectTakesCleanedChanges) {
    Hosted<CUserGeneralPage> g(0);
    UserInfo rec = Own();
    rec.m_strFirst = "  Anna  ";
    g.page.Fill(rec);
    EXPECT_EQ(CString("Anna"), rec.m_strFirst);   // the own record is trimmed first
    EXPECT_EQ("Anna", g.Text(IDC_USER_FIRST));
    EXPECT_EQ("anna", g.Text(IDC_USER_NICK));
    EXPECT_EQ("40001", g.Text(IDC_USER_UID));
    EXPECT_EQ(2, (int)SendMessageA(g.Item(IDC_USER_GENDER), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(0, g.page.Collect(rec)) << "nothing typed";

    g_Boxes.clear();
    g.Type(IDC_USER_FIRST, "  Maria  ");
    // No notification is sent here: Collect reads the selection itself, and index 1 becomes the
    // gender value 1.
    SendMessageA(g.Item(IDC_USER_GENDER), CB_SETCURSEL, 1, 0);
    EXPECT_EQ(1, g.page.Collect(rec));
    EXPECT_EQ(CString("Maria"), rec.m_strFirst);
    EXPECT_EQ(1, rec.m_bGender);
    EXPECT_TRUE(g_Boxes.empty());
}

TEST(UserGeneralPage, TheFirstRefusedFieldEndsTheCollection) {
    struct Row {
        const char* name;
        UINT control;
        const char* typed;
        std::string message;
    };
    const Row rows[] = {
        {"nick of blanks", IDC_USER_NICK, "   ", "The Nickname is required!"},
        {"e-mail with ?", IDC_USER_EMAIL, "a?b@example.net", WildcardText(131)},
        {"last name with *", IDC_USER_LAST, "Pe*", WildcardText(374)},
    };
    for (const Row& r : rows) {
        // A new page and record for each row, so a value refused earlier cannot stop the next row
        // at the wrong field.
        Hosted<CUserGeneralPage> g(0);
        UserInfo rec = Own();
        g.page.Fill(rec);
        g_Boxes.clear();
        g.Type(IDC_USER_FIRST, "Olga");   // before every refused field
        g.Type(r.control, r.typed);
        EXPECT_EQ(-1, g.page.Collect(rec)) << r.name;
        ASSERT_EQ(1u, g_Boxes.size()) << r.name;
        EXPECT_EQ(r.message, g_Boxes[0].text) << r.name;
        EXPECT_EQ(Str(IDS_MY_INFORMATION), g_Boxes[0].caption) << r.name;
        EXPECT_EQ((UINT)MB_ICONSTOP, g_Boxes[0].type & MB_ICONMASK) << r.name;
        // Fields are taken one by one, so after -1 the record may be partly changed: the first
        // name is new, the refused field still old.
        EXPECT_EQ(CString("Olga"), rec.m_strFirst) << r.name;
        EXPECT_EQ(CString("anna"), rec.m_strNick) << r.name;
        EXPECT_EQ(CString("anna@example.net"), rec.m_strEMail) << r.name;
    }
}

TEST(UserHomePage, CityWithAQuestionMarkAndPostcodes) {
    Hosted<CUserHomePage> h(0);
    UserInfo rec = Own();
    h.page.Fill(rec);
    g_Boxes.clear();
    h.Type(IDC_HOME_CITY, "Tver?");
    EXPECT_EQ(-1, h.page.Collect(rec));
    ASSERT_EQ(1u, g_Boxes.size());
    EXPECT_EQ(WildcardText(437), g_Boxes[0].text);
    EXPECT_EQ(CString("Tver"), rec.m_strPCity);

    struct Zip {
        const char* typed;
        int result;
    };
    // A blank between digits is accepted and kept as typed; a letter or a length of two is
    // refused. An empty postcode is accepted and counts as a change from "12345".
    const Zip zips[] = {{"12 345", 1}, {"12a45", -1}, {"12", -1}, {"", 1}};
    for (const Zip& z : zips) {
        UserInfo r = Own();
        // Fill also replaces the "Tver?" left in the city field, which would otherwise be refused
        // again.
        h.page.Fill(r);
        g_Boxes.clear();
        h.Type(IDC_HOME_ZIP, z.typed);
        EXPECT_EQ(z.result, h.page.Collect(r)) << z.typed;
        if (z.result < 0) {
            ASSERT_EQ(1u, g_Boxes.size()) << z.typed;
            EXPECT_EQ(Str(IDS_BAD_ZIP), g_Boxes[0].text);
            EXPECT_EQ("", g_Boxes[0].caption);
            EXPECT_EQ((UINT)MB_ICONEXCLAMATION, g_Boxes[0].type & MB_ICONMASK);
            EXPECT_EQ(CString("12345"), r.m_strPZip);
        } else {
            EXPECT_EQ(CString(z.typed), r.m_strPZip);
        }
    }
}

TEST(UserHomePage, StatesOnlyForTheUsaOnTheCountrysChange) {
    Hosted<CUserHomePage> h(0);
    UserInfo rec = Own();
    rec.m_strPC = "USA";
    rec.m_strPSt = "TX-Texas";
    h.page.Fill(rec);
    EXPECT_TRUE(IsWindowEnabled(h.Item(IDC_HOME_STATE)));
    EXPECT_EQ("TX-Texas", h.Selected(IDC_HOME_STATE));
    h.Choose(IDC_USER_COUNTRY, "Canada");
    EXPECT_FALSE(IsWindowEnabled(h.Item(IDC_HOME_STATE)));
    EXPECT_EQ("(none)", h.Selected(IDC_HOME_STATE));
    // Collected meanwhile: the country changed, the state emptied.
    UserInfo taken = rec;
    EXPECT_EQ(1, h.page.Collect(taken));
    EXPECT_EQ(CString("Canada"), taken.m_strPC);
    EXPECT_EQ(CString(""), taken.m_strPSt);
    // The state comes back from what the page kept, although Collect has meanwhile written an
    // empty one into the copy.
    h.Choose(IDC_USER_COUNTRY, "USA");
    EXPECT_TRUE(IsWindowEnabled(h.Item(IDC_HOME_STATE)));
    EXPECT_EQ("TX-Texas", h.Selected(IDC_HOME_STATE));
}

TEST(UserBusinessPage, CollectsInItsOrderUntilTheFirstRefusal) {
    Hosted<CUserBusinessPage> b(0);
    UserInfo rec = Own();
    b.page.Fill(rec);
    g_Boxes.clear();
    b.Type(IDC_BUSINESS_COMPANY, "Vantry");
    b.Type(IDC_BUSINESS_STREET, "Main *");   // after company and position
    b.Type(IDC_BUSINESS_PHONE, "555");        // after the street: not reached
    EXPECT_EQ(-1, b.page.Collect(rec));
    ASSERT_EQ(1u, g_Boxes.size());
    EXPECT_EQ(WildcardText(10048), g_Boxes[0].text);
    EXPECT_EQ(CString("Vantry"), rec.m_strCompany);
    EXPECT_EQ(CString(""), rec.m_strBPh);
}

TEST(UserGeneralPage, AContactsRecordIsReadOnlyWithItsNamesToShow) {
    Hosted<CUserGeneralPage> g(1, 40002);
    UserInfo rec(40002);
    // The part after "*|" is the display name; the nickname field must show only what stands
    // before it.
    rec.m_strNick = "boris*|Borya";
    rec.m_strFirst = "Boris";
    rec.m_strLast = "Boris";
    g.page.FillWith(rec, "Borya");
    EXPECT_EQ("boris", g.Text(IDC_USER_NICK));
    EXPECT_TRUE(GetWindowLongA(g.Item(IDC_USER_FIRST), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(IsWindowEnabled(g.Item(IDC_USER_GENDER)));
    EXPECT_TRUE(IsWindowEnabled(g.Item(IDC_USER_SHOW_AS)));
    HWND show = g.Item(IDC_USER_SHOW_AS);
    std::vector<std::string> items;
    for (int i = 0; i < (int)SendMessageA(show, CB_GETCOUNT, 0, 0); ++i) {
        char buf[64] = {0};
        SendMessageA(show, CB_GETLBTEXT, i, (LPARAM)buf);
        items.push_back(buf);
    }
    // The given display name comes first, then the nickname, then the first name. The equal last
    // name adds no item, while "boris" and "Boris" both stay because they differ in case.
    EXPECT_EQ((std::vector<std::string>{"Borya", "boris", "Boris"}), items);
    EXPECT_EQ(0, (int)SendMessageA(show, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(0, g.page.Collect(rec));

    Hosted<CUserGeneralPage> other(2, 40003);
    EXPECT_FALSE(IsWindowEnabled(other.Item(IDC_USER_SHOW_AS)));
}

// Built on QuarryTest because the comment is kept in the store; the other pages here work on
// records in memory.
class UserCommentPageTest : public QuarryTest {};

TEST_F(UserCommentPageTest, LoadAndSaveTheComment) {
    Hosted<CUserCommentPage> c(0, kUid);
    c.page.Load(kUid);
    EXPECT_EQ("", c.Text(IDC_USER_COMMENT));
    EXPECT_EQ(0, c.page.Save());
    c.Type(IDC_USER_COMMENT, "met at the conference");
    // Sent as a click on the button would arrive, so the page's own handler does the saving.
    SendMessageA(c.page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_USER_COMMENT_SAVE, BN_CLICKED),
                 (LPARAM)c.Item(IDC_USER_COMMENT_SAVE));
    CString stored;
    EXPECT_EQ(0, SDBUserInfo().GetComment(kUid, stored));
    EXPECT_EQ(CString("met at the conference"), stored);
    EXPECT_EQ(0, c.page.Save());
    // A second page has its own control, so the text it shows can only come from the store.
    Hosted<CUserCommentPage> again(0, kUid);
    again.page.Load(kUid);
    EXPECT_EQ("met at the conference", again.Text(IDC_USER_COMMENT));
}

}  // namespace
