#include "foundation/ParseEngine.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/SbTextUtil.h"

namespace velmora {

ParseEngine::ParseEngine() : m_p(nullptr), m_pos(0), m_utf8(-1) { refresh(); }

ParseEngine::ParseEngine(const char *s) : m_p(nullptr), m_pos(0), m_utf8(-1)
{
    if (s) m_sb.append(s);
    refresh();
}

ParseEngine::ParseEngine(const DataBuffer &db) : m_p(nullptr), m_pos(0), m_utf8(-1)
{
    if (db.getSize()) m_sb.appendN((const char *)db.getData2(), db.getSize());
    refresh();
}

ParseEngine::~ParseEngine() { m_p = nullptr; }

void ParseEngine::refresh()
{
    m_p = m_sb.getString();
    m_utf8 = -1;
    unsigned n = textLen();
    if ((unsigned)m_pos > n) m_pos = (int)n;
}

unsigned ParseEngine::textLen() const
{
    return (unsigned)strnlen(m_p, m_sb.getSize());
}

void ParseEngine::setString(const char *s)
{
    StringBuffer copy(s);
    m_sb.clear();
    m_sb.append(copy);
    m_pos = 0;
    refresh();
}

void ParseEngine::setStringSb(StringBuffer &sb)
{
    if (&sb == &m_sb) return;
    m_sb.setString(sb);
    m_pos = 0;
    refresh();
}

bool ParseEngine::peAppend(const char *s)
{
    if (!s) return false;
    StringBuffer copy(s);
    bool ok = m_sb.append(copy);
    refresh();
    return ok;
}

bool ParseEngine::appendN(const char *p, unsigned n)
{
    if (!p || n == 0) return false;
    StringBuffer copy;
    bool ok = copy.appendN(p, n) && m_sb.append(copy);
    refresh();
    return ok;
}

void ParseEngine::eliminateChar(char c)
{
    m_sb.eliminateChar(c, (unsigned)m_pos);
    refresh();
}

void ParseEngine::setPos(int pos)
{
    unsigned n = textLen();
    if (pos < 0) pos = 0;
    m_pos = (unsigned)pos > n ? (int)n : pos;
}

char ParseEngine::consumeOneChar()
{
    char c = cur();
    if (c) m_pos++;
    return c;
}

void ParseEngine::captureChar(StringBuffer &out)
{
    char c = cur();
    if (!c) return;
    out.appendChar(c);
    m_pos++;
}

bool ParseEngine::captureInteger(int &value)
{
    value = 0;
    if (!sbtext::isDigit((unsigned char)cur())) return false;
    unsigned v = 0;
    while (sbtext::isDigit((unsigned char)cur())) {
        v = v * 10u + (unsigned)(cur() - '0');
        m_pos++;
    }
    value = (int)v;
    return true;
}

bool ParseEngine::lookaheadForChar(char c, const char *stops) const
{
    for (const char *p = m_p + m_pos; *p; p++) {
        if (stops && strchr(stops, *p)) return false;
        if (*p == c) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Skipping

void ParseEngine::skipChars(const char *set)
{
    if (!set || !*set) return;
    while (cur() && strchr(set, cur())) m_pos++;
}

void ParseEngine::skipUntilNotChar(char c)
{
    if (!c) return;
    while (cur() == c) m_pos++;
}

void ParseEngine::skipUntilNotChar4(char a, char b, char c, char d)
{
    for (;;) {
        char x = cur();
        if (!x || (x != a && x != b && x != c && x != d)) return;
        m_pos++;
    }
}

void ParseEngine::skipUntil(const char *set)
{
    if (!set || !*set) return;
    while (cur() && !strchr(set, cur())) m_pos++;
}

void ParseEngine::skipUntilChar(char c)
{
    while (cur() && cur() != c) m_pos++;
}

bool ParseEngine::skipUntilChar2(char c, char stop)
{
    for (;;) {
        char x = cur();
        if (!x || x == c) return true;
        if (x == stop) return false;
        m_pos++;
    }
}

bool ParseEngine::skipUntilCloseParen()
{
    int depth = 1;
    for (;;) {
        char x = cur();
        if (!x) return false;
        if (x == '(') depth++;
        else if (x == ')' && --depth == 0) return true;
        m_pos++;
    }
}

// ---------------------------------------------------------------------------------------
// Capturing

unsigned ParseEngine::captureToSet(const char *set, unsigned setLen, StringBuffer &out, bool *ok)
{
    if (ok) *ok = true;
    if (!set || setLen == 0) return 0;
    bool in[256] = {};
    for (unsigned i = 0; i < setLen && set[i]; i++) in[(unsigned char)set[i]] = true;
    int start = m_pos;
    while (cur() && !in[(unsigned char)cur()]) m_pos++;
    unsigned n = (unsigned)(m_pos - start);
    if (n && !out.appendN(m_p + start, n) && ok) *ok = false;
    return n;
}

unsigned ParseEngine::captureToNext(const char *set, StringBuffer &out)
{
    if (!set || !*set) return 0;
    return captureToSet(set, (unsigned)strlen(set), out, nullptr);
}

// The fixed-count forms read at most that many bytes of set and never past its terminator.
bool ParseEngine::captureToNext2(const char *set, StringBuffer &out)
{
    bool ok;
    captureToSet(set, set ? (unsigned)strnlen(set, 2) : 0, out, &ok);
    return ok;
}

bool ParseEngine::captureToNext4(const char *set, StringBuffer &out)
{
    bool ok;
    captureToSet(set, set ? (unsigned)strnlen(set, 4) : 0, out, &ok);
    return ok;
}

bool ParseEngine::captureToNext5(const char *set, StringBuffer &out)
{
    bool ok;
    captureToSet(set, set ? (unsigned)strnlen(set, 5) : 0, out, &ok);
    return ok;
}

bool ParseEngine::captureToNext7(const char *set, StringBuffer &out)
{
    bool ok;
    captureToSet(set, set ? (unsigned)strnlen(set, 7) : 0, out, &ok);
    return ok;
}

void ParseEngine::captureToNextChar(char c, StringBuffer &out)
{
    int start = m_pos;
    while (cur() && cur() != c) m_pos++;
    if (m_pos > start) out.appendN(m_p + start, (unsigned)(m_pos - start));
}

bool ParseEngine::captureToNextSkipBackslash(const char *set, StringBuffer &out)
{
    if (!set || !*set) return true;
    int start = m_pos;
    while (cur()) {
        if (strchr(set, cur()) && (m_pos == start || m_p[m_pos - 1] != '\\')) break;
        m_pos++;
    }
    if (m_pos == start) return true;
    return out.appendN(m_p + start, (unsigned)(m_pos - start));
}

bool ParseEngine::captureToNextUnescapedChar(char c, StringBuffer &out)
{
    int start = m_pos;
    while (cur()) {
        if (cur() == '\\') {
            m_pos++;
            if (!cur()) break;
            m_pos++;
            continue;
        }
        if (cur() == c) break;
        m_pos++;
    }
    if (m_pos == start) return true;
    return out.appendN(m_p + start, (unsigned)(m_pos - start));
}

void ParseEngine::captureToNextUnquotedChar(char c, StringBuffer &out)
{
    int start = m_pos;
    int i = m_pos;
    bool inQuote = false;
    char q = 0;
    for (;; i++) {
        char x = m_p[i];
        if (!x) {
            // No unquoted c: capture up to the first c regardless of quotes.
            m_pos = start;
            captureToNextChar(c, out);
            return;
        }
        if (x == c) {
            if (!inQuote) break;
            if (x == q) inQuote = false;
            continue;
        }
        if (x == '"' || x == '\'') {
            if (!inQuote) {
                inQuote = true;
                q = x;
            } else if (x == q) {
                inQuote = false;
            }
        }
    }
    m_pos = i;
    if (i > start) out.appendN(m_p + start, (unsigned)(i - start));
}

void ParseEngine::captureToEndOfHtmlTag(char end, StringBuffer &out)
{
    if (!cur() || cur() == end) return;
    int start = m_pos;
    bool inQuote = false, justClosed = false, twoByte = false;
    char q = '"';
    int i = m_pos;
    for (;; i++) {
        char x = m_p[i];
        if (!x) {
            m_pos = start;
            captureToNextChar(end, out);
            return;
        }
        if (x == 0x1B && m_p[i + 1] == '$' && m_p[i + 2] == 'B') {
            twoByte = true;
            continue;
        }
        if (x == 0x1B && m_p[i + 1] == '(' && m_p[i + 2] == 'B') {
            twoByte = false;
            justClosed = false;
            continue;
        }
        if (!twoByte) {
            if (x == '"' || x == '\'') {
                if (!inQuote) {
                    if (!justClosed) {
                        inQuote = true;
                        q = x;
                    }
                } else if (x == q) {
                    inQuote = false;
                    justClosed = true;
                } else {
                    justClosed = false;
                }
            } else {
                justClosed = false;
            }
        }
        if (i > start && x == end && !inQuote) break;
    }
    m_pos = i;
    out.appendN(m_p + start, (unsigned)(i - start));
}

// ---------------------------------------------------------------------------------------
// Searching

long ParseEngine::findNoCase(const char *s) const
{
    if (!s || !*s) return -1;
    if (m_utf8 < 0) {
        unsigned n = textLen();
        m_utf8 = sbtext::looksLikeUtf8((const unsigned char *)m_p, n) ? 1 : 0;
    }
    bool latin1 = m_utf8 == 0;
    auto fold = [latin1](unsigned char c) -> unsigned char {
        if (c >= 'A' && c <= 'Z') return (unsigned char)(c + 32);
        if (latin1 && c >= 0xC0 && c <= 0xDE) return (unsigned char)(c + 32);
        return c;
    };
    size_t nl = strlen(s);
    const char *h = m_p + m_pos;
    for (long i = 0; h[i]; i++) {
        size_t j = 0;
        while (j < nl && h[i + j] && fold((unsigned char)h[i + j]) == fold((unsigned char)s[j])) j++;
        if (j == nl) return m_pos + i;
        if (!h[i + j]) return -1;
    }
    return -1;
}

bool ParseEngine::seek(const char *s)
{
    long at = findNoCase(s);
    if (at < 0) return false;
    m_pos = (int)at;
    return true;
}

bool ParseEngine::seekAndSkip(const char *s)
{
    long at = findNoCase(s);
    if (at < 0) return false;
    m_pos = (int)(at + (long)strlen(s));
    return true;
}

bool ParseEngine::seekAndCopy(const char *s, StringBuffer &out)
{
    long at = findNoCase(s);
    if (at < 0) return false;
    int end = (int)(at + (long)strlen(s));
    out.appendN(m_p + m_pos, (unsigned)(end - m_pos));
    m_pos = end;
    return true;
}

bool ParseEngine::seekAndSkipExact(const char *s)
{
    if (!s || !*s) return false;
    const char *hit = strstr(m_p + m_pos, s);
    if (!hit) return false;
    m_pos = (int)(hit - m_p) + (int)strlen(s);
    return true;
}

bool ParseEngine::seekAndCopyToClosing(char open, char close, int depth, StringBuffer &out)
{
    if (depth == 0) return true;
    if (!cur()) return false;
    char buf[128];
    unsigned k = 0;
    bool closed = false;
    while (cur()) {
        char x = cur();
        if (k == sizeof(buf)) {
            out.appendN(buf, k);
            k = 0;
        }
        buf[k++] = x;
        m_pos++;
        if (x == open) depth++;
        else if (x == close && --depth == 0) {
            closed = true;
            break;
        }
    }
    if (k) out.appendN(buf, k);
    return closed;
}

} // namespace velmora
