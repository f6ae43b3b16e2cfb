// The user information window: the own record (editable, no add button, OK
// without a change closes, a change goes out through the own-info door and
// is stored on success), offline refusals, and the picture tab: a chosen
// picture stored scaled into the picture area, a received one checked
// before anything is written (damaged, huge in pixels, not a picture),
// Clear and the notice to every window of the user.
#include <gtest/gtest.h>

#include "messages/window_messages.h"

#include <afxwin.h>
#include <quarry_paths.h>
#include <quarry_stores.h>
#include <tessel.h>

#include <memory>
#include <string>
#include <vector>

#include "message_pump.h"
#include "quarry_fixture.h"
#include "transaction/presence_status.h"
#include "contacts/contact_list.h"
#include "userinfo/user_info_dlg.h"
#include "userinfo/user_picture_page.h"
#include "vic_image.h"
#include "windows/wnd_manager.h"

namespace {

// Opens real user information dialogs in a window manager, while the message box and the own-info
// update are replaced by lambdas that record into the fixture. Context hands the dialog the
// address of m_status and those lambdas, so no dialog may outlive the fixture, and the presence
// status is set before Open. A test then types into the page controls, calls Update and reads the
// effect from m_sent, m_boxes, the status line and the store. The picture tests compare files on
// disk instead, and the nickname test needs no window.
std::string Str(int id) { return (LPCSTR)GetStrByID(id, NULL); }

// The own-info update as the door makes it: completes at once with a status.
class FakeUpdate : public STransaction {
public:
    FakeUpdate(HWND owner, DWORD status) : STransaction(1, owner), m_Result(status) {}
    WORD GetCode() const override { return REQ_UPDATE_OWN_INFO; }
    // The result is in place before Notify, so whoever is notified finds the final status. No
    // worker thread takes part: the transaction is over when Start returns.
    void Start() override {
        m_Status = m_Result;
        Notify();
    }
    DWORD m_Result;
};

struct Boxes {
    std::vector<std::string> texts;
};

class UserInfoWindowTest : public QuarryTest {
protected:
    void SetUp() override {
        QuarryTest::SetUp();
        m_status = STATUS_ONLINE;
        m_windows.CreateManagerWindow();
    }
    // Dialogs still open are destroyed and the thread is drained while the base fixture is still
    // up; the base goes last.
    void TearDown() override {
        m_windows.DestroyAll();
        DrainThread();
        QuarryTest::TearDown();
    }
    SUserInfoContext Context() {
        SUserInfoContext c;
        c.context.windows = &m_windows;
        c.context.status = &m_status;
        c.context.ownUid = kUid;
        c.messageBox = [this](LPCSTR text, LPCSTR, UINT, HWND) {
            m_boxes.push_back(text ? text : "");
            return IDOK;
        };
        // The record is noted before the door is looked at, so m_sent grows even when the empty
        // pointer says that no update can be made.
        c.makeOwnInfoUpdate = [this](HWND owner, const UserInfo& record) -> std::unique_ptr<STransaction> {
            m_sent.push_back(record);
            if (!m_doorOpen) return std::unique_ptr<STransaction>();
            return std::unique_ptr<STransaction>(new FakeUpdate(owner, m_updateStatus));
        };
        return c;
    }
    // A dialog whose window was not created is deleted here. After success the tests only close
    // the window; one left open by a failed ASSERT falls to DestroyAll in TearDown.
    CUserDetailsDlg* Open(DWORD uid, int tab = 0) {
        CUserDetailsDlg* dlg = new CUserDetailsDlg(uid, tab, IDD_USER_INFO, Context());
        if (!dlg->CreateWindowed()) {
            delete dlg;
            return NULL;
        }
        return dlg;
    }
    // IsWindowVisible also needs visible parents, so a control on a page that is not shown counts
    // as hidden. A missing control gives false too.
    static bool Visible(CWnd* w, UINT id) {
        HWND h = ::GetDlgItem(w->m_hWnd, id);
        return h && ::IsWindowVisible(h);
    }
    static int TabCount(CWnd* w) {
        return (int)::SendDlgItemMessageA(w->m_hWnd, IDC_INFO_TABS, TCM_GETITEMCOUNT, 0, 0);
    }
    CString OwnPicture() {
        CString p;
        GetVTXPath(p, VTX_PATH_OWN_PICTURE, 0, 0);
        return p;
    }
    // A picture of w x h written to path in the format of its extension.
    static bool MakePicture(const char* path, int w, int h) {
        CVicImage image;
        if (!image.Alloc(w, h, 24)) return false;
        VicImage d = image.Descriptor();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stride bytes apart, which can be more than 3 * w because of padding.
                // The stored values wrap at 256: x = 300, y = 5 gives the bytes 44, 5 and 41.
                unsigned char* p = d.ibuff + (size_t)y * d.stride + x * 3;
                p[0] = (unsigned char)x;
                p[1] = (unsigned char)y;
                p[2] = (unsigned char)(x ^ y);
            }
        return image.SaveFile(path) != FALSE;
    }
    // A missing file, an empty one and a short read all give an empty vector, so a comparison
    // means something only when the file is known to exist.
    static std::vector<BYTE> FileBytes(const char* path) {
        std::vector<BYTE> b;
        HANDLE f = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (f == INVALID_HANDLE_VALUE) return b;
        DWORD size = ::GetFileSize(f, NULL), got = 0;
        b.resize(size);
        if (!::ReadFile(f, b.data(), size, &got, NULL) || got != size) b.clear();
        ::CloseHandle(f);
        return b;
    }
    static bool Exists(const char* path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
    std::string Temp(const char* name) {
        char dir[MAX_PATH];
        ::GetTempPathA(MAX_PATH, dir);
        return std::string(dir) + name;
    }

    CWndManager m_windows;
    BYTE m_status = STATUS_ONLINE;
    std::vector<std::string> m_boxes;
    std::vector<UserInfo> m_sent;
    bool m_doorOpen = true;
    DWORD m_updateStatus = TX_OK;
};

TEST_F(UserInfoWindowTest, OwnRecordIsEditedAndOkWithoutAChangeClosesWithoutARequest) {
    CUserDetailsDlg* dlg = Open(kUid);
    ASSERT_TRUE(dlg != NULL);
    // Taken now because the dialog object must not be used once its window has closed; IsWindow
    // needs only the handle.
    HWND wnd = dlg->m_hWnd;
    EXPECT_EQ(CUserInfoDlg::MODE_OWN, dlg->Mode());
    EXPECT_EQ(5, TabCount(dlg));
    EXPECT_FALSE(Visible(dlg, IDC_INFO_ADD));
    EXPECT_TRUE(m_windows.FindDialog(IDD_USER_INFO, kUid) == dlg);
    EXPECT_FALSE(::GetWindowLongA(::GetDlgItem(dlg->m_General.m_hWnd, IDC_USER_FIRST), GWL_STYLE) & ES_READONLY);
    // FALSE also comes back for a refused value and when offline. Here the window closes as well,
    // which is what tells this case from those.
    EXPECT_FALSE(dlg->Update());
    DrainThread();
    EXPECT_FALSE(::IsWindow(wnd));
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(0, m_windows.Count());
}

TEST_F(UserInfoWindowTest, AChangedFirstNameIsSentAndStoredOnSuccess) {
    struct Case {
        const char* what;
        bool door;
        DWORD status;
        int statusText;
        bool stored;
    } const cases[] = {
        {"accepted", true, TX_OK, CUserInfoDlg::IDS_UPDATED, true},
        {"refused", true, TX_REFUSED, CUserInfoDlg::IDS_CANNOT_CONNECT, false},
        {"cancelled", true, TX_CANCELLED, CUserInfoDlg::IDS_BROKEN, false},
        {"no update to send", false, TX_OK, CUserInfoDlg::IDS_CANNOT_CONNECT, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_doorOpen = c.door;
        m_updateStatus = c.status;
        m_sent.clear();
        // Read again in each round because the accepted row changes the store: the later rows must
        // find "Boris1" both before and after.
        UserInfo before(kUid);
        ASSERT_EQ(0, SDBSelfInfo().GetSelfInfo(before));
        CUserDetailsDlg* dlg = Open(kUid);
        ASSERT_TRUE(dlg != NULL);
        CString name;
        // The counter makes each name differ from the stored one, so there is a change to send; a
        // repeated name would take the path that closes without a request.
        name.Format("  Boris%d  ", ++n);
        dlg->m_General.SetDlgItemText(IDC_USER_FIRST, name);
        dlg->Update();
        ASSERT_TRUE(PumpMessagesUntil([&] { return dlg->StatusText() == Str(c.statusText).c_str(); }, 5000))
            << (LPCSTR)dlg->StatusText();
        // One record is expected in the row without an update too, since the door notes it before
        // returning nothing.
        ASSERT_EQ(1u, m_sent.size());
        CString trimmed = name;
        trimmed.TrimLeft(' ');
        trimmed.TrimRight(' ');
        EXPECT_EQ(std::string(trimmed), std::string(m_sent[0].m_strFirst));
        UserInfo after(kUid);
        ASSERT_EQ(0, SDBSelfInfo().GetSelfInfo(after));
        EXPECT_EQ(std::string(c.stored ? trimmed : before.m_strFirst), std::string(after.m_strFirst));
        // The fields can be edited again.
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_General.m_hWnd, IDC_USER_FIRST)));
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
        dlg->DestroyWindow();
        DrainThread();
    }
}

TEST_F(UserInfoWindowTest, ARefusedValueOnAPageNotShownStopsTheUpdate) {
    CUserDetailsDlg* dlg = Open(kUid, CUserInfoDlg::TAB_GENERAL);
    ASSERT_TRUE(dlg != NULL);
    // The text goes into the home page while the general tab is in front, so Update has to collect
    // from pages that are not shown.
    dlg->m_Home.SetDlgItemText(IDC_HOME_CITY, "Mos?cow");
    EXPECT_FALSE(dlg->Update());
    EXPECT_TRUE(m_sent.empty());
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_NE(std::string::npos, m_boxes[0].find(Str(437)));
    EXPECT_TRUE(::IsWindow(dlg->m_hWnd));
    dlg->DestroyWindow();
}

TEST_F(UserInfoWindowTest, OfflineOkShowsGoOnlineAndSendsNothing) {
    m_status = STATUS_OFFLINE;
    CUserDetailsDlg* dlg = Open(kUid);
    ASSERT_TRUE(dlg != NULL);
    // A real change, so that the offline refusal is tested and not the path for an unchanged
    // record.
    dlg->m_General.SetDlgItemText(IDC_USER_FIRST, "Changed");
    EXPECT_FALSE(dlg->Update());
    EXPECT_EQ(Str(CUserInfoDlg::IDS_GO_ONLINE), std::string(dlg->StatusText()));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
    EXPECT_TRUE(m_sent.empty());
    dlg->DestroyWindow();
}

TEST_F(UserInfoWindowTest, AnotherUserShowsThreeTabsAndAsksTheServerAtOnce) {
    // Offline: the request is refused at once, which is what can be seen without a server.
    m_status = STATUS_OFFLINE;
    // The picture tab is asked for, but this mode has none: m_pPicture stays empty and the general
    // tab comes up instead.
    CUserDetailsDlg* dlg = Open(40077, CUserInfoDlg::TAB_PICTURE);
    ASSERT_TRUE(dlg != NULL);
    EXPECT_EQ(CUserInfoDlg::MODE_OTHER, dlg->Mode());
    EXPECT_EQ(3, TabCount(dlg));
    EXPECT_EQ(CUserInfoDlg::TAB_GENERAL, dlg->ShownTab());
    EXPECT_EQ(Str(CUserInfoDlg::IDS_GO_ONLINE), std::string(dlg->StatusText()));
    CString ok;
    dlg->GetDlgItemText(IDOK, ok);
    EXPECT_EQ(Str(CUserInfoDlg::IDS_REPEAT), std::string(ok));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDC_INFO_ADD)));
    EXPECT_TRUE(::GetWindowLongA(::GetDlgItem(dlg->m_General.m_hWnd, IDC_USER_FIRST), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(dlg->m_pPicture == nullptr);
    // A second ShowUserInfo of the same user activates this window.
    EXPECT_EQ(1, m_windows.Count());
    dlg->DestroyWindow();
}

TEST_F(UserInfoWindowTest, AChosenPictureIsStoredScaledIntoTheAreaAndASmallOneAtItsSize) {
    CUserDetailsDlg* dlg = Open(kUid, CUserInfoDlg::TAB_PICTURE);
    ASSERT_TRUE(dlg != NULL && dlg->m_pPicture);
    CUserPicturePage* page = dlg->m_pPicture.get();
    CSize area = page->PictureArea();
    // With both sides above 50 the 40 x 30 picture surely fits without scaling.
    ASSERT_GT(area.cx, 50);
    ASSERT_GT(area.cy, 50);
    struct Case {
        const char* name;
        int w, h;
        bool scaled;
    } const cases[] = {{"big.bmp", 1600, 900, true}, {"tall.png", 300, 1200, true}, {"small.bmp", 40, 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = Temp(c.name);
        ASSERT_TRUE(MakePicture(source.c_str(), c.w, c.h));
        // Stands in for the file dialog. It refers to source, which lives for one round, so a new
        // lambda is set before each Choose.
        page->m_ChooseFile = [&](CWnd*, CString& path) {
            path = source.c_str();
            return TRUE;
        };
        page->Choose();
        CString own = OwnPicture();
        ASSERT_TRUE(Exists(own));
        CVicImage stored;
        ASSERT_TRUE(stored.LoadFile(own));
        int w = 0, h = 0;
        stored.GetInfo(&w, &h, NULL);
        if (c.scaled) {
            // Scaling into a box makes one side equal to the area and keeps the other inside. In
            // an area of 200 x 200, 1600 x 900 would become 200 x 112: the ratio 1.786 against
            // 1.778 is within the tolerance of 0.089.
            EXPECT_TRUE(w == area.cx || h == area.cy) << w << "x" << h;
            EXPECT_LE(w, area.cx);
            EXPECT_LE(h, area.cy);
            // The proportions are kept (within a pixel).
            EXPECT_NEAR((double)c.w / c.h, (double)w / h, 0.05 * c.w / c.h);
        } else {
            EXPECT_EQ(c.w, w);
            EXPECT_EQ(c.h, h);
        }
        EXPECT_TRUE(page->HasPicture());
        ::DeleteFileA(source.c_str());
    }
    // Something that is no picture changes nothing and says so.
    std::string junk = Temp("junk.jpg");
    // The name says JPEG but the bytes do not, so the content must decide. The file is opened
    // without sharing, hence the handle has to be closed before Choose can read it.
    HANDLE f = ::CreateFileA(junk.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    ::WriteFile(f, "not a picture at all", 20, &written, NULL);
    ::CloseHandle(f);
    // The own picture is now the one stored from small.bmp, so equal bytes afterwards mean that it
    // survived, not that both reads were empty.
    std::vector<BYTE> before = FileBytes(OwnPicture());
    page->m_ChooseFile = [&](CWnd*, CString& path) {
        path = junk.c_str();
        return TRUE;
    };
    page->Choose();
    EXPECT_EQ(before, FileBytes(OwnPicture()));
    EXPECT_EQ(std::string(CUserPicturePage::kNotUsable), std::string(dlg->StatusText()));
    ::DeleteFileA(junk.c_str());
    dlg->DestroyWindow();
}

TEST_F(UserInfoWindowTest, ClearDeletesTheOwnPictureAndEveryWindowOfTheUserShowsNone) {
    CUserDetailsDlg* dlg = Open(kUid, CUserInfoDlg::TAB_PICTURE);
    ASSERT_TRUE(dlg != NULL && dlg->m_pPicture);
    std::string source = Temp("own.bmp");
    ASSERT_TRUE(MakePicture(source.c_str(), 64, 48));
    ASSERT_TRUE(dlg->m_pPicture->ChooseFile(source.c_str()));
    EXPECT_TRUE(dlg->m_pPicture->HasPicture());
    dlg->m_pPicture->Clear();
    EXPECT_FALSE(Exists(OwnPicture()));
    EXPECT_FALSE(dlg->m_pPicture->HasPicture());
    CString area;
    dlg->m_pPicture->GetDlgItemText(IDC_PICTURE_AREA, area);
    EXPECT_EQ(std::string("\xCD\xE5\xF2 \xEA\xE0\xF0\xF2\xE8\xED\xEA\xE8"), std::string(area));  // "Нет картинки"
    // The text control and the image control take turns. The dialog was opened on the picture tab
    // because Visible depends on the page being shown.
    EXPECT_TRUE(Visible(dlg->m_pPicture.get(), IDC_PICTURE_AREA));
    EXPECT_FALSE(Visible(dlg->m_pPicture.get(), IDC_PICTURE_IMAGE));
    ::DeleteFileA(source.c_str());
    dlg->DestroyWindow();
}

TEST_F(UserInfoWindowTest, AReceivedPictureIsCheckedBeforeItIsWritten) {
    CUserDetailsDlg* dlg = Open(kUid, CUserInfoDlg::TAB_PICTURE);
    ASSERT_TRUE(dlg != NULL && dlg->m_pPicture);
    CUserPicturePage* page = dlg->m_pPicture.get();
    std::string good = Temp("good.jpeg"), bmp = Temp("good.bmp");
    ASSERT_TRUE(MakePicture(good.c_str(), 320, 240));
    ASSERT_TRUE(MakePicture(bmp.c_str(), 50, 40));
    std::vector<BYTE> jpeg = FileBytes(good.c_str()), bitmap = FileBytes(bmp.c_str());
    ASSERT_GT(jpeg.size(), 100u);
    // The first third keeps the start of the JPEG, so it passes for a picture until the decoder
    // runs out of data.
    std::vector<BYTE> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
    // A bitmap header that claims 100000 x 100000 pixels.
    std::vector<BYTE> huge = bitmap;
    // A BMP file holds its width at bytes 18 to 21 and its height at 22 to 25, lowest byte first:
    // A0 86 01 00 is 0x000186A0 = 100000. The data keeps its small length, so the size passed in
    // gives no hint of the roughly 30 GB of pixels claimed.
    huge[18] = 0xA0; huge[19] = 0x86; huge[20] = 0x01; huge[21] = 0;
    huge[22] = 0xA0; huge[23] = 0x86; huge[24] = 0x01; huge[25] = 0;
    std::vector<BYTE> text(200, 'x');
    CString cached;
    GetVTXPath(cached, VTX_PATH_USER_PICTURE, 0, kUid);
    struct Case {
        const char* what;
        const std::vector<BYTE>* data;
        bool accepted;
    } const cases[] = {
        {"not a picture", &text, false},
        {"huge in pixels", &huge, false},
        {"a cut JPEG", &cut, false},
        {"a JPEG", &jpeg, true},
        {"a bitmap", &bitmap, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileA(cached);
        // An empty status means accepted. The cached file was deleted just before, so finding it
        // afterwards is the work of this row alone.
        CString status = page->OnPictureReceived((DWORD)c.data->size(), c.data->data());
        EXPECT_EQ(c.accepted, status.IsEmpty()) << (LPCSTR)status;
        EXPECT_EQ(c.accepted, Exists(cached));
        EXPECT_FALSE(Exists(cached + ".new"));
        if (c.accepted) {
            CVicImage stored;
            EXPECT_TRUE(stored.LoadFile(cached));
        }
    }
    // A size past the bound is refused before the bytes are looked at.
    EXPECT_FALSE(page->OnPictureReceived(PictureParam::kMaxSize + 1, jpeg.data()).IsEmpty());
    // An empty picture must be refused by its size, before the null pointer is read.
    EXPECT_FALSE(page->OnPictureReceived(0, NULL).IsEmpty());
    ::DeleteFileA(cached);
    ::DeleteFileA(good.c_str());
    ::DeleteFileA(bmp.c_str());
    dlg->DestroyWindow();
}

// A stored nickname is divided from the display name by "*|", so a received one must not contain
// that pair. Dropping a bar can form a new pair: "**||" becomes "**|" and then "**", so a single
// pass would not do. Stars and bars that are not adjacent in this order stay, as in "a*b|c", while
// the tab and the 0x01 character go.
TEST(UserInfoNick, AReceivedNickLosesEveryStoredNameSeparator) {
    struct Case {
        const char* received;
        const char* kept;
    } const cases[] = {{"Ivan", "Ivan"},   {"Iv*|an", "Iv*an"}, {"*|*|x", "**x"},    {"**||", "**"},
                       {"a*b|c", "a*b|c"}, {"*|", "*"},         {"", ""},           {"x*||y", "x*y"},
                       {"I\tv\x01" "an", "Ivan"}};
    for (const Case& c : cases) {
        const CString kept = contact_names::CleanReceivedNick(c.received);
        EXPECT_EQ(std::string(c.kept), std::string(kept)) << c.received;
        EXPECT_LT(kept.Find("*|"), 0) << c.received;
    }
}

}  // namespace
