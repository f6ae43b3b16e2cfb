// The check of one typed value of the user information forms, on plain
// text: no Win32 header, so that it runs natively with the sanitizers.
#pragma once

#include <string>

namespace user_forms {

enum class FieldCheck {
    ok,               // the value (cleaned) may be stored; it may be empty
    nick_required,    // the nickname was empty or blanks only
    wildcard,         // an asterisk or a question mark
};

// Cleans value in place: blanks (' ' only) off both ends. For the nickname
// an empty result is refused. A value with '*' or '?' is refused, so that
// neither search patterns nor the stored nick separator "*|" get in.
FieldCheck CheckField(std::string& value, bool isNickname);

}  // namespace user_forms
