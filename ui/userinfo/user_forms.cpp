/*
 * Fills the list boxes of the user forms, checks typed values and ties the state list to the
 * country. The state combo's first item carries a hidden value: FillRange sets it to kNothingKept,
 * and ApplyStateRule keeps the selection there while the list is disabled.
 */
#include "userinfo/user_forms.h"

#include <tessel.h>

#include <string>

#include "wire/field_check.h"

namespace user_forms {

namespace {

const char kNickRequired[] = "The Nickname is required!";
const DWORD_PTR kNothingKept = (DWORD_PTR)-1;

void FillRange(CComboBox* combo, int first, int last, const char* current) {
    combo->ResetContent();
    combo->AddString("");
    for (int id = first; id <= last; ++id) combo->AddString(GetStrByID(id, NULL));
    combo->SetItemData(0, kNothingKept);
    // The item equal to the text (a prefix selects nothing).
    if (current) combo->SetCurSel(combo->FindStringExact(-1, current));
}

}  // namespace

void FillCountryCombo(CComboBox* combo, const char* current) {
    FillRange(combo, IDS_FIRST_COUNTRY, IDS_LAST_COUNTRY, current);
}

void FillStateCombo(CComboBox* combo, const char* current) {
    FillRange(combo, IDS_FIRST_STATE, IDS_LAST_STATE, current);
}

void FillGenderCombo(CComboBox* combo, BYTE gender) {
    combo->ResetContent();
    combo->AddString(GetStrByID(IDS_GENDER_NONE, NULL));
    combo->AddString(GetStrByID(IDS_GENDER_MALE, NULL));
    combo->AddString(GetStrByID(IDS_GENDER_FEMALE, NULL));
    // The index matches the order of adding only if the combo does not sort; a gender above 2
    // selects nothing.
    combo->SetCurSel(gender);
}

CString WildcardMessage(const char* fieldName) {
    CString text;
    text.Format("%s \"%s\".\n\n%s", (LPCSTR)GetStrByID(IDS_INVALID_PARAMETER, NULL), fieldName ? fieldName : "",
                (LPCSTR)GetStrByID(IDS_NO_WILDCARDS, NULL));
    return text;
}

BOOL ValidateField(CString& value, const char* caption, const char* fieldName, CWnd* owner, MessageBoxFn show) {
    std::string text((LPCSTR)value, (size_t)value.GetLength());
    bool nick = fieldName && GetStrByID(434, NULL) == fieldName;
    FieldCheck check = CheckField(text, nick);
    HWND wnd = owner ? owner->GetSafeHwnd() : NULL;
    if (check == FieldCheck::nick_required) {
        if (show) show(kNickRequired, caption, MB_OK | MB_ICONSTOP, wnd);
        return FALSE;
    }
    if (check == FieldCheck::wildcard) {
        if (show) show(WildcardMessage(fieldName), caption, MB_OK | MB_ICONSTOP, wnd);
        return FALSE;
    }
    // Only an accepted value is written back; a refused one stays as the user typed it.
    value = text.c_str();
    return TRUE;
}

void ApplyStateRule(CComboBox* country, CComboBox* state) {
    CString chosen;
    int sel = country->GetCurSel();
    if (sel >= 0) country->GetLBText(sel, chosen);
    if (state->GetCount() == 0) return;
    // Relies on FillStateCombo having set the mark; an unset value of 0 would pass for a kept
    // selection.
    DWORD_PTR kept = state->GetItemData(0);
    if (sel >= 0 && chosen == GetStrByID(IDS_COUNTRY_USA, NULL)) {
        state->EnableWindow(TRUE);
        if (kept != kNothingKept) state->SetCurSel((int)kept);
        state->SetItemData(0, kNothingKept);
        return;
    }
    // With state 5 selected, leaving the USA keeps 5. A further change to another country finds 5
    // rather than the mark and does not overwrite it with the cleared selection, so choosing the
    // USA again restores 5.
    if (kept == kNothingKept) state->SetItemData(0, (DWORD_PTR)state->GetCurSel());
    state->EnableWindow(FALSE);
    state->SetCurSel(-1);
}

}  // namespace user_forms
