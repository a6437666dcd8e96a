// VmObject: the root of every public class (handles, value classes, progress callbacks).
#pragma once

class VmObject {
public:
    VmObject() : m_objcUtf8(nullptr) {}
    virtual ~VmObject() { objcUtf8_free(); }

    const char *objcUtf8(const char *s) { return s; }
    void objcUtf8_free()
    {
        delete[] m_objcUtf8;
        m_objcUtf8 = nullptr;
    }

private:
    char *m_objcUtf8;  // bridge buffer; nothing in the library fills it
    VmObject(const VmObject &) = delete;
    VmObject &operator=(const VmObject &) = delete;
};
