// What a file transfer asks of the page that shows it. The transfer's
// worker thread calls these directly (the page's controls are set from that
// thread, as SetWindowText and progress-bar messages allow); the page lives
// at least until WM_TRANSFER_DONE has been posted to GetDoneWindow.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <afxstr.h>

class SFileTransfer;

class ITransferPanel {
public:
    // Sending side, before the connection: makes or refreshes the package
    // at transfer->GetTempName(0) and copies its transfer id and a copy of
    // its tree into the transfer (SetTransferId, SetTree). The id stays for
    // every attempt with the same package (the receiver resumes by it); a
    // package made again for a changed set gets a new id, so that no
    // receiver resumes stale bytes into it. FALSE when the package could
    // not be made.
    virtual BOOL PrepareSend(SFileTransfer* transfer) = 0;
    virtual void SetStatusText(LPCSTR text) = 0;
    virtual void SetProgressRange(DWORD range) = 0;
    virtual void SetProgressPos(DWORD position) = 0;
    // Receiving side: the dated folder the files go to, without a trailing
    // '\'; an empty text when none could be made.
    virtual CString GetReceiveFolder() = 0;
    // Extraction progress: an entry's name, its index and the bytes just
    // written; FALSE stops the extraction.
    virtual BOOL OnExtract(LPCSTR name, DWORD index, DWORD bytes, BOOL error) = 0;
    // Where WM_TRANSFER_DONE goes; NULL once the page's window is gone.
    virtual HWND GetDoneWindow() = 0;

protected:
    ~ITransferPanel() {}
};
