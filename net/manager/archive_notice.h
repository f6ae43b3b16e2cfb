// What the transaction manager needs of the server's archive notice (push
// 65): its 42-byte buffer, handed on to whoever waits for it.
#pragma once

#include <winsock2.h>
#include <windows.h>

class IArchiveNotice {
public:
    // The notice for its receiver (delete[]); NULL when none was read.
    virtual BYTE* DetachNotice() = 0;

protected:
    ~IArchiveNotice() {}
};
