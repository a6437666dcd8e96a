// ExtIntArray: growable array of signed 32-bit integers.
//
// Growth: an append to a full array allocates capacity + extend elements (extend at least 4;
// 50 after construction) and then sets extend to min(new capacity, 500,000): a default array
// grows 50, 100, 200, ... 409,600, 819,200, 1,319,200; from there on extend is half the
// capacity (at least 500,000), so very large arrays grow geometrically. When an allocation
// with an extend above 1000 fails, one more attempt is made with an extend of 20.
//
// Failures: allocation failure makes the adding call return false and leaves the array as it
// was; out-of-range reads give 0, out-of-range removals do nothing. Not locked.
#pragma once

namespace velmora {

class StringBuffer;

class ExtIntArray {
public:
    ExtIntArray();
    virtual ~ExtIntArray();
    static ExtIntArray *createNewObject();

    // Sets the extend size; when there is no block yet, allocates `initial` elements (2 when
    // initial <= 0). False on allocation failure (capacity stays 0).
    bool initAfterConstruct(int initial, int extend);

    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getExtendSize() const { return m_extend; }
    void setExtendSize(int n) { m_extend = n; }
    int *getMemoryPtr_careful() { return m_items; }

    bool append(int v);
    // i is clamped to 0..count; later elements move up.
    bool insertAt(int i, int v);
    // Appends zeros until i is inside the array, then stores v (adds d). False for i < 0 or
    // when growth fails.
    bool setAt(int i, int v);
    bool addToValue(int i, int d);
    int elementAt(int i) const;
    void deleteAt(int i);
    int pop();
    int peek() const { return lastElement(); }
    int lastElement() const { return m_count > 0 ? m_items[m_count - 1] : 0; }
    void clear() { m_count = 0; }

    int findNext(int v, int from) const;
    int firstOccurance(int v) const { return findNext(v, 0); }
    void removeVal(int v);
    int numGreaterThan(int v) const;

    // Becomes a copy of src (count, elements, extend size). False on allocation failure.
    bool copyIntArray(const ExtIntArray &src);
    // Copies the count elements to dst (which must have room for them).
    void copyTo(int *dst) const;
    // Appends the integer at the start of text and after each delim (vmIntValue rules).
    bool loadDelimited(const char *text, char delim);
    // Appends the elements in decimal separated by delim.
    bool toDelimited(StringBuffer &out, char delim) const;

private:
    bool grow();
    bool reallocTo(int newCap);

    int m_extend;
    int m_capacity;
    int m_count;
    int *m_items;

    ExtIntArray(const ExtIntArray &) = delete;
    ExtIntArray &operator=(const ExtIntArray &) = delete;
};

} // namespace velmora
