/*
 * Looks up test servers in a file of name and value pairs and drops mail into their boxes. The
 * file is read once, on the first lookup, and the outcome stays for the whole process. A failure
 * to read it is kept as text that Port hands to its caller, while Value just gives an empty
 * string.
 */
#include "mail_servers.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

namespace mailtest {

namespace {
struct Info {
    std::map<std::string, std::string> values;
    std::string error;
    Info() {
        const char* path = std::getenv("VANTRY_MAIL_INFO");
        if (path == NULL || *path == 0) {
            error = "VANTRY_MAIL_INFO is not set: run through ctest, or start tests/mail/servers.sh start DIR "
                    "and set VANTRY_MAIL_INFO=DIR/ports";
            return;
        }
        std::ifstream in(path);
        if (!in) {
            error = std::string("cannot read ") + path;
            return;
        }
        // Pairs split at whitespace, so a value cannot hold a blank, and a name listed twice keeps
        // its last value.
        std::string name, value;
        while (in >> name >> value) values[name] = value;
    }
};

const Info& TheInfo() {
    static Info info;
    return info;
}
}  // namespace

std::string Value(const char* name) {
    auto it = TheInfo().values.find(name);
    return it == TheInfo().values.end() ? std::string() : it->second;
}

unsigned short Port(const char* name, std::string* why) {
    if (!TheInfo().error.empty()) {
        *why = TheInfo().error;
        return 0;
    }
    std::string v = Value(name);
    if (v.empty() || v == "absent" || v == "failed") {
        *why = std::string(name) + ": " + (v.empty() ? "not listed" : v);
        return 0;
    }
    return (unsigned short)std::atoi(v.c_str());
}

unsigned short ClosedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, so the system picks a free one, which getsockname reads
    // back before the socket is closed.
    bind(s, (sockaddr*)&a, sizeof(a));
    int len = sizeof(a);
    getsockname(s, (sockaddr*)&a, &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

bool DropMail(const char* user, const std::string& subject) {
    static LONG counter = 0;
    std::string dir = Value("maildir");
    if (dir.empty()) return false;
    char name[128];
    // The counter tells apart mails of the same second, the process id those of parallel test
    // runs.
    wsprintfA(name, "%lu.M%luP%lu.vantrytest", (unsigned long)time(NULL), (unsigned long)InterlockedIncrement(&counter),
              (unsigned long)GetCurrentProcessId());
    std::string tmp = dir + "/" + user + "/Maildir/tmp/" + name;
    // Written in full under tmp, then renamed into new, so a server scanning new does not meet a
    // half-written mail.
    std::string fresh = dir + "/" + user + "/Maildir/new/" + name;
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f == NULL) return false;
    fprintf(f, "From: tester@example.org\r\nTo: %s@localhost\r\nSubject: %s\r\nDate: Sat, 19 Dec 2026 12:00:00 +0000\r\n\r\nbody\r\n",
            user, subject.c_str());
    fclose(f);
    return MoveFileA(tmp.c_str(), fresh.c_str()) != FALSE;
}

}  // namespace mailtest
