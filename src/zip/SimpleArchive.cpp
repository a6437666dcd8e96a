#include "zip/SimpleArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "compress/ByteSink.h"
#include "compress/Deflate.h"
#include "crypto/Md5.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "zip/ZipExtractDir.h"

namespace velmora {

namespace {

// The plaintext of the password check block and the suffix of the second key digest: fixed
// values shared by every writer and reader of the format.
const char kCheckText[4] = {'V', 'm', 'S', 'a'};
const char kKeySuffix = '7';
const int kAesCipherId = 2;
// A deflated chunk never expands beyond this (writers put at most 1 MB of source in one).
const unsigned long long kMaxInflatedChunk = 16ULL * 1024 * 1024;

void putLe(unsigned char *p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

uint64_t getLe(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// FILETIME of seconds since 1970 (negative allowed down to 1601).
uint64_t fileTimeOfUnix(long long secs)
{
    return (uint64_t)((secs + VelmoraFileTime::kEpochOffsetSeconds) * 10000000LL);
}

long long localOffsetAt(time_t t)
{
    struct tm tmv;
    if (!localtime_r(&t, &tmv))
        return 0;
    return tmv.tm_gmtoff;
}

// Writes the recorded entry time (local FILETIME) to a file descriptor as UTC.
void setFdTimes(int fd, uint64_t localFileTime)
{
    long long secs = (long long)(localFileTime / 10000000ULL) - VelmoraFileTime::kEpochOffsetSeconds;
    secs -= localOffsetAt((time_t)secs);
    struct timespec ts[2];
    ts[0].tv_sec = (time_t)secs;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    (void)futimens(fd, ts);
}

} // namespace

SimpleArchive::SimpleArchive()
    : m_output(nullptr), m_input(nullptr), m_readPm(nullptr), m_encrypted(false), m_keyLength(128),
      m_work(new (std::nothrow) unsigned char[kWorkBufSize])
{
}

SimpleArchive::~SimpleArchive()
{
    if (m_work) {
        memset(m_work, 0, kWorkBufSize);
        delete[] m_work;
    }
    m_password.secureClear();
    m_argNames.removeAllSbs();
    m_argValues.removeAllSbs();
}

void SimpleArchive::deriveKey(const StringBuffer &password, int keyBits, DataBuffer &key)
{
    key.secureClear();
    unsigned char d1[16], d2[16];
    _vmMd5 md5;
    md5.digestBytes((const unsigned char *)password.getString(), password.getSize(), d1);
    key.append(d1, 16);
    if (keyBits > 128) {
        DataBuffer salted;
        salted.setSecure(true);
        salted.append(password.getString(), password.getSize());
        salted.appendChar((unsigned char)kKeySuffix);
        _vmMd5 md5b;
        md5b.digestData(salted, d2);
        key.append(d2, keyBits > 192 ? 16 : 8);
        memset(d2, 0, sizeof d2);
    }
    memset(d1, 0, sizeof d1);
}

void SimpleArchive::prepareCipher()
{
    m_settings.m_cipherMode = CipherMode::kCbc;
    m_settings.m_paddingScheme = PaddingScheme::kPkcs7;
    m_settings.setKeyLength(m_keyLength, kAesCipherId);
    deriveKey(m_password, m_keyLength, m_settings.m_secretKey);
    unsigned char iv[16] = {0};
    m_settings.setIV2(iv, 16);
}

bool SimpleArchive::encrypt(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    out.clear();
    DataBuffer in;
    in.borrowData(const_cast<unsigned char *>(p), n);
    return m_aes.encryptAll(m_settings, in, out, log);
}

bool SimpleArchive::decrypt(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (n == 0 || n % 16 != 0)
        return false;
    DataBuffer in;
    in.borrowData(const_cast<unsigned char *>(p), n);
    return m_aes.decryptAll(m_settings, in, out, log);
}

// ---------------------------------------------------------------------------------------
// Writing

void SimpleArchive::SetEncryption(bool encrypt, int keyLengthBits, const char *password)
{
    m_encrypted = encrypt;
    m_keyLength = keyLengthBits;
    m_password.secureClear();
    if (password)
        m_password.append(password);
}

bool SimpleArchive::writeBytes(const void *p, unsigned n, LogBase &log)
{
    if (!m_output)
        return false;
    _vmIoParams io;
    return m_output->writeBytes((const char *)p, n, io, log);
}

bool SimpleArchive::writeU16(unsigned v, LogBase &log)
{
    unsigned char b[2];
    putLe(b, v, 2);
    return writeBytes(b, 2, log);
}

bool SimpleArchive::writeU32(uint32_t v, LogBase &log)
{
    unsigned char b[4];
    putLe(b, v, 4);
    return writeBytes(b, 4, log);
}

bool SimpleArchive::writeCounted(const char *s, LogBase &log)
{
    unsigned n = s ? (unsigned)strlen(s) : 0;
    n &= 0xFFFF;  // the length field holds the length modulo 65536; that many bytes follow
    return writeU16(n, log) && writeBytes(s ? s : "", n, log);
}

bool SimpleArchive::WriteMarker(LogBase &log)
{
    unsigned char b[8];
    putLe(b, kArchiveMarker, 8);
    return m_output && writeBytes(b, 8, log);
}

bool SimpleArchive::BeginOutput(LogBase &log)
{
    if (!m_output)
        return false;
    if (m_encrypted && m_password.getSize() == 0) {
        log.LogError("An encrypted archive needs a password.");
        return false;
    }
    unsigned char code = 2;
    if (m_keyLength >= 129 && m_keyLength <= 255) {
        code = 1;
        m_keyLength = 192;
    } else
        m_keyLength = 256;
    unsigned char b[6];
    putLe(b, 1, 4);
    b[4] = m_encrypted ? 1 : 0;
    b[5] = code;
    return writeBytes(b, 6, log);
}

bool SimpleArchive::AppendArg(const char *name, const char *value, LogBase &log)
{
    if (!m_output)
        return false;
    return writeCounted(name, log) && writeCounted(value, log);
}

bool SimpleArchive::AppendArgsDone(LogBase &log)
{
    return m_output && writeU16(0, log);
}

bool SimpleArchive::WritePasswordTestData(LogBase &log)
{
    if (!m_output)
        return false;
    if (!m_encrypted)
        return true;
    prepareCipher();
    DataBuffer enc;
    if (!encrypt((const unsigned char *)kCheckText, 4, enc, log) || enc.getSize() > 255)
        return false;
    unsigned char len = (unsigned char)enc.getSize();
    return writeBytes(&len, 1, log) && writeBytes(enc.getData2(), enc.getSize(), log);
}

bool SimpleArchive::writeEntryHead(int type, const char *name, VelmoraFileTime &time, unsigned attributes,
                                   LogBase &log)
{
    unsigned char b[5];
    putLe(b, kEntryMarker, 4);
    b[4] = (unsigned char)type;
    if (!writeBytes(b, 5, log))
        return false;
    if (m_encrypted) {
        DataBuffer enc;
        unsigned n = name ? (unsigned)strlen(name) : 0;
        if (!encrypt((const unsigned char *)(name ? name : ""), n, enc, log) || enc.getSize() > 0xFFFF)
            return false;
        if (!writeU16(enc.getSize(), log) || !writeBytes(enc.getData2(), enc.getSize(), log))
            return false;
    } else if (!writeCounted(name, log))
        return false;
    unsigned char t[12];
    putLe(t, ((uint64_t)time.getHighDateTime() << 32) | time.getLowDateTime(), 8);
    putLe(t + 8, attributes, 4);
    return writeBytes(t, 12, log);
}

bool SimpleArchive::AppendDir(const char *name, LogBase &log)
{
    VelmoraFileTime now;
    now.getCurrentGmt();
    return AppendDir2(name, now, 16, log);
}

bool SimpleArchive::AppendDir2(const char *name, VelmoraFileTime &time, unsigned attributes, LogBase &log)
{
    return m_output && writeEntryHead(1, name, time, attributes, log);
}

bool SimpleArchive::noCompression(const char *lowerName)
{
    StringBuffer sb;
    sb.append(lowerName);
    return sb.endsWith(".zip") || sb.endsWith(".gz") || sb.endsWith(".gif") || sb.endsWith(".jpg");
}

bool SimpleArchive::writeChunks(_vmDataSource &source, bool compress, ProgressMonitor *pm, LogBase &log)
{
    if (!m_work) {
        log.LogError("Internal memory error.");
        return false;
    }
    _vmIoParams io(pm);
    int chunkNo = 0;
    for (;;) {
        if (source.endOfStream())
            return writeU32(0, log);
        unsigned want = (compress && chunkNo < 4) ? kFirstChunkSize : kMaxChunkSource;
        unsigned got = 0;
        bool eod = false;
        if (!source.readSource((char *)m_work, want, got, eod, io, 0, log))
            return false;
        if (got == 0)
            return writeU32(0, log);
        ++chunkNo;
        if (pm && pm->consumeProgress(got, log))
            return false;
        DataBuffer piece;
        bool stored = true;
        if (compress) {
            DataBuffer in, deflated;
            in.borrowData(m_work, got);
            if (!VelmoraDeflate::deflateDb(false, in, deflated, 6, false, nullptr, log))
                return false;
            if ((double)deflated.getSize() >= 0.9 * got)
                compress = false;
            else {
                piece.takeData(deflated);
                stored = false;
            }
        }
        if (stored)
            piece.append(m_work, got);
        if (m_encrypted) {
            DataBuffer enc;
            if (!encrypt(piece.getData2(), piece.getSize(), enc, log))
                return false;
            piece.takeData(enc);
        }
        uint32_t header = piece.getSize() & 0x7FFFFFFF;
        if (stored)
            header |= 0x80000000U;
        if (!writeU32(header, log) || !writeBytes(piece.getData2(), piece.getSize(), log))
            return false;
    }
}

bool SimpleArchive::AppendFromSource(const char *name, _vmDataSource &source, VelmoraFileTime &time,
                                     unsigned attributes, ProgressMonitor *pm, LogBase &log)
{
    if (!m_output)
        return false;
    StringBuffer lower;
    lower.append(name);
    lower.toLowerCase();
    bool compress = !noCompression(lower.getString());
    return writeEntryHead(2, name, time, attributes, log) && writeChunks(source, compress, pm, log);
}

bool SimpleArchive::AppendData(const char *name, const unsigned char *bytes, unsigned length, LogBase &log)
{
    VelmoraFileTime now;
    now.getCurrentGmt();
    return AppendData2(name, bytes, length, now, 32, nullptr, log);
}

bool SimpleArchive::AppendData2(const char *name, const unsigned char *bytes, unsigned length,
                                VelmoraFileTime &time, unsigned attributes, ProgressMonitor *pm, LogBase &log)
{
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)bytes, bytes ? length : 0);
    return AppendFromSource(name, src, time, attributes, pm, log);
}

bool SimpleArchive::AppendFile(const char *localPath, const char *name, ProgressMonitor *pm, LogBase &log)
{
    if (!m_output || !localPath || !*localPath)
        return false;
    struct stat st;
    if (stat(localPath, &st) != 0) {
        log.LogError("Failed to get file information.");
        log.LogData("localPath", localPath);
        return false;
    }
    VelmoraFileTime ft;
    long long secs = (long long)st.st_mtime;
    secs += localOffsetAt(st.st_mtime);
    uint64_t f = fileTimeOfUnix(secs);
    ft.setFileTime((unsigned)(f >> 32), (unsigned)f);
    bool isDir = S_ISDIR(st.st_mode);
    unsigned attrs = isDir ? 16 : 32;
    if (!(st.st_mode & S_IWUSR))
        attrs |= 1;
    if (isDir)
        return writeEntryHead(1, name, ft, attrs, log);
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log))
        return false;
    StringBuffer lower;
    lower.append(localPath);
    lower.toLowerCase();
    return writeEntryHead(2, name, ft, attrs, log) && writeChunks(src, !noCompression(lower.getString()), pm, log);
}

bool SimpleArchive::EndOutput(LogBase &log)
{
    unsigned char b[5];
    putLe(b, kEntryMarker, 4);
    b[4] = 0;
    return m_output && writeBytes(b, 5, log);
}

// ---------------------------------------------------------------------------------------
// Reading

bool SimpleArchive::readExact(void *p, unsigned n, LogBase &log)
{
    if (!m_input)
        return false;
    _vmIoParams io(m_readPm);
    unsigned total = 0;
    while (total < n) {
        unsigned got = 0;
        bool eod = false;
        if (!m_input->readSource((char *)p + total, n - total, got, eod, io, 0, log))
            return false;
        total += got;
        if (got == 0 || (eod && total < n))
            return total == n;
    }
    return true;
}

bool SimpleArchive::readU16(unsigned &v, LogBase &log)
{
    unsigned char b[2];
    if (!readExact(b, 2, log))
        return false;
    v = (unsigned)getLe(b, 2);
    return true;
}

bool SimpleArchive::readU32(uint32_t &v, LogBase &log)
{
    unsigned char b[4];
    if (!readExact(b, 4, log))
        return false;
    v = (uint32_t)getLe(b, 4);
    return true;
}

bool SimpleArchive::FindMarker(LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    if (!m_input)
        return false;
    LogNull quiet;
    (void)log;
    for (;;) {
        if (!m_input->scanForLong(0xBF6CD207U, quiet))
            return false;
        unsigned char b[4];
        if (!readExact(b, 4, quiet))
            return false;
        if (getLe(b, 4) == 0xAAAB5921U)
            return true;
    }
}

bool SimpleArchive::ReadHeader(StringBuffer &errorText, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    LogContextExitor ctx(log, "readHeader");
    errorText.clear();
    if (!m_input) {
        errorText.append("No source");
        return false;
    }
    unsigned char b[6];
    if (!readExact(b, 6, log)) {
        errorText.append("Failed to get 1st 6 bytes.");
        return false;
    }
    m_encrypted = b[4] != 0;
    m_keyLength = b[5] == 0 ? 128 : (b[5] == 1 ? 192 : 256);
    if (log.m_verboseLogging) {
        log.LogDataLong("aes", m_encrypted ? 1 : 0);
        if (m_encrypted)
            log.LogDataLong("keyLength", m_keyLength);
    }
    return true;
}

bool SimpleArchive::ReadArgs(LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    LogContextExitor ctx(log, "readArgs");
    if (!m_input) {
        log.LogError("no source");
        return false;
    }
    for (int i = 0; i < kMaxArgs; ++i) {
        unsigned n = 0;
        if (!readU16(n, log)) {
            log.LogError("Failed to read arg name len");
            return false;
        }
        if (n == 0)
            return true;
        DataBuffer name;
        if (!name.resize(n) || !readExact(name.getData2(), n, log)) {
            log.LogError("Failed to read arg name");
            return false;
        }
        unsigned m = 0;
        if (!readU16(m, log)) {
            log.LogError("Failed to read arg value len");
            return false;
        }
        DataBuffer value;
        if (m && (!value.resize(m) || !readExact(value.getData2(), m, log))) {
            log.LogError("Failed to read arg value");
            return false;
        }
        StringBuffer *sbName = StringBuffer::createNewSB();
        StringBuffer *sbValue = StringBuffer::createNewSB();
        if (!sbName || !sbValue) {
            delete sbName;
            delete sbValue;
            return false;
        }
        sbName->appendN((const char *)name.getData2(), n);
        sbValue->appendN((const char *)value.getData2(), m);
        if (log.m_verboseLogging)
            log.LogDataSb(sbName->getString(), *sbValue);
        m_argNames.appendSb(sbName);
        m_argValues.appendSb(sbValue);
    }
    return true;
}

bool SimpleArchive::GetArg(const char *name, StringBuffer &value)
{
    value.clear();
    if (!name)
        return false;
    for (int i = m_argNames.getSize() - 1; i >= 0; --i) {
        const char *n = m_argNames.strAt(i);
        if (n && strcmp(n, name) == 0) {
            value.append(m_argValues.strAt(i));
            return true;
        }
    }
    return false;
}

bool SimpleArchive::GetArgX(const char *name, XString &value)
{
    StringBuffer sb;
    bool found = GetArg(name, sb);
    value.setFromUtf8(sb.getString());
    return found;
}

void SimpleArchive::setSimpleArchivePassword(XString &password)
{
    m_password.secureClear();
    m_password.append(password.getUtf8());
}

bool SimpleArchive::PrepareDecryptor(LogBase &log, DataBuffer &checkBlock)
{
    if (!m_encrypted)
        return false;
    prepareCipher();
    if (checkBlock.getSize() == 0) {
        unsigned char len = 0;
        if (!readExact(&len, 1, log))
            return false;
        if (len && (!checkBlock.resize(len) || !readExact(checkBlock.getData2(), len, log))) {
            checkBlock.clear();
            return false;
        }
    }
    DataBuffer plain;
    LogNull quiet;
    if (!decrypt(checkBlock.getData2(), checkBlock.getSize(), plain, quiet))
        return false;
    return plain.getSize() == 4 && memcmp(plain.getData2(), kCheckText, 4) == 0;
}

bool SimpleArchive::UnzipToFile(bool checkOnly, bool &atEnd, XString *destDir, StringBuffer &path,
                                bool &isDirectory, ExtPtrArraySb *createdDirs, bool &skipped, ProgressMonitor *pm,
                                LogBase &log)
{
    LogContextExitor ctx(log, "extractSaToFile");
    atEnd = true;
    isDirectory = false;
    skipped = false;
    path.clear();
    if (!m_input) {
        log.LogError("No source.");
        return false;
    }
    uint32_t marker = 0;
    if (!readU32(marker, log)) {
        log.LogError("Failed to find file marker");
        if (m_input->endOfStream())
            log.LogError("End of stream.");
        return false;
    }
    if (marker != kEntryMarker) {
        log.LogError("File marker is invalid.");
        StringBuffer hex;
        hex.appendHex(marker, false, 8);
        log.LogDataSb("marker", hex);
        return false;
    }
    unsigned char type = 0;
    if (!readExact(&type, 1, log)) {
        log.LogError("Failed to get entry type.");
        return false;
    }
    if (type == 0) {
        log.LogInfo("Found end of archive.");
        return true;
    }
    unsigned nameLen = 0;
    if (!readU16(nameLen, log)) {
        log.LogError("Failed to get filename length");
        return false;
    }
    DataBuffer nameBytes;
    if (nameLen && (!nameBytes.resize(nameLen) || !readExact(nameBytes.getData2(), nameLen, log))) {
        log.LogError("Failed to get filename");
        return false;
    }
    if (m_encrypted && nameLen) {
        DataBuffer plain;
        if (!decrypt(nameBytes.getData2(), nameLen, plain, log)) {
            log.LogError("Failed to decrypt filename");
            return false;
        }
        nameBytes.takeData(plain);
    }
    unsigned char tb[12];
    if (!readExact(tb, 8, log)) {
        log.LogError("Failed to get filetime");
        return false;
    }
    if (!readExact(tb + 8, 4, log)) {
        log.LogError("Failed to get file attributes");
        return false;
    }
    uint64_t localTime = getLe(tb, 8);
    unsigned attrs = (unsigned)getLe(tb + 8, 4);
    if (type != 1 && type != 2) {
        atEnd = false;
        return true;
    }

    // The target: a stored name that leaves the directory is refused.
    ZipExtractDir dir;
    StringBuffer rel;
    XString base;
    if (destDir)
        base.setFromUtf8(destDir->getUtf8());
    else
        base.setFromUtf8(".");
    // A directory entry naming the target itself ("./") is the target: made when missing, its
    // time left alone, no path reported.
    if (type == 1 && ZipExtractDir::namesTargetItself((const char *)nameBytes.getData2(), nameBytes.getSize())) {
        if (!checkOnly && !dir.openBaseDir(base, log)) {
            log.LogError("Failed to ensure directory exists.");
            return false;
        }
        isDirectory = true;
        atEnd = false;
        return true;
    }
    if (!dir.checkEntryPath((const char *)nameBytes.getData2(), nameBytes.getSize(), rel, log)) {
        log.LogError("Refusing an entry name outside the target directory.");
        return false;
    }
    if (destDir) {
        path.append(destDir->getUtf8());
        if (path.getSize() && !path.endsWith("/"))
            path.append("/");
    }
    path.append(rel);
    if (!checkOnly && !dir.openBaseDir(base, log)) {
        log.LogError("Failed to ensure directory exists.");
        return false;
    }

    if (type == 1) {
        isDirectory = true;
        if (!checkOnly) {
            bool existed = dir.existsBelow(rel);
            int fd = dir.openDirPath(rel, true, log);
            if (fd < 0) {
                log.LogError("Failed to ensure directory exists.");
                return false;
            }
            setFdTimes(fd, localTime);
            close(fd);
            if (!existed && createdDirs)
                createdDirs->appendString(path.getString());
        }
        atEnd = false;
        return true;
    }

    int fd = -1;
    bool discard = checkOnly;
    if (!checkOnly) {
        StringBuffer leaf;
        int dfd = dir.openParentDir(rel, leaf, log);
        if (dfd < 0) {
            log.LogError("Failed to ensure file can be created.");
            log.LogDataSb("filename", path);
            return false;
        }
        LogNull quiet;
        fd = dir.createFileAt(dfd, leaf.getString(), quiet);
        close(dfd);
        if (fd < 0) {
            if (path.endsWith("Thumbs.db")) {
                skipped = true;
                discard = true;
            } else {
                log.LogError("Failed to open file.");
                log.LogDataSb("filename", path);
                return false;
            }
        }
    }
    ZipFdOutput fileOut(fd);
    OutputNull nullOut;
    _vmOutput &out = discard ? (_vmOutput &)nullOut : (_vmOutput &)fileOut;
    _vmIoParams io(pm);
    bool ok = true;
    if (!m_work) {
        log.LogError("Internal memory error.");
        ok = false;
    }
    while (ok) {
        uint32_t header = 0;
        if (!readU32(header, log)) {
            log.LogError("Failed to read compressed size.");
            ok = false;
            break;
        }
        if (header == 0)
            break;
        bool stored = (header & 0x80000000U) != 0;
        unsigned len = header & 0x7FFFFFFF;
        if (len > kMaxChunkData) {
            log.LogError("Too much data.");
            ok = false;
            break;
        }
        if (!readExact(m_work, len, log)) {
            log.LogError("Failed to read compressed data.");
            ok = false;
            break;
        }
        DataBuffer data;
        if (m_encrypted) {
            if (!decrypt(m_work, len, data, log)) {
                log.LogError("Failed to decrypt data.");
                ok = false;
                break;
            }
        } else
            data.borrowData(m_work, len);
        if (!stored) {
            DataBuffer inflated;
            if (!VelmoraDeflate::inflateDbMax(false, data, inflated, false, kMaxInflatedChunk, log)) {
                log.LogError("Failed to inflate data.");
                ok = false;
                break;
            }
            data.takeData(inflated);
        }
        if (!out.writeBytes((const char *)data.getData2(), data.getSize(), io, log)) {
            ok = false;
            break;
        }
    }
    if (fd >= 0) {
        if (!fileOut.finishOutput(io, log))
            ok = false;
        if (ok)
            setFdTimes(fd, localTime);
        if (ok && attrs != 0x20 && (attrs & 1))
            (void)fchmod(fd, 0444);
        close(fd);
    }
    if (!ok)
        return false;
    atEnd = false;
    return true;
}

} // namespace velmora
