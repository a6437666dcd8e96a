// TreeChildList: the ordered child list of a TreeNode.
//
// A plain array of node pointers behind a small header, in one block that grows by doubling.
// The parser's lists come from the document's XmlArena (a pointer bump instead of heap
// allocations per parent); lists grown later, and lists past a small size, come from the heap. Either kind is
// freed through XmlArena::release, so a list may outlive the arena that filled it. The list
// does not own the nodes. Methods keep the bounds and null checks of the library's other
// lists: out-of-range indexes give null or false, never a stray access.
#pragma once

#include "foundation/StringHelpers.h"
#include "foundation/VelmoraObject.h"
#include "xml/XmlArena.h"

#include <string.h>

#include <new>

namespace velmora {

class TreeNode;

class TreeChildList {
public:
    // A list is one block: this header, then the slots. Growing moves it, so the functions
    // that add take the owner's pointer and replace it. The slots come from arena while the
    // list is small and an arena is given, from the heap otherwise.
    // A list of at most this many slots grown with an arena lies in it; a larger one, or one
    // grown without an arena, lies on the heap.
    static const int kMaxArenaSlots = 256;

    // A new list's first block holds this many slots.
    static const int kFirstSlots = 4;

    static bool append(TreeChildList *&list, TreeNode *n, XmlArena *arena = nullptr)
    {
        if (!list && arena) {
            // The first child of a parent being parsed (the usual case): the first block
            // taken from the arena here, as grow would take it, without the call.
            void *mem = arena->alloc(sizeof(TreeChildList) + kFirstSlots * sizeof(TreeNode *));
            if (!mem)
                return false;
            list = new (mem) TreeChildList();
            list->m_capacity = kFirstSlots;
        } else if ((!list || list->m_count == list->m_capacity) && !grow(list, arena)) {
            return false;
        }
        list->items()[list->m_count++] = n;
        return true;
    }
    // i clamped to 0..count; later slots move up.
    static bool insert(TreeChildList *&list, int i, TreeNode *n);
    // Frees the block (not the nodes); nothing for null.
    static void destroy(TreeChildList *list) { XmlArena::release(list); }

    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }

    // The node at i, or null (out of range, null slot, a node without its validity magic).
    inline TreeNode *elementAt(int i) const;

    // Stores n in an existing slot; false out of range.
    bool setAt(int i, TreeNode *n)
    {
        if (i < 0 || i >= m_count)
            return false;
        items()[i] = n;
        return true;
    }

    void zeroAt(int i)
    {
        if (i >= 0 && i < m_count)
            items()[i] = nullptr;
    }

    // Removes slot i and returns its node; later slots move down. Null out of range.
    TreeNode *removeAt(int i)
    {
        if (i < 0 || i >= m_count)
            return nullptr;
        TreeNode **it = items();
        TreeNode *n = it[i];
        if (i < m_count - 1)
            memmove(it + i, it + i + 1, (size_t)(m_count - i - 1) * sizeof(TreeNode *));
        --m_count;
        it[m_count] = nullptr;
        return n;
    }

    TreeNode *pop() { return removeAt(m_count - 1); }
    // Sorts the slots with vm_qsort; the sorter receives pointers to two slots (TreeNode *).
    void sortExtArray(int mode, VelmoraQSorter &sorter)
    {
        if (m_count >= 2)
            vm_qsort(items(), (unsigned)m_count, (unsigned)sizeof(TreeNode *), mode, &sorter);
    }

private:
    TreeChildList() : m_count(0), m_capacity(0) {}
    ~TreeChildList() = default;
    // A new block of twice the slots (4 for a new list) holding the old slots; the old block
    // is freed. False (list unchanged) on failure.
    static bool grow(TreeChildList *&list, XmlArena *arena);
    TreeNode **items() { return reinterpret_cast<TreeNode **>(this + 1); }
    TreeNode *const *items() const { return reinterpret_cast<TreeNode *const *>(this + 1); }

    int m_count;
    int m_capacity;

    TreeChildList(const TreeChildList &) = delete;
    TreeChildList &operator=(const TreeChildList &) = delete;
};

static_assert(sizeof(TreeChildList) == 8, "the slots follow the 8-byte header");

} // namespace velmora
