// ScoredStrings: an owned list of (score, text) entries, kept in the order they were added
// until sortScoredStrings orders them by score. The MX lookup fills one entry per mail
// exchanger with its preference as the score; the mail manager sorts them.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class IntStr;

class ScoredStrings : public VelmoraQSorter {
public:
    ScoredStrings();
    ~ScoredStrings() override;

    // Appends a new entry (the same text may be present several times); false only when the
    // entry cannot be allocated.
    bool SetScore(int score, const char *text);
    // Ascending puts the lowest score first. For fewer than 7 entries equal scores keep their
    // order; for more the order of equal scores is not defined.
    void sortScoredStrings(bool ascending);
    // Kind 10 ascending, 11 descending; anything else, or a missing entry, compares equal.
    int qsortCompare(int kind, const void *a, const void *b) override;

    int getSize() const { return m_entries.getSize(); }
    // The i-th entry, or null.
    IntStr *entryAt(int i) const;
    const char *textAt(int i) const;
    int scoreAt(int i) const;

private:
    ExtPtrArray m_entries;
};

} // namespace velmora
