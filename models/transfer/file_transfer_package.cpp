// The transfer's use of the package: the received tree, the extraction
// into the chosen folder, and the old exchange's announced names.
#include "transfer/file_transfer.h"

#include <quarry_history.h>

#include "contacts/contact_history.h"
#include "package/transfer_package.h"
#include "transfer/transfer_panel.h"

namespace {

BOOL ExtractProgress(LPCSTR name, DWORD index, DWORD bytes, SFileTreeNode*, BOOL error, void* context) {
    ITransferPanel* panel = static_cast<ITransferPanel*>(context);
    return panel == NULL || panel->OnExtract(name, index, bytes, error);
}

}  // namespace

BOOL SFileTransfer::LoadReceivedTree() {
    SetTree(STransferPackage::LoadTree(GetTempName(0)));
    return m_pTree != NULL;
}

BOOL SFileTransfer::ExtractReceived(ITransferPanel* panel) {
    // What is unpacked must be the tree the user saw and accepted.
    return ExtractPackage(GetTempName(0), ExtractProgress, panel, m_strDestination, m_pTree);
}

BOOL SFileTransfer::IsAcceptableName(LPCSTR name) const {
    return name != NULL && package_format::CheckTreeName(name, strlen(name)) == package_format::kOk;
}

SFileTreeNode* SFileTransfer::NewOldTreeRoot() {
    m_OldFiles.clear();
    return SFileTreeNode::Create(TRUE, "..", "", NULL, NULL, NULL, 0, 0, 0);
}

BOOL SFileTransfer::AddOldFileNode(LPCSTR name, DWORD size) {
    if (m_pTree == NULL) return FALSE;
    SFileTreeNode* node = SFileTreeNode::Create(FALSE, name, "", NULL, NULL, NULL, size, 0, 0);
    if (node == NULL) return FALSE;
    // Two files of one name (case aside) in one folder: the second is refused.
    if (!m_pTree->AddChild(node)) {
        DeleteTreeNode(node);
        return FALSE;
    }
    m_OldFiles.emplace_back(CString(name), size);
    return TRUE;
}

void SFileTransfer::DeleteTree(SFileTreeNode* tree) { DeleteTreeNode(tree); }

BOOL SFileTransfer::Answer(DWORD answer) {
    // Stored with the declined state when it came; accepting changes it.
    if (answer != 0 && !m_bOutgoing && m_HistoryId != kNotStored)
        SDBHistory().UpdateRespondID(m_Uid, REQ_FILE_TRANSFER, m_HistoryId, IDS_STATE_ACCEPTED);
    return SPeerRequest::Answer(answer);
}
