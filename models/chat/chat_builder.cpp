#include "chat/chat_builder.h"

#include <new>

#include "chat/chat_request.h"
#include "manager/incoming_factory.h"

namespace {

STransaction* BuildChat(const SIncomingArrival& a) {
    // The chat belongs to the connection's authenticated peer; a push
    // (no channel) has no partner to type to.
    if (a.channel == NULL || a.code != REQ_CHAT) return NULL;
    return new (std::nothrow) SChatRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner, a.policy);
}

}  // namespace

bool RegisterChatBuilder(SIncomingFactory& factory) {
    return factory.SetBuilder(REQ_CHAT, BuildChat) != FALSE;
}
