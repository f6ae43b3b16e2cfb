// The skinned message box: buttons, default, focus, close and icon as a
// table; Escape and the caption's close; the lines; the captions through
// each entry; the owner rules, nesting and CloseMessageBox.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialog_test_ids.h"
#include "skin_message_box.h"

using namespace dlgtest;

namespace {

// A shown skinned dialog that owns the boxes.
class BoxTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why TearDown looks at
    // the handle before destroying the window.
    void SetUp() override {
        ASSERT_TRUE(host.Create(IDD_CHILD_HOST, NULL));
        host.SetWindowPos(NULL, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        Pump(30);
    }
    void TearDown() override {
        if (host.m_hWnd)
            host.DestroyWindow();
    }
    SkinDialog host{IDD_CHILD_HOST, NULL};
};

// Returns the shown buttons as they stand on screen, from left to right. It probes the ids from
// IDOK (1) to IDNO (7) and sorts them by left edge, because the screen order is not the numeric
// one: MB_YESNOCANCEL is expected as 6, 7, 2.
std::vector<UINT> VisibleButtons(SkinMessageBoxDlg* box) {
    std::vector<std::pair<int, UINT>> seen;
    for (UINT id = IDOK; id <= IDNO; ++id) {
        HWND b = ::GetDlgItem(box->m_hWnd, id);
        if (b && ::IsWindowVisible(b)) {
            RECT r;
            ::GetWindowRect(b, &r);
            seen.push_back({r.left, id});
        }
    }
    std::sort(seen.begin(), seen.end());
    std::vector<UINT> ids;
    for (auto& p : seen)
        ids.push_back(p.second);
    return ids;
}

// Gives an empty string for a window without text, and at most 255 characters of a longer one.
CString WindowText(HWND w) {
    char buf[256] = "";
    ::GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

}  // namespace

// One row of the button table. The order of buttons matters twice: it is compared with the order
// on screen, and its index picks the expected default button.
struct ButtonCase {
    UINT type;
    std::vector<UINT> buttons;
    // FALSE expects both signs of a blocked close: SC_CLOSE missing from the system menu and
    // m_bCloseDisabled set.
    BOOL closeAllowed;
};

class ButtonTable : public BoxTest, public ::testing::WithParamInterface<ButtonCase> {};

// Opens the box three times for each type, once for each default-button flag. The step records
// what it sees while the box is up, and the checks follow after the modal call has returned.
TEST_P(ButtonTable, ButtonsDefaultFocusAndClose) {
    const ButtonCase& c = GetParam();
    for (UINT def : {0u, (UINT)MB_DEFBUTTON2, (UINT)MB_DEFBUTTON3}) {
        size_t n = c.buttons.size();
        // A flag that names a button the box lacks falls back to the first one, not to the last:
        // MB_DEFBUTTON3 with MB_YESNO has n = 2 and gives 0. With three buttons it gives 2.
        size_t want = def == MB_DEFBUTTON2 && n >= 2 ? 1 : def == MB_DEFBUTTON3 && n >= 3 ? 2 : 0;
        std::vector<UINT> shown;
        UINT defId = 0;
        HWND focus = NULL, wantFocus = NULL;
        BOOL hasCloseItem = TRUE, closeDisabled = FALSE;
        BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
            if (!box)
                return FALSE;
            shown = VisibleButtons(box);
            // Exactly one button may have the default style. A second one turns defId into 0xFFFF,
            // which equals no expected id, so the comparison after the box fails.
            for (UINT id : shown)
                if ((::GetWindowLongA(::GetDlgItem(box->m_hWnd, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    defId = defId ? 0xFFFF : id;
            focus = ::GetFocus();
            // Type 0x0E has an empty list, where even index 0 would read past the end; the default
            // and focus checks below are skipped for the same reason.
            if (n > 0)
                wantFocus = ::GetDlgItem(box->m_hWnd, c.buttons[want]);
            // GetMenuState answers -1 for a missing item, so this tells a removed Close item from
            // one that is merely greyed.
            hasCloseItem = ::GetMenuState(::GetSystemMenu(box->m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND) != (UINT)-1;
            closeDisabled = box->m_bCloseDisabled;
            // 99 is the id of none of the buttons, so getting it back shows that this step ended
            // the box.
            box->EndDialog(99);
            return TRUE;
        }});
        EXPECT_EQ(99, host.SkinMessageBox("Choose", "Buttons", c.type | def));
        EXPECT_EQ(1u, driver.Done());
        EXPECT_EQ(c.buttons, shown) << "type " << c.type << " def " << def;
        if (n > 0) {
            EXPECT_EQ(c.buttons[want], defId) << "type " << c.type << " def " << def;
            EXPECT_EQ(wantFocus, focus) << "type " << c.type << " def " << def;
        }
        EXPECT_EQ(c.closeAllowed, hasCloseItem) << "type " << c.type;
        EXPECT_EQ(!c.closeAllowed, closeDisabled) << "type " << c.type;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ButtonTable,
    ::testing::Values(ButtonCase{MB_OK, {IDOK}, TRUE}, ButtonCase{MB_OKCANCEL, {IDOK, IDCANCEL}, TRUE},
                      ButtonCase{MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, FALSE},
                      ButtonCase{MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, TRUE},
                      ButtonCase{MB_YESNO, {IDYES, IDNO}, FALSE}, ButtonCase{MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, TRUE},
                      ButtonCase{0x0E, {}, TRUE}));

TEST_F(BoxTest, IconByTheIconBits) {
    // The last row, 0x50, equals none of the four icon flags and must look like a box with no icon
    // bits: control hidden, no icon set.
    struct {
        UINT bits;
        LPCSTR icon;
    } cases[] = {{0, NULL},
                 {MB_ICONHAND, IDI_HAND},
                 {MB_ICONQUESTION, IDI_QUESTION},
                 {MB_ICONEXCLAMATION, IDI_EXCLAMATION},
                 {MB_ICONASTERISK, IDI_ASTERISK},
                 {0x50, NULL}};
    for (auto& c : cases) {
        HICON shown = NULL;
        BOOL visible = FALSE;
        BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
            if (!box)
                return FALSE;
            HWND icon = ::GetDlgItem(box->m_hWnd, IDC_SKIN_BOX_ICON);
            visible = ::IsWindowVisible(icon);
            shown = (HICON)::SendMessageA(icon, STM_GETICON, 0, 0);
            box->EndDialog(IDOK);
            return TRUE;
        }});
        host.SkinMessageBox("Icon", "Icon", MB_OK | c.bits);
        EXPECT_EQ(c.icon != NULL, visible) << c.bits;
        // Handles can be compared directly because LoadIcon returns the same shared handle each
        // time for a system icon.
        EXPECT_EQ(c.icon ? ::LoadIconA(NULL, c.icon) : NULL, shown) << c.bits;
    }
}

// Tries three ways out of a Yes/No box at once: the cancel command, the caption's close and the
// Escape key. Had one of them worked, the box would have ended before the last step could answer
// it with IDNO.
TEST_F(BoxTest, EscapeAndCaptionCloseAreIgnoredByYesNo) {
    BoxDriver driver({[](SkinMessageBoxDlg* box, HWND) {
                          if (!box)
                              return FALSE;
                          // The messages are posted and so handled after this step returns. Posted
                          // messages are retrieved before WM_TIMER, so by the next tick they have
                          // gone through, and the second step then finds the box still open.
                          box->PostMessage(WM_COMMAND, IDCANCEL, 0);
                          box->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
                          ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                          return TRUE;
                      },
                      [](SkinMessageBoxDlg* box, HWND) { return box != NULL; },
                      Answer(IDNO)});
    EXPECT_EQ(IDNO, host.SkinMessageBox("Sure?", "Question", MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(3u, driver.Done());
}

// The same caption close gives two answers: IDOK where OK is the sole button, IDCANCEL where the
// box has a Cancel button.
TEST_F(BoxTest, OkBoxClosedByTheCaptionAnswersOk) {
    BoxDriver driver({[](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        box->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }});
    EXPECT_EQ(IDOK, host.SkinMessageBox("Done", "Info", MB_OK));
    // The first driver has used up its step but lives until the test ends. This one replaces it as
    // the receiver of the ticks, and being made later it is destroyed first.
    BoxDriver cancel({[](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        box->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }});
    EXPECT_EQ(IDCANCEL, host.SkinMessageBox("Go on?", "Info", MB_OKCANCEL));
}

// Covers how text becomes lines. Ten lines keep the first seven and drop the rest; a run of CR and
// LF characters counts as one break; breaks at either end add no empty line; and an ampersand
// stays in the text as it is.
TEST_F(BoxTest, LinesAtMostSevenBreaksMergedWideLineCut) {
    struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", {"1", "2", "3", "4", "5", "6", "7"}},
        {"first\r\n\r\nsecond", {"first", "second"}},
        {"\r\nlead & trail\n\r", {"lead & trail"}},
        {"", {}},
    };
    for (auto& c : cases) {
        std::vector<std::string> got;
        // Starts at -1 because the empty text expects a height of 0 (line height times no lines),
        // which an initial 0 would match even if the step had not run.
        int height = -1, lineHeight = 0;
        BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
            if (!box)
                return FALSE;
            for (int i = 0; i < box->LineCount(); ++i)
                got.push_back((LPCSTR)box->LineText(i));
            height = box->TextRect().Height();
            lineHeight = box->LineHeight();
            box->EndDialog(IDOK);
            return TRUE;
        }});
        host.SkinMessageBox(c.text, "Lines", MB_OK);
        EXPECT_EQ(c.lines, got) << c.text;
        EXPECT_EQ(lineHeight * (int)c.lines.size(), height) << c.text;
    }
    // Without a blank there is nowhere to break this line, so its width must be cut at the limit.
    std::string wide(600, 'W');
    int width = 0;
    CRect client;
    BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        width = box->TextRect().Width();
        box->GetClientRect(&client);
        box->EndDialog(IDOK);
        return TRUE;
    }});
    host.SkinMessageBox(wide.c_str(), "Wide", MB_OK);
    // Two thirds of the screen, multiplied before dividing to keep the integer result exact: 1920
    // gives 1280, whereas 2 / 3 taken first would be 0.
    EXPECT_EQ(::GetSystemMetrics(SM_CXSCREEN) * 2 / 3, width);
    EXPECT_LT(client.Width(), ::GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(BoxTest, AWideLineWithBlanksBreaksAtThemAndIsReadWhole) {
    // A head line, then one of many words far wider than the box.
    std::string words;
    // The words are numbered and therefore all different, so a lost, repeated or swapped one shows
    // up when the lines are joined again.
    for (int i = 0; i < 60; ++i)
        words += (i ? " word" : "word") + std::to_string(i);
    const std::string text = "Head line.\n" + words;
    std::vector<std::string> got;
    int width = 0, widest = 0;
    BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        width = box->TextRect().Width();
        HDC dc = ::GetDC(box->m_hWnd);
        // A DC from GetDC starts with the system font, whose widths would not fit the comparison
        // with the text area. The old font goes back in before the DC is released.
        HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        for (int i = 0; i < box->LineCount(); ++i) {
            CString line = box->LineText(i);
            got.push_back((LPCSTR)line);
            SIZE size = {};
            ::GetTextExtentPoint32A(dc, line, line.GetLength(), &size);
            widest = std::max(widest, (int)size.cx);
        }
        ::SelectObject(dc, old);
        ::ReleaseDC(box->m_hWnd, dc);
        box->EndDialog(IDOK);
        return TRUE;
    }});
    host.SkinMessageBox(text.c_str(), "Words", MB_OK);
    // The head line plus at least two pieces of the long one.
    ASSERT_GE(got.size(), 3u) << "the long line was not broken";
    EXPECT_LE((int)got.size(), SkinMessageBoxDlg::kMaxLines);
    EXPECT_EQ("Head line.", got[0]);
    std::string joined;
    // Puts the pieces of the long line together again with one blank at each break, which must
    // restore the text exactly. Pieces "word0 word1" and "word2" give the original back, while a
    // word cut in two would return with a blank inside it. Index 0 is the head line and stays out.
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_NE(' ', got[i].front()) << "a line starts with the blank it broke at";
        joined += (i > 1 ? " " : "") + got[i];
    }
    EXPECT_EQ(words, joined) << "a word was lost or cut";
    EXPECT_LE(widest, width);
    // At most the limit, not equal to it as for the unbroken line: breaking at blanks can leave
    // every line narrower.
    EXPECT_LE(width, ::GetSystemMetrics(SM_CXSCREEN) * 2 / 3);
}

TEST_F(BoxTest, NullTextShowsAnEmptyBox) {
    // -1 differs from the expected 0, so the count must have come from the box.
    int lines = -1;
    BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        lines = box->LineCount();
        box->EndDialog(IDOK);
        return TRUE;
    }});
    EXPECT_EQ(IDOK, host.SkinMessageBox(NULL, "Empty", MB_OK));
    EXPECT_EQ(0, lines);
}

// A missing caption is replaced differently by each way in: some calls give VTX, others the
// application's name. Each block has its own driver, gone before the next block makes one.
TEST_F(BoxTest, NullCaptionThroughEachEntry) {
    CString caption;
    // Takes a skinned or a system box alike, so these cases check the caption and not the kind of
    // box.
    auto read = [&](SkinMessageBoxDlg* box, HWND system) {
        caption = WindowText(box ? box->m_hWnd : system);
        ::PostMessageA(box ? box->m_hWnd : system, WM_COMMAND, IDOK, 0);
        return TRUE;
    };
    {
        BoxDriver d({read});
        // Falls back to VTX although it has an owner.
        ShowSkinMessageBox("x", NULL, MB_OK, &host);
        EXPECT_STREQ("VTX", caption);
    }
    {
        BoxDriver d({read});
        // The dialog's own method uses the application's name, set where theTestApp is built.
        host.SkinMessageBox("x", NULL, MB_OK);
        EXPECT_STREQ("Dialog tests", caption);
    }
    {
        BoxDriver d({read});
        // With a skinned owner this gives the same caption as the owner's own method.
        ShowMessageBox("x", NULL, MB_OK, &host);
        EXPECT_STREQ("Dialog tests", caption);
    }
    {
        // No owner: the system box, with the caption given or string 713.
        BoxDriver d({read});
        ShowMessageBox("x", NULL, MB_OK, NULL);
        EXPECT_STREQ("VTX", caption);
    }
    {
        BoxDriver d({read});
        ShowMessageBox("x", "Given", MB_OK, NULL);
        EXPECT_STREQ("Given", caption);
    }
    {
        BoxDriver d({read});
        ShowSkinMessageBox("x", NULL, MB_OK, NULL);
        EXPECT_STREQ("VTX", caption);
    }
}

TEST_F(BoxTest, OwnerRules) {
    // A gone owner: the type's negative answer, nothing shown.
    HWND dead = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ::DestroyWindow(dead);
    CWnd gone;
    gone.m_hWnd = dead;
    SkinDialog closed(IDD_CHILD_HOST, NULL);  // never made
    struct {
        UINT type;
        int answer;
    } cases[] = {{MB_YESNO, IDNO},         {MB_ABORTRETRYIGNORE, IDABORT}, {MB_OK, IDOK},
                 {MB_OKCANCEL, IDCANCEL},  {MB_YESNOCANCEL, IDCANCEL},     {MB_RETRYCANCEL, IDCANCEL}};
    {
        // This step is expected not to run. A count of 0 at the end shows that the twelve calls
        // below answered without opening a box.
        BoxDriver d({Answer(IDYES)});
        for (auto& c : cases) {
            EXPECT_EQ(c.answer, ShowMessageBox("x", "y", c.type, &gone)) << c.type;
            EXPECT_EQ(c.answer, closed.SkinMessageBox("x", "y", c.type)) << c.type;
        }
        // Longer than two of the driver's 40 ms timer periods, so a box left showing would be
        // found before the count is read.
        Pump(100);
        EXPECT_EQ(0u, d.Done());
    }
    // CWnd's destructor destroys a window whose handle is still set, so the dead handle is taken
    // out first.
    gone.m_hWnd = NULL;

    // A plain owner: the system box over it.
    CDialog plain;
    ASSERT_TRUE(plain.Create(IDD_FIXED, NULL));
    HWND systemOwner = NULL;
    // Starts as TRUE so that the expected FALSE has to come from the step.
    BOOL skinned = TRUE;
    BoxDriver d({[&](SkinMessageBoxDlg* box, HWND system) {
        skinned = box != NULL;
        systemOwner = ::GetWindow(system, GW_OWNER);
        ::PostMessageA(system, WM_COMMAND, IDYES, 0);
        return TRUE;
    }});
    EXPECT_EQ(IDYES, ShowMessageBox("x", "y", MB_YESNO, &plain));
    EXPECT_FALSE(skinned);
    EXPECT_EQ(plain.m_hWnd, systemOwner);
    plain.DestroyWindow();

    // A skinned owner knows its box while it runs, and only then.
    CWnd* during = NULL;
    HWND boxOwner = NULL;
    BoxDriver s({[&](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        // Read while the box is up, since the owner's pointer is NULL again once the call returns.
        during = host.m_pMessageBox;
        boxOwner = ::GetWindow(box->m_hWnd, GW_OWNER);
        box->EndDialog(IDRETRY);
        return TRUE;
    }});
    EXPECT_EQ(IDRETRY, ShowMessageBox("x", "y", MB_RETRYCANCEL, &host));
    EXPECT_NE(nullptr, during);
    EXPECT_EQ(host.m_hWnd, boxOwner);
    EXPECT_EQ(nullptr, host.m_pMessageBox);
}

// The first step opens a second box and blocks inside it, so the second step runs in the inner
// modal loop while the first is unfinished. The inner box ends with IDCANCEL, the first step
// resumes and ends the outer one with IDYES. The differing answers show that each call got its own
// result.
TEST_F(BoxTest, NestedBoxGivesTheOuterOneBack) {
    CWnd* outer = NULL;
    CWnd* inner = NULL;
    CWnd* afterInner = NULL;
    int innerResult = 0;
    BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
                          if (!box)
                              return FALSE;
                          outer = box;
                          innerResult = host.SkinMessageBox("inner", "Inner", MB_OKCANCEL);
                          // The inner box is over but the outer one is still running, so the host
                          // must point to the outer box again and not to NULL.
                          afterInner = host.m_pMessageBox;
                          box->EndDialog(IDYES);
                          return TRUE;
                      },
                      [&](SkinMessageBoxDlg* box, HWND) {
                          // A tick may still find the outer box before the inner one is visible.
                          // Returning FALSE then repeats this step at the next tick.
                          if (!box || box == outer)
                              return FALSE;
                          inner = host.m_pMessageBox;
                          EXPECT_EQ(box, inner);
                          box->EndDialog(IDCANCEL);
                          return TRUE;
                      }});
    EXPECT_EQ(IDYES, host.SkinMessageBox("outer", "Outer", MB_YESNO));
    EXPECT_EQ(IDCANCEL, innerResult);
    EXPECT_NE(nullptr, inner);
    EXPECT_NE(outer, inner);
    EXPECT_EQ(outer, afterInner);
    EXPECT_EQ(nullptr, host.m_pMessageBox);
}

// Closing from the owner's side gives the type's refusal: No for Yes/No, Abort for
// Abort/Retry/Ignore, Cancel where there is one, and OK for a box that has nothing else.
TEST_F(BoxTest, CloseMessageBoxEndsWithTheNegativeAnswer) {
    struct {
        UINT type;
        int answer;
    } cases[] = {{MB_YESNO, IDNO}, {MB_ABORTRETRYIGNORE, IDABORT}, {MB_OK, IDOK}, {MB_YESNOCANCEL, IDCANCEL}};
    for (auto& c : cases) {
        BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
            if (!box)
                return FALSE;
            host.CloseMessageBox();
            return TRUE;
        }});
        EXPECT_EQ(c.answer, host.SkinMessageBox("Close me", "Close", c.type)) << c.type;
        EXPECT_EQ(nullptr, host.m_pMessageBox);
    }
    host.CloseMessageBox();  // none open: nothing happens
}

TEST_F(BoxTest, TemplateTextsAreTheProgramsOwn) {
    std::vector<std::wstring> texts;
    BoxDriver driver({[&](SkinMessageBoxDlg* box, HWND) {
        if (!box)
            return FALSE;
        // Reads all seven buttons of the template, including those an MB_OK box keeps hidden.
        // Their ids run from 1 to 7, so want[i] belongs to id i + 1.
        for (UINT id = IDOK; id <= IDNO; ++id) {
            // Read as UTF-16, since the ANSI call would turn the Cyrillic captions into text that
            // depends on the system's code page.
            wchar_t buf[64] = L"";
            ::GetWindowTextW(::GetDlgItem(box->m_hWnd, id), buf, 64);
            texts.push_back(buf);
        }
        box->EndDialog(IDOK);
        return TRUE;
    }});
    host.SkinMessageBox("x", "y", MB_OK);
    const wchar_t* want[] = {L"OK", L"Закрыть", L"Прервать", L"Повтор", L"Игнорировать", L"Да", L"Нет"};
    ASSERT_EQ(7u, texts.size());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::wstring(want[i]), texts[i]) << i;
}
