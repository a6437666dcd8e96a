/*
 * Supplies what logs have in common. The basic entry methods do nothing here and report success,
 * while the typed ones turn numbers, flags, buffers and times into text and pass it to LogData,
 * returning early when null logging is on to save the formatting. The log also carries small
 * stacks of saved verbose and null switches, a JSON object made at first need, and optional timing
 * counters. Scope objects at the end pair the opening and closing of contexts and the start and
 * end of timings.
 */
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"

#include <cstdio>
#include <ctime>
#include <cstring>
#include <new>

#include "foundation/FrameServices.h"
#include "foundation/StringHelpers.h"
#include "json/ClsJsonObject.h"
#include "system/Psdk.h"

namespace velmora {

bool LogBase::m_singleThreaded = false;
bool LogBase::m_isLittleEndian = true;
bool LogBase::m_needsInt64Alignment = false;

namespace {
bool hostIsLittleEndian()
{
    // The first byte in memory of a 16-bit 1 is 1 on a little-endian host and 0 on a big-endian
    // one.
    const uint16_t one = 1;
    unsigned char b;
    memcpy(&b, &one, 1);
    return b == 1;
}
} // namespace

LogBase::LogBase()
    : m_nullLogging(false), m_verboseLogging(false), m_verboseSsl(FrameServices::verboseSsl()),
      m_verboseMime(FrameServices::verboseMime()), m_verboseMimeFields(FrameServices::verboseMimeFields()),
      m_abortCurrent(false), m_verboseDepth(0), m_nullDepth(0),
      m_lastJsonData(nullptr), m_perfCounters(nullptr)
{
    memset(m_verboseStack, 0, sizeof(m_verboseStack));
    memset(m_nullStack, 0, sizeof(m_nullStack));
    // Written only when the host differs from the initial value, so that logs constructed on
    // several threads at once never race on these process-wide flags.
    const bool little = hostIsLittleEndian();
    if (m_isLittleEndian != little)
        m_isLittleEndian = little;
    // A big-endian host is also marked as needing aligned 64-bit access; on a little-endian one
    // the flag is left alone.
    if (!little && !m_needsInt64Alignment)
        m_needsInt64Alignment = true;
}

LogBase::~LogBase()
{
    delete m_perfCounters;
    m_perfCounters = nullptr;
    clearLastJsonData();
}

bool LogBase::isAsConstructed() const
{
    // A JSON object counts as a change even when it is empty, since merely asking for it creates
    // it. The three switches copied from FrameServices are not compared. The relaxed load is
    // enough because just the flag's own value matters.
    return !m_nullLogging && !m_verboseLogging && !m_abortCurrent.load(std::memory_order_relaxed) &&
           m_verboseDepth == 0 && m_nullDepth == 0 && !m_lastJsonData && !m_perfCounters &&
           m_uncommonOptions.getSize() == 0 && !m_cngHandles.m_sha256 && !m_cngHandles.m_sha1 &&
           !m_cngHandles.m_sha384 && !m_cngHandles.m_sha512;
}

void LogBase::refreshProcessSwitches()
{
    // The constructor copies these switches once; a log that lives on sees later changes to them
    // only through this call.
    m_verboseSsl = FrameServices::verboseSsl();
    m_verboseMime = FrameServices::verboseMime();
    m_verboseMimeFields = FrameServices::verboseMimeFields();
}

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

// Drops the previous log content, opens a context and writes the name and value pairs. The context
// stays open: the caller must balance it with LeaveContext, as logWholeCall does.
void LogBase::beginCallContext(const char *name, const char *const (*lines)[2], unsigned n)
{
    ClearLog();
    EnterContext(name, true);
    for (unsigned i = 0; i < n; ++i)
        LogData(lines[i][0], lines[i][1]);
}

bool LogBase::recordsWholeCalls() { return false; }

void LogBase::logWholeCall(const char *name, const char *const (*lines)[2], unsigned n, const CallLine *entries,
                           unsigned m)
{
    beginCallContext(name, lines, n);
    for (unsigned i = 0; i < m; ++i) {
        const CallLine &e = entries[i];
        switch (e.kind) {
        case 'I': LogInfoLasting(e.value); break;
        case 'E': LogErrorLasting(e.value); break;
        case 'L': LogDataLasting(e.name, e.value); break;
        default: LogDataLastingName(e.name, e.value); break;
        }
    }
    LeaveContext();
}

// The lasting forms fall back on the plain ones here and pass the same pointers on.
bool LogBase::LogInfoLasting(const char *text) { return LogInfo(text); }
bool LogBase::LogErrorLasting(const char *text) { return LogError(text); }
bool LogBase::LogDataLasting(const char *name, const char *value) { return LogData(name, value); }
bool LogBase::LogDataLastingName(const char *name, const char *value) { return LogData(name, value); }

bool LogBase::LogDataLong(const char *name, long value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    // The value is narrowed to int first, so this form suits values that fit 32 bits; LogDataInt64
    // takes wider ones.
    vm_int_to_str((int)value, buf);
    return LogData(name, buf);
}

bool LogBase::LogDataUint32(const char *name, unsigned int value)
{
    if (m_nullLogging)
        return true;
    char buf[32];
    vm_uint32_to_str(value, buf);
    return LogData(name, buf);
}

bool LogBase::LogDataInt64(const char *name, long long value)
{
    if (m_nullLogging)
        return true;
    // The longest 64-bit decimal, -9223372036854775808, takes 20 characters and a NUL.
    char buf[32];
    vm_int64_to_str(value, buf);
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
    // A tick count lower than the start, as after a wrap of the counter, gives no meaningful time,
    // so nothing is logged and the call still succeeds.
    if (now < startTick)
        return true;
    unsigned int elapsed = now - startTick;
    // Differences of 900000000 ms and more, over ten days, are left out in the same way.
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
    // LogData takes a NUL-terminated string, while text need not end within n bytes, so a
    // terminated copy is made. Up to 255 characters fit the stack buffer; longer text goes to the
    // heap.
    char small[256];
    char *buf = len < sizeof(small) ? small : new (std::nothrow) char[len + 1];
    if (!buf)
        return false;
    memcpy(buf, text, len);
    buf[len] = 0;
    bool ok = LogData(name, buf);
    // The copy ends with this call, so a LogData implementation must not hold on to the pointer it
    // was given.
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
    // The extra 3 bytes are the two brackets and the NUL, so up to 253 characters stay on the
    // stack. Null text is logged as "[]".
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

bool LogBase::LogDataSb(const char *name, const StringBuffer &sb)
{
    if (m_nullLogging)
        return true;
    // Checked before the string is read, because a damaged buffer object may hold a bad pointer.
    if (!sb.isValidObject())
        Psdk::corruptObjectFound("LogDataSb");
    return LogData(name, sb.getString());
}

bool LogBase::LogDataSbN(const char *name, const StringBuffer &sb, unsigned int n)
{
    if (m_nullLogging)
        return true;
    // With n = 5, "abcd" is logged whole and "abcdefg" as "abcde...".
    if (sb.getSize() < n)
        return LogData(name, sb.getString());
    StringBuffer cut;
    cut.appendN(sb.getString(), n);
    cut.append("...");
    return LogData(name, cut.getString());
}

bool LogBase::LogDataSb_copyTrim(const char *name, const StringBuffer &sb)
{
    if (m_nullLogging)
        return true;
    StringBuffer copy;
    copy.append(sb);
    copy.trim2();
    return LogData(name, copy.getString());
}

bool LogBase::LogDataTrimmed(const char *name, const StringBuffer &sb)
{
    // This test stands before the null-logging one, so a null name gives false even on a silenced
    // log.
    if (!name)
        return false;
    if (m_nullLogging)
        return true;
    // Just the last character decides whether a trimmed copy is made. Text with blanks at its
    // start alone goes out as it is, without the cost of a copy.
    char last = sb.lastChar();
    if (last != ' ' && last != '\t' && last != '\r' && last != '\n')
        return LogData(name, sb.getString());
    StringBuffer copy;
    copy.append(sb);
    copy.trim2();
    return LogData(name, copy.getString());
}

bool LogBase::LogFloat(const char *name, double value, int decimals)
{
    if (m_nullLogging)
        return true;
    StringBuffer v;
    vm_ftoa(value, decimals, v);
    return LogData(name, v.getString());
}

bool LogBase::LogDataQP(const char *name, const char *text)
{
    if (m_nullLogging)
        return true;
    // For null text qp stays empty, and the name is logged with an empty value.
    StringBuffer qp;
    if (text)
        ContentCoding().encodeQuotedPrintable(text, (unsigned)strlen(text), qp);
    return LogData(name, qp.getString());
}

bool LogBase::LogDataQP_sb(const char *name, const StringBuffer &sb)
{
    if (m_nullLogging)
        return true;
    StringBuffer qp;
    ContentCoding().encodeQuotedPrintable(sb.getString(), sb.getSize(), qp);
    return LogData(name, qp.getString());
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
    // Code 1 is the one code with a text here; others add nothing to the log.
    if (code != 1)
        return;
    LogError("IMPORTANT: An application should only call VmSettings::cleanupMemory after all Velmora objects are destructed and just before exiting.");
    LogError("The cleanupMemory function is provided to help in diagnosing application memory leaks.  It is not necessary to call before exiting.");
    LogError("The above error is caused by trying to use a Velmora object after calling cleanupMemory.");
}

void LogBase::pushVerboseLogging(bool v)
{
    // Comparing with sizeof is right only while a stack entry is one byte. When the stack is full
    // the push is ignored and the current mode stays.
    if (m_verboseDepth >= sizeof(m_verboseStack))
        return;
    // The old value is saved before the new one is set, so that the matching pop restores it.
    m_verboseStack[m_verboseDepth++] = m_verboseLogging ? 1 : 0;
    m_verboseLogging = v;
}

void LogBase::popVerboseLogging()
{
    // A pop without a push changes nothing.
    if (m_verboseDepth == 0)
        return;
    m_verboseLogging = m_verboseStack[--m_verboseDepth] != 0;
}

void LogBase::pushNullLogging(bool v)
{
    if (m_nullDepth >= sizeof(m_nullStack))
        return;
    // Calls may nest: starting from false, pushing true and then false leaves logging on, the
    // first pop silences it again and the second restores the start.
    m_nullStack[m_nullDepth++] = m_nullLogging ? 1 : 0;
    m_nullLogging = v;
}

void LogBase::popNullLogging()
{
    if (m_nullDepth == 0)
        return;
    m_nullLogging = m_nullStack[--m_nullDepth] != 0;
}

// ---------------------------------------------------------------------------------------
// Last JSON data

LastJsonObject *LogBase::getLastJsonData2()
{
    // Created on first use and then kept. The result is null when creation fails, which is why the
    // setters below test it.
    if (!m_lastJsonData)
        m_lastJsonData = LastJsonObject::createNewCls();
    return m_lastJsonData;
}

LastJsonObject *LogBase::cloneLastJsonData()
{
    // Goes through the creating getter, so a log that has no data yet yields a clone of a new
    // object rather than null.
    LastJsonObject *j = getLastJsonData2();
    return j ? j->Clone() : nullptr;
}

bool LogBase::cloneLastJsonDataTo(LastJsonObject &dst)
{
    // Nothing recorded means dst is emptied; old content must not pass for data of this log. No
    // object is created in this log for it.
    if (!m_lastJsonData) {
        dst.Clear();
        return true;
    }
    return m_lastJsonData->cloneJsonTo(dst);
}

void LogBase::clearLastJsonData()
{
    if (m_lastJsonData) {
        // Gives up the log's own reference and forgets the pointer, so that the next use starts
        // with a new object.
        m_lastJsonData->decRefCount();
        m_lastJsonData = nullptr;
    }
}

bool LogBase::emitLastJsonData(StringBuffer &out)
{
    if (m_lastJsonData) {
        // Messages of the JSON code go to a separate log, so that reading the data does not alter
        // this one. Without an object, out stays as it is.
        LogNull quiet;
        m_lastJsonData->emitToSb(out, quiet);
    }
    return true;
}

void LogBase::setLastJsonI(int i)
{
    // The object is created if need be, so an index may be set before the first value is written.
    if (LastJsonObject *j = getLastJsonData2())
        j->put_I(i);
}

void LogBase::setLastJsonJ(int v)
{
    if (LastJsonObject *j = getLastJsonData2())
        j->put_J(v);
}

void LogBase::setLastJsonK(int k)
{
    if (LastJsonObject *j = getLastJsonData2())
        j->put_K(k);
}

void LogBase::updateLastJsonData(const char *path, const char *value)
{
    // A bad path is reported to this throwaway log and not to the caller, whose own log stays
    // unchanged.
    LogNull quiet;
    if (LastJsonObject *j = getLastJsonData2())
        j->updateString(path, value, quiet);
}

void LogBase::updateLastJsonInt(const char *path, int value)
{
    LogNull quiet;
    if (LastJsonObject *j = getLastJsonData2())
        j->updateInt(path, value, quiet);
}

void LogBase::updateLastJsonBool(const char *path, bool value)
{
    LogNull quiet;
    if (LastJsonObject *j = getLastJsonData2())
        j->updateBool(path, value, quiet);
}

namespace {
// prefix + "." + name, with prefix put back to its former length by the destructor.
class PrefixedPath {
public:
    // The length is taken before anything is appended. With prefix "a.b" and name "c" it is 3, the
    // path reads "a.b.c", and the destructor cuts 5 - 3 = 2 characters.
    PrefixedPath(StringBuffer &prefix, const char *name) : m_prefix(prefix), m_len(prefix.getSize())
    {
        prefix.appendChar('.');
        prefix.append(name);
    }
    // The cut is computed from the current size, so it also fits when an append added less than
    // asked.
    ~PrefixedPath() { m_prefix.shorten(m_prefix.getSize() - m_len); }
    // Points into the caller's prefix buffer: use it only while this object lives and the prefix
    // is not changed.
    const char *path() const { return m_prefix.getString(); }

private:
    StringBuffer &m_prefix;
    unsigned m_len;
};
} // namespace

void LogBase::updateLastJsonData(StringBuffer &prefix, const char *name, const char *value)
{
    // The object must stay alive until the update returns; its destructor then restores the
    // caller's prefix for the next name.
    PrefixedPath p(prefix, name);
    updateLastJsonData(p.path(), value);
}

void LogBase::updateLastJsonInt(StringBuffer &prefix, const char *name, int value)
{
    PrefixedPath p(prefix, name);
    updateLastJsonInt(p.path(), value);
}

void LogBase::updateLastJsonBool(StringBuffer &prefix, const char *name, bool value)
{
    PrefixedPath p(prefix, name);
    updateLastJsonBool(p.path(), value);
}

// ---------------------------------------------------------------------------------------
// Timing counters

void LogBase::usePerfCounters()
{
    // Called again, it keeps the counters and their sums. If memory runs out the pointer stays
    // null, and timing is simply skipped.
    if (!m_perfCounters)
        m_perfCounters = new (std::nothrow) _vmPerfCounters;
}

namespace {
// Names of the instrumented slots.
const char *const kPerfSlotNames[_vmPerfCounters::kSlots] = {
    "Tls_encryptFragment", "Tls_decryptFragment", "SFtp_writeBytesToOutput", "Ssh_readPacket",
    "Inflate", "Deflate",
};
} // namespace

void LogBase::logPerfCounters()
{
    if (!m_perfCounters)
        return;
    LogContextExitor ctx(*this, "perfCounters");
    for (int i = 0; i < _vmPerfCounters::kSlots; i++) {
        // Slots without a name in the table hold null and are passed over.
        if (kPerfSlotNames[i])
            m_perfCounters->logPerfCount(i, kPerfSlotNames[i], *this);
    }
}

long long _vmPerfCounters::now()
{
    // The monotonic clock does not jump when the system time is set. The result is in nanoseconds:
    // 2 s and 5 ns give 2000000005.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void _vmPerfCounters::startPerfTiming(int i)
{
    if (i < 0 || i >= kSlots)
        return;
    // Each slot holds one start time, so a second start before the end replaces the first.
    m_start[i] = now();
}

void _vmPerfCounters::endPerfTiming(int i)
{
    if (i < 0 || i >= kSlots)
        return;
    long long t = now();
    // An interval in which the clock did not advance is not counted, neither in the sum nor in the
    // number of runs.
    if (m_start[i] < t) {
        m_count[i] += 1;
        m_total[i] += t - m_start[i];
    }
}

void _vmPerfCounters::resetAllSums()
{
    memset(m_start, 0, sizeof(m_start));
    memset(m_total, 0, sizeof(m_total));
    memset(m_count, 0, sizeof(m_count));
}

void _vmPerfCounters::logPerfCount(int i, const char *name, LogBase &log) const
{
    // Totals under 20 ns are left out, which also hides slots that were not used. The value logged
    // is the count followed by the total in nanoseconds.
    if (i < 0 || i >= kSlots || m_total[i] < 20)
        return;
    char buf[64];
    snprintf(buf, sizeof(buf), "%lld, %lld", m_count[i], m_total[i]);
    log.LogData(name, buf);
}

_vmPerfExitor::_vmPerfExitor(LogBase &log, int slot) : m_log(&log), m_slot(slot)
{
    // Without counters in the log the timing costs just this test. The log must outlive this
    // object, since the destructor asks it for the counters again.
    if (_vmPerfCounters *c = log.getPerfCounters())
        c->startPerfTiming(slot);
}

_vmPerfExitor::~_vmPerfExitor()
{
    if (_vmPerfCounters *c = m_log->getPerfCounters())
        c->endPerfTiming(m_slot);
}

// ---------------------------------------------------------------------------------------
// LogContextExitor

LogContextExitor::LogContextExitor(LogBase &log, const char *name) : m_log(&log), m_magic(kMagic)
{
    log.EnterContext(name, true);
}

// With open false no context is entered and m_log stays null, so the destructor leaves none.
// Callers can thus make a context conditional without a second code path.
LogContextExitor::LogContextExitor(LogBase &log, const char *name, bool open)
    : m_log(open ? &log : nullptr), m_magic(kMagic)
{
    if (open)
        log.EnterContext(name, true);
}

LogContextExitor::~LogContextExitor()
{
    // The mark set by the constructor is checked before m_log is used, since an overwritten object
    // may hold a bad pointer there.
    if (m_magic != kMagic)
        Psdk::corruptObjectFound(nullptr);
    if (m_log)
        m_log->LeaveContext();
    m_log = nullptr;
}

} // namespace velmora
