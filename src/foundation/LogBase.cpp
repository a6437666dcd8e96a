#include "foundation/LogBase.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "system/Psdk.h"

namespace velmora {

bool LogBase::m_singleThreaded = false;
bool LogBase::m_isLittleEndian = true;
bool LogBase::m_needsInt64Alignment = false;

namespace {
bool hostIsLittleEndian()
{
    const uint16_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 1;
}
} // namespace

LogBase::LogBase()
    : m_nullLogging(false), m_verboseLogging(false), m_verboseSsl(false), m_verboseMime(false),
      m_verboseMimeFields(false), m_abortCurrent(false), m_verboseDepth(0), m_nullDepth(0)
{
    memset(m_verboseStack, 0, sizeof(m_verboseStack));
    memset(m_nullStack, 0, sizeof(m_nullStack));
    m_isLittleEndian = hostIsLittleEndian();
    if (!m_isLittleEndian)
        m_needsInt64Alignment = true;
}

LogBase::~LogBase() {}

void LogBase::getXml(StringBuffer &) {}
void LogBase::getHtml(StringBuffer &) {}
void LogBase::getText(StringBuffer &) {}
bool LogBase::SaveXML(bool, const char *) { return true; }
bool LogBase::LogError(const char *) { return true; }
bool LogBase::LogInfo(const char *) { return true; }
bool LogBase::LogXml(const char *) { return true; }
bool LogBase::ClearLog() { return true; }
bool LogBase::EnterContext(const char *, bool) { return true; }
bool LogBase::LeaveContext() { return true; }
bool LogBase::LogData(const char *, const char *) { return true; }
bool LogBase::DbgLogInfo(const char *) { return true; }
bool LogBase::DbgLogData(const char *, const char *) { return true; }
bool LogBase::DbgLogInt(const char *, int) { return true; }

bool LogBase::LogDataLong(const char *name, long value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    snprintf(buf, sizeof(buf), "%d", (int)value);
    return LogData(name, buf);
}

bool LogBase::LogDataUint32(const char *name, unsigned int value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    snprintf(buf, sizeof(buf), "%u", value);
    return LogData(name, buf);
}

bool LogBase::LogDataInt64(const char *name, long long value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    snprintf(buf, sizeof(buf), "%lld", value);
    return LogData(name, buf);
}

bool LogBase::LogDataBool(const char *name, bool value)
{
    if (m_nullLogging)
        return true;
    return LogData(name, value ? "True" : "False");
}

bool LogBase::LogHex(const char *name, unsigned int value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%x", value);
    return LogData(name, buf);
}

bool LogBase::LogTickCount(const char *name)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    snprintf(buf, sizeof(buf), "%x", Psdk::getTickCount());
    return LogData(name, buf);
}

bool LogBase::LogElapsedMs(const char *name, unsigned int startTick)
{
    if (m_nullLogging)
        return true;
    unsigned int now = Psdk::getTickCount();
    if (now < startTick)
        return true;
    unsigned int elapsed = now - startTick;
    if (elapsed > 899999999U)
        return true;
    char buf[64];
    snprintf(buf, sizeof(buf), "Elapsed time: %u millisec", elapsed);
    return LogData(name, buf);
}

bool LogBase::LogTextN(const char *name, const char *text, unsigned int n)
{
    if (m_nullLogging)
        return true;
    if (!text)
        return LogData(name, "");
    // Stop at a NUL inside the first n bytes.
    size_t len = strnlen(text, n);
    char small[256];
    char *buf = len < sizeof(small) ? small : new (std::nothrow) char[len + 1];
    if (!buf)
        return false;
    memcpy(buf, text, len);
    buf[len] = 0;
    bool ok = LogData(name, buf);
    if (buf != small)
        delete[] buf;
    return ok;
}

bool LogBase::LogBracketed(const char *name, const char *text)
{
    if (m_nullLogging)
        return true;
    size_t len = text ? strlen(text) : 0;
    char small[256];
    char *buf = len + 3 <= sizeof(small) ? small : new (std::nothrow) char[len + 3];
    if (!buf)
        return false;
    buf[0] = '[';
    if (len)
        memcpy(buf + 1, text, len);
    buf[len + 1] = ']';
    buf[len + 2] = 0;
    bool ok = LogData(name, buf);
    if (buf != small)
        delete[] buf;
    return ok;
}

void LogBase::MemoryAllocFailed(int failurePoint, unsigned int numBytes)
{
    if (m_nullLogging)
        return;
    LogError("Memory allocation failed.");
    LogDataLong("failurePoint", failurePoint);
    LogDataLong("numBytes", (long)(int)numBytes);
}

void LogBase::logCommonError(int code)
{
    if (code != 1)
        return;
    LogError("IMPORTANT: An application should only call VmSettings::cleanupMemory after all Velmora objects are destructed and just before exiting.");
    LogError("The cleanupMemory function is provided to help in diagnosing application memory leaks.  It is not necessary to call before exiting.");
    LogError("The above error is caused by trying to use a Velmora object after calling cleanupMemory.");
}

void LogBase::pushVerboseLogging(bool v)
{
    if (m_verboseDepth >= sizeof(m_verboseStack))
        return;
    m_verboseStack[m_verboseDepth++] = m_verboseLogging ? 1 : 0;
    m_verboseLogging = v;
}

void LogBase::popVerboseLogging()
{
    if (m_verboseDepth == 0)
        return;
    m_verboseLogging = m_verboseStack[--m_verboseDepth] != 0;
}

void LogBase::pushNullLogging(bool v)
{
    if (m_nullDepth >= sizeof(m_nullStack))
        return;
    m_nullStack[m_nullDepth++] = m_nullLogging ? 1 : 0;
    m_nullLogging = v;
}

void LogBase::popNullLogging()
{
    if (m_nullDepth == 0)
        return;
    m_nullLogging = m_nullStack[--m_nullDepth] != 0;
}

LogContextExitor::LogContextExitor(LogBase &log, const char *name) : m_log(&log), m_magic(kMagic)
{
    log.EnterContext(name, true);
}

LogContextExitor::LogContextExitor(LogBase &log, const char *name, bool open)
    : m_log(open ? &log : nullptr), m_magic(kMagic)
{
    if (open)
        log.EnterContext(name, true);
}

LogContextExitor::~LogContextExitor()
{
    if (m_magic != kMagic)
        Psdk::corruptObjectFound(nullptr);
    if (m_log)
        m_log->LeaveContext();
    m_log = nullptr;
}

} // namespace velmora
