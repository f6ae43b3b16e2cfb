// The criteria of the search dialog, built from what the user typed and
// chose, and read back to fill the dialog again. Text fields become LIKE
// patterns by the wildcard rules (the format code's MakePattern); the
// first refused one is named so that the dialog can say which.
#pragma once

#include <winsock2.h>
#include <afxwin.h>
#include <afxcoll.h>

#include <quarry_records.h>

struct SSearchFields {
    CString uid, nick, first, last, email, company, city;
    int country = 0;          // the combo's index (0: none)
    CString countryName;      // its text
    int gender = 0;           // 0 none, 1 male, 2 female
    BOOL onlineOnly = FALSE;
};

namespace search_criteria {

// The string id of a text field's label (its name in the refusal).
int LabelOf(DWORD type);

// Fills out (emptied first, SearchInfo pointers the caller frees) in the
// order of the type table. A refused text: FALSE, out empty, *refusedType
// that field's type. Texts are checked in the dialog's order (first name,
// last name, nick, e-mail, company, city).
BOOL Build(const SSearchFields& fields, CPtrArray& out, DWORD* refusedType);

// The fields that criteria fill again (text fields from their typed text).
SSearchFields Read(const CPtrArray& criteria);

// The refusal's text for a field label: "<10059> "<label>".\n\n<10042>".
CString RefusalText(int labelId);

}  // namespace search_criteria
