// StringBuffer's file operations: loading a text file (UTF-16 files become UTF-8, a UTF-8
// byte-order mark is dropped), comparing with a file, writing and appending.
#include "foundation/StringBuffer.h"

#include <cstring>
#include <new>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"

namespace velmora {

bool StringBuffer::loadFromFile(XString &path, LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    VelmoraHandle h;
    int errClass = 0;
    if (!FileSys::OpenForRead3(h, path, errClass, &lg))
        return false;
    unsigned size = h.fileSize32(&lg);
    if (size == 0)
        return true;
    if (size == 0xFFFFFFFFu) {
        lg.LogData("filename", path.getUtf8());
        lg.LogError("Failed to get file size when loading string from file");
        return false;
    }
    if (size > 0xFFFFFFFFu - 4 - m_length || !expectNumBytes(size + 4)) {
        lg.LogError("Out of memory reading file into string m_buffer");
        lg.LogDataUint32("fileSize", size);
        return false;
    }
    unsigned oldLen = m_length;
    unsigned got = 0;
    bool eof = false;
    if (!h.readBytesToBuf32(m_str + oldLen, size, got, eof, &lg)) {
        m_str[oldLen] = 0;
        lg.LogData("filename", path.getUtf8());
        lg.LogError("Failed to read data from file");
        return false;
    }
    if (got != size) {
        m_str[oldLen] = 0;
        lg.LogDataUint32("filesize", size);
        lg.LogDataUint32("bytes_received", got);
        lg.LogData("filename", path.getUtf8());
        lg.LogError("Failed to read the entire file (3)");
        return false;
    }
    m_length = oldLen + got;
    m_str[m_length] = 0;

    // The encoding of what was loaded, by its byte-order mark.
    const unsigned char *p = (const unsigned char *)m_str + oldLen;
    int fromCp = 0;
    if (got >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        fromCp = 1200;
    else if (got >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        fromCp = 1201;
    else if (got > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        memmove(m_str + oldLen, m_str + oldLen + 3, got - 3 + 1);
        m_length -= 3;
        return true;
    }
    if (fromCp) {
        DataBuffer utf8;
        utf8.setSecure(m_secure);
        EncodingConvert conv;
        LogNull quiet;
        conv.EncConvert(fromCp, 65001, p + 2, got - 2, utf8, quiet);
        if (m_secure)
            wipe(m_str + oldLen, got);
        truncateTo(oldLen);
        if (!appendN((const char *)utf8.getData2(), utf8.getSize()))
            return false;
    }
    return true;
}

bool StringBuffer::loadFromFileAnsi(const char *path, LogBase *log)
{
    XString p;
    p.setFromAnsi(path);
    return loadFromFile(p, log);
}

StringBuffer *StringBuffer::createFromFile(XString &path, LogBase *log)
{
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    StringBuffer p;
    const char *u = path.getUtf8();
    p.appendN(u, (unsigned)strnlen(u, 999));
    if (p.beginsWithIgnoreCase("file://")) {
        p.removeChunk(0, 7);
        // file:///C|/dir or file:///C:/dir names a drive path; file:///home/x is /home/x.
        const char *s = p.getString();
        if (s[0] == '/' && s[1] && (s[2] == '|' || s[2] == ':'))
            p.removeChunk(0, 1);
    }
    p.replaceCharAnsi('|', ':');
    XString clean;
    clean.setFromSbUtf8(p);
    bool ok = false;
    long long size = FileSys::fileSizeX_64(clean, nullptr, ok);
    if (!ok)
        return nullptr;
    if (size + 200 > 0xFFFFFFFFLL) {
        lg.LogError("File too large to hold in memory");
        return nullptr;
    }
    StringBuffer *sb = createNewSB();
    if (!sb) {
        lg.LogError("File too large to hold in memory.");
        return nullptr;
    }
    if (!sb->loadFromFile(clean, &lg)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer *StringBuffer::createFromFileUtf8(const char *path, LogBase *log)
{
    XString p;
    p.setFromUtf8(path);
    return createFromFile(p, log);
}

bool StringBuffer::equalsFileContents(const char *pathUtf8) const
{
    if (!pathUtf8)
        return false;
    XString p;
    p.setFromUtf8(pathUtf8);
    bool ok = false;
    long long size = FileSys::fileSizeX_64(p, nullptr, ok);
    if (!ok || size != (long long)m_length)
        return false;
    StringBuffer tmp;
    tmp.setSecureBuf(m_secure);
    if (!tmp.loadFromFile(p, nullptr))
        return false;
    return strcmp(tmp.getString(), getString()) == 0;
}

bool StringBuffer::saveToFileUtf8(const char *path, LogBase *log) const
{
    return FileSys::writeFileUtf8(path, m_str, m_length, log);
}

bool StringBuffer::appendToFileUtf8(const char *path, LogBase *log) const
{
    XString p;
    p.setFromUtf8(path);
    return FileSys::appendFileX(p, m_str, m_length, log);
}

} // namespace velmora
