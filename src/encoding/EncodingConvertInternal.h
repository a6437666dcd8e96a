// Internal to the EncodingConvert sources: the writer of the first conversion step.
#pragma once

#include <cstdint>
#include <cstring>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"

namespace velmora {

// Receives host-order UTF-16 units from a step to UTF-16, through a 512-byte block. A
// surrogate that is not half of a pair is written as U+FFFD and raises the error flag, so the
// step never passes on UTF-16 that has no UTF-8 or UTF-32 form. Direct mode appends them to the output. Pivot mode gathers them and, before a substitution
// that is already in the destination's bytes (raw), sends what it gathered through the second
// step into the final output, so that the substitution lands in its place.
class EncodingConvert::Utf16Out {
public:
    // Direct: units appended to out.
    Utf16Out(DataBuffer &out, EncodingConvert &owner)
        : m_units(out), m_final(nullptr), m_to(0), m_owner(&owner)
    {
    }
    // Pivot: units gathered in scratch, converted to code page `to` into final.
    Utf16Out(DataBuffer &scratch, DataBuffer &final, int to, EncodingConvert &owner, LogBase &log)
        : m_units(scratch), m_final(&final), m_to(to), m_owner(&owner), m_log(&log)
    {
    }
    ~Utf16Out()
    {
        endPending();
        flushBlock();
        DataBuffer::secureZero(m_buf, sizeof(m_buf));
    }

    void unit(uint16_t u)
    {
        if (m_highPending || (u & 0xF800) == 0xD800) {
            surrogateUnit(u);
            return;
        }
        put(u);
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
    void put(uint16_t u)
    {
        if (m_n + 2 > sizeof(m_buf)) flushBlock();
        memcpy(m_buf + m_n, &u, 2);
        m_n += 2;
    }
    // A unit while a high surrogate waits, or a surrogate unit.
    void surrogateUnit(uint16_t u)
    {
        if (m_highPending) {
            m_highPending = false;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(m_high);
                put(u);
                return;
            }
            lone();
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            m_high = u;
            m_highPending = true;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            lone();
        } else {
            put(u);
        }
    }
    void lone()
    {
        m_owner->m_hadError = true;
        put(0xFFFD);
    }
    // A high surrogate left at the end of the input or before substituted bytes.
    void endPending()
    {
        if (m_highPending) {
            m_highPending = false;
            lone();
        }
    }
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
    bool m_highPending = false;
    uint16_t m_high = 0;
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

// Decodes UTF-8 strictly into UTF-16 units: unit(u) for each unit (two for a character above
// U+FFFF), bad(p, len) for each maximal invalid subpart. An encoded surrogate (ED A0 80 -
// ED BF BF) is read as that unit, since the library writes them itself.
template <class Unit, class Bad>
inline void decodeUtf8Units(const unsigned char *p, unsigned n, Unit unit, Bad bad)
{
    unsigned i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            unit((uint16_t)c);
            i++;
            continue;
        }
        unsigned len = 1;
        uint32_t v = 0;
        bool good = false;
        unsigned avail = n - i;
        auto cont = [&](unsigned k) { return k < avail && (p[i + k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            if (cont(1)) {
                v = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
                len = 2;
                good = true;
            }
        } else if (c >= 0xE0 && c <= 0xEF) {
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            if (avail > 1 && p[i + 1] >= lo && p[i + 1] <= 0xBF) {
                len = 2;
                if (cont(2)) {
                    v = (c & 0x0F) << 12 | (uint32_t)(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
                    len = 3;
                    good = true;
                }
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (avail > 1 && p[i + 1] >= lo && p[i + 1] <= hi) {
                len = 2;
                if (cont(2)) {
                    len = 3;
                    if (cont(3)) {
                        v = (c & 0x07) << 18 | (uint32_t)(p[i + 1] & 0x3F) << 12 | (uint32_t)(p[i + 2] & 0x3F) << 6 |
                            (p[i + 3] & 0x3F);
                        len = 4;
                        good = true;
                    }
                }
            }
        }
        if (!good) {
            bad(p + i, len);
        } else if (v >= 0x10000) {
            v -= 0x10000;
            unit((uint16_t)(0xD800 | (v >> 10)));
            unit((uint16_t)(0xDC00 | (v & 0x3FF)));
        } else {
            unit((uint16_t)v);
        }
        i += len;
    }
}

} // namespace cpconv

} // namespace velmora
