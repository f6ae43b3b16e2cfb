// The hidden windows and the network objects of the running program: the
// transaction manager's window with its factory and accept hook, and the
// server session configured from the account. Nothing here runs when the
// program registered no such objects (tests of the start-up alone).
#include "app/vantry_app.h"

#include <quarry.h>

#include "app/program_objects.h"
#include "manager/transaction_manager.h"
#include "peer/peer_acceptance.h"
#include "requests/core_builders.h"
#include "session/server_session.h"
#include "transaction/server_request.h"

BOOL CVantryClientApp::CreateHiddenWindows() {
    CTransactionManager* manager = SProgramObjects::Manager();
    SServerSession* session = SProgramObjects::Session();
    if (manager == NULL) return TRUE;

    STransactionManagerConfig config;
    config.ownUid = SDB::GetActiveUser();
    config.contacts = &m_contactList;
    config.filter = &m_SenderFilter;
    config.eventProps = [this]() { return (DWORD)m_GlobalEventProps; };
    config.startupLog = &m_Log;
    if (session != NULL) {
        config.sessionState = [session]() { return session->GetState(); };
        config.wantedStatus = [session]() { return session->GetWantedStatus(); };
    }
    manager->Configure(config);
    m_contactList.SetSystemItems(manager);
    if (!manager->CreateManagerWindow()) return FALSE;
    RegisterCoreRequestBuilders(manager->Factory());
    manager->m_AcceptHook = MakePeerAcceptHook(manager, session);

    if (session != NULL) {
        SServerSessionConfig sc;
        sc.settings = &m_ConnSettings;
        sc.uid = SDB::GetActiveUser();
        sc.version = m_OwnVersion ? m_OwnVersion : PackVerInfo();
        sc.hServerKey = m_hServerKey;
        sc.hPersonalKey = m_hPersonalKey;
        sc.hNotifyWnd = manager->m_hWnd;
        sc.sink = manager;
        session->Init(sc);
        SServerRequest::s_pSession = session;
    }
    return TRUE;
}

void CVantryClientApp::ShutDownNetwork() {
    CTransactionManager* manager = SProgramObjects::Manager();
    SServerSession* session = SProgramObjects::Session();
    if (session != NULL && SServerRequest::s_pSession == session) {
        session->Disconnect();
        SServerRequest::s_pSession = NULL;
    }
    m_contactList.SetSystemItems(NULL);
    if (manager != NULL && manager->m_hWnd != NULL) {
        manager->m_AcceptHook = nullptr;
        manager->AbortAll();
        manager->DestroyWindow();
    }
}
