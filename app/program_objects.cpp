/*
 * Publishes two borrowed pointers through static members from constructor to destructor; neither
 * object is owned or deleted here.
 */
#include "app/program_objects.h"

CTransactionManager* SProgramObjects::s_pManager = 0;
SServerSession* SProgramObjects::s_pSession = 0;

SProgramObjects::SProgramObjects(CTransactionManager* manager, SServerSession* session) {
    s_pManager = manager;
    s_pSession = session;
}

SProgramObjects::~SProgramObjects() {
    s_pManager = 0;
    s_pSession = 0;
}
