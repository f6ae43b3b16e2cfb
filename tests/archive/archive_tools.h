// Archive exchanges as the windows will drive them, for the tests: one
// request through a session at a time, and the chunk loops of an upload and
// a download, each round trip a Start of the same transaction.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_transaction.h"
#include "session_fixture.h"

// A folder of its own for local files, removed at the end.
class LocalFolder {
public:
    LocalFolder();
    ~LocalFolder();
    std::string Path(const std::string& name) const { return m_Path + "\\" + name; }
    // A file of n bytes of a pattern seeded by seed.
    std::string Write(const std::string& name, size_t n, unsigned seed);
    static std::vector<BYTE> Read(const std::string& path);
    static std::vector<BYTE> Pattern(size_t n, unsigned seed);

private:
    std::string m_Path;
};

class ArchiveUser {
public:
    explicit ArchiveUser(Client& client) : m_Client(client) {}
    // Starts t through this user's session and waits for 0x440: its status,
    // 0xFFFF when none came.
    DWORD Run(SArchiveTransaction& t, DWORD ms = 30000);
    // A new transaction over a new request that set fills; the finished
    // transaction stays in last for its fields.
    DWORD Ask(const std::function<void(SArchiveRequest&)>& set);
    SArchiveRequest& Last() { return *m_Last->Request(); }
    std::unique_ptr<SArchiveTransaction> m_Last;
    // Kind 6, the chunks, kind 11; the storage name out. stopAfter: chunks
    // sent before it gives up (never with kind 11), -1 for all.
    DWORD Upload(DWORD folder, const std::string& local, std::string* storage, int stopAfter = -1,
                 const std::string& reuseStorage = std::string(), DWORD* resumedAt = NULL);
    // Kind 7, the chunks, kind 8.
    DWORD Download(DWORD owner, const std::string& storage, const std::string& local);

    Client& m_Client;
    MessageLog m_Log;
    int m_Chunks = 0;   // kind-9 and kind-10 round trips of the last transfer
};
