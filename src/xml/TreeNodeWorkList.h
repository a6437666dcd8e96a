// TreeNodeWorkList: the explicit work list of the tree walks (internal to src/xml).
//
// A growable array of node pointers used as a stack (push/pop) or as a queue (push/take from
// the front). The walks over a subtree use it instead of recursion, so their depth is bounded
// only by memory. A failed growth makes push return false; the walk then stops early and
// reports it (it never reads outside the array).
#pragma once

#include <cstdlib>
#include <cstring>

namespace velmora {

class TreeNode;

class TreeNodeWorkList {
public:
    TreeNodeWorkList() : m_items(nullptr), m_count(0), m_head(0), m_capacity(0) {}
    ~TreeNodeWorkList() { free(m_items); }

    bool push(TreeNode *n)
    {
        if (m_count == m_capacity && !grow())
            return false;
        m_items[m_count++] = n;
        return true;
    }
    bool isEmpty() const { return m_head >= m_count; }
    // Last in, first out.
    TreeNode *pop() { return m_count > m_head ? m_items[--m_count] : nullptr; }
    // First in, first out.
    TreeNode *takeFirst()
    {
        if (m_head >= m_count)
            return nullptr;
        TreeNode *n = m_items[m_head++];
        if (m_head == m_count)
            m_head = m_count = 0;
        return n;
    }

private:
    bool grow()
    {
        // Reclaim the consumed front before growing.
        if (m_head > 0) {
            memmove(m_items, m_items + m_head, (m_count - m_head) * sizeof(TreeNode *));
            m_count -= m_head;
            m_head = 0;
            if (m_count < m_capacity)
                return true;
        }
        size_t cap = m_capacity ? m_capacity * 2 : 64;
        void *p = realloc(m_items, cap * sizeof(TreeNode *));
        if (!p)
            return false;
        m_items = static_cast<TreeNode **>(p);
        m_capacity = cap;
        return true;
    }

    TreeNode **m_items;
    size_t m_count;
    size_t m_head;
    size_t m_capacity;

    TreeNodeWorkList(const TreeNodeWorkList &) = delete;
    TreeNodeWorkList &operator=(const TreeNodeWorkList &) = delete;
};

} // namespace velmora
