// Reading entry data: decryption, decoding by method, and the checks that every extracted
// entry passes (its size against the declared size, its CRC-32, the WinZip AES MAC), then
// extraction of one entry below a directory.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compress/Bzip2.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Implode.h"
#include "compress/Lzma.h"
#include "compress/PpmdI1.h"
#include "compress/Unshrink.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "system/VelmoraSysTime.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "zip/ZipEntry.h"
#include "zip/ZipExtractDir.h"
#include "zip/ZipSystem.h"

namespace velmora {

// Entries up to this size are decoded in full when a password is verified.
static const uint64_t kVerifyDecodeLimit = 16u << 20;

namespace {

// Passes the data on to the target while counting it and, when asked, computing its CRC-32
// (an AE-2 entry has none to compare). A write that would go past the declared size fails, so
// a decoder can never produce more than the records promise (a compression bomb stops at the
// declared size).
class ZipCheckedOutput : public _vmOutput {
public:
    // The target is held by reference and must outlive this object. Here limit is the entry's
    // declared uncompressed size.
    ZipCheckedOutput(_vmOutput &target, unsigned long long limit, bool computeCrc)
        : m_target(target), m_limit(limit), m_count(0), m_overflow(false), m_computeCrc(computeCrc)
    {
        m_crcState.beginStream();
        // The bytes written are the progress of an inflation or extraction.
        m_reportProgress = true;
    }
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        // m_count never exceeds m_limit, so the subtraction cannot wrap, as a sum of m_count and n
        // could. With a limit of 100 and 90 bytes counted, a write of 10 passes and one of 11 is
        // refused whole.
        if (n > m_limit - m_count) {
            // The flag keeps the message to one per entry, even if a decoder goes on writing after
            // the refusal.
            if (!m_overflow)
                log.LogError("Entry data is larger than its declared uncompressed size.");
            m_overflow = true;
            return false;
        }
        if (m_computeCrc)
            m_crcState.moreData((const unsigned char *)data, n);
        m_count += n;
        return m_target.writeBytes(data, n, io, log);
    }
    bool _finishOutput(_vmIoParams &io, LogBase &log) override { return m_target.finishOutput(io, log); }
    unsigned long long count() const { return m_count; }
    uint32_t crc() const { return m_crcState.endStream(); }

private:
    _vmOutput &m_target;
    unsigned long long m_limit;
    unsigned long long m_count;
    bool m_overflow;
    bool m_computeCrc;
    ZipCRC m_crcState;
};

// Charges every byte written to the extraction's total (ZipExtractDir::chargeBytes), so that
// all entries of one extraction together write no more than MaxExtractSize.
class ZipBudgetOutput : public _vmOutput {
public:
    ZipBudgetOutput(_vmOutput &target, ZipExtractDir &dir) : m_target(target), m_dir(dir) {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        // The charge comes first, so a block that would break the total never reaches the target.
        return m_dir.chargeBytes(n, log) && m_target.writeBytes(data, n, io, log);
    }
    bool _finishOutput(_vmIoParams &io, LogBase &log) override { return m_target.finishOutput(io, log); }

private:
    _vmOutput &m_target;
    ZipExtractDir &m_dir;
};

void logUnsupportedMethod(int method, LogBase &log)
{
    log.LogError("Unsupported compression method.");
    log.LogDataLong("_cMethod", method);
    const char *info = nullptr;
    switch (method) {
    case 10: info = "10 - PKWARE Data Compression Library Imploding (old IBM TERSE)"; break;
    case 97: info = "97 - WavPack compressed data"; break;
    case 18: info = "18 - File is compressed using IBM TERSE (new)"; break;
    case 19: info = "19 - IBM LZ77 z Architecture (PFS)"; break;
    case 96: info = "96 - JPG Compression"; break;
    default: break;
    }
    if (info)
        log.LogInfo(info);
}

// Reads the rest of the source through its decoder (so the MAC covers every stored byte).
bool drainSource(_vmDataSource &src, ProgressMonitor *pm, LogBase &log)
{
    // The bytes read here are thrown away; reading them is what runs them through the decoder.
    char buf[8192];
    while (!src.endOfStream()) {
        unsigned got = 0;
        if (!src.readSourcePM(buf, sizeof(buf), got, pm, log))
            return false;
        // A successful read of nothing ends the loop, which could otherwise spin without progress.
        if (got == 0)
            break;
    }
    return true;
}

long long entryUnixTime(ZipEntryBase &e)
{
    VelmoraSysTime t;
    e._get_LocalFileDateTime(t);
    return t.toUnixTime_gmt64();
}

// The permission bits to give an entry as unzip does: the stored Unix mode's permission bits
// whatever the umask, never set-user-ID, set-group-ID or sticky (clearReadOnly adds the
// owner's write bit). -1 keeps the defaults (0666 or 0777 less the umask, and the DOS
// read-only attribute): for an entry without a stored mode (0), and for a symbolic link,
// which is written as a regular file holding the link text.
int storedPermissions(unsigned unixMode, bool clearReadOnly)
{
    // The mask 0170000 picks out the file type, and 0120000 is a symbolic link.
    if (unixMode == 0 || (unixMode & 0170000) == 0120000)
        return -1;
    // A mode of 0104755 gives 0755, the set-user-ID bit dropped; 0100444 gives 0444, or 0644 with
    // clearReadOnly.
    unsigned perms = unixMode & 0777;
    if (clearReadOnly)
        perms |= S_IWUSR;
    return (int)perms;
}

// Writes one entry below the directory: the path checked and created without following
// links, the file created new, the content written and checked, then time and permissions
// (the stored Unix mode, or else the read-only attribute). unixMode is the st_mode the entry
// stores, 0 for none.
bool extractEntryToDir(ZipEntryBase &e, const StringBuffer &storedName, bool nameHasNul, bool isDir,
                       unsigned extAttr, unsigned unixMode, ZipExtractDir &dir, bool discardPaths,
                       bool clearReadOnly, int &count, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    const int perms = storedPermissions(unixMode, clearReadOnly);
    // C string functions stop at a NUL, so such a name could create a different file from the one
    // the archive lists. It is refused before the path is looked at.
    if (nameHasNul) {
        log.LogError("Refusing to extract an entry with an unsafe path.");
        log.LogData("reason", "the name holds a NUL byte");
        return false;
    }
    // Tar-style tools store the directory they packed as "./": that is the target itself,
    // already made; it is passed over (not counted, its time not set on the target).
    if (isDir && ZipExtractDir::namesTargetItself(storedName.getString(), storedName.getSize())) {
        if (verbose)
            log.LogDataSb("passedOverTargetDirEntry", storedName);
        return true;
    }
    StringBuffer rel, full;
    // From here on rel, the checked form of the name, is used for every path; storedName is not
    // used again.
    if (!dir.checkEntryPath(storedName.getString(), storedName.getSize(), rel, log))
        return false;
    if (isDir) {
        // With paths discarded, files all go straight into the target, so a directory entry
        // succeeds without making anything.
        if (discardPaths)
            return true;
        int fd = dir.openDirPath(rel, true, log);
        if (fd < 0) {
            dir.fullPath(rel, full);
            log.LogDataSb("UnzipFailedDir", full);
            return false;
        }
        ::close(fd);
        // The time and permissions are handed to dir instead of being set here: files created in
        // the directory afterwards would change its modification time again.
        dir.noteDirTime(rel, entryUnixTime(e), perms);
        return true;
    }
    if (discardPaths) {
        const char *slash = rel.findLastChar('/');
        if (slash) {
            // slash points into rel's own buffer, so the leaf is copied out before rel is
            // overwritten. "a/b/c.txt" becomes "c.txt".
            StringBuffer leafOnly(slash + 1);
            rel.setString(leafOnly);
        }
    }
    StringBuffer leaf;
    // The parent stays open as dirFd, and both the creation and any removal of the file go through
    // it and the leaf name, so they act on the same directory even if a path above it is changed
    // meanwhile. This function owns dirFd, and later fd, and closes them on each way out.
    int dirFd = dir.openParentDir(rel, leaf, log);
    if (dirFd < 0) {
        dir.fullPath(rel, full);
        log.LogDataSb("UnzipFailedDir", full);
        return false;
    }
    dir.fullPath(rel, full);
    int fd = dir.createFileAt(dirFd, leaf.getString(), log);
    if (fd < 0) {
        log.LogDataSb("UnzipFailedFilename", full);
        // The skipped entry's size still counts as progress, so that a total that includes it can
        // be reached.
        if (pm)
            pm->consumeProgressNoAbort(e._get_UncompressedLength64(), log);
        ::close(dirFd);
        return false;
    }
    bool ok;
    {
        // The inner block ends the life of the output objects before fd is closed or given its
        // time. Data passes through the budget first, then to the file.
        LogContextExitor ctx(log, "inflateToOutput2");
        ZipFdOutput fileOut(fd, dir.writeBuffer());
        ZipBudgetOutput out(fileOut, dir);
        _vmIoParams io(pm);
        ok = e._inflateToOutput(out, pm, log, verbose);
        // finishOutput stands on the left of && so that it runs even after a failed decode. For a
        // mapped entry decodeToOutput has already finished the output on success, making this a
        // second call; a data entry does not finish it itself, so this call is needed.
        ok = out.finishOutput(io, log) && ok;
    }
    // Content reaches the file before its size and CRC are checked, so on failure the partial or
    // corrupt file has to be removed again.
    if (!ok) {
        ::close(fd);
        ::unlinkat(dirFd, leaf.getString(), 0);
        ::close(dirFd);
        log.LogError("Unzip failed");
        log.LogDataSb("path", full);
        return false;
    }
    // The file counts as soon as its content has passed. A later permission failure makes the
    // function return false, but the file stays on disk and in the count.
    ++count;
    // Times are set after the output is finished, because any later write would move the
    // modification time to the present. Access and modification time get the same value.
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = (time_t)entryUnixTime(e);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ::futimens(fd, ts);
    // A stored Unix mode gives the permissions; else read-only clears the write bits. Hidden,
    // system and archive are not kept here.
    unsigned attr = extAttr & 0xFF;
    if (perms >= 0) {
        if (::fchmod(fd, (mode_t)perms) != 0) {
            log.LogError("Failed to set file permissions");
            log.LogDataSb("filename", full);
            ok = false;
        }
    } else if (attr != 0x20 && (attr & 1) && !clearReadOnly) {
        struct stat st;
        // Clearing 0222 from the current mode turns 0644 into 0444.
        if (::fstat(fd, &st) == 0 && ::fchmod(fd, st.st_mode & ~(mode_t)0222) != 0) {
            log.LogError("Failed to set file attributes");
            log.LogDataSb("filename", full);
            ok = false;
        }
    }
    ::close(fd);
    ::close(dirFd);
    return ok;
}

} // namespace

// Runs the stored bytes through optional decryption inside src, then the decoder for the method,
// then ZipCheckedOutput into out. The entry's local info must already be loaded, since
// m_dataOffset and the encryption fields are used as they stand. Output is delivered before the
// final checks, so after a false return the caller must discard what it received.
bool ZipEntryMapped::decodeToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    // The methods that read the image take a turn before calling image(). verifyPassword already
    // holds one when it calls this method or verifyWinZipAes, so turns on one entry must be able
    // to nest.
    ImageTurn turn(*this);
    if (!m_entryInfo || !m_zipSystem)
        return false;
    MemoryData *md = image();
    if (!md) {
        log.LogError("No archive image for this entry.");
        return false;
    }
    ZipEntryInfo &info = *m_entryInfo;
    const VMZ_DirectoryEntry2 &d = info.m_dirEntry;
    uint64_t comp = d.m_compressedSize, uncomp = d.m_uncompressedSize;
    bool aes = info.m_encryption == 4;
    bool trad = !aes && _isPasswordProtected(log);
    // AE-2 stores CRC 0: the MAC is its check. Every other entry's CRC-32 is compared.
    bool checkCrc = !aes || info.m_aesVendorVersion != 2;
    ZipCheckedOutput checked(out, uncomp, checkCrc);
    _vmIoParams io(pm);
    bool ok = true;
    // Method 99 merely marks WinZip AES; the real compression method was stored separately in the
    // entry's extra data.
    int method = d.m_method == 99 ? info.m_actualMethod : d.m_method;

    // With no stored bytes no decoder runs, whatever the method. The checks at the end still
    // apply: the declared size must be 0, and a compared CRC must be 0, the CRC-32 of no data.
    if (comp > 0) {
        uint64_t start = info.m_dataOffset, n = comp;
        PwdProtect *pp = nullptr;
        if (trad) {
            if (verbose)
                log.LogInfo("This entry is password protected.");
            // Traditional encryption puts a 12-byte header before the data, so anything shorter
            // cannot be valid.
            if (n < 12) {
                log.LogError("Compressed data size too small for password-protected.");
                return false;
            }
            const unsigned char *hdr = md->getMemData64((long long)start, 12, log);
            pp = PwdProtect::createNewObject();
            if (!hdr || !pp) {
                delete pp;
                return false;
            }
            pp->initKeys(m_zipSystem->m_pwdProtCharset.getUtf8(), m_zipSystem->m_decryptPassword, log);
            // Flag bit 3 marks an entry whose CRC was not known when its header was written; by
            // ZIP convention the password check byte then comes from the modification time, which
            // is why both values are passed.
            if (!pp->checkPassword(hdr, d.m_time, d.m_crc, (d.m_flags & 0x0008) != 0, log)) {
                log.LogError("Password for password-protected entry is invalid.");
                delete pp;
                return false;
            }
            // Steps over the encryption header: 112 stored bytes at offset 500 leave 100 bytes at
            // 512 for the decoder.
            start += 12;
            n -= 12;
        } else if (aes) {
            if (n < 10) {
                log.LogError("Compressed data size too small for WZ AES.");
                return false;
            }
            // The last 10 stored bytes are the MAC. They are kept out of src so that they are not
            // decrypted as content.
            n -= 10;
        }
        MemDataObjSource src;
        src.setSource64(*md, (long long)start, (long long)n);
        WinZipAes *wz = nullptr;
        if (aes) {
            wz = WinZipAes::createNewObject();
            if (!wz)
                return false;
            bool bad = false;
            // This runs before setDecoder, while src still yields raw bytes: in the WinZip AES
            // layout the salt and password check value come unencrypted ahead of the data.
            if (!wz->wzDecryptInit(src, m_zipSystem->m_decryptPassword, (int)info.m_keyLength, pm, log, bad)) {
                delete wz;
                return false;
            }
            // Up to this point the method deletes wz or pp itself on failure; once passed to
            // setDecoder they are no longer deleted here.
            src.setDecoder(wz);
        } else if (pp) {
            src.setDecoder(pp);
        }
        switch (method) {
        // Stored data is merely copied, but still through checked, so size and CRC are verified as
        // for compressed methods.
        case 0: {
            LogContextExitor ctx(log, "fromUncompressed", verbose);
            long long copied = 0;
            ok = src.copyToOutputPM(checked, copied, pm, log);
            break;
        }
        case 8:
        case 9: {
            LogContextExitor ctx(log, method == 8 ? "fromDeflated" : "fromEnhDeflated", verbose);
            ok = VelmoraDeflate::inflateFromSourcePM(false, src, checked, method == 9, pm, log);
            break;
        }
        case 98: {
            LogContextExitor ctx(log, "fromPpmd", verbose);
            // The two parameter bytes are part of the entry's data, so they are read through src,
            // which decrypts them if needed. They must be consumed before the PPMd decoder starts.
            unsigned char w[2];
            unsigned got = 0;
            if (!src.readSourcePM((char *)w, 2, got, pm, log) || got != 2) {
                log.LogError("Failed to get 1st two bytes of PPMD compressed data.");
                ok = false;
                break;
            }
            int order = 0, memMb = 0, restore = 0;
            PpmdI1Platform::parseZipWord(zipLe16(w), order, memMb, restore);
            if (verbose) {
                log.LogDataLong("maxModelOrder", order);
                log.LogDataLong("subAllocatorSize", memMb);
                log.LogDataLong("modelRestorationMethod", restore);
            }
            PpmdI1Platform ppmd;
            ok = ppmd.DecodeSourceToOutput(restore, order, memMb, src, checked, io, log);
            break;
        }
        case 14: {
            LogContextExitor ctx(log, "fromLzma", verbose);
            // ZIP puts a 4-byte header, a version and the length of the properties, before the
            // LZMA properties. Its content is not used here, but it must be read past. The decoder
            // is given the size from the directory record.
            char hdr[4];
            unsigned got = 0;
            if (!src.readSourcePM(hdr, 4, got, pm, log) || got != 4) {
                log.LogError("Failed to read initial 4 bytes of LZMA entry.");
                ok = false;
                break;
            }
            ok = LzmaCodec::LzmaDecodeSrcOut(checked, src, false, (long long)uncomp, io, log);
            break;
        }
        case 12: {
            LogContextExitor ctx(log, "fromBzip2", verbose);
            VelmoraBzip2 bz;
            ok = bz.DecompressStream(src, checked, log, pm);
            break;
        }
        case 6: {
            LogContextExitor ctx(log, "fromImploded", verbose);
            Implode imp;
            // The decoder gets the declared size as its own limit, besides the one that checked
            // enforces. Flag bits 1 and 2 describe the dictionary size and the number of trees,
            // which imploded data does not state itself.
            imp.setOutputLimit(uncomp);
            ok = imp.UnImplodeSrcOut(src, checked, (d.m_flags & 2) != 0, (d.m_flags & 4) != 0, io, log);
            break;
        }
        case 1: {
            LogContextExitor ctx(log, "fromShrunk", verbose);
            Unshrink us;
            ok = us.unshrinkSrcOut(src, checked, uncomp, io, log);
            break;
        }
        default:
            logUnsupportedMethod(method, log);
            ok = false;
            break;
        }
        if (ok && wz) {
            // A decoder may stop at its own end marker with stored bytes left over. The MAC covers
            // those too, so they are read before it is compared.
            ok = drainSource(src, pm, log);
            // The MAC is read straight from the image, past the end of src: with data at 1000 and
            // 210 stored bytes, src covers 1000 to 1199 and the MAC starts at 1200.
            const unsigned char *mac =
                ok ? md->getMemData64((long long)(info.m_dataOffset + comp - 10), 10, log) : nullptr;
            if (ok && !mac) {
                log.LogError("Failed to read WZ AES MAC.");
                ok = false;
            }
            if (ok)
                ok = wz->wzDecryptFinalize(mac, log, verbose);
        }
    }
    if (!ok)
        return false;
    if (!checked.finishOutput(io, log))
        return false;
    // Too much output has already failed in ZipCheckedOutput, so this catches a decoder that ended
    // early, such as 90 bytes where 100 were declared.
    if (checked.count() != uncomp) {
        log.LogError("The entry's data does not have its declared uncompressed size.");
        log.LogDataInt64("declaredSize", (long long)uncomp);
        log.LogDataInt64("actualSize", (long long)checked.count());
        return false;
    }
    if (checkCrc && checked.crc() != d.m_crc) {
        log.LogError("CRC-32 mismatch: the extracted data is corrupt.");
        log.LogHex("expectedCrc", d.m_crc);
        log.LogHex("computedCrc", checked.crc());
        return false;
    }
    return true;
}

bool ZipEntryMapped::_inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "mappedInflateToOutput");
    // Must come before decodeToOutput, which relies on the data offset this step provides.
    if (!ensureLocalFileInfo(log))
        return false;
    return decodeToOutput(out, pm, log, verbose);
}

bool ZipEntryMapped::_inflateToBaseDir(ZipExtractDir &dir, bool discardPaths, bool clearReadOnly, int &count,
                                       ProgressMonitor *pm, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "inflateMappedEntry");
    if (!ensureCentralDirInfo(log))
        return false;
    StringBuffer name;
    bool hasNul = false;
    // A name set on the entry object takes the place of the one in the archive. The NUL flag
    // belongs to the archived name, so it is consulted just for that one.
    if (m_fileName) {
        name.append(*m_fileName);
    } else {
        m_entryInfo->getPathUtf8(name);
        hasNul = m_entryInfo->m_nameHasNul;
    }
    if (isSymlinkEntry())
        log.LogInfo("Symbolic link entry extracted as a regular file holding the link text.");
    const VMZ_DirectoryEntry2 &d = m_entryInfo->m_dirEntry;
    return extractEntryToDir(*this, name, hasNul, _get_IsDirectory(), d.m_externalAttr, d.storedUnixMode(), dir,
                             discardPaths, clearReadOnly, count, pm, log, verbose);
}

// Appends the stored bytes as they are, neither decrypted nor decompressed, so any encryption
// header and MAC come along. After a failure part way, out keeps the pieces already added.
bool ZipEntryMapped::copyCompressed(DataBuffer &out, LogBase &log)
{
    ImageTurn turn(*this);
    if (!ensureLocalFileInfo(log))
        return false;
    uint64_t comp = m_entryInfo->m_dirEntry.m_compressedSize;
    // zipNeeds64 is tested first, so an enormous size is turned away before the addition. The sum
    // includes what out already holds, because both must fit a 32-bit length together.
    if (zipNeeds64(comp) || comp + out.getSize() > 0xFFFFFFFFull) {
        log.LogError("Entry too large to copy into memory.");
        return false;
    }
    MemoryData *md = image();
    if (!md)
        return false;
    uint64_t pos = m_entryInfo->m_dataOffset, left = comp;
    while (left) {
        // Maps at most 1 MiB at a time: an entry of 2.5 MiB is copied as 1, 1 and 0.5 MiB.
        unsigned chunk = left > (1u << 20) ? (1u << 20) : (unsigned)left;
        const unsigned char *p = md->getMemData64((long long)pos, chunk, log);
        if (!p || !out.append(p, chunk))
            return false;
        pos += chunk;
        left -= chunk;
    }
    return true;
}

// Tests the password on the start of the entry without decoding it. A false return with
// badPassword still false means the test could not be made, for instance because the image could
// not be read.
bool ZipEntryMapped::verifyWinZipAes(bool &badPassword, LogBase &log)
{
    ImageTurn turn(*this);
    badPassword = false;
    if (!ensureLocalFileInfo(log))
        return false;
    MemoryData *md = image();
    if (!md)
        return false;
    uint64_t comp = m_entryInfo->m_dirEntry.m_compressedSize;
    // At most the first 2000 stored bytes are passed on; a shorter entry is passed whole, and an
    // empty one as null with length 0.
    unsigned n = comp > 2000 ? 2000 : (unsigned)comp;
    const unsigned char *p = n ? md->getMemData64((long long)m_entryInfo->m_dataOffset, n, log) : nullptr;
    if (n && !p)
        return false;
    return WinZipAes::VerifyPassword(p, n, m_zipSystem->m_decryptPassword,
                                     WinZipAes::modeForKeyLength((int)m_entryInfo->m_keyLength), log, badPassword);
}

// Returns true when the password fits. On false, notEncrypted tells the caller more: it is cleared
// once traditional encryption is recognised, or once an AES check has given a verdict, and stays
// true for a plain entry or one whose local info cannot be loaded.
bool ZipEntryMapped::verifyPassword(bool &notEncrypted, LogBase &log)
{
    ImageTurn turn(*this);
    notEncrypted = true;
    if (!ensureLocalFileInfo(log)) {
        log.LogError("Failed to ensure local file info.");
        return false;
    }
    if (!m_zipSystem) {
        log.LogError("No zipsys.");
        return false;
    }
    bool verbose = log.m_verboseLogging;
    if (m_entryInfo->m_encryption == 4) {
        if (verbose)
            log.LogInfo("Checking WinZip AES entry...");
        bool bad = false;
        bool ok = verifyWinZipAes(bad, log);
        // An AES check that failed for another reason than the password leaves notEncrypted true.
        if (ok || bad)
            notEncrypted = false;
        return ok;
    }
    if (_isPasswordProtected(log)) {
        if (verbose)
            log.LogInfo("Checking password-protected entry...");
        notEncrypted = false;
        if (m_entryInfo->m_dirEntry.m_compressedSize < 12)
            return false;
        MemoryData *md = image();
        const unsigned char *hdr = md ? md->getMemData64((long long)m_entryInfo->m_dataOffset, 12, log) : nullptr;
        if (!hdr)
            return false;
        PwdProtect pp;
        pp.initKeys(m_zipSystem->m_pwdProtCharset.getUtf8(), m_zipSystem->m_decryptPassword, log);
        const VMZ_DirectoryEntry2 &d = m_entryInfo->m_dirEntry;
        if (!pp.checkPassword(hdr, d.m_time, d.m_crc, (d.m_flags & 0x0008) != 0, log))
            return false;
        // The header check lets one wrong password in 256 pass: an entry of moderate size is
        // decrypted and decoded as well, and its CRC-32 decides.
        if (d.m_uncompressedSize <= kVerifyDecodeLimit) {
            // The decoded data is dropped, and the quiet log keeps decoding errors caused by a
            // wrong password out of the caller's log. decodeToOutput sets up its own keys, so pp
            // is not reused.
            OutputNull sink;
            LogNull quiet;
            return decodeToOutput(sink, nullptr, quiet, false);
        }
        return true;
    }
    return false;
}

// ---------------- data entries ----------------

bool ZipEntryData::_inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    (void)verbose;
    // Empty data succeeds without a write; finishing the output is left to the caller.
    if (m_data.getSize() == 0)
        return true;
    return out.writeBytesPM((const char *)m_data.getData2(), m_data.getSize(), pm, log);
}

bool ZipEntryData::_inflateToBaseDir(ZipExtractDir &dir, bool discardPaths, bool clearReadOnly, int &count,
                                     ProgressMonitor *pm, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "inflateDataEntry");
    if (!isFilenameNonNull(log))
        return false;
    // A mode of 0 makes storedPermissions return -1, and 128 has the read-only bit clear, so the
    // new file keeps its default permissions. The name is passed as free of NULs and the entry as
    // a file.
    return extractEntryToDir(*this, *m_fileName, false, false, 128, 0, dir, discardPaths, clearReadOnly, count, pm,
                             log, verbose);
}

} // namespace velmora
