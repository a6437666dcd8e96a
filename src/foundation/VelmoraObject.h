// Roots of the library's single-owner objects, their validity magic, the owner (guard)
// classes that release a resource at scope end, and the comparator interface of the
// library's quicksort.
//
// Validity magics defend against use of a freed or foreign object: constructors set a
// class-specific value, operations compare it before acting, and a failed comparison is
// reported to Psdk::badObjectFound and the operation does nothing. No exception is raised.
#pragma once

#include <cstdint>

namespace velmora {

class VelmoraObject {
public:
    static const uint32_t kMagic = 0x62CB09E3;

    VelmoraObject() : m_objMagic(kMagic) {}
    virtual ~VelmoraObject() {}
    // Heap bytes held by the object (0 unless a derived class tracks them).
    virtual long long heapUsage() const { return 0; }

    bool isValidObject() const { return m_objMagic == kMagic; }

    // Deletes p through its virtual destructor. Nothing for null; a wrong magic is reported
    // and the object is left alone. Every owner and container deletes through this call.
    static void deleteObject(VelmoraObject *p);

protected:
    uint32_t m_objMagic;

private:
    VelmoraObject(const VelmoraObject &) = delete;
    VelmoraObject &operator=(const VelmoraObject &) = delete;
};

// The usual base of internal classes.
class NonRefCountedObj : public VelmoraObject {
public:
    NonRefCountedObj() {}
    ~NonRefCountedObj() override {}
    // A bare heap object; null when allocation fails.
    static NonRefCountedObj *_createNewNRF();
};

// A single-owner object with a process-unique signed 64-bit id. Ids come from one counter
// that starts at 100; an id of 0 after wrap-around is replaced by 1.
class VelmoraObjectWithId : public NonRefCountedObj {
public:
    VelmoraObjectWithId();
    ~VelmoraObjectWithId() override {}
    long long getObjectId() const { return m_objectId; }

private:
    long long m_objectId;
};

// One signed 32-bit value, used as a hash-map value.
class VelmoraInt : public NonRefCountedObj {
public:
    VelmoraInt() : m_value(0) {}
    explicit VelmoraInt(int v) : m_value(v) {}
    ~VelmoraInt() override {}
    static VelmoraInt *createNewObject();
    static VelmoraInt *createNewObject2(int v);
    int m_value;
};

// Comparator interface of vm_qsort and ExtPtrArray::sortExtArray. Each of a and b points to
// an array element that is itself a pointer. The base compares the elements as byte strings
// (defined with the byte-string comparisons).
class VelmoraQSorter {
public:
    // Mode 1 ascending, mode 2 descending byte order of the StringBuffer texts; 0 for any
    // other mode or a null element.
    virtual int qsortCompare(int mode, const void *a, const void *b);
    virtual ~VelmoraQSorter() {}
    static int compareSbAscending(const void *a, const void *b);
    static int compareSbDescending(const void *a, const void *b);
};

// Owns one single-owner object; deletes it through VelmoraObject::deleteObject.
class ObjectOwner {
public:
    ObjectOwner() : m_obj(nullptr) {}
    explicit ObjectOwner(VelmoraObject *p) : m_obj(p) {}
    ~ObjectOwner() { VelmoraObject::deleteObject(m_obj); m_obj = nullptr; }
    // Gives up the object without deleting it.
    VelmoraObject *release() { VelmoraObject *p = m_obj; m_obj = nullptr; return p; }
    VelmoraObject *m_obj;

private:
    ObjectOwner(const ObjectOwner &) = delete;
    ObjectOwner &operator=(const ObjectOwner &) = delete;
};

// Owns one byte array allocated with new[].
class ByteArrayOwner : public VelmoraObject {
public:
    ByteArrayOwner() : m_p(nullptr) {}
    explicit ByteArrayOwner(unsigned char *p) : m_p(p) {}
    ~ByteArrayOwner() override { delete[] m_p; m_p = nullptr; }
    unsigned char *release() { unsigned char *p = m_p; m_p = nullptr; return p; }
    unsigned char *m_p;
};

// Busy marker: raises the flag for the life of the guard and lowers it at scope end.
class ResetToFalse {
public:
    ResetToFalse() : m_flag(nullptr) {}
    explicit ResetToFalse(bool &flag) : m_flag(&flag) { flag = true; }
    ~ResetToFalse() { if (m_flag) *m_flag = false; }

private:
    bool *m_flag;
    ResetToFalse(const ResetToFalse &) = delete;
    ResetToFalse &operator=(const ResetToFalse &) = delete;
};

// Process heap check. glibc keeps a single process heap and checks its own consistency on
// every free, so there is no list of heaps to walk: both calls report a sound heap.
class _vmHeap {
public:
    static bool ValidateAllHeaps();
    static bool ValidateHeap(void *heap);
};

} // namespace velmora
