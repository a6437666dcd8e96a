// _vmLogger: the concrete log of every API object. It keeps the log tree of the last call
// (rendered as LastErrorText, LastErrorXml and LastErrorHtml) and, while a debug log path is
// set, appends one CR LF-terminated line per logging call to that file at once.
//
// Every tree operation runs under the logger's lock, so renderings can be read from another
// thread while a call logs. The debug-only calls (DbgLogInfo, DbgLogData, DbgLogInt) write
// to the file alone, take no lock and ignore null logging.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class _vmErrorLog;

class _vmLogger : public LogBase, public VelmoraCritSec {
public:
    _vmLogger();
    ~_vmLogger() override;

    void getXml(StringBuffer &out) override;
    void getHtml(StringBuffer &out) override;
    void getText(StringBuffer &out) override;
    bool LogError(const char *text) override;
    bool LogInfo(const char *text) override;
    bool LogXml(const char *xml) override;
    bool ClearLog() override;
    bool EnterContext(const char *name, bool timed) override;
    bool LeaveContext() override;
    bool LogData(const char *name, const char *value) override;
    bool DbgLogInfo(const char *text) override;
    bool DbgLogData(const char *name, const char *value) override;
    bool DbgLogInt(const char *name, int value) override;
    // In one step under the lock, the lines kept by pointer (through the single calls while
    // null logging is on or a debug file is set).
    void beginCallContext(const char *name, const char *const (*lines)[2], unsigned n) override;
    // True while verbose logging, a debug file and null logging are all off (then a call
    // is noted whole under one lock; otherwise logWholeCall takes the single calls). The
    // caller holds the logger's lock, or the lock of the object that guards these settings.
    bool recordsWholeCalls() override { return !m_nullLogging && !m_verboseLogging && !m_debugLogPath; }
    void logWholeCall(const char *name, const char *const (*lines)[2], unsigned n, const CallLine *entries,
                      unsigned m) override;
    // Kept by pointer (through the copying calls while a debug file is set).
    bool LogInfoLasting(const char *text) override;
    bool LogErrorLasting(const char *text) override;
    bool LogDataLasting(const char *name, const char *value) override;
    bool LogDataLastingName(const char *name, const char *value) override;
    // Writes the XML rendering to the file (replaced); the bool is not used.
    bool SaveXML(bool, const char *path) override;

    // The debug log file, as a UTF-8 path; an empty path removes the setting.
    void put_DebugLogFilePathUtf8(const char *path);
    void get_DebugLogFilePathUtf8(StringBuffer &out);

    // True while the logger is as a new one: LogBase::isAsConstructed, no tree (nothing was
    // ever logged or read) and no debug log file. Meant for an object that no other thread
    // can reach; takes no lock.
    bool isAsConstructed() const
    {
        return !m_tree && !m_debugLogPath && m_debugDepth == 0 && LogBase::isAsConstructed();
    }

    // Discards this logger's tree and moves other's tree here (locks this, then other).
    void takeLogger(_vmLogger &other);

    // Name preparation of LogData: trimmed at both ends, inner spaces become '_'.
    // False when nothing remains.
    static bool prepareDataName(const char *name, StringBuffer &out);

private:
    bool ensureTree();
    bool logTextEntry(const char *text, bool isError);
    bool logTextLasting(const char *text, bool isError);
    bool logDataLasting(const char *name, const char *value, bool (_vmErrorLog::*add)(const char *, const char *));
    void debugLine(const char *indentedText, bool alreadyCrLf);
    void debugIndent(StringBuffer &line, int depth);

    _vmErrorLog *m_tree;
    int m_debugDepth;
    StringBuffer *m_debugLogPath;  // null when no debug file is set
};

} // namespace velmora
