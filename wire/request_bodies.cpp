/*
 * Bounds the record count of a status list and builds the body of a contact removal.
 */
#include "wire/request_bodies.h"

#include <stream_codec.h>

const char kSystemMessageMarker[] = "5C1D7E2A-93B4-4F0E-A8D6-2B71C90E4F35";
static_assert(sizeof(kSystemMessageMarker) == 37, "36 characters");

namespace core_requests {

bool StatusCountFits(uint32_t count, size_t bytesLeft) {
    if (count > kMaxStatusRecords) return false;
    // Dividing avoids the overflow that count times 33 could cause; 100 bytes left admit 3
    // records.
    return size_t(count) <= bytesLeft / kMinStatusRecordBytes;
}

bool EncodeDeleteContacts(const uint32_t* uids, size_t count, std::vector<uint8_t>& out) {
    // Cleared before the checks, so a refusal leaves no old bytes behind.
    out.clear();
    if (count > kMaxDeleteUids || (count != 0 && uids == nullptr)) return false;
    tether::VectorSink sink(out);
    tether::put_u8(sink, kDeleteSubOperation);
    tether::put_u8(sink, uint8_t(count));
    for (size_t i = 0; i < count; ++i) tether::put_u32(sink, uids[i]);
    return true;
}

}  // namespace core_requests
