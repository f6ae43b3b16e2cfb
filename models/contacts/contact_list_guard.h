// The model's short lock, for its own source files only.
#pragma once

#include "contacts/contact_list.h"

class SContactList::Guard {
public:
    explicit Guard(const SContactList& list) : m_lock(list.m_lock) { EnterCriticalSection(&m_lock); }
    ~Guard() { LeaveCriticalSection(&m_lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};
