/*
 * Collects header space, optional key block and body in a memory file, measures the parts, then
 * has ComposePacket lay them out in the caller's vector. That vector is cleared first, so a
 * failure leaves it empty.
 */
#include "session/packet_builder.h"

#include <afx.h>
#include <afxfile.h>
#include <key_exchange.h>

#include "wire/packet_format.h"

SPacketBuild BuildPacket(const SPacketRequest& r, std::vector<BYTE>& out) {
    out.clear();
    CMemFile file(1024);
    BYTE zero[packet::kHeaderSize] = {};
    WORD flags = r.flags;
    size_t keyLength = 0;
    try {
        file.Write(zero, sizeof zero);
        if (r.sessionKey) {
            if (SendKey(&file, r.sessionKey, r.keyFlags, r.hOwnKey) != 0) return PACKET_KEY_FAILED;
            // Must be measured before the writer runs: so far only the key block follows the
            // header.
            keyLength = (size_t)file.GetLength() - packet::kHeaderSize;
        }
        // The writer may change the local flags; the key and reply bits are added afterwards, so
        // it cannot clear them.
        if (r.writer) r.writer(&file, r.context, &flags);
    } catch (NetException&) {
        return PACKET_WRITER_FAILED;
    } catch (CException* e) {
        e->Delete();
        return PACKET_WRITER_FAILED;
    }
    size_t length = (size_t)file.GetLength();
    size_t content = length - packet::kHeaderSize - keyLength;
    // The tag counts towards the limit although the file does not hold it.
    if (packet::TooLong(keyLength, content + packet::kTagSize)) return PACKET_TOO_LONG;

    packet::Header h;
    h.uid = r.uid;
    h.version = r.version;
    h.code = r.code;
    h.sequence = r.sequence;
    h.connection = r.connection;
    h.requestFlags = (WORD)(flags | (r.sessionKey ? packet::RF_KEY_BLOCK : 0) |
                            (r.wantReply ? packet::RF_WANT_REPLY : 0));
    const BYTE* data = file.GetBuffer();
    packet::ComposePacket(h, data + packet::kHeaderSize, keyLength, data + packet::kHeaderSize + keyLength, content,
                          out);
    return PACKET_BUILT;
}
