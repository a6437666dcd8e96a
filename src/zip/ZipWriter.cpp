// Writing a whole archive from the shared entry list.
#include "zip/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compress/ByteSink.h"
#include "compress/Crc32.h"
#include "compress/Bzip2.h"
#include "compress/Deflate.h"
#include "compress/Lzma.h"
#include "compress/PpmdI1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"
#include "system/OsRandom.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "zip/ZipEntry.h"
#include "zip/ZipEntryFile.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSystem.h"

namespace velmora {

// ---------------- sinks ----------------

bool ZipWriteSink::write(const unsigned char *p, unsigned n, LogBase &log)
{
    // An empty write succeeds at once, before the limit test and without reaching sinkWrite, so
    // callers can pass empty buffers such as an unused encryption header.
    if (n == 0)
        return true;
    // A negative m_failAfter switches the limit off. Otherwise a write that would cross it is
    // refused whole: with a limit of 100 and m_pos at 90, 20 bytes give 110 and nothing is
    // written.
    if (m_failAfter >= 0 && m_pos + n > (uint64_t)m_failAfter) {
        log.LogError("Output failed.");
        return false;
    }
    if (!sinkWrite(p, n, log))
        return false;
    // Advanced only after the bytes were accepted. The offsets stored in the archive's records
    // come from this count, so output that bypasses write() would make them wrong.
    m_pos += n;
    return true;
}

// Default for sinks that can only append. streamEntry has to rewrite its local header, so a
// streamed file entry fails on a sink that does not override this.
bool ZipWriteSink::patch(uint64_t, const unsigned char *, unsigned, LogBase &log)
{
    log.LogError("The output cannot seek back.");
    return false;
}

// The archive may be appended to a buffer that already holds data. m_base keeps the starting size,
// and archive positions count from there: with 100 bytes present, position 30 is buffer index 130.
ZipWriteSinkMem::ZipWriteSinkMem(DataBuffer &out) : m_out(out), m_base(out.getSize()) {}

bool ZipWriteSinkMem::patch(uint64_t pos, const unsigned char *p, unsigned n, LogBase &log)
{
    if (pos + n > position() || !n) {
        log.LogError("Output failed.");
        return n == 0;
    }
    memcpy(m_out.getData2() + m_base + pos, p, n);
    return true;
}

bool ZipWriteSinkFile::patch(uint64_t pos, const unsigned char *p, unsigned n, LogBase &log)
{
    bool ok = m_fp && pos + n <= position() && fseeko(m_fp, (off_t)pos, SEEK_SET) == 0 &&
              fwrite(p, 1, n, m_fp) == n;
    // The seek back to the end runs even when the patch failed, because ok is tested last. Without
    // it the next write would overwrite data after the patched header instead of appending.
    ok = m_fp && fseeko(m_fp, 0, SEEK_END) == 0 && ok;
    if (!ok)
        log.LogError("Output failed.");
    return ok;
}

bool ZipWriteSink::writeDb(const DataBuffer &db, LogBase &log) { return write(db.getData2(), db.getSize(), log); }

bool ZipWriteSinkMem::sinkWrite(const unsigned char *p, unsigned n, LogBase &log)
{
    if (!m_out.append(p, n)) {
        log.LogError("Out of memory writing the archive.");
        return false;
    }
    return true;
}

ZipWriteSinkFile::ZipWriteSinkFile() : m_fp(nullptr) {}

ZipWriteSinkFile::~ZipWriteSinkFile() { discard(); }

// Writes go to a temporary file beside the target, and the target stays untouched until commit.
// Sharing the directory keeps both names on one file system, which rename needs. An unfinished
// earlier file of this sink is dropped first.
bool ZipWriteSinkFile::create(const char *targetUtf8, LogBase &log)
{
    discard();
    m_target.setString(targetUtf8);
    m_tempPath.setString(targetUtf8);
    m_tempPath.append(".vmz_XXXXXX");
    // mkstemp replaces the X characters inside m_tempPath itself, so the string then holds the
    // real name for the later rename or unlink.
    int fd = mkstemp((char *)m_tempPath.getString());
    if (fd < 0) {
        log.LogError("Failed to create output file.");
        log.LogDataSb("tempZipPath", m_tempPath);
        m_tempPath.clear();
        return false;
    }
    struct stat st;
    // mkstemp creates the file readable by its owner only. An existing target passes on its
    // permission bits; a new one gets 0644.
    fchmod(fd, stat(targetUtf8, &st) == 0 ? (st.st_mode & 07777) : 0644);
    m_fp = fdopen(fd, "wb");
    if (!m_fp) {
        close(fd);
        unlink(m_tempPath.getString());
        m_tempPath.clear();
        log.LogError("Failed to create output file.");
        return false;
    }
    return true;
}

bool ZipWriteSinkFile::sinkWrite(const unsigned char *p, unsigned n, LogBase &log)
{
    if (!m_fp || fwrite(p, 1, n, m_fp) != n) {
        log.LogError("Output failed.");
        return false;
    }
    return true;
}

// Makes the temporary file the target. The data is flushed and synced before the rename, so the
// target name never points at content that was not yet handed to the disk. Until the rename
// succeeds the old target is intact, and each failure after the first test removes the temporary
// file.
bool ZipWriteSinkFile::commit(LogBase &log)
{
    if (!m_fp)
        return false;
    bool ok = fflush(m_fp) == 0 && fsync(fileno(m_fp)) == 0;
    // fclose stands first so that it runs even after a failed flush; the stream is gone either
    // way, and m_fp is cleared so that discard does not close it twice.
    ok = (fclose(m_fp) == 0) && ok;
    m_fp = nullptr;
    if (!ok) {
        log.LogError("Output failed.");
        discard();
        return false;
    }
    if (rename(m_tempPath.getString(), m_target.getString()) != 0) {
        log.LogError("Unable to replace the existing zip with the new zip.");
        discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

// Can be called in any state and more than once: an open stream is closed, and a remaining
// temporary file is deleted. After a successful commit both members are empty, so the destructor's
// call leaves the finished archive alone.
void ZipWriteSinkFile::discard()
{
    if (m_fp) {
        fclose(m_fp);
        m_fp = nullptr;
    }
    if (m_tempPath.getSize()) {
        unlink(m_tempPath.getString());
        m_tempPath.clear();
    }
}

// ---------------- records ----------------

static void currentDosTime(uint16_t &dosDate, uint16_t &dosTime)
{
    time_t t = time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    // Years count from 1980 while tm_year counts from 1900, and tm_mon starts at 0. For 15 March
    // 2024: 44 << 9 is 22528, 3 << 5 is 96, plus 15 gives 22639 (0x586F).
    dosDate = (uint16_t)(((tmv.tm_year - 80) << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
    // Only five bits are left for the seconds, so they are halved and odd ones are lost. 13:45:30
    // gives 26624 + 1440 + 15 = 28079 (0x6DAF).
    dosTime = (uint16_t)((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
}

static bool isAscii(const StringBuffer &s)
{
    const unsigned char *p = (const unsigned char *)s.getString();
    for (unsigned i = 0; i < s.getSize(); ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

// What one entry contributes to the records.
struct EntryRecord {
    // The high byte 3 names Unix as the host system, which tells readers that the upper half of
    // externalAttr holds a Unix mode.
    uint16_t versionMadeBy = (3 << 8) | 63;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compSize = 0;
    uint64_t uncompSize = 0;
    uint16_t internalAttr = 0;
    uint32_t externalAttr = 0;
    StringBuffer name;
    StringBuffer comment;
    DataBuffer extraCommon; // extra fields other than ZIP64 (the AES field)
};

// Appends the fixed header, the name and the extra fields. The lengths in the fixed part are
// computed beforehand and must equal the bytes appended after it, or readers would look for the
// data at the wrong place.
static void appendLocalHeader(DataBuffer &out, const EntryRecord &r, bool force)
{
    VMZ_FileHeader2 h;
    h.m_flags = r.flags;
    h.m_method = r.method;
    h.m_time = r.dosTime;
    h.m_date = r.dosDate;
    h.m_crc = r.crc;
    h.m_compressedSize = r.compSize;
    h.m_uncompressedSize = r.uncompSize;
    bool zip64 = h.needsZip64(force);
    // ZIP64 raises the needed version to 45 but never lowers a higher one, such as the 51 of an
    // AES entry.
    h.m_versionNeeded = zip64 && r.versionNeeded < 45 ? 45 : r.versionNeeded;
    h.m_nameLen = (uint16_t)r.name.getSize();
    // The 20 bytes are the ZIP64 field: 2 for the id, 2 for the length, and 8 for each of the two
    // sizes.
    h.m_extraLen = (uint16_t)((zip64 ? 20 : 0) + r.extraCommon.getSize());
    h.PackToDb(out, force);
    out.append(r.name.getString(), r.name.getSize());
    if (zip64) {
        // Both sizes, as the local header's ZIP64 field always holds them.
        zipAppendLe16(out, 0x0001);
        zipAppendLe16(out, 16);
        zipAppendLe64(out, r.uncompSize);
        zipAppendLe64(out, r.compSize);
    }
    out.append(r.extraCommon);
}

// Unlike the local header's fixed 20 bytes, the ZIP64 field here has a variable length, which
// needsZip64 returns in z64len. The same force value must go to needsZip64, PackToDb and
// appendZip64Field, so that the announced length and the bytes written agree.
static void appendCentralRecord(DataBuffer &out, const EntryRecord &r, uint64_t localOffset, bool force)
{
    VMZ_DirectoryEntry2 d;
    d.m_versionMadeBy = r.versionMadeBy;
    d.m_flags = r.flags;
    d.m_method = r.method;
    d.m_time = r.dosTime;
    d.m_date = r.dosDate;
    d.m_crc = r.crc;
    d.m_compressedSize = r.compSize;
    d.m_uncompressedSize = r.uncompSize;
    d.m_localHeaderOffset = localOffset;
    d.m_internalAttr = r.internalAttr;
    d.m_externalAttr = r.externalAttr;
    unsigned z64len = 0;
    bool zip64 = d.needsZip64(z64len, force);
    d.m_versionNeeded = zip64 && r.versionNeeded < 45 ? 45 : r.versionNeeded;
    d.m_nameLen = (uint16_t)r.name.getSize();
    d.m_extraLen = (uint16_t)(z64len + r.extraCommon.getSize());
    d.m_commentLen = (uint16_t)r.comment.getSize();
    d.PackToDb(out, force);
    out.append(r.name.getString(), r.name.getSize());
    d.appendZip64Field(out, force);
    out.append(r.extraCommon);
    out.append(r.comment.getString(), r.comment.getSize());
}

// A new entry's time: its own when set, else now.
static void newEntryTime(ZipEntryBase &e, EntryRecord &r)
{
    if (e.m_hasDosDateTime) {
        r.dosTime = e.m_dosTime;
        r.dosDate = e.m_dosDate;
    } else {
        currentDosTime(r.dosDate, r.dosTime);
    }
}

// The UTF-8 flag when the name or comment needs it; false for a name no header can hold.
static bool checkNameAndFlags(EntryRecord &r, LogBase &log)
{
    // Both strings are UTF-8 here, and one byte of 0x80 or more in either sets the flag. Pure
    // ASCII leaves it clear, as the bytes then read the same in either encoding.
    if (!isAscii(r.name) || !isAscii(r.comment))
        r.flags |= 0x0800;
    if (r.name.getSize() > 0xFFFF) {
        log.LogError("Entry name too long.");
        return false;
    }
    return true;
}

// The data descriptor after an entry's data: 64-bit sizes when the entry is ZIP64.
static void appendDataDescriptor(DataBuffer &dd, const EntryRecord &r, bool zip64)
{
    zipAppendLe32(dd, 0x08074B50);
    zipAppendLe32(dd, r.crc);
    if (zip64) {
        zipAppendLe64(dd, r.compSize);
        zipAppendLe64(dd, r.uncompSize);
    } else {
        zipAppendLe32(dd, (uint32_t)r.compSize);
        zipAppendLe32(dd, (uint32_t)r.uncompSize);
    }
}

static void appendAesExtra(DataBuffer &out, unsigned vendorVersion, int keyLength, unsigned actualMethod)
{
    zipAppendLe16(out, 0x9901);
    // Seven bytes follow: vendor version 2, the letters AE 2, key strength 1, and the real
    // compression method 2. The method field of the header itself says 99 for such entries.
    zipAppendLe16(out, 7);
    zipAppendLe16(out, vendorVersion);
    out.appendChar('A');
    out.appendChar('E');
    out.appendChar((unsigned char)WinZipAes::modeForKeyLength(keyLength));
    zipAppendLe16(out, actualMethod);
}

// ---------------- entries ----------------

// bzip2 (12), LZMA (14: the zip header of SDK version and property size in front of the
// properties and data, no end marker) and PPMd I rev. 1 (98: the property word in front).
static bool compressOther(int method, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    if (method == 12) {
        DataBufferSink sink(out);
        return VelmoraBzip2::compressMem(in.getData2(), in.getSize(), sink, log);
    }
    if (method == 14) {
        const unsigned char hdr[4] = {9, 20, 5, 0};
        out.append(hdr, 4);
        return LzmaCodec::lzmaEncodeMem(in.getData2(), in.getSize(), out, log);
    }
    const int order = 6, memMb = 16, restore = 0;
    zipAppendLe16(out, PpmdI1Platform::zipPropertyWord(order, memMb, restore));
    PpmdI1Platform ppmd;
    return ppmd.EncodeDb(restore, order, memMb, in, out, (ProgressMonitor *)nullptr, log);
}

// A new salt, the key from the password, and the salt and password verifier appended to head.
bool ZipArchiveWriter::startAes(WinZipAes &aes, DataBuffer &head)
{
    unsigned saltLen = WinZipAes::saltLenForKeyLength(m_aesKeyLength);
    unsigned char salt[16], verifier[2];
    if (!_vmOsRandom::fillRandomBytes(salt, saltLen)) {
        m_log.LogError("No random bytes for the encryption salt.");
        return false;
    }
    const char *pwd = m_password.getUtf8();
    unsigned pwdLen = (unsigned)strlen(pwd);
    if (pwdLen > WinZipAes::kMaxPassword) {
        m_log.LogError("Password too long for WinZip AES.");
        return false;
    }
    if (!aes.fcrypt_init(WinZipAes::modeForKeyLength(m_aesKeyLength), (const unsigned char *)pwd, pwdLen, salt,
                         verifier, m_log))
        return false;
    return head.append(salt, saltLen) && head.append(verifier, 2);
}

// Replaces data with its encrypted form, so data must already be compressed and crc must be that
// of the plain bytes. Mode 1 adds 12 bytes in front; any other mode is written as AES, with salt
// and verifier in front and the MAC behind. After a false return data may already be encrypted in
// place and cannot be used.
bool ZipArchiveWriter::encryptData(DataBuffer &data, uint32_t crc, uint16_t &method, uint16_t &flags,
                                   DataBuffer &extra)
{
    if (m_encryptMode == 1) {
        PwdProtect pp;
        unsigned char hdr[12];
        // cryptHeader must come before encodeBuffer on the same object: the cipher's state runs on
        // from the header into the data, and a reader decrypts them in that order.
        pp.cryptHeader("ansi", m_password, crc, hdr, m_log);
        pp.encodeBuffer(data.getData2(), data.getSize());
        DataBuffer out;
        if (!out.append(hdr, 12) || !out.append(data))
            return false;
        data.takeData(out);
        flags |= 1;
        return true;
    }
    WinZipAes aes;
    unsigned char mac[WinZipAes::kMacLen];
    DataBuffer out;
    if (!startAes(aes, out))
        return false;
    aes.fcrypt_encrypt(data.getData2(), data.getSize());
    aes.fcrypt_end(mac);
    if (!out.append(data) || !out.append(mac, WinZipAes::kMacLen))
        return false;
    data.takeData(out);
    // The extra field has to record the real compression method, so it is built before method is
    // overwritten with 99.
    appendAesExtra(extra, 2, m_aesKeyLength, method);
    method = 99;
    flags |= 1;
    return true;
}

// The stand-by for m_opener, with the same parameters; the context pointer is not used. The caller
// owns the returned source and deletes it. notFound is only set on failure and separates a missing
// file from an unreadable one.
static _vmDataSource *openFileSource(const StringBuffer &localPath, long long &size, bool &notFound, void *,
                                     LogBase &log)
{
    _vmFileDataSource *f = new _vmFileDataSource();
    if (!f->openDataSourceFileUtf8(localPath.getString(), log)) {
        notFound = f->m_openFailedNotFound;
        log.LogError(notFound ? "File not found." : "File cannot be read.");
        log.LogDataSb("path", localPath);
        delete f;
        return nullptr;
    }
    size = f->getFileSize64(&log);
    return f;
}

// Sources this large may end past 4 GiB once compressed (deflate adds a little to data it
// cannot shrink), so their local header is ZIP64 from the start.
static const long long kStreamZip64From = 0xF0000000LL;

// One file entry streamed from its source: read in chunks, CRC'd, deflated (or stored),
// encrypted and written as it goes, so memory use does not grow with the entry. The local
// header goes out with a zero CRC and sizes and is rewritten in place once the data is
// written, so no data descriptor is needed. The traditional cipher's header holds the CRC:
// for it the source is read once before, to compute it.
bool ZipArchiveWriter::streamEntry(_vmDataSource &src, long long sizeHint, int method, int level, bool forceZip64,
                                   ZipWriteSink &sink, EntryRecord &r, DataBuffer &central)
{
    bool zip64 = forceZip64 || sizeHint >= kStreamZip64From;
    r.method = (uint16_t)method;
    if (method == 8) {
        // These two bits only inform readers of the deflate effort: 2 for level 8 and up, 6 for
        // level 2 and below, none for levels 3 to 7. Decoding does not depend on them.
        if (level >= 8)
            r.flags |= 2;
        else if (level <= 2)
            r.flags |= 6;
    }
    PwdProtect pp;
    WinZipAes aes;
    DataBuffer encHead;
    uint32_t preCrc = 0;
    if (m_encryptMode == 1) {
        long long n = 0;
        if (!src.scanForCrc(preCrc, n, nullptr, m_log)) {
            m_log.LogError("Failed to scan for source's CRC.");
            return false;
        }
        // The CRC scan consumed the source, and the main loop below has to start again at its
        // first byte.
        src.rewindDataSource();
        unsigned char hdr[12];
        pp.cryptHeader("ansi", m_password, preCrc, hdr, m_log);
        encHead.append(hdr, 12);
        r.flags |= 1;
    } else if (m_encryptMode == 2) {
        if (!startAes(aes, encHead))
            return false;
        appendAesExtra(r.extraCommon, 2, m_aesKeyLength, r.method);
        r.method = 99;
        r.flags |= 1;
        r.versionNeeded = 51;
    }
    if (zip64 && r.versionNeeded < 45)
        r.versionNeeded = 45;

    uint64_t localOffset = sink.position();
    // The local header: CRC and sizes zero (in the ZIP64 field too when it is there).
    EntryRecord lr;
    lr.versionNeeded = r.versionNeeded;
    lr.flags = r.flags;
    lr.method = r.method;
    lr.dosTime = r.dosTime;
    lr.dosDate = r.dosDate;
    lr.name.append(r.name);
    lr.extraCommon.append(r.extraCommon);
    DataBuffer hdr;
    // With ZIP64 decided before the sizes are known, the header takes the ZIP64 form (both
    // sizes in the field) so that the rewrite has the same layout.
    appendLocalHeader(hdr, lr, zip64);
    if (!sink.writeDb(hdr, m_log) || !sink.writeDb(encHead, m_log))
        return false;
    // Taken after the encryption header went out, so the compressed size computed later adds
    // encHead's length back in.
    uint64_t dataStart = sink.position();

    // Encrypts one chunk in place, writes it and empties it for reuse. The cipher state carries
    // over between calls, so chunks must pass through here once each and in file order. Empty
    // chunks are normal, as the deflater may hold its output back.
    auto emit = [&](DataBuffer &chunk) -> bool {
        if (chunk.getSize() == 0)
            return true;
        if (m_encryptMode == 1)
            pp.encodeBuffer(chunk.getData2(), chunk.getSize());
        else if (m_encryptMode == 2)
            aes.fcrypt_encrypt(chunk.getData2(), chunk.getSize());
        bool ok = sink.writeDb(chunk, m_log);
        chunk.clear();
        return ok;
    };

    VelmoraDeflate deflater;
    deflater.setLevel(level);
    ZipCRC crc;
    crc.beginStream();
    uint64_t total = 0;
    const unsigned kChunk = 1u << 20;
    DataBuffer in, out;
    if (!in.ensureBuffer(kChunk)) {
        m_log.LogError("Out of memory writing the archive.");
        return false;
    }
    _vmIoParams io(nullptr);
    bool first = true, endOfData = false;
    int lastPercent = -1;
    while (!endOfData) {
        unsigned numRead = 0;
        if (!src.readSource((char *)in.getData2(), kChunk, numRead, endOfData, io, 0, m_log)) {
            m_log.LogError("Error reading the file.");
            return false;
        }
        // A read may deliver nothing without being at the end; it is simply repeated. At the end
        // of the data the loop body still runs, even with zero bytes.
        if (numRead == 0 && !endOfData)
            continue;
        crc.moreData(in.getData2(), numRead);
        total += numRead;
        if (method == 8) {
            bool ok = first ? deflater.BeginCompress(in.getData2(), numRead, out, m_log, nullptr)
                            : deflater.MoreCompress(in.getData2(), numRead, out, m_log, nullptr);
            first = false;
            if (!ok) {
                m_log.LogError("Deflate failed.");
                return false;
            }
        } else {
            out.append(in.getData2(), numRead);
        }
        if (!emit(out))
            return false;
        m_curDone += numRead;
        if (!progressStep(lastPercent))
            return false;
    }
    if (method == 8) {
        if (first && !deflater.BeginCompress((const unsigned char *)"", 0, out, m_log, nullptr))
            return false;
        // The deflater's last bytes come out here and go through emit, so they are encrypted and
        // counted by the MAC, which must therefore be finished afterwards.
        if (!deflater.EndCompress(out, m_log, nullptr) || !emit(out)) {
            m_log.LogError("Deflate failed.");
            return false;
        }
    }
    if (m_encryptMode == 2) {
        unsigned char mac[WinZipAes::kMacLen];
        aes.fcrypt_end(mac);
        if (!sink.write(mac, WinZipAes::kMacLen, m_log))
            return false;
    }
    // AES entries are written as AE-2, where the CRC field is zero and the MAC does the checking.
    r.crc = m_encryptMode == 2 ? 0 : crc.endStream();
    r.uncompSize = total;
    // Everything since dataStart, the MAC included, plus the encryption header. With 1000 deflated
    // bytes and the traditional cipher this is 1000 + 12 = 1012.
    r.compSize = sink.position() - dataStart + encHead.getSize();
    // The header already written has 32-bit sizes. The value 0xFFFFFFFF itself is reserved as the
    // ZIP64 marker, so reaching it counts as too large as well.
    if (!zip64 && (r.compSize >= kZipAllOnes32 || r.uncompSize >= kZipAllOnes32)) {
        m_log.LogError("The file grew past 4 GiB while it was being written.");
        return false;
    }
    // The encrypted header was built from the CRC of the first pass. If the file changed between
    // the passes, readers would reject the password, so the write fails instead.
    if (m_encryptMode == 1 && r.crc != preCrc) {
        m_log.LogError("The file changed while it was being written.");
        return false;
    }
    DataBuffer hdr2;
    appendLocalHeader(hdr2, r, zip64);
    // The patch overwrites bytes in place. A header of another length would leave a gap or run
    // into the data, hence the comparison first.
    if (hdr2.getSize() != hdr.getSize() || !sink.patch(localOffset, hdr2.getData2(), hdr2.getSize(), m_log)) {
        m_log.LogError("Failed to rewrite the local file header.");
        return false;
    }
    // The sizes are known by now, so the central record is given the caller's forceZip64, not the
    // early guess made for the local header.
    appendCentralRecord(central, r, localOffset, forceZip64);
    m_lastCompSize = r.compSize;
    return true;
}

// Writes one entry by one of three ways: stored bytes copied from the opened archive, a file
// streamed through streamEntry, or data built whole in memory. A false return ends the whole
// archive. A true return with readFailed set means that the entry's source could not be read and
// that nothing reached sink or central, so the caller can skip it.
bool ZipArchiveWriter::writeEntry(ZipEntryBase &e, bool forceZip64, ZipWriteSink &sink, DataBuffer &central,
                                  bool &readFailed)
{
    readFailed = false;
    EntryRecord r;
    e._get_FileNameUtf8(r.name);
    r.name.replaceCharUtf8('\\', '/');
    e._get_Comment(r.comment);
    // An overlong comment is cut while an overlong name is an error. At 70,000 bytes, 4,465 are
    // removed to leave 65,535, the most its 16-bit length can state.
    if (r.comment.getSize() > 0xFFFF)
        r.comment.shorten(r.comment.getSize() - 0xFFFF);
    DataBuffer data;
    bool descriptor = false;

    // An entry of the opened archive given another method or level is inflated (and
    // decrypted) and then written like new data, keeping its time and attributes.
    bool recompress = e.m_entryType == 0 && static_cast<ZipEntryMapped &>(e).needsRecompress();
    if (recompress) {
        ZipEntryMapped &m = static_cast<ZipEntryMapped &>(e);
        OutputDataBuffer o(&data);
        if (!m._inflateToOutput(o, nullptr, m_log, false)) {
            m_log.LogError("Cannot recompress the entry of the opened archive.");
            m_log.LogDataSb("entry", r.name);
            return false;
        }
        const VMZ_DirectoryEntry2 &d = m.entryInfo()->m_dirEntry;
        r.externalAttr = d.m_externalAttr;
        r.internalAttr = d.m_internalAttr;
        r.dosTime = e.m_hasDosDateTime ? e.m_dosTime : d.m_time;
        r.dosDate = e.m_hasDosDateTime ? e.m_dosDate : d.m_date;
    }
    if (e.m_entryType == 0 && !recompress) {
        // An entry of the opened archive: its stored bytes go out as they are.
        ZipEntryMapped &m = static_cast<ZipEntryMapped &>(e);
        if (!m.ensureLocalFileInfo(m_log) || !m.copyCompressed(data, m_log)) {
            m_log.LogError("Cannot read the entry of the opened archive.");
            readFailed = true;
            return true;
        }
        ZipEntryInfo *info = m.entryInfo();
        const VMZ_DirectoryEntry2 &d = info->m_dirEntry;
        r.versionMadeBy = d.m_versionMadeBy;
        r.versionNeeded = d.m_versionNeeded;
        r.flags = d.m_flags;
        r.method = d.m_method;
        r.crc = d.m_crc;
        // Taken from the bytes actually copied, so the header always matches the data that follows
        // it.
        r.compSize = data.getSize();
        r.uncompSize = d.m_uncompressedSize;
        r.internalAttr = d.m_internalAttr;
        r.externalAttr = d.m_externalAttr;
        r.dosTime = e.m_hasDosDateTime ? e.m_dosTime : d.m_time;
        r.dosDate = e.m_hasDosDateTime ? e.m_dosDate : d.m_date;
        // The old extra fields are not carried over, yet an AES entry cannot be decrypted without
        // its field, so it is rebuilt from the entry's parsed values.
        if (r.method == 99)
            appendAesExtra(r.extraCommon, info->m_aesVendorVersion ? info->m_aesVendorVersion : 2,
                           (int)info->m_keyLength, info->m_actualMethod);
        // The traditional cipher's check byte may be the time's: keep the descriptor then.
        descriptor = (r.flags & 0x0008) != 0;
        // The name is written as UTF-8 now, whatever the old archive used, so the flag is cleared
        // and checkNameAndFlags decides it anew.
        r.flags &= (uint16_t)~0x0800;
    } else {
        bool isDir = e._get_IsDirectory();
        if (isDir) {
            if (r.name.lastChar() != '/')
                r.name.appendChar('/');
            r.method = 0;
            r.versionNeeded = 20;
            r.externalAttr = 0x10;
            unsigned mode = 040755;
            if (e.m_entryType == 1 || e.m_entryType == 4)
                mode = static_cast<ZipEntryFile &>(e).m_unixMode;
            // The Unix mode goes in the upper 16 bits, the DOS directory bit in the low byte. For
            // 040755 (0x41ED) the result is 0x41ED0010.
            r.externalAttr |= (mode << 16);
        } else {
            int smethod = e._get_CompressionMethod();
            int slevel = e._get_CompressionLevel();
            // A recompressed entry's data holds its inflated bytes already.
            if (!recompress && e.m_entryType == 1 && (smethod == 0 || smethod == 8 || slevel <= 0)) {
                ZipEntryFile &f = static_cast<ZipEntryFile &>(e);
                long long size = 0;
                bool notFound = false;
                _vmDataSource *src = m_opener ? m_opener(f.m_localPath, size, notFound, m_openerCtx, m_log)
                                              : openFileSource(f.m_localPath, size, notFound, nullptr, m_log);
                if (!src) {
                    m_lastNotFound = notFound;
                    readFailed = true;
                    return true;
                }
                r.externalAttr = (f.m_unixMode << 16) | 0x20;
                // A text flag set on the entry wins over the archive's default, even when the
                // entry's value is false.
                if (e.m_textFlagSet ? e.m_textFlag : m_zs.m_textFlag)
                    r.internalAttr = 1;
                newEntryTime(e, r);
                if (!checkNameAndFlags(r, m_log)) {
                    delete src;
                    return false;
                }
                // The source knows the size now: the file may have changed since it was added.
                long long counted = e._get_UncompressedLength64();
                // The total was summed from the sizes known earlier, so growth is added to keep
                // the percentage from reaching 100 too soon. A file counted as 1000 bytes and now
                // 1500 adds 500; an unknown, negative size counts as 0.
                if (size > counted)
                    m_totalBytes += (uint64_t)(size - (counted > 0 ? counted : 0));
                int m = (slevel <= 0 || size == 0) ? 0 : smethod;
                // streamEntry does not take ownership of the source, so it is deleted here whether
                // the entry succeeded or not.
                bool ok = streamEntry(*src, size, m, slevel, forceZip64, sink, r, central);
                delete src;
                return ok;
            }
            if (recompress) {
                // inflated above
            } else if (e.m_entryType == 1) {
                ZipEntryFile &f = static_cast<ZipEntryFile &>(e);
                bool notFound = false;
                if (!f.readFileData(data, notFound, m_log)) {
                    m_lastNotFound = notFound;
                    readFailed = true;
                    return true;
                }
                r.externalAttr = (f.m_unixMode << 16) | 0x20;
            } else {
                DataBuffer *db = e.getEntryDataBuffer();
                if (db && !data.append(*db))
                    return false;
                r.externalAttr = (0100644u << 16) | 0x20;
            }
            // Size and CRC describe the plain data and must be taken before compression and
            // encryption replace the contents of data.
            r.uncompSize = data.getSize();
            r.crc = ZipCRC::getCRC(data.getData2(), data.getSize(), nullptr);
            int method = e._get_CompressionMethod();
            int level = e._get_CompressionLevel();
            if (level <= 0 || data.getSize() == 0)
                method = 0; // nothing to compress: stored, as every reader expects
            if (method == 8) {
                DataBuffer comp;
                if (!VelmoraDeflate::deflateDb(false, data, comp, level, false, nullptr, m_log)) {
                    m_log.LogError("Deflate failed.");
                    return false;
                }
                data.takeData(comp);
                r.method = 8;
                if (level >= 8)
                    r.flags |= 2;
                else if (level <= 2)
                    r.flags |= 6;
            } else if (method == 0) {
                r.method = 0;
            } else if (method == 12 || method == 14 || method == 98) {
                DataBuffer comp;
                if (!compressOther(method, data, comp, m_log))
                    return false;
                data.takeData(comp);
                r.method = (uint16_t)method;
                r.versionNeeded = method == 12 ? 46 : 63;
            } else {
                m_log.LogError("Compression method not supported for writing.");
                m_log.LogDataLong("method", method);
                return false;
            }
            // Compression has to come first, since encrypted bytes no longer shrink. r.compSize is
            // set after this step so that it includes the encryption overhead.
            if (m_encryptMode && !encryptData(data, r.crc, r.method, r.flags, r.extraCommon))
                return false;
            if (r.method == 99) {
                r.crc = 0; // AE-2
                r.versionNeeded = 51;
            }
            r.compSize = data.getSize();
            if (!recompress && (e.m_textFlagSet ? e.m_textFlag : m_zs.m_textFlag))
                r.internalAttr = 1;
        }
        if (recompress) {
            // keeps the stored time, set above
        } else {
            newEntryTime(e, r);
        }
    }
    if (!checkNameAndFlags(r, m_log))
        return false;

    uint64_t localOffset = sink.position();
    VMZ_FileHeader2 sizes;
    sizes.m_compressedSize = r.compSize;
    sizes.m_uncompressedSize = r.uncompSize;
    // Asked with the same sizes and force value as in appendLocalHeader, so that a descriptor gets
    // the width the header promised.
    bool zip64 = sizes.needsZip64(forceZip64);
    DataBuffer hdr;
    appendLocalHeader(hdr, r, forceZip64);
    if (!sink.writeDb(hdr, m_log) || !sink.writeDb(data, m_log))
        return false;
    if (descriptor) {
        DataBuffer dd;
        appendDataDescriptor(dd, r, zip64);
        if (!sink.writeDb(dd, m_log))
            return false;
    }
    appendCentralRecord(central, r, localOffset, forceZip64);
    m_lastCompSize = r.compSize;
    return true;
}

// Reports progress and asks for an abort; false means that the application wants to stop. Without
// an event object it always lets the write go on.
bool ZipArchiveWriter::progressStep(int &lastPercent)
{
    if (!m_pev)
        return true;
    bool abort = false;
    // The done count is capped at the total, so a file that delivered more than expected cannot
    // push the value past 100. 50 of 200 bytes gives 25; a total of 0 gives 100.
    int percent = m_totalBytes ? (int)((m_curDone >= m_totalBytes ? m_totalBytes : m_curDone) * 100 / m_totalBytes) : 100;
    if (percent != lastPercent) {
        lastPercent = percent;
        m_pev->pevPercentDone(percent, abort);
    }
    // The percentage callback runs only when the number changed, so this check gives the
    // application a chance to abort on every other step too.
    if (!abort)
        m_pev->pevAbortCheck(abort);
    if (abort) {
        m_log.LogError("Aborted by application callback.");
        return false;
    }
    return true;
}

// Turns the archive's setting into m_encryptMode: 5 becomes 1 (traditional cipher), 4 becomes 2
// (AES), and the rest that pass the first test become 0. It must run before the first entry is
// written, because the entry code reads the mode, key length and password set here.
bool ZipArchiveWriter::setupEncryption()
{
    int enc = m_zs.m_encryption;
    m_log.LogDataLong("encryption", enc);
    if (enc >= 1 && enc <= 3) {
        m_log.LogError("This encryption kind cannot be written; use WinZip AES (4) or password protection.");
        return false;
    }
    m_encryptMode = enc == 5 ? 1 : (enc == 4 ? 2 : 0);
    m_aesKeyLength = m_zs.m_encryptKeyLength;
    // Entries copied from an opened archive keep their own encryption: a password is needed
    // only when new data is written.
    bool newData = false;
    for (int i = 0, n = m_zs.numZipEntries(); i < n && !newData; ++i) {
        ZipEntryBase *e = m_zs.zipEntryAt((unsigned)i);
        // Directories carry no data and are never encrypted, so they do not call for a password.
        // Entries of the opened archive count only when they are recompressed.
        newData = e && !e->isEmpty() && !e->_get_IsDirectory() &&
                  (e->m_entryType != 0 || static_cast<ZipEntryMapped *>(e)->needsRecompress());
    }
    if (!newData)
        m_encryptMode = 0;
    if (m_encryptMode) {
        m_password.copyFromX(m_zs.m_encryptPassword);
        if (m_password.isEmpty()) {
            if (m_zs.m_decryptPassword.isEmpty()) {
                m_log.LogError("Cannot create encrypted zip without a password.");
                return false;
            }
            m_log.LogInfo("No encrypt password, using decrypt password for encryption.");
            m_password.copyFromX(m_zs.m_decryptPassword);
        }
    }

    return true;
}

// Entry data goes straight to the sink while the central directory collects in memory, as it must
// follow the last entry. Its offset is read between the two steps. After a false return the sink
// may hold part of an archive.
bool ZipArchiveWriter::writeArchive(const StringBuffer &commentUtf8, bool forceZip64, ZipWriteSink &sink,
                                    StringBuffer &leftOut)
{
    DataBuffer central;
    uint64_t count = 0;
    if (!writeEntries(forceZip64, sink, central, count, leftOut))
        return false;
    uint64_t cdOffset = sink.position();
    if (!sink.writeDb(central, m_log))
        return false;
    return writeEndRecords(commentUtf8, forceZip64, cdOffset, central.getSize(), count, sink);
}

bool ZipArchiveWriter::writeEntries(bool forceZip64, ZipWriteSink &sink, DataBuffer &central, uint64_t &count,
                                    StringBuffer &leftOut)
{
    count = 0;
    if (!setupEncryption())
        return false;
    int n = m_zs.numZipEntries();
    m_totalBytes = m_curDone = 0;
    // A first pass sums the sizes, because percentages need the total before any data is written.
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zs.zipEntryAt((unsigned)i);
        if (e && !e->isEmpty() && !e->_get_IsDirectory()) {
            long long sz = e->_get_UncompressedLength64();
            m_totalBytes += sz > 0 ? (uint64_t)sz : 0;
        }
    }
    int lastPercent = -1;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase *e = m_zs.zipEntryAt((unsigned)i);
        if (!e || e->isEmpty())
            continue;
        if (m_zs.m_discardPaths && e->_get_IsDirectory())
            continue;
        // Both flags are reset for each entry, so marks left by an earlier write do not survive
        // into this one.
        e->setExcludedFlag(false);
        e->setAccessibleFlag(true);
        bool isDir = e->_get_IsDirectory();
        StringBuffer name;
        e->_get_FileNameUtf8(name);
        long long size = e->_get_UncompressedLength64();
        if (m_pev && !isDir) {
            bool exclude = false;
            m_pev->pevToBeZipped(name.getString(), size, exclude);
            if (exclude) {
                e->setExcludedFlag(true);
                continue;
            }
        }
        unsigned before = central.getSize();
        bool readFailed = false;
        m_lastNotFound = false;
        uint64_t doneBefore = m_curDone;
        // A false return stops the archive: bytes of the entry may already be in the sink. An
        // unreadable source comes back as readFailed instead and costs only that entry.
        if (!writeEntry(*e, forceZip64, sink, central, readFailed))
            return false;
        // Entries written whole count at once; streamed ones counted as they went.
        uint64_t whole = doneBefore + (size > 0 && !isDir ? (uint64_t)size : 0);
        // The larger value is kept, so streamed bytes are not counted twice. A skipped, unreadable
        // entry also counts in full, which lets the percentage still reach its end.
        if (whole > m_curDone)
            m_curDone = whole;
        if (!progressStep(lastPercent))
            return false;
        if (readFailed) {
            e->setAccessibleFlag(false);
            if (m_pev)
                m_pev->pevProgressInfo(m_lastNotFound ? "fileNotFound" : "fileAccessDenied", name.getString());
            m_log.LogDataSb("failedEntry", name);
            if (e->m_entryType == 1) {
                // leftOut gets one line per skipped entry: the path on disk for file entries,
                // which the user can look up, and the name in the archive for others.
                leftOut.append(static_cast<ZipEntryFile *>(e)->m_localPath);
            } else {
                leftOut.append(name);
            }
            leftOut.appendChar('\n');
            continue;
        }
        // Counted by the growth of the central directory, so the number in the end records equals
        // the records really present.
        if (central.getSize() > before)
            ++count;
        if (m_pev && !isDir) {
            bool abort = false;
            m_pev->pevFileZipped(name.getString(), size, (long long)m_lastCompSize, abort);
            if (abort) {
                m_log.LogError("Aborted by application callback.");
                return false;
            }
            m_pev->pevProgressInfo("fileZipped", name.getString());
        }
    }
    return true;
}

// Writes what closes the archive: when needed the ZIP64 end record and its locator, then the
// classic end record and the comment. Readers start from the end of the file and work back, so
// this order is fixed.
bool ZipArchiveWriter::writeEndRecords(const StringBuffer &commentUtf8, bool forceZip64, uint64_t cdOffset,
                                       uint64_t cdSize, uint64_t count, ZipWriteSink &sink)
{
    m_centralDirOffset = cdOffset;
    m_centralDirSize = cdSize;

    m_numRecords = count;
    m_log.LogDataInt64("szCentralDir", (long long)m_centralDirSize);
    m_log.LogDataInt64("numCentralDirRecords", (long long)count);

    bool zip64 = forceZip64 || count > 0xFFFF || m_centralDirOffset >= kZipAllOnes32 ||
                 m_centralDirSize >= kZipAllOnes32;
    DataBuffer tail;
    if (zip64) {
        // The ZIP64 end record starts exactly here, and the locator has to name that offset. It
        // must be read before tail is written, since tail holds both.
        uint64_t eod = sink.position();
        zipAppendLe32(tail, kZipSigZip64End);
        // The size of the rest of the record, without its signature and this field: 2 + 2 + 4 + 4
        // + 8 + 8 + 8 + 8 = 44.
        zipAppendLe64(tail, 44);
        zipAppendLe16(tail, (3 << 8) | 63);
        zipAppendLe16(tail, 45);
        zipAppendLe32(tail, 0);
        zipAppendLe32(tail, 0);
        zipAppendLe64(tail, count);
        zipAppendLe64(tail, count);
        zipAppendLe64(tail, m_centralDirSize);
        zipAppendLe64(tail, m_centralDirOffset);
        zipAppendLe32(tail, kZipSigZip64Locator);
        zipAppendLe32(tail, 0);
        zipAppendLe64(tail, eod);
        zipAppendLe32(tail, 1);
    }
    unsigned commentLen = commentUtf8.getSize() > 0xFFFF ? 0xFFFF : commentUtf8.getSize();
    VMZ_EndOfDir2 end;
    end.m_numRecordsThisDisk = end.m_numRecordsTotal = (uint32_t)(count > 0xFFFF ? 0xFFFF : count);
    // With ZIP64, size and offset are filled with ones, which sends readers to the 64-bit values
    // above.
    end.m_dirSize = (uint32_t)(zip64 ? kZipAllOnes32 : m_centralDirSize);
    end.m_dirOffset = zip64 ? kZipAllOnes32 : m_centralDirOffset;
    end.m_commentLen = (uint16_t)commentLen;
    end.PackToDb(tail, zip64 && (forceZip64 || count > 0xFFFF));
    // Only commentLen bytes go out, matching the length stored in the record; a longer comment is
    // cut at 65,535.
    tail.append(commentUtf8.getString(), commentLen);
    if (!sink.writeDb(tail, m_log)) {
        m_log.LogError("Output error.");
        return false;
    }
    return true;
}

} // namespace velmora
