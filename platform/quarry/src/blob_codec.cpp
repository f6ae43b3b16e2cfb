// Stored blob layouts over plain bytes (builds natively for fuzzing).
#include "blob_codec.h"

#include <cstring>

namespace quarry_blob {

void Writer::U16(uint16_t v) {
    m_bytes.push_back(uint8_t(v));
    m_bytes.push_back(uint8_t(v >> 8));
}

void Writer::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(v >> (8 * i)));
}

void Writer::Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size) m_bytes.insert(m_bytes.end(), p, p + size);
}

void Writer::Text(const std::string& text) {
    U32(uint32_t(text.size()));
    Raw(text.data(), text.size());
    U8(0);
}

bool Reader::Take(size_t n) {
    if (m_failed || n > m_size - m_pos) {
        m_failed = true;
        return false;
    }
    return true;
}

bool Reader::U8(uint8_t& v) {
    if (!Take(1)) return false;
    v = m_p[m_pos++];
    return true;
}

bool Reader::U16(uint16_t& v) {
    if (!Take(2)) return false;
    v = uint16_t(m_p[m_pos] | (m_p[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool Reader::U32(uint32_t& v) {
    if (!Take(4)) return false;
    v = uint32_t(m_p[m_pos]) | uint32_t(m_p[m_pos + 1]) << 8 | uint32_t(m_p[m_pos + 2]) << 16 |
        uint32_t(m_p[m_pos + 3]) << 24;
    m_pos += 4;
    return true;
}

bool Reader::Raw(void* out, size_t size) {
    if (!Take(size)) return false;
    if (size) std::memcpy(out, m_p + m_pos, size);
    m_pos += size;
    return true;
}

bool Reader::Text(std::string& out, uint32_t maxLength) {
    uint32_t n = 0;
    if (!U32(n)) return false;
    // The length is checked against the bound and against what is there
    // before anything is allocated.
    if (n > maxLength || !Take(size_t(n) + 1)) {
        m_failed = true;
        return false;
    }
    const uint8_t* p = m_p + m_pos;
    if (p[n] != 0 || std::memchr(p, 0, n) != nullptr) {
        m_failed = true;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(p), n);
    m_pos += size_t(n) + 1;
    return true;
}

void PutCard(Writer& w, const CardFields& card) {
    w.U32(card.amount);
    w.U16(card.expiry);
    w.Text(card.number);
    w.Text(card.postalCode);
    w.Text(card.cardType);
    w.Text(card.name);
    w.U32(card.reserved);
}

bool GetCard(Reader& r, CardFields& card) {
    r.U32(card.amount);
    r.U16(card.expiry);
    r.Text(card.number);
    r.Text(card.postalCode);
    r.Text(card.cardType);
    r.Text(card.name);
    r.U32(card.reserved);
    return !r.Failed();
}

std::vector<uint8_t> EncodeItem(const ItemBlob& item) {
    Writer w;
    switch (item.kind) {
    case kKindFile:
        w.U32(item.tag);
        w.Raw(item.transferId, sizeof item.transferId);
        break;
    case kKindVoiceMessage:
        w.U32(kVoiceTag);
        w.Text(item.voiceFile);
        w.U32(item.voiceSize);
        break;
    case kKindDeal:
        PutCard(w, item.card);
        break;
    default:
        break;
    }
    w.Text(item.text);
    return std::move(w.Bytes());
}

bool DecodeItem(uint16_t kind, const void* data, size_t size, ItemBlob& out) {
    Reader r(data, size);
    out = ItemBlob();
    out.kind = kind;
    switch (kind) {
    case kKindFile:
        r.U32(out.tag);
        r.Raw(out.transferId, sizeof out.transferId);
        if (!r.Failed() && out.tag != kTransferHistoryTag && out.tag != kTransferOutboxTag) return false;
        break;
    case kKindVoiceMessage:
        r.U32(out.tag);
        if (!r.Failed() && out.tag != kVoiceTag) return false;
        r.Text(out.voiceFile);
        r.U32(out.voiceSize);
        break;
    case kKindDeal:
        GetCard(r, out.card);
        break;
    default:
        break;
    }
    r.Text(out.text);
    return !r.Failed();
}

}  // namespace quarry_blob
