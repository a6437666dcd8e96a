// PPMd variant I: the process-wide tables and the sub-allocator of 12-byte units. Its
// accounting decides when the heap counts as full, so it follows the published algorithm
// step for step (see PpmdI1.h).
#include <cstring>
#include <mutex>
#include <new>

#include "compress/PpmdI1.h"
#include "compress/PpmdI1Internal.h"

namespace velmora {

namespace {
// Builds the shared lookup tables and manages the model heap in units of kPpmdUnitSize bytes, with
// a free list for each of 38 block sizes. Text grows up from the bottom towards m_unitsStart,
// while m_loUnit and m_hiUnit close in on each other across a second gap. Allocation tries these
// gaps and the free lists, then merges neighbouring free blocks or splits larger ones, and returns
// null when nothing fits. Free blocks hold their own list nodes, so freeing a block overwrites its
// start.
PpmdI1Tables g_ppmdTables;
std::once_flag g_ppmdTablesOnce;

void ppmdBuildTables()
{
    PpmdI1Tables &t = g_ppmdTables;
    unsigned k = 0;
    for (unsigned i = 0; i < 38; ++i) {
        // The size steps grow from 1 to 4, giving classes of 1, 2, 3, 4, 6, 8, 10, 12, 15 and so
        // on up to 128 units. Units2Indx rounds up: a request for 5 units maps to index 4, which
        // holds 6.
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        do {
            t.Units2Indx[k++] = (uint8_t)i;
        } while (--step);
        t.Indx2Units[i] = (uint8_t)k;
    }
    t.NS2BSIndx[0] = 0;
    t.NS2BSIndx[1] = 2;
    memset(t.NS2BSIndx + 2, 4, 9);
    memset(t.NS2BSIndx + 11, 6, 256 - 11);
    unsigned i = 0;
    for (; i < 5; ++i)
        t.QTable[i] = (uint8_t)i;
    unsigned m = i;
    k = 1;
    // Values 0 to 4 map to themselves, then each level covers one input more than the last: 5
    // gives 5, 6 and 7 give 6, 8 to 10 give 7.
    for (; i < 260; ++i) {
        t.QTable[i] = (uint8_t)m;
        if (--k == 0)
            k = (++m) - 4;
    }
}
} // namespace

const PpmdI1Tables &ppmdI1Tables()
{
    // Objects on different threads share the tables; call_once makes late callers wait until they
    // are complete.
    std::call_once(g_ppmdTablesOnce, ppmdBuildTables);
    return g_ppmdTables;
}

// I2U and U2I expect a local T that refers to the tables. U2I takes 1 to 128 units, as 0 would
// index before the table.
#define I2U(indx) (T.Indx2Units[indx])
#define U2I(nu) (T.Units2Indx[(nu) - 1])
#define U2B(nu) ((uint32_t)(nu) * kPpmdUnitSize)
#define NODE(r) ((PpmdI1Node *)(void *)(m_heap + (r)))

bool PpmdI1Platform::StartSubAllocator(unsigned memoryMb)
{
    uint32_t size = (uint32_t)memoryMb << 20;
    // A heap of the same size is kept with its old contents, so the model still has to be started
    // afresh.
    if (m_heap && m_size == size)
        return true;
    StopSubAllocator();
    // Four bytes before the text area keep offset 0 free as "no reference".
    m_heap = new (std::nothrow) uint8_t[(size_t)size + 4 + kPpmdUnitSize];
    if (!m_heap)
        return false;
    m_size = size;
    memset(m_heap, 0x5A, 4); // never a stamp (0 or all ones) of a free block
    return true;
}

void PpmdI1Platform::StopSubAllocator()
{
    delete[] m_heap;
    m_heap = nullptr;
    m_size = 0;
}

// Used memory is the heap minus both gaps and all listed free blocks. Stamp in a list head is the
// number of blocks, so it must be kept exact.
uint32_t PpmdI1Platform::GetUsedMemory() const
{
    const PpmdI1Tables &T = ppmdI1Tables();
    uint32_t v = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i)
        v += (uint32_t)m_freeList[i].Stamp * I2U(i);
    return m_size - (uint32_t)(m_hiUnit - m_loUnit) - (uint32_t)(m_unitsStart - m_text) - U2B(v);
}

void PpmdI1Platform::bn_insert(void *node, unsigned indx)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    PpmdI1Node *n = (PpmdI1Node *)node;
    // This stamp is how GlueFreeBlocks and ExpandTextArea recognise a free block when they reach
    // it by address and not through a list.
    n->Stamp = kPpmdEmptyNode;
    n->Next = m_freeList[indx].Next;
    n->NU = I2U(indx);
    m_freeList[indx].Next = ref(node);
    m_freeList[indx].Stamp++;
}

// The list must not be empty; callers test Next first.
void *PpmdI1Platform::bn_remove(unsigned indx)
{
    PpmdI1Node *n = NODE(m_freeList[indx].Next);
    m_freeList[indx].Next = n->Next;
    m_freeList[indx].Stamp--;
    return n;
}

void PpmdI1Platform::SplitBlock(void *p, unsigned oldIndx, unsigned newIndx)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    unsigned nu = I2U(oldIndx) - I2U(newIndx);
    uint8_t *q = (uint8_t *)p + U2B(I2U(newIndx));
    unsigned i = U2I(nu);
    // The remainder may fit no class. Cutting 8 units to 1 leaves 7, which becomes a block of 6
    // and one of 1. The small rest never exceeds 3 units, and in that range the index is the size
    // minus 1.
    if (I2U(i) != nu) {
        unsigned k = I2U(--i);
        bn_insert(q + U2B(k), nu - k - 1);
    }
    bn_insert(q, i);
}

void PpmdI1Platform::GlueFreeBlocks()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    uint32_t head = 0;
    uint32_t *prev = &head;
    // Puts off the next merge until 8192 further searches in AllocUnitsRare have found no larger
    // block, since a full merge is costly.
    m_glueCount = 1 << 13;
    // The counts restart at 0 because bn_insert counts every block again as it is put back.
    for (unsigned i = 0; i < kNumIndexes; ++i)
        m_freeList[i].Stamp = 0;
    // The order-0 context sits in the top unit, so no guard is needed at the end; the free
    // area between the unit pointers gets one at its start.
    if (m_loUnit != m_hiUnit)
        ((PpmdI1Node *)(void *)m_loUnit)->Stamp = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        uint32_t next = m_freeList[i].Next;
        m_freeList[i].Next = 0;
        while (next != 0) {
            PpmdI1Node *node = NODE(next);
            // An NU of 0 marks a block already swallowed by a lower neighbour. It is left out of
            // the chain, but its Next is still followed.
            if (node->NU != 0) {
                *prev = next;
                prev = &node->Next;
                PpmdI1Node *node2;
                while ((node2 = node + node->NU)->Stamp == kPpmdEmptyNode) {
                    node->NU += node2->NU;
                    node2->NU = 0;
                }
            }
            next = node->Next;
        }
    }
    *prev = 0;
    while (head != 0) {
        PpmdI1Node *node = NODE(head);
        // The link has to be read before bn_insert overwrites it.
        head = node->Next;
        unsigned nu = node->NU;
        if (nu == 0)
            continue;
        // Merged runs can exceed the largest class. A run of 301 units becomes two blocks of 128,
        // and the last 45 become 44 and 1.
        for (; nu > 128; nu -= 128, node += 128)
            bn_insert(node, kNumIndexes - 1);
        unsigned i = U2I(nu);
        if (I2U(i) != nu) {
            unsigned k = I2U(--i);
            bn_insert(node + k, nu - k - 1);
        }
        bn_insert(node, i);
    }
}

void *PpmdI1Platform::AllocUnitsRare(unsigned indx)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    if (m_glueCount == 0) {
        GlueFreeBlocks();
        if (m_freeList[indx].Next != 0)
            return bn_remove(indx);
    }
    unsigned i = indx;
    do {
        if (++i == kNumIndexes) {
            uint32_t numBytes = U2B(I2U(indx));
            m_glueCount--;
            // With no larger block free, space comes from the top of the text gap. The strict
            // comparison always leaves some of the gap; null tells the caller the heap is full.
            if ((uint32_t)(m_unitsStart - m_text) > numBytes) {
                m_unitsStart -= numBytes;
                return m_unitsStart;
            }
            return nullptr;
        }
    } while (m_freeList[i].Next == 0);
    void *r = bn_remove(i);
    SplitBlock(r, i, indx);
    return r;
}

void *PpmdI1Platform::AllocUnits(unsigned indx)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    if (m_freeList[indx].Next != 0)
        return bn_remove(indx);
    uint32_t numBytes = U2B(I2U(indx));
    if (numBytes <= (uint32_t)(m_hiUnit - m_loUnit)) {
        void *r = m_loUnit;
        m_loUnit += numBytes;
        return r;
    }
    return AllocUnitsRare(indx);
}

void *PpmdI1Platform::AllocContext()
{
    // Contexts take single units from the top of the gap while AllocUnits takes from its bottom,
    // so the two can share it until it closes.
    if (m_hiUnit != m_loUnit) {
        m_hiUnit -= kPpmdUnitSize;
        return m_hiUnit;
    }
    if (m_freeList[0].Next != 0)
        return bn_remove(0);
    return AllocUnitsRare(0);
}

void *PpmdI1Platform::ShrinkUnits(void *oldPtr, unsigned oldNU, unsigned newNU)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    unsigned i0 = U2I(oldNU);
    unsigned i1 = U2I(newNU);
    if (i0 == i1)
        return oldPtr;
    // Moving into a free block of the right size keeps the old block whole instead of splitting
    // it. The data is copied before bn_insert writes over it, and the caller must go on with the
    // returned pointer.
    if (m_freeList[i1].Next != 0) {
        void *p = bn_remove(i1);
        memmove(p, oldPtr, U2B(newNU));
        bn_insert(oldPtr, i0);
        return p;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
}

void PpmdI1Platform::FreeUnits(void *p, unsigned nu)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    bn_insert(p, U2I(nu));
}

void PpmdI1Platform::SpecialFreeUnit(void *p)
{
    // The lowest unit goes back to the text gap instead of a list.
    if ((uint8_t *)p != m_unitsStart)
        bn_insert(p, 0);
    else
        m_unitsStart += kPpmdUnitSize;
}

void *PpmdI1Platform::MoveUnitsUp(void *oldPtr, unsigned nu)
{
    const PpmdI1Tables &T = ppmdI1Tables();
    unsigned indx = U2I(nu);
    // Moves only blocks near the text border, and only to a free block higher up. An empty list
    // has Next 0, which is below any block, so it ends here too.
    if ((uint8_t *)oldPtr > m_unitsStart + 16 * 1024 || ref(oldPtr) > m_freeList[indx].Next)
        return oldPtr;
    void *p = bn_remove(indx);
    memmove(p, oldPtr, U2B(nu));
    if ((uint8_t *)oldPtr != m_unitsStart)
        bn_insert(oldPtr, indx);
    else
        m_unitsStart += U2B(I2U(indx));
    return p;
}

void PpmdI1Platform::ExpandTextArea()
{
    const PpmdI1Tables &T = ppmdI1Tables();
    uint32_t count[kNumIndexes];
    memset(count, 0, sizeof(count));
    if (m_loUnit != m_hiUnit)
        ((PpmdI1Node *)(void *)m_loUnit)->Stamp = 0;
    {
        PpmdI1Node *node = (PpmdI1Node *)(void *)m_unitsStart;
        // Free blocks directly above the text border join the gap. They are still on their lists,
        // so each is stamped 0 and counted by class for the removal below.
        for (; node->Stamp == kPpmdEmptyNode && node->NU != 0; node += node->NU) {
            node->Stamp = 0;
            count[U2I(node->NU)]++;
        }
        m_unitsStart = (uint8_t *)node;
    }
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        uint32_t *next = &m_freeList[i].Next;
        // The counts say how many stamped blocks each list still holds, so a list is walked only
        // until the last of them is unlinked.
        while (count[i] != 0) {
            PpmdI1Node *node = NODE(*next);
            while (node->Stamp == 0) {
                *next = node->Next;
                node = NODE(*next);
                m_freeList[i].Stamp--;
                if (--count[i] == 0)
                    break;
            }
            next = &node->Next;
        }
    }
}

} // namespace velmora
