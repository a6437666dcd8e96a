// MIME header parsing: end-of-header search, code-page detection of raw 8-bit header text, and
// splitting into fields (see MimeHeader.h).
#include "mime/MimeHeader.h"

#include <string.h>

#include <vector>

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringHelpers.h"
#include "net/HeaderFieldText.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Every line end made LF, then CR LF.
void normaliseToCrLf(StringBuffer &s)
{
    s.toLF();
    s.replaceAllOccurances("\r", "\n");
    s.replaceAllOccurances("\n", "\r\n");
}

bool convertsCleanly(const StringBuffer &text, int cp, StringBuffer *out)
{
    if (cp <= 0)
        return false;
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer db;
    bool ok = conv.EncConvert(cp, 65001, (const unsigned char *)text.getString(), text.getSize(), db, quiet);
    if (!ok || conv.hadError())
        return false;
    if (out) {
        out->clear();
        out->append(db);
    }
    return true;
}

// Converts text from the code page to UTF-8 in place (what cannot be decoded is dropped).
void toUtf8(StringBuffer &text, int cp)
{
    if (cp <= 0 || cp == 65001)
        return;
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer db;
    if (conv.EncConvert(cp, 65001, (const unsigned char *)text.getString(), text.getSize(), db, quiet)) {
        text.clear();
        text.append(db);
    }
}

struct NamedCp {
    const char *name;
    int cp;
};

// True when the text (up to its first NUL) holds "?Q?", "?q?", "?B?" or "?b?": one pass
// over the text instead of one search per spelling.
bool hasQbMark(const char *s)
{
    for (const char *q = strchr(s, '?'); q; q = strchr(q + 1, '?')) {
        const char c = q[1];
        if ((c == 'Q' || c == 'q' || c == 'B' || c == 'b') && q[2] == '?')
            return true;
    }
    return false;
}

} // namespace

int MimeHeader::detectCodePage(StringBuffer &header, const char *fullText, int knownCodePage,
                               const char *charsetClue, LogBase &log)
{
    bool verbose = log.m_verboseMime;
    int cp = 0;
    bool iso2022Step = false;

    if (hasQbMark(header.getString())) {
        // 1. The charset of the first encoded word.
        if (verbose)
            log.LogInfo("Header contains Q/B-encodings.");
        const char *s = strstr(header.getString(), "=?");
        const char *q = s ? strchr(s + 2, '?') : nullptr;
        if (!s) {
            if (verbose)
                log.LogInfo("Did not find =? for Q-encoding");
        } else if (!q) {
            if (verbose)
                log.LogInfo("Did not find ?Q? for Q-encoding");
        } else {
            StringBuffer name;
            name.appendN(s + 2, (unsigned)(q - s - 2));
            cp = CharsetNaming::GetCodePage_p(name.getString());
            if (verbose)
                log.LogDataLong("DetectedCodePageQ", cp);
        }
        if (cp != 50220)
            return cp;
        iso2022Step = true;
    } else if (header.is7bit(0)) {
        // 2.
        if (verbose)
            log.LogInfo("Header is entirely 7-bit with no Q or B encodings");
        iso2022Step = true;
    }

    if (!iso2022Step) {
        if (verbose)
            log.LogInfo("Header contains 8bit chars");
        // 3. The caller's code page, valid UTF-8, or a charset named in the header.
        if (knownCodePage) {
            cp = knownCodePage;
        } else if (header.isValidUtf8()) {
            if (verbose)
                log.LogInfo("bValidUtf8");
            cp = 65001;
        } else {
            const char *h = header.getString();
            if (const char *w = stristr(h, "windows-125")) {
                char d = w[11];
                if (verbose)
                    log.LogInfo("Detecting windows-125* code page.");
                if (d >= '0' && d <= '8' && convertsCleanly(header, 1250 + (d - '0'), nullptr))
                    cp = 1250 + (d - '0');
            }
            if (!cp) {
                if (const char *w = stristr(h, "iso-8859-")) {
                    char d = w[9];
                    if (verbose)
                        log.LogInfo("Detecting iso-8859-* code page.");
                    if (d >= '1' && d <= '8' && convertsCleanly(header, 28590 + (d - '0'), nullptr))
                        cp = 28590 + (d - '0');
                }
            }
            if (!cp && stristr(h, "koi8-r") && convertsCleanly(header, 20866, nullptr))
                cp = 20866;
            if (!cp && stristr(h, "koi8-u") && convertsCleanly(header, 21866, nullptr))
                cp = 21866;
        }
        // 4. Charset names anywhere in the input.
        if (!cp && fullText) {
            static const NamedCp kNamed[] = {{"GB2312", 936},       {"shift_jis", 932},   {"Windows-31J", 932},
                                             {"ks_c_5601-1987", 949}, {"windows-874", 874}, {"big5", 950},
                                             {"gbk", 936},           {"euc-kr", 51949}};
            for (const NamedCp &n : kNamed) {
                if (stristr(fullText, n.name) && convertsCleanly(header, n.cp, nullptr)) {
                    cp = n.cp;
                    break;
                }
            }
            if (!cp && stristr(fullText, "iso-8859-")) {
                for (int d = 2; d <= 9 && !cp; ++d) {
                    StringBuffer name("iso-8859-");
                    name.append(d);
                    if (stristr(fullText, name.getString()) && convertsCleanly(header, 28590 + d, nullptr))
                        cp = 28590 + d;
                }
            }
            if (!cp && stristr(fullText, "windows-125")) {
                for (int d = 0; d <= 7 && !cp; ++d) {
                    StringBuffer name("windows-125");
                    name.append(d);
                    if (stristr(fullText, name.getString()) && convertsCleanly(header, 1250 + d, nullptr))
                        cp = 1250 + d;
                }
            }
            if (!cp && stristr(fullText, "koi8-")) {
                if (stristr(fullText, "koi8-r") && convertsCleanly(header, 20866, nullptr))
                    cp = 20866;
                else if (stristr(fullText, "koi8-u") && convertsCleanly(header, 21866, nullptr))
                    cp = 21866;
            }
            if (cp && verbose)
                log.LogDataLong("DetectedCodePage", cp);
        }
        // 5. The caller's clue, probable UTF-8, or the ANSI code page.
        if (!cp) {
            if (charsetClue && *charsetClue) {
                cp = CharsetNaming::GetCodePage_p(charsetClue);
                log.LogData("usingCharsetClue", charsetClue);
            }
        }
        if (!cp) {
            const unsigned char *b = (const unsigned char *)header.getString();
            for (unsigned i = 0; i + 1 < header.getSize() && !cp; ++i)
                if ((b[i] == 0xC2 || b[i] == 0xC3) && b[i + 1] >= 0x80)
                    cp = 65001;
            if (cp && verbose)
                log.LogInfo("Probably utf-8");
        }
        if (!cp) {
            int ansi = (int)Psdk::getAnsiCodePage();
            if (verbose)
                log.LogInfo("No code page detected yet, check to see if header is valid ANSI...");
            if (convertsCleanly(header, ansi, nullptr)) {
                if (verbose)
                    log.LogInfo("All of the bytes are valid ANSI chars.");
                unsigned high = 0, improbable = 0;
                header.countImprobableAnsiChars(high, improbable);
                if (verbose) {
                    log.LogDataLong("num_8bit_chars", (long)high);
                    log.LogDataLong("num_improbable_ansi", (long)improbable);
                }
                cp = ansi;
                if ((high < 4 && improbable >= 1) || (high >= 4 && high <= 10 && improbable > 2) ||
                    (high >= 11 && improbable >= 4)) {
                    if (verbose)
                        log.LogInfo("Using utf-8 because of improbable ANSI bytes...");
                    cp = 65001;
                }
            } else {
                if (verbose)
                    log.LogInfo("Not ANSI, checking some common code pages...");
                if (convertsCleanly(header, 28591, nullptr))
                    cp = 28591;
                else if (convertsCleanly(header, 28592, nullptr))
                    cp = 28592;
            }
        }
    }

    // 6. Raw ISO-2022-JP.
    if (header.containsSubstring("\x1b$B") || header.containsSubstring("\x1b(B")) {
        if (verbose)
            log.LogInfo("Detected raw iso-2022-jp in header.");
        toUtf8(header, 50222);
        cp = 65001;
    }
    if (verbose)
        log.LogDataLong("FinalCodePageDecision", cp);
    return cp;
}

void MimeHeader::loadMimeHeaderText(const char *text, const char *terminator, int knownCodePage,
                                    const char *charsetClue, LogBase &log)
{
    clear();
    if (!text || !isValidHeader())
        return;
    LogContextExitor ctx(log, "loadMimeHeaderText", log.m_verboseMime);
    const char *term = terminator && *terminator ? terminator : "\r\n\r\n";

    // 2. The end of the header.
    StringBuffer header;
    const char *end = strstr(text, term);
    if (end) {
        header.appendN(text, (unsigned)(end - text));
        if (!header.containsSubstring("\r\n")) {
            if (log.m_verboseMime)
                log.LogInfo("No CRLF's found in header.  Converting line endings to CRLF.");
            normaliseToCrLf(header);
        }
    } else {
        const char *lflf = strstr(text, "\n\n");
        const char *lfcrlf = strstr(text, "\n\r\n");
        const char *crlfcr = lfcrlf ? nullptr : strstr(text, "\r\n\r");
        if (lfcrlf) {
            end = lflf && lflf < lfcrlf ? lflf : lfcrlf;
            log.LogInfo("Found LFCRLF to terminate MIME header, but not CRLFCRLF.");
        } else if (crlfcr) {
            end = lflf && lflf < crlfcr ? lflf : crlfcr;
            log.LogInfo("Found CRLFCR to terminate MIME header, but not CRLFCRLF.");
        } else if (lflf) {
            end = lflf;
            log.LogInfo("Found LFLF to terminate MIME header, but not CRLFCRLF.");
        }
        if (end) {
            header.appendN(text, (unsigned)(end - text));
        } else {
            if (log.m_verboseMime)
                log.LogInfo("No end-of-header double CRLF found.");
            header.append(text);
        }
        normaliseToCrLf(header);
        // Normalising can create the terminator (lone CRs): the header ends there.
        int cut = header.indexOf("\r\n\r\n");
        if (cut >= 0)
            header.chopAt((unsigned)cut);
    }

    // 3. Code page.
    m_detectedCodePage = detectCodePage(header, text, knownCodePage, charsetClue, log);

    // 4. Lines into fields. The lines are those of StringBuffer::splitIntoLines (every CR LF,
    // lone CR and lone LF ends one; text that ends with one has a last empty line), walked in
    // place instead of copied out one by one.
    StringBuffer current;
    bool have = false;
    int ansi = (int)Psdk::getAnsiCodePage();
    auto finish = [&](bool lastField) -> bool {
        if (!have)
            return true;
        have = false;
        if (m_detectedCodePage != 65001 && !current.is7bit(0)) {
            if (current.containsSubstring("\xEF\xBB\xBF")) {
                if (log.m_verboseMime)
                    log.LogInfo("Detected utf-8 BOM in header field.");
                current.replaceAllOccurances("\xEF\xBB\xBF", "");
            } else {
                if (log.m_verboseMime)
                    log.LogInfo(lastField ? "Converting header field to utf-8 (2)" : "Converting header field to utf-8 (1)");
                toUtf8(current, m_detectedCodePage ? m_detectedCodePage : ansi);
            }
        }
        MimeField *f = MimeField::createNewObject();
        if (!f) {
            log.LogError(lastField ? "Out-of-memory for MimeField" : "Out of memory allocating MimeField.");
            return false;
        }
        if (!f->setMfContentsSb(current, m_control, log)) {
            VelmoraObject::deleteObject(f);
            return true;  // a line without a colon is dropped
        }
        return appendMf_noDupContentType(f, log);
    };
    const char *h = header.getString();
    const unsigned hn = header.getSize();
    unsigned pos = 0;
    bool more = hn > 0;
    while (more) {
        unsigned e = pos;
        while (e < hn && h[e] != '\r' && h[e] != '\n')
            ++e;
        const char *line = h + pos;
        const unsigned len = e - pos;
        if (e >= hn)
            more = false;
        else
            pos = e + (h[e] == '\r' && e + 1 < hn && h[e + 1] == '\n' ? 2 : 1);
        if (len >= 5 && memcmp(line, "From ", 5) == 0)
            continue;
        char c0 = len ? line[0] : 0;
        if ((c0 == ' ' || c0 == '\t') && have) {
            current.appendN(line, len);
            continue;
        }
        if (!finish(false))
            return;
        if (!len)
            continue;
        current.weakClear();
        current.appendN(line, len);
        have = true;
    }
    finish(true);
}

// ---------------- Taking over parsed fields ----------------

namespace {

// A field name that starts a written line the way its parse reads it back: printable ASCII
// without space or colon (so it is the text before the line's first colon, trimmed already).
bool plainFieldName(const MimeField &f)
{
    const unsigned char *n = (const unsigned char *)f.m_mfName.getString();
    unsigned nl = f.m_mfName.getSize();
    if (!nl)
        return false;
    for (unsigned i = 0; i < nl; ++i)
        if (n[i] <= 0x20 || n[i] >= 0x7f || n[i] == ':')
            return false;
    return true;
}

// A written line whose parse is its unfolded self: 7-bit, no NUL or ESC, every line break a
// CR LF fold before a space or TAB, not starting with white space or "From ".
bool cleanWrittenLine(const StringBuffer &line)
{
    const unsigned char *s = (const unsigned char *)line.getString();
    unsigned n = line.getSize();
    if (!n || s[0] == ' ' || s[0] == '\t' || line.beginsWith("From "))
        return false;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c == 0 || c >= 0x80 || c == 0x1b || c == '\n')
            return false;
        if (c == '\r') {
            if (i + 2 >= n || s[i + 1] != '\n' || (s[i + 2] != ' ' && s[i + 2] != '\t'))
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace

bool MimeHeader::loadFromHeaderFields(MimeHeader &src, int codePage, LogBase &log)
{
    if (!isValidHeader() || !src.isValidHeader() || &src == this || src.getNumFields() == 0)
        return false;
    int cp = src.outputCodePage(codePage);
    if (cp == 65000)
        cp = 65001;
    int n = src.getNumFields();
    // Pass 1: the written lines of the fields that are not taken over as they stand, and
    // the header text as far as finding its code page needs it. A field whose written form
    // needs no encoded word (see MimeField::plainValueForm) is not written: unfolding its
    // line gives its value as it stands, or for an attribute list the walk of its
    // parameters. The text below then differs from the written text only in those folds,
    // and it is 7-bit throughout (every other piece is a clean written line), where finding
    // the code page does not look at line breaks within a field.
    enum { kWritten = 0, kAsItStands = 1, kUnfolded = 2 };
    std::vector<unsigned char> form((size_t)n, kWritten);
    ExtPtrArraySb written;
    written.m_ownsObjects = true;
    StringBuffer full;
    for (int i = 0; i < n; ++i) {
        MimeField *f = src.getMimeField(i);
        if (!f || !f->isValidField())
            return false;
        if (i)
            full.append("\r\n");
        MimeField::PlainForm plain =
            plainFieldName(*f) ? f->plainValueForm(cp, src.m_control) : MimeField::kNotPlain;
        if (plain == MimeField::kPlainAsItStands) {
            form[(size_t)i] = kAsItStands;
            full.append(f->m_mfName);
            full.append(": ");
            full.append(f->m_value);
            continue;
        }
        StringBuffer *line = StringBuffer::createNewSB();
        if (!line || !written.appendSb(line)) {
            StringBuffer::deleteSb(line);
            return false;
        }
        if (plain == MimeField::kPlainAttributes) {
            form[(size_t)i] = kUnfolded;
            if (!f->emitPlainAttributes(*line))
                return false;
            full.append(f->m_mfName);
            full.append(": ");
            full.append(*line);
            continue;
        }
        if (!f->emitMfEncoded(*line, cp, src.m_control, log) || !cleanWrittenLine(*line))
            return false;
        full.append(*line);
    }
    // The code page comes from the first encoded word's charset name: that name must stand
    // within one line, where the text above is the written text.
    if (const char *ew = strstr(full.getString(), "=?")) {
        const char *q = strchr(ew + 2, '?');
        if (q && memchr(ew, '\n', (size_t)(q - ew)))
            return false;
    }

    // Pass 2: the fields, as the parse of the written text makes them.
    clear();
    m_detectedCodePage = detectCodePage(full, full.getString(), 0, nullptr, log);
    int w = 0;
    StringBuffer unfolded;
    for (int i = 0; i < n; ++i) {
        MimeField *f = src.getMimeField(i);
        MimeField *nf = MimeField::createNewObject();
        if (!nf) {
            log.LogError("Out of memory allocating MimeField.");
            return true;
        }
        bool made;
        if (form[(size_t)i] == kAsItStands) {
            made = nf->setMfContents(f->m_mfName.getString(), f->m_value.getString(), m_control, log);
        } else if (form[(size_t)i] == kUnfolded) {
            made = nf->setMfContents(f->m_mfName.getString(), written.sbAt(w++)->getString(), m_control, log);
        } else {
            StringBuffer *line = written.sbAt(w++);
            unfolded.clear();
            const char *s = line->getString();
            unsigned len = line->getSize();
            unsigned from = 0;
            for (unsigned k = 0; k < len; ++k) {
                if (s[k] == '\r') {
                    unfolded.appendN(s + from, k - from);
                    from = k + 2;
                    ++k;
                }
            }
            unfolded.appendN(s + from, len - from);
            made = nf->setMfContentsSb(unfolded, m_control, log);
        }
        if (!made) {
            VelmoraObject::deleteObject(nf);
            continue;  // a line without a colon is dropped
        }
        if (!appendMf_noDupContentType(nf, log))
            return true;
    }
    return true;
}

// ---------------- MimeParser ----------------

// The field lookup itself lives with the socket layer, which reads a proxy's reply with it.
bool MimeParser::getFieldValue(const char *fieldStart, StringBuffer &out)
{
    return HeaderFieldText::getFieldValue(fieldStart, out);
}

bool MimeParser::getHeaderField(const char *text, const char *name, StringBuffer &out)
{
    return HeaderFieldText::getHeaderField(text, name, out);
}

bool MimeParser::getNthHeaderField(int n, const char *text, const char *name, StringBuffer &out)
{
    if (!text || !name || n < 0)
        return false;
    const char *limit = HeaderFieldText::headerEnd(text);
    const char *p = text;
    for (int i = 0;; ++i) {
        const char *f = HeaderFieldText::findField(text, p, name, limit);
        if (!f)
            return false;
        if (i == n)
            return getFieldValue(f, out);
        p = f + 1;
    }
}

int MimeParser::getHeaderFieldCount(const char *text, const char *name)
{
    if (!text || !name)
        return 0;
    const char *limit = HeaderFieldText::headerEnd(text);
    int count = 0;
    for (const char *p = text; (p = HeaderFieldText::findField(text, p, name, limit)) != nullptr; ++p)
        ++count;
    return count;
}

bool MimeParser::getFullExactHeaderField(bool first, const char *text, const char *name, StringBuffer &out)
{
    if (!text || !name)
        return false;
    const char *limit = strstr(text, "\r\n\r\n");
    if (!limit)
        limit = text + strlen(text);
    const char *found = nullptr;
    for (const char *p = text; (p = HeaderFieldText::findField(text, p, name, limit)) != nullptr; ++p) {
        found = p;
        if (first)
            break;
    }
    if (!found)
        return false;
    size_t n = strlen(name);
    out.appendN(found, (unsigned)n + 1);
    if (found[n + 1] == ' ')
        out.appendChar(' ');
    return getFieldValue(found, out);
}

bool MimeParser::getSubField(const char *text, const char *attribute, StringBuffer &out)
{
    if (!text || !attribute || !*attribute)
        return false;
    const char *p = text;
    StringBuffer name;
    while (*p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
            name.clear();
            ++p;
            continue;
        }
        if (c != '=') {
            name.appendChar(c);
            ++p;
            continue;
        }
        ++p;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        bool match = name.equalsIgnoreCase(attribute);
        name.clear();
        const char *s;
        const char *e;
        if (*p == '"') {
            s = p + 1;
            e = strchr(s, '"');
            if (!e)
                e = s + strlen(s);
            p = *e ? e + 1 : e;
            if (!match) {
                while (*p && *p != ';')
                    ++p;
            }
        } else {
            s = p;
            e = s + strcspn(s, ";");
            p = e;
        }
        if (match)
            return out.appendN(s, (unsigned)(e - s));
    }
    return false;
}

bool MimeParser::getHeaderFieldNames(const char *text, StringBuffer &out)
{
    if (!text)
        return false;
    const char *end = strstr(text, "\r\n\r\n");
    if (!end)
        return false;
    bool first = true;
    const char *p = text;
    while (p < end) {
        const char *eol = strstr(p, "\r\n");
        if (!eol || eol > end)
            eol = end;
        if (*p != ' ' && *p != '\t') {
            const char *colon = (const char *)memchr(p, ':', (size_t)(eol - p));
            if (colon) {
                if (!first)
                    out.appendChar(':');
                out.appendN(p, (unsigned)(colon - p));
                first = false;
            }
        }
        p = eol + 2;
    }
    return true;
}

bool MimeParser::splitHeaderFields(const char *text, ExtPtrArraySb &list)
{
    if (!text)
        return false;
    const char *p = text;
    while (*p && *p != '\r' && *p != '\n') {
        const char *s = p;
        // One field with its continuation lines and its line end.
        for (;;) {
            const char *lf = strchr(p, '\n');
            if (!lf) {
                p += strlen(p);
                break;
            }
            p = lf + 1;
            if (*p != ' ' && *p != '\t')
                break;
        }
        StringBuffer *sb = StringBuffer::createNewSB();
        if (!sb || !sb->appendN(s, (unsigned)(p - s)) || !list.appendSb(sb)) {
            StringBuffer::deleteSb(sb);
            return false;
        }
    }
    return true;
}

void MimeParser::unfoldMimeHeader(StringBuffer &text)
{
    StringBuffer r;
    const char *s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n' && i + 2 < n && (s[i + 2] == ' ' || s[i + 2] == '\t')) {
            ++i;
            continue;
        }
        if ((s[i] == '\r' || s[i] == '\n') && i + 1 < n && (s[i + 1] == ' ' || s[i + 1] == '\t'))
            continue;
        r.appendChar(s[i]);
    }
    text.takeSb(r);
}

bool MimeParser::getEntireAfterHeader(const char *text, unsigned length, StringBuffer &out)
{
    if (!text || length < 5)
        return false;
    for (unsigned i = 0; i + 4 < length; ++i) {
        if (!text[i])
            return false;  // a NUL before any blank line ends the scan
        if (text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n')
            return out.appendN(text + i + 4, length - i - 4);
    }
    return false;
}

} // namespace velmora
