// Column names of the user-details texts, in the order of UserInfo::Text.
#pragma once

static const char* const kUserTextColumns[23] = {
    "first", "last", "nick", "pstr", "pcity", "pst", "pc", "pzip", "pph", "pfax", "pwww", "bstr",
    "bcity", "bs", "bc", "bzip", "bph", "bfax", "bwww", "company", "dep", "job", "email"};
