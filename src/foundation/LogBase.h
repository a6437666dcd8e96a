// The logging interface that nearly every internal function receives as its last argument.
// Engines record what they do and why they fail as a tree of named contexts holding errors,
// information lines, name/value data and raw XML. The base class records nothing; the
// per-object log of the API objects derives from it and keeps the tree.
//
// Logging never fails a caller's operation: the typed operations return the result of the
// underlying call, and callers ignore it.
#pragma once

#include <cstdint>

namespace velmora {

class StringBuffer;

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

    void MemoryAllocFailed(int failurePoint, unsigned int numBytes);
    void logCommonError(int code);

    // Save stacks of 64 entries: push saves the current value and sets v (nothing when
    // full); pop restores the last saved value (nothing when empty).
    void pushVerboseLogging(bool v);
    void popVerboseLogging();
    void pushNullLogging(bool v);
    void popNullLogging();

    bool m_nullLogging;
    bool m_verboseLogging;
    bool m_verboseSsl;
    bool m_verboseMime;
    bool m_verboseMimeFields;
    // The owning object's AbortCurrent request. Written from other threads to stop a call.
    volatile bool m_abortCurrent;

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

    LogBase(const LogBase &) = delete;
    LogBase &operator=(const LogBase &) = delete;
};

// The log to pass when nothing is to be recorded: every entry is discarded.
class LogNull : public LogBase {
public:
    LogNull() {}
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
    ~LogContextExitor();

private:
    LogBase *m_log;
    uint32_t m_magic;

    LogContextExitor(const LogContextExitor &) = delete;
    LogContextExitor &operator=(const LogContextExitor &) = delete;
};

} // namespace velmora
