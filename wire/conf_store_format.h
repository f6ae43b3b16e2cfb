// The records of conf.sdb, the conferences a user wants to rejoin at the
// next connection. No Win32 header: this builds natively for fuzzing.
//
// The file is a sequence of records, appended; integers little-endian:
//   0   16      conference id
//   16  4       record length, these first 20 bytes included
//   20  4       flags
//   24  4       creation time
//   28  4       member count N
//   32  29      creator entry
//   61  29 N    member entries
//   61+29N 4    description length L
//   65+29N L    description bytes, no terminator
// Entry: u32 uid, u32 value, u8 state, 20 bytes of the nick (NUL-ended
// when shorter). A record's length is 65 + 29 N + L.
//
// A record is written whole with its length; the walk stops at a length
// below 65 or above the largest record, at a record that passes the end,
// and at one whose N and L disagree with its length, so that a damaged or
// cut file gives only the whole records before the damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/conference_format.h"

namespace conference {

constexpr size_t kStoreHeadBytes = 65;
constexpr size_t kStoreEntryBytes = 29;
constexpr size_t kStoreNickBytes = 20;
constexpr size_t kStoreMaxRecord = kStoreHeadBytes + kStoreEntryBytes * kMaxMembers + kMaxDescription;

struct StoredConference {
    Id id{};
    uint32_t flags = 0;
    uint32_t time = 0;
    Member creator;
    std::vector<Member> members;
    std::string description;
};

struct StoreRecord {
    size_t offset;
    uint32_t length;
};

// The record as it is appended: members above the bound and a description
// above its bound are cut to them.
void EncodeStoredConference(const StoredConference& c, std::vector<uint8_t>& out);
// The whole records of a file's bytes, in file order.
std::vector<StoreRecord> WalkStore(const uint8_t* data, size_t n);
// One record the walk gave (p at its start, length its length).
bool DecodeStoredConference(const uint8_t* p, size_t length, StoredConference* out);

}  // namespace conference
