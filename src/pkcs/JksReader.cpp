/*
 * Checks a JKS or JCEKS keystore against its password and lists its entries as JksEntry objects.
 * readKeyStore tests size, magic and version, compares the result of integrityDigest with the
 * trailing bytes, and only then walks the entries with one ByteCursor that ends where the digest
 * begins. Private keys and their chains are stepped over, while trusted certificates are copied
 * out. A secret key carries no length of its own, so JavaStreamWalker follows its serialized form
 * on the same cursor to find where the next entry starts. A failed call leaves none of its entries
 * behind.
 */
#include "pkcs/JksReader.h"

#include <cstring>
#include <new>
#include <vector>

#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// A fixed part of the keystore format: it is hashed between password and content, and any change
// to it makes every digest comparison fail.
const char kIntegritySalt[] = "Mighty Aphrodite";

// Big-endian reads over a bounded byte range; every read fails once the bytes run out.
class ByteCursor {
public:
    ByteCursor(const unsigned char *p, unsigned n) : m_p(p), m_n(n), m_pos(0) {}

    // Cannot wrap, because m_pos never passes m_n: each read compares with left() before it moves.
    unsigned left() const { return m_n - m_pos; }
    unsigned pos() const { return m_pos; }
    const unsigned char *here() const { return m_p + m_pos; }

    bool u8(unsigned &v)
    {
        if (left() < 1)
            return false;
        v = m_p[m_pos++];
        return true;
    }
    bool u16(unsigned &v)
    {
        if (left() < 2)
            return false;
        // The first byte is the high one: AC ED gives 0xACED.
        v = ((unsigned)m_p[m_pos] << 8) | m_p[m_pos + 1];
        m_pos += 2;
        return true;
    }
    bool u32(uint32_t &v)
    {
        if (left() < 4)
            return false;
        v = ((uint32_t)m_p[m_pos] << 24) | ((uint32_t)m_p[m_pos + 1] << 16) | ((uint32_t)m_p[m_pos + 2] << 8) |
            m_p[m_pos + 3];
        m_pos += 4;
        return true;
    }
    // Made of two reads, so when only the second fails the first four bytes are already consumed.
    // Callers give up on any failed read.
    bool u64(uint64_t &v)
    {
        uint32_t hi = 0, lo = 0;
        if (!u32(hi) || !u32(lo))
            return false;
        v = ((uint64_t)hi << 32) | lo;
        return true;
    }
    bool skip(uint64_t n)
    {
        // Compared in 64 bits before the cast, so a huge length from the stream is refused rather
        // than cut down to a small one.
        if (n > left())
            return false;
        m_pos += (unsigned)n;
        return true;
    }
    // A Java modified-UTF-8 string with a two-byte length.
    bool utf(StringBuffer *out)
    {
        unsigned n = 0;
        if (!u16(n) || n > left())
            return false;
        if (out && !out->appendN(reinterpret_cast<const char *>(here()), n))
            return false;
        m_pos += n;
        return true;
    }

private:
    const unsigned char *m_p;
    unsigned m_n;
    unsigned m_pos;
};

// Walks one object of a Java serialization stream (the grammar of the object-stream
// protocol) without building it, so that the reader can step over a sealed secret key.
// Handles are numbered as the stream assigns them; class descriptions are kept so that the
// field values of objects and the elements of arrays can be sized.
class JavaStreamWalker {
public:
    explicit JavaStreamWalker(ByteCursor &c) : m_c(c), m_depth(0), m_steps(0) {}

    // The stream header and one content element.
    bool walkStream()
    {
        // The header is the fixed magic 0xACED and stream version 5. Bytes after the one element
        // are left for the caller, since the next keystore entry follows directly.
        unsigned magic = 0, version = 0;
        if (!m_c.u16(magic) || !m_c.u16(version) || magic != 0xACED || version != 5)
            return false;
        return content();
    }

private:
    enum {
        TC_NULL = 0x70, TC_REFERENCE = 0x71, TC_CLASSDESC = 0x72, TC_OBJECT = 0x73, TC_STRING = 0x74,
        TC_ARRAY = 0x75, TC_CLASS = 0x76, TC_BLOCKDATA = 0x77, TC_ENDBLOCKDATA = 0x78, TC_RESET = 0x79,
        TC_BLOCKDATALONG = 0x7A, TC_EXCEPTION = 0x7B, TC_LONGSTRING = 0x7C, TC_PROXYCLASSDESC = 0x7D,
        TC_ENUM = 0x7E
    };
    enum { SC_WRITE_METHOD = 0x01, SC_SERIALIZABLE = 0x02, SC_EXTERNALIZABLE = 0x04, SC_BLOCK_DATA = 0x08 };
    // These limits keep a crafted or damaged stream from exhausting the stack, the running time or
    // the memory. They hold per walker, and each secret-key entry gets a new one.
    static const int kMaxDepth = 48;
    static const unsigned kMaxSteps = 200000;
    static const unsigned kMaxHandles = 65536;

    struct Field {
        char type;
    };
    struct Desc {
        // Stays false for strings, objects and arrays, which take a handle only to keep the
        // numbering right, and for a description that is still being read.
        bool isClassDesc = false;
        unsigned flags = 0;
        char arrayElem = 0;      // for "[X" class names: the element type code
        std::vector<Field> fields;
        int super = -1;          // handle index of the super class description
    };

    // Guards every recursive step: depth and the total work are bounded.
    struct Step {
        explicit Step(JavaStreamWalker &w) : m_w(w) { ++w.m_depth; }
        ~Step() { --m_w.m_depth; }
        // The depth was raised in the constructor and is lowered in the destructor even when this
        // answers false, so an early return keeps it balanced.
        bool ok() const { return m_w.m_depth <= kMaxDepth && ++m_w.m_steps <= kMaxSteps; }
        JavaStreamWalker &m_w;
    };

    // Must be called at the same point at which the stream's writer assigns a handle; one call too
    // many or too few shifts every later reference.
    int newHandle()
    {
        if (m_handles.size() >= kMaxHandles)
            return -1;
        m_handles.emplace_back();
        return (int)m_handles.size() - 1;
    }

    bool reference(int &handle)
    {
        uint32_t h = 0;
        // Handles in the stream start at 0x7E0000, so 0x7E0002 is index 2. The lower bound is
        // tested first because the subtraction would wrap below it.
        if (!m_c.u32(h) || h < 0x7E0000u || h - 0x7E0000u >= m_handles.size())
            return false;
        handle = (int)(h - 0x7E0000u);
        return true;
    }

    static unsigned primitiveSize(char t)
    {
        switch (t) {
        case 'B': case 'Z': return 1;
        case 'C': case 'S': return 2;
        case 'I': case 'F': return 4;
        case 'J': case 'D': return 8;
        // 0 marks a type that is not primitive: callers then read the value as a content element
        // or refuse the type.
        default: return 0;
        }
    }

    // A class description (new, proxy, reference or null); desc receives its handle or -1.
    bool classDesc(int &desc)
    {
        Step s(*this);
        unsigned tc = 0;
        if (!s.ok() || !m_c.u8(tc))
            return false;
        desc = -1;
        switch (tc) {
        case TC_NULL:
            return true;
        case TC_REFERENCE:
            // A reference to a description not yet finished is refused, so a class cannot become
            // its own super class and the super links form no loop.
            return reference(desc) && m_handles[desc].isClassDesc;
        case TC_CLASSDESC: {
            StringBuffer name;
            // The eight bytes stepped over are the serialVersionUID, which does not affect any
            // size.
            if (!m_c.utf(&name) || !m_c.skip(8))
                return false;
            // The handle comes after name and UID but before the fields, because type strings of
            // the fields take the numbers that follow.
            int h = newHandle();
            if (h < 0)
                return false;
            unsigned flags = 0, count = 0;
            if (!m_c.u8(flags) || !m_c.u16(count))
                return false;
            std::vector<Field> fields;
            for (unsigned i = 0; i < count; ++i) {
                unsigned t = 0;
                if (!m_c.u8(t) || !m_c.utf(nullptr))
                    return false;
                // Object and array fields carry their type name as a string object, which may take
                // a handle of its own; primitive fields have only the type code.
                if (t == 'L' || t == '[') {
                    if (!stringObject())
                        return false;
                } else if (!primitiveSize((char)t)) {
                    return false;
                }
                fields.push_back(Field{(char)t});
            }
            const char *n = name.getString();
            // For an array class the second character is the element type: "[B" gives B, "[[I"
            // gives [, and "[Ljava.lang.Object;" gives L. Other names give 0.
            return finishDesc(h, flags, fields, n[0] == '[' ? n[1] : 0, desc);
        }
        case TC_PROXYCLASSDESC: {
            int h = newHandle();
            uint32_t count = 0;
            // Each interface name takes at least its two length bytes, so a count above the bytes
            // left cannot be genuine.
            if (h < 0 || !m_c.u32(count) || count > m_c.left())
                return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!m_c.utf(nullptr))
                    return false;
            std::vector<Field> none;
            return finishDesc(h, SC_SERIALIZABLE, none, 0, desc);
        }
        default:
            return false;
        }
    }

    // The rest of a class description, the class annotation and the super class, then the
    // description stored under its handle h.
    bool finishDesc(int h, unsigned flags, std::vector<Field> &fields, char arrayElem, int &desc)
    {
        int super = -1;
        // The annotation stands before the super class in the stream, so the order of the two
        // calls matters.
        if (!annotation() || !classDesc(super))
            return false;
        // Taken only now: the calls above may add handles and move the table, which would leave an
        // earlier reference dangling.
        Desc &d = m_handles[h];
        d.isClassDesc = true;
        d.flags = flags;
        d.fields.swap(fields);
        d.super = super;
        d.arrayElem = arrayElem;
        desc = h;
        return true;
    }

    // A string, a reference to one, or null (the class name of an object field).
    bool stringObject()
    {
        unsigned tc = 0;
        if (!m_c.u8(tc))
            return false;
        int h = 0;
        if (tc == TC_STRING)
            return newHandle() >= 0 && m_c.utf(nullptr);
        if (tc == TC_REFERENCE)
            return reference(h);
        return tc == TC_NULL;
    }

    // Contents up to TC_ENDBLOCKDATA (class and object annotations).
    bool annotation()
    {
        Step s(*this);
        if (!s.ok())
            return false;
        for (;;) {
            if (!m_c.left())
                return false;
            // Only looked at, not read, because any other tag must still be there for content().
            if (*m_c.here() == TC_ENDBLOCKDATA) {
                m_c.skip(1);
                return true;
            }
            if (!content())
                return false;
        }
    }

    // The values of the fields of one class of an object.
    bool fieldValues(const Desc &d)
    {
        for (const Field &f : d.fields) {
            // A primitive value is stored bare with its fixed size; an object or array value is a
            // full content element with its own tag.
            if (unsigned n = primitiveSize(f.type)) {
                if (!m_c.skip(n))
                    return false;
            } else if (!content()) {
                return false;
            }
        }
        return true;
    }

    // The class data of an object of the class description h: from the top super class down.
    bool classData(int h)
    {
        std::vector<int> chain;
        // Collects from the class up to its top super class, where super is -1. The loop below
        // runs backwards because the stream stores the top class first.
        for (int d = h; d >= 0; d = m_handles[d].super) {
            if (chain.size() > (size_t)kMaxDepth)
                return false;
            chain.push_back(d);
        }
        for (size_t i = chain.size(); i-- > 0;) {
            // Copied: a field value may add handles and move the table.
            const Desc d = m_handles[chain[i]];
            if (d.flags & SC_EXTERNALIZABLE) {
                // Only the block-data form can be stepped over without the class's code.
                if (!(d.flags & SC_BLOCK_DATA) || !annotation())
                    return false;
            } else if (d.flags & SC_SERIALIZABLE) {
                if (!fieldValues(d))
                    return false;
                // A class with its own write method may add data after its fields, closed by an
                // end mark. With flags 0x03 the fields are read and then the annotation; with 0x02
                // only the fields.
                if ((d.flags & SC_WRITE_METHOD) && !annotation())
                    return false;
            }
        }
        return true;
    }

    // Looks at the tag without consuming it, because classDesc reads the tag itself; the other
    // cases step over it with skip(1).
    bool content()
    {
        Step s(*this);
        unsigned tc = 0;
        if (!s.ok() || !m_c.left())
            return false;
        tc = *m_c.here();
        int h = 0, desc = -1;
        switch (tc) {
        case TC_CLASSDESC:
        case TC_PROXYCLASSDESC:
            return classDesc(desc);
        case TC_NULL:
            return m_c.skip(1);
        case TC_REFERENCE:
            return m_c.skip(1) && reference(h);
        case TC_STRING:
            return m_c.skip(1) && newHandle() >= 0 && m_c.utf(nullptr);
        case TC_LONGSTRING: {
            uint64_t n = 0;
            // The handle is taken before the text, as for a short string; only the length differs,
            // eight bytes instead of two.
            return m_c.skip(1) && newHandle() >= 0 && m_c.u64(n) && m_c.skip(n);
        }
        case TC_BLOCKDATA: {
            unsigned n = 0;
            return m_c.skip(1) && m_c.u8(n) && m_c.skip(n);
        }
        case TC_BLOCKDATALONG: {
            uint32_t n = 0;
            return m_c.skip(1) && m_c.u32(n) && m_c.skip(n);
        }
        case TC_RESET:
            // Never inside the one object walked here (it would drop handles in use).
            return false;
        case TC_CLASS:
            return m_c.skip(1) && classDesc(desc) && newHandle() >= 0;
        case TC_ENUM:
            return m_c.skip(1) && classDesc(desc) && newHandle() >= 0 && stringObject();
        case TC_OBJECT:
            // The description comes first and takes its handles before the object does, so an
            // object of a new class without fields or super class is numbered one above its class.
            // A null description cannot be sized and fails.
            if (!m_c.skip(1) || !classDesc(desc) || desc < 0 || newHandle() < 0)
                return false;
            return classData(desc);
        case TC_ARRAY: {
            uint32_t count = 0;
            if (!m_c.skip(1) || !classDesc(desc) || desc < 0 || newHandle() < 0 || !m_c.u32(count))
                return false;
            // Copied out before the elements are read, since these can move the table.
            char elem = m_handles[desc].arrayElem;
            if (unsigned n = primitiveSize(elem))
                return m_c.skip((uint64_t)n * count);
            if (elem != 'L' && elem != '[')
                return false;
            // Each element takes at least its tag byte, so a larger count fails before the loop
            // starts.
            if (count > m_c.left())
                return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!content())
                    return false;
            return true;
        }
        default:
            // TC_EXCEPTION and anything else: a stream we do not step over.
            return false;
        }
    }

    ByteCursor &m_c;
    std::vector<Desc> m_handles;
    int m_depth;
    unsigned m_steps;
};

// Removes from the end down to from, leaving the entries before that index in place.
void deleteEntries(ExtPtrArray &a, int from)
{
    while (a.getSize() > from)
        delete a.removeAt(a.getSize() - 1);
}

} // namespace

// SHA-1 over the password as big-endian UTF-16, the salt and the content, in that order. p and n
// must leave out the stored digest, and out needs room for kDigestLen bytes.
bool JksReader::integrityDigest(const unsigned char *p, unsigned n, XString &password, unsigned char *out)
{
    DataBuffer pw;
    pw.setSecure(true);
    password.getUtf16_be(false, pw);
    const unsigned char *pieces[3] = {pw.getData2(), reinterpret_cast<const unsigned char *>(kIntegritySalt), p};
    const unsigned lens[3] = {pw.getSize(), (unsigned)std::strlen(kIntegritySalt), n};
    return _vmHash::doHashPieces(pieces, lens, 3, HashAlg::kSha1, out);
}

bool JksReader::readKeyStore(const DataBuffer &data, XString &password, ExtPtrArray &entries, bool &isJceks,
                             LogBase &log)
{
    LogContextExitor ctx(log, "readJavaKeyStore");
    const unsigned char *p = data.getData2();
    const unsigned n = data.getSize();
    isJceks = false;
    // The smallest file is the header of three 32-bit values plus the digest. This also guarantees
    // that the three reads below succeed, so their results are not tested.
    if (n < 12 + kDigestLen) {
        log.LogError("Too small to be a Java keystore.");
        return false;
    }
    // The range ends before the stored digest, so no entry can read into it.
    ByteCursor c(p, n - kDigestLen);
    uint32_t magic = 0, version = 0, count = 0;
    c.u32(magic);
    c.u32(version);
    c.u32(count);
    if (magic != kJksMagic && magic != kJceksMagic) {
        log.LogError("Not a JKS or JCEKS keystore.");
        return false;
    }
    isJceks = magic == kJceksMagic;
    log.LogData("keyStoreType", isJceks ? "JCEKS" : "JKS");
    if (version != 1 && version != 2) {
        log.LogDataUint32("unsupportedVersion", version);
        return false;
    }

    // Integrity before anything of the content is used.
    unsigned char digest[kDigestLen];
    if (!integrityDigest(p, n - kDigestLen, password, digest)) {
        log.LogError("Failed to compute the keystore digest.");
        return false;
    }
    if (!constantTimeEqual(digest, p + n - kDigestLen, kDigestLen)) {
        log.LogError("The keystore integrity check failed: the password is wrong or the file was altered.");
        return false;
    }

    // The caller's array may hold entries already; a failure removes only those from this index
    // on.
    const int first = entries.getSize();
    bool ok = true;
    // The count comes from the file and needs no limit of its own: an entry takes at least 14
    // bytes (tag, alias length, date), so a false count soon runs out of data.
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t tag = 0;
        uint64_t date = 0;
        JksEntry *e = new (std::nothrow) JksEntry();
        // From here on the array owns the entry, so the later failure paths just leave the loop
        // and deleteEntries frees it.
        if (!e || !entries.appendPtr(e)) {
            delete e;
            ok = false;
            break;
        }
        if (!c.u32(tag) || !c.utf(&e->m_alias) || !c.u64(date)) {
            log.LogError("Truncated keystore entry.");
            ok = false;
            break;
        }
        e->m_kind = (int)tag;
        e->m_dateMs = (int64_t)date;
        if (tag == JksEntry::kPrivateKey) {
            uint32_t keyLen = 0, chain = 0;
            // The key bytes are passed over and not kept in the entry. The chain count is checked
            // against the bytes left before the loop relies on it.
            ok = c.u32(keyLen) && c.skip(keyLen) && c.u32(chain) && chain <= c.left();
            for (uint32_t k = 0; ok && k < chain; ++k) {
                uint32_t certLen = 0;
                // Version 1 stores no type name before a certificate, version 2 does.
                ok = (version == 1 || c.utf(nullptr)) && c.u32(certLen) && c.skip(certLen);
            }
            e->m_chainLength = (int)chain;
            if (!ok)
                log.LogError("Malformed private-key entry.");
        } else if (tag == JksEntry::kTrustedCert) {
            uint32_t certLen = 0;
            if (version == 1)
                e->m_certType.append("X.509");
            // The length is compared with left() before here() is copied, as append knows nothing
            // of the cursor's end.
            ok = (version == 1 || c.utf(&e->m_certType)) && c.u32(certLen) && certLen <= c.left() &&
                 e->m_certDer.append(c.here(), certLen) && c.skip(certLen);
            if (!ok)
                log.LogError("Malformed trusted-certificate entry.");
        } else if (tag == JksEntry::kSecretKey && isJceks) {
            JavaStreamWalker w(c);
            ok = w.walkStream();
            if (!ok)
                log.LogError("Malformed secret-key entry.");
        } else {
            // The length of an unknown entry cannot be told, so the entries behind it are out of
            // reach and reading has to stop.
            log.LogDataUint32("unknownEntryTag", tag);
            ok = false;
        }
    }
    // The entries must fill the content exactly; leftover bytes mean that the count and the data
    // disagree.
    if (ok && c.left()) {
        log.LogError("Unexpected bytes after the last keystore entry.");
        ok = false;
    }
    if (!ok) {
        deleteEntries(entries, first);
        return false;
    }
    log.LogDataUint32("numEntries", count);
    return true;
}

} // namespace velmora
