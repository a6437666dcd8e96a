// VelmoraLog: a flat alternative to the per-object log tree. Each entry becomes one text line
// "HH:MM:SS.mmm " + two spaces per open context + the entry, written to a file (appended,
// CR LF line ends) or kept in memory. A context's own line ("name") is written only once an
// entry is logged inside it, so contexts that record nothing leave no trace.
//
// Locked: entries may come from several threads. Nothing in the library constructs one; it
// is offered for applications and diagnostics.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class VelmoraLog : public LogBase, public VelmoraCritSec {
public:
    VelmoraLog();
    ~VelmoraLog() override;

    // Lines go to this file from now on (appended); null or "" keeps them in memory.
    void setLogFilePath(const char *path);
    // The lines kept in memory (nothing when writing to a file).
    void getText(StringBuffer &out) override;
    bool ClearLog() override;

    bool LogError(const char *text) override;
    bool LogInfo(const char *text) override;
    bool LogData(const char *name, const char *value) override;
    bool EnterContext(const char *name, bool timed) override;
    bool LeaveContext() override;

private:
    static const int kMaxDepth = 64;
    bool writeLine(const char *prefix, const char *text, const char *value);
    void flushContexts();

    StringBuffer m_path;
    StringBuffer m_text;
    StringBuffer m_contexts[kMaxDepth];
    int m_depth;    // open contexts
    int m_written;  // how many of them have their line written
    int m_overflow; // contexts opened beyond kMaxDepth
};

} // namespace velmora
