#include "manager_fixture.h"

#include "message_pump.h"

BEGIN_MESSAGE_MAP(CEventRecorder, CWnd)
    ON_MESSAGE(WM_INCOMING_EVENT, OnIncomingEvent)
END_MESSAGE_MAP()

void ManagerTest::SetUp() {
    ASSERT_TRUE(eventWnd.Make());
    manager = new CTransactionManager;
    STransactionManagerConfig config;
    config.sessionState = [this] { return sessionState; };
    config.wantedStatus = [] { return (BYTE)STATUS_AWAY; };
    config.eventProps = [this] { return eventProps; };
    config.host = &host;
    config.delivery = &delivery;
    config.filter = &filter;
    config.eventWnd = eventWnd.m_hWnd;
    config.ownUid = kOwnUid;
    manager->Configure(config);
    ASSERT_TRUE(manager->CreateManagerWindow());
}

void ManagerTest::TearDown() {
    PumpPending();
    delete manager;
    eventWnd.DestroyWindow();
}

bool ManagerTest::PumpUntil(const std::function<bool()>& done, DWORD ms) {
    return PumpMessagesUntil(done, ms);
}

void ManagerTest::PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
