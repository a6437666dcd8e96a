// Zip entries: the base, the record view of a mapped entry, and the getters of each kind.
#include "zip/ZipEntry.h"

#include <cstring>
#include <new>

#include "compress/Crc32.h"
#include "crypto/Random.h"
#include "encoding/EncodingConvert.h"
#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"
#include "foundation/XString.h"
#include "system/MemDataSource.h"
#include "system/VelmoraSysTime.h"
#include "zip/ZipSystem.h"

namespace velmora {


// Every "\" of the text becomes "/".
static void zipSlashes(StringBuffer &sb)
{
    if (!sb.containsChar('\\'))
        return;
    StringBuffer out;
    const char *s = sb.getString();
    for (unsigned i = 0; i < sb.getSize(); ++i)
        out.appendChar(s[i] == '\\' ? '/' : s[i]);
    sb.setString(out);
}

// ---------------- ZipEntryInfo ----------------

ZipEntryInfo::ZipEntryInfo()
    : m_centralLoaded(false), m_localLoaded(false), m_localHeaderOffset(0), m_centralRecordPos(0),
      m_utf8Path(nullptr), m_comment(nullptr), m_encryption(0), m_keyLength(0), m_actualMethod(0), m_aesVendorVersion(0), m_dataOffset(0),
      m_newLocalHeaderOffset(0), m_nameHasNul(false)
{
}

ZipEntryInfo::~ZipEntryInfo() { clearEntryInfo(); }

ZipEntryInfo *ZipEntryInfo::createNewObject() { return new (std::nothrow) ZipEntryInfo(); }

void ZipEntryInfo::clearEntryInfo()
{
    delete m_utf8Path;
    m_utf8Path = nullptr;
    delete m_comment;
    m_comment = nullptr;
    m_centralLoaded = m_localLoaded = false;
    m_localHeaderOffset = m_centralRecordPos = m_dataOffset = m_newLocalHeaderOffset = 0;
    m_dirEntry = VMZ_DirectoryEntry2();
    m_localHeader = VMZ_FileHeader2();
    m_rawName.clear();
    m_encryption = m_keyLength = 0;
    m_actualMethod = 0;
    m_aesVendorVersion = 0;
    m_nameHasNul = false;
}

void ZipEntryInfo::getPathUtf8(StringBuffer &out) const
{
    out.append(m_utf8Path ? *m_utf8Path : m_rawName);
}

int ZipEntryInfo::checkFixPathCodePage(int codePage, const StringBuffer &name, LogBase &log)
{
    (void)log;
    if ((codePage != 437 && codePage != 850) || name.getSize() == 0)
        return codePage;
    const unsigned char *p = (const unsigned char *)name.getString();
    unsigned n = name.getSize();
    // A name that is valid UTF-8 and not plain ASCII is UTF-8: Info-ZIP's zip on Unix, and
    // many other tools, store UTF-8 names without flag bit 11 or a Unicode path field. Their
    // continuation bytes (128 to 191) would otherwise meet the code page 858 signs below, and a
    // CJK or Cyrillic name would read as OEM text. A DOS name in code page 437 or 850 is valid
    // UTF-8 only by rare accident (a lead byte, a box-drawing or Greek letter, followed by the
    // right number of accented letters).
    if (sbtext::looksLikeUtf8(p, n))
        return 65001;
    int ansiSigns = 0, oemSigns = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned b = p[i];
        if (b < 128 || b == 128 || b == 130 || b == 132 || (b >= 145 && b <= 148) || (b >= 181 && b <= 184) ||
            b == 189 || b == 190 || b == 198 || b == 199 || (b >= 208 && b <= 238))
            continue;
        if (b == 129 || b == 131 || (b >= 133 && b <= 144) || (b >= 149 && b <= 159) || b == 161 || b == 164 ||
            b == 165)
            return 858;
        if (b == 160 || b == 162 || b == 163) {
            ++oemSigns;
            continue;
        }
        ++ansiSigns;  // not valid UTF-8: checked above
    }
    if (ansiSigns < oemSigns)
        return 858;
    if (ansiSigns > 0)
        return 1252;
    return codePage;
}

void ZipEntryInfo::parseExtraCentralDirFields(const unsigned char *extra, unsigned len, LogBase &log)
{
    LogContextExitor ctx(log, "parseExtraCentralDirFields", log.m_verboseLogging);
    bool verbose = log.m_verboseLogging;
    unsigned pos = 0;
    while (pos + 4 <= len) {
        unsigned id = zipLe16(extra + pos), size = zipLe16(extra + pos + 2);
        const unsigned char *d = extra + pos + 4;
        if (pos + 4 + size > len)
            break;  // a field running past the extra area is ignored
        if (verbose) {
            log.LogHex("ExtraHeaderId", id);
            log.LogDataUint32("ExtraHeaderLen", size);
        }
        if (id == 0x0001 && size >= 8) {
            unsigned off = 0;
            if (m_dirEntry.m_uncompressedSizeRead == kZipAllOnes32 && off + 8 <= size) {
                m_dirEntry.m_uncompressedSize = zipLe64(d + off);
                off += 8;
            }
            if (m_dirEntry.m_compressedSizeRead == kZipAllOnes32 && off + 8 <= size) {
                m_dirEntry.m_compressedSize = zipLe64(d + off);
                off += 8;
            }
            if (m_dirEntry.m_localHeaderOffsetRead == kZipAllOnes32 && off + 8 <= size) {
                m_dirEntry.m_localHeaderOffset = zipLe64(d + off);
                off += 8;
            }
        } else if (id == 0x9901 && size >= 7) {
            m_encryption = 4;
            unsigned strength = d[4];
            m_keyLength = strength == 2 ? 192 : (strength == 3 ? 256 : 128);
            m_actualMethod = zipLe16(d + 5);
            m_aesVendorVersion = zipLe16(d);
            if (verbose) {
                log.LogInfo("WinZip AES extra header.");
                log.LogDataLong("actualCompressionMethod", m_actualMethod);
                log.LogDataLong("keyLength", (long)m_keyLength);
            }
        } else if (id == 0x7075 && size >= 5) {
            // Info-ZIP Unicode path: used only when it was written for this very header name
            // (version 1, CRC of the header name); a stale field is ignored, as Info-ZIP does.
            uint32_t crc = zipLe32(d + 1);
            uint32_t nameCrc = ZipCRC::getCRC((const unsigned char *)m_rawName.getString(), m_rawName.getSize(), nullptr);
            if (d[0] == 1 && crc == nameCrc && size > 5) {
                if (!m_utf8Path)
                    m_utf8Path = StringBuffer::createNewSB();
                if (m_utf8Path) {
                    m_utf8Path->clear();
                    m_utf8Path->appendN((const char *)d + 5, size - 5);
                }
                if (verbose) {
                    log.LogInfo("Info-ZIP Unicode Path Extra Field");
                    if (m_utf8Path)
                        log.LogDataSb("infoZipUtf8Filename", *m_utf8Path);
                }
            } else if (verbose) {
                log.LogInfo("Ignoring a stale Info-ZIP Unicode Path Extra Field.");
            }
        } else if (id == 0x0017 && size >= 8 && verbose) {
            log.LogInfo("Strong Encryption Header (0x0017)");
            log.LogDataLong("Format", zipLe16(d));
            log.LogDataLong("AlgId", zipLe16(d + 2));
            log.LogDataLong("Bitlen", zipLe16(d + 4));
            log.LogDataLong("Flags", zipLe16(d + 6));
        }
        pos += 4 + size;
    }
}

static bool isAscii(const StringBuffer &sb)
{
    const unsigned char *p = (const unsigned char *)sb.getString();
    for (unsigned i = 0, n = sb.getSize(); i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

static void convertToUtf8(int codePage, const StringBuffer &in, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (codePage == 65001) {
        out.append(in);
        return;
    }
    DataBuffer db;
    EncodingConvert conv;
    LogNull quiet;
    (void)log;
    conv.EncConvert(codePage, 65001, (const unsigned char *)in.getString(), in.getSize(), db, quiet);
    out.appendN((const char *)db.getData2(), db.getSize());
}

bool ZipEntryInfo::loadCentralDirInfo(const unsigned char *rec, unsigned avail, uint64_t pos, int codePage,
                                      LogBase &log)
{
    if (m_centralLoaded)
        return true;
    LogContextExitor ctx(log, "loadCentralDirInfo", log.m_verboseLogging);
    m_centralRecordPos = pos;
    if (!rec || avail < VMZ_DirectoryEntry2::kSize) {
        log.LogError("Failed to read central dir header.");
        log.LogDataInt64("filePosition", (long long)pos);
        return false;
    }
    m_dirEntry.UnpackFromMemory(rec);
    m_actualMethod = m_dirEntry.m_method;
    unsigned nameLen = m_dirEntry.m_nameLen, extraLen = m_dirEntry.m_extraLen, commentLen = m_dirEntry.m_commentLen;
    unsigned off = VMZ_DirectoryEntry2::kSize;
    if (avail - off < nameLen) {
        log.LogError("Failed to read central dir filename");
        log.LogDataInt64("filePosition", (long long)pos);
        return false;
    }
    m_rawName.clear();
    m_rawName.appendN((const char *)rec + off, nameLen);
    m_nameHasNul = memchr(rec + off, 0, nameLen) != nullptr;
    off += nameLen;
    if (log.m_verboseLogging)
        log.LogDataQP_sb("filenameQP", m_rawName);
    if (avail - off < extraLen) {
        log.LogError("Failed to get central dir extra fields");
        log.LogDataInt64("filePosition", (long long)pos);
        return false;
    }
    parseExtraCentralDirFields(rec + off, extraLen, log);
    off += extraLen;
    m_localHeaderOffset = m_dirEntry.m_localHeaderOffset;
    if (log.m_verboseLogging)
        log.LogDataInt64("lfhOffset", (long long)m_localHeaderOffset);
    if (commentLen) {
        if (avail - off < commentLen) {
            log.LogError("Failed to get central dir comment");
            log.LogDataInt64("filePosition", (long long)pos);
            return false;
        }
        if (!m_comment)
            m_comment = StringBuffer::createNewSB();
        if (m_comment)
            m_comment->appendN((const char *)rec + off, commentLen);
    }
    if ((m_dirEntry.m_flags & 0x0800) == 0) {
        int nameCp = -1;
        // A name of ASCII characters reads the same in every code page: no conversion.
        if (!m_utf8Path && m_rawName.getSize() && !isAscii(m_rawName)) {
            nameCp = checkFixPathCodePage(codePage, m_rawName, log);
            StringBuffer conv;
            convertToUtf8(nameCp, m_rawName, conv, log);
            if (conv.getSize() == 0)
                convertToUtf8(437, m_rawName, conv, log);
            m_utf8Path = StringBuffer::createNewSB(conv.getString());
        }
        if (m_comment && m_comment->getSize() && !isAscii(*m_comment)) {
            int cp = nameCp >= 0 ? nameCp : checkFixPathCodePage(codePage, *m_comment, log);
            StringBuffer conv;
            convertToUtf8(cp, *m_comment, conv, log);
            if (conv.getSize() == 0)
                convertToUtf8(437, *m_comment, conv, log);
            m_comment->setString(conv);
        }
    }
    m_centralLoaded = true;
    return true;
}

bool ZipEntryInfo::loadCentralDirInfoImage(MemoryData &md, uint64_t pos, int codePage, LogBase &log)
{
    const unsigned char *p = md.getMemData64((long long)pos, VMZ_DirectoryEntry2::kSize, log);
    if (!p)
        return loadCentralDirInfo(nullptr, 0, pos, codePage, log);
    unsigned total = VMZ_DirectoryEntry2::kSize + zipLe16(p + 28) + zipLe16(p + 30) + zipLe16(p + 32);
    unsigned got = 0;
    p = md.getMemDataZ64((long long)pos, total, got, log);
    return loadCentralDirInfo(p, got, pos, codePage, log);
}

bool ZipEntryInfo::loadLocalFileHeader(MemoryData &md, LogBase &log)
{
    if (m_localLoaded)
        return true;
    LogContextExitor ctx(log, "loadLocalFileHeader", log.m_verboseLogging);
    if (!m_centralLoaded)
        return false;
    long long imageSize = md.getSize64();
    const unsigned char *p = nullptr;
    if (imageSize >= (long long)VMZ_FileHeader2::kSize &&
        m_localHeaderOffset <= (uint64_t)imageSize - VMZ_FileHeader2::kSize)
        p = md.getMemData64((long long)m_localHeaderOffset, VMZ_FileHeader2::kSize, log);
    if (!p || zipLe32(p) != kZipSigLocal) {
        log.LogError("Failed to access local file header");
        log.LogDataInt64("filePosition", (long long)m_localHeaderOffset);
        return false;
    }
    m_localHeader.UnpackFromMemory(p);
    uint64_t extraPos = m_localHeaderOffset + VMZ_FileHeader2::kSize + m_localHeader.m_nameLen;
    unsigned extraLen = m_localHeader.m_extraLen;
    if (extraLen) {
        const unsigned char *x = nullptr;
        if (extraPos <= (uint64_t)imageSize && extraLen <= (uint64_t)imageSize - extraPos)
            x = md.getMemData64((long long)extraPos, extraLen, log);
        if (!x) {
            log.LogError("Failed to get extra field after file header");
            log.LogDataInt64("filePosition", (long long)extraPos);
            return false;
        }
        if (extraLen == 20 && zipLe32(x) == 0xAB39F277u) {
            m_encryption = zipLe32(x + 8);
            m_keyLength = zipLe32(x + 12);
            if (log.m_verboseLogging) {
                log.LogInfo("Velmora Encrypted.");
                log.LogDataUint32("encryption", m_encryption);
                log.LogDataUint32("keylen", m_keyLength);
            }
        }
    }
    m_dataOffset = extraPos + extraLen;
    // The data must lie inside the image, whatever size the records declare.
    uint64_t comp = m_dirEntry.m_compressedSize;
    if (m_dataOffset > (uint64_t)imageSize || comp > (uint64_t)imageSize - m_dataOffset) {
        log.LogError("Entry data extends beyond the end of the archive.");
        log.LogDataInt64("dataOffset", (long long)m_dataOffset);
        log.LogDataInt64("compressedSize", (long long)comp);
        log.LogDataInt64("archiveSize", imageSize);
        return false;
    }
    m_localLoaded = true;
    return true;
}

// ---------------- ZipEntryBase ----------------

ZipEntryBase::ZipEntryBase()
    : m_zipSystem(nullptr), m_entryMagic(kEntryMagic), m_entryType(3), m_entryId(VelmoraRand::getUniqueCounter32()),
      m_zipId(0), m_textFlagSet(false), m_textFlag(false), m_hasDosDateTime(false), m_dosTime(0), m_dosDate(0),
      m_comment(nullptr), m_fileName(nullptr), m_entryFlags(0), m_compressionLevel(6)
{
}

ZipEntryBase::~ZipEntryBase()
{
    clearZipEntryBase();
    m_entryMagic = 0;
}

void ZipEntryBase::bindZipSystem(ZipSystem *zs, uint32_t zipId)
{
    if (zs)
        zs->incRefCount();
    if (m_zipSystem)
        m_zipSystem->decRefCount();
    m_zipSystem = zs;
    m_zipId = zipId;
}

void ZipEntryBase::clearZipEntryBase()
{
    if (m_zipSystem)
        m_zipSystem->decRefCount();
    m_zipSystem = nullptr;
    delete m_comment;
    m_comment = nullptr;
    delete m_fileName;
    m_fileName = nullptr;
    m_entryType = 3;
    m_zipId = 0;
    m_textFlagSet = m_textFlag = m_hasDosDateTime = false;
    m_dosTime = m_dosDate = 0;
    m_entryFlags = 0;
    m_compressionLevel = 0;
}

namespace {
// Whether a name holds a character that cleanEntryName removes or replaces.
// The characters cleaning removes or replaces ('<' '>' '?' '*' '|' and '\\'), by byte: one
// table look-up per character of every name the index is built from.
struct CleaningTable {
    bool hit[256];
    constexpr CleaningTable() : hit()
    {
        hit[(unsigned char)'<'] = hit[(unsigned char)'>'] = hit[(unsigned char)'?'] = true;
        hit[(unsigned char)'*'] = hit[(unsigned char)'|'] = hit[(unsigned char)'\\'] = true;
    }
};
constexpr CleaningTable kCleaning;

bool needsCleaning(const char *s, unsigned n)
{
    const unsigned char *p = (const unsigned char *)s;
    for (unsigned i = 0; i < n; ++i)
        if (kCleaning.hit[p[i]])
            return true;
    return false;
}
} // namespace

void ZipEntryBase::cleanEntryName(StringBuffer &name)
{
    if (!needsCleaning(name.getString(), name.getSize()))
        return;
    StringBuffer out;
    const char *s = name.getString();
    unsigned n = name.getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '<' || c == '>' || c == '?' || c == '*' || c == '|')
            continue;
        out.appendChar(c == '\\' ? '/' : c);
    }
    name.setString(out);
}

void ZipEntryBase::normalizeLookupName(StringBuffer &name)
{
    zipSlashes(name);
    while (name.getSize() && name.lastChar() == '/')
        name.shorten(1);
}

void ZipEntryBase::_get_FileNameUtf8(StringBuffer &out)
{
    if (m_fileName) {
        out.append(*m_fileName);
        cleanEntryName(out);
    }
}

void ZipEntryBase::_get_FileNameHex(StringBuffer &out)
{
    if (m_fileName)
        out.appendHexDataNoWS((const unsigned char *)m_fileName->getString(), m_fileName->getSize(), false);
}

void ZipEntryBase::_get_LocalFileDateTime2(VelmoraSysTime &out) { out.getCurrentLocal(); }

void ZipEntryBase::_get_LocalFileDateTime(VelmoraSysTime &out)
{
    if (m_hasDosDateTime)
        out.fromDosDateTime(m_dosDate, m_dosTime, nullptr);
    else
        _get_LocalFileDateTime2(out);
}

void ZipEntryBase::_put_LocalFileDateTime(VelmoraSysTime &t)
{
    VelmoraSysTime copy;
    copy.copyFrom(t);
    copy.toDosDateTime(true, m_dosDate, m_dosTime, nullptr);
    m_hasDosDateTime = true;
}

void ZipEntryBase::_get_Comment(StringBuffer &out)
{
    if (m_comment)
        out.append(*m_comment);
}

void ZipEntryBase::_put_Comment(const char *utf8)
{
    if (!m_comment)
        m_comment = StringBuffer::createNewSB();
    if (m_comment)
        m_comment->setString(utf8 ? utf8 : "");
}

bool ZipEntryBase::_inflateToBaseDir(ZipExtractDir &, bool, bool, int &, ProgressMonitor *, LogBase &, bool)
{
    return false;
}

bool ZipEntryBase::_inflateToOutput(_vmOutput &, ProgressMonitor *, LogBase &, bool) { return false; }

void ZipEntryBase::put_FileName(XString &name)
{
    if (!m_fileName)
        m_fileName = StringBuffer::createNewSB();
    if (m_fileName) {
        m_fileName->setString(name.getUtf8());
        zipSlashes(*m_fileName);
    }
}

bool ZipEntryBase::isFilenameNonNull(LogBase &log)
{
    if (m_fileName)
        return true;
    log.LogError("Zip entry has null filename.");
    return false;
}

void ZipEntryBase::copyFrom(ZipEntryBase &src)
{
    if (&src == this)
        return;
    m_entryId = src.m_entryId;
    m_hasDosDateTime = src.m_hasDosDateTime;
    m_dosDate = src.m_dosDate;
    m_dosTime = src.m_dosTime;
    if (!src.m_hasDosDateTime) {
        // Keep the time the source showed (a mapped entry's central time).
        VelmoraSysTime t;
        src._get_LocalFileDateTime(t);
        t.toDosDateTime(false, m_dosDate, m_dosTime, nullptr);
        m_hasDosDateTime = true;
    }
    StringBuffer c;
    src._get_Comment(c);
    if (c.getSize())
        _put_Comment(c.getString());
    StringBuffer name;
    if (src.m_fileName)
        name.append(*src.m_fileName);
    else if (!m_fileName)
        src._get_FileNameUtf8(name);
    if (name.getSize() || src.m_fileName) {
        if (!m_fileName)
            m_fileName = StringBuffer::createNewSB();
        if (m_fileName)
            m_fileName->setString(name);
    }
    m_textFlagSet = src.m_textFlagSet;
    m_textFlag = src.m_textFlag;
    m_entryFlags = src.m_entryFlags;
    m_compressionLevel = src.m_compressionLevel;
}

// ---------------- ZipEntryMapped: getters ----------------

ZipEntryMapped::ZipEntryMapped() : m_centralDirOffset(0), m_entryInfo(nullptr) {}

ZipEntryMapped::~ZipEntryMapped()
{
    delete m_entryInfo;
    m_entryInfo = nullptr;
}

ZipEntryMapped *ZipEntryMapped::createNewMappedEntry(ZipSystem *zs, uint32_t zipId, LogBase &log)
{
    (void)log;
    if (!zs)
        return nullptr;
    ZipEntryMapped *e = new (std::nothrow) ZipEntryMapped();
    if (!e)
        return nullptr;
    e->bindZipSystem(zs, zipId);
    e->m_entryType = 0;
    e->setAccessibleFlag(true);
    return e;
}

MemoryData *ZipEntryMapped::image() { return m_zipSystem ? m_zipSystem->getMappedZipMemory(m_zipId) : nullptr; }

// Entries of one archive may be read on several threads at once (each entry object has its
// own lock; the image is shared). A file-backed image serves every read through one window,
// so those reads take turns under the entry list's lock: the writers and the archive's own
// walks already hold it when they read entries, so no second lock order arises.
VelmoraCritSec *ZipEntryMapped::ImageTurn::lockFor(ZipEntryMapped &e)
{
    MemoryData *md = e.image();
    return md && md->needsTurns() ? e.m_zipSystem : nullptr;
}

ZipEntryMapped::ImageTurn::ImageTurn(ZipEntryMapped &e) : m_cs(lockFor(e)) {}

bool ZipEntryMapped::takeCentralRecord(const unsigned char *rec, unsigned avail, uint64_t pos, int codePage,
                                       LogBase &log)
{
    if (!m_entryInfo)
        m_entryInfo = ZipEntryInfo::createNewObject();
    if (!m_entryInfo)
        return false;
    m_centralDirOffset = pos;
    return m_entryInfo->loadCentralDirInfo(rec, avail, pos, codePage, log);
}

bool ZipEntryMapped::ensureCentralDirInfo(LogBase &log)
{
    // The first load fills the shared records: under the entry list's lock, whichever entry
    // object (and thread) asks first.
    CritSecExitor cs(m_zipSystem);
    if (m_entryInfo && m_entryInfo->m_centralLoaded)
        return true;
    ImageTurn turn(*this);
    MemoryData *md = image();
    if (!md || !m_zipSystem)
        return false;
    if (!m_entryInfo)
        m_entryInfo = ZipEntryInfo::createNewObject();
    if (!m_entryInfo)
        return false;
    return m_entryInfo->loadCentralDirInfoImage(*md, m_centralDirOffset, m_zipSystem->m_oemCodePage, log);
}

bool ZipEntryMapped::ensureCentralDirInfo2()
{
    if (m_entryInfo && m_entryInfo->m_centralLoaded)
        return true;
    LogNull quiet;
    return ensureCentralDirInfo(quiet);
}

bool ZipEntryMapped::ensureLocalFileInfo(LogBase &log)
{
    if (m_entryInfo && m_entryInfo->m_centralLoaded && m_entryInfo->m_localLoaded)
        return true;
    CritSecExitor cs(m_zipSystem);
    ImageTurn turn(*this);
    if (!ensureCentralDirInfo(log))
        return false;
    if (m_entryInfo->m_localLoaded)
        return true;
    MemoryData *md = image();
    if (!md) {
        log.LogError("No archive image for this entry.");
        return false;
    }
    return m_entryInfo->loadLocalFileHeader(*md, log);
}

bool ZipEntryMapped::isDataDescriptor() const
{
    return m_entryInfo && m_entryInfo->m_centralLoaded && (m_entryInfo->m_dirEntry.m_flags & 0x0008) != 0;
}

uint32_t ZipEntryMapped::_get_Crc() { return ensureCentralDirInfo2() ? m_entryInfo->m_dirEntry.m_crc : 0; }

void ZipEntryMapped::_get_FileNameUtf8(StringBuffer &out)
{
    if (m_fileName) {
        ZipEntryBase::_get_FileNameUtf8(out);
        return;
    }
    if (!ensureCentralDirInfo2())
        return;
    const StringBuffer &path = m_entryInfo->m_utf8Path ? *m_entryInfo->m_utf8Path : m_entryInfo->m_rawName;
    if (!needsCleaning(path.getString(), path.getSize())) {
        // Most names need no cleaning: appended as they stand, without a working copy.
        out.append(path);
        return;
    }
    StringBuffer name;
    m_entryInfo->getPathUtf8(name);
    cleanEntryName(name);
    out.append(name);
}

void ZipEntryMapped::_get_FileNameHex(StringBuffer &out)
{
    if (!ensureCentralDirInfo2())
        return;
    out.appendHexDataNoWS((const unsigned char *)m_entryInfo->m_rawName.getString(), m_entryInfo->m_rawName.getSize(),
                          false);
}

long long ZipEntryMapped::_get_CompressedLength64()
{
    return ensureCentralDirInfo2() ? (long long)m_entryInfo->m_dirEntry.m_compressedSize : 0;
}

long long ZipEntryMapped::_get_UncompressedLength64()
{
    return ensureCentralDirInfo2() ? (long long)m_entryInfo->m_dirEntry.m_uncompressedSize : 0;
}

int ZipEntryMapped::_get_CompressionLevel()
{
    if (m_newLevel >= 0)
        return m_newLevel;
    if (!ensureCentralDirInfo2())
        return 0;
    return m_entryInfo->m_actualMethod != 0 ? 6 : 0;
}

int ZipEntryMapped::_get_CompressionMethod()
{
    if (m_newMethod >= 0)
        return m_newMethod;
    return ensureCentralDirInfo2() ? m_entryInfo->m_actualMethod : 0;
}

bool ZipEntryMapped::needsRecompress()
{
    if ((m_newMethod < 0 && m_newLevel < 0) || !ensureCentralDirInfo2() || _get_IsDirectory())
        return false;
    int stored = m_entryInfo->m_actualMethod;
    int method = _get_CompressionMethod();
    int level = _get_CompressionLevel();
    if (level <= 0)
        method = 0;
    if (method != stored)
        return true;
    // The stored level is not recorded; a compressed entry counts as level 6.
    return method != 0 && m_newLevel >= 0 && m_newLevel != 6;
}

bool ZipEntryMapped::_get_IsDirectory()
{
    if (!ensureCentralDirInfo2())
        return false;
    const VMZ_DirectoryEntry2 &d = m_entryInfo->m_dirEntry;
    if (d.m_externalAttr & 0x10)
        return true;
    return d.m_uncompressedSizeRead == 0 && m_entryInfo->m_rawName.lastChar() == '/';
}

bool ZipEntryMapped::isSymlinkEntry()
{
    if (!ensureCentralDirInfo2())
        return false;
    return (m_entryInfo->m_dirEntry.storedUnixMode() & 0xF000) == 0xA000;
}

bool ZipEntryMapped::_get_IsAesEncrypted() { return ensureCentralDirInfo2() && m_entryInfo->m_encryption == 4; }

int ZipEntryMapped::_get_EncryptionKeyLen()
{
    return (ensureCentralDirInfo2() && m_entryInfo->m_encryption == 4) ? (int)m_entryInfo->m_keyLength : 0;
}

void ZipEntryMapped::_get_LocalFileDateTime2(VelmoraSysTime &out)
{
    if (!ensureCentralDirInfo2()) {
        out.getCurrentLocal();
        return;
    }
    out.fromDosDateTime(m_entryInfo->m_dirEntry.m_date, m_entryInfo->m_dirEntry.m_time, nullptr);
}

void ZipEntryMapped::_get_Comment(StringBuffer &out)
{
    if (m_comment) {
        out.append(*m_comment);
        return;
    }
    if (ensureCentralDirInfo2() && m_entryInfo->m_comment)
        out.append(*m_entryInfo->m_comment);
}

bool ZipEntryMapped::_isPasswordProtected(LogBase &log)
{
    (void)log;
    if (!ensureCentralDirInfo2())
        return false;
    const VMZ_DirectoryEntry2 &d = m_entryInfo->m_dirEntry;
    // WinZip AES entries are password protected as well.
    if (d.m_method == 99)
        return (d.m_flags & 0x0001) != 0 || m_entryInfo->m_encryption == 4;
    return (d.m_flags & 0x0001) != 0 && (d.m_flags & 0x0040) == 0;
}

bool ZipEntryMapped::_isWzAesEncrypted(LogBase &log)
{
    (void)log;
    return ensureCentralDirInfo2() && m_entryInfo->m_dirEntry.m_method == 99;
}

// ---------------- ZipEntryData ----------------

ZipEntryData::ZipEntryData() : m_compressionMethod(8) {}

ZipEntryData::~ZipEntryData() { m_data.clearWithDeallocate(); }

static ZipEntryData *newDataEntry(ZipSystem *zs, uint32_t zipId, const char *name)
{
    if (!zs)
        return nullptr;
    ZipEntryData *e = new (std::nothrow) ZipEntryData();
    if (!e)
        return nullptr;
    e->bindZipSystem(zs, zipId);
    e->m_entryType = 2;
    e->setAccessibleFlag(true);
    XString xn;
    xn.setFromUtf8(name ? name : "");
    e->put_FileName(xn);
    return e;
}

ZipEntryData *ZipEntryData::createDataZipEntryUtf8(ZipSystem *zs, uint32_t zipId, const char *name,
                                                   const unsigned char *data, unsigned n, LogBase &log)
{
    (void)log;
    ZipEntryData *e = newDataEntry(zs, zipId, name);
    if (!e)
        return nullptr;
    if (n && !e->m_data.append(data, n)) {
        delete e;
        return nullptr;
    }
    if (n && zs->m_zipx)
        e->m_compressionMethod = (uint8_t)zs->m_zipxMethod;
    return e;
}

ZipEntryData *ZipEntryData::createDataZipEntryTake(ZipSystem *zs, uint32_t zipId, const char *name, DataBuffer &data,
                                                   LogBase &log)
{
    (void)log;
    ZipEntryData *e = newDataEntry(zs, zipId, name);
    if (!e)
        return nullptr;
    e->m_data.takeData(data);
    if (e->m_data.getSize() && zs->m_zipx)
        e->m_compressionMethod = (uint8_t)zs->m_zipxMethod;
    return e;
}

uint32_t ZipEntryData::_get_Crc() { return ZipCRC::getCRC(m_data.getData2(), m_data.getSize(), nullptr); }

void ZipEntryData::_get_FileNameUtf8(StringBuffer &out) { ZipEntryBase::_get_FileNameUtf8(out); }

void ZipEntryData::_get_FileNameHex(StringBuffer &out) { ZipEntryBase::_get_FileNameHex(out); }

} // namespace velmora
