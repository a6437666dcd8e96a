// vm_qsort: the engineered quicksort of Bentley and McIlroy ("Engineering a Sort Function",
// 1993, as in the 4.4BSD qsort), driven by a VelmoraQSorter comparator object and a
// caller-chosen mode instead of a comparison function.
//
// One difference from the BSD code: after partitioning, the smaller of the two outer parts
// is sorted by recursion and the larger one by continuing the loop, which bounds the stack
// depth to log2(count) on any input. The two parts are disjoint, so the order in which they
// are finished does not change the result.
#include "foundation/StringHelpers.h"

#include "foundation/VelmoraObject.h"

#include <cstddef>
#include <cstring>

namespace velmora {

namespace {

class QSortEngine {
public:
    QSortEngine(size_t elementSize, int mode, VelmoraQSorter &sorter, bool wordSwap)
        : m_es(elementSize), m_mode(mode), m_sorter(sorter), m_wordSwap(wordSwap)
    {
    }

    void sort(char *a, size_t n);

private:
    int cmp(const char *x, const char *y) { return m_sorter.qsortCompare(m_mode, x, y); }

    // Exchanges n bytes at x and y (n is a multiple of 4 when word swapping).
    void swapBytes(char *x, char *y, size_t n)
    {
        if (n == 0 || x == y)
            return;
        if (m_wordSwap) {
            for (size_t i = 0; i < n; i += 4) {
                uint32_t t1, t2;
                memcpy(&t1, x + i, 4);
                memcpy(&t2, y + i, 4);
                memcpy(x + i, &t2, 4);
                memcpy(y + i, &t1, 4);
            }
        } else {
            for (size_t i = 0; i < n; i++) {
                char t = x[i];
                x[i] = y[i];
                y[i] = t;
            }
        }
    }

    void swap(char *x, char *y) { swapBytes(x, y, m_es); }

    char *med3(char *a, char *b, char *c)
    {
        return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                             : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
    }

    void insertionSort(char *a, size_t n)
    {
        char *end = a + n * m_es;
        for (char *pm = a + m_es; pm < end; pm += m_es)
            for (char *pl = pm; pl > a && cmp(pl - m_es, pl) > 0; pl -= m_es)
                swap(pl, pl - m_es);
    }

    size_t m_es;
    int m_mode;
    VelmoraQSorter &m_sorter;
    bool m_wordSwap;
};

void QSortEngine::sort(char *a, size_t n)
{
    const size_t es = m_es;
    for (;;) {
        if (n < 7) {
            insertionSort(a, n);
            return;
        }
        char *pm = a + (n / 2) * es;
        if (n > 7) {
            char *pl = a;
            char *pn = a + (n - 1) * es;
            if (n > 40) {
                size_t d = (n / 8) * es;
                pl = med3(pl, pl + d, pl + 2 * d);
                pm = med3(pm - d, pm, pm + d);
                pn = med3(pn - 2 * d, pn - d, pn);
            }
            pm = med3(pl, pm, pn);
        }
        swap(a, pm);

        char *pa = a + es;
        char *pb = pa;
        char *pc = a + (n - 1) * es;
        char *pd = pc;
        bool swapped = false;
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                if (r == 0) {
                    swapped = true;
                    swap(pa, pb);
                    pa += es;
                }
                pb += es;
            }
            while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                if (r == 0) {
                    swapped = true;
                    swap(pc, pd);
                    pd -= es;
                }
                pc -= es;
            }
            if (pb > pc)
                break;
            swap(pb, pc);
            swapped = true;
            pb += es;
            pc -= es;
        }
        if (!swapped) {
            // Already in order around the pivot: finish by insertion sort.
            insertionSort(a, n);
            return;
        }

        // Move the runs equal to the pivot from both ends into the middle.
        char *pn = a + n * es;
        size_t r = (size_t)(pa - a) < (size_t)(pb - pa) ? (size_t)(pa - a) : (size_t)(pb - pa);
        swapBytes(a, pb - r, r);
        size_t right = (size_t)(pd - pc);
        size_t tail = (size_t)(pn - pd) - es;
        r = right < tail ? right : tail;
        swapBytes(pb, pn - r, r);

        size_t lessBytes = (size_t)(pb - pa);
        size_t greaterBytes = (size_t)(pd - pc);
        char *greater = pn - greaterBytes;
        size_t lessN = lessBytes / es;
        size_t greaterN = greaterBytes / es;
        if (lessN <= greaterN) {
            if (lessN > 1)
                sort(a, lessN);
            if (greaterN <= 1)
                return;
            a = greater;
            n = greaterN;
        } else {
            if (greaterN > 1)
                sort(greater, greaterN);
            if (lessN <= 1)
                return;
            n = lessN;
        }
    }
}

} // namespace

void vm_qsort(void *base, unsigned int count, unsigned int elementSize, int mode,
              VelmoraQSorter *sorter)
{
    if (!base || !sorter || count < 2 || elementSize == 0)
        return;
    bool wordSwap = ((uintptr_t)base % 4 == 0) && (elementSize % 4 == 0);
    QSortEngine engine(elementSize, mode, *sorter, wordSwap);
    engine.sort((char *)base, count);
}

} // namespace velmora
