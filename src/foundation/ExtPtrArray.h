// Growable arrays of objects: ExtPtrArray (any VelmoraObject), ExtPtrArraySb (StringBuffers)
// and ExtPtrArrayRc (reference-counted objects, one held reference per element, optional lock).
//
// Ownership of ExtPtrArray elements is decided by two public flags, not by the type:
//  - m_ownsObjects: the destructor deletes the elements (through VelmoraObject::deleteObject);
//  - m_refsOnly: nothing ever deletes the elements (neither the destructor, removeAllObjects
//    nor removeAllSbs); it wins over m_ownsObjects.
// Both are false after construction. removeAllObjects deletes the elements unless m_refsOnly
// is set. Removal operations (removeAt, pop, discardFirstN, zeroAt, removeAll) never delete.
//
// An element counts only when it carries the VelmoraObject validity magic: such objects are
// refused on insertion and read back as null. Null slots are allowed.
//
// Growth: the first block holds 5 zeroed slots; a full array grows by its step, and after each
// growth the step becomes min(new capacity, 100,000): 5, 10, 20, 40, ... 163,840, 263,840; from
// there on the step is half the capacity (at least 100,000), so very large lists grow
// geometrically. Allocation failure makes the adding call return false and leaves the array as
// it was. Not copyable: move elements with transferPtrs.
//
// Locks: ExtPtrArray and ExtPtrArraySb have none (the owner serialises). ExtPtrArrayRc takes its
// optional lock (OptThreadSafe::makeThreadSafe) around every operation but getSize, and
// releases references outside the lock.
#pragma once

#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class StringBuffer;
class RefCountedObject;
class XString;
class LogBase;

class ExtPtrArray : public NonRefCountedObj {
public:
    ExtPtrArray();
    // A zeroed block of `initial` slots now (5 when <= 0); growth step as given (5 when <= 0).
    ExtPtrArray(int initial, int step);
    ~ExtPtrArray() override;
    static ExtPtrArray *createNewObject();

    bool m_ownsObjects;
    bool m_refsOnly;
    void setOwnsObjects(bool b) { m_ownsObjects = b; }
    void setRefsOnly(bool b) { m_refsOnly = b; }

    // Allocates the first 5 slots when there is no block.
    bool checkInitialize();
    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getGrowthStep() const { return m_step; }

    // Appends o (null allowed). An object without the validity magic is refused (false).
    bool appendPtr(VelmoraObject *o);
    bool appendObject(VelmoraObject *o) { return appendPtr(o); }
    // i clamped to 0..count; later slots move up.
    bool insertAt(int i, VelmoraObject *o);
    // Appends null slots until i is inside the array, then stores o; the former occupant is
    // not deleted. False for i < 0, an invalid o or failed growth.
    bool setAt(int i, VelmoraObject *o);
    // The object at i, or null (out of range, null slot, missing magic).
    VelmoraObject *elementAt(int i) const;
    VelmoraObject *lastElement() const { return elementAt(m_count - 1); }
    // Removes slot i and returns its object (not deleted); later slots move down. A non-null
    // object without the magic is reported and null returned (the slot is removed anyway).
    VelmoraObject *removeAt(int i);
    VelmoraObject *pop() { return removeAt(m_count - 1); }
    // Drops the first n slots without deleting (all of them when n >= count).
    void discardFirstN(int n);
    void zeroAt(int i);
    void trimNulls();
    bool swap(int i, int j);
    // Moves one object to index `to` (a negative `to` means the last index).
    bool movePtr(int from, int to);
    void removeAll() { m_count = 0; }
    // Deletes every non-null element unless m_refsOnly is set, then empties the array.
    void removeAllObjects();
    // Appends every valid object of src here, copies src's m_refsOnly and leaves src empty.
    // On a failed append, the objects already moved are removed from src (each object stays
    // listed in exactly one array) and false is returned.
    bool transferPtrs(ExtPtrArray &src);
    void copyTo(VelmoraObject **dst) const;
    // Sorts the slots with vm_qsort; the sorter receives pointers to two slots.
    void sortExtArray(int mode, VelmoraQSorter &sorter);

    // Appends a new StringPair (defined with StringPair).
    bool appendStringPair(const char *name, const char *value);

protected:
    // Makes room for one more slot.
    bool growForOne();

    int m_step;
    int m_capacity;
    int m_count;
    VelmoraObject **m_items;
};

// Elements are StringBuffers; an element counts only when StringBuffer::isValidObject holds.
class ExtPtrArraySb : public ExtPtrArray {
public:
    ExtPtrArraySb() {}
    ExtPtrArraySb(int initial, int step) : ExtPtrArray(initial, step) {}
    ~ExtPtrArraySb() override {}
    static ExtPtrArraySb *createNewObject();

    bool appendSb(StringBuffer *s);
    // Appends a new copy of s (null appends an empty string).
    bool appendString(const char *s);
    StringBuffer *sbAt(int i) const;
    const char *strAt(int i) const;
    // Clears out and copies entry i into it; false when there is no such entry.
    bool getStringSb(int i, StringBuffer &out) const;
    bool containsString(const char *s) const { return containsString(s, false); }
    bool containsString(const char *s, bool noCase) const;
    bool containsSubString(const char *s, bool noCase) const;
    // Byte-wise order (StringBuffer::compare), ascending or descending.
    void sortSb(bool ascending);
    // Deletes every valid string (unless m_refsOnly), nulls the slots, count 0.
    void removeAllSbs();
    long long memoryUsage() const;

    // Exchanges with XStrings, splitting and logging (defined in StringArrays.cpp).
    // Clears out and sets entry i into it as UTF-8; false when there is no such entry.
    bool getStringX(int i, XString &out) const;
    // Pops the last string into out (as UTF-8) and deletes it; false when empty.
    bool popX(XString &out);
    // Clears out and joins the entries (UTF-8) with delim (ANSI) between them; null slots are
    // skipped.
    bool toDelimitedString(const char *delim, XString &out) const;
    // Appends the parts of text between occurrences of boundary
    // (StringBuffer::splitUsingBoundary).
    bool splitAndAppend(const char *text, const char *boundary);
    // Each entry as a data item named tag.
    void logStrings(LogBase &log, const char *tag) const;
};

// Holds reference-counted objects, each through a RefCountedObjectOwner that keeps exactly one
// reference. Deleting a holder releases its reference.
class ExtPtrArrayRc : public OptThreadSafe {
public:
    ExtPtrArrayRc();
    ~ExtPtrArrayRc() override;
    static ExtPtrArrayRc *createNewObject();

    // Takes over one reference the caller already holds (no reference is added). False for a
    // null o or allocation failure (the caller keeps its reference).
    bool appendRefCounted(RefCountedObject *o);
    // The object at i without adding a reference, or null.
    RefCountedObject *elementAt(int i);
    // Removes entry i and returns its object with the holder's reference, which now belongs
    // to the caller; null when out of range.
    RefCountedObject *removeRefCountedAt(int i);
    // Puts o (whose reference the array takes over) at i and returns the former object with
    // its reference. At or past the end a new holder is stored at i (null slots fill the gap)
    // and null is returned. A negative i is refused (null). When the array cannot store o, it
    // releases o's reference so that nothing leaks, and returns null.
    RefCountedObject *replaceRefCountedAt(int i, RefCountedObject *o);
    // Moves all holders to the end of dst (under this array's lock only).
    bool transferTo(ExtPtrArrayRc &dst);
    void trimNulls();
    int getSize() const { return m_array.getSize(); }
    // Releases every reference and empties the array; the releases happen outside the lock.
    void removeAllObjects();

private:
    ExtPtrArray m_array;
};

} // namespace velmora
