// Open history and outbox pairs, kept between calls (opening a pair costs
// more than a write). One thread uses a pair at a time. Everything that
// copies, moves or deletes the files raw closes them first, so that the
// files on disk are whole and no log file lies beside them.
#pragma once

#include <afx.h>

#include "history_files.h"

struct HOPoolEntry;

class HOPair {
public:
    // create FALSE: a pair that does not exist stays closed (Files().Exists()
    // is FALSE); create TRUE: it is made.
    HOPair(const CString& folder, WORD kind, BOOL create);
    ~HOPair();
    WORD Error() const { return m_error; }
    HOFiles& Files();
    // Closes and deletes the pair's files while no other thread can open them.
    WORD Remove();

private:
    HOPair(const HOPair&);
    HOPair& operator=(const HOPair&);
    HOPoolEntry* m_entry;
    WORD m_error;
};

void CloseAllPairs();
// Closes the pairs of every folder at or below this one.
void ClosePairsUnder(const CString& folder);
