// Bodies as the server writes them, and a transaction manager over a loaded
// contact list whose view records what reaches it.
#pragma once

#include <winsock2.h>
#include <afxwin.h>
#include <afxfile.h>

#include <functional>
#include <string>
#include <vector>

#include <net_stream.h>

#include "app/startup_log.h"
#include "contacts/contact_list.h"
#include "contacts/null_contact_view.h"
#include "manager/transaction_manager.h"
#include "quarry_fixture.h"

// Items written with a typed stream into a growing memory file.
class BodyWriter {
public:
    BodyWriter() : m_file(1024), m_stream(&m_file, 0) {}
    SStream& operator*() { return m_stream; }
    SStream* operator->() { return &m_stream; }
    std::vector<BYTE> Bytes() {
        const BYTE* p = m_file.GetBuffer();
        return std::vector<BYTE>(p, p + (size_t)m_file.GetLength());
    }

private:
    CMemFile m_file;
    SStream m_stream;
};

// A status record as the server sends it.
DynamicUserInfo StatusRecord(DWORD uid, BYTE status, DWORD address = 0x0100007F, WORD port = 7100);
// u16 count, then the records.
std::vector<BYTE> StatusBody(const std::vector<DynamicUserInfo>& records);
std::vector<BYTE> StatusBody(WORD count, const std::vector<DynamicUserInfo>& records);

// Dispatches this thread's messages until done() or ms.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000);

typedef std::vector<std::string> Calls;

// The tree as the model drives it: records the calls that show presence.
class PresenceView : public SNullContactListView {
public:
    HTREEITEM AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) override;
    void RemoveContact(DWORD uid, LPCSTR group, BOOL) override;
    void UpdateStatus(DWORD uid, BYTE status, LPCSTR group) override;
    // Calls since the last Take, as "Operation|arg|arg...".
    Calls Take();
    Calls calls;
};

// A fresh account whose contact list holds two contacts, and a transaction
// manager that feeds it and writes an open start-up log.
class ManagerOverListTest : public QuarryTest {
protected:
    static constexpr DWORD kFriend = 30501;
    static constexpr DWORD kOther = 30502;

    void SetUp() override;
    void TearDown() override;
    // The push as the session's reading thread hands it over.
    void PushFromReader(WORD code, const std::vector<BYTE>& body);

    // A contact added through the model, with a fresh key.
    void AddContact(DWORD uid, LPCSTR nick, LPCSTR group);

    PresenceView m_view;
    SContactList m_list;
    CTransactionManager* manager = NULL;
    SStartupLog log;
    std::string logPath;
};
