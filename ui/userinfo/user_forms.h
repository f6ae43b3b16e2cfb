// The helpers of the user information forms and the wizard's address
// pages: the country, state and gender lists, the check of a typed value
// with its message, and the rule that offers states only for the USA.
#pragma once

#include <functional>

#include <afxwin.h>
#include <afxctl.h>

namespace user_forms {

// Tessel's texts of the lists.
enum {
    IDS_FIRST_COUNTRY = 439,
    IDS_LAST_COUNTRY = 672,
    IDS_COUNTRY_USA = 661,
    IDS_FIRST_STATE = 830,
    IDS_LAST_STATE = 880,
    IDS_GENDER_NONE = 10414,
    IDS_GENDER_MALE = 717,
    IDS_GENDER_FEMALE = 718,
    IDS_INVALID_PARAMETER = 10059,
    IDS_NO_WILDCARDS = 10058,
};

// How a refusal is shown (the program's message box).
typedef std::function<int(LPCSTR text, LPCSTR caption, UINT type, HWND owner)> MessageBoxFn;

// The empty item and the 234 countries; the item equal to current selected.
void FillCountryCombo(CComboBox* combo, const char* current);
// The empty item and the 51 states, likewise.
void FillStateCombo(CComboBox* combo, const char* current);
// Not given, male, female; the item of index gender selected.
void FillGenderCombo(CComboBox* combo, BYTE gender);

// Cleans value (blanks off both ends) and checks it; a refusal is shown
// over owner with caption and the stop icon. TRUE when it may be stored.
BOOL ValidateField(CString& value, const char* caption, const char* fieldName, CWnd* owner, MessageBoxFn show);
// The message of a value with '*' or '?'.
CString WildcardMessage(const char* fieldName);

// States only for the USA: otherwise the state combo is disabled and its
// selection kept in the first item's data until the USA is chosen again.
void ApplyStateRule(CComboBox* country, CComboBox* state);

}  // namespace user_forms
