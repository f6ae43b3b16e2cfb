// The channel base: tag, time-out, state block and the list of open channels.
#include "net_channel.h"

#include <mutex>

namespace {

std::recursive_mutex& list_lock() {
    static std::recursive_mutex m;
    return m;
}

std::atomic<DWORD> g_nextId{1};

}  // namespace

SNetChannel* SNetChannel::m_pLast = NULL;

DWORD NetDeadline::Left() const {
    if (m_Ms == NET_NO_TIMEOUT) return NET_NO_TIMEOUT;
    DWORD spent = GetTickCount() - m_Start;
    return spent >= m_Ms ? 0 : m_Ms - spent;
}

SNetChannel::SNetChannel(const NET_INFO& tag)
    : m_pNext(NULL), m_bCancelled(false), m_Info(tag), m_Timeout(NET_NO_TIMEOUT), m_pPrev(NULL) {
    ZeroMemory(&m_State, sizeof m_State);
    m_State.kind = tag.kind;
    m_State.flag = tag.flag;
    m_State.code = tag.code;
    m_State.uid = tag.uid;
    m_State.timeout = m_Timeout;
    m_State.createdTick = m_State.lastTick = GetTickCount();
    m_State.id = g_nextId++;
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_pNext = m_pLast;
    if (m_pLast) m_pLast->m_pPrev = this;
    m_pLast = this;
}

SNetChannel::~SNetChannel() {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    if (m_pPrev) m_pPrev->m_pNext = m_pNext;
    else m_pLast = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = m_pPrev;
}

void SNetChannel::Cancel() {
    m_bCancelled = true;
    SetStateField(NET_STATE_CANCELLED);
}

void SNetChannel::SetInfo(const NET_INFO& tag) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_Info = tag;
    m_State.kind = tag.kind;
    m_State.flag = tag.flag;
    m_State.code = tag.code;
    m_State.uid = tag.uid;
}

void SNetChannel::SetUid(DWORD uid) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_Info.uid = m_State.uid = uid;
}

void SNetChannel::SetCode(WORD code) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_Info.code = m_State.code = code;
}

void SNetChannel::SetTimeout(DWORD ms) {
    // NET_DEFAULT_TIMEOUT as a new value means "keep the one there is".
    if (ms == NET_DEFAULT_TIMEOUT) return;
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_Timeout = m_State.timeout = ms;
}

void SNetChannel::SetStateField(BYTE state) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    // A cancelled channel stays shown as cancelled.
    if (m_State.state != NET_STATE_CANCELLED || state == NET_STATE_CANCELLED) m_State.state = state;
}

void SNetChannel::SetTypeField(BYTE type) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_State.type = type;
}

void SNetChannel::SetAddressFields(DWORD localAddr, WORD localPort, DWORD peerAddr, WORD peerPort) {
    std::lock_guard<std::recursive_mutex> lock(list_lock());
    m_State.localAddr = localAddr;
    m_State.localPort = localPort;
    m_State.peerAddr = peerAddr;
    m_State.peerPort = peerPort;
}

void SNetChannel::CountSent(DWORD n) {
    m_State.bytesSent += n;
    m_State.lastTick = GetTickCount();
}

void SNetChannel::CountReceived(DWORD n) {
    m_State.bytesReceived += n;
    m_State.lastTick = GetTickCount();
}

void SNetChannel::LockAll() { list_lock().lock(); }

void SNetChannel::UnlockAll() { list_lock().unlock(); }
