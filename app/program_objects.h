// The long-lived objects the program builds statically beside theApp: the
// transaction manager and the server session. The program's static-object
// file registers them before theApp is built; a test that has none leaves
// them NULL and the application object then skips what needs them.
#pragma once

class CTransactionManager;
class SServerSession;

class SProgramObjects {
public:
    SProgramObjects(CTransactionManager* manager, SServerSession* session);
    ~SProgramObjects();

    static CTransactionManager* Manager() { return s_pManager; }
    static SServerSession* Session() { return s_pSession; }

private:
    static CTransactionManager* s_pManager;
    static SServerSession* s_pSession;
};
