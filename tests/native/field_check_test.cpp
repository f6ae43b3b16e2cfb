// A typed value of the user forms: blanks off both ends, the nickname
// required, asterisks and question marks refused.
#include "wire/field_check.h"

#include <gtest/gtest.h>

using user_forms::CheckField;
using user_forms::FieldCheck;

TEST(FieldCheck, CleansAndRefuses) {
    struct Row {
        const char* in;
        bool nick;
        FieldCheck result;
        const char* out;
    };
    const Row rows[] = {
        {"  Anna  ", false, FieldCheck::ok, "Anna"},
        {"An na", false, FieldCheck::ok, "An na"},
        {"", false, FieldCheck::ok, ""},
        {"   ", false, FieldCheck::ok, ""},
        {"   ", true, FieldCheck::nick_required, ""},
        {"", true, FieldCheck::nick_required, ""},
        {" nick ", true, FieldCheck::ok, "nick"},
        {"Tver?", false, FieldCheck::wildcard, ""},
        {"a*b", false, FieldCheck::wildcard, ""},
        {"nick*|shown", true, FieldCheck::wildcard, ""},
        {"\tTab\t", false, FieldCheck::ok, "\tTab\t"},   // only ' ' counts as a blank
    };
    for (const Row& r : rows) {
        std::string v = r.in;
        EXPECT_EQ(r.result, CheckField(v, r.nick)) << '"' << r.in << '"';
        if (r.result == FieldCheck::ok) EXPECT_EQ(r.out, v) << '"' << r.in << '"';
    }
}
