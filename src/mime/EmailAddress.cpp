// Parser and writer of e-mail addresses (see EmailAddress.h).
#include "mime/EmailAddress.h"

#include <string.h>

#include <new>

#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "net/MsMx.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

bool isWordEnd(char c)
{
    return c == 0 || c == '\t' || c == ' ' || c == '"' || c == ',' || c == '<' || c == '>';
}

bool isAddressLike(const StringBuffer &w)
{
    return w.containsChar('@') || w.containsSubstring("CN=") || w.containsSubstring("PN=");
}

// X.400 attribute prefixes that mark a quoted local part of an X.400 address.
bool hasX400Prefix(const StringBuffer &s)
{
    static const char *const kPrefixes[] = {"/PN=", "/C=", "/O=", "/OU=", "/G=", "/I=", "/S=", "/ADMD=", "/PRMD="};
    for (const char *p : kPrefixes)
        if (s.beginsWith(p))
            return true;
    return false;
}

// Owns the entries of a scratch list.
struct ScratchList {
    ExtPtrArray list;
    ScratchList() { list.m_ownsObjects = true; }
};

// Index of the first occurrence of c at or after from, or -1.
int findFrom(const StringBuffer &s, char c, unsigned from)
{
    for (unsigned i = from; i < s.getSize(); ++i)
        if (s.getString()[i] == c)
            return (int)i;
    return -1;
}

// Replaces, within [from, to) of s, each of '@', '<' and '>' by its mark.
bool markQuotedPart(StringBuffer &s, unsigned from, unsigned to)
{
    StringBuffer r;
    bool ok = r.appendN(s.getString(), from);
    for (unsigned i = from; i < to && ok; ++i) {
        char c = s.getString()[i];
        if (c == '@')
            ok = r.append("_ATSYM_");
        else if (c == '<')
            ok = r.append("_LT9201344_");
        else if (c == '>')
            ok = r.append("_GT9201344_");
        else
            ok = r.appendChar(c);
    }
    ok = ok && r.appendN(s.getString() + to, s.getSize() - to);
    if (ok)
        s.takeSb(r);
    return ok;
}

// Every "<...>" content becomes the placeholder; the brackets stay.
bool maskAngleParts(StringBuffer &s, const char *placeholder)
{
    StringBuffer r;
    bool ok = true;
    const char *p = s.getString();
    while (*p && ok) {
        if (*p == '<') {
            const char *e = strchr(p + 1, '>');
            if (!e) {
                ok = r.append(p);
                break;
            }
            ok = r.appendChar('<') && r.append(placeholder) && r.appendChar('>');
            p = e + 1;
            continue;
        }
        ok = r.appendChar(*p++);
    }
    if (ok)
        s.takeSb(r);
    return ok;
}

} // namespace

_vmEmailAddress::_vmEmailAddress() : m_addrMagic(kAddrMagic) {}

_vmEmailAddress::~_vmEmailAddress()
{
    m_addrMagic = 0;
}

_vmEmailAddress *_vmEmailAddress::createNewObject()
{
    return new (std::nothrow) _vmEmailAddress();
}

void _vmEmailAddress::clearEmailAddress()
{
    if (!isValidAddr())
        return;
    m_name.clear();
    m_addr.clear();
}

void _vmEmailAddress::copyEmailAddress(const _vmEmailAddress &other)
{
    if (!isValidAddr() || !other.isValidAddr())
        return;
    m_name.copyFromX(other.m_name);
    m_addr.copyFromX(other.m_addr);
}

bool _vmEmailAddress::replaceString(const char *find, const char *repl)
{
    if (!isValidAddr() || !find || !*find)
        return false;
    int n = m_addr.replaceAllOccurancesUtf8(find, repl ? repl : "", false);
    n += m_name.replaceAllOccurancesUtf8(find, repl ? repl : "", false);
    return n > 0;
}

int _vmEmailAddress::parseNextToken(const char **cursor, StringBuffer &out, LogBase &)
{
    out.clear();
    if (!cursor || !*cursor)
        return kTokEnd;
    const char *p = *cursor;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    *cursor = p;
    if (!*p)
        return kTokEnd;

    switch (*p) {
    case '<':
        *cursor = p + 1;
        return kTokLt;
    case ',':
        *cursor = p + 1;
        return kTokComma;
    case '>':
        *cursor = p + 1;
        return kTokGt;
    default:
        break;
    }

    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (*p == '\\') {
                if (!p[1]) {
                    ++p;
                    break;
                }
                out.appendChar(p[1]);
                p += 2;
                continue;
            }
            out.appendChar(*p++);
        }
        if (*p == '"')
            ++p;
        if (*p == '@' && hasX400Prefix(out)) {
            // A quoted X.400 local part: the whole address, quotes included, is one word.
            StringBuffer word;
            word.appendChar('"');
            word.append(out);
            word.appendChar('"');
            while (!isWordEnd(*p))
                word.appendChar(*p++);
            out.takeSb(word);
            *cursor = p;
            return kTokWord;
        }
        *cursor = p;
        return kTokQuoted;
    }

    if (p[0] == '=' && p[1] == '?') {
        const char *cs = p + 2;
        const char *q = strchr(cs, '?');
        if (!q) {
            // Only the "=?" is dropped: the rest of the list is still read.
            *cursor = p + 2;
            return kTokBroken;
        }
        char enc = q[1];
        if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') {
            *cursor = q + 1;
            return kTokBroken;
        }
        if (q[2] != '?') {
            *cursor = q + 2;
            return kTokBroken;
        }
        // The encoded text may itself begin with "=" (a Q escape), so the end marker is
        // searched after the "?" that opens the text.
        const char *e = strstr(q + 3, "?=");
        if (!e) {
            *cursor = p + 2;
            return kTokBroken;
        }
        out.appendN(p, (unsigned)(e + 2 - p));
        *cursor = e + 2;
        return kTokEncoded;
    }

    const char *s = p;
    while (!isWordEnd(*p))
        ++p;
    out.appendN(s, (unsigned)(p - s));
    *cursor = p;
    return kTokWord;
}

bool _vmEmailAddress::parseAndLoadList(const char *text, ExtPtrArray &list, int depth, LogBase &log)
{
    if (!text || depth > kMaxDepth)
        return false;
    LogContextExitor ctx(log, "parseEmailAddressList");

    enum State { kStart, kInAngle, kInName, kAfterAddr, kAfterAngleAddr };
    State state = kStart;
    StringBuffer name, addr, tok;
    const char *cursor = text;

    // Appends (name, addr) as a new entry and starts a new one.
    auto complete = [&]() -> bool {
        _vmEmailAddress *a = createNewObject();
        if (!a)
            return false;
        bool ok = a->m_name.setFromSbUtf8(name) && a->m_addr.setFromSbUtf8(addr);
        if (!ok || !list.appendObject(a)) {
            deleteObject(a);
            return false;
        }
        name.clear();
        addr.clear();
        return true;
    };
    // A name without an address: a fully encoded "name <addr>" text is decoded and parsed
    // again; anything else becomes the address (a lone word is an alias).
    auto finishNameOnly = [&]() -> bool {
        if (name.containsSubstring("?B?") || name.containsSubstring("?Q?")) {
            StringBuffer decoded(name);
            ContentCoding::QB_DecodeToUtf8(decoded, log);
            name.clear();
            _vmEmailAddress *a = createNewObject();
            if (!a)
                return false;
            bool listFailed = false;
            bool loaded = a->loadSingle(decoded.getString(), depth, listFailed, log);
            if (!loaded || (a->m_name.isEmpty() && a->m_addr.isEmpty())) {
                deleteObject(a);
                // Only a failed inner parse (nesting limit, memory) is a failure; an empty
                // result adds nothing.
                return !listFailed;
            }
            if (!list.appendObject(a)) {
                deleteObject(a);
                return false;
            }
            return true;
        }
        addr.takeSb(name);
        return complete();
    };

    // An address-like word completes the entry.
    auto takeAddress = [&](State next) -> bool {
        addr.setString(tok);
        state = next;
        return complete();
    };

    for (;;) {
        int kind = parseNextToken(&cursor, tok, log);
        if (kind == kTokEnd)
            break;
        bool addrWord = kind == kTokWord && isAddressLike(tok);
        bool handled = true;
        switch (state) {
        case kInAngle:
            if (addrWord) {
                if (!takeAddress(kAfterAngleAddr))
                    return false;
            } else if (kind == kTokGt && name.getSize()) {
                // "Name <>": an empty angle address (the null sender of bounces, RFC 5321
                // 4.5.5) stays empty; the name is not taken as the address.
                addr.clear();
                if (!complete())
                    return false;
                state = kAfterAddr;
            } else {
                handled = false;
            }
            break;
        case kInName:
            if (addrWord) {
                if (!takeAddress(kAfterAddr))
                    return false;
            } else if (kind == kTokWord || kind == kTokQuoted || kind == kTokEncoded) {
                // Name parts are joined by one space; the space between two adjacent encoded
                // words is dropped by the decoder (RFC 2047 section 6.2).
                name.appendChar(' ');
                name.append(tok);
            } else if (kind == kTokLt) {
                state = kInAngle;
            } else if (kind == kTokComma) {
                if (name.getSize() && !addr.getSize() && !finishNameOnly())
                    return false;
                name.clear();
                state = kStart;
            } else {
                state = kStart;
            }
            break;
        case kAfterAddr:
            if (kind == kTokComma)
                state = kStart;
            else
                handled = false;
            break;
        case kAfterAngleAddr:
            if (kind == kTokGt)
                state = kAfterAddr;
            else
                handled = false;
            break;
        case kStart:
            handled = false;
            break;
        }
        if (!handled) {
            // The actions of the start state.
            if (addrWord) {
                if (!takeAddress(kAfterAddr))
                    return false;
            } else if (kind == kTokWord || kind == kTokQuoted || kind == kTokEncoded) {
                name.append(tok);
                state = kInName;
            } else if (kind == kTokLt) {
                state = kInAngle;
            } else {
                state = kStart;
            }
        }
    }
    if (name.getSize() && !addr.getSize())
        return finishNameOnly();
    return true;
}

bool _vmEmailAddress::loadSingleEmailAddr(const char *text, int depth, LogBase &log)
{
    bool listFailed = false;
    return loadSingle(text, depth, listFailed, log);
}

bool _vmEmailAddress::loadSingle(const char *text, int depth, bool &listFailed, LogBase &log)
{
    if (!isValidAddr() || !text)
        return false;
    StringBuffer w(text);
    bool marked1 = false, marked2 = false, marked3 = false, marked4 = false;

    // 1. A quoted name holding angle brackets: hide its specials until the parse is done.
    if (w.countCharOccurances('<') > 1 && w.charAt(0) == '"') {
        int close = findFrom(w, '"', 1);
        if (close > 0 && findFrom(w, '<', (unsigned)close + 1) > 0) {
            if (!markQuotedPart(w, 1, (unsigned)close))
                return false;
            marked1 = true;
        }
    }
    // 2. "@" inside the display name: keep only the first bracketed address's "@".
    if (w.containsChar('<') && w.containsChar('>') && w.countCharOccurances('@') > 1) {
        int lt = findFrom(w, '<', 0);
        int gt = findFrom(w, '>', (unsigned)lt + 1);
        if (gt > lt) {
            StringBuffer aside;
            aside.appendN(w.getString() + lt + 1, (unsigned)(gt - lt - 1));
            if (!maskAngleParts(w, "_EMAIL_ADDRESS_"))
                return false;
            w.replaceAllOccurances("@", "_ATSYM_");
            w.replaceAllOccurances("_EMAIL_ADDRESS_", aside.getString());
            marked2 = true;
        }
    }
    // 3. A quoted local part ("john.smith"@host).
    {
        int qa = w.indexOf("\"@");
        if (qa >= 0) {
            char *s = (char *)w.getString();
            s[qa] = '@';
            for (int i = qa - 1; i >= 0; --i) {
                if (s[i] == '"') {
                    s[i] = ' ';
                    break;
                }
            }
            w.replaceFirstOccurance("@@", "@", false);
            marked3 = true;
        }
    }
    // 4. A comma in the display name: quote the name so that the list parser keeps it whole.
    if (w.containsChar(',') && w.containsChar('<')) {
        int lt = findFrom(w, '<', 0);
        StringBuffer before, rest;
        before.appendN(w.getString(), (unsigned)lt);
        rest.append(w.getString() + lt);
        before.trim2();
        before.removeCharOccurances('"');
        rest.replaceAllOccurances("< ", "<");
        if (rest.containsChar(','))
            rest.replaceAllOccurances(",", "_COMMA_IN_ADDR_");
        StringBuffer nw;
        if (!nw.appendChar('"') || !nw.append(before) || !nw.append("\" ") || !nw.append(rest))
            return false;
        w.takeSb(nw);
        marked4 = true;
    }

    // 5. Parse and take the first entry.
    m_name.clear();
    m_addr.clear();
    {
        ScratchList tmp;
        if (!parseAndLoadList(w.getString(), tmp.list, depth + 1, log)) {
            listFailed = true;
            return false;
        }
        _vmEmailAddress *first = (_vmEmailAddress *)tmp.list.elementAt(0);
        if (!first)
            return false;
        m_name.copyFromX(first->m_name);
        m_addr.copyFromX(first->m_addr);
    }

    // 6. Undo the marks.
    if (marked1 || marked2) {
        m_name.replaceAllOccurancesUtf8("_ATSYM_", "@", false);
        m_addr.replaceAllOccurancesUtf8("_ATSYM_", "@", false);
    }
    if (marked1) {
        m_name.replaceAllOccurancesUtf8("_LT9201344_", "<", false);
        m_name.replaceAllOccurancesUtf8("_GT9201344_", ">", false);
    }
    if (marked3) {
        StringBuffer &a = m_addr.getUtf8Sb_rw();
        a.prepend("\"");
        a.replaceFirstOccurance("@", "\"@", false);
    }
    // 7. An address still holding brackets is parsed once more.
    if (m_name.isEmpty() && m_addr.containsSubstringUtf8("<") && m_addr.containsSubstringUtf8(">")) {
        ScratchList tmp;
        StringBuffer again(m_addr.getUtf8());
        if (parseAndLoadList(again.getString(), tmp.list, depth + 1, log)) {
            _vmEmailAddress *first = (_vmEmailAddress *)tmp.list.elementAt(0);
            if (first) {
                m_name.copyFromX(first->m_name);
                m_addr.copyFromX(first->m_addr);
            }
        }
    }
    // 8.
    if (marked4)
        m_addr.replaceAllOccurancesUtf8("_COMMA_IN_ADDR_", ",", false);
    return true;
}

bool _vmEmailAddress::emitItem(int codePage, bool quoteSpecials, bool encodeNames, bool useQ, StringBuffer &out,
                               LogBase &log)
{
    StringBuffer &name = m_name.getUtf8Sb();
    StringBuffer &addr = m_addr.getUtf8Sb();
    if (name.getSize() && (quoteSpecials || encodeNames)) {
        bool sevenBit = name.is7bit(0);
        bool ctl = name.containsAnyOf("\t\r\n");
        if ((!sevenBit || ctl) && encodeNames) {
            // In iso-8859-1, a name that uses windows-1252's own characters is written and
            // labelled as windows-1252 (UTF-8 when it is in neither).
            int cp = EncodingConvert::latin1WrittenCodePage(codePage ? codePage : 65001,
                                                            (const unsigned char *)name.getString(), name.getSize());
            if (cp == 0)
                cp = 65001;
            StringBuffer charset;
            if (!CharsetNaming::GetCharsetName(cp, charset) || !charset.getSize()) {
                cp = 65001;
                charset.setString("utf-8");
            }
            DataBuffer bytes;
            bool converted = true;
            if (cp != 65001) {
                EncodingConvert conv;
                LogNull quiet;
                converted = conv.EncConvert(65001, cp, (const unsigned char *)name.getString(), name.getSize(),
                                            bytes, quiet) && !conv.hadError();
            }
            if (cp == 65001 || !converted) {
                charset.setString("utf-8");
                bytes.clear();
                bytes.append(name.getString(), name.getSize());
            }
            ContentCoding cc;
            if (useQ) {
                cc.setUseCommaEscape(true);
                cc.qEncodeData2(bytes.getData2(), bytes.getSize(), charset.getString(), out);
            } else {
                cc.bEncodeData2(bytes.getData2(), bytes.getSize(), charset.getString(), out);
            }
            // A name with an empty address is written "name <>", which reads back the same.
            out.append(" <");
            out.append(addr);
            return out.appendChar('>');
        }
        if (sevenBit && quoteSpecials && name.containsAnyOf(" ()<>@,;:\\\".[]")) {
            // RFC 5322 quoted-string: '"' and '\' are escaped so that the name cannot end
            // the quotes early and add recipients when read back.
            out.appendChar('"');
            for (unsigned i = 0; i < name.getSize(); ++i) {
                char c = name.getString()[i];
                if (c == '"' || c == '\\')
                    out.appendChar('\\');
                out.appendChar(c);
            }
            out.append("\" <");
            out.append(addr);
            return out.appendChar('>');
        }
    }
    (void)log;
    if (!name.getSize())
        return out.append(addr);
    out.append(name);
    out.append(" <");
    out.append(addr);
    return out.appendChar('>');
}

bool _vmEmailAddress::emitAsMimeField(ExtPtrArray &list, int codePage, bool quoteSpecials, bool encodeNames,
                                      bool useQ, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "emitAsMimeField");
    StringBuffer result;
    unsigned lineLen = 0;
    bool first = true;
    int n = list.getSize();
    for (int i = 0; i < n; ++i) {
        _vmEmailAddress *a = (_vmEmailAddress *)list.elementAt(i);
        if (!a || !a->isValidAddr())
            continue;
        StringBuffer item;
        a->emitItem(codePage, quoteSpecials, encodeNames, useQ, item, log);
        if (first) {
            result.append(item);
            lineLen = item.getSize() + 2;
            first = false;
            continue;
        }
        result.append(", ");
        if (lineLen + item.getSize() < 69) {
            result.append(item);
            lineLen += item.getSize() + 2;
        } else {
            result.shorten(1);
            result.append("\r\n ");
            result.append(item);
            lineLen = item.getSize() + 2;
        }
    }
    return out.append(result);
}

bool _vmEmailAddress::emitSelfAsMimeField(int codePage, bool quoteSpecials, bool encodeNames, bool useQ,
                                          StringBuffer &out, LogBase &log)
{
    if (!isValidAddr())
        return false;
    emitItem(codePage ? codePage : 65001, quoteSpecials, encodeNames, useQ, out, log);
    return true;
}

bool _vmEmailAddress::toAddrXml(ClsXml &xml, LogBase &log)
{
    if (!isValidAddr())
        return false;
    ClsXml *child = xml.newChild("address", "", &log);
    if (!child)
        return false;
    bool ok = child->appendNewChild2("addr", m_addr.getUtf8());
    ok = child->appendNewChild2("name", m_name.getUtf8()) && ok;
    child->deleteSelf();
    return ok;
}

bool _vmEmailAddress::toExtPtrArraySb(ExtPtrArray &list, ExtPtrArraySb &out)
{
    bool ok = true;
    for (int i = 0; i < list.getSize(); ++i) {
        _vmEmailAddress *a = (_vmEmailAddress *)list.elementAt(i);
        if (a && a->isValidAddr())
            ok = out.appendString(a->m_addr.getUtf8()) && ok;
    }
    return ok;
}

bool _vmEmailToDomain(const char *text, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!text)
        return false;
    if (!strchr(text, '@')) {
        out.append(text);
        out.trim2();
        return true;
    }
    _vmEmailAddress a;
    if (!a.loadSingleEmailAddr(text, 0, log))
        return false;
    const char *addr = a.m_addr.getUtf8();
    const char *at = strchr(addr, '@');
    if (!at) {
        log.LogError("Email address not formatted properly");
        log.LogData("emailAddress", addr);
        return false;
    }
    return out.append(at + 1);
}

// The MX lookup of the socket layer takes the domain through here (declared in net/MsMx.h).
bool MsMx::emailDomain(const char *text, StringBuffer &domain, LogBase &log)
{
    return _vmEmailToDomain(text, domain, log);
}

} // namespace velmora
