#include "foundation/VelmoraLog.h"

#include <cstdio>
#include <ctime>

#include "system/Psdk.h"

namespace velmora {

VelmoraLog::VelmoraLog() : m_depth(0), m_written(0), m_overflow(0) {}

VelmoraLog::~VelmoraLog() {}

void VelmoraLog::setLogFilePath(const char *path)
{
    CritSecExitor lock(*this);
    m_path.clear();
    if (path) m_path.append(path);
}

void VelmoraLog::getText(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.append(m_text);
}

bool VelmoraLog::ClearLog()
{
    CritSecExitor lock(*this);
    m_text.clear();
    m_depth = m_written = m_overflow = 0;
    return true;
}

bool VelmoraLog::writeLine(const char *prefix, const char *text, const char *value)
{
    long long ms = Psdk::getCurrentTimestamp();
    time_t secs = (time_t)(ms / 1000);
    struct tm tmv;
    gmtime_r(&secs, &tmv);
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d ", tmv.tm_hour, tmv.tm_min, tmv.tm_sec, (int)(ms % 1000));
    StringBuffer line(stamp);
    int indent = m_written < kMaxDepth ? m_written : kMaxDepth;
    line.appendCharN(' ', 2u * (unsigned)indent);
    if (prefix) line.append(prefix);
    line.append(text);
    if (value) {
        line.append(": ");
        line.append(value);
    }
    line.append("\r\n");
    if (m_path.getSize() == 0) return m_text.append(line);
    FILE *f = fopen(m_path.getString(), "ab");
    if (!f) return false;
    bool ok = fwrite(line.getString(), 1, line.getSize(), f) == line.getSize();
    return fclose(f) == 0 && ok;
}

void VelmoraLog::flushContexts()
{
    while (m_written < m_depth) {
        // Indented by the contexts above it.
        writeLine(nullptr, m_contexts[m_written].getString(), nullptr);
        m_written++;
    }
}

bool VelmoraLog::LogError(const char *text)
{
    if (m_nullLogging) return true;
    CritSecExitor lock(*this);
    flushContexts();
    return writeLine("ERROR: ", text ? text : "", nullptr);
}

bool VelmoraLog::LogInfo(const char *text)
{
    if (m_nullLogging) return true;
    CritSecExitor lock(*this);
    flushContexts();
    return writeLine(nullptr, text ? text : "", nullptr);
}

bool VelmoraLog::LogData(const char *name, const char *value)
{
    if (m_nullLogging) return true;
    CritSecExitor lock(*this);
    flushContexts();
    return writeLine(nullptr, name ? name : "", value ? value : "");
}

bool VelmoraLog::EnterContext(const char *name, bool)
{
    CritSecExitor lock(*this);
    if (m_depth >= kMaxDepth) {
        m_overflow++;
        return true;
    }
    m_contexts[m_depth].clear();
    m_contexts[m_depth].append(name);
    m_depth++;
    return true;
}

bool VelmoraLog::LeaveContext()
{
    CritSecExitor lock(*this);
    if (m_overflow > 0) {
        m_overflow--;
        return true;
    }
    if (m_depth == 0) return true;
    m_depth--;
    if (m_written > m_depth) m_written = m_depth;
    return true;
}

} // namespace velmora
