// Charset names and code pages. See CharsetNaming.h for the contract.
#include "encoding/CharsetNaming.h"

#include <cstring>
#include <new>

#include "encoding/CharsetNamingTable.h"
#include "encoding/EncodingModeNames.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Resolves charset names to code pages and code pages to canonical names. A name is first
// normalised in a scratch copy, then tested against a few prefixes and short forms, and finally
// looked up by binary search in an alias index sorted on first use. The reverse direction searches
// a table by code page, with encoding mode ids answered separately. The charset value class builds
// on both directions, so it stores the canonical spelling rather than the one it was given.
inline bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Removes the first occurrence of pat from s (length n); answers the new length.
unsigned removeFirst(char *s, unsigned n, const char *pat)
{
    unsigned m = (unsigned)strlen(pat);
    if (m == 0 || n < m) return n;
    for (unsigned i = 0; i + m <= n; ++i) {
        if (memcmp(s + i, pat, m) == 0) {
            // The ranges overlap, so memmove is required. No NUL is written here; the caller
            // tracks the length.
            memmove(s + i, s + i + m, n - i - m);
            return n - m;
        }
    }
    return n;
}

// Sorted view of the alias table for binary search, built once.
struct AliasIndex {
    // Holds pointers into the constant alias table, not copies of its entries.
    const CharsetAlias *sorted[1024];
    unsigned count;
    AliasIndex() : count(0)
    {
        for (unsigned i = 0; i < kCharsetAliasCount && count < 1024; ++i) {
            const CharsetAlias *a = &kCharsetAliases[i];
            unsigned j = count++;
            // Insertion sort; the strict comparison keeps equal names in table order.
            while (j > 0 && strcmp(sorted[j - 1]->name, a->name) > 0) {
                sorted[j] = sorted[j - 1];
                --j;
            }
            sorted[j] = a;
        }
    }
    // The n bytes of s are compared as bytes, NUL included: a name with a NUL in it matches
    // nothing, and no table name is read past its end. The order is strcmp's (bytes as
    // unsigned, a shorter prefix first), the order the table was sorted in.
    int find(const char *s, unsigned n) const
    {
        unsigned lo = 0, hi = count;
        while (lo < hi) {
            unsigned mid = (lo + hi) / 2;
            const char *name = sorted[mid]->name;
            size_t nameLen = strlen(name);
            // Compares the common length first and lets the length decide a tie: the entry "utf-8"
            // sorts before the search text "utf-8x", so the search moves to the upper half.
            int c = memcmp(name, s, nameLen < n ? nameLen : n);
            if (c == 0 && nameLen != n) c = nameLen < n ? -1 : 1;
            if (c == 0) return sorted[mid]->codePage;
            if (c < 0) lo = mid + 1;
            else hi = mid;
        }
        return 0;
    }
};

const AliasIndex &aliasIndex()
{
    // A function-local static is built once on the first call, even when several threads arrive
    // together, and is only read afterwards.
    static const AliasIndex index;
    return index;
}

inline bool beginsWith(const char *s, unsigned n, const char *prefix)
{
    unsigned m = (unsigned)strlen(prefix);
    return n >= m && memcmp(s, prefix, m) == 0;
}

} // namespace

// Works in place and only ever shortens the text, but the closing NUL may land at s[n], so the
// buffer needs n + 1 bytes. For example " BOM_UTF_8 " is trimmed, becomes "bom-utf-8" and ends as
// "utf-8".
unsigned CharsetNaming::normalizeName(char *s, unsigned n)
{
    if (!s) return 0;
    unsigned start = 0;
    while (start < n && isTrimSpace(s[start])) ++start;
    unsigned end = n;
    while (end > start && isTrimSpace(s[end - 1])) --end;
    unsigned len = end - start;
    if (start > 0) memmove(s, s + start, len);
    for (unsigned i = 0; i < len; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') s[i] = (char)(c + 32);
        else if (c == '_') s[i] = '-';
    }
    // The longer prefix must go first: removing "bom-" from "no-bom-utf-8" would leave "no-utf-8",
    // which "no-bom-" no longer matches.
    len = removeFirst(s, len, "no-bom-");
    len = removeFirst(s, len, "bom-");
    unsigned o = 0;
    for (unsigned i = 0; i < len; ++i)
        if (s[i] != '"' && s[i] != '\'') s[o++] = s[i];
    s[o] = 0;
    return o;
}

int CharsetNaming::codePageOfNormalized(const char *s, unsigned n)
{
    // The length test also covers an empty name, which therefore means the ANSI code page, not
    // unknown.
    if (!s || n < 3 || (n == 4 && memcmp(s, "ansi", 4) == 0)) return (int)Psdk::getAnsiCodePage();
    // Must precede the plain "hex" test, which would match these names as well.
    if (beginsWith(s, n, "hexlower") || beginsWith(s, n, "hex-lower")) return 25;
    if (beginsWith(s, n, "hex")) return 3;
    if (beginsWith(s, n, "quoted")) return 2;
    return aliasIndex().find(s, n);
}

const char *CharsetNaming::canonicalName(int codePage)
{
    // Ids 1 to 99 are encoding modes and never reach the search below; 37 is exempt because it is
    // a real code page.
    if (codePage >= 1 && codePage <= 99 && codePage != 37) return EncodingModeNames::encodingIdToName(codePage);
    unsigned lo = 0, hi = kCharsetCanonicalCount;
    // Binary search, so kCharsetCanonical must stay in ascending order of codePage.
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        int cp = kCharsetCanonical[mid].codePage;
        if (cp == codePage) return kCharsetCanonical[mid].name;
        if (cp < codePage) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

int CharsetNaming::GetCodePage(StringBuffer &name)
{
    unsigned n = name.getSize();
    char local[128];
    // A name of up to 127 bytes plus its NUL fits the local buffer; 128 bytes or more go to the
    // heap.
    char *buf = n < sizeof local ? local : new (std::nothrow) char[(size_t)n + 1];
    // A failed allocation gives the same 0 as an unknown name and leaves the caller's text as it
    // was.
    if (!buf) return 0;
    memcpy(buf, name.getString(), n);
    buf[n] = 0;
    unsigned len = normalizeName(buf, n);
    int cp = codePageOfNormalized(buf, len);
    // Hands the normalised text back even when the name turned out to be unknown.
    name.setString(buf);
    if (buf != local) delete[] buf;
    return cp;
}

int CharsetNaming::GetCodePage_p(const char *name)
{
    // GetCodePage rewrites its argument, so the caller's text is shielded by a copy.
    StringBuffer copy(name);
    return GetCodePage(copy);
}

bool CharsetNaming::CharsetValid(StringBuffer &name)
{
    return GetCodePage(name) != 0;
}

bool CharsetNaming::CharsetValid_p(const char *name)
{
    return GetCodePage_p(name) != 0;
}

bool CharsetNaming::GetCharsetName(int codePage, StringBuffer &out)
{
    out.weakClear();
    const char *name = canonicalName(codePage);
    if (!name) return false;
    return out.append(name);
}

bool CharsetNaming::GetAnsiCharset(StringBuffer &out)
{
    return GetCharsetName((int)Psdk::getAnsiCodePage(), out);
}

// ---- _vmCharset ----

_vmCharset::_vmCharset() : m_codePage(0), m_bomChoice(kBomUnstated) {}

_vmCharset::~_vmCharset() {}

// Resets first, so a code page without a canonical name leaves 0 and an empty name. The
// byte-order-mark choice is not touched.
void _vmCharset::setByCodePage(int codePage)
{
    m_name.weakClear();
    m_codePage = 0;
    const char *name = CharsetNaming::canonicalName(codePage);
    if (!name) return;
    m_codePage = codePage;
    m_name.append(name);
}

bool _vmCharset::setByName(const char *name)
{
    if (!name || !*name) name = "ansi";
    // Read before the lookup, because normalising strips these prefixes and the choice would be
    // lost. A name with neither prefix keeps the earlier choice, and so does "BOM-utf-8", whose
    // capitals do not match although its code page is still found.
    if (strncmp(name, "bom-", 4) == 0 || strncmp(name, "bom:", 4) == 0) {
        m_bomChoice = kBomAlways;
        name += 4;
    } else if (strncmp(name, "no-bom-", 7) == 0 || strncmp(name, "no-bom:", 7) == 0) {
        m_bomChoice = kBomNever;
        name += 7;
    }
    if (strcmp(name, "default") == 0 || strcmp(name, "x-user-defined") == 0) {
        m_name.weakClear();
        m_codePage = 0;
        return true;
    }
    StringBuffer copy(name);
    if (copy.equalsIgnoreCase("ansi")) {
        setByCodePage((int)Psdk::getAnsiCodePage());
        return true;
    }
    if (copy.equalsIgnoreCase("oem")) {
        setByCodePage((int)Psdk::getOemCodePage());
        return true;
    }
    // A bare "bom-" arrives here as an empty text and gets the ANSI code page through the
    // short-name rule.
    int cp = CharsetNaming::GetCodePage(copy);
    m_name.weakClear();
    m_codePage = cp;
    if (cp == 0) return false;
    const char *canon = CharsetNaming::canonicalName(cp);
    // A known code page without a canonical name still counts as success, with the name left
    // empty.
    if (canon) m_name.append(canon);
    return true;
}

void _vmCharset::copy(const _vmCharset &other)
{
    // Copying onto itself would pass m_name to its own setString.
    if (&other == this) return;
    m_name.setString(other.m_name);
    m_codePage = other.m_codePage;
    m_bomChoice = other.m_bomChoice;
}

void _vmCharset::clear()
{
    m_name.weakClear();
    m_codePage = 0;
}

bool _vmCharset::equals(const char *name) const
{
    // The stored name is the canonical one, so an alias that was given to setByName need not
    // compare equal.
    return name && m_name.equals(name);
}

} // namespace velmora
