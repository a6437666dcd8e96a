/*
 * Records a log in two forms: a tree that is rendered as text, XML or HTML on request and, while a
 * debug path is set, indented lines appended to a file at once. The tree is made on first use by
 * ensureTree. A typical logging call takes the object's own lock, adds to the tree, then writes
 * the debug line, indented by m_debugDepth, which EnterContext and LeaveContext keep. Calls that
 * store the caller's texts by pointer, or note a whole call in one step, turn to the ordinary
 * calls while a debug file is set, so that its lines are still written.
 */
#include "foundation/Logger.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/LogEntry2.h"

namespace velmora {

namespace {
// Handed to the tree wherever a log is restarted (ClearLog, beginCallContext, logWholeCall), so
// the root is named alike on each of these paths.
const char kRootName[] = "VelmoraLog";

bool isTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

_vmLogger::_vmLogger() : m_tree(nullptr), m_debugDepth(0), m_debugLogPath(nullptr) {}

_vmLogger::~_vmLogger()
{
    // Most objects are destroyed without a call ever having logged: nothing to free.
    if (!m_tree && !m_debugLogPath)
        return;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    StringBuffer::deleteSb(m_debugLogPath);
    m_debugLogPath = nullptr;
    VelmoraObject::deleteObject(m_tree);
    m_tree = nullptr;
}

// Makes the tree on first need. The callers hold the lock, since two threads could otherwise both
// find m_tree null and each allocate one. False means the allocation failed.
bool _vmLogger::ensureTree()
{
    if (!m_tree)
        m_tree = new (std::nothrow) _vmErrorLog();
    return m_tree != nullptr;
}

namespace {
// The name of a data entry trimmed at both ends: [b, e); false when nothing remains.
bool trimmedName(const char *name, const char *&b, const char *&e)
{
    if (!name)
        return false;
    b = name;
    e = name + strlen(name);
    // For a name of blanks alone this loop runs b up to e, the next one stops at once, and b == e
    // reports that nothing remains.
    while (b < e && isTrimChar(*b))
        ++b;
    while (e > b && isTrimChar(e[-1]))
        --e;
    return b != e;
}

// Appends [b, e) with every space turned into '_'.
void appendDataName(StringBuffer &out, const char *b, const char *e)
{
    // Copies run by run: "a b  c" gives "a_b__c", the second of two adjacent spaces adding an
    // empty run and its own '_'. Only ' ' is replaced; an inner tab stays as it is.
    while (b < e) {
        const char *sp = (const char *)memchr(b, ' ', (size_t)(e - b));
        const char *end = sp ? sp : e;
        out.appendN(b, (unsigned)(end - b));
        if (!sp)
            break;
        out.appendChar('_');
        b = sp + 1;
    }
}
} // namespace

// out is cleared before the name is looked at, so a refused name leaves it empty rather than with
// old content.
bool _vmLogger::prepareDataName(const char *name, StringBuffer &out)
{
    out.clear();
    const char *b, *e;
    if (!trimmedName(name, b, e))
        return false;
    appendDataName(out, b, e);
    return true;
}

void _vmLogger::debugIndent(StringBuffer &line, int depth)
{
    // Four spaces a level, so depth 2 gives 8. The test also keeps a negative depth from becoming
    // a huge unsigned count.
    if (depth > 0)
        line.appendCharN(' ', (unsigned)depth * 4);
}

// Appends one line to the debug file: opened for appending, written, closed. Lines always
// end with CR LF.
void _vmLogger::debugLine(const char *text, bool alreadyCrLf)
{
    if (!m_debugLogPath || m_debugLogPath->getSize() == 0)
        return;
    // Binary mode keeps the C library from translating the CR LF written below. A file that cannot
    // be opened drops the line silently: the logging call's result does not depend on it.
    FILE *f = fopen(m_debugLogPath->getString(), "ab");
    if (!f)
        return;
    size_t n = strlen(text);
    fwrite(text, 1, n, f);
    if (!alreadyCrLf)
        fwrite("\r\n", 1, 2, f);
    fclose(f);
}

// Reading also creates the tree when there is none. out is cleared only once a tree exists, so
// after a failed allocation it keeps what it held; getXml and getHtml do the same.
void _vmLogger::getText(StringBuffer &out)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return;
    out.clear();
    m_tree->GetText(out);
}

void _vmLogger::getXml(StringBuffer &out)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return;
    out.clear();
    m_tree->GetXml(out);
}

void _vmLogger::getHtml(StringBuffer &out)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return;
    out.clear();
    m_tree->GetHtml(out);
}

// An error or information line: into the tree and, with a debug file, one line there.
bool _vmLogger::logTextEntry(const char *text, bool isError)
{
    // Dropped lines count as success: false is kept for the case where no tree could be allocated.
    if (m_nullLogging || !text)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return false;
    if (isError)
        m_tree->LogError(text);
    else
        m_tree->LogInfo(text);
    if (m_debugLogPath) {
        StringBuffer line;
        debugIndent(line, m_debugDepth);
        line.append(text);
        debugLine(line.getString(), false);
    }
    return true;
}

bool _vmLogger::LogError(const char *text) { return logTextEntry(text, true); }
bool _vmLogger::LogInfo(const char *text) { return logTextEntry(text, false); }

bool _vmLogger::LogXml(const char *xml)
{
    if (m_nullLogging || !xml)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return false;
    m_tree->LogXml(xml);
    return true;
}

bool _vmLogger::LogData(const char *name, const char *value)
{
    if (m_nullLogging)
        return true;
    const char *b, *e;
    if (!trimmedName(name, b, e))
        return false;
    // Most names hold no space and are stored as they stand; others get a prepared copy.
    StringBuffer spaced;
    // Taken before the spaces are replaced and still right afterwards, because each ' ' becomes
    // exactly one '_': " my key " is trimmed to 6 characters and "my_key" has 6 too. b may point
    // into spaced from here on, so that buffer must live until the last use of b.
    unsigned nameLen = (unsigned)(e - b);
    if (memchr(b, ' ', nameLen)) {
        appendDataName(spaced, b, e);
        b = spaced.getString();
    }
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return false;
    const char *v = value ? value : "(NULL)";
    // The length goes along because a trimmed name need not be terminated at its end: the blanks
    // cut off still follow it in the caller's string.
    m_tree->LogDataN(b, nameLen, v);
    if (m_debugLogPath) {
        StringBuffer line;
        debugIndent(line, m_debugDepth);
        line.appendN(b, nameLen);
        line.append(": ");
        line.append(v);
        // The line brings its own CR LF, which the true passed to debugLine reports, so that no
        // second one is written.
        line.append("\r\n");
        debugLine(line.getString(), true);
    }
    return true;
}

// The name is written at the outer depth and only then is the depth raised: at depth 0 "name:" has
// no indent, and the lines that follow get 4 spaces.
bool _vmLogger::EnterContext(const char *name, bool)
{
    if (m_nullLogging)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return false;
    m_tree->OpenContext(name ? name : "", m_verboseLogging);
    if (m_debugLogPath) {
        StringBuffer line;
        debugIndent(line, m_debugDepth);
        line.append(name ? name : "");
        line.appendChar(':');
        debugLine(line.getString(), false);
    }
    m_debugDepth++;
    return true;
}

bool _vmLogger::LeaveContext()
{
    if (m_nullLogging)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!ensureTree())
        return false;
    unsigned ms = m_tree->CloseContext(m_verboseLogging);
    if (m_debugLogPath) {
        StringBuffer line;
        // Still the inner depth, so the closing line stands level with the context's content; the
        // depth drops only afterwards.
        debugIndent(line, m_debugDepth);
        if (m_verboseLogging && ms) {
            line.append("(leaveContext ");
            line.append(ms);
            line.append("ms)");
        } else {
            line.append("(leaveContext)");
        }
        debugLine(line.getString(), false);
    }
    // A LeaveContext without a matching EnterContext must not take the depth below zero, or later
    // contexts would be indented too little.
    if (m_debugDepth > 0)
        m_debugDepth--;
    return true;
}

// Restarts the log with one open context holding the given lines. The base class version serves
// when nothing is to be recorded, when a debug file needs its lines, or when there is no tree.
void _vmLogger::beginCallContext(const char *name, const char *const (*lines)[2], unsigned n)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (m_nullLogging || m_debugLogPath || !ensureTree()) {
        LogBase::beginCallContext(name, lines, n);
        return;
    }
    // Exactly one context is open after this call, whatever depth an earlier call left behind.
    m_debugDepth = 1;
    if (m_verboseLogging) {
        // A timed context: built at once, with its start tick.
        m_tree->ClearLog(kRootName);
        m_tree->OpenContext(name ? name : "", true);
        m_tree->LogDataLastingN(lines, n);
    } else {
        m_tree->beginCall(kRootName, name, lines, n);
    }
}

// Records a finished call, from opening its context to closing it, under one lock. Entries are
// first filtered into kept for a single noteWholeCall; if that is not possible, the second half
// replays the original entries one by one with the same filter.
void _vmLogger::logWholeCall(const char *name, const char *const (*lines)[2], unsigned n, const CallLine *entries,
                             unsigned m)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (!recordsWholeCalls() || !ensureTree()) {
        LogBase::logWholeCall(name, lines, n, entries, m);
        return;
    }
    // What beginCallContext, the lasting calls and LeaveContext do on this path: the entries
    // those calls drop left out, null values as they log them, noted in one step when they
    // fit, else one after the other.
    LogBase::CallLine kept[8];
    unsigned k = 0;
    for (unsigned i = 0; i < m && k < sizeof kept / sizeof kept[0]; ++i) {
        const CallLine &e = entries[i];
        if (e.kind == 'I' || e.kind == 'E') {
            if (e.value)
                kept[k++] = e;
        } else if (e.name && *e.name) {
            kept[k++] = {e.kind == 'L' ? 'L' : 'N', e.name, e.value ? e.value : "(NULL)"};
        }
    }
    // The test is on m, not k: the loop above stops once 8 entries are kept, so with m = 10 and k
    // = 8 the last two would never have been looked at. With m at most 8 each entry has been seen.
    if (m <= sizeof kept / sizeof kept[0] && m_tree->noteWholeCall(kRootName, name, lines, n, kept, k)) {
        m_debugDepth = 0;
        return;
    }
    m_tree->beginCall(kRootName, name, lines, n);
    for (unsigned i = 0; i < m; ++i) {
        const CallLine &e = entries[i];
        // Must drop and map the same entries as the filter above, or the log would depend on which
        // path was taken: a kind other than 'I', 'E' and 'L' counts as 'N' in both.
        switch (e.kind) {
        case 'I':
            if (e.value)
                m_tree->LogInfoLasting(e.value);
            break;
        case 'E':
            if (e.value)
                m_tree->LogErrorLasting(e.value);
            break;
        case 'L':
            if (e.name && *e.name)
                m_tree->LogDataLasting(e.name, e.value ? e.value : "(NULL)");
            break;
        default:
            if (e.name && *e.name)
                m_tree->LogDataLastingName(e.name, e.value ? e.value : "(NULL)");
            break;
        }
    }
    // No timing is wanted, since recordsWholeCalls holds only while verbose logging is off. The
    // context opened by beginCall is closed here, hence depth 0.
    m_tree->CloseContext(false);
    m_debugDepth = 0;
}

// The lasting forms keep the caller's texts by pointer in the tree; with a debug file they
// take the ordinary path, which writes each line to it.
bool _vmLogger::logTextLasting(const char *text, bool isError)
{
    if (m_nullLogging || !text)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    // Decided under the lock, so the path cannot be set or removed in between. The ordinary call
    // takes the same lock again on this thread, so the lock has to be reentrant.
    if (m_debugLogPath)
        return logTextEntry(text, isError);
    if (!ensureTree())
        return false;
    if (isError)
        m_tree->LogErrorLasting(text);
    else
        m_tree->LogInfoLasting(text);
    return true;
}

// Shared body of the two lasting data calls, which differ only in the tree method passed as add.
bool _vmLogger::logDataLasting(const char *name, const char *value, bool (_vmErrorLog::*add)(const char *, const char *))
{
    if (m_nullLogging)
        return true;
    if (!name || !*name)
        return false;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (m_debugLogPath)
        return LogData(name, value);
    // The comma operator discards what add returns: the result is true whenever a tree exists.
    return ensureTree() && ((m_tree->*add)(name, value ? value : "(NULL)"), true);
}

bool _vmLogger::LogInfoLasting(const char *text) { return logTextLasting(text, false); }

bool _vmLogger::LogErrorLasting(const char *text) { return logTextLasting(text, true); }

bool _vmLogger::LogDataLasting(const char *name, const char *value)
{
    return logDataLasting(name, value, &_vmErrorLog::LogDataLasting);
}

bool _vmLogger::LogDataLastingName(const char *name, const char *value)
{
    return logDataLasting(name, value, &_vmErrorLog::LogDataLastingName);
}

bool _vmLogger::ClearLog()
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    m_debugDepth = 0;
    // A tree made just now has no entries to clear, so creating it is enough.
    if (!m_tree)
        return ensureTree();
    m_tree->ClearLog(kRootName);
    return true;
}

bool _vmLogger::DbgLogInfo(const char *text)
{
    // The lock only guards the path against a concurrent put_DebugLogFilePath.
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (text && m_debugLogPath)
        debugLine(text, false);
    return true;
}

bool _vmLogger::DbgLogData(const char *name, const char *value)
{
    StringBuffer prepared;
    // The name is checked before the path, so a blank name gives false even while no debug file is
    // set.
    if (!prepareDataName(name, prepared))
        return false;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    if (m_debugLogPath) {
        prepared.append(": ");
        prepared.append(value ? value : "(NULL)");
        prepared.append("\r\n");
        debugLine(prepared.getString(), true);
    }
    return true;
}

bool _vmLogger::DbgLogInt(const char *name, int value)
{
    // The longest 32-bit value, -2147483648, needs 11 characters and the terminator, 12 of the 16
    // bytes.
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    return DbgLogData(name, buf);
}

void _vmLogger::put_DebugLogFilePathUtf8(const char *path)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    // The pointer itself is the switch other methods test, so turning the file off means deleting
    // the buffer, not emptying it. If the buffer cannot be allocated below, the debug file simply
    // stays off.
    if (!path || !*path) {
        StringBuffer::deleteSb(m_debugLogPath);
        m_debugLogPath = nullptr;
        return;
    }
    if (!m_debugLogPath)
        m_debugLogPath = StringBuffer::createNewSB();
    if (m_debugLogPath)
        m_debugLogPath->setString(path);
}

void _vmLogger::get_DebugLogFilePathUtf8(StringBuffer &out)
{
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    out.clear();
    if (m_debugLogPath)
        out.append(*m_debugLogPath);
}

// Moves the tree alone: debug path and depth stay with each logger. The other logger is left
// without a tree and makes a new one at its next use.
void _vmLogger::takeLogger(_vmLogger &other)
{
    // A transfer to itself would delete the very tree it is meant to keep.
    if (&other == this)
        return;
    CritSecExitor cs(static_cast<VelmoraCritSec *>(this));
    CritSecExitor cs2(static_cast<VelmoraCritSec *>(&other));
    VelmoraObject::deleteObject(m_tree);
    m_tree = other.m_tree;
    other.m_tree = nullptr;
}

} // namespace velmora
