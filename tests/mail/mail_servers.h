// The servers of tests/mail/servers.sh, read from the file it writes
// (VANTRY_MAIL_INFO), and mail dropped into their Maildirs.
#pragma once

#include <string>

namespace mailtest {

// The port of a server by its name in the file, 0 with the reason in why.
unsigned short Port(const char* name, std::string* why);
std::string Value(const char* name);
// A port nothing listens on.
unsigned short ClosedPort();
// Puts a new mail with this subject into user's Maildir; FALSE when it
// cannot be written.
bool DropMail(const char* user, const std::string& subject);

}  // namespace mailtest

#define REQUIRE_PORT(var, name)                  \
    std::string why_##var;                       \
    unsigned short var = mailtest::Port(name, &why_##var); \
    if (var == 0) GTEST_SKIP() << why_##var
