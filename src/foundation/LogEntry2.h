// The log tree kept by every API object: LogEntry2 nodes (contexts holding errors,
// information lines, raw XML and name/value data) and _vmErrorLog, the stack of open contexts
// whose element 0 is the root.
//
// Limits: a context holds at most 10000 direct entries; further entries (and contexts opened
// there) are dropped silently. Renderings (text, XML, HTML) end every line with CR LF.
#pragma once

#include "foundation/VelmoraObject.h"

namespace velmora {

class StringBuffer;

class LogEntry2 : public VelmoraObject {
public:
    static const unsigned kMaxEntries = 10000;

    static LogEntry2 *createNewObject();
    ~LogEntry2() override;

    // Each sets the kind and its strings (the old ones freed); false when they could not be stored.
    bool OpenContext(const char *name, bool timed);
    bool SetError(const char *text);
    bool SetInfo(const char *text);
    bool SetXml(const char *text);
    bool SetMessage(const char *name, const char *value);

    // Appends a child to a context; refused (false) for an entry already stored elsewhere,
    // for a non-context, and at the entry cap.
    bool appendLogEntry(LogEntry2 *child);
    bool allowMoreSubEntries() const { return m_numChildren < kMaxEntries; }
    unsigned get_NumChildren() const { return m_numChildren; }
    void computeElapsed();
    // Removes the last child when it is a context without entries.
    void CheckDeleteEmptyContext();

    bool isContext() const { return m_kind == 'C'; }
    bool isTimed() const { return m_timed; }
    unsigned elapsedMs() const { return m_elapsedComputed ? m_elapsed : 0; }
    char kind() const { return m_kind; }

    void GetText(StringBuffer &out, int depth) const;
    void GetXml(StringBuffer &out, int depth) const;
    void GetHtml(StringBuffer &out) const;

    // Attached marker: 's' while stored in a parent (or the current root), 'o' when free.
    char m_attached;

private:
    LogEntry2();
    void clearStrings();
    void deleteChildren();
    bool validEntry() const { return m_entryValid == 'i' && isValidObject(); }

    LogEntry2 **m_children;  // only for contexts
    unsigned m_numChildren;
    unsigned m_childCap;
    unsigned m_elapsed;      // start tick while open, elapsed ms once computed
    bool m_elapsedComputed;
    bool m_timed;
    char m_entryValid;
    char m_kind;             // 'C', 'E', 'I', 'X', 'T'
    StringBuffer *m_name;
    StringBuffer *m_value;
};

class _vmErrorLog : public VelmoraObject {
public:
    _vmErrorLog();
    ~_vmErrorLog() override;

    // Deletes the whole tree and starts a new root. Without a root (allocation failure)
    // every entry is dropped until the next ClearLog.
    void ClearLog(const char *rootName);
    bool OpenContext(const char *name, bool timed);
    // Closes the current context (never the root); returns its elapsed milliseconds or 0.
    unsigned CloseContext(bool timed);
    bool LogError(const char *text);
    bool LogInfo(const char *text);
    bool LogXml(const char *text);
    bool LogData(const char *name, const char *value);

    void GetText(StringBuffer &out) const;
    void GetXml(StringBuffer &out) const;
    void GetHtml(StringBuffer &out) const;

    unsigned depth() const { return m_depth; }

private:
    bool addEntry(LogEntry2 *e);
    bool addNew(char kind, const char *name, const char *text);
    LogEntry2 *current() const { return m_depth ? m_stack[m_depth - 1] : nullptr; }
    bool push(LogEntry2 *e);

    LogEntry2 **m_stack;
    unsigned m_depth;
    unsigned m_stackCap;
    // Opens refused at the entry cap (or by allocation failure) whose closes must do nothing.
    unsigned m_refusedOpens;
};

} // namespace velmora
