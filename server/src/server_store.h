// The stand-in's store in SQLite: the server's own key, the users with
// their public keys and contact lists, and who is online. Bound parameters
// only; one connection, used under the store's own lock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// A text kept for a user who was offline: its push content.
struct SQueuedText {
    long long id;
    std::vector<BYTE> body;
};

enum TextQueueResult { TEXT_QUEUED, TEXT_QUEUE_FULL, TEXT_QUEUE_ERROR, TEXT_SENDER_QUOTA };

// A user someone blocks (until the ignore-list requests exist, the stand-in's
// block command fills them).
struct SIgnoreRow {
    DWORD uid;
    std::string nick, first, last, email;
};

struct SOnlineRow {
    DWORD uid;
    BYTE status;
    DWORD version;
    WORD port;
};

class SServerStore {
public:
    SServerStore() : m_db(NULL) {}
    ~SServerStore();
    SServerStore(const SServerStore&) = delete;
    SServerStore& operator=(const SServerStore&) = delete;

    // folder: the data folder; the database is server.db inside it.
    bool Open(const std::string& folder);
    // The server's own key pair, made and stored (under DPAPI) on first use.
    bool ServerKey(DWORD* handle);

    bool AddUser(DWORD uid, const std::string& nick, const std::vector<BYTE>& publicBlob);
    bool HasUser(DWORD uid);
    // Every user, in UID order.
    std::vector<DWORD> Users();
    // A new account: the next UID from firstUid on, the key and the whole
    // record (as UserInfo::Send wrote it). false when the key is held already.
    bool Register(DWORD firstUid, const std::string& nick, const std::vector<BYTE>& publicBlob,
                  const std::vector<BYTE>& record, DWORD* uid);
    bool HasKey(const std::vector<BYTE>& publicBlob);
    // The record a registration stored; false for users made otherwise.
    bool Record(DWORD uid, std::vector<BYTE>& record);
    // Replaces the stored record (the user's own details).
    bool SetRecord(DWORD uid, const std::vector<BYTE>& record);
    bool AddIgnore(DWORD owner, const SIgnoreRow& row);
    // true when the entry was there.
    bool RemoveIgnore(DWORD owner, DWORD uid);
    // owner's ignore list holds uid (0: the entry for everybody outside his list).
    bool Ignores(DWORD owner, DWORD uid);
    std::vector<SIgnoreRow> Ignores(DWORD owner);
    bool UserKey(DWORD uid, std::vector<BYTE>& publicBlob);
    std::string Nick(DWORD uid);
    // owner's list holds contact.
    bool AddContact(DWORD owner, DWORD contact);
    // contact leaves owner's list; true when it was there.
    bool RemoveContact(DWORD owner, DWORD contact);
    bool Lists(DWORD owner, DWORD contact);
    std::vector<DWORD> Contacts(DWORD owner);

    void SetOnline(const SOnlineRow& row);
    void SetOffline(DWORD uid);
    void ClearOnline();

    // Texts waiting for an offline user, at most kMaxQueuedTexts each, and
    // of those at most kMaxQueuedPerSender from one sender: no one sender
    // fills a queue and shuts the others out.
    static const size_t kMaxQueuedTexts = 200;
    static const size_t kMaxQueuedPerSender = 20;
    // body: the text as pushed, its sender the u32 after the recipient.
    int QueueText(DWORD recipient, const std::vector<BYTE>& body);
    // Oldest first.
    std::vector<SQueuedText> QueuedTexts(DWORD recipient);
    // The recipient's texts up to lastId (QueuedTexts' order).
    void DeleteTextsUpTo(DWORD recipient, long long lastId);

private:
    bool Exec(const char* sql);
    sqlite3* m_db;
    std::mutex m_lock;
};
