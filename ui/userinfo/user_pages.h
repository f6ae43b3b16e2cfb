// The pages of the user information window: General, Home, Business and
// Comment. Each is a child dialog of its template; the window gives it its
// mode (0 the own record, editable; 1 a contact's, read-only but for the
// display-name combo; 2 another user's, read-only), fills it from a record
// and, in mode 0, collects the typed values back into one.
//
// Collect goes through the fields in a fixed order; a changed value is
// checked (ValidateField, the postcode rule) and stored; the first refused
// one shows its message, ends the collection with -1 and leaves the fields
// before it changed in the record.
#pragma once

#include <afxwin.h>
#include <afxctl.h>

#include <functional>

#include <quarry_records.h>

#include "base_dialog.h"
#include "userinfo/user_forms.h"
#include "userinfo/user_page_ids.h"

enum {
    IDS_MY_INFORMATION = 406,
    IDS_BAD_ZIP = 10082,
};

// One field of a page: its control, its text in UserInfo, its name for
// messages (0: stored without a check), its limit and how it is read.
struct SUserField {
    enum Kind { EDIT, STATE, COUNTRY, ZIP };
    UINT control;
    int text;        // UserInfo::Text index
    int nameId;
    int limit;       // characters, 0 for the list combos
    Kind kind;
};

class CUserInfoPage : public CBaseDialog {
public:
    CUserInfoPage(UINT templateId, const SUserField* fields, int count);

    // Creates the page as a child of parent.
    BOOL CreatePage(CWnd* parent);
    virtual void Init(int mode, DWORD uid);
    virtual void Fill(UserInfo& record);
    // -1 a value refused (its message shown), 0 nothing changed, 1 changed.
    virtual int Collect(UserInfo& record);

    // How refusals are shown (the program's message box; tests record them).
    user_forms::MessageBoxFn m_pfnMessageBox;
    int m_Mode;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The state rule of an address page (mode 0).
    void StateRule();
    CComboBox* Combo(UINT id);
    CString ReadField(const SUserField& f);
    // -1 refused, 0 unchanged, 1 stored.
    int CollectField(const SUserField& f, UserInfo& record);

    const SUserField* m_pFields;
    int m_Count;
    UINT m_StateId;
    CComboBox m_Combos[3];
};

class CUserGeneralPage : public CUserInfoPage {
public:
    CUserGeneralPage();
    void Init(int mode, DWORD uid) override;
    // displayName: the contact's name in the contact list (mode 1).
    void FillWith(UserInfo& record, LPCSTR displayName);
    void Fill(UserInfo& record) override { FillWith(record, NULL); }
    int Collect(UserInfo& record) override;
};

class CUserHomePage : public CUserInfoPage {
public:
    CUserHomePage();
    void Fill(UserInfo& record) override;

protected:
    afx_msg void OnCountryChange();
    DECLARE_MESSAGE_MAP()
};

class CUserBusinessPage : public CUserInfoPage {
public:
    CUserBusinessPage();
    void Fill(UserInfo& record) override;

protected:
    afx_msg void OnCountryChange();
    DECLARE_MESSAGE_MAP()
};

class CUserCommentPage : public CUserInfoPage {
public:
    CUserCommentPage();
    void Load(DWORD uid);
    // 1 stored, 0 unchanged, -1 the database refused (its message shown).
    int Save();
    // Told what the Save button's save gave (the window shows it).
    std::function<void(int result)> m_OnSaved;

protected:
    afx_msg void OnSave() {
        int r = Save();
        if (m_OnSaved) m_OnSaved(r);
    }
    DECLARE_MESSAGE_MAP()
    DWORD m_Uid;
};
