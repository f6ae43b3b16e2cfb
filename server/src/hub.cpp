#include "hub.h"

#include <afx.h>
#include <afxfile.h>
#include <tether.h>
#include <quarry_records.h>

#include <stdio.h>
#include <string.h>

#include <thread>

#include "client_conn.h"
#include "event_log.h"

namespace {
const NET_INFO kListenTag = {1, 1, 0, 0};
const NET_INFO kAcceptTag = {4, 1, 0, 0};
const DWORD kFirstWordTimeout = 10000;

relay::Limits RelayLimits(const SServerOptions& o) {
    relay::Limits l;
    l.lifeMs = o.relayLife;
    return l;
}

}  // namespace

SHub::SHub(SServerStore& store, const SServerOptions& options, DWORD hServerKey)
    : m_Store(store), m_Options(options), m_hServerKey(hServerKey), m_Relay(RelayLimits(options), kMaxPipes),
      m_Connections(0), m_OnceUsed(0) {
    m_Relay.SetCutAfter(options.relayCut);
}

bool SHub::TakeOnce(DWORD fault) {
    LONG before = InterlockedOr(&m_OnceUsed, (LONG)fault);
    return (before & (LONG)fault) == 0;
}

bool SHub::Mutual(DWORD a, DWORD b) { return m_Store.Lists(a, b) && m_Store.Lists(b, a); }

bool SHub::HidesFrom(DWORD owner, DWORD viewer) {
    return m_Store.Ignores(owner, viewer) || (m_Store.Ignores(owner, 0) && !m_Store.Lists(owner, viewer));
}

void SHub::WriteOfflineRecord(std::vector<BYTE>& out, DWORD uid) {
    DynamicUserInfo r;
    r.m_dwUID = uid;
    r.m_bStatus = 2;
    CMemFile file(64);
    SStream s(&file, 0);
    r.Send(s);
    const BYTE* p = file.GetBuffer();
    out.insert(out.end(), p, p + (size_t)file.GetLength());
}

std::shared_ptr<SClientConn> SHub::Online(DWORD uid) {
    std::lock_guard<std::mutex> g(m_Lock);
    auto it = m_Online.find(uid);
    return it != m_Online.end() ? it->second : std::shared_ptr<SClientConn>();
}

std::shared_ptr<SClientConn> SHub::Reachable(DWORD from, DWORD to) {
    std::shared_ptr<SClientConn> conn = Online(to);
    if (!conn || from == to || !Mutual(from, to) || HidesFrom(to, from)) return std::shared_ptr<SClientConn>();
    return conn;
}

void SHub::SetOnline(const std::shared_ptr<SClientConn>& conn, size_t room, std::vector<std::vector<BYTE>>* lists) {
    std::shared_ptr<SClientConn> old;
    std::vector<std::shared_ptr<SClientConn>> others;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        auto it = m_Online.find(conn->Uid());
        if (it != m_Online.end()) old = it->second;
        m_Online[conn->Uid()] = conn;
        for (auto& e : m_Online)
            if (e.first != conn->Uid()) others.push_back(e.second);
    }
    // A newer login of the same user replaces the old connection.
    if (old && old != conn) old->Close();
    SOnlineRow row = {conn->Uid(), conn->Status(), 0, 0};
    m_Store.SetOnline(row);
    if (lists) WriteStatusLists(conn->Uid(), others, room, *lists);
}

bool SHub::SetOffline(const SClientConn* conn) {
    {
        std::lock_guard<std::mutex> g(m_Lock);
        auto it = m_Online.find(conn->Uid());
        if (it == m_Online.end() || it->second.get() != conn) return false;
        m_Online.erase(it);
    }
    m_Store.SetOffline(conn->Uid());
    return true;
}

void SHub::Announce(const SClientConn* conn, BYTE status) {
    std::vector<std::shared_ptr<SClientConn>> targets;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        for (auto& e : m_Online)
            if (e.first != conn->Uid()) targets.push_back(e.second);
    }
    std::vector<BYTE> content, hidden;
    packet::Writer w(content);
    w.u16(1);
    conn->WriteRecord(content, status);
    packet::Writer h(hidden);
    h.u16(1);
    WriteOfflineRecord(hidden, conn->Uid());
    for (auto& t : targets) {
        if (!Mutual(conn->Uid(), t->Uid())) continue;
        t->Push(packet::CODE_PUSH_STATUS, HidesFrom(conn->Uid(), t->Uid()) ? hidden : content);
        LogEvent("push %lu status %u to %lu", (unsigned long)conn->Uid(), status, (unsigned long)t->Uid());
    }
    if (status != 2) {
        SOnlineRow row = {conn->Uid(), status, 0, 0};
        m_Store.SetOnline(row);
    }
}

void SHub::StatusListFor(DWORD uid, size_t room, std::vector<std::vector<BYTE>>& out) {
    std::vector<std::shared_ptr<SClientConn>> others;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        for (auto& e : m_Online)
            if (e.first != uid) others.push_back(e.second);
    }
    WriteStatusLists(uid, others, room, out);
}

void SHub::WriteStatusLists(DWORD uid, const std::vector<std::shared_ptr<SClientConn>>& others, size_t room,
                            std::vector<std::vector<BYTE>>& out) {
    out.clear();
    std::vector<BYTE> records;
    WORD count = 0;
    auto close = [&] {
        std::vector<BYTE> list;
        packet::Writer w(list);
        w.u16(count);
        w.bytes(records.data(), records.size());
        out.push_back(std::move(list));
        records.clear();
        count = 0;
    };
    for (auto& o : others) {
        if (!Mutual(uid, o->Uid()) || HidesFrom(o->Uid(), uid)) continue;
        std::vector<BYTE> record;
        o->WriteRecord(record, o->Status());
        if (2 + record.size() > room) continue;   // no list could carry it
        if (2 + records.size() + record.size() > room || count == 0xFFFF) close();
        records.insert(records.end(), record.begin(), record.end());
        ++count;
    }
    if (count > 0 || out.empty()) close();
}

void SHub::Handle(STcpChannel* channel) {
    BYTE first[4] = {};
    try {
        channel->Read(first, 4, kFirstWordTimeout);
    } catch (NetException&) {
        delete channel;
        return;
    }
    if (memcmp(first, "UZRK", 4) == 0) {
        // The connect test: the same four bytes back.
        try {
            channel->Write(first, 4, 5000);
        } catch (NetException&) {
        }
        LogEvent("echo");
        delete channel;
    } else if (memcmp(first, "VZRK", 4) == 0) {
        std::shared_ptr<SClientConn> conn = std::make_shared<SClientConn>(*this, channel);
        conn->Run(first);
    } else if (memcmp(first, "WZRK", 4) == 0) {
        m_Relay.ServeLeg(channel);
    } else if (memcmp(first, "QZRK", 4) == 0) {
        LogEvent("server hello of a transaction channel: not served by this stand-in yet");
        delete channel;
    } else {
        LogEvent("unknown first word %02X%02X%02X%02X", first[0], first[1], first[2], first[3]);
        delete channel;
    }
}

bool SHub::Serve() {
    STcpChannel listener(kListenTag, m_Options.port, inet_addr("127.0.0.1"));
    if (!listener.Listen()) {
        LogEvent("cannot listen on 127.0.0.1:%u", m_Options.port);
        return false;
    }
    DWORD address = 0;
    WORD port = 0;
    listener.GetSockName(address, port);
    // Tests start the stand-in on port 0 and read the port it got here.
    std::string portFile = m_Options.data + "\\server.port";
    std::string tmp = portFile + ".tmp";
    if (FILE* f = fopen(tmp.c_str(), "w")) {
        fprintf(f, "%u\n", port);
        fclose(f);
        MoveFileExA(tmp.c_str(), portFile.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    LogEvent("listening on 127.0.0.1:%u", port);
    for (;;) {
        STcpChannel* in = new STcpChannel(kAcceptTag);
        try {
            listener.Accept(in, NET_NO_TIMEOUT);
        } catch (NetException&) {
            delete in;
            Sleep(50);
            continue;
        }
        if (InterlockedIncrement(&m_Connections) > kMaxConnections) {
            InterlockedDecrement(&m_Connections);
            delete in;
            continue;
        }
        std::thread([this, in] {
            Handle(in);
            InterlockedDecrement(&m_Connections);
        }).detach();
    }
}
