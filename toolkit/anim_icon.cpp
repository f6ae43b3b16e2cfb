/*
 * Parses an animated icon from memory into icon handles, copied rates and an optional frame
 * sequence, then steps through them. LoadFromResource only locates the bytes and passes them to
 * LoadFromMemory, which checks the whole form before it fills the members, so a failed load leaves
 * the object empty. NextFrame advances the shared frame and step position and gets the wait from
 * StepDelay; ShowFrame sets that position directly. The object owns the icons, and Clear, which
 * every load begins with, destroys them.
 */
#include "anim_icon.h"

#include <string.h>

#include <vector>

namespace {

// Built byte by byte, so p needs no alignment. The casts come before the shifts to keep a high top
// byte out of the sign bit of an int.
DWORD Le32(const BYTE* p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }
WORD Le16(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }

struct Chunk {
    const BYTE* data;
    DWORD size;
};

// The first chunk of that id among the chunks in [p, end); every size is
// checked against the end.
BOOL FindChunk(const BYTE* p, const BYTE* end, const char* id, Chunk* out, const char* listType = NULL) {
    while (end - p >= 8) {
        DWORD size = Le32(p + 4);
        // Compared with what is left after the 8-byte header, so data plus size cannot pass end.
        // On FALSE, out is left untouched.
        if (size > (DWORD)(end - p - 8))
            return FALSE;
        // A list also has to carry the wanted type in its first four data bytes; one of another
        // type is stepped over.
        if (memcmp(p, id, 4) == 0 && (listType == NULL || (size >= 4 && memcmp(p + 8, listType, 4) == 0))) {
            out->data = p + 8;
            out->size = size;
            return TRUE;
        }
        // Chunks are padded to even length: a size of 5 moves on by 14 bytes.
        DWORD step = 8 + size + (size & 1);
        if (step > (DWORD)(end - p))
            return FALSE;
        p += step;
    }
    return FALSE;
}

// An icon of the first image of an icon file.
HICON IconFromFile(const BYTE* file, DWORD size) {
    // 6 bytes of header and one 16-byte directory entry must be there before the entry is read.
    if (size < 6 + 16 || Le16(file) != 0 || Le16(file + 4) < 1)
        return NULL;
    const BYTE* entry = file + 6;
    // The directory has one byte for each side, so 256 is stored as 0.
    int w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
    DWORD bytes = Le32(entry + 8), offset = Le32(entry + 12);
    // offset is tested first so that size - offset cannot wrap below zero.
    if (offset > size || bytes > size - offset || bytes == 0)
        return NULL;
    return ::CreateIconFromResourceEx((PBYTE)(file + offset), bytes, TRUE, 0x00030000, w, h, 0);
}

}  // namespace

CAnimIcon::CAnimIcon()
    : m_pFrames(NULL), m_nFrames(0), m_nSteps(0), m_dwDefaultRate(0), m_pRates(NULL), m_pSeq(NULL), m_nCurFrame(0),
      m_nCurStep(-1) {}

CAnimIcon::~CAnimIcon() { Clear(); }

// May be called repeatedly, as pointers and counts go back to empty together. Frame arrays and
// icon handles given out earlier are dead after this.
void CAnimIcon::Clear() {
    if (m_pFrames != NULL) {
        for (UINT i = 0; i < m_nFrames; ++i)
            if (m_pFrames[i])
                ::DestroyIcon(m_pFrames[i]);
        delete[] m_pFrames;
    }
    delete[] m_pRates;
    delete[] m_pSeq;
    m_pFrames = NULL;
    m_pRates = NULL;
    m_pSeq = NULL;
    m_nFrames = m_nSteps = 0;
    m_dwDefaultRate = 0;
    m_nCurFrame = 0;
    m_nCurStep = -1;
}

HICON* CAnimIcon::LoadFromResource(LPCSTR resourceId, HMODULE module) {
    Clear();
    if (module == NULL)
        module = ::GetModuleHandleA(NULL);
    HRSRC res = ::FindResourceA(module, resourceId, "ani");
    if (res == NULL)
        return NULL;
    HGLOBAL global = ::LoadResource(module, res);
    const BYTE* data = global ? (const BYTE*)::LockResource(global) : NULL;
    return data ? LoadFromMemory(data, ::SizeofResource(module, res)) : NULL;
}

HICON* CAnimIcon::LoadFromMemory(const BYTE* data, DWORD size) {
    Clear();
    if (data == NULL || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "ACON", 4) != 0)
        return NULL;
    DWORD riffSize = Le32(data + 4);
    // The RIFF size counts from byte 8 and includes the form type, so at least 4 keeps form from
    // lying beyond end. Bytes after the form are ignored.
    if (riffSize < 4 || riffSize > size - 8)
        return NULL;
    const BYTE* form = data + 12;
    const BYTE* end = data + 8 + riffSize;

    Chunk anih;
    if (!FindChunk(form, end, "anih", &anih) || anih.size < 36)
        return NULL;
    DWORD frames = Le32(anih.data + 4), steps = Le32(anih.data + 8), rate = Le32(anih.data + 28);
    // These limits also keep the steps * 4 and frames * 4 below from overflowing.
    if (frames == 0 || frames > kMaxFrames || steps == 0 || steps > kMaxSteps)
        return NULL;

    Chunk rateChunk = {}, seqChunk = {};
    // A missing or short rate or sequence chunk is not an error: the default rate or plain frame
    // order takes its place.
    BOOL hasRates = FindChunk(form, end, "rate", &rateChunk) && rateChunk.size >= steps * 4;
    BOOL hasSeq = FindChunk(form, end, "seq ", &seqChunk) && seqChunk.size >= steps * 4;
    // A sequence naming a frame that does not exist fails the load; NextFrame relies on this and
    // indexes m_pFrames unchecked.
    if (hasSeq)
        for (DWORD i = 0; i < steps; ++i)
            if (Le32(seqChunk.data + i * 4) >= frames)
                return NULL;
    // Without a sequence the step follows the frame.
    if (!hasSeq && steps != frames)
        hasRates = hasRates && rateChunk.size >= frames * 4;

    Chunk list;
    if (!FindChunk(form, end, "LIST", &list, "fram"))
        return NULL;
    // Icons are held here until their number is known to match, so that a failure can destroy
    // those already made.
    std::vector<HICON> icons;
    const BYTE* p = list.data + 4;
    const BYTE* listEnd = list.data + list.size;
    BOOL ok = TRUE;
    while (ok && listEnd - p >= 8) {
        DWORD chunkSize = Le32(p + 4);
        if (chunkSize > (DWORD)(listEnd - p - 8)) {
            ok = FALSE;
            break;
        }
        if (memcmp(p, "icon", 4) == 0) {
            if (icons.size() >= frames) {
                ok = FALSE;
                break;
            }
            HICON icon = IconFromFile(p + 8, chunkSize);
            if (icon == NULL)
                ok = FALSE;
            else
                icons.push_back(icon);
        }
        DWORD step = 8 + chunkSize + (chunkSize & 1);
        // A last chunk without its pad byte ends the loop but does not fail the load; its icon has
        // already been taken.
        if (step > (DWORD)(listEnd - p))
            break;
        p += step;
    }
    if (!ok || icons.size() != frames) {
        for (HICON icon : icons)
            ::DestroyIcon(icon);
        return NULL;
    }
    m_pFrames = new HICON[frames];
    for (DWORD i = 0; i < frames; ++i)
        m_pFrames[i] = icons[i];
    m_nFrames = frames;
    m_nSteps = hasSeq ? steps : frames;
    m_dwDefaultRate = rate;
    if (hasRates) {
        m_pRates = new DWORD[m_nSteps];
        for (UINT i = 0; i < m_nSteps; ++i)
            m_pRates[i] = Le32(rateChunk.data + i * 4);
    }
    if (hasSeq) {
        m_pSeq = new DWORD[steps];
        for (DWORD i = 0; i < steps; ++i)
            m_pSeq[i] = Le32(seqChunk.data + i * 4);
    }
    m_nCurFrame = 0;
    m_nCurStep = -1;
    return m_pFrames;
}

UINT CAnimIcon::ShowFrame(UINT index, HWND staticWindow) {
    UINT previous = m_nCurFrame;
    if (m_pFrames == NULL || m_nFrames == 0)
        return previous;
    // An index past the end shows the last frame: 9 of 3 frames gives 2.
    m_nCurFrame = index < m_nFrames ? index : m_nFrames - 1;
    // With a sequence, the next NextFrame starts again at step 0, whichever frame is shown here.
    m_nCurStep = -1;
    // The message is only queued, so the icon has to stay alive until the window has handled it.
    if (staticWindow != NULL)
        ::PostMessageA(staticWindow, STM_SETICON, (WPARAM)m_pFrames[m_nCurFrame], 0);
    return previous;
}

DWORD CAnimIcon::StepDelay(UINT step) const {
    DWORD rate = m_pRates != NULL && step < m_nSteps ? m_pRates[step] : m_dwDefaultRate;
    // A unit of rate counts as 16 ms: 6 gives 96, and 0 is raised to 10 by the minimum. 0x0FFFFFFF
    // is the largest rate whose product fits a DWORD; higher ones are held at that product.
    DWORD ms = rate > 0x0FFFFFFF ? 0xFFFFFFF0 : rate * 16;
    return ms < kMinDelayMs ? kMinDelayMs : ms;
}

HICON CAnimIcon::NextFrame(DWORD* delay) {
    if (m_pFrames == NULL || m_nFrames == 0) {
        if (delay)
            *delay = kMinDelayMs;
        return NULL;
    }
    if (m_pSeq != NULL) {
        // From -1 the sum is 0, so a fresh sequence begins at its first step.
        m_nCurStep = (int)(((UINT)(m_nCurStep + 1)) % m_nSteps);
        m_nCurFrame = m_pSeq[m_nCurStep];
    } else {
        // Without a sequence the count goes on from the current frame: after loading 3 frames the
        // calls give 1, 2, 0.
        m_nCurFrame = (m_nCurFrame + 1) % m_nFrames;
        m_nCurStep = (int)m_nCurFrame;
    }
    if (delay)
        *delay = StepDelay((UINT)m_nCurStep);
    return m_pFrames[m_nCurFrame];
}

HICON CAnimIcon::GetFrame(const UINT* step) const {
    if (m_pFrames == NULL || m_nFrames == 0)
        return NULL;
    // The step is taken straight as a frame number, past the sequence: 5 with 3 frames gives frame
    // 2. The icon still belongs to this object.
    UINT i = step ? *step % m_nFrames : m_nCurFrame;
    return m_pFrames[i];
}
