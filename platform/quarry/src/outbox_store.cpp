// The outbox: items waiting to be sent, with their schedule.
#include "quarry_history.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "blob_codec.h"
#include "history_common.h"
#include "history_pool.h"

namespace {

std::string Std(const CString& s) { return std::string((LPCSTR)s, size_t(s.GetLength())); }

}  // namespace

WORD SDBOutbox::Add(OutboxItem& item, const BYTE* data, DWORD size) { return AddItem(item, data, size); }

WORD SDBOutbox::GetItemList(DWORD uid, WORD kind, CPtrList& items) { return ListItems(uid, kind, items, 0, FALSE); }

WORD SDBOutbox::GetItem(DWORD uid, WORD kind, DWORD position, OutboxItem* item) {
    if (!item) return Result(QR_BAD_ARGUMENT);
    return ItemAt(uid, kind, position, *item);
}

WORD SDBOutbox::GetItemById(DWORD uid, WORD kind, DWORD id, OutboxItem* item) {
    if (!item) return Result(QR_BAD_ARGUMENT);
    if (!IsKindKept(kind)) return Result(QR_BAD_KIND);
    CString folder = StoreFolder(TRUE, uid);
    if (folder.IsEmpty()) return Result(QR_NOT_OPEN);
    HOPair pair(folder, kind, FALSE);
    if (pair.Error()) return Result(pair.Error());
    HOFiles& files = pair.Files();
    if (!files.Exists()) return Result(QR_NOT_FOUND);
    QStmt st(files.Index(), CString("SELECT ") + kItemColumns + " FROM items i WHERE i.id=?1;");
    st.Bind(1, id);
    if (!st.Next()) return Result(st.Error() ? st.Error() : QR_NOT_FOUND);
    FillItem(st, *item);
    FillOutboxFields(st, *item);
    return Result(QR_OK);
}

WORD SDBOutbox::IsEmpty(DWORD uid, WORD kind, BOOL& empty) {
    empty = TRUE;
    if (!IsKindKept(kind)) return Result(QR_BAD_KIND);
    CString folder = StoreFolder(TRUE, uid);
    if (folder.IsEmpty()) return Result(QR_NOT_OPEN);
    HOPair pair(folder, kind, FALSE);
    if (pair.Error()) return Result(pair.Error());
    HOFiles& files = pair.Files();
    if (!files.Exists()) return Result(QR_OK);
    QStmt st(files.Index(), FiltersByUid(uid) ? "SELECT count(*) FROM items WHERE uid=?1;" : "SELECT count(*) FROM items;");
    if (FiltersByUid(uid)) st.Bind(1, uid);
    if (st.Next()) empty = st.ColInt(0) == 0;
    return Result(st.Error());
}

BOOL SDBOutbox::IsEmpty(DWORD uid, WORD kind) {
    BOOL empty = TRUE;
    return IsEmpty(uid, kind, empty) == QR_OK && empty;
}

WORD OutboxItem::Store(const CString& text, BOOL withExtra) {
    quarry_blob::ItemBlob blob;
    // Without its extra record an item of any kind holds the text alone.
    blob.kind = withExtra ? m_wKind : 0;
    blob.tag = quarry_blob::kTransferOutboxTag;
    memcpy(blob.transferId, m_TransferId, sizeof blob.transferId);
    blob.voiceFile = Std(m_strVoiceFile);
    blob.voiceSize = m_dwVoiceSize;
    blob.card.amount = m_Card.m_dwAmount;
    blob.card.expiry = m_Card.m_wExpiry;
    blob.card.number = Std(m_Card.m_strNumber);
    blob.card.postalCode = Std(m_Card.m_strPostalCode);
    blob.card.cardType = Std(m_Card.m_strCardType);
    blob.card.name = Std(m_Card.m_strName);
    blob.card.reserved = m_Card.m_dwReserved;
    blob.text = Std(text);
    std::vector<uint8_t> bytes = quarry_blob::EncodeItem(blob);
    // The clear card copies go as soon as the blob is made.
    for (std::string* s : {&blob.card.number, &blob.card.postalCode, &blob.card.cardType, &blob.card.name})
        if (!s->empty()) SecureZeroMemory(&(*s)[0], s->size());

    if (!m_dwTime) m_dwTime = DWORD(time(NULL));
    if (m_strDescription.IsEmpty()) m_strDescription = text;
    m_bOutgoing = 1;
    SDBOutbox outbox;
    WORD err = outbox.Add(*this, bytes.data(), DWORD(bytes.size()));
    SecureZeroMemory(bytes.data(), bytes.size());
    return err;
}
