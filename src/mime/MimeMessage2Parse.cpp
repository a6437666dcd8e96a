// MIME entity reader: end of header, content members, multipart splitting and body storing
// (see MimeMessage2.h).
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/StringHelpers.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Position of pat in data[from, len), or -1.
long findBytes(const unsigned char *data, unsigned len, const char *pat, unsigned from = 0)
{
    size_t n = strlen(pat);
    // The lengths are unsigned, so len < n has to be ruled out before len - n is computed. An
    // empty pattern is never found.
    if (!n || len < n || from > len - n)
        return -1;
    const unsigned char *p = data + from;
    // One past the last position where pat still fits: with len 10 and a pattern of 4, the last
    // start is 6, so memcmp stays inside the data.
    const unsigned char *end = data + len - n + 1;
    while (p < end) {
        const unsigned char *q = (const unsigned char *)memchr(p, (unsigned char)pat[0], (size_t)(end - p));
        if (!q)
            return -1;
        if (memcmp(q, pat, n) == 0)
            return (long)(q - data);
        p = q + 1;
    }
    return -1;
}

// Every bare LF becomes CR LF; with bareCr also every bare CR.
void toCrLf(const unsigned char *data, unsigned len, bool bareCr, DataBuffer &out)
{
    out.clear();
    out.ensureBuffer(len + len / 16 + 16);
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = data[i];
        if (c == '\r') {
            if (i + 1 < len && data[i + 1] == '\n') {
                out.append("\r\n", 2);
                // Without this step the LF would be seen again and give a second CR LF, turning
                // each proper line end into a blank line.
                ++i;
            } else if (bareCr) {
                out.append("\r\n", 2);
            } else {
                out.appendChar('\r');
            }
        } else if (c == '\n') {
            out.append("\r\n", 2);
        } else {
            out.appendChar((char)c);
        }
    }
}

void replaceAll(DataBuffer &db, const char *from, const char *to)
{
    StringBuffer s;
    s.appendN((const char *)db.getData2(), db.getSize());
    if (s.getSize() != db.getSize())
        return;  // NUL bytes: leave the text alone
    s.replaceAllOccurances(from, to);
    db.clear();
    db.append(s.getString(), s.getSize());
}

bool hasNul(const unsigned char *d, unsigned n)
{
    // The length is tested first so that memchr is not called for an empty block, whose pointer
    // may be null.
    return n && memchr(d, 0, n) != nullptr;
}

} // namespace

// The end of the header: position where the terminator begins. When the search normalises the
// line ends, fixed receives the new text and the positions refer to it.
static bool findEndOfHeader2(const unsigned char *data, unsigned len, bool textInput, DataBuffer &fixed, bool &useFixed,
                             long &endPos, StringBuffer &term, LogBase &log)
{
    // Byte input is settled by the first double CRLF, while text input also weighs double LF and
    // double CR and may be converted first. The fallbacks run only when neither route settles on
    // an end.
    LogContextExitor ctx(log, "findEndOfHeader2", log.m_verboseMime);
    bool verbose = log.m_verboseMime;
    useFixed = false;
    term.setString("\r\n\r\n");
    if (len >= 2 && data[0] == '\r' && data[1] == '\n') {
        if (verbose)
            log.LogInfo("MIME is missing initial header because it begins with CRLF");
        // An empty header ends at 0. The caller skips the line ends itself, so term need not match
        // here.
        endPos = 0;
        return true;
    }
    long cand = findBytes(data, len, "\r\n\r\n");
    bool fallback = false;
    if (!textInput) {
        if (cand >= 0) {
            // Only a double LF before the double CRLF counts: the search stops there instead
            // of running over the whole body.
            long lflf = findBytes(data, (unsigned)cand + 1, "\n\n");
            if (lflf >= 0 && lflf < cand) {
                if (verbose)
                    log.LogInfo("Found LFLF prior to first double CRLF!");
                endPos = lflf;
                term.setString("\n\n");
            } else {
                endPos = cand;
            }
            return true;
        }
        fallback = true;
    } else {
        long lflf = findBytes(data, len, "\n\n");
        long end = cand;
        bool crcr = false;
        long crcrPos = findBytes(data, len, "\r\r");
        // A double CR wins if it comes before the first double CRLF or if there is none. The crcr
        // flag later makes the conversion rewrite bare CRs too.
        if (crcrPos >= 0 && (end < 0 || crcrPos < end)) {
            if (verbose)
                log.LogInfo("Using double CR for end of MIME header");
            end = crcrPos;
            crcr = true;
        }
        bool convert = false;
        if (lflf >= 0) {
            if (end < 0) {
                if (verbose)
                    log.LogInfo("Double CRLF not found, but found double-LF");
                // A CRLF before the double LF shows mixed line ends. "A: 1\r\nB: 2\n\nbody" has
                // its CRLF at 4 and its LFLF at 10, so it is converted here, while pure LF text
                // goes to the fallbacks.
                long crlf = findBytes(data, len, "\r\n");
                if (crlf >= 0 && crlf < lflf) {
                    if (verbose)
                        log.LogInfo("Also found CRLF.  The MIME contains a mixture of bare-LF's and CRLF's");
                    end = lflf;
                    convert = true;
                } else {
                    fallback = true;
                }
            } else {
                // Both kinds of blank line occur, wherever the double LF stands, so the whole text
                // is converted and the end is searched again.
                convert = true;
            }
        } else if (end >= 0 && !crcr) {
            // With a double CRLF and no double LF anywhere, the input is used in place without a
            // copy.
            endPos = end;
            return true;
        } else if (end >= 0) {
            convert = true;
        } else {
            fallback = true;
        }
        if (convert) {
            if (verbose)
                log.LogInfo("Converting all line endings to CRLF.");
            toCrLf(data, len, crcr, fixed);
            useFixed = true;
            // Conversion inserts bytes, so positions found earlier no longer apply and the search
            // must run on the new text.
            long e = findBytes(fixed.getData2(), fixed.getSize(), "\r\n\r\n");
            if (e >= 0) {
                endPos = e;
                return true;
            }
            fallback = true;
        }
    }
    if (!fallback)
        return false;

    // Fallbacks, on the converted text when there is one.
    DataBuffer original;
    // The fallbacks read from a separate copy because toCrLf and the repairs clear fixed before
    // they fill it.
    if (useFixed) {
        original.append(fixed.getData2(), fixed.getSize());
    } else {
        original.append(data, len);
    }
    const unsigned char *d = original.getData2();
    unsigned n = original.getSize();
    long p;
    // The longer pattern has to be tried first: CRLFCR is a prefix of CRLFCRCRLF and would
    // otherwise match in its place with too short a terminator.
    if ((p = findBytes(d, n, "\r\n\r\r\n")) >= 0) {
        if (verbose)
            log.LogInfo("Found CRLFCRCRLF.");
        term.setString("\r\n\r\r\n");
    } else if ((p = findBytes(d, n, "\r\n\r")) >= 0) {
        if (verbose)
            log.LogInfo("Found CRLFCR.");
        term.setString("\r\n\r");
    } else if ((p = findBytes(d, n, "\n\r\n")) >= 0) {
        if (verbose)
            log.LogInfo("Found LFCRLF.");
        term.setString("\n\r\n");
        // Here the earlier of the two blank lines wins, so a double LF further on in the body does
        // not displace LFCRLF.
        long ll = findBytes(d, n, "\n\n");
        if (ll >= 0 && ll < p) {
            log.LogInfo("Using LFLF instead..");
            p = ll;
            term.setString("\n\n");
        }
    }
    if (p >= 0) {
        if (useFixed) {
            fixed.clear();
            fixed.append(d, n);
        }
        endPos = p;
        return true;
    }
    // From here on the text is rewritten rather than matched as it stands, so the terminator is
    // the normal double CRLF again.
    term.setString("\r\n\r\n");
    if (findBytes(d, n, "\n\n") >= 0) {
        if (verbose)
            log.LogInfo("Found LFLF, converting to CRLF");
        toCrLf(d, n, false, fixed);
    } else {
        if (findBytes(d, n, "\r\r\n") >= 0) {
            if (verbose)
                log.LogInfo("Found CRCRLF. Fixing..");
            fixed.clear();
            fixed.append(d, n);
            // The run of three CRs goes first: replacing only CRCRLF in "\r\r\r\n" would leave
            // "\r\r\n" behind.
            replaceAll(fixed, "\r\r\r\n", "\r\n");
            replaceAll(fixed, "\r\r\n", "\r\n");
        } else {
            toCrLf(d, n, true, fixed);
        }
    }
    useFixed = true;
    p = findBytes(fixed.getData2(), fixed.getSize(), "\r\n\r\n");
    // The CRCRLF repair can remove the only blank line. "A: 1\r\r\nbody" becomes "A: 1\r\nbody"
    // with no end, so the input is converted again with each bare CR as a line end, giving "A:
    // 1\r\n\r\nbody" and an end at 4.
    if (p < 0 && findBytes(data, len, "\r\r") >= 0) {
        if (verbose)
            log.LogInfo("Found CRCR.");
        toCrLf(data, len, true, fixed);
        p = findBytes(fixed.getData2(), fixed.getSize(), "\r\n\r\n");
    }
    if (p < 0) {
        // The caller must go back to its own bytes, since the rewritten text did not yield a
        // header end.
        useFixed = false;
        return false;
    }
    endPos = p;
    return true;
}

// Parses as text input, so bare LF and CR line ends are weighed from the start. The ParseState is
// new for each top-level call and shared by all nested parts.
bool MimeMessage2::loadMimeComplete(const StringBuffer &text, LogBase &log, bool bodyIsUtf8)
{
    ParseState ps;
    bool ok = loadComplete((const unsigned char *)text.getString(), text.getSize(), true, ps, 0, log, bodyIsUtf8);
    return ok && !ps.limitHit;
}

bool MimeMessage2::loadMimeCompleteDb(const DataBuffer &bytes, LogBase &log)
{
    ParseState ps;
    bool ok = loadComplete(bytes.getData2(), bytes.getSize(), false, ps, 0, log, false);
    // A limit hit in a nested part is recorded in ps, so it turns the whole load into a failure.
    return ok && !ps.limitHit;
}

bool MimeMessage2::loadMimeComplete2(const unsigned char *bytes, unsigned len, bool textInput, const char *charsetClue,
                                     LogBase &log, bool bodyIsUtf8)
{
    ParseState ps;
    // A clue given by the caller stays for the whole parse, since parseMimeBody fills the clue
    // only while it is empty.
    ps.clue.setString(charsetClue);
    bool ok = loadComplete(bytes, len, textInput, ps, 0, log, bodyIsUtf8);
    return ok && !ps.limitHit;
}

// Parses one entity and, through parseMimeBody and splitMultipart, calls itself for each sub-part
// with depth + 1 and the same ps. Since clear() runs before the input is read, bytes must not
// point into this entity's own body.
bool MimeMessage2::loadComplete(const unsigned char *bytes, unsigned len, bool textInput, ParseState &ps, int depth,
                                LogBase &log, bool bodyIsUtf8)
{
    if (!isValidMime())
        return false;
    LogContextExitor ctx(log, "loadMimeComplete", depth == 0 || log.m_verboseMime);
    clear();
    if (!bytes)
        len = 0;
    // An mbox separator line.
    if (len >= 5 && memcmp(bytes, "From ", 5) == 0) {
        unsigned i = 0;
        while (i < len && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        while (i < len && (bytes[i] == '\r' || bytes[i] == '\n'))
            ++i;
        // The separator is dropped only if something follows it; otherwise the input is parsed
        // unchanged.
        if (i < len) {
            if (log.m_verboseMime)
                log.LogInfo("Skipping MBOX leading From line...");
            bytes += i;
            len -= i;
        }
    }

    // This buffer must outlive the body parsing, because d may point into it.
    DataBuffer fixed;
    bool useFixed = false;
    long endPos = -1;
    StringBuffer term;
    bool found = findEndOfHeader2(bytes, len, textInput, fixed, useFixed, endPos, term, log);
    const unsigned char *d = useFixed ? fixed.getData2() : bytes;
    unsigned n = useFixed ? fixed.getSize() : len;
    int knownCp = bodyIsUtf8 ? 65001 : 0;

    if (found) {
        if (log.m_verboseMime)
            log.LogInfo("Found end-of-header.");
        // With an empty header the parser is not called, and the header fields stay as clear()
        // left them.
        if (endPos > 0) {
            // The whole text goes to the header parser only when the header needs its charset
            // names (raw 8-bit bytes); else the header and its terminator.
            StringBuffer htext;
            htext.appendN((const char *)d, (unsigned)endPos);
            bool eightBit = !htext.is7bit(0);
            htext.append(term);
            if (eightBit) {
                unsigned rest = n - (unsigned)endPos - term.getSize();
                if (rest > 0 && (unsigned)endPos + term.getSize() <= n)
                    htext.appendN((const char *)d + endPos + term.getSize(), rest);
            }
            m_mimeHeader.loadMimeHeaderText(htext.getString(), term.getString(), knownCp,
                                            ps.clue.getSize() ? ps.clue.getString() : nullptr, log);
            cacheAll(log);
        }
        unsigned pos = (unsigned)endPos;
        // Skips at most two line ends, each CRLF or bare LF, so further blank lines belong to the
        // body. Input starting with a CRLF has endPos 0: "\r\nHi" gives the body "Hi".
        for (int k = 0; k < 2 && pos < n; ++k) {
            if (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n')
                pos += 2;
            else if (d[pos] == '\n')
                pos += 1;
        }
        if (pos < n)
            return parseMimeBody(d + pos, n - pos, textInput, ps, depth, log, bodyIsUtf8);
        m_mimeBody.clear();
        return true;
    }
    if (log.m_verboseMime)
        log.LogInfo("End-of-header not found.");
    if (n >= 2 && d[0] == '\r' && d[1] == '\n') {
        if (log.m_verboseMime)
            log.LogInfo("Parsing MIME assuming an empty header.  The default content-type is text/plain.");
        m_mimeHeader.loadMimeHeaderText("Content-Type: text/plain", nullptr, 0, nullptr, log);
        cacheAll(log);
        return store8bitText(d, n, log);
    }
    // Without a blank line everything would go to the header parser, so the size is capped, and a
    // refused input leaves the entity cleared.
    if (n >= kMaxHeaderOnly + 1) {
        log.LogError("Header larger than 20MB?  This cannot be MIME...");
        clear();
        return false;
    }
    if (log.m_verboseMime)
        log.LogInfo("Assuming the entire MIME message is a header with no body.");
    StringBuffer htext;
    htext.appendN((const char *)d, n);
    m_mimeHeader.loadMimeHeaderText(htext.getString(), nullptr, knownCp, ps.clue.getSize() ? ps.clue.getString() : nullptr,
                                    log);
    cacheAll(log);
    return true;
}

// Passes a cleared charset, whatever the Content-Type names. splitMultipart uses this to keep a
// body whose boundary cannot be found.
bool MimeMessage2::store8bitText(const unsigned char *bytes, unsigned len, LogBase &log)
{
    _vmCharset none;
    none.clear();
    return setMimeBody8Bit_2(bytes, len, none, true, log);
}

// Sets found once a delimiter is located. After that, false means a depth or part limit was hit;
// without a delimiter, the result is that of storing the whole body as text.
bool MimeMessage2::splitMultipart(const unsigned char *body, unsigned len, bool textInput, ParseState &ps, int depth,
                                  LogBase &log, bool bodyIsUtf8, bool &found)
{
    LogContextExitor ctx(log, "findBoundary", log.m_verboseMime);
    found = false;
    StringBuffer b(m_mimeContentType.m_boundary);
    StringBuffer delim, closing;
    unsigned eolLen = 2;
    // The line end is part of the delimiter, so "--abc" does not match inside "--abcd" or the
    // closing "--abc--". eolLen must be kept in step, since it is later subtracted from part
    // lengths.
    auto setDelims = [&](const char *eol) {
        delim.setString("--");
        delim.append(b);
        delim.append(eol);
        closing.setString("--");
        closing.append(b);
        closing.append("--");
    };
    setDelims("\r\n");
    long first = findBytes(body, len, delim.getString());
    if (first < 0) {
        if (log.m_verboseMime)
            log.LogInfo("Did not find boundary ending in CRLF, re-checking for bare-LF...");
        setDelims("\n");
        eolLen = 1;
        first = findBytes(body, len, delim.getString());
    }
    if (first < 0) {
        if (log.m_verboseMime)
            log.LogInfo("Did not find boundary ending in CRLF or LF, re-checking for bare-CR...");
        setDelims("\r");
        first = findBytes(body, len, delim.getString());
    }
    bool ansiMode = false;
    if (first < 0) {
        if (log.m_verboseMime)
            log.LogInfo("Still did not find boundary...");
        // The body may have a space after "=_alternative" that the header value lacks. If that
        // form occurs, it replaces both the local and the cached boundary, and the line end behind
        // it picks the delimiter.
        if (b.containsSubstring("=_alternative")) {
            StringBuffer alt(b);
            alt.replaceFirstOccurance("=_alternative", "=_alternative ", false);
            StringBuffer probe("--");
            probe.append(alt);
            long p = findBytes(body, len, probe.getString());
            if (p >= 0) {
                b.setString(alt);
                m_mimeContentType.m_boundary.setString(alt);
                // The delimiter ends with the line end found after it.
                unsigned after = (unsigned)p + probe.getSize();
                bool crlf = after + 1 < len && body[after] == '\r' && body[after + 1] == '\n';
                setDelims(crlf ? "\r\n" : (after < len && body[after] == '\n' ? "\n" : "\r"));
                eolLen = crlf ? 2 : 1;
                first = findBytes(body, len, delim.getString());
            }
        } else if (!b.is7bit(0)) {
            if (log.m_verboseMime)
                log.LogInfo("Still looking for the boundary: Searching using ANSI instead...");
            StringBuffer ansi(b);
            // The body may carry the boundary as raw bytes in the system's ANSI code page while
            // the header value is UTF-8, so what matches here depends on the machine.
            ansi.convertEncoding(65001, (int)Psdk::getAnsiCodePage(), log);
            b.setString(ansi);
            setDelims("\r\n");
            eolLen = 2;
            first = findBytes(body, len, delim.getString());
            if (first < 0) {
                setDelims("\n");
                eolLen = 1;
                first = findBytes(body, len, delim.getString());
            }
            ansiMode = first >= 0;
        }
    }
    if (first < 0) {
        if (log.m_verboseMime)
            log.LogInfo("No boundary found -- loading the body with all that follows.");
        return store8bitText(body, len, log);
    }
    if (log.m_verboseMime)
        log.LogInfo("The boundary string was found, continuing to parse MIME...");
    found = true;
    // Checked before any part is created. limitHit makes each enclosing level stop as well, so the
    // whole parse unwinds.
    if (depth + 1 > kMaxDepth) {
        log.LogError("MIME nesting is too deep.");
        log.LogDataLong("maxDepth", kMaxDepth);
        ps.limitHit = true;
        return false;
    }

    // In multipart/signed the first part is the signed content, and a signature covers its exact
    // bytes, so these are kept beside the parsed form.
    bool signedFirst = isMultipartSigned();
    unsigned pos = (unsigned)first + delim.getSize();
    bool last = false;
    // pos never exceeds len inside the loop, so len - pos cannot wrap.
    while (!last && pos <= len) {
        long next = findBytes(body, len, delim.getString(), pos);
        unsigned partLen;
        if (next >= 0) {
            // The line end before a delimiter belongs to the delimiter: with pos 100, next 152 and
            // eolLen 2 the part has 50 bytes. The comparison gives 0 when two delimiters touch,
            // where the unsigned subtraction would wrap.
            partLen = (unsigned)next >= pos + eolLen ? (unsigned)next - eolLen - pos : 0;
        } else {
            last = true;
            // The closing delimiter matters only after the last normal one, as each earlier part
            // is bounded by the next delimiter.
            long close = findBytes(body, len, closing.getString(), pos);
            if (close >= 0)
                partLen = (unsigned)close >= pos + eolLen ? (unsigned)close - eolLen - pos : 0;
            else if (len - pos >= 5)
                partLen = len - pos;  // no closing delimiter: the rest is the last part
            else
                break;
        }
        // Parts of four bytes or fewer are dropped and do not count towards the limit.
        if (partLen > 4) {
            // The counter lives in ps, so the limit covers the whole tree and not each multipart
            // on its own.
            if (++ps.parts > kMaxParts) {
                log.LogError("Too many MIME parts.");
                log.LogDataLong("maxParts", kMaxParts);
                ps.limitHit = true;
                return false;
            }
            MimeMessage2 *part = createNewObject();
            if (!part)
                break;
            // The result is ignored on purpose of the flow here: a part that fails by itself is
            // still kept, and only limitHit ends the split.
            part->loadComplete(body + pos, partLen, textInput, ps, depth + 1, log, bodyIsUtf8);
            if (ps.limitHit) {
                deleteObject(part);
                return false;
            }
            if (signedFirst) {
                part->m_signedData.append(body + pos, partLen);
                signedFirst = false;
            }
            // m_mimeParts takes the part over on success; on failure it has no holder and must be
            // deleted here.
            if (!m_mimeParts.appendObject(part)) {
                deleteObject(part);
                break;
            }
        }
        if (next < 0)
            break;
        pos = (unsigned)next + delim.getSize();
    }
    if (ansiMode) {
        StringBuffer fixedB;
        for (unsigned i = 0; i < b.getSize(); ++i) {
            unsigned char c = (unsigned char)b.getString()[i];
            // Builds a 7-bit boundary for the cached content type: 0xE9 becomes 0x69 ('i'), 0x85
            // becomes 0x05 and is raised to '0', and 0xFC becomes 0x7C and is lowered to 'z'.
            if (c > 0x80) {
                c = (unsigned char)(c - 0x80);
                if (c < '0')
                    c = '0';
                else if (c > 'z')
                    c = 'z';
            }
            fixedB.appendChar((char)c);
        }
        m_mimeContentType.m_boundary.setString(fixedB);
    }
    return true;
}

bool MimeMessage2::parseMimeBody(const unsigned char *body, unsigned len, bool textInput, ParseState &ps, int depth,
                                 LogBase &log, bool bodyIsUtf8)
{
    LogContextExitor ctx(log, "parseMimeBody", log.m_verboseMime);
    if (!len) {
        m_mimeBody.clear();
        return true;
    }
    // A multipart type without a boundary cannot be split, so it goes through the single-body
    // steps below.
    if (isMultipart() && m_mimeContentType.m_boundary.getSize()) {
        bool found = false;
        bool ok = splitMultipart(body, len, textInput, ps, depth, log, bodyIsUtf8, found);
        if (found || !ok)
            return ok;
        // No delimiter was found, and splitMultipart has already stored the body, so the steps
        // below must not store it again.
        return true;
    }
    // 1. The charset clue of the whole parse.
    int cp = m_mimeCharset.getCodePage();
    // The first single body with a charset other than UTF-8 (65001) or US-ASCII (20127) supplies
    // the clue, which then helps to read the headers of the parts after it.
    if (!ps.clue.getSize() && cp && cp != 65001 && cp != 20127) {
        ps.clue.setString(m_mimeCharset.getName());
        log.LogData("charsetClue", ps.clue.getString());
    }
    const StringBuffer &type = m_mimeContentType.m_mediaType;
    // 2.
    if (type.containsSubstring("image/") || type.containsSubstring("audio/") || type.containsSubstring("video/") ||
        type.containsSubstring("application/")) {
        if (log.m_verboseMime)
            log.LogInfo("clearing charset based on content-type.");
        // Only the cached charset is cleared; the Content-Type header is not rewritten at this
        // point, unlike in loadMime.
        m_mimeCharset.clear();
    }
    // 3.
    bool isText = false;
    if (m_disposition.equalsIgnoreCase("attachment")) {
        if (log.m_verboseMime)
            log.LogInfo("treating body as binary data because of attachment status.");
        m_mimeCharset.clear();
    } else if (type.containsSubstring("text/") || type.containsSubstring("application/xml")) {
        int c = m_mimeCharset.getCodePage();
        // UTF-16 (1200 and 1201) is full of zero bytes, so the NUL test applies only to other
        // charsets, where a single zero byte makes the body binary.
        isText = c == 1200 || c == 1201 || !hasNul(body, len);
    } else if (!type.getSize()) {
        isText = !hasNul(body, len);
    }
    // 4.
    _vmCharset conv;
    conv.copy(m_mimeCharset);
    // ISO-8859-1 (28591) agrees with US-ASCII on 7-bit text and also gives the high bytes a
    // meaning. Only conv changes, so the entity still names its own charset.
    if (conv.getCodePage() == 20127)
        conv.setByCodePage(28591);
    // 5. HTML without a charset: the META tag's.
    if (type.equalsIgnoreCase("text/html") && !m_mimeCharset.getCodePage() && !isAttachment()) {
        if (log.m_verboseMime)
            log.LogInfo("No charset specified.  Trying to get HTML charset via META tag..");
        StringBuffer html;
        html.appendN((const char *)body, len);
        StringBuffer metaCs;
        _vmHtmlHelp::getCharset(html, metaCs, &log);
        if (metaCs.getSize()) {
            if (log.m_verboseMime)
                log.LogData("charsetFromMetaTag", metaCs.getString());
            // UTF-16 HTML has a zero byte beside each ASCII character, so a tag that claims it
            // while the first 1000 bytes hold none is overruled with windows-1252.
            if ((metaCs.equalsIgnoreCase("unicode") || metaCs.equalsIgnoreCase("utf-16")) &&
                !hasNul(body, len < 1000 ? len : 1000)) {
                if (log.m_verboseMime)
                    log.LogInfo("Must not really be unicode HTML, no zero bytes found...");
                metaCs.setString("windows-1252");
            }
            if (m_mimeCharset.setByName(metaCs.getString()))
                conv.copy(m_mimeCharset);
        }
    }
    // 6.
    m_wasReally1252 = false;
    if (log.m_verboseMime) {
        log.LogDataSb("encoding", m_encoding);
        log.LogDataLong("entireBodyLen", (long)len);
        log.LogData("charset", conv.getName());
        log.LogDataBool("isText", isText);
    }
    setMimeBodyByEncoding(m_encoding.getString(), body, len, conv, isText, bodyIsUtf8, log);
    // 7.
    if (m_wasReally1252) {
        if (log.m_verboseMime)
            log.LogInfo("wasReally1252");
        m_mimeCharset.setByName("windows-1252");
        // Writes the corrected charset back, so that the header agrees with the cached value.
        refreshContentTypeHeader(log);
    }
    // 8.
    if (!type.equalsIgnoreCase("text/html")) {
        unsigned i = 0;
        const unsigned char *b = m_mimeBody.getData2();
        unsigned n = m_mimeBody.getSize();
        while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
            ++i;
        // After leading white space, a body that starts with the eight characters of "<x-html>" is
        // relabelled as HTML, whatever type was declared. i never passes n, so the subtraction
        // cannot wrap.
        if (n - i >= 8 && vmStrNICmp((const char *)b + i, "<x-html>", 8) == 0)
            setContentType("text/html", true, log);
    }
    return true;
}

} // namespace velmora
