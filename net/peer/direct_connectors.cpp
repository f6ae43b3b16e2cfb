/*
 * Dials the peer from a thread of its own. The constructor fixes the address, StartConnector
 * creates the channel and starts the thread, and there ConnectBody connects before the base class
 * runs the handshake on the same channel.
 */
#include "peer/direct_connectors.h"

#include <net_channel.h>

#include "directory/contact_constants.h"

SDirectConnector::SDirectConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env)
    : SPeerConnector(owner, 1, info, env) {
    m_strDialAddress = DottedAddress(info.m_dwSecondAddress);
}

void SDirectConnector::StartConnector() {
    NET_INFO tag = {0, 1, m_OwnerCode, m_Uid};
    // Set before StartThread, because the new thread uses m_pChannel without a NULL check.
    m_pChannel = CreateChannel(tag, &m_Env.settings, TRUE, TRUE).release();
    StartThread();
}

BOOL SDirectConnector::ConnectBody() {
    m_pChannel->Connect(m_strDialAddress, m_Info.m_wPort, kConnectTimeout);
    // TRUE sends RunThread on to the handshake; only an exception from Connect prevents that.
    return TRUE;
}

SAltAddressConnector::SAltAddressConnector(STransaction* owner, const DynamicUserInfo& info,
                                           const STransactionEnv& env)
    : SPeerConnector(owner, 2, info, env) {
    m_strDialAddress = info.m_strAddress;
}

void SAltAddressConnector::StartConnector() {
    NET_INFO tag = {1, 1, m_OwnerCode, m_Uid};
    m_pChannel = CreateChannel(tag, &m_Env.settings, TRUE, FALSE).release();
    StartThread();
}

BOOL SAltAddressConnector::ConnectBody() {
    m_pChannel->Connect(m_strDialAddress, m_Info.m_wPort, kConnectTimeout);
    return TRUE;
}
