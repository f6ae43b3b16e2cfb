// CAnimIcon: the frames of an animated cursor resource (RIFF "ACON" of
// icons) and stepping through them with their rates.
#pragma once

#include <afxwin.h>

class CAnimIcon {
public:
    enum { kMaxFrames = 256, kMaxSteps = 1024 };
    static constexpr DWORD kMinDelayMs = 10;  // no step is shorter (a rate of 0 would spin)

    CAnimIcon();
    virtual ~CAnimIcon();
    CAnimIcon(const CAnimIcon&) = delete;
    CAnimIcon& operator=(const CAnimIcon&) = delete;

    void Clear();
    // The resource of type "ani" (module NULL: the program); the frame
    // array, or NULL with nothing loaded.
    HICON* LoadFromResource(LPCSTR resourceId, HMODULE module);
    HICON* LoadFromMemory(const BYTE* data, DWORD size);
    // Current frame = index (at most the last); the previous index. With a
    // window, posts STM_SETICON of that frame to it. Nothing without frames.
    UINT ShowFrame(UINT index, HWND staticWindow);
    // One step on; the step's delay in ms.
    HICON NextFrame(DWORD* delay);
    // The frame at step (the current frame when NULL) modulo the frame count.
    HICON GetFrame(const UINT* step) const;

    BOOL IsLoaded() const { return m_pFrames != NULL; }
    UINT FrameCount() const { return m_nFrames; }
    UINT StepCount() const { return m_nSteps; }
    UINT CurrentFrame() const { return m_nCurFrame; }
    int CurrentStep() const { return m_nCurStep; }

private:
    DWORD StepDelay(UINT step) const;

    HICON* m_pFrames;
    UINT m_nFrames;
    UINT m_nSteps;
    DWORD m_dwDefaultRate;
    DWORD* m_pRates;  // one per step, or NULL for the default rate
    DWORD* m_pSeq;    // the frame of each step, or NULL
    UINT m_nCurFrame;
    int m_nCurStep;
};
