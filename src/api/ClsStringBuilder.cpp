#include "api/ClsStringBuilder.h"

#include <cstring>
#include <new>

#include "api/ClsBinData.h"
#include "api/ClsCallScope.h"
#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "system/FileSys.h"

namespace velmora {

namespace {

// The length in UTF-16 code units. Counted over the UTF-8 form when that form is ready, so
// that asking the length of a text built by appends does not convert all of it each time.
long long utf16Length(XString &s)
{
    if (!s.getUtf8Ready())
        return (long long)(s.getSizeUtf16() / 2);
    const unsigned char *p = (const unsigned char *)s.getUtf8();
    unsigned n = s.getSizeUtf8();
    long long units = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

ClsStringBuilder::ClsStringBuilder() {}

ClsStringBuilder::~ClsStringBuilder()
{
    CritSecExitor cs(this);
    m_str.clear();
}

ClsStringBuilder *ClsStringBuilder::createNewCls() { return new (std::nothrow) ClsStringBuilder(); }

bool ClsStringBuilder::_toString(XString &out)
{
    CritSecExitor cs(this);
    return out.copyFromX(m_str);
}

bool ClsStringBuilder::copyText(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(m_str.getSecureX());
    return out.copyFromX(m_str);
}

bool ClsStringBuilder::appendText(XString &text)
{
    CritSecExitor cs(this);
    return text.isEmpty() || m_str.appendX(text);
}

// ---------------------------------------------------------------------------------------------
// Size and whole text

int ClsStringBuilder::get_Length()
{
    CritSecExitor cs(this);
    return int32OrMinusOne(utf16Length(m_str));
}

void ClsStringBuilder::Clear()
{
    CritSecExitor cs(this);
    m_str.clear();
}

void ClsStringBuilder::SecureClear()
{
    CritSecExitor cs(this);
    m_str.setSecureX(true);
    m_str.secureClear();
}

void ClsStringBuilder::GetAsString(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_str);
}

bool ClsStringBuilder::SetString(XString &s)
{
    CritSecExitor cs(this);
    return m_str.copyFromX(s);
}

bool ClsStringBuilder::GetRange(int start, int n, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    long long len = utf16Length(m_str);
    if (start < 0 || n < 0 || start > len)
        return false;
    if (n > 0 && start < len)
        m_str.getSubstring(start, n, out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Adding text

bool ClsStringBuilder::Append(XString &s)
{
    CritSecExitor cs(this);
    return m_str.appendX(s);
}

bool ClsStringBuilder::AppendInt(int v)
{
    CritSecExitor cs(this);
    return m_str.appendInt(v);
}

bool ClsStringBuilder::AppendInt64(long long v)
{
    CritSecExitor cs(this);
    return m_str.appendInt64(v);
}

bool ClsStringBuilder::AppendLine(XString &s, bool crlf)
{
    CritSecExitor cs(this);
    return m_str.appendX(s) && m_str.appendUtf8(crlf ? "\r\n" : "\n");
}

bool ClsStringBuilder::AppendSb(ClsStringBuilder &other)
{
    XString copy;
    if (!other.copyText(copy))
        return false;
    return appendText(copy);
}

bool ClsStringBuilder::AppendEncoded(DataBuffer &bytes, XString &encoding)
{
    ClsCallScope scope(*this, "AppendEncoded");
    StringBuffer enc;
    if (!ClsBinData::encodeBytes(encoding.getUtf8(), bytes.getData2(), bytes.getSize(), enc, m_log))
        return false;
    return m_str.appendSbUtf8(enc);
}

bool ClsStringBuilder::AppendBd(ClsBinData &bd, XString &charset, int offset, int n)
{
    XString text;
    if (!bd.GetTextChunk(offset, n, charset, text))
        return false;
    return appendText(text);
}

bool ClsStringBuilder::DecodeAndAppend(XString &encoded, XString &encoding, XString &charset)
{
    ClsCallScope scope(*this, "DecodeAndAppend");
    // The bytes are read in a charset the converter knows by name (empty: ANSI); any other
    // name fails rather than fall back to ANSI.
    _vmCharset cs;
    if (!cs.setByName(charset.getUtf8())) {
        m_log.LogError("Unknown charset.");
        m_log.LogDataX("charset", charset);
        return false;
    }
    DataBuffer bytes;
    if (!ClsBinData::decodeText(encoded, encoding.getUtf8(), bytes, m_log))
        return false;
    XString text;
    if (!text.setFromDb(charset.getUtf8(), bytes, &m_log))
        return false;
    return m_str.appendX(text);
}

bool ClsStringBuilder::Prepend(XString &s)
{
    CritSecExitor cs(this);
    if (s.isEmpty())
        return true;
    XString joined;
    if (!joined.copyFromX(s) || !joined.appendX(m_str))
        return false;
    return m_str.copyFromX(joined);
}

bool ClsStringBuilder::InsertAt(int index, XString &s)
{
    CritSecExitor cs(this);
    int len = utf16Length(m_str);
    if (index < 0 || index > len)
        return false;
    XString head, tail;
    m_str.getSubstring(0, index, head);
    m_str.getSubstring(index, len - index, tail);
    if (!head.appendX(s) || !head.appendX(tail))
        return false;
    return m_str.copyFromX(head);
}

// ---------------------------------------------------------------------------------------------
// Replacing and removing

int ClsStringBuilder::Replace(XString &find, XString &replacement)
{
    CritSecExitor cs(this);
    return m_str.replaceAllOccurancesUtf8(find.getUtf8(), replacement.getUtf8(), false);
}

int ClsStringBuilder::ReplaceNoCase(XString &find, XString &replacement)
{
    CritSecExitor cs(this);
    return m_str.replaceAllOccurancesUtf8(find.getUtf8(), replacement.getUtf8(), true);
}

bool ClsStringBuilder::ReplaceFirst(XString &find, XString &replacement)
{
    CritSecExitor cs(this);
    return m_str.replaceFirstOccuranceUtf8(find.getUtf8(), replacement.getUtf8(), false);
}

bool ClsStringBuilder::ReplaceAllBetween(XString &beginMark, XString &endMark, XString &replacement,
                                         bool replaceMarkers)
{
    CritSecExitor cs(this);
    const char *b = beginMark.getUtf8();
    const char *e = endMark.getUtf8();
    const char *r = replacement.getUtf8();
    if (!*b || !*e)
        return false;
    size_t bl = strlen(b), el = strlen(e);
    const char *text = m_str.getUtf8();
    StringBuffer out;
    out.setSecureBuf(m_str.getSecureX());
    bool any = false;
    const char *pos = text;
    for (;;) {
        const char *hitB = strstr(pos, b);
        const char *hitE = hitB ? strstr(hitB + bl, e) : nullptr;
        if (!hitE)
            break;
        const char *keepTo = replaceMarkers ? hitB : hitB + bl;
        if (!out.appendN(pos, (unsigned)(keepTo - pos)) || !out.append(r))
            return false;
        if (!replaceMarkers && !out.append(e))
            return false;
        pos = hitE + el;
        any = true;
    }
    if (!any)
        return false;
    if (!out.append(pos))
        return false;
    XString result;
    result.setSecureX(m_str.getSecureX());
    return result.takeFromUtf8Sb(out) && m_str.copyFromX(result);
}

bool ClsStringBuilder::RemoveChars(int start, int n)
{
    CritSecExitor cs(this);
    long long len = utf16Length(m_str);
    if (start < 0 || n < 0 || start > len)
        return false;
    if (n > 0)
        m_str.removeChunk(start, n);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tests

bool ClsStringBuilder::Contains(XString &s, bool caseSensitive)
{
    CritSecExitor cs(this);
    return caseSensitive ? m_str.containsSubstringUtf8(s.getUtf8()) : m_str.containsSubstringNoCaseUtf8(s.getUtf8());
}

bool ClsStringBuilder::StartsWith(XString &s, bool caseSensitive)
{
    CritSecExitor cs(this);
    return m_str.beginsWithUtf8(s.getUtf8(), !caseSensitive);
}

bool ClsStringBuilder::EndsWith(XString &s, bool caseSensitive)
{
    CritSecExitor cs(this);
    return m_str.endsWithUtf8(s.getUtf8(), !caseSensitive);
}

bool ClsStringBuilder::ContentsEqual(XString &s, bool caseSensitive)
{
    CritSecExitor cs(this);
    return caseSensitive ? m_str.equalsX(s) : m_str.equalsIgnoreCaseX(s);
}

bool ClsStringBuilder::ContentsEqualSb(ClsStringBuilder &other, bool caseSensitive)
{
    XString copy;
    if (&other != this && !other.copyText(copy))
        return false;
    return &other == this || ContentsEqual(copy, caseSensitive);
}

int ClsStringBuilder::IndexOf(XString &s)
{
    CritSecExitor cs(this);
    return m_str.indexOfUtf8(s.getUtf8());
}

// ---------------------------------------------------------------------------------------------
// Reshaping

void ClsStringBuilder::Trim()
{
    CritSecExitor cs(this);
    m_str.trim2();
}

void ClsStringBuilder::TrimInsideSpaces()
{
    CritSecExitor cs(this);
    m_str.trimInsideSpaces();
}

void ClsStringBuilder::ToCRLF()
{
    CritSecExitor cs(this);
    m_str.toCRLF();
}

void ClsStringBuilder::ToLF()
{
    CritSecExitor cs(this);
    m_str.toLF();
}

void ClsStringBuilder::ToLowercase()
{
    CritSecExitor cs(this);
    m_str.toLowerCase();
}

void ClsStringBuilder::ToUppercase()
{
    CritSecExitor cs(this);
    m_str.toUpperCase();
}

// ---------------------------------------------------------------------------------------------
// Bytes, encodings and files

bool ClsStringBuilder::textBytes(const char *charset, bool bom, DataBuffer &out)
{
    out.setSecure(m_str.getSecureX());
    return ClsBinData::textToBytes(m_str, charset, bom, out, m_log);
}

bool ClsStringBuilder::GetEncoded(XString &encoding, XString &charset, XString &out)
{
    ClsCallScope scope(*this, "GetEncoded");
    out.clear();
    DataBuffer bytes;
    if (!textBytes(charset.getUtf8(), false, bytes))
        return false;
    StringBuffer enc;
    if (!ClsBinData::encodeBytes(encoding.getUtf8(), bytes.getData2(), bytes.getSize(), enc, m_log))
        return false;
    return out.takeFromUtf8Sb(enc);
}

bool ClsStringBuilder::GetAsBd(XString &charset, bool bom, ClsBinData &bd)
{
    DataBuffer bytes;
    {
        ClsCallScope scope(*this, "GetAsBd");
        if (!textBytes(charset.getUtf8(), bom, bytes))
            return false;
    }
    return bd.AppendBinary(bytes);
}

bool ClsStringBuilder::LoadFile(XString &path, XString &charset)
{
    ClsCallScope scope(*this, "LoadFile");
    m_log.LogDataX("path", path);
    XString text;
    text.setSecureX(m_str.getSecureX());
    if (!text.readFile(path.getUtf8(), charset.getUtf8(), &m_log))
        return false;
    return m_str.copyFromX(text);
}

bool ClsStringBuilder::WriteFile(XString &path, XString &charset, bool bom)
{
    ClsCallScope scope(*this, "WriteFile");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    if (!textBytes(charset.getUtf8(), bom, bytes))
        return false;
    return FileSys::writeFileX(path, (const char *)(bytes.getData2() ? bytes.getData2() : (const unsigned char *)""),
                               bytes.getSize(), &m_log);
}

} // namespace velmora
