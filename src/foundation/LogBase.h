// The logging interface that nearly every internal function receives as its last argument.
// Engines record what they do and why they fail as a tree of named contexts holding errors,
// information lines, name/value data and raw XML. The base class records nothing; the
// per-object log of the API objects derives from it and keeps the tree.
//
// Logging never fails a caller's operation: the typed operations return the result of the
// underlying call, and callers ignore it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/LastJsonData.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class _vmPerfCounters;
class DataBuffer;
class XString;
class VelmoraSysTime;
class VelmoraFileTime;
class ClsBase;

// Cached CNG hash-algorithm provider handles (SHA-256, SHA-1, SHA-384, SHA-512), one set
// per log. There are no CNG providers on this platform: the handles stay null and nothing
// needs closing.
struct _vmCngHandles {
    void *m_sha256;
    void *m_sha1;
    void *m_sha384;
    void *m_sha512;
    _vmCngHandles() : m_sha256(nullptr), m_sha1(nullptr), m_sha384(nullptr), m_sha512(nullptr) {}
};

class LogBase {
public:
    LogBase();
    virtual ~LogBase();

    // Renderings of the recorded tree (nothing in the base).
    virtual void getXml(StringBuffer &out);
    virtual void getHtml(StringBuffer &out);
    virtual void getText(StringBuffer &out);
    virtual bool SaveXML(bool, const char *path);

    virtual bool LogError(const char *text);
    virtual bool LogInfo(const char *text);
    virtual bool LogXml(const char *xml);
    virtual bool ClearLog();
    virtual bool EnterContext(const char *name, bool timed);
    virtual bool LeaveContext();
    virtual bool LogData(const char *name, const char *value);
    virtual bool DbgLogInfo(const char *text);
    virtual bool DbgLogData(const char *name, const char *value);
    virtual bool DbgLogInt(const char *name, int value);
    // The start of a public call: ClearLog, EnterContext(name, true), then one LogData per
    // name/value pair of lines, in order. A log may do it in one step; what it records is
    // the same. The names and values must outlive the log's tree (string literals, static
    // tables; a log may keep them by pointer), and the names need no preparing (no spaces,
    // nothing to trim).
    virtual void beginCallContext(const char *name, const char *const (*lines)[2], unsigned n);
    // The same as LogInfo, LogError and LogData for texts that outlive the log's tree (string
    // literals, static tables), which a log may keep by pointer instead of copying: the
    // text, both name and value, or (LastingName) only the name. The names need no preparing
    // (no spaces, nothing to trim). What a log records is the same.
    virtual bool LogInfoLasting(const char *text);
    virtual bool LogErrorLasting(const char *text);
    virtual bool LogDataLasting(const char *name, const char *value);
    virtual bool LogDataLastingName(const char *name, const char *value);

    // One line of a call recorded in one step (logWholeCall): kind 'I' or 'E' an information
    // or error text (value) as LogInfoLasting / LogErrorLasting take it, 'L' a name and value
    // as LogDataLasting takes them, 'N' a name with a value to copy as LogDataLastingName.
    struct CallLine {
        char kind;
        const char *name;
        const char *value;
    };
    // Whether this log records a whole call in one step the same as step by step: true only
    // for a log that keeps its tree and writes nothing else (no verbose timing, no debug
    // file, no null logging). The base answers false.
    virtual bool recordsWholeCalls();
    // An untimed call as a whole: beginCallContext(name, lines, n), the m entries in order,
    // then LeaveContext. The texts follow the rules of those calls (lasting texts outlive the
    // tree). The base makes exactly those calls.
    virtual void logWholeCall(const char *name, const char *const (*lines)[2], unsigned n, const CallLine *entries,
                              unsigned m);

    // Typed entries: each formats its value and calls LogData once (skipped, reporting
    // success, while m_nullLogging is set).
    bool LogDataLong(const char *name, long value);
    bool LogDataUint32(const char *name, unsigned int value);
    bool LogDataInt64(const char *name, long long value);
    bool LogDataBool(const char *name, bool value);
    bool LogHex(const char *name, unsigned int value);
    bool LogTickCount(const char *name);
    // "Elapsed time: %u millisec"; nothing when startTick lies in the future or the
    // difference exceeds 899,999,999 ms.
    bool LogElapsedMs(const char *name, unsigned int startTick);
    bool LogTextN(const char *name, const char *text, unsigned int n);
    bool LogBracketed(const char *name, const char *text);
    // The text of sb (a string failing its validity check is reported to
    // Psdk::corruptObjectFound and logged all the same).
    bool LogDataSb(const char *name, const StringBuffer &sb);
    // The whole text when shorter than n bytes, else its first n bytes and "...".
    bool LogDataSbN(const char *name, const StringBuffer &sb, unsigned int n);
    // A copy trimmed of spaces, tabs, CR and LF at both ends.
    bool LogDataSb_copyTrim(const char *name, const StringBuffer &sb);
    // A trimmed copy when the text ends in whitespace, else the text; false for a null name.
    bool LogDataTrimmed(const char *name, const StringBuffer &sb);
    // The number with `decimals` decimals (at most 4), truncated (vm_ftoa).
    bool LogFloat(const char *name, double value, int decimals);
    // Quoted-printable form of the text.
    bool LogDataQP(const char *name, const char *text);
    bool LogDataQP_sb(const char *name, const StringBuffer &sb);

    // ----- Typed entries of the richer types (LogTypedEntries.cpp) -----
    // The UTF-8 form; false, nothing logged, for an invalid XString.
    bool LogDataX(const char *name, XString &x);
    // The whole UTF-8 text when it is at most n bytes, else its first n bytes and "...".
    bool LogStringMax(const char *name, XString &x, int n);
    // Upper-case hex pairs without separators; "(empty)" for no bytes.
    bool LogDataHex(const char *name, const unsigned char *bytes, unsigned int len);
    bool LogDataHexDb(const char *name, const DataBuffer &db);
    // The hex dump of StringBuffer::appendHexData; no bytes logs the error "No binary data to log".
    bool LogBinary(const char *name, const unsigned char *bytes, unsigned int len);
    // ANSI text converted to UTF-8.
    bool LogDataAnsi(const char *name, const char *text);
    bool LogDataBase64(const char *name, const unsigned char *bytes, unsigned int len);
    // "[" + quoted-printable + "]".
    bool LogDataQP2(const char *name, const unsigned char *bytes, unsigned int len);
    // The digest with the named hash, in the named binary encoding ("hex", "base64", ...). An
    // unknown hash or encoding logs the error and the name.
    bool LogHash(const char *name, const char *hashName, const char *encodingName,
                 const unsigned char *bytes, unsigned int len);
    // RFC 822 dates: now (GMT or local), a time as it is, converted to local time or to GMT
    // first (on a copy), and a file time as GMT.
    bool LogDateTime(const char *name, bool gmt);
    bool LogSystemTime(const char *name, const VelmoraSysTime &t);
    bool LogSystemTimeAsLocal(const char *name, const VelmoraSysTime &t);
    bool LogSystemTimeAsGmt(const char *name, const VelmoraSysTime &t);
    bool LogFileTime(const char *name, const VelmoraFileTime &ft);
    // The current GMT time of day "h:mm:ss.mmm"; LogTimestamp names it "Timestamp-<n>".
    bool LogTimestamp2(const char *name);
    bool LogTimestamp(int n);
    // "WindowsError" = the system's message text for the code (nothing for 0).
    bool LogWindowsError(unsigned int code);
    // "WindowsError" = the text of the thread's last error (errno), then "WindowsErrorCode".
    bool LogLastErrorOS();
    // Texts stored scrambled (StringBuffer::obfus), unscrambled and logged as error / info.
    bool LogErrorObfus(const char *scrambled);
    bool LogInfoObfus(const char *scrambled);

    void MemoryAllocFailed(int failurePoint, unsigned int numBytes);
    void logCommonError(int code);

    // Save stacks of 64 entries: push saves the current value and sets v (nothing when
    // full); pop restores the last saved value (nothing when empty).
    void pushVerboseLogging(bool v);
    void popVerboseLogging();
    void pushNullLogging(bool v);
    void popNullLogging();

    // ----- Last JSON data: facts of the current call, created on demand -----
    // The object (created empty first when there is none); null only when creation fails.
    // The log keeps its reference.
    LastJsonObject *getLastJsonData2();
    // A new copy (the caller owns one reference), creating the empty object first.
    LastJsonObject *cloneLastJsonData();
    // Copies the data into dst, or clears dst when there is none.
    bool cloneLastJsonDataTo(LastJsonObject &dst);
    void clearLastJsonData();
    // Appends the JSON text when there is data; true.
    bool emitLastJsonData(StringBuffer &out);
    void setLastJsonI(int i);
    void setLastJsonJ(int j);
    void setLastJsonK(int k);
    void updateLastJsonData(const char *path, const char *value);
    void updateLastJsonInt(const char *path, int value);
    void updateLastJsonBool(const char *path, bool value);
    // The member at prefix + "." + name; prefix is restored afterwards.
    void updateLastJsonData(StringBuffer &prefix, const char *name, const char *value);
    void updateLastJsonInt(StringBuffer &prefix, const char *name, int value);
    void updateLastJsonBool(StringBuffer &prefix, const char *name, bool value);

    // True while the log is as a new one: nothing pushed, no UncommonOptions, no verbose,
    // null-logging or abort flag, no last-JSON data and no timing counters (what the derived
    // log records is its own to check). The process-wide switches copied at construction
    // are not compared; refreshProcessSwitches copies them again.
    bool isAsConstructed() const;
    void refreshProcessSwitches();

    // ----- Optional timing counters (nothing switches them on by default) -----
    void usePerfCounters();
    _vmPerfCounters *getPerfCounters() { return m_perfCounters; }
    // Opens "perfCounters" and logs each instrumented slot with enough samples.
    void logPerfCounters();

    // The owning object's UncommonOptions text, searched for keywords by the engines.
    StringBuffer m_uncommonOptions;
    _vmCngHandles m_cngHandles;

    bool m_nullLogging;
    bool m_verboseLogging;
    bool m_verboseSsl;
    bool m_verboseMime;
    bool m_verboseMimeFields;
    // The owning object's AbortCurrent request. Written from other threads to stop a call,
    // hence atomic.
    std::atomic<bool> m_abortCurrent;

    // Process-wide: the recorded "SingleThreaded" switch (locks always lock regardless),
    // the host byte order, and whether 64-bit values need natural alignment.
    static bool m_singleThreaded;
    static bool m_isLittleEndian;
    static bool m_needsInt64Alignment;

private:
    unsigned int m_verboseDepth;
    unsigned char m_verboseStack[64];
    unsigned int m_nullDepth;
    unsigned char m_nullStack[64];
    LastJsonObject *m_lastJsonData;
    _vmPerfCounters *m_perfCounters;

    LogBase(const LogBase &) = delete;
    LogBase &operator=(const LogBase &) = delete;
};

// The log to pass when nothing is to be recorded: every entry is discarded. The null switch
// is raised at construction, so the typed entries return at once without formatting.
class LogNull : public LogBase {
public:
    LogNull() { m_nullLogging = true; }
    ~LogNull() override {}
    void getXml(StringBuffer &) override {}
    void getHtml(StringBuffer &) override {}
    void getText(StringBuffer &) override {}
    bool SaveXML(bool, const char *) override { return true; }
    bool LogError(const char *) override { return true; }
    bool LogInfo(const char *) override { return true; }
    bool LogXml(const char *) override { return true; }
    bool ClearLog() override { return true; }
    bool EnterContext(const char *, bool) override { return true; }
    bool LeaveContext() override { return true; }
    bool LogData(const char *, const char *) override { return true; }
};

// Opens a context for the span of a block and leaves it at scope end.
class LogContextExitor {
public:
    static const uint32_t kMagic = 0xCC38A8B8;

    LogContextExitor() : m_log(nullptr), m_magic(kMagic) {}
    LogContextExitor(LogBase &log, const char *name);
    LogContextExitor(LogBase &log, const char *name, bool open);
    // Runs the method prologue of an API object (ClsBase::enterContextBase: clears the
    // object's log, opens the context, logs the standard lines) and leaves the context at
    // scope end. Defined with ClsBase.
    LogContextExitor(ClsBase &obj, const char *name);
    ~LogContextExitor();

private:
    LogBase *m_log;
    uint32_t m_magic;

    LogContextExitor(const LogContextExitor &) = delete;
    LogContextExitor &operator=(const LogContextExitor &) = delete;
};

// Timing counters of instrumented routines, in units of a monotonic nanosecond clock.
class _vmPerfCounters : public VelmoraObject {
public:
    static const int kSlots = 87;
    // Slots of the instrumented routines (names in LogBase::logPerfCounters).
    enum Slot { kTlsEncryptFragment = 0, kTlsDecryptFragment, kSFtpWriteBytesToOutput, kSshReadPacket,
                kInflate, kDeflate };
    _vmPerfCounters() { resetAllSums(); }
    void startPerfTiming(int i);
    void endPerfTiming(int i);
    void resetAllSums();
    static long long now();
    static long long ticksToMicroseconds(long long t) { return t / 1000; }
    // Logs name with "count, total" when the total reaches 20 ticks.
    void logPerfCount(int i, const char *name, LogBase &log) const;

    long long m_start[kSlots];
    long long m_total[kSlots];
    long long m_count[kSlots];
};

// Ends the timing of one slot at scope end when the log has counters.
class _vmPerfExitor {
public:
    _vmPerfExitor(LogBase &log, int slot);
    ~_vmPerfExitor();

private:
    LogBase *m_log;
    int m_slot;
};

// Deferred work hook: nothing implements or calls it yet.
class _vmDeferredWork {
public:
    virtual ~_vmDeferredWork() {}
    virtual bool doDeferredWork(int, LogBase &) { return true; }
    virtual bool hasDeferredWork(LogBase &) { return false; }
};

} // namespace velmora
