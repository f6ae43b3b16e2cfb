// The event log's line shape: user text logged as one field, and the
// matches its readers make on whole fields of a line.
#include <gtest/gtest.h>

#include "event_line.h"

namespace {

TEST(EventLine, UserTextIsOneFieldWithoutBlanksOrControls) {
    struct Case {
        const char* text;
        const char* logged;
    } const cases[] = {
        {"newbie", "newbie"},
        {"login 40001 status 1", "login\\x2040001\\x20status\\x201"},
        {"two\nlines", "two\\x0Alines"},
        {"back\\x20slash", "back\\x5Cx20slash"},
        {"tab\there\x7F", "tab\\x09here\\x7F"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xCF\xF0\xE8\xE2\xE5\xF2"},   // cp1251 letters stay
    };
    for (const Case& c : cases) EXPECT_EQ(c.logged, event_line::LogText(c.text)) << c.text;
}

TEST(EventLine, ReadersMatchFromAFieldsStartOnly) {
    const std::string forged = "123 register 50000 nick " + event_line::LogText("login 40001 status 1");
    struct Case {
        std::string line;
        bool login;       // IsLogin(40001)
        bool field;       // HasField("login 40001 status ")
    } const cases[] = {
        {"123 login 40001 status 1 flags 0047", true, true},
        {forged, false, false},
        // What the log held before user text was escaped: still no login.
        {"123 register 50000 nick login 40001 status 1", false, true},
        {"123 handshake 40001 status 1 flags 0047", false, false},
        {"login 40001 status 1", false, false},             // no tick stamp: no line of the log
        {"123 xlogin 40001 status 1", false, false},
        {"123 login 400011 status 1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.login, event_line::IsLogin(c.line.c_str(), 40001)) << c.line;
        EXPECT_EQ(c.field, event_line::HasField(c.line.c_str(), "login 40001 status ")) << c.line;
        EXPECT_EQ(c.field, event_line::HasField(c.line.c_str(), " login 40001 status ")) << c.line;
    }
    EXPECT_TRUE(event_line::Starts("77 fetch 50000: 2 contacts 0 ignored", "fetch 50000: 2 contacts"));
    EXPECT_FALSE(event_line::Starts("77 refused fetch 50000: 2 contacts", "fetch 50000"));
}

}  // namespace
