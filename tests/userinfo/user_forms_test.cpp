// The user forms' helpers on real combo boxes: the country, state and
// gender lists in their order with the record's selection, the rule that
// offers states only for the USA and keeps the state meanwhile, and the
// check of typed values with the message that names the field.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <tessel.h>

#include <string>
#include <vector>

#include "userinfo/user_forms.h"

namespace {

struct Shown {
    std::string text, caption;
    UINT type;
};
std::vector<Shown> g_Shown;

int Record(LPCSTR text, LPCSTR caption, UINT type, HWND) {
    g_Shown.push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

// A drop-down list in a hidden top-level window, as the form pages have them.
class Combo {
public:
    Combo() {
        m_Parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 300, NULL, NULL, NULL, NULL);
        HWND h = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 0, 200,
                                 200, m_Parent, NULL, NULL, NULL);
        m_Combo.Attach(h);
    }
    ~Combo() {
        m_Combo.Detach();
        DestroyWindow(m_Parent);
    }
    CComboBox* operator->() { return &m_Combo; }
    CComboBox* get() { return &m_Combo; }
    std::string Text(int i) {
        CString s;
        m_Combo.GetLBText(i, s);
        return (LPCSTR)s;
    }
    std::string Selected() { return m_Combo.GetCurSel() < 0 ? "(none)" : Text(m_Combo.GetCurSel()); }

private:
    HWND m_Parent;
    CComboBox m_Combo;
};

std::string Str(int id) { return (LPCSTR)GetStrByID(id, NULL); }

TEST(UserForms, CountryAndStateListsInTheirOrderWithTheRecordsItem) {
    Combo c;
    user_forms::FillCountryCombo(c.get(), "USA");
    ASSERT_EQ(1 + 234, c->GetCount());
    EXPECT_EQ("", c.Text(0));
    EXPECT_EQ("Afghanistan", c.Text(1));
    EXPECT_EQ("Zambia", c.Text(234));
    EXPECT_EQ("USA", c.Selected());
    // A text equal to no item selects nothing; a prefix is not an item.
    user_forms::FillCountryCombo(c.get(), "US");
    EXPECT_EQ(235, c->GetCount());
    EXPECT_EQ("(none)", c.Selected());
    user_forms::FillCountryCombo(c.get(), NULL);
    EXPECT_EQ("(none)", c.Selected());

    Combo s;
    user_forms::FillStateCombo(s.get(), "WY-Wyoming");
    ASSERT_EQ(1 + 51, s->GetCount());
    EXPECT_EQ("AK-Alaska", s.Text(1));
    EXPECT_EQ("WY-Wyoming", s.Selected());
}

TEST(UserForms, GenderListSelectsTheRecordsIndex) {
    Combo g;
    for (BYTE gender : {0, 1, 2}) {
        user_forms::FillGenderCombo(g.get(), gender);
        ASSERT_EQ(3, g->GetCount());
        EXPECT_EQ(gender, g->GetCurSel());
    }
    EXPECT_EQ(Str(717), g.Text(1));
    EXPECT_EQ(Str(718), g.Text(2));
}

TEST(UserForms, StatesOnlyForTheUsaAndTheStateIsKeptMeanwhile) {
    Combo country, state;
    user_forms::FillCountryCombo(country.get(), "USA");
    user_forms::FillStateCombo(state.get(), "CA-California");
    ASSERT_EQ("CA-California", state.Selected());
    user_forms::ApplyStateRule(country.get(), state.get());
    EXPECT_TRUE(state->IsWindowEnabled());
    EXPECT_EQ("CA-California", state.Selected());

    country->SetCurSel(country->FindStringExact(-1, "Canada"));
    user_forms::ApplyStateRule(country.get(), state.get());
    EXPECT_FALSE(state->IsWindowEnabled());
    EXPECT_EQ("(none)", state.Selected());
    // Another country that is not the USA: still nothing, the kept state stays.
    country->SetCurSel(country->FindStringExact(-1, "Zambia"));
    user_forms::ApplyStateRule(country.get(), state.get());
    EXPECT_FALSE(state->IsWindowEnabled());

    country->SetCurSel(country->FindStringExact(-1, "USA"));
    user_forms::ApplyStateRule(country.get(), state.get());
    EXPECT_TRUE(state->IsWindowEnabled());
    EXPECT_EQ("CA-California", state.Selected());
}

TEST(UserForms, TypedValuesAreCleanedOrRefusedWithTheFieldsName) {
    struct Row {
        const char* in;
        int field;           // string id of the field name
        bool ok;
        const char* out;
        bool nickMessage;
    };
    const Row rows[] = {
        {"  Anna  ", 373, true, "Anna", false},
        {"", 437, true, "", false},
        {"Tver?", 437, false, "Tver?", false},
        {"a*b", 131, false, "a*b", false},
        {"   ", 434, false, "   ", true},
        {" nick ", 434, true, "nick", false},
    };
    for (const Row& r : rows) {
        g_Shown.clear();
        CString v = r.in;
        BOOL ok = user_forms::ValidateField(v, "Caption", GetStrByID(r.field, NULL), NULL, Record);
        EXPECT_EQ(r.ok, ok != FALSE) << r.in;
        EXPECT_EQ(std::string(r.out), std::string((LPCSTR)v)) << r.in;
        if (r.ok) {
            EXPECT_TRUE(g_Shown.empty()) << r.in;
            continue;
        }
        ASSERT_EQ(1u, g_Shown.size()) << r.in;
        EXPECT_EQ("Caption", g_Shown[0].caption);
        EXPECT_EQ((UINT)MB_ICONSTOP, g_Shown[0].type & MB_ICONMASK);
        if (r.nickMessage) {
            EXPECT_EQ("The Nickname is required!", g_Shown[0].text);
        } else {
            std::string expected = Str(10059) + " \"" + Str(r.field) + "\".\n\n" + Str(10058);
            EXPECT_EQ(expected, g_Shown[0].text);
        }
    }
}

}  // namespace
