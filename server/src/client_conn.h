// One client's session connection at the stand-in: the login with its key
// handshake, then status, keep-alive, logout and requests, each answered
// as the client expects; pushes from other connections are written (or,
// through an HTTP proxy, queued until the client's next packet).
//
// The login's key block can be recorded and sent again by anyone, so the
// answer to it proves nothing about the sender: the user goes online (is
// announced, replaces his older session, and gets the "login" line of the
// event log) only when the first packet after the answer carries a tag
// made with the session's final keys, which only the key's holder has.
// A handshake whose time lies too far from this server's clock is refused.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <sigilon.h>

#include "wire/packet_format.h"

class STcpChannel;
class SHub;

class SClientConn : public std::enable_shared_from_this<SClientConn> {
public:
    SClientConn(SHub& hub, STcpChannel* channel);   // owns the channel
    ~SClientConn();

    // The header's first four bytes have been read (the session's magic).
    void Run(const BYTE first[4]);
    // A push of code with its content: a push of the server's own (reply
    // flag 0x01), or a relayed stream (0x20) from another user. False when
    // this session is not logged in or the write failed.
    // A push that cannot be framed is logged and dropped (false); the session goes on.
    bool Push(WORD code, const std::vector<BYTE>& content, BYTE replyFlags = packet::PF_PUSH);
    // What one packet without a key block holds between its header and its tag.
    static constexpr size_t kMaxContent = packet::kMaxPacket - packet::kHeaderSize - packet::kTagSize;
    void Close();

    DWORD Uid() const { return m_Uid; }
    BYTE Status() const { return m_Status; }
    // This user's status record as status lists carry it.
    void WriteRecord(std::vector<BYTE>& out, BYTE status) const;

private:
    bool ReadRest(std::vector<BYTE>& pkt, packet::Header& h, DWORD ms);
    bool Login(std::vector<BYTE>& pkt, packet::Header& h);
    // The first tagged packet checked out: online, announced, and the status
    // list again when it changed since the login's answer.
    void GoOnline();
    bool Serve();
    void RefuseLogin(const packet::Header& h);
    void StatusReplyContent(std::vector<BYTE>& out);
    // Writes one packet: the caller holds m_WriteLock.
    void SendLocked(WORD code, DWORD sequence, WORD requestFlags, BYTE replyFlags, const std::vector<BYTE>& content,
                    const std::vector<BYTE>* keyBlock, bool afterLogin);
    void Answer(const packet::Header& asked, WORD requestFlags, const std::vector<BYTE>* content);

    SHub& m_Hub;
    STcpChannel* m_pChannel;
    CryptoKey m_Key;              // the server's key for this connection; carries its traffic keys
    DWORD m_Uid;
    DWORD m_Counter;              // the connection counter of the login
    DWORD m_PushSequence;
    volatile BYTE m_Status;
    bool m_bHttp;
    DWORD m_Version;
    packet::LoginBody m_Login;
    DWORD m_SeenAddress;          // where this server sees the session (network order)
    WORD m_LoginFlags;            // the login packet's request flags, for the event log
    std::vector<BYTE> m_ListedAtLogin;   // the status list the login's answer carried
    std::mutex m_WriteLock;
    bool m_bLoggedIn;             // the login was answered: pushes may be written
    bool m_bOnline;               // the session proved its keys and is the user's online one
    struct SQueuedPush {
        WORD code;
        BYTE replyFlags;
        std::vector<BYTE> content;
    };
    std::deque<SQueuedPush> m_Queued;   // pushes waiting (HTTP proxy)
};
