// StringBuffer: conversion of the text between Windows code pages through the library's
// charset converter (EncodingConvert). The converted text replaces the old one whatever the
// converter reported; the result says whether every character converted. Conversions log
// nothing (a discarding log is passed) except convertEncoding, which passes the caller's log.
#include "foundation/StringBuffer.h"

#include <cstring>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

enum Direction { kFromAnsi, kToAnsi, kFromOem, kToOem };

// Converts the text in the given direction relative to code page cp; the output replaces
// the text.
bool convertVia(StringBuffer &sb, Direction dir, int cp, bool &ok)
{
    DataBuffer out;
    out.setSecure(sb.isSecureBuf());
    if (!out.ensureBuffer(sb.getSize() + 32)) return false;
    EncodingConvert conv;
    LogNull quiet;
    const char *s = sb.getString();
    int n = (int)sb.getSize();
    switch (dir) {
    case kFromAnsi: ok = conv.AnsiToMultiByte(cp, s, n, out, quiet); break;
    case kToAnsi: ok = conv.MultiByteToAnsi(cp, (const unsigned char *)s, n, out, quiet); break;
    case kFromOem: ok = conv.OemToMultiByte(cp, s, n, out, quiet); break;
    case kToOem: ok = conv.MultiByteToOem(cp, (const unsigned char *)s, n, out, quiet); break;
    }
    return sb.takeFromDb(out);
}

} // namespace

bool StringBuffer::cvAnsiToUtf8(LogBase &)
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kFromAnsi, 65001, ok) && ok;
}

bool StringBuffer::cvUtf8ToAnsi()
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kToAnsi, 65001, ok) && ok;
}

bool StringBuffer::convertToAnsi(int codePage)
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kToAnsi, codePage, ok) && ok;
}

bool StringBuffer::convertFromAnsi(int codePage)
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kFromAnsi, codePage, ok) && ok;
}

bool StringBuffer::convertToOem(int codePage)
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kToOem, codePage, ok) && ok;
}

bool StringBuffer::convertFromOem(int codePage)
{
    if (m_length == 0) return true;
    bool ok = true;
    return convertVia(*this, kFromOem, codePage, ok) && ok;
}

bool StringBuffer::convertEncoding(int fromCodePage, int toCodePage, LogBase &log)
{
    if (fromCodePage == 0 || toCodePage == 0 || fromCodePage == toCodePage || m_length == 0) return true;
    // US-ASCII is a subset of these targets; so is code page 437 for pure ASCII text.
    if (fromCodePage == 20127 &&
        (toCodePage == 65001 || (toCodePage >= 1250 && toCodePage <= 1258) ||
         (toCodePage >= 28591 && toCodePage <= 28605)))
        return true;
    if (fromCodePage == 437 && (toCodePage == 65001 || toCodePage == 1252 || toCodePage == 28591)) {
        bool high = false;
        for (unsigned i = 0; i < m_length && !high; i++) high = (unsigned char)m_str[i] >= 0x80;
        if (!high) return true;
    }
    DataBuffer out;
    out.setSecure(m_secure);
    EncodingConvert conv;
    bool ok = conv.EncConvert(fromCodePage, toCodePage, (const unsigned char *)m_str, m_length, out, log);
    if (!takeFromDb(out)) return false;
    return ok;
}

bool StringBuffer::cvAnsiToUnicode(DataBuffer &out) const
{
    out.clear();
    if (m_length == 0) return true;
    EncodingConvert conv;
    LogNull quiet;
    return conv.AnsiToMultiByte(1200, m_str, (int)m_length, out, quiet);
}

bool StringBuffer::cvUtf8ToUnicode(DataBuffer &out) const
{
    out.clear();
    if (m_length == 0) return true;
    EncodingConvert conv;
    LogNull quiet;
    return conv.EncConvert(65001, 1200, (const unsigned char *)m_str, m_length, out, quiet);
}

bool StringBuffer::appendNullTerminatedUnicodeAsUtf8(const unsigned short *s)
{
    if (!s || !*s) return true;
    // UTF-16LE bytes, whatever the host order.
    DataBuffer le;
    for (const unsigned short *p = s; *p; p++) {
        if (!le.appendChar2((unsigned char)(*p & 0xFF), (unsigned char)(*p >> 8))) return false;
    }
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    conv.EncConvert(1200, 65001, le.getData2(), le.getSize(), utf8, quiet);
    if (utf8.getSize() == 0) return true;
    return append(utf8);
}

} // namespace velmora
