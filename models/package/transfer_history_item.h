// What a file-transfer item gives its kind-33 history record: the transfer
// id and the set it carries. The transfer item implements it.
#pragma once

#include <windows.h>

class SFileTreeNode;

class SFileTransferHistoryItem {
public:
    virtual ~SFileTransferHistoryItem() {}
    // The 16 bytes of the transfer id.
    virtual void GetTransferId(BYTE id[16]) const = 0;
    // The set (root), or NULL when there is none to keep.
    virtual const SFileTreeNode* GetTransferTree() const = 0;
};
