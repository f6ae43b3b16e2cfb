// The stand-in's listener: sorts every new connection by its first word and
// keeps the sessions that are online, for the status pushes between users
// whose lists hold each other.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "server_options.h"
#include "server_store.h"

class SClientConn;
class STcpChannel;

class SHub {
public:
    static const LONG kMaxConnections = 64;

    SHub(SServerStore& store, const SServerOptions& options, DWORD hServerKey);
    // Listens on 127.0.0.1 and serves until the process ends; false when it cannot listen.
    bool Serve();

    SServerStore& Store() { return m_Store; }
    const SServerOptions& Options() const { return m_Options; }
    DWORD ServerKey() const { return m_hServerKey; }
    // A fault that shows once per server run: true the first time it is asked.
    bool TakeOnce(DWORD fault);

    void SetOnline(const std::shared_ptr<SClientConn>& conn);
    // False when conn is no longer the one online for its user (a newer login replaced it).
    bool SetOffline(const SClientConn* conn);
    // Pushes uid's record (with that status) to every online user whose list and uid's hold each other.
    void Announce(const SClientConn* conn, BYTE status);
    // The status list for uid: u16 count and the records of those users.
    void StatusListFor(DWORD uid, std::vector<BYTE>& out);

private:
    void Handle(STcpChannel* channel);
    bool Mutual(DWORD a, DWORD b);

    SServerStore& m_Store;
    SServerOptions m_Options;
    DWORD m_hServerKey;
    std::mutex m_Lock;
    std::map<DWORD, std::shared_ptr<SClientConn>> m_Online;
    volatile LONG m_Connections;
    volatile LONG m_OnceUsed;
};
