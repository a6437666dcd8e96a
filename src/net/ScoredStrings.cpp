// A sortable list of scored strings.
#include "net/ScoredStrings.h"

#include "foundation/StringPair.h"

#include <new>

namespace velmora {

ScoredStrings::ScoredStrings()
{
    m_entries.setOwnsObjects(true);
}

ScoredStrings::~ScoredStrings() {}

bool ScoredStrings::SetScore(int score, const char *text)
{
    IntStr *e = new (std::nothrow) IntStr();
    if (!e)
        return false;
    e->m_value = score;
    e->m_str.append(text ? text : "");
    e->m_str.minimizeMemoryUsage();
    if (!m_entries.appendPtr(e)) {
        delete e;
        return false;
    }
    return true;
}

void ScoredStrings::sortScoredStrings(bool ascending)
{
    m_entries.sortExtArray(ascending ? 10 : 11, *this);
}

int ScoredStrings::qsortCompare(int kind, const void *a, const void *b)
{
    if (!a || !b)
        return 0;
    const IntStr *x = *(IntStr *const *)a;
    const IntStr *y = *(IntStr *const *)b;
    if (!x || !y)
        return 0;
    int c = x->m_value < y->m_value ? -1 : (x->m_value > y->m_value ? 1 : 0);
    if (kind == 10)
        return c;
    if (kind == 11)
        return -c;
    return 0;
}

IntStr *ScoredStrings::entryAt(int i) const
{
    return (IntStr *)m_entries.elementAt(i);
}

const char *ScoredStrings::textAt(int i) const
{
    IntStr *e = entryAt(i);
    return e ? e->m_str.getString() : nullptr;
}

int ScoredStrings::scoreAt(int i) const
{
    IntStr *e = entryAt(i);
    return e ? e->m_value : 0;
}

} // namespace velmora
