#include "transaction/transaction_env.h"

#include <quarry.h>

#include "app/vantry_app.h"
#include "transaction/server_request.h"

namespace {
const STransactionEnv* volatile g_pEnv = NULL;
}

void SetTransactionEnv(const STransactionEnv* env) { g_pEnv = env; }

STransactionEnv GetTransactionEnv() {
    if (const STransactionEnv* env = g_pEnv) return *env;
    STransactionEnv env;
    env.session = SServerRequest::s_pSession;
    CVantryClientApp* app = GetVantryApp();
    if (app == NULL) return env;
    env.contacts = &app->m_contactList;
    env.peerMethods = app->m_PeerMethods;
    env.settings = &app->m_ConnSettings;
    env.ownUid = SDB::GetActiveUser();
    env.ownVersion = app->m_OwnVersion ? app->m_OwnVersion : PackVerInfo();
    env.hServerKey = app->m_hServerKey;
    env.hPersonalKey = app->m_hPersonalKey;
    DynamicUserInfo server;
    app->m_contactList.GetUserNetInfo(kServerUid, &server);
    env.serverAddress = server.m_strAddress;
    env.serverPort = server.m_wPort;
    return env;
}
