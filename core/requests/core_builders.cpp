#include "requests/core_builders.h"

#include <winsock2.h>
#include <afxfile.h>

#include <new>

#include "manager/incoming_factory.h"
#include "requests/info_changed_request.h"
#include "requests/status_list_request.h"

namespace {

// Read at once: the push's body lives only during the call. A list that
// fails to read still completes, with its status, so that it is logged.
STransaction* BuildStatusList(const SIncomingArrival& a) {
    if (a.channel != NULL) return NULL;  // the server's alone
    SStatusListRequest* t = new (std::nothrow) SStatusListRequest(a.uid, a.owner);
    if (t == NULL) return NULL;
    BYTE empty = 0;
    CMemFile file(a.body != NULL ? const_cast<BYTE*>(a.body) : &empty, a.body != NULL ? (UINT)a.length : 0, 0);
    t->ReadBody(&file);
    return t;
}

STransaction* BuildInfoChanged(const SIncomingArrival& a) {
    if (a.channel == NULL) return NULL;  // comes from a peer only
    return new (std::nothrow) SInfoChangedRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner);
}

}  // namespace

bool RegisterCoreRequestBuilders(SIncomingFactory& factory) {
    bool ok = factory.SetBuilder(REQ_PUSH_STATUS, BuildStatusList) != FALSE;
    ok = factory.SetBuilder(REQ_STATUS_LIST, BuildStatusList) != FALSE && ok;
    ok = factory.SetBuilder(REQ_INFO_CHANGED, BuildInfoChanged) != FALSE && ok;
    return ok;
}
