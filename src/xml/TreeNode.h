// TreeNode and TreeInfo: the library's XML element tree and its document record.
//
// Every XML document is a tree of TreeNode elements owned by one TreeInfo. An element has a
// tag, optional content, an optional AttributeSet and an ordered child list; there are no
// text, comment or processing-instruction nodes. The prolog pieces that are kept (the
// declaration's pseudo-attributes, style-sheet instructions, other processing instructions,
// the document type declaration) live in the TreeInfo. Certificates, keys, the certificate
// vault, MIME, PKCS and zip listings build and read their structured data in these trees.
//
// Stored form of content: unless the CDATA flag is set, content holds '&', '<' and '>' as
// "&amp;", "&lt;" and "&gt;" (the setters encode them; the parser stores text exactly as
// written, so other references such as "&quot;" or "&#65;" may occur). Readers that decode
// turn the five predefined entities back into characters and leave every other reference
// as it is. CDATA content is held byte for byte and never encoded or decoded.
//
// Tags keep only ASCII letters and digits, '!', '-', '.', ':', '_' and the bytes 0x80-0xFF;
// every other byte is removed when a tag is set, and a tag that then begins with '!' gets "A"
// in front (written as "<!" it would read back as a comment or declaration). A tag of up to
// 12 bytes (length before that cleaning) lives inside the node; a longer one is allocated.
// The empty tag is legal.
//
// Ownership and invariants:
// - A TreeInfo owns every node reachable from its root; deleting it deletes them all.
//   Deleting a single TreeNode frees its tag, content, attributes and child list, not its
//   children. Nodes, content buffers and attribute sets of a parsed document come from the
//   reader's block allocator (XmlArena.h), the others from the heap; delete frees either.
//   A parsed document that nobody changed is freed by its whole arena chunks instead of
//   node by node (TreeInfo::deleteTreeNodes); every change to the tree starts with
//   checkChanging, which ends that for the document.
// - Removing children (removeChild and the like) never deletes the document the parent
//   stands in: a removed subtree that no handle refers into is deleted, one that a handle
//   still refers into lives on as a document of its own.
// - Each child's parent is the node and its document the node's document; sibling links
//   follow the list order. A child list exists only while it holds at least one child.
// - The document's tree reference count is the sum of its nodes' reference counts. Handles
//   (XML objects) positioned on a node count one reference on it; the holder that drops a
//   document's count to 0 deletes the TreeInfo. Counts change under the document lock (the
//   TreeInfo is its own re-entrant lock).
// - Finding a node's document lock (TreeInfo::enterDocumentOf): a node's document pointer is
//   written only by a thread that holds the lock of the document the node leaves, and the
//   pointer lock (one process-wide mutex, held for the pointer changes of a move and never
//   while waiting for anything). A handle reads its node's pointer under the pointer lock; when
//   that document's lock is busy it marks the document as waited for, waits outside the
//   pointer lock, and re-reads the pointer once it holds the lock (the subtree may have moved
//   meanwhile). A document that is released while a thread waits for its lock
//   (TreeInfo::releaseDocument) is deleted by the last waiter instead, so no waiter ever
//   touches freed memory and no reader sees a move half done.
// - Nodes and documents carry a validity byte: 0xCE alive, 0x31 destroyed. Every operation
//   checks it first and on a mismatch changes nothing and returns false, null, 0 or -1
//   (changing operations also call Psdk::badObjectFound).
//
// Depth: no operation recurses. Walks over a subtree (emitting, freeing, counting, setting the
// document pointer, collecting content) use explicit work lists, so a document nested
// hundreds of thousands of levels deep is handled like a flat one.
//
// Files: TreeNode.cpp (nodes, tags, content, attributes, children, document record),
// TreeNodeEdit.cpp (structure changes), TreeNodeParse.cpp (the reader), TreeNodeEmit.cpp
// (the writer), TreeNodeSearch.cpp (breadth-first searches, sorting, pruning, scrubbing).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"
#include "xml/AttributeSet.h"
#include "xml/TreeChildList.h"
#include "xml/XmlArena.h"

namespace velmora {

class DataBuffer;
class LogBase;
class ParseEngine;
class StringPair;
class TreeInfo;
class XString;
class XmlArena;
class ClsXml;
class ExtPtrArrayRc;

class TreeNode : public VelmoraObject {
public:
    static const unsigned char kAlive = 0xCE;
    static const unsigned char kDead = 0x31;
    static const unsigned kInlineTagMax = 12;

    // Inline: the reader constructs one per element.
    TreeNode()
        : m_refCount(0), m_tagInline(1), m_cdata(0), m_validity(kAlive), m_tag(), m_contentRep(0), m_doc(nullptr),
          m_attrs(nullptr), m_children(nullptr), m_parent(nullptr), m_next(nullptr), m_prev(nullptr)
    {
    }
    // Nodes are not copyable: the copy is a new empty node and assignment changes nothing.
    TreeNode(const TreeNode &);
    TreeNode &operator=(const TreeNode &) { return *this; }
    ~TreeNode() override;
    // Nodes come from XmlArena blocks (the reader's) or the heap; delete frees either kind.
    static void *operator new(size_t n) noexcept;
    static void *operator new(size_t n, const std::nothrow_t &) noexcept;
    static void *operator new(size_t, void *p) noexcept { return p; }
    static void operator delete(void *p) noexcept;
    static void operator delete(void *p, const std::nothrow_t &) noexcept;
    static void operator delete(void *, void *) noexcept {}

    // ----- Creation and document -----
    static TreeNode *createNewObject();
    // A node with the tag as the root of a new TreeInfo; null (nothing left) on failure.
    static TreeNode *createRoot(const char *tag);
    static TreeNode *createRoot2(const char *tag, const char *content);
    bool checkTreeNodeValidity() const { return m_validity == kAlive && isValidObject(); }
    // The document (not owned); null for a node not inserted anywhere.
    TreeInfo *getTreeInfo() const { return m_doc; }
    int getTreeId() const;
    TreeNode *getRoot() const;

    // ----- Reference counts -----
    // Adds 1 to the node count and, with a valid document, to the document count; returns
    // whether the document count was raised.
    bool incTreeRefCount();
    // Subtracts 1 from the document count (kept and reported when already <= 0) and from the
    // node count (kept and reported when 0); false when either was reported.
    bool decTreeRefCount();
    int getTreeRefCount() const;
    int getNodeRefCount() const { return m_refCount; }
    // Sum of the node counts of this node and all its descendants.
    int localRefcountSum() const;
    // The document count equals the sum over its whole tree.
    bool verifyRefCounts() const;

    // ----- Tag -----
    const char *getTag() const { return m_tagInline ? m_tag.inl : heapTag(); }
    bool setTnTag(const char *tag);
    bool tagEquals(const char *s) const;
    // Equal (ignoring ASCII case when asked); "*:local" also matches the part of the tag after
    // its first ':' (the whole tag when it has none).
    bool tagMatches(const char *s, bool caseInsensitive) const;
    void toLowercaseTag();
    // Removes forbidden tag bytes from the first n bytes of s in place and NUL-terminates the
    // result (s must have room for n + 1 bytes). Returns the new length.
    static unsigned removeInvalidXmlTagChars(unsigned char *s, unsigned n);
    // A tag beginning with a digit, '-' or '.' gets "A" in front.
    bool ensureLegalTagStartChar();
    bool renameChildTag(const char *from, const char *to);
    void _releaseMyTag();

    // ----- Content -----
    bool hasContent() const { return contentLen() > 0; }
    unsigned getContentSize() const { return contentLen(); }
    // The stored text, NUL-terminated; valid until the content next changes.
    const char *getContentPtr() const { return contentPtr(); }
    // Has content (possibly empty): the element had content at some point.
    bool hasContentObj() const { return m_contentRep != 0; }
    bool copyExactContent(StringBuffer &out) const;
    bool copyDecodeContent(StringBuffer &out) const;
    int getContentIntValue() const;
    bool contentIsBase64() const;
    // Null empties the content (an existing buffer stays, empty); otherwise replaces it, the
    // text encoded into the stored form unless CDATA.
    bool setTnContentUtf8(const char *text);
    bool setTnContentN(const char *text, unsigned n);
    bool setTnContentUtf8Data(const DataBuffer &data);
    bool appendTnContent(const char *text);
    bool appendTnContentN(const char *text, unsigned n);
    // Appends the stored content to out, then wipes the node's content buffer.
    bool transferTnContent_sc(StringBuffer &out);
    // Copies the CDATA flag and stored content of src (no content in src: content deleted).
    bool cloneContent(TreeNode &src);
    bool getCdata() const { return m_cdata != 0; }
    // true decodes the stored content (five predefined entities); false encodes & < >.
    void setCdata(bool b);
    bool ensureContentObj();
    StringBuffer *getOrCreateContentSb2();
    bool contentEquals(const char *s, bool caseSensitive) const;
    bool contentMatches(const char *pattern, bool caseSensitive) const;
    // Breadth first from this node: each node's decoded content (when any), then sep; the
    // last character of out is removed at the end.
    bool getAllContent(StringBuffer &out, char sep) const;

    // ----- Attributes -----
    // The getters clear out first, except on a node without an attribute set.
    int getNumAttributes() const { return m_attrs ? m_attrs->getSize() : 0; }
    AttributeSet *getAttributeSet() const { return m_attrs; }
    bool getAttributeName(int i, StringBuffer &out) const;
    bool getAttributeValue(int i, StringBuffer &out) const;
    bool getAttributePair(int i, StringBuffer &name, StringBuffer &value) const;
    bool getAttributeValue(const char *name, StringBuffer &out) const;
    bool hasAttribute(const char *name) const;
    bool hasAttributeWithValue(const char *name, const char *value) const;
    bool hasAttributeWithValue(StringPair &pair) const;
    bool hasMatchingAttribute(const char *name, bool caseSensitive, const char *pattern) const;
    // Cleans the name like a tag ("A" in front of a leading digit, '-' or '.') and adds it;
    // the set is created on first use with the two flags. Nothing for a null name or nameLen 0.
    bool addAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                       bool preventDuplicates, bool lowercaseNames);
    bool addAttributeSb(StringBuffer &name, const char *value, unsigned valueLen,
                        bool preventDuplicates, bool lowercaseNames);
    // Removes every attribute of that exact name, then adds it unchanged (no cleaning).
    bool updateAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                          bool preventDuplicates, bool lowercaseNames);
    bool removeAttribute(const char *name);
    void removeAllAttributes();
    bool copyAttributes(TreeNode &src);

    // ----- Children and siblings -----
    int getNumChildren() const { return m_children ? m_children->getSize() : 0; }
    TreeNode *getChild(int i) const;
    TreeNode *getFirstChild() const { return getChild(0); }
    TreeNode *getLastChild() const { return getChild(getNumChildren() - 1); }
    TreeNode *getParent() const { return m_parent; }
    TreeNode *getNextSibling() const { return m_next; }
    TreeNode *getPrevSibling() const { return m_prev; }
    int indexOf(const TreeNode *child) const;
    int getMyIndex() const;
    bool isPredecessor(const TreeNode *n) const;
    TreeNode *getChild(const char *tag, StringPair *attr) const;
    bool hasChildWithTag(const char *tag) const;
    TreeNode *getChildWithAttr(const char *tag, const char *attrName, const char *pattern) const;
    TreeNode *getNthChildWithTag(int n, const char *tag) const;
    int getIndexOfNthChildWithTag(int n, const char *tag) const;
    int numChildrenHavingTag(const char *tag) const;
    TreeNode *getNthChildExact(int n, const char *tag, const char *content) const;
    TreeNode *getNthChildWithContent(int n, const char *content) const;
    bool hasChildWithContent(const char *content) const;
    bool hasChildWithTagAndContent(const char *tag, const char *content) const;

    // ----- Document record (nothing happens without a document) -----
    bool setDocEncoding(const char *enc);
    bool setDocStandalone(const char *value);
    bool getDocEncoding(StringBuffer &out, bool &found) const;
    bool getDocStandalone(StringBuffer &out, bool &found) const;
    bool checkSetDocEncoding(const char *enc);
    bool ensureDocVersion();
    void setEmitBom(bool b);
    bool getEmitBom() const;
    void setEmitCompact(bool b);
    bool getEmitCompact() const;
    bool addStyleSheet(const char *text, LogBase &log);
    // Removes the style sheets whose text holds attrName="attrValue" ("*" leaves a side out;
    // "*" and "*" remove all). Returns the number removed; -1 without a valid document.
    int removeStyleSheet(XString &attrName, XString &attrValue, LogBase &log);

    // ----- Structure changes (TreeNodeEdit.cpp) -----
    static TreeNode *createNode(TreeNode *parent, const char *tag);
    static TreeNode *createNode2(TreeNode *parent, const char *tag, const char *content);
    // spec is "sibling,tag": the new node goes behind the first child matching sibling
    // ("*" puts it first; no match appends it).
    static TreeNode *createNode2_comma(TreeNode *parent, const char *spec, const char *content);
    static TreeNode *createNode2i(TreeNode *parent, int index, const char *tag, const char *content);
    // Inserts a node that has no document (or the document from, whose root it is) and no
    // parent (and is not this node or one of its ancestors) at index (clamped); addCount is
    // added to the document's count.
    bool insertNewNode(int index, TreeNode *node, int addCount, TreeInfo *from = nullptr);
    bool appendTreeNode(TreeNode *node, int addCount);
    // Moves the root of another document under this node, with the reference count of the
    // handles positioned in it. On success other is left without a root (the caller deletes
    // it); on refusal other is unchanged.
    bool insertChildTree(int index, TreeInfo *other);
    bool appendChildTree(TreeInfo *other);
    TreeNode *insertAscending(const char *tag, const char *content);
    TreeNode *checkInsertAscending(const char *tag, StringPair *attr);
    // Detaches this node with its subtree into a new document; returns the old document, or
    // null (no parent, or the old document was deleted because deleteOldWhenUnused was given
    // and no handle remains in it).
    TreeInfo *removeFromTree(bool deleteOldWhenUnused);
    bool removeChild(const char *tag);
    bool removeChildWithContent(const char *content);
    bool removeAllChildren();
    bool removeChildByIndex(int i);
    bool swapNode(TreeNode &other);
    bool swapTree(TreeNode &other);
    void setInfoRecursive(TreeInfo *doc);
    void rebuildChildrenSiblingList();

    // ----- Searching, sorting, pruning and scrubbing (TreeNodeSearch.cpp) -----
    // Every search walks breadth first from this node (itself first, then its children in
    // order, then the children of the first child, ...). With `after` given, the nodes up to
    // and including `after` are passed over; an `after` outside the subtree finds nothing.
    // Each returns the first node found, or null.
    // Tag equal to tag; "*:name" also matches any prefix before name. Null tag: null.
    TreeNode *searchForTag(TreeNode *after, const char *tag);
    // Tag matching tag (null: any) and an attribute attrName matching pattern ('*' wildcards).
    TreeNode *searchForAttribute(TreeNode *after, const char *tag, const char *attrName, bool caseSensitive,
                                 const char *pattern);
    // Tag exactly tag and content matching pattern (case-sensitive). Null tag: null.
    TreeNode *searchForMatchingNode(TreeNode *after, const char *tag, const char *pattern);
    // Any tag, content matching pattern (case-sensitive); nodes that never had content are
    // passed over.
    TreeNode *searchAllForMatchingNode(TreeNode *after, const char *pattern);
    TreeNode *searchExactAttrAndContent(TreeNode *after, const char *tag, const char *attrName,
                                        const char *attrValue, const char *content);
    // This node or the first following sibling with a child tagged tag whose content matches.
    TreeNode *nextMatchingRecord(const char *tag, const char *pattern);
    // Decoded content of every node tagged tag ("" or "*": every node), one space between
    // pieces; the walk does not go below nodes whose tag is in the '|'-separated skipTags.
    bool accumulateTagContent(const char *tag, StringBuffer &out, const char *skipTags);
    // Decoded bytes of every node with content: base64 (8 bytes or more unchecked), or the
    // parts[index] buffer for short content with src="ext". False when short base64 fails.
    bool accumulateBase64Content(DataBuffer &out, ExtPtrArray *parts);
    // An XML-DSig Signature element (with or without prefix) with SignedInfo and
    // SignatureValue children.
    bool isXmlDSig(LogBase &log);
    // Appends a new XML object (factory.createFromTn) for every signature element below.
    bool findSignatures(ClsXml &factory, ExtPtrArrayRc &out, LogBase &log);
    // Removes every node tagged exactly tag (with its subtree) below this one; count grows by
    // the number removed (a matching parentless start node is counted and stays).
    bool pruneTag(const char *tag, int &count, LogBase &log);
    // Removes the attributes named name everywhere; count grows per node that lost one.
    bool pruneAttribute(const char *name, int &count, LogBase &log);
    // Directives (any case, any separators): contenttrimends, contenttriminside, removectrl,
    // attrtrimends, attrtriminside, lowercaseattrs, lowercasetags.
    bool scrubXml(const StringBuffer &directives, LogBase &log);
    // Children reordered (quicksort, not stable) and sibling links rebuilt.
    void sortByTag(bool ascending, bool caseInsensitive);
    void sortByContent(bool ascending, bool caseInsensitive);
    void sortByAttribute(const char *attr, bool ascending, bool caseInsensitive);
    // Ascending when descending is false (note: the reverse sense of the other flags' names).
    void sortByAttributeInt(const char *attr, bool descending);
    void sortRecordsByContent(const char *tag, bool ascending, bool caseInsensitive);
    void sortRecordsByContentInt(const char *tag, bool ascending);
    void sortRecordsByAttribute(const char *tag, const char *attr, bool ascending, bool caseInsensitive);

    // ----- Reader (TreeNodeParse.cpp) -----
    // Options: trimWhitespace, preventDuplicateAttrs, lowercaseAttrNames. The caller owns the
    // new document (delete root->getTreeInfo() when done, or hand the root to a handle).
    static TreeNode *customParseString(const StringBuffer &xml, LogBase *log, bool trimWhitespace,
                                       bool preventDuplicateAttrs, bool lowercaseAttrNames);
    // n bytes of text (ending at a NUL within them). sawElement, when given, tells whether the
    // text held an element (without one the root keeps its placeholder tag "empty"). noNul:
    // the caller knows that no NUL lies among the n bytes (a strlen), so none is searched for.
    static TreeNode *customParseText(const char *xml, unsigned n, LogBase *log, bool trimWhitespace,
                                     bool preventDuplicateAttrs, bool lowercaseAttrNames,
                                     bool *sawElement = nullptr, bool noNul = false);
    static TreeNode *customParseDb(DataBuffer &xml, LogBase *log, bool trimWhitespace,
                                   bool preventDuplicateAttrs, bool lowercaseAttrNames, bool *sawElement = nullptr);
    static TreeNode *customParseFile(const char *path, LogBase *log, bool trimWhitespace,
                                     bool preventDuplicateAttrs, bool lowercaseAttrNames,
                                     bool *sawElement = nullptr);
    static bool loadToUtf8(const char *path, DataBuffer &out, LogBase &log);
    // Brings XML bytes to UTF-8 in place (byte-order marks, zero-byte patterns, the charset of
    // the declaration); false when the buffer is empty. See TreeNodeParse.cpp.
    static bool convertXmlToUtf8(DataBuffer &xml, LogBase &log);
    static TreeNode *customParse(ParseEngine &engine, LogBase *log, bool trimWhitespace,
                                 bool preventDuplicateAttrs, bool lowercaseAttrNames);
    static AttributeSet *parsePrologLineAttr(ParseEngine &engine, AttributeSet *set, LogBase *log);

    // ----- Writer (TreeNodeEmit.cpp) -----
    bool createXML(bool compact, StringBuffer &out, int childIndex, int depth, bool omitDeclaration);
    bool openTag(bool compact, StringBuffer &out, int depth) const;
    void closeTag(bool compact, StringBuffer &out, int depth) const;
    bool outputContent(StringBuffer &out) const;

    long long heapUsage() const override;

private:
    friend class TreeInfo;
    friend class XmlReader;
    friend class XmlWriter;

    // Deletes top and everything below it, iteratively (top's parent link is ignored).
    static void deleteSubtree(TreeNode *top);
    // Validity check that also reports a bad node. Every change to a node starts with it, so
    // it also tells the node's document that it is no longer as the reader built it.
    bool checkChanging() const;
    // The same for changes that leave the tree as it was: the document record (declaration,
    // style sheets, output settings) and the reference counts.
    bool checkChangingDoc() const;
    // Whether the node holds memory outside its reader's arena (it is itself from the heap,
    // or its tag, content buffer, attributes or child list are): such a node must be deleted
    // one by one when its document is freed as a whole.
    bool holdsHeapMemory() const;
    bool hasValidDoc() const;
    // Stores a tag of n bytes (no cleaning).
    bool storeTag(const char *tag, unsigned n);
    // Appends a new child with the tag, linking it after the current last child; no checks.
    // The node comes from the arena when one is given.
    // tagIsClean: the caller checked that every byte is one a tag may keep.
    // lastKnown: the caller passes the current last child in last (null: none yet), which
    // saves looking it up in the list.
    TreeNode *appendNewChild(const char *tag, unsigned tagLen, XmlArena *arena = nullptr, bool tagIsClean = false,
                             bool lastKnown = false, TreeNode *last = nullptr);
    // Appends the new node n (no parent, no document) to the child list, after last (the
    // current last child, or null), and gives it this node as parent and this document. False
    // (n untouched) when the list cannot grow.
    bool linkNewLastChild(TreeNode *n, TreeNode *last, XmlArena *arena)
    {
        if (!TreeChildList::append(m_children, n, arena))
            return false;
        if (last) {
            last->m_next = n;
            n->m_prev = last;
        }
        n->m_parent = this;
        n->m_doc = m_doc;
        return true;
    }
    // Content buffers live in arena blocks or on the heap like the nodes; always create and
    // free them through these two.
    static StringBuffer *newContentSb(XmlArena *arena);
    static void freeContentSb(StringBuffer *sb);
    // Child lists likewise (TreeChildList::append creates one).
    static void freeChildList(TreeChildList *list) { TreeChildList::destroy(list); }
    // 256 flags: the bytes a tag (or attribute name) may keep.
    static const bool *tagByteTable();
    // Removes one child (detached into its own document, deleted unless a handle refers into
    // it). This node's own document is never deleted by it.
    bool detachAndDiscard(TreeNode *child);
    static void discardDetached(TreeNode *child, TreeInfo *oldDoc, int share);
    template <typename Pred>
    bool removeChildrenIf(Pred remove);
    bool isAncestorOrSelf(const TreeNode *n) const;
    // Sets the content's stored form from n bytes of plain text (encoded unless CDATA).
    bool storeContent(const char *text, unsigned n, bool append);

    // Content is held in one of two forms. Usually a StringBuffer (from the heap or an arena);
    // content that the reader stored in one piece is a frozen block in the reader's arena
    // instead (a 32-bit length, the bytes, a NUL), which takes a fraction of the memory. The
    // low bit of m_contentRep marks the frozen form; every change first turns it into a
    // StringBuffer (thawContent).
    bool contentFrozen() const { return (m_contentRep & 1) != 0; }
    const char *frozenText() const;
    unsigned frozenLen() const;
    const char *contentPtr() const
    {
        if (!m_contentRep)
            return "";
        return contentFrozen() ? frozenText() : reinterpret_cast<StringBuffer *>(m_contentRep)->getString();
    }
    unsigned contentLen() const
    {
        if (!m_contentRep)
            return 0;
        return contentFrozen() ? frozenLen() : reinterpret_cast<StringBuffer *>(m_contentRep)->getSize();
    }
    inline bool freezeContent(XmlArena &arena, const char *p, unsigned n);
    // The StringBuffer form (converting a frozen block); null without content or on failure.
    // A buffer made here comes from the arena when one is given.
    StringBuffer *thawContent(XmlArena *arena = nullptr);
    // The StringBuffer form, created empty when there is no content; null on failure.
    StringBuffer *mutableContent(XmlArena *arena = nullptr);
    // Removes whitespace at both ends of the stored content; no content is left when nothing
    // remains.
    void trimContent();
    void dropContent();

    // An allocated tag's pointer is kept in the first bytes of the inline tag storage.
    char *heapTag() const
    {
        char *p;
        memcpy(&p, m_tag.inl, sizeof(p));
        return p;
    }
    void setHeapTag(char *p) { memcpy(m_tag.inl, &p, sizeof(p)); }

    // Field order packs the node into 88 bytes: the count shares the word that the base
    // class's validity magic begins, and the three flag bytes and the inline tag (byte
    // aligned) fill the next one and a half words.
    int m_refCount;
    unsigned char m_tagInline;
    unsigned char m_cdata;
    unsigned char m_validity;
    struct {
        char inl[kInlineTagMax + 1];
    } m_tag;
    uintptr_t m_contentRep;
    TreeInfo *m_doc;
    AttributeSet *m_attrs;
    TreeChildList *m_children;
    TreeNode *m_parent;
    TreeNode *m_next;
    TreeNode *m_prev;
};

// Copies exactly n bytes from src to dst (neither is read or written past n): up to 16 bytes in
// two overlapping moves, more through memcpy. The reader's names and texts are mostly short,
// where the library call costs more than the copy.
inline void copyExact(char *dst, const char *src, unsigned n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + n - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + n - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + n - 4, &b, 4);
    } else if (n < 4) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = src[i];
    } else {
        memcpy(dst, src, n);
    }
}

inline bool TreeNode::freezeContent(XmlArena &arena, const char *p, unsigned n)
{
    char *block = static_cast<char *>(arena.alloc((size_t)n + 5));
    if (!block)
        return false;
    uint32_t len = n;
    memcpy(block, &len, 4);
    copyExact(block + 4, p, n);
    block[4 + n] = 0;
    m_contentRep = reinterpret_cast<uintptr_t>(block) | 1;
    return true;
}

inline TreeNode *TreeChildList::elementAt(int i) const
{
    if (i < 0 || i >= m_count)
        return nullptr;
    TreeNode *n = items()[i];
    return (n && n->isValidObject()) ? n : nullptr;
}

class TreeInfo : public VelmoraObject, public VelmoraCritSec {
public:
    TreeInfo();
    ~TreeInfo() override;
    // A new empty document record (root null), or null.
    static TreeInfo *createNewObject();
    bool checkTreeInfoValidity() const { return m_validity == TreeNode::kAlive && isValidObject(); }

    // Deletes every node reachable from the root (iteratively); the root becomes null. A
    // document that is still as the reader built it is freed by whole arena chunks instead.
    void deleteTreeNodes();
    // The document was changed (or a part of it moved to another): it is freed node by node.
    void forgetWholeFree();
    // Documents freed by whole chunks so far in this process (for tests).
    static long wholeFreedCount();
    // Writes every style-sheet entry followed by CRLF.
    bool appendStyleInfoToString(StringBuffer &out) const;

    TreeNode *getRootNode() const { return m_root; }
    void setRootNode(TreeNode *root) { m_root = root; }
    int getTreeId() const { return m_treeId; }
    int getRefCount() const { return m_treeRefCount; }
    void setRefCount(int n) { m_treeRefCount = n; }
    void addToRefCount(int n) { m_treeRefCount += n; }

    AttributeSet &prologAttrs() { return m_prolog; }
    ExtPtrArraySb &styleSheets() { return m_styleSheets; }
    StringBuffer &piText() { return m_piText; }
    StringBuffer &doctypeText() { return m_doctype; }

    unsigned char m_validity;
    bool m_emitBom;
    bool m_emitCompact;

    // The tree id that the next record will take (process-wide, starts at 100).
    static int peekNextTreeId();

    // ----- Finding and holding a node's document lock (see the header comment) -----
    // The process-wide lock under which document pointers of nodes in use change.
    static std::mutex &pointerLock();
    // Enters the lock of n's current document and returns that document; null (nothing
    // entered) for a null or invalid node or document. n must be kept alive by the caller
    // (a handle on it).
    static TreeInfo *enterDocumentOf(TreeNode *n);
    // The same for two nodes: first and second receive the documents entered, in address
    // order (second null when both nodes stand in one document, both null for none).
    static void enterDocumentsOf(TreeNode *a, TreeNode *b, TreeInfo *&first, TreeInfo *&second);
    // Deletes a document that no handle refers into any more, or leaves that to the last
    // thread still waiting for its lock.
    static void releaseDocument(TreeInfo *doc);

private:
    friend class XmlReader;
    // What the reader leaves for freeing the document as a whole: its root, the arena chunks
    // that hold the tree, and the nodes that hold heap memory besides (see XmlArena.h).
    struct WholeFree {
        TreeNode *root;
        void **chunks;
        size_t numChunks;
        TreeNode **heapNodes;
        size_t numHeapNodes;
    };
    // Takes over both arrays (freed with free()); false (both freed) when memory runs out.
    bool setWholeFree(TreeNode *root, void **chunks, size_t numChunks, TreeNode **heapNodes, size_t numHeapNodes);
    // Frees the record; chunksReleased: releaseWholeChunks took the list's chunk counts
    // already (else they are dropped here).
    static void freeWholeFree(WholeFree *w, bool chunksReleased);
    // Under the pointer lock: n's document when n and it are valid, else null.
    static TreeInfo *liveDocOf(TreeNode *n);
    // Under the pointer lock: one waiter fewer; true when the document is then to be deleted.
    bool dropWaiterLocked();
    TreeNode *m_root;
    AttributeSet m_prolog;
    ExtPtrArraySb m_styleSheets;
    StringBuffer m_piText;
    StringBuffer m_doctype;
    int m_treeId;
    int m_treeRefCount;
    // Under the pointer lock: threads waiting for this document's lock, and whether the
    // document was released meanwhile (the last waiter deletes it).
    int m_lockWaiters;
    bool m_releasePending;
    // Set by the reader, dropped by the first change (any thread, under the document lock).
    std::atomic<WholeFree *> m_wholeFree;
};

} // namespace velmora
