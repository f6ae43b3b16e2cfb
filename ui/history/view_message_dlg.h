// CViewMessageDlg: the modal viewer of one stored item of the event history
// or the outbox, opened from the history window on one of its rows. Next
// and Back walk the history window's list (its selection follows). Texts
// show in a read-only message editor; a voice message names its file; the
// other kinds show their description. User-interface thread only.
#pragma once

#include "messages/window_messages.h"

#include <afxwin.h>
#include <afxcmn.h>

#include <vector>

#include "base_dialog.h"
#include "history/history_dlg.h"
#include "skin_controls.h"
#include "text/message_edit.h"

class CViewMessageDlg : public CBaseDialog {
public:
    enum { IDS_DATE = 10224, IDS_TIME = 10225, IDS_EDIT = 10277, IDS_FILE_NAME = 389, IDS_FILE_SIZE = 390,
           IDS_BYTES = 391 };
    enum { kMaxListedFiles = 10000 };

    CViewMessageDlg(CHistoryDlg* history, int row);

    int Row() const { return m_nRow; }
    DWORD Uid() const { return m_dwUid; }
    DWORD ItemId() const { return m_dwId; }
    WORD Kind() const { return m_wKind; }
    BOOL IsOutgoing() const { return m_bOutgoing; }
    // The text of a text item as stored (encoded), empty for other kinds.
    const CString& StoredText() const { return m_strText; }

    // Loads the row's item and shows it; FALSE (after a message box) when
    // the store has no readable item there, and the dialog ends.
    BOOL LoadItem(int row);
    void Next() { Move(+1); }
    void Back() { Move(-1); }

    // The window title of a stored item.
    static CString TitleOf(WORD kind, BOOL outgoing, DWORD uid, const CString& name);
    // The text of a stored text blob (a stream text behind its length);
    // FALSE when the blob is cut or its length points past its end.
    static BOOL TextFromBlob(const BYTE* data, DWORD size, DWORD offset, CString& out, DWORD* next = NULL);

    // The files of a transfer's stored set: "folder\\name" and the size.
    struct SListedFile {
        CString name;
        DWORD size;
    };
    const std::vector<SListedFile>& Files() const { return m_Files; }

    CMessageEdit m_edit;
    CListCtrl m_files;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Move(int step);
    void ShowItem(const SHistoryItemRecord& record);
    BOOL ShowBody(const SHistoryItemRecord& record);
    void UpdateButtons();
    void Fail(WORD error);
    BOOL ShowTransfer(const SHistoryItemRecord& record, CString& text);
    void ShowBodyControl(BOOL files);

    CHistoryDlg* m_pHistory;
    int m_nRow;
    DWORD m_dwUid;
    DWORD m_dwId;
    WORD m_wKind;
    BOOL m_bOutgoing;
    CString m_strFile;  // a voice message's file
    CString m_strText;
    std::vector<SListedFile> m_Files;
};
