// The shared entry list.
#include "zip/ZipSystem.h"

#include <new>

#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "system/MemDataSource.h"
#include "system/Psdk.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipNameIndex.h"

namespace velmora {

ZipImage::ZipImage(uint32_t zipId) : m_md(MemoryData::createNewObject()), m_zipId(zipId) {}

ZipImage::~ZipImage()
{
    delete m_md;
    m_md = nullptr;
}

static ZipImage *newImage(uint32_t zipId)
{
    ZipImage *img = new (std::nothrow) ZipImage(zipId);
    if (img && !img->m_md) {
        delete img;
        img = nullptr;
    }
    return img;
}

ZipSystem::ZipSystem()
    : m_ignoreAccessDenied(true), m_caseSensitive(false), m_overwriteExisting(true), m_clearArchiveAttribute(false),
      m_discardPaths(false), m_zipx(false), m_textFlag(false), m_clearReadOnlyAttr(false), m_encryption(0),
      m_encryptKeyLength(128), m_oemCodePage((int)Psdk::getOemCodePage()), m_compressionLevel(6),
      m_maxExtractSize(kDefaultMaxExtractSize), m_zipxMethod(8),
      m_mainImage(nullptr), m_nameIndex(nullptr), m_noCompressExtensions(_vmHashMap::createNewObject(32)),
      m_nameIndexCaseSensitive(false), m_spareEntry(nullptr)
{
    m_pwdProtCharset.setFromUtf8("ansi");
    m_decryptPassword.setSecureX(true);
    m_encryptPassword.setSecureX(true);
    m_tempDir.setString(".");
    m_zipxDefaultAlg.setString("deflate");
    m_images.setOwnsObjects(true);
    m_entries.setOwnsObjects(true);
    static const char *const kStored[] = {"zip", "gif", "jpg", "gz", "rar", "jar", "tgz", "bz2", "z", "rpm", "msi", "png"};
    for (const char *ext : kStored)
        addNoCompressExtension(ext);
}

static void normalizeExtension(const char *ext, StringBuffer &out)
{
    out.setString(ext ? ext : "");
    out.trim2();
    StringBuffer noDots;
    for (unsigned i = 0; i < out.getSize(); ++i)
        if (out.charAt(i) != '.')
            noDots.appendChar(out.charAt(i));
    noDots.toLowerCase();
    out.setString(noDots);
}

void ZipSystem::addNoCompressExtension(const char *ext)
{
    CritSecExitor cs(this);
    StringBuffer key;
    normalizeExtension(ext, key);
    if (m_noCompressExtensions && !m_noCompressExtensions->hashContainsSb(key))
        m_noCompressExtensions->hashAddKey(key.getString());
}

void ZipSystem::removeNoCompressExtension(const char *ext)
{
    CritSecExitor cs(this);
    StringBuffer key;
    normalizeExtension(ext, key);
    if (m_noCompressExtensions)
        m_noCompressExtensions->hashDeleteSb(key);
}

bool ZipSystem::isNoCompressExtension(const char *ext)
{
    CritSecExitor cs(this);
    StringBuffer key;
    normalizeExtension(ext, key);
    return m_noCompressExtensions && m_noCompressExtensions->hashContainsSb(key);
}

ZipSystem::~ZipSystem()
{
    // A parked entry object holds no reference on the list: it goes with it.
    if (ClsZipEntry *spare = m_spareEntry.exchange(nullptr, std::memory_order_acq_rel))
        spare->deleteSelf();
    m_decryptPassword.secureClear();
    m_encryptPassword.secureClear();
    dropNameIndex();
    delete m_noCompressExtensions;
    m_noCompressExtensions = nullptr;
    m_entries.removeAllObjects();
    m_images.removeAllObjects();
    delete m_mainImage;
    m_mainImage = nullptr;
}

ZipSystem *ZipSystem::createNewZipSystem()
{
    ZipSystem *zs = new (std::nothrow) ZipSystem();
    if (zs)
        zs->incRefCount();
    return zs;
}

void ZipSystem::dropNameIndex()
{
    delete m_nameIndex;
    m_nameIndex = nullptr;
}

void ZipSystem::invalidateNameIndex()
{
    CritSecExitor cs(this);
    dropNameIndex();
}

int ZipSystem::numZipEntries()
{
    CritSecExitor cs(this);
    return m_entries.getSize();
}

ZipEntryBase *ZipSystem::zipEntryAt(unsigned index)
{
    CritSecExitor cs(this);
    if (index >= (unsigned)m_entries.getSize())
        return nullptr;
    ZipEntryBase *e = static_cast<ZipEntryBase *>(m_entries.elementAt((int)index));
    return (e && e->isValidEntry()) ? e : nullptr;
}

ZipEntryBase *ZipSystem::getZipEntry2(uint32_t entryId, unsigned &position)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = zipEntryAt(position);
    if (e && e->getEntryId() == entryId)
        return e;
    int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        e = zipEntryAt((unsigned)i);
        if (e && e->getEntryId() == entryId) {
            position = (unsigned)i;
            return e;
        }
    }
    return nullptr;
}

bool ZipSystem::getNextEntry2(unsigned position, uint32_t &nextId, unsigned &nextPosition)
{
    CritSecExitor cs(this);
    int n = m_entries.getSize();
    for (int i = (int)position + 1; i < n; ++i) {
        ZipEntryBase *e = zipEntryAt((unsigned)i);
        if (e && !e->isEmpty()) {
            nextId = e->getEntryId();
            nextPosition = (unsigned)i;
            return true;
        }
    }
    return false;
}

bool ZipSystem::getNextEntry(uint32_t entryId, unsigned position, uint32_t &nextId, unsigned &nextPosition)
{
    CritSecExitor cs(this);
    if (!getZipEntry2(entryId, position))
        return false;
    return getNextEntry2(position, nextId, nextPosition);
}

bool ZipSystem::insertZipEntry2(ZipEntryBase *entry)
{
    if (!entry)
        return false;
    CritSecExitor cs(this);
    dropNameIndex();
    if (!m_entries.appendPtr(entry)) {
        delete entry;
        return false;
    }
    return true;
}

bool ZipSystem::replaceEntry(ZipEntryBase *oldEntry, ZipEntryBase *newEntry)
{
    if (oldEntry == newEntry)
        return true;
    CritSecExitor cs(this);
    int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        if (m_entries.elementAt(i) == oldEntry) {
            newEntry->copyFrom(*oldEntry);
            m_entries.setAt(i, newEntry);
            dropNameIndex();
            return true;
        }
    }
    return false;
}

bool ZipSystem::removeZipEntry2(uint32_t entryId, unsigned position)
{
    CritSecExitor cs(this);
    if (!getZipEntry2(entryId, position))
        return false;
    dropNameIndex();
    VelmoraObject *o = m_entries.removeAt((int)position);
    delete o;
    return true;
}

void ZipSystem::clearEntries()
{
    CritSecExitor cs(this);
    dropNameIndex();
    m_entries.removeAllObjects();
}

void ZipSystem::clearZipSystem(LogBase &log)
{
    LogContextExitor ctx(log, "clearZipSystem");
    CritSecExitor cs(this);
    clearEntries();
    delete m_mainImage;
    m_mainImage = nullptr;
    m_images.removeAllObjects();
}

MemoryData *ZipSystem::newMemoryData(uint32_t zipId)
{
    CritSecExitor cs(this);
    delete m_mainImage;
    m_mainImage = newImage(zipId);
    return m_mainImage ? m_mainImage->m_md : nullptr;
}

MemoryData *ZipSystem::appendMemData(uint32_t zipId)
{
    CritSecExitor cs(this);
    ZipImage *img = newImage(zipId);
    if (!img)
        return nullptr;
    if (!m_images.appendPtr(img)) {
        delete img;
        return nullptr;
    }
    return img->m_md;
}

MemoryData *ZipSystem::getMappedZipMemory(uint32_t zipId)
{
    CritSecExitor cs(this);
    if (m_mainImage && m_mainImage->m_zipId == zipId)
        return m_mainImage->m_md;
    int n = m_images.getSize();
    for (int i = 0; i < n; ++i) {
        ZipImage *img = static_cast<ZipImage *>(m_images.elementAt(i));
        if (img && img->m_zipId == zipId)
            return img->m_md;
    }
    return nullptr;
}

bool ZipSystem::buildNameIndex(bool caseSensitive)
{
    dropNameIndex();
    int n = m_entries.getSize();
    m_nameIndex = new (std::nothrow) ZipNameIndex();
    if (!m_nameIndex || !m_nameIndex->init((unsigned)n)) {
        dropNameIndex();
        return false;
    }
    m_nameIndexCaseSensitive = caseSensitive;
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = zipEntryAt((unsigned)i);
        if (!e)
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        ZipEntryBase::normalizeLookupName(name);
        if (!caseSensitive)
            name.toLowerCase();
        if (!m_nameIndex->add(name.getString(), name.getSize(), (unsigned)i, e->getEntryId())) {
            dropNameIndex();
            return false;
        }
    }
    m_nameIndex->commit();
    return true;
}

int ZipSystem::findEntryByName(const StringBuffer &nameIn, bool caseSensitive, LogBase &log, uint32_t *entryId)
{
    StringBuffer want;
    want.append(nameIn);
    ZipEntryBase::normalizeLookupName(want);
    return findNormalizedName(want, caseSensitive, log, entryId);
}

int ZipSystem::findNormalizedName(StringBuffer &want, bool caseSensitive, LogBase &log, uint32_t *entryId)
{
    CritSecExitor cs(this);
    if ((m_nameIndex && m_nameIndexCaseSensitive == caseSensitive) || buildNameIndex(caseSensitive)) {
        if (!caseSensitive)
            want.toLowerCase();
        return m_nameIndex->find(want.getString(), want.getSize(), entryId);
    }
    // No index (memory ran out): scan.
    bool verbose = log.m_verboseLogging;
    StringBuffer name;
    int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = zipEntryAt((unsigned)i);
        if (!e)
            continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        ZipEntryBase::normalizeLookupName(name);
        if (verbose)
            log.LogDataSb("checking", name);
        if (caseSensitive ? name.equals(want) : name.equalsIgnoreCase(want)) {
            if (entryId)
                *entryId = e->getEntryId();
            return i;
        }
    }
    return -1;
}

void ZipSystem::initializeEncryptionProp(LogBase &log)
{
    CritSecExitor cs(this);
    bool verbose = log.m_verboseLogging;
    m_encryption = 0;
    int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = static_cast<ZipEntryBase *>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry())
            break;
        if (e->_get_IsDirectory())
            continue;
        if (e->_isWzAesEncrypted(log)) {
            m_encryption = 4;
            if (verbose)
                log.LogInfo("This zip is AES encrypted.");
        } else if (e->_isPasswordProtected(log)) {
            m_encryption = 5;
            if (verbose)
                log.LogInfo("This zip is password protected.");
        } else if (verbose) {
            log.LogInfo("The 1st non-directory entry in this zip is not encrypted.");
        }
        break;
    }
}

} // namespace velmora
