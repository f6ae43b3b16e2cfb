// The stand-in's listener: sorts every new connection by its first word,
// keeps the sessions that are online (for the status pushes, call-backs and
// relays between users whose lists hold each other), and holds the relay.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "relay_broker.h"
#include "server_options.h"
#include "server_store.h"

class SClientConn;
class STcpChannel;

class SHub {
public:
    // Sessions and relay legs together; each open pipe holds one of them.
    static const LONG kMaxConnections = 128;
    static const size_t kMaxPipes = 32;

    SHub(SServerStore& store, const SServerOptions& options, DWORD hServerKey);
    // Listens on 127.0.0.1 and serves until the process ends; false when it cannot listen.
    bool Serve();

    SServerStore& Store() { return m_Store; }
    const SServerOptions& Options() const { return m_Options; }
    DWORD ServerKey() const { return m_hServerKey; }
    // A fault that shows once per server run: true the first time it is asked.
    bool TakeOnce(DWORD fault);
    SRelayBroker& Relay() { return m_Relay; }

    // Marks conn online for its user (an older session of the user is
    // closed) and gives, in lists, the status list for that user as it is
    // from this moment on (in pieces of at most room bytes): every later
    // change reaches conn as a push. The caller holds conn's write lock, so
    // no push overtakes the lists.
    void SetOnline(const std::shared_ptr<SClientConn>& conn, size_t room, std::vector<std::vector<BYTE>>* lists);
    // False when conn is no longer the one online for its user (a newer login replaced it).
    bool SetOffline(const SClientConn* conn);
    // Pushes uid's record (with that status) to every online user whose list and uid's hold each other.
    void Announce(const SClientConn* conn, BYTE status);
    // The status list for uid: u16 count and the records of those users, in
    // as many lists of at most room bytes as it takes (at least one).
    void StatusListFor(DWORD uid, size_t room, std::vector<std::vector<BYTE>>& out);
    // Both users' lists hold the other.
    bool Mutual(DWORD a, DWORD b);
    // owner blocks viewer (his entry, or the outsiders' entry while viewer is
    // not in his list): viewer sees him offline and reaches him not.
    bool HidesFrom(DWORD owner, DWORD viewer);
    // A status record of uid offline, without any address.
    static void WriteOfflineRecord(std::vector<BYTE>& out, DWORD uid);
    // uid's session when uid is online; else none.
    std::shared_ptr<SClientConn> Online(DWORD uid);
    // to's session when to is online and from and to hold each other; else none.
    std::shared_ptr<SClientConn> Reachable(DWORD from, DWORD to);

private:
    void Handle(STcpChannel* channel);
    void WriteStatusLists(DWORD uid, const std::vector<std::shared_ptr<SClientConn>>& others, size_t room,
                          std::vector<std::vector<BYTE>>& out);

    SServerStore& m_Store;
    SServerOptions m_Options;
    DWORD m_hServerKey;
    SRelayBroker m_Relay;
    std::mutex m_Lock;
    std::map<DWORD, std::shared_ptr<SClientConn>> m_Online;
    volatile LONG m_Connections;
    volatile LONG m_OnceUsed;
};
