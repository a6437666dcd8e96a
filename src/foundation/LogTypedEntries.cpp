// LogBase entries that render values of the richer types: XStrings, binary data, digests,
// dates, timestamps, system error texts and scrambled message texts. Each formats its value
// and calls LogData once, and does nothing (reporting success) while m_nullLogging is set.
#include <errno.h>
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/FoundationCrypto.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/vmStdio.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

bool LogBase::LogDataX(const char *name, XString &x)
{
    if (!x.isValidObject())
        return false;
    if (m_nullLogging)
        return true;
    return LogData(name, x.getUtf8());
}

bool LogBase::LogStringMax(const char *name, XString &x, int n)
{
    if (!x.isValidObject())
        return false;
    if (m_nullLogging)
        return true;
    StringBuffer &u = x.getUtf8Sb();
    unsigned max = n < 0 ? 0u : (unsigned)n;
    if (u.getSize() <= max)
        return LogData(name, u.getString());
    StringBuffer cut;
    cut.appendN(u.getString(), max);
    cut.append("...");
    return LogData(name, cut.getString());
}

bool LogBase::LogDataHex(const char *name, const unsigned char *bytes, unsigned int len)
{
    if (m_nullLogging)
        return true;
    if (!bytes || len == 0)
        return LogData(name, "(empty)");
    StringBuffer hex;
    hex.appendHexDataNoWS(bytes, len, false);
    hex.trim2();
    return LogData(name, hex.getString());
}

bool LogBase::LogDataHexDb(const char *name, const DataBuffer &db)
{
    return LogDataHex(name, db.getData2(), db.getSize());
}

bool LogBase::LogBinary(const char *name, const unsigned char *bytes, unsigned int len)
{
    if (m_nullLogging)
        return true;
    if (!bytes || len == 0)
        return LogError("No binary data to log");
    StringBuffer dump;
    dump.appendHexData(bytes, len);
    return LogData(name, dump.getString());
}

bool LogBase::LogDataAnsi(const char *name, const char *text)
{
    if (m_nullLogging)
        return true;
    XString x;
    x.setFromAnsi(text ? text : "");
    return LogData(name, x.getUtf8());
}

bool LogBase::LogDataBase64(const char *name, const unsigned char *bytes, unsigned int len)
{
    if (m_nullLogging)
        return true;
    StringBuffer b64;
    DataBuffer::encodeDB2("base64", bytes, bytes ? len : 0, b64);
    return LogData(name, b64.getString());
}

bool LogBase::LogDataQP2(const char *name, const unsigned char *bytes, unsigned int len)
{
    if (m_nullLogging)
        return true;
    StringBuffer qp("[");
    DataBuffer::encodeDB2("qp-2048", bytes, bytes ? len : 0, qp);
    qp.appendChar(']');
    return LogData(name, qp.getString());
}

bool LogBase::LogHash(const char *name, const char *hashName, const char *encodingName,
                      const unsigned char *bytes, unsigned int len)
{
    if (m_nullLogging)
        return true;
    DataBuffer digest;
    if (!FoundationCrypto::digestByName(hashName, bytes, bytes ? len : 0, digest)) {
        LogError("Unsupported hash algorithm");
        return LogData("hashName", hashName ? hashName : "");
    }
    StringBuffer enc;
    if (!digest.encodeDB(encodingName ? encodingName : "hex", enc)) {
        LogError("Unsupported binary encoding");
        return LogData("encodingName", encodingName ? encodingName : "");
    }
    return LogData(name, enc.getString());
}

namespace {

bool logRfc822(LogBase &log, const char *name, const VelmoraSysTime &t, int convert)
{
    VelmoraSysTime copy;
    copy.copyFrom(t);
    if (convert < 0)
        copy.toLocalSysTime();
    else if (convert > 0)
        copy.toGmtSysTime();
    StringBuffer sb;
    _vmDateParser::generateDateRFC822(copy, sb);
    return log.LogData(name, sb.getString());
}

} // namespace

bool LogBase::LogDateTime(const char *name, bool gmt)
{
    if (m_nullLogging)
        return true;
    VelmoraSysTime t;
    if (gmt)
        t.getCurrentGmt();
    else
        t.getCurrentLocal();
    return logRfc822(*this, name, t, 0);
}

bool LogBase::LogSystemTime(const char *name, const VelmoraSysTime &t)
{
    if (m_nullLogging)
        return true;
    return logRfc822(*this, name, t, 0);
}

bool LogBase::LogSystemTimeAsLocal(const char *name, const VelmoraSysTime &t)
{
    if (m_nullLogging)
        return true;
    return logRfc822(*this, name, t, -1);
}

bool LogBase::LogSystemTimeAsGmt(const char *name, const VelmoraSysTime &t)
{
    if (m_nullLogging)
        return true;
    return logRfc822(*this, name, t, 1);
}

bool LogBase::LogFileTime(const char *name, const VelmoraFileTime &ft)
{
    if (m_nullLogging)
        return true;
    VelmoraSysTime t;
    ft.toSystemTime_gmt(t);
    return logRfc822(*this, name, t, 0);
}

bool LogBase::LogTimestamp2(const char *name)
{
    if (m_nullLogging)
        return true;
    VelmoraSysTime t;
    t.getCurrentGmt();
    char buf[40];
    _vmStdio::_vmSprintf4(buf, sizeof(buf), "%w:%02w:%02w.%03w", &t.m_hour, &t.m_minute, &t.m_second,
                          &t.m_milliseconds);
    return LogData(name, buf);
}

bool LogBase::LogTimestamp(int n)
{
    if (m_nullLogging)
        return true;
    char name[40];
    _vmStdio::_vmSprintf1(name, sizeof(name), "Timestamp-%d", &n);
    return LogTimestamp2(name);
}

bool LogBase::LogWindowsError(unsigned int code)
{
    if (m_nullLogging || code == 0)
        return true;
    StringBuffer msg;
    msg.appendLastWindowsError(code);
    return LogData("WindowsError", msg.getString());
}

bool LogBase::LogLastErrorOS()
{
    if (m_nullLogging)
        return true;
    unsigned code = (unsigned)errno;
    StringBuffer msg;
    msg.appendLastWindowsError(code);
    LogData("WindowsError", msg.getString());
    return LogHex("WindowsErrorCode", code);
}

bool LogBase::LogErrorObfus(const char *scrambled)
{
    if (m_nullLogging)
        return true;
    XString x;
    x.setFromUtf8(scrambled ? scrambled : "");
    x.unobfus();
    return LogError(x.getUtf8());
}

bool LogBase::LogInfoObfus(const char *scrambled)
{
    if (m_nullLogging)
        return true;
    XString x;
    x.setFromUtf8(scrambled ? scrambled : "");
    x.unobfus();
    return LogInfo(x.getUtf8());
}

} // namespace velmora
