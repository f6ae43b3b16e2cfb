/*
 * Ties the file transfer code to its builder: the factory gets a function that turns an arrival
 * into a receiving transfer, or NULL without a channel or memory.
 */
#include "transfer/transfer_builder.h"

#include <new>

#include "manager/incoming_factory.h"
#include "transfer/file_transfer.h"

namespace {

STransaction* BuildFileTransfer(const SIncomingArrival& a) {
    if (a.channel == NULL || a.code != REQ_FILE_TRANSFER) return NULL;   // a peer's alone
    return new (std::nothrow) SFileTransfer(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner, a.policy);
}

}  // namespace

bool RegisterFileTransferBuilder(SIncomingFactory& factory) {
    return factory.SetBuilder(REQ_FILE_TRANSFER, BuildFileTransfer) != FALSE;
}
