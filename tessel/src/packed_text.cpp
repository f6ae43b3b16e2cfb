// Packing and unpacking of UTF-16 text in runs; see packed_text.h.
#include "packed_text.h"

namespace packed_text {
namespace {

const int kMaxPayload = 60;

enum Mode { kLowBytes = 0, kSharedHigh = 1, kPairs = 2, kSingle = 3 };

unsigned High(unsigned short c) { return c >> 8; }
unsigned Low(unsigned short c) { return c & 0xFF; }
bool ClassA(unsigned short c) { return High(c) == 0 && Low(c) != 0; }
bool ClassB(unsigned short c) { return High(c) != 0 && Low(c) != 0; }

struct Run {
    int mode;
    int start;  // index of its first character
    int count;
    unsigned short first, last;

    int Payload() const {
        switch (mode) {
        case kLowBytes: return count;
        case kSharedHigh: return count + 1;
        case kPairs: return count * 2;
        default: return High(first) != 0 ? 1 : 0;
        }
    }

    bool Takes(unsigned short y) const {
        if (Payload() >= kMaxPayload) return false;
        switch (mode) {
        case kLowBytes: return ClassA(y);
        case kSharedHigh: return ClassB(y) && High(y) == High(first);
        case kPairs: return ClassB(y) && High(y) != High(last);
        default: return false;
        }
    }
};

Run StartRun(const unsigned short* src, int count, int i) {
    unsigned short x = src[i];
    unsigned short next = i + 1 < count ? src[i + 1] : x;
    Run r{kSingle, i, 1, x, x};
    if (ClassA(x))
        r.mode = kLowBytes;
    else if (ClassB(x))
        r.mode = High(next) == High(x) ? kSharedHigh : kPairs;
    return r;
}

void WriteRun(const Run& r, const unsigned short* src, unsigned char* out) {
    int n = r.Payload();
    *out++ = (unsigned char)(n * 4 + r.mode);
    const unsigned short* c = src + r.start;
    switch (r.mode) {
    case kLowBytes:
        for (int k = 0; k < r.count; ++k) *out++ = (unsigned char)Low(c[k]);
        break;
    case kSharedHigh:
        *out++ = (unsigned char)High(c[0]);
        for (int k = 0; k < r.count; ++k) *out++ = (unsigned char)Low(c[k]);
        break;
    case kPairs:
        for (int k = 0; k < r.count; ++k) {
            *out++ = (unsigned char)High(c[k]);
            *out++ = (unsigned char)Low(c[k]);
        }
        break;
    default:
        if (n == 1) *out = (unsigned char)High(c[0]);
        break;
    }
}

// Characters a run of this header holds; 0 ends the text.
int RunChars(int mode, int n) {
    switch (mode) {
    case kLowBytes: return n;
    case kSharedHigh: return n >= 2 ? n - 1 : 0;
    case kPairs: return n / 2;
    default: return 1;
    }
}

}  // namespace

int Pack(const unsigned short* src, int count, unsigned char* out, int outSize) {
    if (src == nullptr || count <= 0) return 0;
    bool measure = outSize == 0 || out == nullptr;
    int total = 0;
    int i = 0;
    while (i < count) {
        Run r = StartRun(src, count, i);
        while (r.start + r.count < count && r.Takes(src[r.start + r.count])) {
            r.last = src[r.start + r.count];
            ++r.count;
        }
        int size = 1 + r.Payload();
        if (!measure) {
            if (size > outSize - total) return total;
            WriteRun(r, src, out + total);
        }
        total += size;
        i = r.start + r.count;
    }
    return total;
}

int Unpack(const unsigned char* in, int len, unsigned short* out, int outChars) {
    if (in == nullptr || len <= 0) return 0;
    bool count = outChars <= 0 || out == nullptr;
    int produced = 0;
    int pos = 0;
    while (pos < len) {
        int header = in[pos];
        int mode = header & 3, n = header >> 2;
        if (n > len - pos - 1) break;  // a cut run is dropped
        int chars = RunChars(mode, n);
        if (chars == 0) break;
        if (!count) {
            if (chars > outChars - produced) break;
            const unsigned char* p = in + pos + 1;
            unsigned short* o = out + produced;
            switch (mode) {
            case kLowBytes:
                for (int k = 0; k < chars; ++k) o[k] = p[k];
                break;
            case kSharedHigh:
                for (int k = 0; k < chars; ++k) o[k] = (unsigned short)((p[0] << 8) | p[k + 1]);
                break;
            case kPairs:
                for (int k = 0; k < chars; ++k) o[k] = (unsigned short)((p[2 * k] << 8) | p[2 * k + 1]);
                break;
            default:
                o[0] = (unsigned short)(n >= 1 ? p[0] << 8 : 0);
                break;
            }
        }
        produced += chars;
        pos += 1 + n;
    }
    return produced;
}

int BodyOffset(const unsigned char* text, int len) {
    if (text == nullptr || len < 3 || text[2] != ':') return 0;
    if (len < 7 || text[3] != 0x01) return 3;
    int end = 6 + text[4];
    return end > len ? 6 : end;
}

}  // namespace packed_text
