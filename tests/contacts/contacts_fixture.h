// A fresh account with Sigilon's key factory, a contact-list model and a
// view that records what the model asks of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_wiring.h"
#include "app/vantry_app.h"
#include "contacts/contact_list.h"
#include "quarry_fixture.h"
#include "transaction/transaction.h"

typedef std::vector<std::string> Calls;

class RecordingView : public SContactListView {
public:
    HTREEITEM AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) override;
    int GetViewMode() override { return mode; }
    void RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) override;
    void SelectContact(LPCSTR group, DWORD uid) override;
    void SetContactText(LPCSTR text, LPCSTR group, DWORD uid) override;
    HTREEITEM MoveContact(DWORD uid, LPCSTR newGroup, LPCSTR oldGroup) override;
    void UpdateStatus(DWORD uid, BYTE status, LPCSTR group) override;
    HTREEITEM AddGroup(LPCSTR name) override;
    void RemoveGroup(LPCSTR name) override;
    void ExpandGroup(LPCSTR name) override;
    void RenameGroup(LPCSTR newName, LPCSTR oldName) override;
    void RemoveAll() override;
    void CloseUserInfo(DWORD uid) override;
    void ClearEventIcon(DWORD uid, WORD kind) override;
    void ShowEventIcon(WORD kind, DWORD uid, LPCSTR group) override;

    // Calls since the last Take, as "Operation|arg|arg...".
    std::vector<std::string> Take();

    int mode = VIEW_ALL_USERS;
    std::vector<std::string> calls;
};

// A waiting item of a kind; counts its deletions into a counter of the test
// body. What the list still holds when a test ends goes in TearDown, when
// that counter is gone with the body's frame: ForgetCounters comes first.
class FakeItem : public STransaction {
public:
    FakeItem(DWORD uid, WORD kind, int* deleted);
    ~FakeItem() override;
    WORD GetCode() const override { return m_kind; }
    // Items alive from now on count nowhere.
    static void ForgetCounters();

private:
    WORD m_kind;
    int* m_deleted;
};

// A public key blob of a fresh Sigilon key.
std::string NewPublicBlob();
// The program's key factory (the one its wiring installs).
DWORD SigilonKeyFactory(DWORD uid, const BYTE* key, DWORD length);
std::string Str(LPCSTR text);

class ContactsTest : public QuarryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A contact stored in the database as an earlier session left it.
    void StoreContact(DWORD uid, LPCSTR group, LPCSTR storedNick, DWORD marker = PROPS_MARKER_SET, DWORD props = 0);
    // Loads the model with the view and forgets the calls of the load.
    void LoadQuietly();
    // A contact added through the model, with a fresh key.
    void AddContact(DWORD uid, LPCSTR nick, LPCSTR group);
    DynamicUserInfo OnlineRecord(DWORD uid, BYTE status, DWORD second = 0);

    RecordingView m_view;
    SContactList m_list;
};
