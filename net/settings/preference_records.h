// The two preference records that several modules read: what the history
// keeps and when the database is optimised (SHistoryProps), and how incoming
// events are handled with the global event sounds (SEventProps). Both live in
// the registry below Prefs as DWORD values; the start-up restores them, the
// preference pages store them.
//
// Changed on the user-interface thread only. Workers read SEventProps'
// flags word (one aligned DWORD, read whole); nothing else of either.
#pragma once

#include <afx.h>

#include <ctime>

#include "quarry_sounds.h"

enum : DWORD {
    HIST_SAVE = 0x1,
    HIST_KEEP_LIMIT = 0x10,
    HIST_OPTIMIZE = 0x1000,
};

class SHistoryProps {
public:
    enum : DWORD {
        kDefaultFlags = HIST_SAVE | HIST_OPTIMIZE,
        kDefaultDays = 20,
        // A stored count outside this keeps the default: 0 would delete
        // every item at the next maintenance.
        kMinDays = 1,
        kMaxDays = 10000,
    };

    SHistoryProps() { Init(); }

    void Init();
    void Restore();
    void Store() const;

    DWORD GetFlags() const { return m_dwFlags; }
    void SetFlags(DWORD flags) { m_dwFlags = flags; }
    BOOL IsSaveEnabled() const { return (m_dwFlags & HIST_SAVE) != 0; }
    // Kinds 12, 31, 33 and 55; any other kind 0 (get) or FALSE (set).
    DWORD GetDaysToKeep(WORD kind) const;
    BOOL SetDaysToKeep(WORD kind, DWORD days);
    // FALSE: the interval in days; TRUE: the last optimisation (time_t).
    DWORD GetOptimize(BOOL lastDate) const { return lastDate ? m_dwOptimizeLast : m_dwOptimizeDays; }
    void SetOptimize(BOOL lastDate, DWORD value);

    // The clock Init takes the last optimisation from (tests set it).
    static void SetClock(time_t (*clock)());

private:
    DWORD* DaysField(WORD kind);

    DWORD m_dwFlags;
    DWORD m_dwDaysMessage;  // kind 12
    DWORD m_dwDays55;       // kind 55, kept in memory only
    DWORD m_dwDaysChat;     // kind 31
    DWORD m_dwDaysFile;     // kind 33
    DWORD m_dwOptimizeDays;
    DWORD m_dwOptimizeLast;
};

class SEventProps {
public:
    enum : DWORD { kDefaultFlags = 0x60000 };  // server pop-up and sounds

    SEventProps() { SetDefault(); }
    // A record with these flags and the default sounds, not stored (tests
    // and callers that ask for one policy).
    explicit SEventProps(DWORD flags) : m_dwFlags(flags) {}

    void SetDefault() { m_dwFlags = kDefaultFlags; }
    // The flags when stored, then the global sounds.
    void Restore();
    void Store() const;
    // Takes the flags and writes them.
    void SetFlags(DWORD flags);
    // Takes the flags without writing them.
    void TakeFlags(DWORD flags) { m_dwFlags = flags; }
    DWORD GetFlags() const { return m_dwFlags; }

    VTXSoundEventList& Sounds() { return m_Sounds; }
    const VTXSoundEventList& Sounds() const { return m_Sounds; }

private:
    SEventProps(const SEventProps&);
    SEventProps& operator=(const SEventProps&);

    volatile DWORD m_dwFlags;
    VTXSoundEventList m_Sounds;
};
