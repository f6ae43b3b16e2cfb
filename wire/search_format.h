// The user search (code 15): typed texts turned into the server's LIKE
// patterns, the matcher the stand-in runs those patterns with (as data:
// no SQL text and no regular expression is ever built from them), and the
// bounds both sides hold the request and its reply to. Plain C++, no
// system headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace user_search {

// Criterion types as the search dialog sends them.
enum : uint32_t {
    TYPE_UID = 0,
    TYPE_NICK = 1,
    TYPE_FIRST = 2,
    TYPE_LAST = 3,
    TYPE_EMAIL = 4,
    TYPE_COMPANY = 7,
    TYPE_CITY = 10,
    TYPE_COUNTRY = 12,
    TYPE_GENDER = 14,
    TYPE_ONLINE = 16,
};

// The dialog sends at most one criterion of each of the ten types.
constexpr size_t kMaxCriteria = 10;
// A pattern of the longest field (100 characters) with every character
// escaped is 300; anything longer did not come from the dialog.
constexpr uint32_t kMaxCriterionText = 512;
// The reply's count is one byte, and a full 254 means "there were more".
constexpr size_t kMaxResults = 254;
// The longest text of a result (the form limits are 20 and 60).
constexpr uint32_t kMaxResultText = 256;

bool IsKnownType(uint32_t type);
// A LIKE criterion (nick, names, e-mail, company, city).
bool IsTextType(uint32_t type);

enum PatternResult { PATTERN_EMPTY, PATTERN_OK, PATTERN_REFUSED };

// Cuts the white space at both ends of text.
std::string Trim(const std::string& text);

// text: already trimmed and upper-cased. Refused: "**", "?*" or "*?"
// anywhere, or only '*' and '?'. Otherwise '*' is "%", '?' is "_", and
// '%', '_', '[' and ']' are written as "[%]", "[_]", "[[]" and "[]]".
PatternResult MakePattern(const std::string& text, std::string* pattern);

// Whether subject matches pattern: "%" any run of characters, "_" any one
// character, "[c]" the character c, anything else itself, byte by byte
// (the caller brings both to one case). A pattern that is not well formed
// (a '[' without its one character and ']') matches nothing. Time is at
// most the product of the two lengths.
// Not empty, and every '[' holds one character and its ']'.
bool IsWellFormed(const std::string& pattern);

bool LikeMatch(const std::string& pattern, const std::string& subject);

}  // namespace user_search
