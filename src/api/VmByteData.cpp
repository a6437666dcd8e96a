/*
 * Holds a block of bytes in m_db and gives typed reads, edits, encodings, hashes and file transfer
 * on it. The block is either the object's own or borrowed from a caller, so methods that grow or
 * rewrite it first call buf() to have a buffer and then ensureOwned() to turn a loan into a
 * private copy. Methods that return text build it in a second buffer, m_result, which resultBuf()
 * empties on each use, so a returned pointer holds its text only until the next such call.
 * m_secureClear is passed on to both buffers, including ones created later.
 */
#include "api/VmByteData.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "api/ClsBase.h"
#include "api/DigestText.h"
#include "api/InterimRandom.h"
#include "api/VmString.h"
#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"

using velmora::DataBuffer;
using velmora::StringBuffer;
using velmora::XString;

namespace {

// Answer for a range that starts past the end. Being static, it needs no allocation and leaves an
// earlier text in the result buffer as it was.
const char kEmptyText[4] = {0, 0, 0, 0};
// Stands in for a null data pointer when there is nothing to encode: the encoder gets a readable
// address together with a length of 0.
const unsigned char kNoBytes[1] = {0};

// The wide argument's UTF-8 form, kept alive by tmp; null for null.
const char *wideUtf8(const wchar_t *s, XString &tmp)
{
    if (!s)
        return nullptr;
    tmp.setFromWideStr(s);
    return tmp.getUtf8();
}

// The number of db's bytes from p on when p points inside them (an argument that came from
// this object's own getData), else 0.
unsigned bytesFrom(const DataBuffer &db, const void *p)
{
    // The addresses are compared as integers because ordering pointers into unrelated blocks has
    // no defined result in C++. With a block at 1000 of 10 bytes, p = 1004 gives 6, while 999 and
    // 1010 give 0.
    const unsigned char *d = db.getData2();
    if (!p || !d || db.getSize() == 0)
        return 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t lo = reinterpret_cast<uintptr_t>(d);
    if (a < lo || a >= lo + db.getSize())
        return 0;
    return (unsigned)(lo + db.getSize() - a);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life and ownership

VmByteData::VmByteData()
    : m_db(DataBuffer::createNewObject()), m_utf8(velmora::ClsBase::defaultUtf8()), m_secureClear(false),
      m_result(nullptr)
{
}

// Makes a deep copy: even when other only borrows its bytes, the new object gets its own. Both
// flags are taken over, and the wipe flag is set on the buffer before bytes enter it. When no
// buffer can be created the object stays without one, which later calls allow for.
VmByteData::VmByteData(const VmByteData &other)
    : VmObject(), m_db(DataBuffer::createNewObject()), m_utf8(other.m_utf8), m_secureClear(other.m_secureClear),
      m_result(nullptr)
{
    if (!m_db)
        return;
    m_db->setSecure(m_secureClear);
    if (other.m_db && other.m_db->getSize())
        m_db->append(other.m_db->getData2(), other.m_db->getSize());
}

VmByteData &VmByteData::operator=(const VmByteData &other)
{
    if (this == &other)
        return *this;
    DataBuffer *b = buf();
    if (!b)
        return *this;
    // The bytes are copied aside before the old ones are released, so a failed allocation leaves
    // this object as it was. Unlike the copy constructor, assignment keeps this object's own Utf8
    // and wipe flags.
    DataBuffer copy;
    copy.setSecure(m_secureClear);
    if (other.m_db && other.m_db->getSize() && !copy.append(other.m_db->getData2(), other.m_db->getSize()))
        return *this;
    b->clearWithDeallocate();
    b->takeData(copy);
    return *this;
}

VmByteData::~VmByteData()
{
    velmora::VelmoraObject::deleteObject(m_db);
    m_db = nullptr;
    velmora::VelmoraObject::deleteObject(m_result);
    m_result = nullptr;
}

// The caller owns the object and must delete it. Null means the object itself could not be
// allocated; its inner buffer may still be missing, and buf() tries again for that one on first
// use.
VmByteData *VmByteData::createNew()
{
    return new (std::nothrow) VmByteData();
}

// Creates the buffer on demand for methods that need one, and gives a new one the current wipe
// flag. Null means out of memory, so callers must test the result. Methods that only read tend to
// look at m_db directly and treat a missing buffer as no data.
DataBuffer *VmByteData::buf()
{
    if (!m_db) {
        m_db = DataBuffer::createNewObject();
        if (m_db)
            m_db->setSecure(m_secureClear);
    }
    return m_db;
}

// Empties the shared result buffer before handing it out, which ends the life of the text returned
// before. Callers therefore do the work that can fail on a bad name first, so that such a failure
// does not cost the caller the earlier text.
DataBuffer *VmByteData::resultBuf()
{
    if (!m_result) {
        m_result = DataBuffer::createNewObject();
        if (!m_result)
            return nullptr;
        m_result->setSecure(m_secureClear);
    }
    m_result->clear();
    return m_result;
}

// Must run before the bytes are changed or grown, since a borrowed block belongs to someone else.
// False means there is no buffer or the copy failed; in the second case the loan is still in place
// and the data unchanged.
bool VmByteData::ensureOwned()
{
    if (!m_db || !m_db->isBorrowed())
        return m_db != nullptr;
    // The copy has to be complete before the loan is dropped, because afterwards the buffer no
    // longer knows where the bytes were.
    DataBuffer copy;
    copy.setSecure(m_secureClear);
    if (m_db->getSize() && !copy.append(m_db->getData2(), m_db->getSize()))
        return false;
    m_db->clearWithDeallocate();  // forgets the borrowed block
    m_db->takeData(copy);
    return true;
}

// Takes ownership of impl, which must be a DataBuffer: the void pointer is cast without a check.
// The previous buffer is deleted, so pointers into it end here. Passing the current buffer again
// is ignored, as it would otherwise be deleted and then kept.
void VmByteData::setImpl(void *impl)
{
    if (!impl || impl == m_db)
        return;
    velmora::VelmoraObject::deleteObject(m_db);
    m_db = static_cast<DataBuffer *>(impl);
}

// Moves the bytes over instead of copying them. This object's old content is dropped even when
// other has nothing to give.
void VmByteData::takeByteData(VmByteData &other)
{
    if (&other == this)
        return;
    DataBuffer *b = buf();
    if (!b)
        return;
    b->clearWithDeallocate();
    if (!other.m_db || other.m_db->getSize() == 0)
        return;
    // Wiping is switched on before the move, so that bytes coming from an object that wipes its
    // memory are still wiped once they live here. The setting stays on afterwards.
    if (other.m_secureClear)
        put_SecureClear(true);
    b->takeData(*other.m_db);
}

// Points the object at the caller's memory without copying, so that memory must outlive the loan,
// which ends when the content is replaced or ensureOwned() makes a copy. A null pointer or a zero
// length just empties the object.
void VmByteData::borrowData(const void *data, unsigned int n)
{
    DataBuffer *b = buf();
    if (!b)
        return;
    // A block that is already on loan is not freed by the clearing below, so only owned memory
    // needs the overlap test.
    unsigned own = b->isBorrowed() ? 0 : bytesFrom(*b, data);
    if (data && n && own) {
        // Bytes of this object's own memory, which is freed below: they are kept as a copy.
        DataBuffer copy;
        copy.setSecure(m_secureClear);
        // The length is cut to what the block holds from data on: in a block of 10 bytes, a
        // pointer to offset 4 with n = 100 keeps 6 bytes.
        if (!copy.append(data, n < own ? n : own))
            return;
        b->clearWithDeallocate();
        b->takeData(copy);
        return;
    }
    b->clearWithDeallocate();
    if (data && n)
        b->borrowData(const_cast<void *>(data), n);
}

// The loan is turned into an own copy first, so the block handed out is never memory that belongs
// to a lender. Null stands for no data as well as for a failed copy.
void *VmByteData::removeData()
{
    if (!m_db || m_db->getSize() == 0)
        return nullptr;
    if (!ensureOwned())
        return nullptr;
    return m_db->removeData();
}

// The result buffer is included because texts made from the data, such as its encoded form, are
// held there. The stored flag serves buffers that are created later.
void VmByteData::put_SecureClear(bool b)
{
    m_secureClear = b;
    if (m_db)
        m_db->setSecure(b);
    if (m_result)
        m_result->setSecure(b);
}

// ---------------------------------------------------------------------------------------------
// Size and raw access

unsigned int VmByteData::getSize() const
{
    return m_db ? m_db->getSize() : 0;
}

const unsigned char *VmByteData::getData()
{
    DataBuffer *b = buf();
    return b ? b->getDataSafe4() : nullptr;
}

const unsigned char *VmByteData::getDataAt(unsigned int i)
{
    return m_db ? m_db->getDataAt2(i) : nullptr;
}

void VmByteData::clear()
{
    if (m_db)
        m_db->clearWithDeallocate();
}

bool VmByteData::ensureBuffer(unsigned int n)
{
    DataBuffer *b = buf();
    return b && ensureOwned() && b->ensureBuffer(n);
}

bool VmByteData::preAllocate(unsigned int n)
{
    return ensureBuffer(n);
}

// ---------------------------------------------------------------------------------------------
// Typed readers

unsigned char VmByteData::getByte(unsigned int i) const
{
    return m_db ? m_db->byteAt(i) : 0;
}

char VmByteData::getChar(unsigned int i) const
{
    return (char)getByte(i);
}

unsigned short VmByteData::getUShort(unsigned int i) const
{
    // The size is tested before the subtraction: with 1 byte held, size - 2 would wrap to
    // 4294967295 and let nearly any index through. Comparing i with size - 2 also avoids the
    // overflow that i + 2 could have.
    if (!m_db || m_db->getSize() < 2 || i > m_db->getSize() - 2)
        return 0;
    const unsigned char *p = m_db->getData2() + i;
    return (unsigned short)(p[0] | (p[1] << 8));
}

short VmByteData::getShort(unsigned int i) const
{
    return (short)getUShort(i);
}

unsigned int VmByteData::getUInt(unsigned int i) const
{
    if (!m_db || m_db->getSize() < 4 || i > m_db->getSize() - 4)
        return 0;
    const unsigned char *p = m_db->getData2() + i;
    // The value is put together byte by byte, least significant first, so it is the same on any
    // host and needs no aligned address: 78 56 34 12 gives 0x12345678. The casts keep the top byte
    // from being shifted into a sign bit.
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) | ((unsigned int)p[3] << 24);
}

int VmByteData::getInt(unsigned int i) const
{
    return (int)getUInt(i);
}

// ---------------------------------------------------------------------------------------------
// Comparisons

bool VmByteData::equals(VmByteData &other) const
{
    if (&other == this)
        return true;
    if (!other.m_db)
        return getSize() == 0;
    return equals2(other.m_db->getData2(), other.m_db->getSize());
}

bool VmByteData::equals2(const void *data, unsigned int n) const
{
    unsigned size = getSize();
    if (size != n)
        return false;
    // Two empty contents are equal whatever data is, null included; this also keeps memcmp away
    // from null pointers.
    if (n == 0)
        return true;
    return data && memcmp(m_db->getData2(), data, n) == 0;
}

bool VmByteData::beginsWith(VmByteData &other) const
{
    if (!other.m_db)
        return getSize() > 0;
    if (&other == this)
        return getSize() > 0;
    return beginsWith2(other.m_db->getData2(), other.m_db->getSize());
}

// An empty prefix matches only when this object holds something, so an empty object begins with
// nothing, not even an empty prefix. findBytes2 follows the same rule, with 0 and -1 as its
// answers.
bool VmByteData::beginsWith2(const void *data, unsigned int n) const
{
    unsigned size = getSize();
    if (n == 0)
        return size > 0;
    if (!data || n > size)
        return false;
    return memcmp(m_db->getData2(), data, n) == 0;
}

int VmByteData::findBytes(VmByteData &other) const
{
    if (!other.m_db)
        return getSize() > 0 ? 0 : -1;
    return findBytes2(other.m_db->getData2(), other.m_db->getSize());
}

int VmByteData::findBytes2(const void *data, unsigned int n) const
{
    unsigned size = getSize();
    if (size == 0)
        return -1;
    if (n == 0)
        return 0;
    if (!data || n > size)
        return -1;
    const unsigned char *hit = DataBuffer::findBytes2(m_db->getData2(), size, (const unsigned char *)data, n);
    if (!hit)
        return -1;
    unsigned idx = (unsigned)(hit - m_db->getData2());
    // The result is a signed int, so a match at an offset above INT_MAX is reported as not found
    // instead of as a negative number.
    return idx > (unsigned)INT_MAX ? -1 : (int)idx;
}

bool VmByteData::is7bit() const
{
    return !m_db || m_db->is7bit(0);
}

// ---------------------------------------------------------------------------------------------
// Appenders

bool VmByteData::append(VmByteData &other)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    if (!other.m_db || other.m_db->getSize() == 0)
        return true;
    return b->append(*other.m_db);
}

bool VmByteData::append2(const void *data, unsigned int n)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    return !data || n == 0 || b->append(data, n);
}

bool VmByteData::appendChar(char c)
{
    DataBuffer *b = buf();
    return b && ensureOwned() && b->appendChar((unsigned char)c);
}

bool VmByteData::appendCharN(char c, unsigned int n)
{
    DataBuffer *b = buf();
    return b && ensureOwned() && (n == 0 || b->appendCharN((unsigned char)c, n));
}

bool VmByteData::appendStr(const char *s)
{
    DataBuffer *b = buf();
    return b && ensureOwned() && (!s || b->appendStr(s));
}

// The range is cut to what other holds: with 10 bytes, index 7 and n = 5 append 3 bytes. An index
// past the end appends nothing and still counts as success.
bool VmByteData::appendRange(VmByteData &other, unsigned int index, unsigned int n)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    unsigned size = other.getSize();
    if (index >= size || n == 0)
        return true;
    unsigned avail = size - index;
    unsigned take = n < avail ? n : avail;
    // Appending to itself goes through a separate piece, because growing the buffer may move the
    // block that the source pointer leads into.
    if (&other == this) {
        DataBuffer piece;
        piece.setSecure(m_secureClear);
        return piece.append(b->getData2() + index, take) && b->append(piece);
    }
    return b->append(other.m_db->getData2() + index, take);
}

bool VmByteData::appendRandom(int n)
{
    DataBuffer *b = buf();
    // A negative count is refused before the cast, which would turn -1 into 4294967295.
    if (!b || n < 0 || !ensureOwned())
        return false;
    return velmora::_vmInterimRand::randomBytes((unsigned)n, *b);
}

bool VmByteData::appendInt(int v, bool littleEndian)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    return littleEndian ? b->appendUint32_le((unsigned)v) : b->appendUint32_be((unsigned)v);
}

bool VmByteData::appendShort(short v, bool littleEndian)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    return littleEndian ? b->appendUint16_le((unsigned short)v) : b->appendUint16_be((unsigned short)v);
}

bool VmByteData::appendEncoded(const char *text, const char *encoding)
{
    DataBuffer *b = buf();
    if (!b || !encoding || !ensureOwned())
        return false;
    return b->appendEncoded(text, encoding);
}

bool VmByteData::appendEncodedW(const wchar_t *text, const wchar_t *encoding)
{
    // Both arguments go over as UTF-8, the form appendEncoded reads its text in.
    XString t, e;
    return appendEncoded(wideUtf8(text, t), wideUtf8(encoding, e));
}

bool VmByteData::appendStrW(const wchar_t *text, const wchar_t *charset)
{
    DataBuffer *b = buf();
    if (!b || !ensureOwned())
        return false;
    // An empty text succeeds before the charset is looked at, so an unknown name goes unnoticed in
    // that case.
    if (!text || !*text)
        return true;
    XString t, c;
    t.setFromWideStr(text);
    const char *name = wideUtf8(charset, c);
    // A null charset means UTF-8. These two names are matched exactly, in lower case; other
    // spellings go through the charset lookup below, which refuses names it does not know.
    if (!name || strcmp(name, "utf-8") == 0)
        return b->append(t.getUtf8Sb());
    if (strcmp(name, "ansi") == 0)
        return b->append(t.getAnsiSb());
    velmora::_vmCharset cs;
    if (!cs.setByName(name))
        return false;
    return t.getConverted_cp(cs.getCodePage(), *b);
}

// ---------------------------------------------------------------------------------------------
// Editing

bool VmByteData::removeChunk(unsigned int index, unsigned int n)
{
    if (!m_db || !ensureOwned())
        return false;
    if (index >= m_db->getSize() || n == 0)
        return true;
    unsigned avail = m_db->getSize() - index;
    unsigned take = n < avail ? n : avail;
    if (take > (unsigned)INT_MAX || index > (unsigned)INT_MAX) {
        // Beyond the int range of the buffer's own call: move the tail down here.
        unsigned char *p = m_db->getData2();
        // The source and target ranges can overlap, hence memmove. In small numbers: 10 bytes,
        // index 3 and take 4 move bytes 7 to 9 down to 3, then 4 bytes are cut off the end.
        memmove(p + index, p + index + take, avail - take);
        m_db->shorten(take);
        return true;
    }
    return m_db->removeChunk((int)index, (int)take);
}

void VmByteData::shorten(unsigned int n)
{
    if (m_db)
        m_db->shorten(n);
}

void VmByteData::byteSwap4321()
{
    if (m_db && ensureOwned())
        m_db->byteSwap4321();
}

void VmByteData::replaceChar(unsigned char from, unsigned char to)
{
    if (m_db && ensureOwned())
        m_db->replaceChar((char)from, (char)to);
}

// Returns the number of bytes added; 0 means failure, an unknown scheme, or that schemes 3 and 4
// had nothing to fill. A block size other than 8 counts as 16.
int VmByteData::pad(int blockSize, int paddingScheme)
{
    DataBuffer *b = buf();
    if (!b || paddingScheme < 0 || paddingScheme > 4 || !ensureOwned())
        return 0;
    const unsigned bs = blockSize == 8 ? 8 : 16;
    const unsigned rem = b->getSize() % bs;
    // k is between 1 and bs, never 0: 13 bytes in blocks of 16 give k = 3, and 16 bytes give a
    // whole extra block. Scheme 0 then adds 03 03 03 and scheme 1 adds 00 00 03, so unpad can read
    // the count from the last byte.
    unsigned k = bs - rem;
    bool ok = true;
    switch (paddingScheme) {
    case 0:
        ok = b->appendCharN((unsigned char)k, k);
        break;
    case 1:
        ok = (k == 1 || b->appendCharN(0, k - 1)) && b->appendChar((unsigned char)k);
        break;
    case 2:
        ok = velmora::_vmInterimRand::randomBytes(k, *b);
        break;
    case 3:
    case 4:
        // Zero or space filling stores no count, so data that already ends on a block boundary
        // gets nothing added.
        if (rem == 0)
            return 0;
        ok = b->appendCharN(paddingScheme == 3 ? 0 : ' ', k);
        break;
    }
    return ok ? (int)k : 0;
}

int VmByteData::unpad(int blockSize, int paddingScheme)
{
    if (!m_db || (paddingScheme != 0 && paddingScheme != 1))
        return 0;
    const unsigned bs = blockSize == 8 ? 8 : 16;
    const unsigned size = m_db->getSize();
    if (size == 0)
        return 0;
    const unsigned char *p = m_db->getData2();
    unsigned k = p[size - 1];
    // The last byte is only believed as a count when it fits both a block and the data, which also
    // keeps size - k below from wrapping.
    if (k == 0 || k > bs || k > size)
        return 0;
    // Scheme 0 requires the whole tail to repeat the count: an ending of 05 03 03 gives k = 3,
    // fails at the 05 and removes nothing. Scheme 1 checks the last byte alone.
    if (paddingScheme == 0)
        for (unsigned i = size - k; i < size - 1; ++i)
            if (p[i] != k)
                return 0;
    m_db->shorten(k);
    return (int)k;
}

// ---------------------------------------------------------------------------------------------
// Texts in the result buffer

const char *VmByteData::to_s()
{
    if (!m_db)
        return nullptr;
    DataBuffer *r = resultBuf();
    // The terminating zero goes into the copy, so the data and its size stay as they are. Zero
    // bytes inside the data are copied too, and a reader of C strings stops at the first one.
    if (!r || !r->append(*m_db) || !r->appendChar(0))
        return nullptr;
    return (const char *)r->getData2();
}

const char *VmByteData::getRange(unsigned int index, unsigned int n)
{
    if (!m_db)
        return nullptr;
    unsigned size = m_db->getSize();
    if (index >= size)
        return kEmptyText;
    unsigned avail = size - index;
    DataBuffer *r = resultBuf();
    if (!r || !r->append(m_db->getData2() + index, n < avail ? n : avail) || !r->appendChar(0))
        return nullptr;
    return (const char *)r->getData2();
}

const wchar_t *VmByteData::to_ws(const char *charset)
{
    if (!m_db)
        return nullptr;
    XString t;
    t.setSecureX(m_secureClear);
    t.setFromDb(charset ? charset : "ansi", *m_db, nullptr);
    const wchar_t *w = t.getWideStr();
    DataBuffer *r = resultBuf();
    // The wide text belongs to the local t, so it is copied out before t is destroyed. The
    // terminator is one whole wchar_t of zero bytes.
    if (!r || !r->append(w, t.getSizeWideChar()) || !r->appendCharN(0, sizeof(wchar_t)))
        return nullptr;
    return (const wchar_t *)r->getData2();
}

const char *VmByteData::encodedInto(const char *encoding, const unsigned char *p, unsigned int n)
{
    if (!encoding)
        return nullptr;
    StringBuffer enc;
    enc.setSecureBuf(m_secureClear);
    // Encoding comes before resultBuf(), so an unknown encoding name returns null and leaves the
    // earlier text readable.
    if (!DataBuffer::encodeDB2(encoding, p ? p : kNoBytes, p ? n : 0, enc))
        return nullptr;
    DataBuffer *r = resultBuf();
    if (!r || !r->append(enc) || !r->appendChar(0))
        return nullptr;
    return (const char *)r->getData2();
}

const char *VmByteData::getEncoded(const char *encoding)
{
    if (!m_db)
        return nullptr;
    return encodedInto(encoding, m_db->getData2(), m_db->getSize());
}

const wchar_t *VmByteData::getEncodedW(const wchar_t *encoding)
{
    if (!m_db || !encoding)
        return nullptr;
    XString e;
    StringBuffer enc;
    if (!DataBuffer::encodeDB2(wideUtf8(encoding, e), m_db->getData2() ? m_db->getData2() : kNoBytes,
                               m_db->getSize(), enc))
        return nullptr;
    XString t;
    t.takeFromUtf8Sb(enc);
    const wchar_t *w = t.getWideStr();
    DataBuffer *r = resultBuf();
    if (!r || !r->append(w, t.getSizeWideChar()) || !r->appendCharN(0, sizeof(wchar_t)))
        return nullptr;
    return (const wchar_t *)r->getData2();
}

const char *VmByteData::getEncodedRange(const char *encoding, unsigned int index, unsigned int n)
{
    if (!m_db || !encoding)
        return nullptr;
    unsigned size = m_db->getSize();
    if (index >= size) {
        // Still an error for a name the encoder does not know.
        StringBuffer probe;
        return DataBuffer::encodeDB2(encoding, kNoBytes, 0, probe) ? kEmptyText : nullptr;
    }
    unsigned avail = size - index;
    return encodedInto(encoding, m_db->getData2() + index, n < avail ? n : avail);
}

const char *VmByteData::getXmlCharset()
{
    if (!m_db)
        return nullptr;
    // Searched in a terminated copy: the buffer itself (which may be borrowed) is not touched.
    StringBuffer text;
    StringBuffer name;
    // A buffer without bytes, a failed copy and a document that names no charset all end in the
    // fallback "ansi"; null is left for a missing buffer or a failed result.
    bool found = m_db->getSize() && text.appendN((const char *)m_db->getData2(), m_db->getSize()) &&
                 DataBuffer::getXmlCharset2(text.getString(), name) && name.getSize();
    if (found)
        name.toLowerCase();
    DataBuffer *r = resultBuf();
    if (!r || !r->append(found ? name.getString() : "ansi", found ? name.getSize() : 4) || !r->appendChar(0))
        return nullptr;
    return (const char *)r->getData2();
}

const char *VmByteData::computeHash(const char *hashAlg, const char *encoding)
{
    if (!m_db || !encoding)
        return nullptr;
    velmora::DigestText text;
    text.setSecure(m_secureClear);
    if (!text.compute(hashAlg, encoding, m_db->getData2(), m_db->getSize()))
        return nullptr;
    DataBuffer *r = resultBuf();
    if (!r || !r->ensureBuffer(text.size() + 1) || !r->append(text.text(), text.size()) || !r->appendChar(0))
        return nullptr;
    return (const char *)r->getData2();
}

// Adds the encoded text to the end of what out already holds, and does not touch the result
// buffer, so texts returned earlier stay readable.
bool VmByteData::encode(const char *encoding, VmString &out)
{
    XString *x = out.getImpl();
    if (!m_db || !x || !encoding)
        return false;
    StringBuffer enc;
    enc.setSecureBuf(m_secureClear);
    if (!DataBuffer::encodeDB2(encoding, m_db->getData2() ? m_db->getData2() : kNoBytes, m_db->getSize(), enc))
        return false;
    return x->appendSbUtf8(enc);
}

bool VmByteData::encodeW(const wchar_t *encoding, VmString &out)
{
    XString e;
    return encode(wideUtf8(encoding, e), out);
}

// ---------------------------------------------------------------------------------------------
// Files

void VmByteData::pathArg(const char *path, DataBuffer &out) const
{
    out.clear();
    if (!path)
        return;
    XString p;
    p.setFromDual(path, m_utf8);
    out.append(p.getUtf8Sb());
    out.appendChar(0);
}

namespace {

// Replaces out with the whole file; out is unchanged (its wipe flag kept) when reading fails.
bool loadWhole(const char *path, DataBuffer &out)
{
    DataBuffer tmp;
    tmp.setSecure(out.getSecure());
    if (!tmp.loadFileUtf8(path, nullptr))
        return false;
    bool secure = out.getSecure();
    out.swapData(tmp);
    // The flag is set again after the swap so that it holds whatever the swap does with it. The
    // old content now sits in tmp and goes away with it.
    out.setSecure(secure);
    return true;
}

bool appendWhole(const char *path, const DataBuffer &data)
{
    XString p;
    p.setFromUtf8(path);
    return velmora::FileSys::appendFileX(p, (const char *)data.getData2(), data.getSize(), nullptr);
}

} // namespace

bool VmByteData::loadFile(const char *path)
{
    DataBuffer *b = buf();
    if (!b || !path || !*path)
        return false;
    DataBuffer p;
    pathArg(path, p);
    return loadWhole((const char *)p.getData2(), *b);
}

bool VmByteData::loadFileW(const wchar_t *path)
{
    DataBuffer *b = buf();
    if (!b || !path || !*path)
        return false;
    XString p;
    return loadWhole(wideUtf8(path, p), *b);
}

bool VmByteData::saveFile(const char *path)
{
    if (!m_db || !path || !*path)
        return false;
    DataBuffer p;
    pathArg(path, p);
    return velmora::FileSys::writeFileUtf8((const char *)p.getData2(), *m_db, nullptr);
}

bool VmByteData::saveFileW(const wchar_t *path)
{
    if (!m_db || !path || !*path)
        return false;
    XString p;
    return velmora::FileSys::writeFileUtf8(wideUtf8(path, p), *m_db, nullptr);
}

// The direction is from object to file: the bytes held here are added to the end of the file, and
// the object itself does not change.
bool VmByteData::appendFile(const char *path)
{
    if (!m_db || !path || !*path)
        return false;
    DataBuffer p;
    pathArg(path, p);
    return appendWhole((const char *)p.getData2(), *m_db);
}

bool VmByteData::appendFileW(const wchar_t *path)
{
    if (!m_db || !path || !*path)
        return false;
    XString p;
    return appendWhole(wideUtf8(path, p), *m_db);
}
