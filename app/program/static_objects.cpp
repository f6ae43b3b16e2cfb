// The program's static objects, in the order they must be built (and, in
// reverse, destroyed): the default character format first, which message
// editors read until the last window is gone; the application object is
// destroyed before the transaction manager and the server session, which its
// exit still uses.
#include "app/program_objects.h"
#include "text/message_char_format.h"
#include "app/vantry_app.h"
#include "manager/transaction_manager.h"
#include "session/server_session.h"
#include "skin_manager.h"

SMessageCharFormat g_DefaultCharFormat(SMessageCharFormat::kProcessDefault);
// The skin's bitmaps and brushes outlive every window: the application
// object's window manager destroys what is still open when it goes.
SkinManager theSkinManager;
CTransactionManager g_TransactionManager;
SServerSession g_ServerSession;
static SProgramObjects s_ProgramObjects(&g_TransactionManager, &g_ServerSession);
CVantryClientApp theApp;
