// Small helpers of the PKCS code over the Asn1 node tree.
#pragma once

#include "asn1/Asn1.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// Appends child to parent, adopting its reference; a null child or a refused append gives
// false, and the child is released so that nothing leaks.
inline bool pkcsAddPart(Asn1 &parent, Asn1 *child)
{
    if (!child)
        return false;
    if (!parent.AppendPart(child)) {
        child->decRefCount();
        return false;
    }
    return true;
}

// Appends a new empty SEQUENCE to parent and returns it (borrowed), or null.
inline Asn1 *pkcsAddSeq(Asn1 &parent)
{
    Asn1 *s = Asn1::newSequence();
    return pkcsAddPart(parent, s) ? s : nullptr;
}

// The i-th child when it exists and has the universal tag, else null.
inline Asn1 *pkcsPart(Asn1 *node, int i, unsigned tag)
{
    if (!node)
        return nullptr;
    Asn1 *p = node->getAsnPart(i);
    if (!p || p->getTagClass() != 0 || p->getTag() != tag)
        return nullptr;
    return p;
}

// A non-negative universal INTEGER of at most 31 bits (iteration counts, versions, key
// lengths); false for anything else.
inline bool pkcsSmallInt(Asn1 *node, long &v)
{
    DataBuffer c;
    if (!node || !node->isInteger() || node->getTagClass() != 0 || !node->getAsnContent(c) || c.getSize() == 0)
        return false;
    if (c.byteAt(0) & 0x80)
        return false;
    unsigned i = 0;
    while (i + 1 < c.getSize() && c.byteAt(i) == 0)
        ++i;
    if (c.getSize() - i > 4)
        return false;
    unsigned long x = 0;
    for (; i < c.getSize(); ++i)
        x = (x << 8) | c.byteAt(i);
    if (x > 0x7FFFFFFFUL)
        return false;
    v = (long)x;
    return true;
}

} // namespace velmora
