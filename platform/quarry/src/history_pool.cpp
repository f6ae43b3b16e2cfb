// The pool of open history and outbox pairs.
#include "history_pool.h"

#include <vector>

#include "qfiles.h"
#include "qstate.h"

struct HOPoolEntry {
    CString folder;  // upper case, for comparing
    CString path;    // as given, for opening
    WORD kind;
    HOFiles files;
    QLock use;       // held by the one thread that uses the pair
    int users = 0;   // threads holding or waiting for it (pool lock)
    DWORD lastUse = 0;
};

namespace {

// Pairs open at a time, and how long an unused one stays open.
const size_t kMaxOpen = 24;
const DWORD kIdleMs = 60000;

struct Pool {
    QLock lock;
    std::vector<HOPoolEntry*> entries;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

CString Key(const CString& folder) {
    CString k = qfiles::FullPath(folder);
    k.MakeUpper();
    return k;
}

// Closes unused pairs that idled too long, and the least recently used
// ones while too many are open. Called with the pool lock held.
void Trim(Pool& pool) {
    DWORD now = GetTickCount();
    size_t open = 0;
    for (HOPoolEntry* e : pool.entries)
        if (e->files.IsOpen()) ++open;
    for (;;) {
        HOPoolEntry* victim = NULL;
        for (HOPoolEntry* e : pool.entries) {
            if (e->users || !e->files.IsOpen()) continue;
            if (now - e->lastUse > kIdleMs) {
                victim = e;
                break;
            }
            if (open > kMaxOpen && (!victim || e->lastUse < victim->lastUse)) victim = e;
        }
        if (!victim) break;
        victim->files.Close();
        --open;
    }
    // Closed, unused entries go altogether.
    for (size_t i = 0; i < pool.entries.size();) {
        HOPoolEntry* e = pool.entries[i];
        if (!e->users && !e->files.IsOpen()) {
            delete e;
            pool.entries.erase(pool.entries.begin() + long(i));
        } else {
            ++i;
        }
    }
}

}  // namespace

HOPair::HOPair(const CString& folder, WORD kind, BOOL create) : m_entry(NULL), m_error(QR_OK) {
    WORD stored = StoredKind(kind);
    if (!stored) {
        m_error = QR_BAD_KIND;
        return;
    }
    Pool& pool = ThePool();
    CString key = Key(folder);
    {
        QGuard g(pool.lock);
        Trim(pool);
        for (HOPoolEntry* e : pool.entries)
            if (e->kind == stored && e->folder == key) m_entry = e;
        if (!m_entry) {
            m_entry = new HOPoolEntry;
            m_entry->folder = key;
            m_entry->path = folder;
            m_entry->kind = stored;
            pool.entries.push_back(m_entry);
        }
        ++m_entry->users;
    }
    m_entry->use.Enter();
    HOFiles& f = m_entry->files;
    // A pair read before it had a data file gets one when it is written.
    if (f.IsOpen() && create && !f.HasData()) f.Close();
    if (!f.IsOpen()) m_error = f.Open(m_entry->path, stored, create);
}

HOPair::~HOPair() {
    if (!m_entry) return;
    m_entry->lastUse = GetTickCount();
    m_entry->use.Leave();
    QGuard g(ThePool().lock);
    --m_entry->users;
}

HOFiles& HOPair::Files() { return m_entry->files; }

WORD HOPair::Remove() {
    if (!m_entry) return m_error;
    m_entry->files.Close();
    return HOFiles::RemoveClosed(m_entry->path, m_entry->kind);
}

void CloseAllPairs() { ClosePairsUnder(CString()); }

void ClosePairsUnder(const CString& folder) {
    Pool& pool = ThePool();
    CString key = folder.IsEmpty() ? CString() : Key(folder);
    QGuard g(pool.lock);
    for (HOPoolEntry* e : pool.entries) {
        if (!key.IsEmpty() && e->folder != key && !(e->folder.GetLength() > key.GetLength() &&
                                                    e->folder.Left(key.GetLength()) == key &&
                                                    e->folder[key.GetLength()] == '\\'))
            continue;
        // Waits for the thread using it, if any.
        QGuard use(e->use);
        e->files.Close();
    }
    Trim(pool);
}
