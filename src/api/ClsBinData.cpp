/*
 * Holds one byte buffer and lets callers fill, replace, read, search, edit, hash and save it.
 * Public methods take the object's lock, either alone or through ClsCallScope, which also clears
 * the log and opens a named context; the private helpers that touch m_data rely on the caller
 * already holding it. Positions given by callers pass through range, text passes through
 * textToBytes or textInto, and byte encodings pass through encodeBytes or decodeText. When a
 * second object supplies bytes, they are copied under that object's lock before this one's lock is
 * taken. Hashing tries a path without logging first and starts over on a logging path if that one
 * declines or fails.
 */
#include "api/ClsBinData.h"

#include <new>

#include "api/ClsCallScope.h"
#include "api/ClsStringBuilder.h"
#include "api/DigestText.h"
#include "crypto/Hash.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "system/FileSys.h"

namespace velmora {

namespace {

// Gives an empty buffer a non-null address to pass on. The byte itself is not data, so the pointer
// must always travel with a length of 0.
const unsigned char kNoBytes[1] = {0};

const unsigned char *dataOrEmpty(const DataBuffer &db) { return db.getData2() ? db.getData2() : kNoBytes; }

} // namespace

ClsBinData::ClsBinData() {}

ClsBinData::~ClsBinData()
{
    // The lock is released when this body ends, before m_data and the base class are destroyed.
    CritSecExitor cs(this);
    m_data.clearWithDeallocate();
}

ClsBinData *ClsBinData::createNewCls() { return new (std::nothrow) ClsBinData(); }

// ---------------------------------------------------------------------------------------------
// Shared helpers

bool ClsBinData::copyOf(ClsBinData &other, DataBuffer &out)
{
    // Only the other object's lock is held here, and callers take their own afterwards. Holding
    // both could deadlock when two threads append two objects to each other.
    CritSecExitor cs(&other);
    // The mode is set before any byte arrives, so the copy of a wiping object is wiped as well
    // when its memory is freed.
    out.setSecure(other.m_data.getSecure());
    return out.append(other.m_data);
}

bool ClsBinData::range(int offset, int n, unsigned size, unsigned &start, unsigned &count)
{
    // An offset equal to the size is accepted and gives an empty range. With size 10, offset 10
    // succeeds with count 0, while offset 11 fails and leaves start and count unset.
    if (offset < 0 || n < 0 || (unsigned)offset > size)
        return false;
    start = (unsigned)offset;
    // The test above keeps this subtraction from wrapping, and comparing n with the remainder
    // avoids a sum offset + n that could overflow. With size 10, offset 8 and n 5, avail is 2 and
    // count becomes 2.
    unsigned avail = size - start;
    count = (unsigned)n < avail ? (unsigned)n : avail;
    return true;
}

bool ClsBinData::textToBytes(XString &text, const char *charset, bool withBom, DataBuffer &out, LogBase &log)
{
    // A null, empty or blank charset name ends up as UTF-8, which needs no conversion because the
    // text can hand out its UTF-8 form directly.
    StringBuffer name(charset ? charset : "");
    name.trim2();
    name.toLowerCase();
    if (name.getSize() == 0 || name.equals("utf-8") || name.equals("utf8")) {
        // The length is passed explicitly, and the mark goes in ahead of the text. With an empty
        // text the mark is all that is appended, which AppendBom relies on.
        if (withBom && !out.append("\xEF\xBB\xBF", 3))
            return false;
        return out.append(text.getUtf8(), text.getSizeUtf8());
    }
    _vmCharset cs;
    if (!cs.setByName(name.getString())) {
        log.LogError("Unknown charset.");
        log.LogDataSb("charset", name);
        return false;
    }
    bool ok =
        withBom ? text.getConvertedWithPreamble_cp(cs.getCodePage(), out) : text.getConverted_cp(cs.getCodePage(), out);
    if (!ok)
        log.LogError("The text cannot be represented in the charset.");
    return ok;
}

bool ClsBinData::encodeBytes(const char *encoding, const unsigned char *p, unsigned n, StringBuffer &out, LogBase &log)
{
    // A null p counts as no bytes whatever n says, so the digest or buffer pointer can be passed
    // on without a test by the caller.
    if (!encoding || !DataBuffer::encodeDB2(encoding, p ? p : kNoBytes, p ? n : 0, out)) {
        log.LogError("Unknown encoding.");
        log.LogData("encoding", encoding ? encoding : "");
        return false;
    }
    return true;
}

namespace {

// Whether a text that decoded to no bytes stood for none: the number 0 in decimal, an empty
// Ascii85 group ("<~~>"). Those strict forms have checked the text; the lenient decoders skip
// every character outside their alphabet, so for them no bytes means no encoded character.
bool standsForNoBytes(XString &text, const char *encoding)
{
    int id = _clsEncode::parseEncodingName(encoding);
    // For any other encoding, a text that yields no bytes is treated as an error by decodeText.
    if (id != 19 && id != 26)
        return false;
    StringBuffer t(text.getUtf8());
    t.trim2();
    return t.getSize() != 0;
}

} // namespace

bool ClsBinData::decodeText(XString &text, const char *encoding, DataBuffer &out, LogBase &log)
{
    // out may already hold bytes, since AppendEncoded passes m_data itself, so success is judged
    // by growth and not by size. If out holds 5 bytes and still holds 5 after decoding a non-empty
    // text, nothing was decoded. An empty text is accepted and adds nothing.
    unsigned before = out.getSize();
    if (!out.appendEncoded(text.getUtf8(), encoding)) {
        log.LogError("Unknown encoding, or the text does not decode in it.");
        log.LogData("encoding", encoding ? encoding : "");
        return false;
    }
    if (out.getSize() == before && !text.isEmpty() && !standsForNoBytes(text, encoding)) {
        log.LogError("Nothing decodes from the text in this encoding.");
        log.LogData("encoding", encoding ? encoding : "");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Size and clearing

int ClsBinData::get_NumBytes()
{
    CritSecExitor cs(this);
    return int32OrMinusOne(m_data.getSize());
}

bool ClsBinData::Clear()
{
    CritSecExitor cs(this);
    // Clearing keeps the memory, so no block is freed that would be zeroed on the way. In wiping
    // mode the old bytes therefore have to be overwritten in place.
    if (m_data.getSecure())
        m_data.secureClear();
    else
        m_data.clear();
    return true;
}

bool ClsBinData::SecureClear()
{
    CritSecExitor cs(this);
    // The mode goes on first so that the clearing below already runs under it. Later loads keep
    // it, because replaceBy carries it across.
    m_data.setSecure(true);
    m_data.secureClearWithDeallocate();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Appending

bool ClsBinData::AppendBinary(DataBuffer &data)
{
    CritSecExitor cs(this);
    return m_data.append(data);
}

bool ClsBinData::AppendBinary2(const void *p, unsigned n)
{
    CritSecExitor cs(this);
    // A zero count succeeds even with a null pointer; a null pointer with a non-zero count fails.
    return n == 0 || (p && m_data.append(p, n));
}

bool ClsBinData::AppendBd(ClsBinData &other)
{
    // Going through a separate copy also makes appending an object to itself work, since the
    // source is no longer m_data while m_data grows.
    DataBuffer copy;
    if (!copyOf(other, copy))
        return false;
    CritSecExitor cs(this);
    return m_data.append(copy);
}

bool ClsBinData::AppendEncoded(XString &text, XString &encoding)
{
    ClsCallScope scope(*this, "AppendEncoded");
    return decodeText(text, encoding.getUtf8(), m_data, m_log);
}

bool ClsBinData::AppendEncodedSb(ClsStringBuilder &sb, XString &encoding)
{
    // The text is taken from the builder before AppendEncoded locks this object. If that fails,
    // this object's log still shows the previous call, because only the scope in AppendEncoded
    // clears it.
    XString text;
    if (!sb.copyText(text))
        return false;
    return AppendEncoded(text, encoding);
}

bool ClsBinData::AppendEncodedChunk(XString &text, XString &encoding, int offset, int n)
{
    ClsCallScope scope(*this, "AppendEncodedChunk");
    // offset and n count decoded bytes, not characters of the text, so the whole text is decoded
    // first. For the hex text "0A0B0C0D" with offset 1 and n 2, the bytes 0B 0C are appended.
    DataBuffer all;
    if (!decodeText(text, encoding.getUtf8(), all, m_log))
        return false;
    unsigned start, count;
    if (!range(offset, n, all.getSize(), start, count)) {
        m_log.LogError("Offset or count out of range.");
        return false;
    }
    return count == 0 || m_data.appendRange(all, start, count);
}

bool ClsBinData::AppendString(XString &text, XString &charset)
{
    ClsCallScope scope(*this, "AppendString");
    return textToBytes(text, charset.getUtf8(), false, m_data, m_log);
}

bool ClsBinData::AppendSb(ClsStringBuilder &sb, XString &charset)
{
    XString text;
    if (!sb.copyText(text))
        return false;
    return AppendString(text, charset);
}

bool ClsBinData::AppendBom(XString &charset)
{
    ClsCallScope scope(*this, "AppendBom");
    // Converting an empty text with the mark requested leaves just the mark. It is built in a
    // separate buffer, so an unknown charset leaves the object's bytes untouched.
    XString empty;
    DataBuffer bom;
    if (!textToBytes(empty, charset.getUtf8(), true, bom, m_log))
        return false;
    return m_data.append(bom);
}

bool ClsBinData::AppendByte(int value)
{
    CritSecExitor cs(this);
    // Only the low eight bits count: 0x1FF appends 0xFF, and so does -1.
    return m_data.appendChar((unsigned char)(value & 0xFF));
}

bool ClsBinData::AppendCount(int byteCount, int value)
{
    CritSecExitor cs(this);
    if (byteCount < 0)
        return false;
    return byteCount == 0 || m_data.appendCharN((unsigned char)(value & 0xFF), (unsigned)byteCount);
}

bool ClsBinData::AppendInt2(int value, bool littleEndian)
{
    CritSecExitor cs(this);
    // The cast keeps the low 16 bits. 0x12345 becomes 0x2345, written as 45 23 in little-endian
    // order and 23 45 in big-endian order.
    return littleEndian ? m_data.appendUint16_le((unsigned short)value) : m_data.appendUint16_be((unsigned short)value);
}

bool ClsBinData::AppendInt4(int value, bool littleEndian)
{
    CritSecExitor cs(this);
    return littleEndian ? m_data.appendUint32_le((unsigned)value) : m_data.appendUint32_be((unsigned)value);
}

bool ClsBinData::AppendInt8(long long value, bool littleEndian)
{
    CritSecExitor cs(this);
    return littleEndian ? m_data.appendInt64_le(value) : m_data.appendInt64_be(value);
}

bool ClsBinData::AppendFile(XString &path)
{
    ClsCallScope scope(*this, "AppendFile");
    // The file is read completely into its own buffer first, so a failed read adds nothing to the
    // object.
    DataBuffer file;
    return readFile(path, file) && m_data.append(file);
}

bool ClsBinData::readFile(XString &path, DataBuffer &out)
{
    m_log.LogDataX("path", path);
    // Must come before the load, so that blocks used while reading are covered by the wiping mode
    // too.
    out.setSecure(m_data.getSecure());
    return out.loadFileX(path, m_log);
}

// Replaces the bytes by data's, keeping the object's wiping mode.
void ClsBinData::replaceBy(DataBuffer &data)
{
    // Reading the mode before the swap and setting it after makes the result independent of
    // whether swapData exchanges the mode as well. The old bytes end up in data, to which both
    // callers gave the same mode, so they are wiped on release when the mode is on.
    bool secure = m_data.getSecure();
    m_data.swapData(data);
    m_data.setSecure(secure);
}

// ---------------------------------------------------------------------------------------------
// Replacing

bool ClsBinData::LoadBinary(DataBuffer &data)
{
    CritSecExitor cs(this);
    m_data.clear();
    return m_data.append(data);
}

bool ClsBinData::LoadEncoded(XString &text, XString &encoding)
{
    ClsCallScope scope(*this, "LoadEncoded");
    // Decoding into a separate buffer keeps the old contents intact if the encoding is unknown or
    // the text does not decode; they are replaced only after success.
    DataBuffer bytes;
    bytes.setSecure(m_data.getSecure());
    if (!decodeText(text, encoding.getUtf8(), bytes, m_log))
        return false;
    replaceBy(bytes);
    return true;
}

bool ClsBinData::LoadFile(XString &path)
{
    ClsCallScope scope(*this, "LoadFile");
    DataBuffer file;
    if (!readFile(path, file))
        return false;
    replaceBy(file);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool ClsBinData::GetBinary(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    return out.append(m_data);
}

bool ClsBinData::GetBinaryChunk(int offset, int n, DataBuffer &out)
{
    CritSecExitor cs(this);
    // Emptied before the range test, so a rejected range leaves no stale bytes in out.
    out.clear();
    unsigned start, count;
    if (!range(offset, n, m_data.getSize(), start, count))
        return false;
    return count == 0 || out.appendRange(m_data, start, count);
}

int ClsBinData::GetByte(int index)
{
    CritSecExitor cs(this);
    // The sign is tested before the cast, which would turn -1 into a huge index. A result of 0 can
    // also be a real zero byte, so a caller that must tell them apart compares the index with
    // get_NumBytes.
    return index < 0 ? 0 : (int)m_data.byteAt((unsigned)index);
}

bool ClsBinData::encodedInto(XString &encoding, unsigned start, unsigned count, XString &out)
{
    // Written straight into the output's UTF-8 form, whose memory is kept from call to call.
    out.weakClear();
    // The mode is only ever switched on here: a string that was already wiping stays so even if
    // this object is not. It is set before the encoded bytes are written.
    if (m_data.getSecure())
        out.setSecureX(true);
    StringBuffer &dst = out.getUtf8Sb_rw();
    if (!encodeBytes(encoding.getUtf8(), dataOrEmpty(m_data) + (count ? start : 0), count, dst, m_log)) {
        // The encoder writes directly into out, so whatever a failed call left there is removed.
        out.clear();
        return false;
    }
    return true;
}

bool ClsBinData::GetEncoded(XString &encoding, XString &out)
{
    ClsCallScope scope(*this, "GetEncoded");
    return encodedInto(encoding, 0, m_data.getSize(), out);
}

bool ClsBinData::GetEncodedChunk(int offset, int n, XString &encoding, XString &out)
{
    ClsCallScope scope(*this, "GetEncodedChunk");
    unsigned start, count;
    if (!range(offset, n, m_data.getSize(), start, count)) {
        out.clear();
        m_log.LogError("Offset or count out of range.");
        return false;
    }
    return encodedInto(encoding, start, count, out);
}

bool ClsBinData::GetEncodedSb(XString &encoding, ClsStringBuilder &sb)
{
    // The encoded text is built under this object's lock and handed to the builder only after
    // GetEncoded has released it.
    XString text;
    if (!GetEncoded(encoding, text))
        return false;
    return sb.appendText(text);
}

bool ClsBinData::GetString(XString &charset, XString &out)
{
    ClsCallScope scope(*this, "GetString");
    return textInto(0, m_data.getSize(), charset, out);
}

bool ClsBinData::GetTextChunk(int offset, int n, XString &charset, XString &out)
{
    ClsCallScope scope(*this, "GetTextChunk");
    unsigned start, count;
    if (!range(offset, n, m_data.getSize(), start, count)) {
        out.clear();
        m_log.LogError("Offset or count out of range.");
        return false;
    }
    return textInto(start, count, charset, out);
}

bool ClsBinData::textInto(unsigned start, unsigned count, XString &charset, XString &out)
{
    out.clear();
    out.setSecureX(m_data.getSecure());
    StringBuffer name(charset.getUtf8());
    name.trim2();
    name.toLowerCase();
    // 65001 is the Windows code page number for UTF-8; it stays in force for an empty name and for
    // both UTF-8 spellings.
    int cp = 65001;
    if (name.getSize() && !name.equals("utf-8") && !name.equals("utf8")) {
        _vmCharset cs;
        if (!cs.setByName(name.getString())) {
            m_log.LogError("Unknown charset.");
            m_log.LogDataSb("charset", name);
            return false;
        }
        cp = cs.getCodePage();
    }
    // Tested after the charset lookup, so an unknown charset fails even when there are no bytes to
    // read.
    if (count == 0)
        return true;
    DataBuffer part;
    part.setSecure(m_data.getSecure());
    return part.appendRange(m_data, start, count) && out.setFromDb_cp(cp, part, &m_log);
}

// The log of a successful hash call is the frame of ClsCallScope alone: the context and its
// "VelmoraVersion" line. A log that records a whole call in one step notes it so after the
// work (nothing is logged on the way); every other case, and every failure, takes the
// stepwise path, which logs as it goes.
bool ClsBinData::GetHash(XString &algorithm, XString &encoding, XString &out)
{
    // A false from hashQuick carries no reason. hashStepwise then repeats the work from the start,
    // clearing out and the log, and reports what went wrong. Each takes the lock for itself, so
    // the second path hashes the bytes as they are at that moment.
    return hashQuick(algorithm.getUtf8(), encoding.getUtf8(), out) || hashStepwise(algorithm, encoding, out);
}

bool ClsBinData::GetHashNames(const HashNameArg &algorithm, const HashNameArg &encoding, XString &out)
{
    if (hashQuick(algorithm.text(), encoding.text(), out))
        return true;
    // The names are converted to strings only once the quick path has given up, which spares the
    // usual call that cost.
    XString alg;
    XString enc;
    return alg.setFromUtf8(algorithm.text()) && enc.setFromUtf8(encoding.text()) && hashStepwise(alg, enc, out);
}

bool ClsBinData::hashQuick(const char *algorithm, const char *encoding, XString &out)
{
    CritSecExitor cs(this);
    // The log's settings stay as they are while the object's lock is held.
    if (!m_log.recordsWholeCalls() || out.getSecureX())
        return false;
    // The digest text is finished in a local object before out is touched, so an unknown name or a
    // failed computation leaves out as it was.
    DigestText text;
    if (!text.compute(algorithm, encoding, m_data.getData2(), m_data.getSize()))
        return false;
    // Emptied keeping its memory, then the text: the same string as a cleared one given it.
    out.weakClear();
    if (!out.appendUtf8N(text.text(), text.size()))
        return false;
    static const char *const kFrame[1][2] = {{"VelmoraVersion", kVersion}};
    // The context is named "GetHash" for GetHashNames as well, matching the name hashStepwise
    // uses.
    m_log.logWholeCall("GetHash", kFrame, 1, nullptr, 0);
    return true;
}

bool ClsBinData::hashStepwise(XString &algorithm, XString &encoding, XString &out)
{
    ClsCallScope scope(*this, "GetHash");
    // Cleared up front so that each failure below returns an empty string and not the result of an
    // earlier call.
    out.clear();
    int id = _vmHash::hashId(algorithm.getUtf8());
    if (id == 0) {
        m_log.LogError("Unknown hash algorithm.");
        m_log.LogDataX("algorithm", algorithm);
        return false;
    }
    DataBuffer digest;
    if (!_vmHash::doHash(m_data.getData2(), m_data.getSize(), id, digest)) {
        m_log.LogError("Hashing failed.");
        return false;
    }
    // Encoded into a local buffer that out takes over only when complete.
    StringBuffer enc;
    if (!encodeBytes(encoding.getUtf8(), digest.getData2(), digest.getSize(), enc, m_log))
        return false;
    return out.takeFromUtf8Sb(enc);
}

// ---------------------------------------------------------------------------------------------
// Searching and comparing

int ClsBinData::FindBytes2(const void *p, unsigned n, int startIndex)
{
    CritSecExitor cs(this);
    unsigned size = m_data.getSize();
    // The order of the tests matters: startIndex is known to be below size before it is
    // subtracted. With size 10, startIndex 8 and n 3, only 2 bytes remain and the result is -1. An
    // empty pattern is never found.
    if (!p || n == 0 || startIndex < 0 || (unsigned)startIndex >= size || n > size - (unsigned)startIndex)
        return -1;
    const unsigned char *hit = DataBuffer::findBytes2(m_data.getData2() + startIndex, size - (unsigned)startIndex,
                                                      (const unsigned char *)p, n);
    // The index counts from the start of the data, not from startIndex: a hit 2 bytes after
    // startIndex 4 gives 6.
    return hit ? (int)(hit - m_data.getData2()) : -1;
}

int ClsBinData::FindBytes(ClsBinData &pattern, int startIndex)
{
    // The copy lets an object be searched for in itself and keeps the two locks from being held
    // together.
    DataBuffer pat;
    if (!copyOf(pattern, pat))
        return -1;
    return FindBytes2(pat.getData2(), pat.getSize(), startIndex);
}

int ClsBinData::FindString(XString &text, int startIndex, XString &charset)
{
    DataBuffer pat;
    {
        // The inner block closes the log context and releases the lock before FindBytes2 takes it
        // again. A result of -1 can mean an unconvertible text as well as no match; an unknown
        // charset or failed conversion leaves an error in the log.
        ClsCallScope scope(*this, "FindString");
        if (!textToBytes(text, charset.getUtf8(), false, pat, m_log))
            return -1;
    }
    return FindBytes2(pat.getData2(), pat.getSize(), startIndex);
}

bool ClsBinData::ContentsEqual(ClsBinData &other)
{
    if (&other == this)
        return true;
    DataBuffer copy;
    if (!copyOf(other, copy))
        return false;
    CritSecExitor cs(this);
    return m_data.equals(copy);
}

bool ClsBinData::EqualsBytes(const void *p, unsigned n)
{
    CritSecExitor cs(this);
    // Zero bytes equal only an empty object, and p may be null in that case.
    if (n == 0)
        return m_data.getSize() == 0;
    return p && m_data.equals2((const unsigned char *)p, n);
}

bool ClsBinData::BeginsWith(const void *p, unsigned n)
{
    CritSecExitor cs(this);
    // An empty prefix matches any contents, including none.
    return n == 0 || (p && m_data.beginsWith((const unsigned char *)p, (int)n));
}

// ---------------------------------------------------------------------------------------------
// Editing

bool ClsBinData::RemoveChunk(int offset, int n)
{
    CritSecExitor cs(this);
    unsigned start, count;
    if (!range(offset, n, m_data.getSize(), start, count))
        return false;
    // The casts lose nothing, because start equals the non-negative offset and count is at most n.
    return count == 0 || m_data.removeChunk((int)start, (int)count);
}

bool ClsBinData::Truncate(int n)
{
    CritSecExitor cs(this);
    if (n < 0)
        return false;
    // shorten takes the number of bytes to drop, not to keep: with size 10 and n 4 it is given 6.
    // An n at or above the size changes nothing and still succeeds.
    if ((unsigned)n < m_data.getSize())
        m_data.shorten(m_data.getSize() - (unsigned)n);
    return true;
}

bool ClsBinData::ReplaceByte(int from, int to)
{
    CritSecExitor cs(this);
    // Values outside a byte are refused here, whereas AppendByte masks them to their low eight
    // bits.
    if (from < 0 || from > 255 || to < 0 || to > 255)
        return false;
    m_data.replaceChar((char)from, (char)to);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files

bool ClsBinData::WriteFile(XString &path)
{
    ClsCallScope scope(*this, "WriteFile");
    m_log.LogDataX("path", path);
    // An empty object passes a valid pointer with length 0, so the file function never receives
    // null for the data.
    return FileSys::writeFileX(path, (const char *)dataOrEmpty(m_data), m_data.getSize(), &m_log);
}

bool ClsBinData::WriteAppendFile(XString &path)
{
    ClsCallScope scope(*this, "WriteAppendFile");
    m_log.LogDataX("path", path);
    return FileSys::appendFileX(path, (const char *)dataOrEmpty(m_data), m_data.getSize(), &m_log);
}

} // namespace velmora
