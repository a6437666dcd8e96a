#include "foundation/LogEntry2.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

void appendIndent(StringBuffer &out, int depth, unsigned perLevel)
{
    if (depth > 0)
        out.appendCharN(' ', (unsigned)depth * perLevel);
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when it is not one.
unsigned utf8SequenceLength(const unsigned char *p, unsigned n)
{
    unsigned char c = p[0];
    unsigned len;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (len > n)
        return 0;
    for (unsigned i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// Appends text that XML 1.0 accepts as character data: control characters other than TAB,
// LF and CR and bytes that are not well-formed UTF-8 become '?'.
void appendXmlChars(StringBuffer &out, const char *s, unsigned n)
{
    const unsigned char *p = (const unsigned char *)s;
    unsigned run = 0, i = 0;
    while (i < n) {
        unsigned char c = p[i];
        unsigned len = (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? utf8SequenceLength(p + i, n - i) : 0;
        if (len == 0) {
            out.appendN(s + run, i - run);
            out.appendChar('?');
            run = ++i;
        } else {
            i += len;
        }
    }
    out.appendN(s + run, n - run);
}

// Values with markup characters or line breaks go into CDATA; a "]]>" inside is split over
// two sections so that the rendering stays well-formed whatever was logged.
void appendXmlValue(StringBuffer &out, const StringBuffer &v)
{
    const char *s = v.getString();
    unsigned n = v.getSize();
    if (!strpbrk(s, "\n\t&<>")) {
        appendXmlChars(out, s, n);
        return;
    }
    out.append("<![CDATA[");
    unsigned start = 0;
    for (const char *hit = strstr(s, "]]>"); hit; hit = strstr(hit + 2, "]]>")) {
        unsigned at = (unsigned)(hit - s) + 2;  // keep "]]" in this section
        appendXmlChars(out, s + start, at - start);
        out.append("]]><![CDATA[");
        start = at;
    }
    appendXmlChars(out, s + start, n - start);
    out.append("]]>");
}

// Element names of contexts and data entries: characters an XML name cannot hold become '_',
// and a name that cannot start an element gets a leading '_'.
void appendXmlName(StringBuffer &out, const StringBuffer *name)
{
    const char *s = name ? name->getString() : "";
    unsigned n = name ? name->getSize() : 0;
    if (n == 0) {
        out.append("_");
        return;
    }
    unsigned char first = (unsigned char)s[0];
    if (!(isalpha(first) || first == '_' || first >= 0x80))
        out.appendChar('_');
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        bool ok = isalnum(c) || c == '_' || c == '-' || c == '.';
        if (c >= 0x80) {
            unsigned len = utf8SequenceLength((const unsigned char *)s + i, n - i);
            if (len) {
                out.appendN(s + i, len);
                i += len - 1;
                continue;
            }
        }
        out.appendChar(ok ? (char)c : '_');
    }
}

// HTML special characters of a value rendered into LastErrorHtml.
void appendHtmlEscaped(StringBuffer &out, const StringBuffer &v)
{
    StringBuffer esc(v);
    esc.replaceHTMLSpecial();
    out.append(esc);
}

void appendElapsed(StringBuffer &out, unsigned ms)
{
    out.appendChar('(');
    out.append(ms);
    out.append("ms)");
}

} // namespace

LogEntry2::LogEntry2()
    : m_attached('o'), m_children(nullptr), m_numChildren(0), m_childCap(0), m_elapsed(0),
      m_elapsedComputed(false), m_timed(false), m_entryValid('i'), m_kind('I'), m_name(nullptr),
      m_value(nullptr)
{
}

LogEntry2 *LogEntry2::createNewObject()
{
    return new (std::nothrow) LogEntry2();
}

LogEntry2::~LogEntry2()
{
    if (m_attached == 's')
        Psdk::badObjectFound(nullptr);
    deleteChildren();
    clearStrings();
    m_entryValid = 0;
}

void LogEntry2::deleteChildren()
{
    for (unsigned i = 0; i < m_numChildren; ++i) {
        LogEntry2 *c = m_children[i];
        if (!c)
            continue;
        if (c->m_attached != 's')
            Psdk::badObjectFound(nullptr);
        c->m_attached = 'o';
        VelmoraObject::deleteObject(c);
    }
    delete[] m_children;
    m_children = nullptr;
    m_numChildren = m_childCap = 0;
}

void LogEntry2::clearStrings()
{
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_value);
    m_name = m_value = nullptr;
}

bool LogEntry2::OpenContext(const char *name, bool timed)
{
    clearStrings();
    deleteChildren();
    m_kind = 'C';
    m_name = StringBuffer::createNewSB(name ? name : "");
    if (!m_name)
        return false;
    m_timed = timed;
    m_elapsedComputed = false;
    m_elapsed = timed ? Psdk::getTickCount() : 0;
    return true;
}

bool LogEntry2::SetError(const char *text)
{
    clearStrings();
    m_kind = 'E';
    m_value = StringBuffer::createNewSB(text ? text : "");
    return m_value != nullptr;
}

bool LogEntry2::SetInfo(const char *text)
{
    clearStrings();
    m_kind = 'I';
    m_value = StringBuffer::createNewSB(text ? text : "");
    return m_value != nullptr;
}

bool LogEntry2::SetXml(const char *text)
{
    clearStrings();
    m_kind = 'X';
    m_value = StringBuffer::createNewSB(text ? text : "");
    return m_value != nullptr;
}

bool LogEntry2::SetMessage(const char *name, const char *value)
{
    clearStrings();
    m_kind = 'T';
    m_name = StringBuffer::createNewSB(name ? name : "");
    m_value = StringBuffer::createNewSB(value ? value : "");
    return m_name && m_value;
}

bool LogEntry2::appendLogEntry(LogEntry2 *child)
{
    if (!child || m_kind != 'C' || child->m_attached == 's' || !allowMoreSubEntries())
        return false;
    if (m_numChildren == m_childCap) {
        unsigned cap = m_childCap ? m_childCap * 2 : 8;
        if (cap > kMaxEntries)
            cap = kMaxEntries;
        LogEntry2 **grown = new (std::nothrow) LogEntry2 *[cap];
        if (!grown)
            return false;
        if (m_numChildren)
            memcpy(grown, m_children, m_numChildren * sizeof(LogEntry2 *));
        delete[] m_children;
        m_children = grown;
        m_childCap = cap;
    }
    m_children[m_numChildren++] = child;
    child->m_attached = 's';
    return true;
}

void LogEntry2::computeElapsed()
{
    if (!m_timed || m_elapsedComputed)
        return;
    unsigned now = Psdk::getTickCount();
    m_elapsed = now > m_elapsed ? now - m_elapsed : 0;
    m_elapsedComputed = true;
}

void LogEntry2::CheckDeleteEmptyContext()
{
    if (m_numChildren == 0)
        return;
    LogEntry2 *last = m_children[m_numChildren - 1];
    if (last && last->m_kind == 'C' && last->m_numChildren == 0) {
        m_numChildren--;
        last->m_attached = 'o';
        VelmoraObject::deleteObject(last);
    }
}

void LogEntry2::GetText(StringBuffer &out, int depth) const
{
    if (!validEntry()) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    switch (m_kind) {
    case 'E':
    case 'I':
    case 'X':
        if (m_value) {
            appendIndent(out, depth, 2);
            out.append(*m_value);
            out.appendLineEnding();
        }
        break;
    case 'T':
        if (m_name && m_value) {
            appendIndent(out, depth, 2);
            out.append(*m_name);
            out.append(": ");
            out.append(*m_value);
            out.appendLineEnding();
        }
        break;
    case 'C':
        appendIndent(out, depth, 2);
        if (m_name)
            out.append(*m_name);
        if (elapsedMs())
            appendElapsed(out, m_elapsed);
        out.append(":\r\n");
        for (unsigned i = 0; i < m_numChildren; ++i)
            m_children[i]->GetText(out, depth + 1);
        appendIndent(out, depth, 2);
        out.append("--");
        if (m_name)
            out.append(*m_name);
        out.appendLineEnding();
        break;
    default:
        break;
    }
}

void LogEntry2::GetXml(StringBuffer &out, int depth) const
{
    if (!validEntry()) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    switch (m_kind) {
    case 'E':
    case 'I':
        if (m_value) {
            appendIndent(out, depth, 2);
            out.append(m_kind == 'E' ? "<error>" : "<info>");
            appendXmlValue(out, *m_value);
            out.append(m_kind == 'E' ? "</error>" : "</info>");
            out.appendLineEnding();
        }
        break;
    case 'X':
        if (m_value) {
            appendIndent(out, depth, 2);
            out.append(*m_value);
            out.appendLineEnding();
        }
        break;
    case 'T':
        if (m_name && m_value) {
            appendIndent(out, depth, 2);
            out.appendChar('<');
            appendXmlName(out, m_name);
            out.appendChar('>');
            appendXmlValue(out, *m_value);
            out.append("</");
            appendXmlName(out, m_name);
            out.appendChar('>');
            out.appendLineEnding();
        }
        break;
    case 'C':
        appendIndent(out, depth, 2);
        out.appendChar('<');
        appendXmlName(out, m_name);
        if (elapsedMs()) {
            out.append(" ms=\"");
            out.append(m_elapsed);
            out.appendChar('"');
        }
        out.append(">\r\n");
        for (unsigned i = 0; i < m_numChildren; ++i)
            m_children[i]->GetXml(out, depth + 1);
        appendIndent(out, depth, 2);
        out.append("</");
        appendXmlName(out, m_name);
        out.append(">\r\n");
        break;
    default:
        break;
    }
}

void LogEntry2::GetHtml(StringBuffer &out) const
{
    if (!validEntry()) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    switch (m_kind) {
    case 'E':
    case 'I':
    case 'X':
        if (m_value) {
            appendHtmlEscaped(out, *m_value);
            out.append("<br>\r\n");
        }
        break;
    case 'T':
        if (m_name && m_value) {
            out.append(*m_name);
            out.append(": ");
            appendHtmlEscaped(out, *m_value);
            out.append("<br>\r\n");
        }
        break;
    case 'C':
        if (m_name)
            out.append(*m_name);
        if (elapsedMs())
            appendElapsed(out, m_elapsed);
        out.append(":<blockquote>\r\n");
        for (unsigned i = 0; i < m_numChildren; ++i)
            m_children[i]->GetHtml(out);
        out.append("</blockquote>\r\n");
        break;
    default:
        break;
    }
}

_vmErrorLog::_vmErrorLog() : m_stack(nullptr), m_depth(0), m_stackCap(0), m_refusedOpens(0)
{
    ClearLog("VelmoraLog");
}

_vmErrorLog::~_vmErrorLog()
{
    if (m_depth) {
        LogEntry2 *root = m_stack[0];
        root->m_attached = 'o';
        VelmoraObject::deleteObject(root);
    }
    delete[] m_stack;
}

bool _vmErrorLog::push(LogEntry2 *e)
{
    if (m_depth == m_stackCap) {
        unsigned cap = m_stackCap ? m_stackCap * 2 : 16;
        LogEntry2 **grown = new (std::nothrow) LogEntry2 *[cap];
        if (!grown)
            return false;
        if (m_depth)
            memcpy(grown, m_stack, m_depth * sizeof(LogEntry2 *));
        delete[] m_stack;
        m_stack = grown;
        m_stackCap = cap;
    }
    m_stack[m_depth++] = e;
    return true;
}

void _vmErrorLog::ClearLog(const char *rootName)
{
    if (m_depth) {
        LogEntry2 *root = m_stack[0];
        root->m_attached = 'o';
        VelmoraObject::deleteObject(root);
    }
    m_depth = 0;
    m_refusedOpens = 0;
    LogEntry2 *root = LogEntry2::createNewObject();
    if (!root)
        return;
    if (!root->OpenContext(rootName, false) || !push(root)) {
        VelmoraObject::deleteObject(root);
        return;
    }
    root->m_attached = 's';
}

bool _vmErrorLog::addEntry(LogEntry2 *e)
{
    LogEntry2 *cur = current();
    if (!cur || !cur->allowMoreSubEntries() || !cur->appendLogEntry(e)) {
        VelmoraObject::deleteObject(e);
        return false;
    }
    return true;
}

bool _vmErrorLog::OpenContext(const char *name, bool timed)
{
    LogEntry2 *cur = current();
    if (!cur || !cur->allowMoreSubEntries()) {
        // Remember the refusal so that the matching close does not close the enclosing context.
        m_refusedOpens++;
        return false;
    }
    LogEntry2 *ctx = LogEntry2::createNewObject();
    if (!ctx || !ctx->OpenContext(name, timed) || !cur->appendLogEntry(ctx)) {
        VelmoraObject::deleteObject(ctx);
        m_refusedOpens++;
        return false;
    }
    if (!push(ctx)) {
        // Keep it in the tree but do not descend into it.
        m_refusedOpens++;
        return false;
    }
    return true;
}

unsigned _vmErrorLog::CloseContext(bool timed)
{
    if (m_refusedOpens) {
        m_refusedOpens--;
        return 0;
    }
    unsigned elapsed = 0;
    if (m_depth > 1) {
        LogEntry2 *closed = m_stack[--m_depth];
        if (timed && closed->isTimed()) {
            closed->computeElapsed();
            elapsed = closed->elapsedMs();
        }
    }
    if (m_depth > 1)
        current()->CheckDeleteEmptyContext();
    return elapsed;
}

// Makes an entry of the given kind and adds it to the current context.
bool _vmErrorLog::addNew(char kind, const char *name, const char *text)
{
    LogEntry2 *e = LogEntry2::createNewObject();
    bool ok = false;
    if (e) {
        switch (kind) {
        case 'E': ok = e->SetError(text); break;
        case 'I': ok = e->SetInfo(text); break;
        case 'X': ok = e->SetXml(text); break;
        default: ok = e->SetMessage(name, text); break;
        }
    }
    if (!ok) {
        VelmoraObject::deleteObject(e);
        return false;
    }
    return addEntry(e);
}

bool _vmErrorLog::LogError(const char *text) { return addNew('E', nullptr, text); }
bool _vmErrorLog::LogInfo(const char *text) { return addNew('I', nullptr, text); }
bool _vmErrorLog::LogXml(const char *text) { return addNew('X', nullptr, text); }
bool _vmErrorLog::LogData(const char *name, const char *value) { return addNew('T', name, value); }

void _vmErrorLog::GetText(StringBuffer &out) const
{
    if (m_depth)
        m_stack[0]->GetText(out, 0);
}

void _vmErrorLog::GetXml(StringBuffer &out) const
{
    if (m_depth)
        m_stack[0]->GetXml(out, 0);
}

void _vmErrorLog::GetHtml(StringBuffer &out) const
{
    if (m_depth)
        m_stack[0]->GetHtml(out);
}

} // namespace velmora
