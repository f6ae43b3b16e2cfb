// The shape of one line of the stand-in's events.log, for the stand-in and
// for every reader of the log: "TICK EVENT", the event's fields separated by
// single blanks. Text from users goes in as one field with no blank or
// control byte in it (LogText), so a reader that matches from the event's
// start, or from a field's start, cannot be fooled by a nick.
// Plain C++, no system headers.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace event_line {

// User text as one field: blanks, control bytes, DEL and the backslash as \xHH.
inline std::string LogText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '\\') {
            char esc[5];
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The event of a line: what follows its tick stamp; NULL when the line has none.
inline const char* EventOf(const char* line) {
    const char* p = line;
    while (*p >= '0' && *p <= '9') ++p;
    return p != line && *p == ' ' ? p + 1 : NULL;
}

// The event begins with text.
inline bool Starts(const char* line, const std::string& text) {
    const char* e = EventOf(line);
    return e && strncmp(e, text.c_str(), text.size()) == 0;
}

// text stands in the event from the start of one of its fields (a blank
// that text begins with stands for that start).
inline bool HasField(const char* line, const std::string& text) {
    const char* e = EventOf(line);
    const char* t = text.c_str() + (text.compare(0, 1, " ") == 0 ? 1 : 0);
    if (!e) return false;
    for (const char* p = e; (p = strstr(p, t)) != NULL; ++p)
        if (p == e || p[-1] == ' ') return true;
    return false;
}

// The event that says the stand-in took uid as online.
inline bool IsLogin(const char* line, unsigned long uid) {
    return Starts(line, "login " + std::to_string(uid) + " status ");
}

}  // namespace event_line
