// Byte layouts of the data blobs kept with history and outbox items.
//
// The items are the stream items of the typed streams: u8, u16 and u32
// little-endian, a text as u32 length, the bytes, then a NUL. Blobs written
// here and blobs written through a typed stream on a memory file are the
// same bytes, so either side may read the other's.
//
// No Win32 header here: this file also builds natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarry_blob {

// Texts inside a stored blob are never longer than this.
constexpr uint32_t kMaxText = 1u << 20;

class Writer {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void Raw(const void* data, size_t size);
    void Text(const std::string& text);  // u32 length, bytes, NUL
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Every read checks what is left; a failed read leaves the reader failed and
// every later read fails too, so a caller may check once at the end.
class Reader {
public:
    Reader(const void* data, size_t size)
        : m_p(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool Raw(void* out, size_t size);
    bool Text(std::string& out, uint32_t maxLength = kMaxText);
    size_t Left() const { return m_failed ? 0 : m_size - m_pos; }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }

private:
    bool Take(size_t n);
    const uint8_t* m_p;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

// The card record as it travels and is stored: amount, expiry, number,
// postal code, card type, name, then one reserved word.
struct CardFields {
    uint32_t amount = 0;
    uint16_t expiry = 0;  // high byte year - 2000, low byte month 0..11
    std::string number, postalCode, cardType, name;
    uint32_t reserved = 0;
};
void PutCard(Writer& w, const CardFields& card);
bool GetCard(Reader& r, CardFields& card);

// The first word of a transfer blob: history (0xFFFFFFFF) or outbox (0xFFFFFFFE).
constexpr uint32_t kTransferHistoryTag = 0xFFFFFFFFu;
constexpr uint32_t kTransferOutboxTag = 0xFFFFFFFEu;
constexpr uint32_t kVoiceTag = 1;

// One item's blob, by event kind:
//   33 file transfer: u32 tag, 16 bytes transfer id, text
//   43 voice message: u32 1, text file name, u32 sound size, text
//   48 deal: card record, text
//   any other kind: text
struct ItemBlob {
    uint16_t kind = 0;
    uint32_t tag = 0;
    uint8_t transferId[16] = {};
    std::string voiceFile;
    uint32_t voiceSize = 0;
    CardFields card;
    std::string text;
};
std::vector<uint8_t> EncodeItem(const ItemBlob& item);
// False when the bytes do not hold a whole blob of the kind.
bool DecodeItem(uint16_t kind, const void* data, size_t size, ItemBlob& out);

// Kinds whose blob has its own layout.
constexpr uint16_t kKindFile = 33;
constexpr uint16_t kKindVoiceMessage = 43;
constexpr uint16_t kKindDeal = 48;

}  // namespace quarry_blob
