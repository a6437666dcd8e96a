// TreeChildList: the ordered child list of a TreeNode.
//
// A plain array of node pointers that grows by doubling. The parser's lists take their slots
// from the document's XmlArena (a pointer bump instead of a heap allocation per parent);
// lists changed later, and slot arrays past a small size, come from the heap. Either kind is
// freed through XmlArena::release, so a list may outlive the arena that filled it. The list
// does not own the nodes. Methods keep the bounds and null checks of the library's other
// lists: out-of-range indexes give null or false, never a stray access.
#pragma once

#include "xml/XmlArena.h"

#include <string.h>

namespace velmora {

class TreeNode;

class TreeChildList {
public:
    TreeChildList() : m_items(nullptr), m_count(0), m_capacity(0) {}
    ~TreeChildList() { XmlArena::release(m_items); }

    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }

    // The node at i, or null (out of range, null slot, a node without its validity magic).
    inline TreeNode *elementAt(int i) const;

    // Appends n; the slots come from arena while the array is small and an arena is given.
    bool appendPtr(TreeNode *n, XmlArena *arena = nullptr)
    {
        if (m_count == m_capacity && !grow(arena))
            return false;
        m_items[m_count++] = n;
        return true;
    }

    // i clamped to 0..count; later slots move up.
    bool insertAt(int i, TreeNode *n)
    {
        if (m_count == m_capacity && !grow(nullptr))
            return false;
        if (i < 0)
            i = 0;
        if (i > m_count)
            i = m_count;
        if (i < m_count)
            memmove(m_items + i + 1, m_items + i, (size_t)(m_count - i) * sizeof(TreeNode *));
        m_items[i] = n;
        ++m_count;
        return true;
    }

    // Stores n in an existing slot; false out of range.
    bool setAt(int i, TreeNode *n)
    {
        if (i < 0 || i >= m_count)
            return false;
        m_items[i] = n;
        return true;
    }

    void zeroAt(int i)
    {
        if (i >= 0 && i < m_count)
            m_items[i] = nullptr;
    }

    // Removes slot i and returns its node; later slots move down. Null out of range.
    TreeNode *removeAt(int i)
    {
        if (i < 0 || i >= m_count)
            return nullptr;
        TreeNode *n = m_items[i];
        if (i < m_count - 1)
            memmove(m_items + i, m_items + i + 1, (size_t)(m_count - i - 1) * sizeof(TreeNode *));
        --m_count;
        m_items[m_count] = nullptr;
        return n;
    }

    TreeNode *pop() { return removeAt(m_count - 1); }

private:
    bool grow(XmlArena *arena);

    TreeNode **m_items;
    int m_count;
    int m_capacity;

    TreeChildList(const TreeChildList &) = delete;
    TreeChildList &operator=(const TreeChildList &) = delete;
};

} // namespace velmora
