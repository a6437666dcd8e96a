// The thread pool's optional log file: one line per event, appended under a process-wide lock
// that lives as long as the process (so a worker that is still finishing a task can never
// reach a freed lock).
#include <ctime>
#include <new>

#include "api/ThreadPool.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Built on the first call, which C++ runs once even when several threads arrive together, so the
// lock is ready whichever code logs first.
VelmoraCritSec &poolLogLock()
{
    static VelmoraCritSec lock;
    return lock;
}

StringBuffer *g_poolLogPath = nullptr;  // guarded by poolLogLock()
// Lets a logging call return without taking the lock while the log is off; the path itself is read
// only under the lock.
std::atomic<bool> g_poolLogEnabled{false};

// "2020-11-02T14:05:09.123": local time, milliseconds, no zone offset.
void formatLocalTime(char *buf, size_t n)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm lt;
    if (!localtime_r(&secs, &lt)) {
        snprintf(buf, n, "0000-00-00T00:00:00.000");
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0, so 120 and 10 print as 2020-11; 123456789 ns
    // divided by 1000000 gives .123.
    snprintf(buf, n, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
             lt.tm_min, lt.tm_sec, (int)(ts.tv_nsec / 1000000L));
}

} // namespace

void _vmThreadPool::setThreadPoolLogPath(const char *utf8Path)
{
    CritSecExitor cs(poolLogLock());
    // The old path goes first, so a null or empty new path, or a failed allocation, leaves the log
    // off. The flag is raised last, once the path is in place.
    delete g_poolLogPath;
    g_poolLogPath = nullptr;
    g_poolLogEnabled.store(false);
    if (!utf8Path || !*utf8Path)
        return;
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return;
    if (!sb->append(utf8Path)) {
        delete sb;
        return;
    }
    g_poolLogPath = sb;
    g_poolLogEnabled.store(true);
}

bool _vmThreadPoolLogFile::isEnabled()
{
    return g_poolLogEnabled.load();
}

void _vmThreadPoolLogFile::logString(int index, const char *text, const char *extra)
{
    if (!text || !g_poolLogEnabled.load())
        return;
    char when[40];
    formatLocalTime(when, sizeof(when));
    CritSecExitor cs(poolLogLock());
    // The path may have been cleared between the unlocked test of the flag and this point.
    if (!g_poolLogPath)
        return;
    // Opened and closed for each line, so a changed path applies from the next line on.
    FILE *f = Psdk::vm_fopen(g_poolLogPath->getString(), "ab");
    if (!f)
        return;
    // Index 0 stands for the pool itself; other values are worker numbers.
    if (index == 0) {
        if (extra)
            fprintf(f, "%s ThreadPool: %s (%s)\n", when, text, extra);
        else
            fprintf(f, "%s ThreadPool: %s\n", when, text);
    } else {
        if (extra)
            fprintf(f, "%s Thread %d: %s (%s)\n", when, index, text, extra);
        else
            fprintf(f, "%s Thread %d: %s\n", when, index, text);
    }
    fclose(f);
}

// Takes no lock itself, because logString does; a null value is written as empty text.
void _vmThreadPoolLogFile::logData(int index, const char *name, const char *value)
{
    if (!name || !g_poolLogEnabled.load())
        return;
    StringBuffer line;
    line.append(name);
    line.append(": ");
    line.append(value ? value : "");
    logString(index, line.getString(), nullptr);
}

void _vmThreadPoolLogFile::logDataInt(int index, const char *name, int value)
{
    if (!name || !g_poolLogEnabled.load())
        return;
    char num[24];
    snprintf(num, sizeof(num), "%d", value);
    logData(index, name, num);
}

// Answers true whether or not a line was written. LogError("x") gives a line ending in
// "ThreadPool: Error: x".
bool _vmThreadPoolLogFile::LogError(const char *text)
{
    logData(0, "Error", text);
    return true;
}

bool _vmThreadPoolLogFile::LogInfo(const char *text)
{
    logData(0, "Info", text);
    return true;
}

bool _vmThreadPoolLogFile::LogXml(const char *text)
{
    logData(0, "Xml", text);
    return true;
}

bool _vmThreadPoolLogFile::LogData(const char *name, const char *value)
{
    logData(0, name, value);
    return true;
}

} // namespace velmora
