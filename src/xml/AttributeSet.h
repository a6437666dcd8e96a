// AttributeSet: the attributes of one XML element, or the pseudo-attributes of an XML
// declaration (held by the document record, TreeNode.h).
//
// Storage: all names and values live in one byte string, concatenated in insertion order with
// nothing between them, beside an integer array of their lengths (name 0, value 0, name 1,
// value 1, ...). The lengths of up to two attributes live inside the set; the text is one
// block of exactly the bytes in use plus room to grow (the reader hands a set all attributes
// of a start tag at once, in one block of its arena). Invariants: the length array has an even number of entries and the text is
// exactly as long as the sum of the lengths. Names and values may hold any byte except NUL
// (a NUL in a caller's name or value ends it there, so the two never get out of step); the
// stored value is the plain value, decoded.
//
// Order is insertion order and is what appendXml writes. Duplicate names are allowed unless
// the prevent-duplicates flag is set (adding a present name then first removes every
// attribute of that name, so the new one ends up last). With the lowercase-names flag, names
// are lower-cased (ASCII) as they are added.
//
// Lookups by name compare bytes exactly; an index out of range gives false or nothing, never
// a read outside the arrays. Allocation failure while adding returns false and adds nothing.
// No lock: the set is used under its document's lock. No operation logs.
#pragma once

#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class XmlArena;

class AttributeSet : public VelmoraObject {
public:
    AttributeSet();
    ~AttributeSet() override;
    // Sets come from XmlArena blocks or the heap (see XmlArena.h).
    static void *operator new(size_t n) noexcept;
    static void *operator new(size_t n, const std::nothrow_t &) noexcept;
    static void *operator new(size_t, void *p) noexcept { return p; }
    static void operator delete(void *p) noexcept;
    static void operator delete(void *p, const std::nothrow_t &) noexcept;
    static void operator delete(void *, void *) noexcept {}
    // A new empty set with both flags false; null when allocation fails.
    static AttributeSet *createNewObject();

    void setPreventDuplicates(bool b) { m_preventDuplicates = b; }
    void setLowercaseNames(bool b) { m_lowercaseNames = b; }
    bool getPreventDuplicates() const { return m_preventDuplicates; }
    bool getLowercaseNames() const { return m_lowercaseNames; }

    int getSize() const { return m_lenCount / 2; }
    int numAttributes() const { return getSize(); }

    // Clear out and copy the i-th name / value / both. False (out cleared) out of range.
    bool getAttributeName(int i, StringBuffer &out) const;
    bool getAttributeValue(int i, StringBuffer &out) const;
    bool getAttribute(int i, StringBuffer &name, StringBuffer &value) const;
    // Clears out; the value of the first attribute named exactly name. False when there is
    // none or name is null or empty.
    bool getAttributeValue(const char *name, StringBuffer &out) const;
    bool hasAttribute(const char *name) const;
    // An attribute named exactly name has exactly value (null value reads as "").
    bool hasAttrWithValue(const char *name, const char *value) const;
    // Name compared with or without ASCII case; "*:" in front of name compares the part of
    // each attribute name after its first ':' (the whole name when it has none). A matching
    // attribute whose value is empty matches a null or empty pattern; otherwise its value is
    // matched case-sensitively against the '*' wildcard pattern.
    bool hasMatchingAttribute(const char *name, bool caseSensitive, const char *pattern) const;

    // Adds name (lower-cased in place first when the lowercase flag is set) with valueLen
    // bytes of value (null: empty value). False only on allocation failure.
    bool addAttributeSb(StringBuffer &name, const char *value, unsigned valueLen);
    // Adds nameLen bytes of name with valueLen bytes of value. A null name or nameLen 0 adds
    // nothing and returns true.
    bool addAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen);

    // Removes the first attribute named exactly name; true when one was removed.
    bool removeAttributeInner(const char *name);
    // Removes every attribute named exactly name (one pass); true when one was removed.
    bool removeAttribute(const char *name);
    // Overwrites the i-th value when value is no longer than it (the text shrinks by the
    // difference). A longer value changes nothing; both give true. False out of range.
    bool replaceAttrSmallerValue(int i, const StringBuffer &value);
    void toLowercaseNames();
    // No attributes afterwards; the flags stay.
    void clear();

    // Writes every attribute as: space, name, '=', '"', escaped value, '"'.
    bool appendXml(StringBuffer &out) const;
    // Writes up to len bytes of value (stopping at a NUL) with TAB, LF and CR as "&#x9;",
    // "&#xA;", "&#xD;" and " & ' < > as "&quot;", "&amp;", "&apos;", "&lt;", "&gt;".
    static bool appendAttrValue(StringBuffer &out, const char *value, int len);

    // Direct read access for walkers: pointer and length of the i-th name or value (false out
    // of range). The pointers stay valid until the set changes.
    bool getNamePtr(int i, const char *&p, unsigned &len) const;
    bool getValuePtr(int i, const char *&p, unsigned &len) const;

    // Raw view for writers that walk every attribute: 2 * getSize() lengths (name, value,
    // ...) and the concatenated text they measure.
    const unsigned *rawLengths() const { return m_lens; }
    const char *rawText() const { return textPtr(); }

    // For the reader: gives an empty set all attributes of a start tag at once (names and
    // values already cleaned, no NULs), the text in one block of the arena. False (set
    // unchanged) when the set is not empty or memory runs out.
    bool adoptParsed(XmlArena &arena, const char *text, unsigned textLen, const unsigned *lens, int numLens);

    // Whether the set and its blocks all lie in a reader's arena (see XmlArena.h).
    bool onlyArenaBlocks() const;

    long long heapUsage() const override;

private:
    // The reader fills a set's fields directly (see adoptParsed).
    friend class XmlReader;
    // Index of the first attribute named exactly (name, n) at or after index `from`, its
    // name offset in the text; -1 when absent.
    int findName(const char *name, unsigned n, int from, unsigned &offset) const;
    // Appends without any flag handling; on failure everything appended is rolled back.
    bool appendPair(const char *name, unsigned nameLen, const char *value, unsigned valueLen);
    // Room for n more lengths / n more text bytes.
    bool reserveLengths(int n);
    bool reserveText(unsigned n);
    const char *textPtr() const { return m_text ? m_text : ""; }
    // Offset of the i-th name (caller checked the range).
    unsigned nameOffset(int i) const;

    static const int kInlineLengths = 4;

    bool m_preventDuplicates;
    bool m_lowercaseNames;
    int m_lenCount;
    int m_lenCap;
    unsigned *m_lens;  // m_lenInline or a heap array
    unsigned m_lenInline[kInlineLengths];
    char *m_text;  // XmlArena block (arena or heap), not NUL-terminated
    unsigned m_textLen;
    unsigned m_textCap;
};

} // namespace velmora
