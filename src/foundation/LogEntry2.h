// The log tree kept by every API object: _vmErrorLog holds contexts (named, optionally
// timed) and their entries (errors, information lines, raw XML and name/value data), with the
// stack of open contexts whose element 0 is the root.
//
// Every public call clears the tree and logs a handful of lines, so the tree is kept in two
// blocks reused from call to call instead of one allocation per entry and per string: an
// array of LogEntry2 nodes linked by index, and one text pool holding every name and value
// NUL-terminated. ClearLog only rewinds both (a block grown large by one call is released
// instead, so that an object does not keep it for good). The texts are rendered only when
// read.
//
// Most calls log nothing but their standard lines and a few literal lines, and nobody reads
// the log before the next call clears it. So the start of an untimed call (beginCall) and
// the lasting entries and close that follow are only noted: the call's name, a few pointers
// and short copied values. The first operation of any other kind, or a reading, builds the
// tree from the notes by the very operations they stand for, so every rendering is the same.
//
// Limits: a context holds at most 10000 direct entries; further entries (and contexts opened
// there) are dropped silently. Renderings (text, XML, HTML) end every line with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/LogBase.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class StringBuffer;

// One node of the tree. Links are indices into the node array (kNone for none); texts are
// offsets into the text pool (kNone for none), or for a lasting text (one that outlives the
// tree: a literal, a static table) an index into the log's table of such texts.
struct LogEntry2 {
    static const unsigned kMaxEntries = 10000;
    static const uint32_t kNone = 0xFFFFFFFFu;

    uint32_t m_name;
    uint32_t m_value;
    uint32_t m_firstChild;
    uint32_t m_lastChild;
    uint32_t m_prev;
    uint32_t m_next;
    uint32_t m_numChildren;
    uint32_t m_elapsed;      // start tick while open, elapsed ms once computed
    bool m_timed;
    bool m_elapsedComputed;
    bool m_nameLasting;      // the name is in the table of lasting texts
    bool m_valueLasting;     // the value is in the table of lasting texts
    char m_kind;             // 'C', 'E', 'I', 'X', 'T'

    bool isContext() const { return m_kind == 'C'; }
    unsigned elapsedMs() const { return m_elapsedComputed ? m_elapsed : 0; }
};

class _vmErrorLog : public VelmoraObject {
public:
    _vmErrorLog();
    ~_vmErrorLog() override;

    // Discards the whole tree and starts a new root. Without a root (allocation failure)
    // every entry is dropped until the next ClearLog.
    void ClearLog(const char *rootName);
    // ClearLog(rootName), OpenContext(name, false) and LogDataLastingN(lines, n), noted to be
    // done when needed; rootName and the texts of lines must outlive the tree.
    void beginCall(const char *rootName, const char *name, const char *const (*lines)[2], unsigned n);
    // beginCall(rootName, name, lines, n), the entries as the lasting entries of their
    // kinds (LogBase::CallLine: 'I', 'E' a text, 'L' a name and value, 'N' a name and a value
    // to copy; no null texts or names), then CloseContext(false), all noted in one step.
    // False, with nothing done, when they would not all be noted (the caller then takes the
    // single operations, which build the tree where notes run out).
    bool noteWholeCall(const char *rootName, const char *name, const char *const (*lines)[2], unsigned n,
                       const LogBase::CallLine *entries, unsigned m);
    bool holdsWholeCall(const char *rootName, const char *name, size_t nameLen, const char *const (*lines)[2],
                        unsigned n) const;
    bool OpenContext(const char *name, bool timed);
    // Closes the current context (never the root); returns its elapsed milliseconds or 0.
    unsigned CloseContext(bool timed);
    bool LogError(const char *text);
    bool LogInfo(const char *text);
    bool LogXml(const char *text);
    bool LogData(const char *name, const char *value);
    // The same with the name's length known (nameLen bytes at name, no NUL needed).
    bool LogDataN(const char *name, unsigned nameLen, const char *value);
    // A name/value entry whose texts outlive the tree (string literals, static tables):
    // kept by pointer, not copied. The name is taken as it stands.
    bool LogDataLasting(const char *name, const char *value);
    // n such entries in one step (name, value pairs; a null value is kept as "(NULL)").
    bool LogDataLastingN(const char *const (*lines)[2], unsigned n);
    // A lasting name (taken as it stands) with a value that is copied.
    bool LogDataLastingName(const char *name, const char *value);
    // Error and information lines whose text outlives the tree.
    bool LogErrorLasting(const char *text);
    bool LogInfoLasting(const char *text);

    void GetText(StringBuffer &out);
    void GetXml(StringBuffer &out);
    void GetHtml(StringBuffer &out);

    unsigned depth()
    {
        settle();
        return m_depth;
    }
    // Entries in the tree, the root and removed empty contexts included (for tests).
    unsigned numNodes()
    {
        settle();
        return m_numNodes;
    }

private:
    // The notes of a call begun with beginCall.
    struct Pending {
        static const unsigned kMaxName = 48;
        static const unsigned kMaxLines = 8;
        static const unsigned kMaxEntries = 6;
        static const unsigned kMaxText = 160;
        struct Entry {
            char kind;          // 'I', 'E': lasting text; 'L': lasting name and value; 'N': lasting
                                // name, value copied into text at off
            unsigned off;
            const char *name;
            const char *value;
        };
        bool active = false;
        bool closed = false;   // the call's context was closed (untimed)
        const char *root = nullptr;
        char name[kMaxName];
        const char *lines[kMaxLines][2];
        unsigned numLines = 0;
        Entry entries[kMaxEntries];
        unsigned numEntries = 0;
        char text[kMaxText];
        unsigned textLen = 0;
    };
    // Builds the tree from the notes (nothing without notes).
    void settle()
    {
        if (m_pending.active)
            buildPending();
    }
    void buildPending();
    // An error ('E') or information ('I') line whose text outlives the log: noted while the
    // call is only noted, else a node pointing at the text.
    bool addTextLasting(char kind, const char *text);
    // Drops the old tree and notes the start of a call (no entries yet).
    void startPending(const char *rootName, const char *name, size_t nameLen, const char *const (*lines)[2],
                      unsigned n, bool closed);
    // Room for one more noted entry (with a copied value of n bytes); false: build instead.
    bool canNote(size_t valueLen) const
    {
        return m_pending.active && !m_pending.closed && m_pending.numEntries < Pending::kMaxEntries &&
               m_pending.textLen + valueLen < Pending::kMaxText;
    }
    void note(char kind, const char *name, const char *value);
    // Rewinds the blocks (releasing those grown large); no root.
    void rewind();

    // A new unlinked node of the kind; kNone when it cannot be stored.
    uint32_t newNode(char kind);
    // Copies n bytes and a NUL into the pool; kNone when they cannot be stored.
    uint32_t storeText(const char *s, size_t n);
    bool growNodes();
    bool growText(size_t need);
    void link(uint32_t parent, uint32_t child);
    // Undoes the last newNode (and its texts) after a failure.
    void dropLast(uint32_t node, size_t textMark);
    bool addLeaf(char kind, const char *name, size_t nameLen, const char *text);
    // Room for n more entries in the current context and n more lasting texts; the context.
    uint32_t roomFor(unsigned entries, unsigned lastingTexts);
    uint32_t keepLasting(const char *s) { m_lasting[m_numLasting] = s; return m_numLasting++; }
    uint32_t current() const { return m_depth ? m_stack[m_depth - 1] : LogEntry2::kNone; }
    bool push(uint32_t node);
    void removeEmptyLastChild(uint32_t parent);
    const char *text(uint32_t off) const { return m_text + off; }
    const char *nameOf(const LogEntry2 &e) const { return e.m_nameLasting ? m_lasting[e.m_name] : text(e.m_name); }
    const char *valueOf(const LogEntry2 &e) const { return e.m_valueLasting ? m_lasting[e.m_value] : text(e.m_value); }

    void textOf(uint32_t node, StringBuffer &out, int depth) const;
    void xmlOf(uint32_t node, StringBuffer &out, int depth) const;
    void htmlOf(uint32_t node, StringBuffer &out) const;

    LogEntry2 *m_nodes;
    unsigned m_numNodes;
    unsigned m_nodeCap;
    char *m_text;
    size_t m_textLen;
    size_t m_textCap;
    const char **m_lasting;  // texts of the lasting entries, two per entry
    unsigned m_numLasting;
    unsigned m_lastingCap;
    uint32_t *m_stack;
    unsigned m_depth;
    unsigned m_stackCap;
    // Opens refused at the entry cap (or by allocation failure) whose closes must do nothing.
    unsigned m_refusedOpens;
    Pending m_pending;
};

} // namespace velmora
