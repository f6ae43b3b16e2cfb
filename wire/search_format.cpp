/*
 * Turns typed search text into a LIKE pattern and matches such patterns against a subject in
 * memory. Text goes through Trim and then MakePattern, which escapes LIKE's own characters in
 * brackets. LikeMatch has Tokenize split the pattern and then walks the tokens over the subject.
 * Tokenize reads the same bracket form that MakePattern writes, so the two must change together.
 */
#include "wire/search_format.h"

#include <vector>

namespace user_search {

bool IsKnownType(uint32_t type) {
    switch (type) {
    case TYPE_UID: case TYPE_NICK: case TYPE_FIRST: case TYPE_LAST: case TYPE_EMAIL:
    case TYPE_COMPANY: case TYPE_CITY: case TYPE_COUNTRY: case TYPE_GENDER: case TYPE_ONLINE:
        return true;
    default:
        return false;
    }
}

bool IsTextType(uint32_t type) {
    return type == TYPE_NICK || type == TYPE_FIRST || type == TYPE_LAST || type == TYPE_EMAIL ||
           type == TYPE_COMPANY || type == TYPE_CITY;
}

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// White space alone gives an empty string, which MakePattern reports as PATTERN_EMPTY.
std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) ++b;
    while (e > b && IsSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

PatternResult MakePattern(const std::string& text, std::string* pattern) {
    pattern->clear();
    if (text.empty()) return PATTERN_EMPTY;
    if (text.find("**") != std::string::npos || text.find("?*") != std::string::npos ||
        text.find("*?") != std::string::npos)
        return PATTERN_REFUSED;
    if (text.find_first_not_of("*?") == std::string::npos) return PATTERN_REFUSED;
    // For example, "A*_1" becomes "A%[_]1".
    for (char c : text) {
        switch (c) {
        case '%': *pattern += "[%]"; break;
        case '*': *pattern += '%'; break;
        case '?': *pattern += '_'; break;
        case '[': *pattern += "[[]"; break;
        case ']': *pattern += "[]]"; break;
        case '_': *pattern += "[_]"; break;
        default: *pattern += c; break;
        }
    }
    return PATTERN_OK;
}

namespace {

enum TokenKind { ANY_RUN, ANY_ONE, LITERAL };
struct Token {
    TokenKind kind;
    char c;
};

bool Tokenize(const std::string& p, std::vector<Token>& out) {
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '%') {
            out.push_back({ANY_RUN, 0});
        } else if (c == '_') {
            out.push_back({ANY_ONE, 0});
        } else if (c == '[') {
            // The middle character is taken unseen, so "[]]" is a literal ']', while "[ab]" and a
            // lone '[' fail.
            if (i + 2 >= p.size() || p[i + 2] != ']') return false;
            out.push_back({LITERAL, p[i + 1]});
            i += 2;
        } else {
            out.push_back({LITERAL, c});
        }
    }
    return true;
}

}  // namespace

bool IsWellFormed(const std::string& pattern) {
    std::vector<Token> t;
    return !pattern.empty() && Tokenize(pattern, t);
}

bool LikeMatch(const std::string& pattern, const std::string& subject) {
    std::vector<Token> t;
    if (!Tokenize(pattern, t)) return false;
    // The usual wildcard walk: on a mismatch go back to the last run and let
    // it take one character more.
    size_t pi = 0, si = 0, starP = (size_t)-1, starS = 0;
    while (si < subject.size()) {
        if (pi < t.size() && t[pi].kind == ANY_RUN) {
            starP = pi++;
            starS = si;
        } else if (pi < t.size() && (t[pi].kind == ANY_ONE || t[pi].c == subject[si])) {
            ++pi;
            ++si;
        } else if (starP != (size_t)-1) {
            // Pattern "%AB" on "AAB": the run first takes nothing, B fails on the second A, then
            // the run takes one character and AB matches.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < t.size() && t[pi].kind == ANY_RUN) ++pi;
    // Leftover tokens fail the match unless they are runs: "A%" matches "A", "A_" does not. An
    // empty pattern matches only an empty subject.
    return pi == t.size();
}

}  // namespace user_search
