#include "zip/PeImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "zip/ExeIcons.h"

namespace velmora {

namespace {

const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const int kDirResource = 2;
const int kDirSecurity = 4;
const int kDirBaseReloc = 5;

uint32_t alignUp(uint32_t v, uint32_t a) { return a ? (uint32_t)(((uint64_t)v + a - 1) / a * a) : v; }

void patch32(DataBuffer &b, uint64_t off, uint32_t v)
{
    unsigned char *p = b.getDataAt2((unsigned)off);
    if (!p || off + 4 > b.getSize())
        return;
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

bool writeAllFd(int fd, const unsigned char *p, size_t n)
{
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

} // namespace

ExeImage::ExeImage()
    : m_base(nullptr), m_size(0), m_map(nullptr), m_pe32Plus(false), m_ntOff(0), m_optOff(0), m_optSize(0),
      m_dirOff(0), m_numDirs(0), m_numSections(0), m_sectionsOff(0), m_rsrcIndex(-1), m_root(nullptr)
{
}

ExeImage::~ExeImage()
{
    delete m_root;
    if (m_map)
        munmap(m_map, (size_t)m_size);
}

uint32_t ExeImage::rd32(uint64_t off) const
{
    if (off + 4 > m_size)
        return 0;
    const unsigned char *p = m_base + off;
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t ExeImage::rd16(uint64_t off) const
{
    if (off + 2 > m_size)
        return 0;
    return (uint16_t)(m_base[off] | m_base[off + 1] << 8);
}

ExeImage *ExeImage::loadUtf8(const char *path, LogBase &log)
{
    LogContextExitor ctx(log, "loadExe");
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        log.LogError("Failed to open the executable.");
        log.LogData("filename", path ? path : "");
        return nullptr;
    }
    if (st.st_size < 64 || st.st_size > 0x7FFFFFFF) {
        close(fd);
        log.LogError("Failed to find DOS signature");
        log.LogData("filename", path);
        return nullptr;
    }
    void *map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        log.LogError("Failed to map view of file");
        log.LogData("filename", path);
        return nullptr;
    }
    ExeImage *img = new ExeImage();
    img->m_map = map;
    img->m_base = (const unsigned char *)map;
    img->m_size = (uint64_t)st.st_size;
    if (!img->parse(log)) {
        log.LogData("filename", path);
        delete img;
        return nullptr;
    }
    return img;
}

ExeImage *ExeImage::loadMemory(const unsigned char *data, unsigned n, LogBase &log)
{
    ExeImage *img = new ExeImage();
    img->m_mem.append(data, n);
    img->m_base = img->m_mem.getData2();
    img->m_size = img->m_mem.getSize();
    if (!img->m_base || !img->parse(log)) {
        if (!img->m_base)
            log.LogError("Failed to find DOS signature");
        delete img;
        return nullptr;
    }
    return img;
}

ExeImage *ExeImage::loadThisImage(LogBase &log, StringBuffer &path)
{
    path.clear();
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        log.LogError("Failed to get the running program's file name.");
        return nullptr;
    }
    buf[n] = 0;
    path.append(buf);
    unsigned char head[4] = {0};
    int fd = open(buf, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (read(fd, head, 4) != 4)
            memset(head, 0, 4);
        close(fd);
    }
    if (memcmp(head, "\x7f" "ELF", 4) == 0) {
        log.LogError("The running program is an ELF executable, not a Windows executable: it has no resources.");
        log.LogDataSb("filename", path);
        return nullptr;
    }
    return loadUtf8(buf, log);
}

bool ExeImage::parse(LogBase &log)
{
    if (m_size < 64 || m_base[0] != 'M' || m_base[1] != 'Z') {
        log.LogError("Failed to find DOS signature");
        return false;
    }
    m_ntOff = rd32(60);
    if ((uint64_t)m_ntOff + 24 > m_size || memcmp(m_base + m_ntOff, "PE\0\0", 4) != 0) {
        log.LogError("Failed to find NT header");
        return false;
    }
    m_numSections = rd16(m_ntOff + 6);
    m_optSize = rd16(m_ntOff + 20);
    m_optOff = m_ntOff + 24;
    uint16_t magic = rd16(m_optOff);
    if (magic == kMagicPe32)
        m_pe32Plus = false;
    else if (magic == kMagicPe32Plus)
        m_pe32Plus = true;
    else {
        log.LogError("Unknown optional header magic (neither PE32 nor PE32+).");
        log.LogDataLong("magic", magic);
        return false;
    }
    uint32_t dirStart = m_pe32Plus ? 112 : 96;
    if (m_optSize < dirStart || (uint64_t)m_optOff + m_optSize > m_size) {
        log.LogError("Optional header is truncated.");
        return false;
    }
    m_numDirs = rd32(m_optOff + dirStart - 4);
    uint32_t fit = (m_optSize - dirStart) / 8;
    if (m_numDirs > fit)
        m_numDirs = fit;
    m_dirOff = m_optOff + dirStart;
    m_sectionsOff = (uint64_t)m_optOff + m_optSize;
    if (m_numSections == 0 || m_sectionsOff + 40ULL * m_numSections > m_size) {
        log.LogError("Section table lies outside the file.");
        return false;
    }
    uint32_t rva = getDirEntryRVA(kDirResource), rsize = getDirEntrySize(kDirResource);
    if (rva == 0) {
        log.LogError("rva is NULL");
        log.LogError("Failed to build resource tree..");
        return false;
    }
    for (uint32_t i = 0; i < m_numSections; ++i) {
        uint64_t h = sectionHeaderOff((int)i);
        uint32_t va = rd32(h + 12), vs = rd32(h + 8), raw = rd32(h + 16);
        uint32_t span = vs ? vs : raw;
        if (rva >= va && rva - va < span) {
            m_rsrcIndex = (int)i;
            break;
        }
    }
    if (m_rsrcIndex < 0) {
        log.LogError("prd is NULL");
        log.LogError("Failed to build resource tree..");
        return false;
    }
    uint64_t h = sectionHeaderOff(m_rsrcIndex);
    uint32_t va = rd32(h + 12), raw = rd32(h + 16), rawOff = rd32(h + 20);
    uint64_t start = (uint64_t)rawOff + (rva - va);
    uint64_t end = (uint64_t)rawOff + raw;
    if (end > m_size)
        end = m_size;
    if (start >= end) {
        log.LogError("Resource section lies outside the file.");
        log.LogError("Failed to build resource tree..");
        return false;
    }
    (void)rsize;
    m_root = ExeResource::loadTree(m_base + start, (uint32_t)(end - start), rva, *this, log);
    if (!m_root) {
        log.LogError("Failed to build resource tree..");
        return false;
    }
    return true;
}

uint32_t ExeImage::getDirEntryRVA(int i) const
{
    return (i >= 0 && (uint32_t)i < m_numDirs) ? rd32(m_dirOff + 8ULL * i) : 0;
}

uint32_t ExeImage::getDirEntrySize(int i) const
{
    return (i >= 0 && (uint32_t)i < m_numDirs) ? rd32(m_dirOff + 8ULL * i + 4) : 0;
}

const unsigned char *ExeImage::mapRva(uint32_t rva, uint32_t len) const
{
    for (uint32_t i = 0; i < m_numSections; ++i) {
        uint64_t h = sectionHeaderOff((int)i);
        uint32_t va = rd32(h + 12), vs = rd32(h + 8), raw = rd32(h + 16), rawOff = rd32(h + 20);
        uint32_t span = vs ? vs : raw;
        if (rva < va || rva - va >= span)
            continue;
        uint64_t rel = rva - va;
        if (rel + len > raw)
            return nullptr;
        uint64_t off = (uint64_t)rawOff + rel;
        if (off + len > m_size)
            return nullptr;
        return m_base + off;
    }
    return nullptr;
}

bool ExeImage::writeImage(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "writeExe");
    out.clear();
    if (!m_root || !m_root->isValid()) {
        log.LogError("m_pResources is invalid.");
        return false;
    }
    uint32_t secAlign = rd32(m_optOff + 32), fileAlign = rd32(m_optOff + 36);
    if (secAlign == 0 || fileAlign == 0 || (secAlign & (secAlign - 1)) || (fileAlign & (fileAlign - 1))) {
        log.LogError("Section or file alignment is not a power of two.");
        return false;
    }
    uint64_t rh = sectionHeaderOff(m_rsrcIndex);
    uint32_t rVa = rd32(rh + 12), rRawOff = rd32(rh + 20);
    if (getDirEntryRVA(kDirResource) != rVa) {
        log.LogError("The resource directory does not start its section.");
        return false;
    }
    if (rRawOff < m_sectionsOff + 40ULL * m_numSections || rRawOff > m_size) {
        log.LogError("Resource section data lies outside the file.");
        return false;
    }
    // Only a base-relocation section may follow the resource section: nothing but data
    // directory 5 refers into it, so it can move. Any other would need fix-ups.
    uint32_t relocRva = getDirEntryRVA(kDirBaseReloc);
    uint64_t oldEnd = 0;
    for (uint32_t i = 0; i < m_numSections; ++i) {
        uint64_t h = sectionHeaderOff((int)i);
        uint32_t va = rd32(h + 12), vs = rd32(h + 8), raw = rd32(h + 16), rawOff = rd32(h + 20);
        if (raw && (uint64_t)rawOff + raw > oldEnd)
            oldEnd = (uint64_t)rawOff + raw;
        if ((int)i == m_rsrcIndex || (va < rVa && (rawOff < rRawOff || raw == 0)))
            continue;
        bool isReloc = relocRva >= va && relocRva - va < (vs ? vs : raw) && memcmp(m_base + h, ".reloc", 6) == 0;
        if (!isReloc || va < rVa || (raw && rawOff < rRawOff)) {
            char name[9] = {0};
            memcpy(name, m_base + h, 8);
            log.LogError("A section follows the resource section and cannot be moved without fix-ups.");
            log.LogData("section_name", name);
            return false;
        }
        for (int d = 0; d < (int)m_numDirs; ++d) {
            uint32_t drva = getDirEntryRVA(d);
            if (d != kDirBaseReloc && d != kDirSecurity && drva && drva >= va && drva - va < (vs ? vs : raw)) {
                log.LogError("A data directory refers into a section that has to move.");
                log.LogDataLong("directory", d);
                return false;
            }
        }
    }
    if (oldEnd > m_size)
        oldEnd = m_size;

    DataBuffer sec;
    if (!m_root->writeSection(rVa, sec, log))
        return false;
    uint32_t secSize = sec.getSize();
    uint32_t vsize = (secSize + 7) & ~7U;
    uint32_t rawSize = alignUp(vsize, secAlign);

    out.append(m_base, rRawOff);
    out.append(sec);
    out.appendCharN('X', rawSize - secSize);
    patch32(out, rh + 8, vsize);
    patch32(out, rh + 16, rawSize);
    uint32_t nextVa = rVa + alignUp(vsize, secAlign);
    for (uint32_t i = 0; i < m_numSections; ++i) {
        uint64_t h = sectionHeaderOff((int)i);
        uint32_t va = rd32(h + 12), vs = rd32(h + 8), raw = rd32(h + 16), rawOff = rd32(h + 20);
        if (va <= rVa)
            continue;
        out.appendCharN(0, alignUp(out.getSize(), fileAlign) - out.getSize());
        if (raw) {
            if ((uint64_t)rawOff + raw > m_size) {
                log.LogError("Failed to write section data");
                return false;
            }
            patch32(out, h + 20, out.getSize());
            out.append(m_base + rawOff, raw);
        }
        patch32(out, h + 12, nextVa);
        if (relocRva >= va && relocRva - va < (vs ? vs : raw))
            patch32(out, m_dirOff + 8ULL * kDirBaseReloc, relocRva - va + nextVa);
        nextVa += alignUp(vs ? vs : raw, secAlign);
    }
    patch32(out, m_optOff + 56, nextVa);  // size of image
    patch32(out, m_dirOff + 8ULL * kDirResource, rVa);
    patch32(out, m_dirOff + 8ULL * kDirResource + 4, secSize);
    // The overlay (an appended archive, say) follows; a signature at its end is dropped with
    // the security directory, since it no longer matches.
    uint64_t overlayEnd = m_size;
    if (m_numDirs > (uint32_t)kDirSecurity) {
        uint32_t sOff = getDirEntryRVA(kDirSecurity), sLen = getDirEntrySize(kDirSecurity);
        if (sOff && sOff >= oldEnd && (uint64_t)sOff + sLen == m_size)
            overlayEnd = sOff;
        patch32(out, m_dirOff + 8ULL * kDirSecurity, 0);
        patch32(out, m_dirOff + 8ULL * kDirSecurity + 4, 0);
    }
    if (overlayEnd > oldEnd)
        out.append(m_base + oldEnd, (unsigned)(overlayEnd - oldEnd));
    return true;
}

bool ExeImage::writeImageUtf8(const char *path, LogBase &log)
{
    if (!path || !*path)
        return false;
    DataBuffer img;
    if (!writeImage(img, log))
        return false;
    StringBuffer tmp;
    tmp.append(path);
    tmp.append(".vmtmpXXXXXX");
    char *t = strdup(tmp.getString());
    if (!t)
        return false;
    int fd = mkstemp(t);
    if (fd < 0) {
        log.LogError("Failed to create a temporary file beside the executable.");
        log.LogData("filename", path);
        free(t);
        return false;
    }
    struct stat st;
    mode_t mode = (stat(path, &st) == 0) ? (st.st_mode & 07777) : 0755;
    bool ok = writeAllFd(fd, img.getData2(), img.getSize()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(t, path) != 0) {
        log.LogError(ok ? "Failed to move EXE file" : "Failed to write the executable.");
        log.LogData("fromFilename", t);
        log.LogData("toFilename", path);
        unlink(t);
        free(t);
        return false;
    }
    free(t);
    return true;
}

bool ExeImage::addNamedResource(const char *name, const unsigned char *bytes, unsigned length, LogBase *log)
{
    if (!m_root) {
        if (log)
            log->LogError("Resources pointer is NULL (3)");
        return false;
    }
    return m_root->addNamedResource(name, bytes, length);
}

bool ExeImage::addNamedResourceUtf8(const char *name, const char *filePath, LogBase *log)
{
    if (!m_root) {
        if (log)
            log->LogError("Resources pointer is NULL (1)");
        return false;
    }
    return m_root->addNamedResourceFile(name, filePath);
}

void ExeImage::addEncryptedNamedResourceUtf8(const char *name, const char *filePath, const char *password,
                                             int keyLength, LogBase *log)
{
    if (!m_root) {
        if (log)
            log->LogError("Resources pointer is NULL (2)");
        return;
    }
    m_root->addEncryptedNamedResourceFile(name, filePath, password, keyLength);
}

namespace {

const uint16_t kRtDialog = 5;

ExeResource *dialogDir(ExeResource *root)
{
    if (!root)
        return nullptr;
    for (int i = 0; i < root->numIdEntries(); ++i) {
        ExeResource *t = root->getIdEntry(i);
        if (t->isDirectory() && !t->hasName() && t->getID() == kRtDialog)
            return t;
    }
    return nullptr;
}

} // namespace

bool ExeImage::replaceIconUtf8(const char *icoPath, int groupIndex, LogBase &log)
{
    if (!m_root || !m_root->isValid()) {
        log.LogError("m_pResources is invalid. (1)");
        return false;
    }
    if (!ExeIcons::replaceIconUtf8(*m_root, icoPath, groupIndex, log))
        return false;
    if (!m_root->isValid()) {
        log.LogError("m_pResources is invalid. (2)");
        return false;
    }
    return true;
}

bool ExeImage::extractIcons(std::vector<DataBuffer> &out)
{
    return m_root && ExeIcons::extractIcons(*m_root, out);
}

int ExeImage::get_NumDialogs() const
{
    ExeResource *d = dialogDir(m_root);
    return d ? d->numIdEntries() : 0;
}

bool ExeImage::GetDialog(int index, XString &text) const
{
    ExeResource *d = dialogDir(m_root);
    ExeResource *dlg = d ? d->getIdEntry(index) : nullptr;
    ExeResource *leaf = dlg ? dlg->firstLeaf() : nullptr;
    if (!leaf)
        return false;
    DataBuffer data;
    leaf->leafData(data);
    if (data.getSize() <= 2)
        return false;
    return text.appendUtf16N_le(data.getData2(), data.getSize() / 2 - 1);
}

bool ExeImage::ReplaceDialog(int index, XString &text)
{
    (void)text;
    return m_root && m_root->ReplaceDialog(index, nullptr);
}

bool ExeImage::ReplaceDialogById(int id, XString &text)
{
    (void)text;
    return m_root && m_root->ReplaceDialogById(id, nullptr);
}

void ExeImage::removeNamedResource(const char *name)
{
    if (m_root && name)
        m_root->removeNamedResource(name);
}

bool ExeImage::getNamedResourceData(const char *name, const unsigned char *&data, unsigned &size)
{
    data = nullptr;
    size = 0;
    return m_root && m_root->getNamedResourceData(name, data, size);
}

} // namespace velmora
