// Temporary file names: random, and created atomically so that the name cannot be taken or
// redirected (a planted symbolic link) between choosing it and using it.
#include "system/FileSys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "system/OsError.h"
#include "system/OsRandom.h"
#include "system/VmFilePath.h"

namespace velmora {

// Eight characters from 36 give about 2.8 million million names. Text reaches sb once all eight
// are drawn, so a failure to get random bytes leaves sb unchanged.
bool FileSys::AppendRandomStr(StringBuffer &sb)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const unsigned kLen = 8;
    char out[kLen + 1];
    unsigned have = 0;
    // Bytes of 252 or more are rejected so that each of the 36 characters is equally likely.
    for (int round = 0; round < 8 && have < kLen; ++round) {
        unsigned char bytes[32];
        if (!_vmOsRandom::fillRandomBytes(bytes, sizeof(bytes)))
            return false;
        for (unsigned i = 0; i < sizeof(bytes) && have < kLen; ++i) {
            // 252 is 7 * 36. Byte 251 gives 251 % 36 = 35, the last character '9'; 252 to 255
            // would wrap round to 'A' to 'D' and favour those four.
            if (bytes[i] < 252)
                out[have++] = alphabet[bytes[i] % 36];
        }
    }
    if (have < kLen)
        return false;
    out[kLen] = 0;
    return sb.append(out);
}

// Success leaves an empty file on disk under the returned name, which the caller must use or
// remove. The name is appended to out, so out should be empty on entry.
bool FileSys::GetTempFilename3Utf8(const char *baseName, const char *dir, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "getTempFilename");
    StringBuffer d;
    _vmFilePath::toOsPathUtf8(dir ? dir : "", d);
    // An empty path turns into "/" here too, so the next test also looks at dir itself: a caller
    // who passes "/" keeps the root.
    if (d.getSize() == 0 || d.lastChar() != '/')
        d.appendChar('/');
    if (d.equals("/") && (!dir || !*dir)) {
        // No directory given: the temporary directory, not the file system root.
        XString t;
        GetTemporaryPath(t);
        d.setString(t.getUtf8());
    }

    StringBuffer name;
    if (baseName && *baseName) {
        // Only the final name of the base: it must not lead the file elsewhere.
        StringBuffer b;
        _vmFilePath::toOsPathUtf8(baseName, b);
        const char *last = b.findLastChar('/');
        name.append(last ? last + 1 : b.getString());
    }
    if (name.getSize() == 0 || name.equals(".") || name.equals(".."))
        name.setString("x");
    // Guarantees a dot, without which findLastChar below would give null and the subtraction would
    // be meaningless.
    if (!name.containsChar('.'))
        name.append(".tmp");
    // Splits at the last dot so that the extension survives: "a.tar.gz" becomes "a.tar_", eight
    // random characters, then ".gz".
    StringBuffer stem, ext;
    const char *dot = name.findLastChar('.');
    stem.appendN(name.getString(), (unsigned)(dot - name.getString()));
    ext.append(dot);

    for (int i = 0; i < 201; ++i) {
        StringBuffer cand;
        cand.append(d);
        cand.append(stem);
        cand.appendChar('_');
        if (!AppendRandomStr(cand)) {
            log.LogError("No random bytes for a temporary name.");
            return false;
        }
        cand.append(ext);
        // O_EXCL makes open fail with EEXIST if the name exists in any form, even as a dangling
        // link. Mode 0600 limits access to the owner.
        int fd = ::open(cand.getString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return out.append(cand);
        }
        // Saved at once, because the logging calls may change errno. Only a name collision is
        // worth another try; a missing or unwritable directory would fail each time.
        int err = errno;
        if (err != EEXIST) {
            OsError::logErrno(log, err);
            log.LogData("tempDir", d.getString());
            return false;
        }
        // The first eleven collisions (i from 0 to 10) pass silently.
        if (i >= 11)
            log.LogData("targetAlreadyExists", cand.getString());
    }
    return false;
}

bool FileSys::GetTempFilename3(XString &baseName, XString &dir, XString &out, LogBase &log)
{
    StringBuffer sb;
    bool ok = GetTempFilename3Utf8(baseName.getUtf8(), dir.getUtf8(), sb, log);
    if (!ok) {
        out.clear();
        return false;
    }
    return out.setFromSbUtf8(sb);
}

bool FileSys::GetTempFilename2Utf8(const char *baseName, StringBuffer &out, LogBase &log)
{
    XString t;
    GetTemporaryPath(t);
    return GetTempFilename3Utf8(baseName, t.getUtf8(), out, log);
}

bool FileSys::GetTempFilename2(XString &baseName, XString &out, LogBase &log)
{
    StringBuffer sb;
    if (!GetTempFilename2Utf8(baseName.getUtf8(), sb, log)) {
        out.clear();
        return false;
    }
    return out.setFromSbUtf8(sb);
}

// Takes dir before baseName, the reverse of GetTempFilename3.
bool FileSys::GetTemporaryFilename(XString &dir, XString &baseName, XString &out, LogBase &log)
{
    return GetTempFilename3(baseName, dir, out, log);
}

bool FileSys::WriteTempFile(XString &dir, XString &baseName, const char *data, unsigned n, XString &outPath,
                            LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    StringBuffer sb;
    // Cleared before dir and baseName are read, so outPath must not be the same object as either.
    outPath.clear();
    if (!GetTempFilename3Utf8(baseName.getUtf8(), dir.getUtf8(), sb, lg))
        return false;
    // Set before the write, so that the caller still learns the name of the created file when
    // writing fails.
    outPath.setFromSbUtf8(sb);
    return writeFileUtf8(sb.getString(), data, n, log);
}

} // namespace velmora
