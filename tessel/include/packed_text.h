// Packed UTF-16 text: runs of one header byte (payload length * 4 + mode)
// and up to 60 payload bytes. Plain C++ on byte buffers, no system headers,
// so the native fuzz build compiles it as it is.
#pragma once

namespace packed_text {

// Packs `count` code units. outSize 0 measures: nothing is written and the
// result is the size the whole text needs; otherwise whole runs are written
// while they fit and the result is the bytes written.
int Pack(const unsigned short* src, int count, unsigned char* out, int outSize);

// Unpacks. outChars 0 (or no `out`) counts: the result is the number of
// characters; otherwise whole runs are written while they fit and the result
// is the characters written. Reading stops at the end of `in`, at a cut run
// and at a run that holds no character (a 0x00 header, a mode-1 run of fewer
// than 2 payload bytes, a mode-2 run of fewer than 2): both passes agree.
int Unpack(const unsigned char* in, int len, unsigned short* out, int outChars);

// Offset of the message body behind the message-text header of `text`.
int BodyOffset(const unsigned char* text, int len);

}  // namespace packed_text
