/*
 * Reads a folder into a file tree and hands it to transfers as a package. LoadSet has to come
 * before PrepareSend, which may then run once per attempt with a new transfer object each time.
 */
#include "file_sets.h"

#include <objbase.h>

#include "package/transfer_package.h"

SE2EFilePanel::~SE2EFilePanel() {
    if (m_pSet != NULL) DeleteTreeNode(m_pSet);
}

BOOL SE2EFilePanel::LoadSet(const std::string& folder) {
    m_pSet = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = TRUE;
    do {
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
        // AddPath stands before ok, so one bad entry does not stop the others from being added.
        ok = m_pSet->AddPath((folder + "\\" + fd.cFileName).c_str(), NULL, NULL, NULL) && ok;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // An empty folder counts as a failure.
    return ok && !m_pSet->m_Children.empty();
}

BOOL SE2EFilePanel::PrepareSend(SFileTransfer* t) {
    if (m_pSet == NULL) return FALSE;
    if (!m_bMade) {
        GUID g;
        if (FAILED(CoCreateGuid(&g))) return FALSE;
        memcpy(m_Id, &g, 16);
        t->SetTransferId(m_Id);
        if (!MakePackage(m_pSet, t->GetTempName(0), NULL, NULL)) return FALSE;
        // Set only after success, so a failed packing is retried with a new id.
        m_bMade = TRUE;
    }
    t->SetTransferId(m_Id);
    // The transfer gets a copy; the page keeps its tree for later attempts and deletes it itself.
    t->SetTree(m_pSet->Clone());
    return TRUE;
}
