// Frames of the encrypted stream. No Win32 header.
//
//   u32 n (little-endian), n bytes AES-256-GCM ciphertext, 16-byte tag
//
// The length is authenticated with the record. Nonces are the direction's
// record counter, so a replayed, reordered, cut or changed record fails
// and ends the direction. A record holds at most kMaxRecord bytes; a
// header announcing more is refused before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sigilon_session.h"

namespace tether {

constexpr uint32_t kMaxRecord = 65536;
constexpr size_t kRecordHead = 4;
constexpr size_t kRecordTag = 16;

// The caller holds d.mu. frame receives head, ciphertext and tag.
bool seal_frame(sig::Direction& d, const void* data, size_t n, std::vector<uint8_t>& frame);

enum class HeadResult { ok, too_long };
HeadResult parse_frame_head(const uint8_t head[kRecordHead], uint32_t* n);

// body holds n ciphertext bytes and the tag; the plaintext replaces the
// ciphertext. The caller holds d.mu.
bool open_frame(sig::Direction& d, const uint8_t head[kRecordHead], uint8_t* body, uint32_t n);

}  // namespace tether
