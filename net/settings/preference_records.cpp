/*
 * Moves the history and event preferences between their objects and the registry. Restore replaces
 * a field only when a usable value is stored, so the defaults set at construction survive a
 * missing one. Setters change memory alone until Store is called, except SEventProps::SetFlags,
 * which writes at once.
 */
#include "settings/preference_records.h"

#include <tessel.h>

namespace {

const char kPrefs[] = "Prefs";

time_t SystemClock() { return time(NULL); }
// Initialised with a constant address, so it is valid even when a static SHistoryProps is
// constructed before this file's dynamic initialisation.
time_t (*s_clock)() = SystemClock;

void ReadDword(const char* name, DWORD* field) {
    unsigned long v = 0;
    if (ReadKey(kPrefs, name, v, REGROOT_PRODUCT_CU)) *field = v;
}

void ReadDays(const char* name, DWORD* field) {
    unsigned long v = 0;
    // The limits themselves are accepted: 1 and 10000 are taken, while 0 and 10001 leave the field
    // as it was.
    if (ReadKey(kPrefs, name, v, REGROOT_PRODUCT_CU) && v >= SHistoryProps::kMinDays &&
        v <= SHistoryProps::kMaxDays)
        *field = v;
}

void WriteDword(const char* name, DWORD value) {
    WriteKey(kPrefs, name, (unsigned long)value, REGROOT_PRODUCT_CU);
}

}  // namespace

// NULL brings the system clock back. The pointer is shared by all records and affects later Init
// calls, not dates already taken.
void SHistoryProps::SetClock(time_t (*clock)()) { s_clock = clock ? clock : SystemClock; }

void SHistoryProps::Init() {
    m_dwFlags = kDefaultFlags;
    m_dwDaysMessage = m_dwDays55 = m_dwDaysChat = m_dwDaysFile = kDefaultDays;
    m_dwOptimizeDays = kDefaultDays;
    // A new record counts as optimised now; a 0 here would make the last run look decades old.
    m_dwOptimizeLast = (DWORD)s_clock();
}

void SHistoryProps::Restore() {
    ReadDword("HistoryProps", &m_dwFlags);
    ReadDays("DaysKeepMessage", &m_dwDaysMessage);
    ReadDays("DaysKeepChat", &m_dwDaysChat);
    ReadDays("DaysKeepFile", &m_dwDaysFile);
    ReadDays("DaysOptimize", &m_dwOptimizeDays);
    ReadDword("OptimizeLastDate", &m_dwOptimizeLast);
}

void SHistoryProps::Store() const {
    WriteDword("HistoryProps", m_dwFlags);
    WriteDword("DaysKeepMessage", m_dwDaysMessage);
    WriteDword("DaysKeepChat", m_dwDaysChat);
    WriteDword("DaysKeepFile", m_dwDaysFile);
    WriteDword("DaysOptimize", m_dwOptimizeDays);
    WriteDword("OptimizeLastDate", m_dwOptimizeLast);
}

// The one mapping from kind to field, shared by the getter and the setter so that they cannot
// disagree.
DWORD* SHistoryProps::DaysField(WORD kind) {
    switch (kind) {
    case 12: return &m_dwDaysMessage;
    case 31: return &m_dwDaysChat;
    case 33: return &m_dwDaysFile;
    case 55: return &m_dwDays55;
    default: return NULL;
    }
}

DWORD SHistoryProps::GetDaysToKeep(WORD kind) const {
    // The cast serves to reuse DaysField; the field is merely read through it.
    DWORD* field = const_cast<SHistoryProps*>(this)->DaysField(kind);
    return field ? *field : 0;
}

BOOL SHistoryProps::SetDaysToKeep(WORD kind, DWORD days) {
    DWORD* field = DaysField(kind);
    if (!field) return FALSE;
    *field = days;
    return TRUE;
}

void SHistoryProps::SetOptimize(BOOL lastDate, DWORD value) {
    if (lastDate) m_dwOptimizeLast = value;
    else m_dwOptimizeDays = value;
}

void SEventProps::Restore() {
    unsigned long v = 0;
    if (ReadKey(kPrefs, "EventProps", v, REGROOT_PRODUCT_CU)) m_dwFlags = v;
    m_Sounds.Restore();
}

void SEventProps::Store() const {
    WriteDword("EventProps", m_dwFlags);
    m_Sounds.Store();
}

void SEventProps::SetFlags(DWORD flags) {
    m_dwFlags = flags;
    // Writes the flags alone; the sounds wait for Store.
    WriteDword("EventProps", flags);
}
