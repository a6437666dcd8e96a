#pragma once

/**
 * VmObject: the root of every public class (handles, value classes, progress callbacks).
 */
class VmObject {
public:
    ///@{
    /// Public classes are created and destroyed through their own constructors.
    VmObject() : m_objcUtf8(nullptr) {}
    virtual ~VmObject() { objcUtf8_free(); }
    ///@}

    ///@{
    /// A language-bridge hook kept for source compatibility: objcUtf8 answers s unchanged and
    /// objcUtf8_free frees nothing the library filled.
    const char *objcUtf8(const char *s) { return s; }
    void objcUtf8_free()
    {
        delete[] m_objcUtf8;
        m_objcUtf8 = nullptr;
    }
    ///@}

private:
    char *m_objcUtf8;  // bridge buffer; nothing in the library fills it
    VmObject(const VmObject &) = delete;
    VmObject &operator=(const VmObject &) = delete;
};
