// The message editor on a real RichEdit20A: what it encodes from its content
// and what it shows of an encoded text.
#include <gtest/gtest.h>

#include <sigilon.h>
#include <tessel.h>

#include <string>
#include <vector>

#include "registry_snapshot.h"
#include "text/message_edit.h"
#include "wire/message_text_format.h"

namespace {

// Each test puts text into a live editor window and reads it back. It goes in encoded through
// SetMessageText or ShowMessageText, or bare through SetWindowText, and comes out as UTF-16
// through Content or encoded through GetMessageText. Packed and Unpacked translate bodies so that
// expectations can be written as wide strings, and message_text::Parse finds where the header
// block ends. The fixture fills the process default format before the editor takes it, and that
// order decides the format each test starts from.
const wchar_t kCyrillic[] = L"\x041f\x0440\x0438\x0432\x0435\x0442, world";

// The stream-out buffer counts bytes, so its size is halved to get UTF-16 units.
std::wstring Content(CMessageEdit& edit) {
    CMessageEdit::SOutBuffer out;
    edit.StreamOutUnicode(&out);
    return std::wstring(reinterpret_cast<const wchar_t*>(out.data), (size_t)out.size / 2);
}

// PackUnicode runs twice: without an output buffer it returns the byte count, then it fills a
// buffer of that size. The spare byte keeps the vector from being empty when nothing is needed.
// The CString gets an explicit length, because packed bytes may include zeros.
CString Packed(const std::wstring& text) {
    std::vector<WORD> units(text.begin(), text.end());
    int need = PackUnicode(units.data(), (int)units.size(), NULL, 0);
    std::vector<BYTE> out((size_t)need + 1);
    PackUnicode(units.data(), (int)units.size(), out.data(), need);
    return CString(reinterpret_cast<LPCSTR>(out.data()), need);
}

// The same two passes in reverse, with n counting 16-bit units and not bytes. The string is cut at
// the second call's result, which leaves out the spare unit.
std::wstring Unpacked(const CString& body) {
    BYTE* p = reinterpret_cast<BYTE*>(const_cast<char*>((LPCSTR)body));
    int n = UnpackUnicode(p, body.GetLength(), NULL, 0);
    std::vector<WORD> w((size_t)n + 1);
    n = UnpackUnicode(p, body.GetLength(), w.data(), n);
    return std::wstring(w.begin(), w.begin() + n);
}

class MessageEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "parent", WS_POPUP, 0, 0, 400, 300, NULL, NULL));
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 300, 200), &parent, 10));
        CHARFORMATA cf;
        memset(&cf, 0, sizeof cf);
        strcpy(cf.szFaceName, "Arial");
        cf.yHeight = 200;
        cf.bCharSet = 204;
        // The default must be filled before InitFormat; an editor that finds no valid default
        // falls back to the control's own font, as the DefaultFormat test shows.
        def.Assign(cf);
        edit.InitFormat();
    }
    // Destroying the parent takes the child editor's window with it, before the C++ members are
    // destroyed.
    void TearDown() override { parent.DestroyWindow(); }

    CString WindowText() {
        CString s;
        edit.GetWindowText(s);
        return s;
    }

    // Declared first, so it is built before the default format and the windows and destroyed after
    // them.
    RegistrySnapshot snap{{}, {"Prefs"}};
    SMessageCharFormat def{SMessageCharFormat::kProcessDefault};
    CWnd parent;
    CMessageEdit edit;
};

// In the last case the length byte 0x20 claims 32 bytes from offset 6, but the text has only 9
// bytes in all. The literal is split before "abc" because the hex escape would otherwise swallow
// those letters.
TEST_F(MessageEditTest, PlainAndUntaggedTextsShowAsTheyStand) {
    const struct {
        const char* encoded;
        const char* shown;
    } cases[] = {
        {"EN:hello", "hello"},
        {"hello", "hello"},  // no colon at byte 2: the whole text
        {"EN:", ""},
        {"XY:\x01\x20\x01" "abc", "abc"},  // block past the end: no block, body at 6, plain
    };
    for (const auto& c : cases) {
        // The editor is reused, so the "EN:" case also shows that the "hello" before it is
        // cleared.
        edit.SetMessageText(c.encoded);
        EXPECT_STREQ((LPCSTR)WindowText(), c.shown) << c.encoded;
        EXPECT_EQ(edit.GetFormat().yHeight, 200) << "the default format: " << c.encoded;
    }
}

TEST_F(MessageEditTest, PackedTextShowsInTheSendersFormatAtTheReadersHeight) {
    SMessageCharFormat sender;
    // The numbers are hexadecimal: SZ=190 is 400 twips and CO=ff,0,0 is a red of 255.
    ASSERT_TRUE(sender.FromText("FN=Courier New\nEF=BisU\nCO=ff,0,0\nSZ=190\nCS=cc\nPF=31\nCP=4e3\n"));
    CString encoded = CString("EN:") + Packed(kCyrillic);
    CMessageEdit::AddHeader(encoded, sender, FALSE);
    edit.SetMessageText(encoded);

    EXPECT_EQ(Content(edit), kCyrillic);
    SMessageCharFormat& own = edit.GetFormat();
    EXPECT_STREQ(own.szFaceName, "Courier New");
    EXPECT_EQ(own.yHeight, 200) << "400 twips shown at the reader's 200";
    EXPECT_EQ(own.crTextColor, RGB(0xff, 0, 0));
    CHARFORMATA shown;
    // Asks the control itself, so a format that was only recorded in GetFormat and not applied
    // would fail here.
    edit.GetDefaultCharFormat(shown);
    EXPECT_STREQ(shown.szFaceName, "Courier New");
    EXPECT_EQ(shown.yHeight, 200);
    EXPECT_NE(shown.dwEffects & CFE_BOLD, 0u);
}

// CO=100 is 256, too large for a colour byte, so the format is refused while the body must still
// be unpacked and shown.
TEST_F(MessageEditTest, ABrokenSenderFormatFallsBackToTheGivenDefault) {
    std::string block = "FN=Courier New\nEF=BisU\nCO=100,0,0\nSZ=190\nCS=cc\nPF=31\nCP=4e3\n";
    std::string text = "EN:\x01";
    // The length byte counts the block plus the empty line that ends it: 60 + 1 = 61. With the six
    // bytes before it, the body starts at offset 67.
    text += (char)(block.size() + 1);
    text += '\x01';
    text += block + "\n";
    CString encoded = CString(text.data(), (int)text.size()) + Packed(L"hi there");
    edit.ShowMessageText(encoded, TRUE, TRUE, def);
    EXPECT_EQ(Content(edit), L"hi there");
    EXPECT_STREQ(edit.GetFormat().szFaceName, "Arial");
}

// A full round trip: the block written must hold the format text the editor has now, and the body
// must unpack to the text that was shown.
TEST_F(MessageEditTest, EncodesWhatItShows) {
    CString encoded = CString("EN:") + Packed(kCyrillic);
    CMessageEdit::AddHeader(encoded, def, FALSE);
    edit.SetMessageText(encoded);

    CString out;
    edit.GetMessageText(out, TRUE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>((LPCSTR)out);
    message_text::Layout l = message_text::Parse(p, (size_t)out.GetLength());
    ASSERT_TRUE(l.hasBlock);
    std::string format;
    ASSERT_TRUE(message_text::FormatTextOf(p, (size_t)out.GetLength(), &format));
    EXPECT_EQ(format, std::string((LPCSTR)edit.GetFormat().m_strText));
    EXPECT_EQ(Unpacked(out.Mid((int)l.body)), kCyrillic);
}

TEST_F(MessageEditTest, LineBreaksOnlyGiveAnEmptyBodyBehindTheHeader) {
    edit.SetWindowText("\r\n\r\n\r\n");
    CString out;
    edit.GetMessageText(out, TRUE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>((LPCSTR)out);
    message_text::Layout l = message_text::Parse(p, (size_t)out.GetLength());
    ASSERT_TRUE(l.hasBlock) << "tag and header block even for an empty body";
    // A body offset equal to the length means that nothing follows the block.
    EXPECT_EQ(l.body, (size_t)out.GetLength());
    EXPECT_EQ(out.Left(4), CString("EN:\x01"));

    // Filled first, so that an empty window afterwards proves the empty body replaced the old
    // text.
    edit.SetWindowText("something");
    edit.SetMessageText(out);
    EXPECT_STREQ((LPCSTR)WindowText(), "");
}

// The two forms trim differently. Plain output loses spaces and line breaks at both ends; packed
// output loses the leading line breaks and everything blank at the end, but keeps the two spaces
// before "hi".
TEST_F(MessageEditTest, TrimsTheEnds) {
    edit.SetWindowText("\r\n\r\n  hi there \r\n ");
    CString out;
    edit.GetMessageText(out, FALSE);
    EXPECT_STREQ((LPCSTR)out, "EN:hi there");
    edit.GetMessageText(out, TRUE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>((LPCSTR)out);
    message_text::Layout l = message_text::Parse(p, (size_t)out.GetLength());
    EXPECT_EQ(Unpacked(out.Mid((int)l.body)), L"  hi there");
}

TEST_F(MessageEditTest, NickFromTheHeader) {
    std::string text = message_text::AddHeader("EN:body", (LPCSTR)def.m_strText, "alice");
    CString nick;
    ASSERT_TRUE(CMessageEdit::GetNickFromText(CString(text.data(), (int)text.size()), nick));
    EXPECT_STREQ((LPCSTR)nick, "alice");
    // Without the \x01 that opens a block, an NN line is ordinary body text and gives no nick.
    EXPECT_FALSE(CMessageEdit::GetNickFromText("EN:NN=alice\n\n", nick));
}

// A directory that knows one protocol level for everybody.
class ProtocolDirectory : public IPeerDirectory {
public:
    BYTE protocol = 0;
    void GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const override {
        *out = DynamicUserInfo();
        // Set after the whole record is reset, so the fields not named here keep their default
        // values.
        out->m_dwUID = uid;
        out->m_bProtocol = protocol;
    }
    BYTE GetUserStatus(DWORD) const override { return 2; }
    BOOL IsInContactList(DWORD) const override { return TRUE; }
    std::unique_ptr<CryptoKey> NewPeerKey(DWORD) const override { return nullptr; }
    void SetConnectState(DWORD, DWORD) override {}
    void ApplyStatusList(CStatusList&) override {}
    void UpdateUserInfo(const UserInfo*) override {}
};

// Levels 0 and 1 get the plain form, 2 and up the packed one. The level changes between calls on
// one editor, so it has to be looked up for each message.
TEST_F(MessageEditTest, TheRecipientsProtocolChoosesTheForm) {
    ProtocolDirectory directory;
    edit.SetWindowText("hi");
    CString out;
    edit.GetMessageTextFor(out, 24001);
    EXPECT_STREQ((LPCSTR)out, "EN:hi") << "no directory: plain";
    edit.SetPeerDirectory(&directory);
    const struct {
        BYTE protocol;
        bool packed;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        directory.protocol = c.protocol;
        edit.GetMessageTextFor(out, 24001);
        const unsigned char* p = reinterpret_cast<const unsigned char*>((LPCSTR)out);
        EXPECT_EQ(message_text::Parse(p, (size_t)out.GetLength()).hasBlock, c.packed) << (int)c.protocol;
        if (!c.packed) EXPECT_STREQ((LPCSTR)out, "EN:hi") << (int)c.protocol;
    }
}

// Works without the fixture, which would have filled the default already. Here it is still empty
// when the first editor runs InitFormat, so that call must fill it from the control.
TEST(DefaultFormat, FirstEditorFallsBackToTheControlsFont) {
    RegistrySnapshot snap({}, {"Prefs"});
    SMessageCharFormat def(SMessageCharFormat::kProcessDefault);
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "parent", WS_POPUP, 0, 0, 400, 300, NULL, NULL));
    CMessageEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | ES_MULTILINE, CRect(0, 0, 300, 200), &parent, 10));
    edit.InitFormat();
    EXPECT_TRUE(def.m_bValid);
    EXPECT_EQ(def.yHeight, 200);
    EXPECT_EQ(def.crTextColor, RGB(0, 0, 0));
    EXPECT_NE(def.szFaceName[0], '\0') << "the control's own face";
    EXPECT_EQ(&SMessageCharFormat::Default(), &def);

    // A stored default wins for the next process (here: a fresh default).
    def.yHeight = 300;
    def.Save();
    // Built after Save and never assigned, so a height of 300 can come only from the stored
    // format; the control's font would give 200.
    SMessageCharFormat next(SMessageCharFormat::kProcessDefault);
    CMessageEdit second;
    ASSERT_TRUE(second.Create(WS_CHILD | ES_MULTILINE, CRect(0, 0, 300, 200), &parent, 11));
    second.InitFormat();
    EXPECT_EQ(second.GetFormat().yHeight, 300);
    parent.DestroyWindow();
}

}  // namespace
