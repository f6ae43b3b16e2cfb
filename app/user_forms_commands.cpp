// The form helpers as the application object offers them to the user
// information pages and the wizard.
#include "app/vantry_app.h"

#include "userinfo/user_forms.h"

// The three combo methods keep no state and only pass their arguments on, so a change to the
// entries or the selection belongs in user_forms.
void CVantryClientApp::FillCountryCombo(CComboBox* combo, const char* current) {
    user_forms::FillCountryCombo(combo, current);
}

void CVantryClientApp::FillStateCombo(CComboBox* combo, const char* current) {
    user_forms::FillStateCombo(combo, current);
}

void CVantryClientApp::FillGenderCombo(CComboBox* combo, BYTE gender) { user_forms::FillGenderCombo(combo, gender); }

BOOL CVantryClientApp::ValidateField(CString& value, const char* caption, const char* fieldName, CWnd* owner) {
    return user_forms::ValidateField(value, caption, fieldName, owner,
                                     [this](LPCSTR text, LPCSTR boxCaption, UINT type, HWND boxOwner) {
                                         // Routes the helper's messages through the application's
                                         // own box. The lambda captures this, so it must not be
                                         // called after the application object is gone.
                                         return ShowMessageBox(text, boxCaption, type, boxOwner);
                                     });
}
