/*
 * Trims spaces off a typed value in place, then refuses an empty nickname or a value holding a
 * wildcard.
 */
#include "wire/field_check.h"

namespace user_forms {

namespace {

void Trim(std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    size_t e = s.find_last_not_of(' ');
    s = s.substr(b, e - b + 1);
}

}  // namespace

FieldCheck CheckField(std::string& value, bool isNickname) {
    Trim(value);
    // Tested after trimming, so a nickname of spaces counts as empty.
    if (value.empty()) return isNickname ? FieldCheck::nick_required : FieldCheck::ok;
    if (value.find_first_of("*?") != std::string::npos) return FieldCheck::wildcard;
    return FieldCheck::ok;
}

}  // namespace user_forms
