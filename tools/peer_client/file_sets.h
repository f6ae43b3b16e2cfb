// File transfers as the e2e clients run them: a page of their own that
// makes the package of a folder's contents (sending) or unpacks into a
// folder (receiving), and tells its node the result.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "transfer/file_transfer.h"
#include "transfer/transfer_panel.h"

class SE2EFilePanel : public ITransferPanel {
public:
    // wnd: where WM_TRANSFER_DONE goes (the node's window).
    explicit SE2EFilePanel(HWND wnd) : m_Wnd(wnd) {}
    ~SE2EFilePanel();
    // Sending: the set is everything inside folder; FALSE when it cannot be read.
    BOOL LoadSet(const std::string& folder);

    BOOL PrepareSend(SFileTransfer* transfer) override;
    void SetStatusText(LPCSTR) override {}
    void SetProgressRange(DWORD) override {}
    void SetProgressPos(DWORD) override {}
    CString GetReceiveFolder() override { return m_Folder; }
    BOOL OnExtract(LPCSTR, DWORD, DWORD, BOOL) override { return TRUE; }
    HWND GetDoneWindow() override { return m_Wnd; }

    CString m_Folder;   // receiving: where the files go

private:
    HWND m_Wnd;
    SFileTreeNode* m_pSet = NULL;
    BYTE m_Id[16] = {};
    BOOL m_bMade = FALSE;   // one package and one id for all attempts
};
