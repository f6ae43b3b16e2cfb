// CUserSearchDlg: the search dialog (template 143). It turns what the user
// typed into criteria, sends the search and, when users were found, hands
// the criteria and the results to a results window and closes; otherwise
// it stays for another try. Modeless, registered with the window manager.
#pragma once

#include <winsock2.h>
#include <afxwin.h>
#include <afxcoll.h>

#include "search/search_context.h"
#include "search/search_criteria.h"
#include "search/search_ids.h"
#include "windows/request_dialog.h"

class CSearchResultsDlg;

class CUserSearchDlg : public CRequestDialog {
public:
    enum { kUidLimit = 9, kFirstUserUid = 10000 };
    enum { IDS_CAPTION = 409, IDS_GO_ONLINE = 336, IDS_BAD_UID = 433, IDS_NO_CRITERION = 436, IDS_SEARCHING = 438,
           IDS_CANCEL = 379, IDS_CLOSE = 340, IDS_BROKEN = 745, IDS_NO_CONNECTION = 341, IDS_NOT_FOUND = 680 };

    // earlier: the criteria of an earlier search (taken over, or NULL).
    CUserSearchDlg(CPtrArray* earlier, const SSearchContext& context);
    ~CUserSearchDlg() override;

    // Modeless, on the desktop; the object deletes itself when destroyed.
    BOOL CreateWindowed();

    // Search (the OK button). FALSE when nothing was sent.
    BOOL Search();
    SSearchFields ReadFields() const;
    CString StatusText() const;
    const CPtrArray& Criteria() const { return m_Criteria; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { Search(); }
    afx_msg LRESULT OnSearchDone(WPARAM status, LPARAM request);
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(LPCSTR text);
    void EnableFields(BOOL enable);
    void FreeCriteria();

    SSearchContext m_search;
    CPtrArray m_Criteria;        // SearchInfo*, ours until a results window takes them
    BOOL m_bHandedOn;
};
