// The two ways that dial the peer themselves: its second address (never
// through a proxy) and the address at which the server sees it (through a
// SOCKS proxy when one is set, never HTTP).
#pragma once

#include "peer/peer_connector.h"

class SDirectConnector : public SPeerConnector {
public:
    static constexpr DWORD kConnectTimeout = 5000;

    SDirectConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env);
    void StartConnector() override;
    BOOL ConnectBody() override;
};

class SAltAddressConnector : public SPeerConnector {
public:
    static constexpr DWORD kConnectTimeout = 7000;

    SAltAddressConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env);
    void StartConnector() override;
    BOOL ConnectBody() override;
};
