/*
 * Handles the text side of JSON: escapes, number reading and the filling in of placeholders.
 * Escaping and decoding are handed on to StringBuffer, while number reading and substitution work
 * through the bytes here. substitute asks a _vmJsonVarLookup for each name and, when told to
 * escape, sends the value through appendEscaped. _vmJsonVarTable is one such lookup, searched from
 * the first entry on.
 */
#include "json/JsonText.h"

#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace velmora {

bool _vmJsonText::hasEscape(const char *text, unsigned n)
{
    return text && n && memchr(text, '\\', n) != nullptr;
}

namespace {

inline bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool _vmJsonText::numberToInt(const char *text, unsigned n, int &out)
{
    // Stays 0 on every false return, since out is written again only once the whole text has been
    // accepted.
    out = 0;
    if (!text)
        return false;
    unsigned i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        i++;
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        i++;
    }
    const unsigned intStart = i;
    if (i >= n || !isDigitByte(text[i]))
        return false;
    // A leading zero must stand alone: in 012 the scan stops at the 1, and the later test that all
    // n bytes were used fails.
    if (text[i] == '0')
        i++;
    else
        while (i < n && isDigitByte(text[i]))
            i++;
    const unsigned intEnd = i;
    unsigned fracStart = i, fracEnd = i;
    if (i < n && text[i] == '.') {
        fracStart = ++i;
        while (i < n && isDigitByte(text[i]))
            i++;
        if (i == fracStart)
            return false;
        fracEnd = i;
    }
    // The exponent saturates far beyond any that matters: once 32 or more zeros follow the
    // digits the wrapped value is 0 (10^32 is a multiple of 2^32).
    const int64_t kExpCap = 1000000000000LL;
    int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        const unsigned expStart = i;
        while (i < n && isDigitByte(text[i])) {
            // Testing before multiplying keeps the exponent below 10^13, so adding the digit count
            // to it cannot overflow 64 bits.
            if (exponent < kExpCap)
                exponent = exponent * 10 + (text[i] - '0');
            i++;
        }
        if (i == expStart)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return false;

    // The integer part of the value is the first `whole` digits of integer and fraction
    // digits together, with zeros appended when the exponent reaches past them.
    const int64_t intDigits = intEnd - intStart;
    const int64_t allDigits = intDigits + (fracEnd - fracStart);
    // For 1.5e3 there is one integer digit and the exponent is 3, so whole is 4: the digits give
    // 15 and two zeros make it 1500. For 1e-3 whole is -2, neither loop runs and the result is 0.
    const int64_t whole = intDigits + exponent;
    uint32_t v = 0;
    for (int64_t k = 0; k < whole && k < allDigits; k++) {
        const char c = k < intDigits ? text[intStart + k] : text[fracStart + (k - intDigits)];
        v = v * 10u + (uint32_t)(c - '0');
    }
    for (int64_t k = allDigits; k < whole && k < allDigits + 32; k++)
        v *= 10u;
    // The negation is done unsigned, so -2147483648 is reached without signed overflow.
    out = (int)(negative ? 0u - v : v);
    return true;
}

bool _vmJsonText::decode(const char *data, unsigned n, StringBuffer &out)
{
    return StringBuffer::jsonDecode(data, n, out);
}

bool _vmJsonText::appendEscaped(const char *text, unsigned n, StringBuffer &out)
{
    if (!text || n == 0)
        return true;
    // jsonEscape works on a whole buffer, so the new bytes are escaped on their own; escaping out
    // itself would escape its earlier content a second time.
    StringBuffer t;
    if (!t.appendN(text, n) || !t.jsonEscape())
        return false;
    return out.append(t);
}

bool _vmJsonText::escape(StringBuffer &sb) { return sb.jsonEscape(); }

bool _vmJsonText::substitute(StringBuffer &sb, const _vmJsonVarLookup &vars, bool escapeValues)
{
    const char *s = sb.getString();
    unsigned n = sb.getSize();
    if (!memchr(s, '{', n))
        return true;
    // The result is built apart from sb, which s points into. sb takes it over only when every
    // append worked, so a failure leaves the text as it was.
    StringBuffer out;
    StringBuffer val;
    bool ok = true;
    unsigned i = 0;
    while (i < n) {
        const char *brace = static_cast<const char *>(memchr(s + i, '{', n - i));
        if (!brace) {
            ok = out.appendN(s + i, n - i) && ok;
            break;
        }
        unsigned b = (unsigned)(brace - s);
        if (b > i)
            ok = out.appendN(s + i, b - i) && ok;
        if (b + 1 >= n || s[b + 1] != '$') {
            ok = out.appendChar('{') && ok;
            // Moves on by one byte only, so in {{$a} the second brace can still open a
            // placeholder.
            i = b + 1;
            continue;
        }
        const char *close = static_cast<const char *>(memchr(s + b + 2, '}', n - b - 2));
        if (!close) {  // no closing brace: the rest stays as it is
            ok = out.appendN(s + b, n - b) && ok;
            break;
        }
        unsigned c = (unsigned)(close - s);
        unsigned nameStart = b + 2;
        // The dot counts only when it lies before the closing brace. In {$}.x the dot is also the
        // fourth byte, but c is 2 and a name starting at 4 would make the unsigned length wrap.
        if (c > b + 3 && s[b + 3] == '.')
            nameStart = b + 4;
        val.clear();
        if (vars.lookupVar(s + nameStart, c - nameStart, val)) {
            if (escapeValues)
                ok = appendEscaped(val.getString(), val.getSize(), out) && ok;
            else
                ok = out.appendN(val.getString(), val.getSize()) && ok;
        }
        // Continues behind the placeholder in the source text, so a value that itself contains
        // {$name} is not expanded again.
        i = c + 1;
    }
    if (!ok)
        return false;
    sb.takeSb(out);
    return true;
}

// ---------------------------------------------------------------------------------------

_vmJsonVarTable::_vmJsonVarTable() : m_names(nullptr), m_values(nullptr), m_count(0), m_cap(0) {}

_vmJsonVarTable::~_vmJsonVarTable()
{
    for (unsigned i = 0; i < m_count; i++) {
        StringBuffer::deleteSb(m_names[i]);
        StringBuffer::deleteSb(m_values[i]);
    }
    free(m_names);
    free(m_values);
}

bool _vmJsonVarTable::insertVar(const char *name, const char *value)
{
    if (!name)
        return false;
    unsigned len = (unsigned)strlen(name);
    for (unsigned i = 0; i < m_count; i++) {
        if (m_names[i]->getSize() == len && memcmp(m_names[i]->getString(), name, len) == 0)
            return m_values[i]->setString(value);
    }
    if (m_count == m_cap) {
        unsigned cap = m_cap ? m_cap * 2 : 8;
        StringBuffer **nn = static_cast<StringBuffer **>(realloc(m_names, cap * sizeof(StringBuffer *)));
        if (!nn)
            return false;
        m_names = nn;
        StringBuffer **nv = static_cast<StringBuffer **>(realloc(m_values, cap * sizeof(StringBuffer *)));
        if (!nv)
            return false;
        m_values = nv;
        // Raised only after both arrays have grown (8, 16, 32 and so on). If the second realloc
        // fails, the first array is merely larger than m_cap says, and both pointers are still
        // valid.
        m_cap = cap;
    }
    StringBuffer *k = StringBuffer::createNewSB(name);
    StringBuffer *v = StringBuffer::createNewSB(value ? value : "");
    if (!k || !v) {
        StringBuffer::deleteSb(k);
        StringBuffer::deleteSb(v);
        return false;
    }
    m_names[m_count] = k;
    m_values[m_count] = v;
    // Counted last, so the destructor and the searches meet only complete pairs.
    m_count++;
    return true;
}

bool _vmJsonVarTable::lookupVar(const char *name, unsigned n, StringBuffer &out) const
{
    for (unsigned i = 0; i < m_count; i++) {
        if (m_names[i]->getSize() == n && memcmp(m_names[i]->getString(), name, n) == 0) {
            out.clear();
            return out.append(*m_values[i]);
        }
    }
    return false;
}

} // namespace velmora
