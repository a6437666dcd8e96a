// Helpers shared by the XString sources (not part of the library's interface).
#pragma once

#include <cstring>
#include <stdint.h>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {
namespace xs {

// Native code pages of the wide form.
int utf16Cp();
int utf32Cp();
int ansiCp();

// Unaligned loads and stores of native-order code units.
inline uint32_t load16(const unsigned char *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t load32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Lone surrogates and other non-characters of n native UTF-16 / UTF-32 units to U+FFFD.
void replaceInvalidUnits(unsigned char *p, unsigned n, bool utf16);

// Units before the first zero unit.
unsigned countUnits16(const unsigned char *p);
unsigned countUnits32(const unsigned char *p);

// Converts one whole form with a discarding log, appending to out. A form that begins with
// what the converter would take for a byte-order mark, or with "%PDF-1" (which the converter
// copies unconverted), is converted so that neither rule can touch the text.
bool convertForm(int fromCp, int toCp, const void *p, unsigned n, DataBuffer &out);

// The bytes of db (left empty) become the text of sb: the block moves when it can.
bool takeDbIntoSb(StringBuffer &sb, DataBuffer &db);

// True when p points into the storage of sb / db.
bool pointsInto(const StringBuffer &sb, const void *p);
bool pointsInto(const DataBuffer &db, const void *p);

} // namespace xs
} // namespace velmora
