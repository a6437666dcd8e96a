// Internal to the EncodingConvert sources: the writer of the first conversion step.
#pragma once

#include <cstdint>
#include <cstring>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// Receives host-order UTF-16 units from a step to UTF-16, through a 512-byte block.
// Direct mode appends them to the output. Pivot mode gathers them and, before a substitution
// that is already in the destination's bytes (raw), sends what it gathered through the second
// step into the final output, so that the substitution lands in its place.
class EncodingConvert::Utf16Out {
public:
    // Direct: units appended to out.
    explicit Utf16Out(DataBuffer &out) : m_units(out), m_final(nullptr), m_to(0), m_owner(nullptr) {}
    // Pivot: units gathered in scratch, converted to code page `to` into final.
    Utf16Out(DataBuffer &scratch, DataBuffer &final, int to, EncodingConvert &owner, LogBase &log)
        : m_units(scratch), m_final(&final), m_to(to), m_owner(&owner), m_log(&log)
    {
    }
    ~Utf16Out()
    {
        flushBlock();
        DataBuffer::secureZero(m_buf, sizeof(m_buf));
    }

    void unit(uint16_t u)
    {
        if (m_n + 2 > sizeof(m_buf)) flushBlock();
        memcpy(m_buf + m_n, &u, 2);
        m_n += 2;
    }
    void units(const char *ascii)
    {
        for (; *ascii; ascii++) unit((unsigned char)*ascii);
    }
    // Bytes already in the destination's form.
    void raw(const unsigned char *p, unsigned n);
    // Ends the step: in pivot mode runs the second step over what is left. Answers false when
    // storing failed or (pivot mode) some unit could not be represented.
    bool finish();
    bool ok() const { return m_ok; }

private:
    void flushBlock()
    {
        if (m_n) {
            if (!m_units.append(m_buf, m_n)) m_ok = false;
            m_n = 0;
        }
    }
    bool secondStep();

    DataBuffer &m_units;
    DataBuffer *m_final;
    int m_to;
    EncodingConvert *m_owner;
    LogBase *m_log = nullptr;
    unsigned m_n = 0;
    bool m_ok = true;
    bool m_secondOk = true;
    unsigned char m_buf[512];
};

// Intermediate text may be secret: scratch buffers are wiped when freed.
class ScratchBuffer : public DataBuffer {
public:
    ScratchBuffer() { setSecure(true); }
};

namespace cpconv {

inline bool isUtf32(int cp) { return cp == 12000 || cp == 12001 || cp == 65005 || cp == 65006; }
inline bool isUtf32Be(int cp) { return cp == 12001 || cp == 65006; }
inline bool isIso2022Jp(int cp) { return cp >= 50220 && cp <= 50222; }

} // namespace cpconv

} // namespace velmora
