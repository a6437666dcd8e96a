// DataBuffer operations that go through the encoding-aware string or the charset converter:
// charset-named conversion into an XString, XML documents to UTF-8, the UTF-8 sanity check,
// and the case-insensitive UTF-16 replacements.
#include <cstring>

#include "encoding/CharsetNaming.h"
#include "foundation/StringHelpers.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// Host-order UTF-16 of a text as a byte buffer.
bool toUtf16Host(XString &x, DataBuffer &out)
{
    out.clear();
    x.getUtf16_xe(false, out);
    return true;
}

// Converts the whole buffer from one code page to UTF-8 into out; false leaves out undefined.
bool convertToUtf8(const DataBuffer &db, int fromCodePage, DataBuffer &out, LogBase &log)
{
    EncodingConvert conv;
    out.clear();
    return conv.EncConvert(fromCodePage, 65001, db.getData2(), db.getSize(), out, log);
}

} // namespace

bool DataBuffer::toXString(const char *charset, XString &out)
{
    out.clear();
    LogNull log;
    StringBuffer name(charset ? charset : "");
    EncodingConvert conv;
    DataBuffer utf16;
    // Host order UTF-16 on this (little-endian) machine is code page 1200.
    conv.ChConvert2(name, LogBase::m_isLittleEndian ? 1200 : 1201, m_data, m_size, utf16, log);
    return out.setFromUtf16N_xe(utf16.getData2(), (int)(utf16.getSize() / 2));
}

bool DataBuffer::isReallyUtf8(int codePage)
{
    bool suspicious = false;
    for (unsigned i = 0; i + 1 < m_size; ++i) {
        if ((m_data[i] == 0xC2 || m_data[i] == 0xC3) && (m_data[i + 1] & 0x80)) {
            suspicious = true;
            break;
        }
    }
    if (!suspicious)
        return false;
    LogNull log;
    DataBuffer tmp;
    return !convertToUtf8(*this, codePage, tmp, log);
}

bool DataBuffer::convertXmlToUtf8(LogBase &log)
{
    LogContextExitor ctx(log, "convertXmlToUtf8");
    if (!m_data)
        return false;
    DataBuffer converted;
    // 1. Byte-order marks. The UTF-32 marks come first: FF FE 00 00 begins with the UTF-16LE
    // mark. The text after a UTF-32 mark is converted (the mark itself is dropped).
    if (m_size >= 4 && ((m_data[0] == 0xFF && m_data[1] == 0xFE && m_data[2] == 0 && m_data[3] == 0) ||
                        (m_data[0] == 0 && m_data[1] == 0 && m_data[2] == 0xFE && m_data[3] == 0xFF))) {
        int cp = m_data[0] == 0xFF ? 12000 : 12001;
        EncodingConvert conv;
        if (conv.EncConvert(cp, 65001, m_data + 4, m_size - 4, converted, log)) {
            if (conv.hadError())
                log.LogError("Some bytes of the UTF-32 XML text could not be converted and were dropped");
            takeData(converted);
        }
        return true;
    }
    if (m_size >= 2 && ((m_data[0] == 0xFF && m_data[1] == 0xFE) || (m_data[0] == 0xFE && m_data[1] == 0xFF))) {
        int cp = m_data[0] == 0xFF ? 1200 : 1201;
        if (convertToUtf8(*this, cp, converted, log))
            takeData(converted);
        return true;
    }
    if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
        removeChunk(0, 3);
        return true;
    }
    // 2. Zero bytes near the start: UTF-16 or UTF-32 without a mark.
    bool hasZeros = false;
    if (m_size >= 5) {
        unsigned n = m_size < 200 ? m_size : 200;
        hasZeros = memchr(m_data, 0, n) != nullptr;
        if (hasZeros) {
            const unsigned char *b = m_data;
            // UTF-32 before UTF-16: "<" in UTF-32 also has the zero bytes of a UTF-16 "<".
            // 3C 00 00 00 is UTF-32LE, 00 00 00 3C UTF-32BE, 3C 00 UTF-16LE, 00 3C UTF-16BE.
            const int candidates[4] = {(b[1] == 0 && b[2] == 0 && b[3] == 0 && b[0] != 0) ? 12000 : 0,
                                       (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0) ? 12001 : 0,
                                       (b[1] == 0 && b[3] == 0) ? 1200 : 0, (b[0] == 0 && b[2] == 0) ? 1201 : 0};
            for (int cp : candidates) {
                if (cp && convertToUtf8(*this, cp, converted, log)) {
                    takeData(converted);
                    return true;
                }
            }
        }
    }
    // 3. The encoding of the XML declaration.
    StringBuffer text;
    text.appendN((const char *)m_data, m_size < 4096 ? m_size : 4096);
    const char *s = text.getString();
    const char *start = stristr(s, "<?xml");
    if (!start)
        return true;
    const char *end = strchr(start, '>');
    if (!end)
        return true;
    StringBuffer decl;
    for (const char *p = start; p < end; ++p)
        if (*p != ' ')
            decl.appendChar((char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p));
    const char *d = decl.getString();
    const char *enc = strstr(d, "encoding=\"");
    if (!enc)
        enc = strstr(d, "encoding='");
    if (!enc)
        return true;
    enc += 10;
    const char *close = strchr(enc, '"');
    if (!close)
        close = strchr(enc, '\'');
    if (!close)
        return true;
    StringBuffer charset;
    charset.appendN(enc, (unsigned)(close - enc));
    // 4. Convert when the name is a known charset other than UTF-8 (and UTF-16 only over text
    // that really has zero bytes).
    if (charset.getSize() == 0 || !CharsetNaming::CharsetValid(charset) || charset.equals("utf-8") ||
        (charset.equals("utf-16") && !hasZeros))
        return true;
    if (log.m_verboseLogging)
        log.LogDataSb("convertFromCharset", charset);
    int cp = CharsetNaming::GetCodePage(charset);
    if (cp > 0 && convertToUtf8(*this, cp, converted, log))
        takeData(converted);
    return true;
}

void DataBuffer::toUppercaseW()
{
    for (unsigned i = 0; i + 1 < m_size; i += 2) {
        unsigned short u;
        memcpy(&u, m_data + i, 2);
        u = CaseMapping::lowerToUpper(u);
        memcpy(m_data + i, &u, 2);
    }
}

void DataBuffer::toLowercaseW()
{
    for (unsigned i = 0; i + 1 < m_size; i += 2) {
        unsigned short u;
        memcpy(&u, m_data + i, 2);
        u = CaseMapping::upperToLower(u);
        memcpy(m_data + i, &u, 2);
    }
}

unsigned DataBuffer::replaceAllOccurancesUtf16NoCase(XString &find, XString &rep)
{
    DataBuffer f, r;
    toUtf16Host(find, f);
    toUtf16Host(rep, r);
    unsigned fn = f.getSize() / 2;
    if (fn == 0 || m_size < f.getSize())
        return 0;
    const unsigned units = m_size / 2;
    auto unitAt = [](const unsigned char *p, unsigned i) {
        unsigned short u;
        memcpy(&u, p + 2 * i, 2);
        return CaseMapping::upperToLower(u);
    };
    DataBuffer out;
    unsigned count = 0, i = 0, run = 0;
    while (i + fn <= units) {
        unsigned k = 0;
        while (k < fn && unitAt(m_data, i + k) == unitAt(f.getData2(), k))
            ++k;
        if (k == fn) {
            out.append(m_data + 2 * run, 2 * (i - run));
            out.append(r.getData2(), r.getSize());
            i += fn;
            run = i;
            ++count;
        } else {
            ++i;
        }
    }
    if (count == 0)
        return 0;
    out.append(m_data + 2 * run, m_size - 2 * run);  // the rest, a trailing odd byte included
    takeData(out);
    return count;
}

unsigned DataBuffer::replaceUnicodeString(XString &find, XString &rep)
{
    DataBuffer f, r;
    find.getUtf16_le(false, f);
    rep.getUtf16_le(false, r);
    if (f.getSize() == 0)
        return 0;
    return replaceAllOccurances(f.getData2(), f.getSize(), r.getData2(), r.getSize());
}

} // namespace velmora
