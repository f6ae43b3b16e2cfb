/*
 * Turns stored conferences into length-prefixed records and back. EncodeStoredConference builds
 * one record in a buffer it clears first. On reading, WalkStore finds the whole records by offset
 * and length, and DecodeStoredConference takes one of them at a time. Both readers run Shape
 * before any entry or text is touched, so the offsets computed afterwards stay inside the record.
 */
#include "wire/conf_store_format.h"

#include <cstring>

#include <stream_codec.h>

namespace conference {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    tether::store_u32(b, v);
    out.insert(out.end(), b, b + 4);
}

void PutEntry(std::vector<uint8_t>& out, const Member& m) {
    PutU32(out, m.uid);
    PutU32(out, m.value);
    out.push_back(m.state);
    uint8_t nick[kStoreNickBytes] = {};
    // A nick of 20 bytes or more fills the field with no NUL, which is why GetEntry also stops at
    // the field's end.
    size_t n = m.nick.size() < kStoreNickBytes ? m.nick.size() : kStoreNickBytes;
    if (n) std::memcpy(nick, m.nick.data(), n);
    out.insert(out.end(), nick, nick + kStoreNickBytes);
}

void GetEntry(const uint8_t* p, Member* m) {
    m->uid = tether::load_u32(p);
    m->value = tether::load_u32(p + 4);
    m->state = p[8];
    const char* nick = reinterpret_cast<const char*>(p + 9);
    size_t n = 0;
    while (n < kStoreNickBytes && nick[n] != 0) ++n;
    m->nick.assign(nick, n);
}

// The member count and description length of the record at p, when they
// agree with its length (which lies within 65 .. kStoreMaxRecord).
bool Shape(const uint8_t* p, uint32_t length, uint32_t* members, uint32_t* description) {
    uint32_t n = tether::load_u32(p + 28);
    // The bound on n comes first and keeps the product small; the second test puts the description
    // length word, at 61 + 29 n, inside the record.
    if (n > (uint32_t)kMaxMembers || kStoreHeadBytes + kStoreEntryBytes * (size_t)n > length) return false;
    uint32_t l = tether::load_u32(p + 61 + kStoreEntryBytes * n);
    // The sum must match exactly: 2 members and 5 bytes of text need 65 + 58 + 5 = 128, and a
    // length of 129 is refused.
    if (kStoreHeadBytes + kStoreEntryBytes * (size_t)n + (size_t)l != length) return false;
    *members = n;
    *description = l;
    return true;
}

}  // namespace

void EncodeStoredConference(const StoredConference& c, std::vector<uint8_t>& out) {
    size_t members = c.members.size() < (size_t)kMaxMembers ? c.members.size() : (size_t)kMaxMembers;
    size_t l = c.description.size() < kMaxDescription ? c.description.size() : kMaxDescription;
    uint32_t length = (uint32_t)(kStoreHeadBytes + kStoreEntryBytes * members + l);
    out.clear();
    out.reserve(length);
    out.insert(out.end(), c.id.begin(), c.id.end());
    PutU32(out, length);
    PutU32(out, c.flags);
    PutU32(out, c.time);
    PutU32(out, (uint32_t)members);
    PutEntry(out, c.creator);
    for (size_t i = 0; i < members; ++i) PutEntry(out, c.members[i]);
    PutU32(out, (uint32_t)l);
    out.insert(out.end(), c.description.begin(), c.description.begin() + l);
}

std::vector<StoreRecord> WalkStore(const uint8_t* data, size_t n) {
    std::vector<StoreRecord> out;
    size_t at = 0;
    // at grows only by lengths already found to be at most n - at, so the subtraction cannot wrap.
    while (n - at >= kStoreHeadBytes) {
        const uint8_t* p = data + at;
        uint32_t length = tether::load_u32(p + 16);
        if (length < kStoreHeadBytes || length > kStoreMaxRecord || length > n - at) break;
        uint32_t members = 0, description = 0;
        if (!Shape(p, length, &members, &description)) break;
        out.push_back(StoreRecord{at, length});
        at += length;
    }
    return out;
}

bool DecodeStoredConference(const uint8_t* p, size_t length, StoredConference* out) {
    if (length < kStoreHeadBytes || length > kStoreMaxRecord || tether::load_u32(p + 16) != length) return false;
    uint32_t members = 0, description = 0;
    if (!Shape(p, (uint32_t)length, &members, &description)) return false;
    StoredConference c;
    std::memcpy(c.id.data(), p, kIdSize);
    c.flags = tether::load_u32(p + 20);
    c.time = tether::load_u32(p + 24);
    GetEntry(p + 32, &c.creator);
    c.members.resize(members);
    for (uint32_t i = 0; i < members; ++i) GetEntry(p + 61 + kStoreEntryBytes * i, &c.members[i]);
    // The text follows its length word: with 2 members the word is at 119 and the text at 123.
    const char* text = reinterpret_cast<const char*>(p + 65 + kStoreEntryBytes * members);
    c.description.assign(text, description);
    *out = std::move(c);
    return true;
}

}  // namespace conference
