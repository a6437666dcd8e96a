// DataBuffer text forms: recognising encodings, 16-bit unit editing, the XML declaration's
// charset, and the clean-ups used by the terminal and FTP clients.
#include "foundation/DataBuffer.h"

#include "encoding/Utf.h"
#include "foundation/StringBuffer.h"
#include "foundation/SbTextUtil.h"
#include "foundation/StringHelpers.h"

#include <cstring>

namespace velmora {

namespace {

// Goes through memcpy because the buffer may start at any address, where a direct 16-bit read
// could be misaligned. The result is in host order: bytes 41 00 give 0x0041 on a little-endian
// machine and 0x4100 on a big-endian one.
uint16_t unitAt(const unsigned char *p, unsigned k)
{
    uint16_t u;
    memcpy(&u, p + 2 * k, 2);
    return u;
}

void setUnit(unsigned char *p, unsigned k, uint16_t u)
{
    memcpy(p + 2 * k, &u, 2);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Precomposed forms of a letter followed by a combining mark (second byte of CC xx).
struct Fold {
    unsigned char mark;
    char letter;
    // Wider than a byte because one entry, Y with diaeresis, is 0x178.
    unsigned short cp;
};

const Fold kFolds[] = {
    // U+0300 grave
    {0x80, 'A', 0xC0}, {0x80, 'E', 0xC8}, {0x80, 'I', 0xCC}, {0x80, 'O', 0xD2}, {0x80, 'U', 0xD9},
    {0x80, 'a', 0xE0}, {0x80, 'e', 0xE8}, {0x80, 'i', 0xEC}, {0x80, 'o', 0xF2}, {0x80, 'u', 0xF9},
    // U+0301 acute
    {0x81, 'A', 0xC1}, {0x81, 'E', 0xC9}, {0x81, 'I', 0xCD}, {0x81, 'O', 0xD3}, {0x81, 'U', 0xDA},
    {0x81, 'Y', 0xDD}, {0x81, 'a', 0xE1}, {0x81, 'e', 0xE9}, {0x81, 'i', 0xED}, {0x81, 'o', 0xF3},
    {0x81, 'u', 0xFA}, {0x81, 'y', 0xFD},
    // U+0302 circumflex
    {0x82, 'A', 0xC2}, {0x82, 'E', 0xCA}, {0x82, 'I', 0xCE}, {0x82, 'O', 0xD4}, {0x82, 'U', 0xDB},
    {0x82, 'a', 0xE2}, {0x82, 'e', 0xEA}, {0x82, 'i', 0xEE}, {0x82, 'o', 0xF4}, {0x82, 'u', 0xFB},
    // U+0303 tilde
    {0x83, 'A', 0xC3}, {0x83, 'N', 0xD1}, {0x83, 'O', 0xD5}, {0x83, 'a', 0xE3}, {0x83, 'n', 0xF1},
    {0x83, 'o', 0xF5},
    // U+0308 diaeresis
    {0x88, 'A', 0xC4}, {0x88, 'E', 0xCB}, {0x88, 'I', 0xCF}, {0x88, 'O', 0xD6}, {0x88, 'U', 0xDC},
    {0x88, 'Y', 0x178}, {0x88, 'a', 0xE4}, {0x88, 'e', 0xEB}, {0x88, 'i', 0xEF}, {0x88, 'o', 0xF6},
    {0x88, 'u', 0xFC}, {0x88, 'y', 0xFF},
    // U+030A ring above
    {0x8A, 'A', 0xC5}, {0x8A, 'a', 0xE5},
    // U+0326 comma below, folded to the cedilla letters
    {0xA6, 'C', 0xC7}, {0xA6, 'c', 0xE7},
};

// Returns null when the pair is not in the table; the caller then copies the bytes unchanged.
const Fold *findFold(unsigned char letter, unsigned char mark)
{
    for (const Fold &f : kFolds)
        if (f.mark == mark && (unsigned char)f.letter == letter)
            return &f;
    return nullptr;
}

// The 21-byte sequence: save cursor, reset the scroll region, cursor to 999;999, ask for the
// cursor position, restore the cursor.
const unsigned char kCursorProbe[21] = {0x1B, 0x37, 0x1B, 0x5B, 0x72, 0x1B, 0x5B,
                                        0x39, 0x39, 0x39, 0x3B, 0x39, 0x39, 0x39,
                                        0x48, 0x1B, 0x5B, 0x36, 0x6E, 0x1B, 0x38};

} // namespace

// ---------------------------------------------------------------------------------------------
// Recognising text forms

int DataBuffer::detectObviousCodePage() const
{
    if (!m_data || m_size == 0)
        return -1;
    const unsigned char *p = m_data;
    // Byte-order marks are tested before any counting, since the zero bytes in a 12001 mark would
    // otherwise be taken as evidence for a 16-bit form.
    if (m_size >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return 1200;
    if (m_size >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return 1201;
    if (m_size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return 65001;
    if (m_size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
        return 12001;
    // Western text in 16-bit units has a zero high byte in nearly every unit. That byte sits at
    // odd offsets in little-endian data (41 00) and at even offsets in big-endian data (00 41).
    unsigned odd = 0, even = 0;
    for (unsigned i = 0; i < m_size; ++i) {
        if (p[i] == 0) {
            if (i & 1)
                ++odd;
            else
                ++even;
        }
    }
    auto many = [this](unsigned count) {
        // More than 32 zeros are enough at any size. Below that, at least one zero is required
        // and, from 8 bytes up, an eighth of the size: 80 bytes need 10 zeros, while 400 bytes
        // need 33 rather than 50.
        return count > 32 || (count >= 1 && (m_size < 8 || count >= m_size / 8));
    };
    // Odd offsets are asked first, so data with many zeros on both sides is reported as 1200.
    if (many(odd))
        return 1200;
    if (many(even))
        return 1201;
    return -1;
}

bool DataBuffer::is7bit(unsigned n) const
{
    if (!m_data)
        return true;
    // An n of 0 means the whole buffer, as does an n past its end; it does not mean "check
    // nothing".
    unsigned end = (n == 0 || n >= m_size) ? m_size : n;
    return sbtext::allBelow0x80(m_data, end);
}

// Checks offsets 1, 3, 5 and so on. A one-byte buffer has none of them and gives true, while an
// empty one gives false.
bool DataBuffer::altBytesNull() const
{
    if (!m_data || m_size == 0)
        return false;
    for (unsigned i = 1; i < m_size; i += 2)
        if (m_data[i] != 0)
            return false;
    return true;
}

bool DataBuffer::containsBareCRLF() const
{
    if (!m_data)
        return false;
    for (unsigned i = 0; i < m_size; ++i) {
        // A CR as the very last byte counts as bare, even if its LF would arrive with later data.
        if (m_data[i] == '\r' && (i + 1 >= m_size || m_data[i + 1] != '\n'))
            return true;
        if (m_data[i] == '\n' && (i == 0 || m_data[i - 1] != '\r'))
            return true;
    }
    return false;
}

bool DataBuffer::getXmlCharset2(const char *text, StringBuffer &out)
{
    out.clear();
    if (!text)
        return false;
    const char *e = stristr(text, "encoding");
    if (!e)
        return false;
    // The 8 skips the word "encoding" itself, so the search for '=' starts right behind it.
    const char *p = strchr(e + 8, '=');
    if (!p)
        return false;
    ++p;
    while (isBlank(*p))
        ++p;
    if (*p == '"' || *p == '\'')
        ++p;
    const char *start = p;
    while (*p && *p != '"' && *p != '\'')
        ++p;
    // Reaching the terminator means the closing quote is absent, and a partial name is refused
    // rather than returned. For encoding="utf-8" the result is utf-8; for encoding="" it is false.
    if (!*p || p == start)
        return false;
    return out.appendN(start, (unsigned)(p - start)) && out.getSize() > 0;
}

bool DataBuffer::getXmlCharset(StringBuffer &out)
{
    out.clear();
    if (!checkValidityDb() || m_size == 0)
        return false;
    // Read the bytes as text: terminate them for the search and take the NUL away again.
    if (!appendChar(0))
        return false;
    // m_data is read only after the append, which may have moved the block. The search ends at the
    // first zero byte, so a declaration stored in 16-bit units is not found.
    bool ok = getXmlCharset2(reinterpret_cast<const char *>(m_data), out);
    shorten(1);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// 16-bit units (host order; a trailing odd byte is left alone)

void DataBuffer::replaceCharW(unsigned short a, unsigned short b)
{
    // Zero is refused on both sides, so terminators can be neither replaced nor introduced here.
    if (!checkValidityDb() || a == 0 || b == 0 || !m_data)
        return;
    unsigned units = m_size / 2;
    for (unsigned k = 0; k < units; ++k)
        if (unitAt(m_data, k) == a)
            setUnit(m_data, k, b);
}

void DataBuffer::removeCharOccurancesW(unsigned short c)
{
    if (!checkValidityDb() || c == 0 || !m_data)
        return;
    unsigned units = m_size / 2;
    bool odd = (m_size & 1) != 0;
    unsigned char tail = odd ? m_data[m_size - 1] : 0;
    unsigned out = 0;
    // Compacts in place: out never passes k, so no unit is overwritten before it has been read. On
    // a little-endian host, removing 0x0041 from 41 00 42 00 7F leaves 42 00 7F, with the odd last
    // byte moved up behind the kept units.
    for (unsigned k = 0; k < units; ++k) {
        uint16_t u = unitAt(m_data, k);
        if (u != c)
            setUnit(m_data, out++, u);
    }
    m_size = out * 2;
    if (odd)
        m_data[m_size++] = tail;
}

bool DataBuffer::chopAtFirstCharW(unsigned short c)
{
    if (!checkValidityDb())
        return false;
    unsigned units = m_size / 2;
    for (unsigned k = 0; k < units; ++k) {
        if (unitAt(m_data, k) == c) {
            // The matched unit becomes a zero terminator that still counts in the size. With the
            // match at k = 3 the size becomes 8: three units of text and the terminator.
            setUnit(m_data, k, 0);
            m_size = (k + 1) * 2;
            return true;
        }
    }
    // With no match the text stays, but an odd last byte is cut off and no terminator is written.
    m_size = units * 2;
    return false;
}

bool DataBuffer::chopAtLastCharW(unsigned short c)
{
    if (!checkValidityDb())
        return false;
    unsigned units = m_size / 2;
    // k runs one above the unit being examined, so the unsigned counter can stop at 0 without
    // wrapping.
    for (unsigned k = units; k > 0; --k) {
        if (unitAt(m_data, k - 1) == c) {
            setUnit(m_data, k - 1, 0);
            m_size = k * 2;
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

// Keeps the bytes at even offsets and drops those at odd ones without looking at their values: 41
// 00 42 00 becomes 41 42, and so would 41 07 42 07. altBytesNull() tells whether the dropped bytes
// are all zero.
void DataBuffer::dropNullBytes()
{
    if (!checkValidityDb() || !m_data)
        return;
    unsigned out = 0;
    for (unsigned i = 0; i < m_size; i += 2)
        m_data[out++] = m_data[i];
    m_size = out;
}

// ---------------------------------------------------------------------------------------------
// Text clean-ups

void DataBuffer::drop_non_usascii()
{
    if (!checkValidityDb() || !m_data)
        return;
    unsigned out = 0;
    // Zero bytes go as well as those from 0x80 up, while control characters such as tab and ESC
    // stay. A multi-byte UTF-8 character disappears entirely, since all its bytes are 0x80 or
    // above.
    for (unsigned i = 0; i < m_size; ++i)
        if (m_data[i] != 0 && m_data[i] < 0x80)
            m_data[out++] = m_data[i];
    m_size = out;
}

void DataBuffer::stripTerminalColorCodes()
{
    if (!checkValidityDb() || !m_data)
        return;
    unsigned out = 0;
    unsigned i = 0;
    while (i < m_size) {
        unsigned char b = m_data[i];
        if (b == 0x1B) {
            // The length test comes first so that memcmp cannot read past the end when fewer than
            // 21 bytes remain.
            if (m_size - i >= sizeof(kCursorProbe) &&
                memcmp(m_data + i, kCursorProbe, sizeof(kCursorProbe)) == 0) {
                i += sizeof(kCursorProbe);
                continue;
            }
            if (i + 1 < m_size && m_data[i + 1] == '[') {
                // ESC [ ... m with at most 16 bytes from ESC to m inclusive.
                unsigned limit = i + 15;
                unsigned j = i + 2;
                while (j < m_size && j <= limit && m_data[j] != 'm')
                    ++j;
                // For ESC [ 3 1 m at i = 0, j stops at 4 and copying resumes at 5. When no m is
                // found in range, only the ESC is copied below and the loop goes on with the next
                // byte, so an incomplete sequence stays in the text.
                if (j < m_size && j <= limit) {
                    i = j + 1;
                    continue;
                }
            }
        }
        m_data[out++] = b;
        ++i;
    }
    m_size = out;
}

void DataBuffer::consumeUtf8CombiningMarks()
{
    if (!checkValidityDb() || !m_data || m_size <= 2)
        return;
    unsigned out = 1; // the first byte is never the start of a fold
    unsigned i = 1;
    while (i < m_size) {
        // The marks in the table all encode as CC followed by one byte, so three bytes must be
        // available: letter, CC, mark.
        if (i + 2 < m_size && m_data[i + 1] == 0xCC) {
            const Fold *f = findFold(m_data[i], m_data[i + 2]);
            if (f) {
                // Every code point in the table fits the two-byte UTF-8 form. The bytes 65 CC 81
                // find 0xE9 and become C3 A9; writing two bytes for three read keeps out behind i.
                m_data[out++] = (unsigned char)(0xC0 | (f->cp >> 6));
                m_data[out++] = (unsigned char)(0x80 | (f->cp & 0x3F));
                i += 3;
                continue;
            }
        }
        m_data[out++] = m_data[i++];
    }
    m_size = out;
}

} // namespace velmora

// ---------------------------------------------------------------------------------------------
// Whole-buffer conversions

namespace velmora {

bool DataBuffer::cvUnicodeToUtf8_db(DataBuffer &out) const
{
    // Clearing the output would destroy the source if both were the same object.
    if (&out == this)
        return false;
    out.clear();
    // Fewer than two bytes hold no unit; that counts as success with empty output.
    if (!m_data || m_size < 2)
        return true;
    unsigned units = m_size / 2;
    if (vmIsLittleEndian())
        return _vmUtf::utf16XeToUtf8(m_data, units, out);
    // Little-endian units into host order first.
    DataBuffer host;
    // The swap is done on a copy because this method must leave its own bytes unchanged.
    if (!host.append(m_data, units * 2))
        return false;
    host.byteSwap21();
    return _vmUtf::utf16XeToUtf8(host.m_data, units, out);
}

bool DataBuffer::cvUnicodeToUtf8(StringBuffer &out) const
{
    out.clear();
    DataBuffer utf8;
    bool ok = cvUnicodeToUtf8_db(utf8);
    // Whatever was converted is handed over even when the conversion failed, so out can hold text
    // although the result is false.
    if (utf8.m_size && !out.appendN(reinterpret_cast<const char *>(utf8.m_data), utf8.m_size))
        return false;
    return ok;
}

} // namespace velmora
