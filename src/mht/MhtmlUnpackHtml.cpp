// The HTML side of unpacking: the home-directory fixes, the charset the written file must
// carry, the rewriting of references to parts and the cut to the body content.
#include <cstring>

#include "encoding/CharsetNaming.h"
#include "encoding/HtmlHelp.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mht/MhtmlUnpack.h"
#include "mime/MimeMessage2.h"

namespace velmora {

void MhtmlUnpack::checkFixHtmlContentLocations(StringBuffer &html, StringBuffer &htmlLoc, LogBase &log)
{
    if (htmlLoc.getSize() == 0)
        return;
    LogContextExitor ctx(log, "checkFixHtmlContentLocations");
    log.LogDataSb("htmlContentLocation", htmlLoc);
    StringBuffer recoded(htmlLoc);
    // Decoding before encoding the spaces makes "a%20b" and "a b" both end as "a%20b", with no
    // escape encoded twice.
    _vmUrlEncode::urlDecodeSb(recoded);
    recoded.replaceAllOccurances(" ", "%20");
    recoded.replaceCharAnsi('\\', '/');
    log.LogDataSb("htmlContentLocRecoded", recoded);

    static const char *const kCtx[] = {"htmlContentLocationReplace", "htmlContentLocationReplace2A",
                                       "htmlContentLocationReplace2B"};
    for (int step = 0; step < 3; ++step) {
        if (step == 1)
            htmlLoc.replaceCharAnsi('\\', '/');
        if (step == 2)
            htmlLoc.replaceAllOccurances(" ", "%20");
        if (step == 1)
            log.LogDataSb("sbHtmlContentLocationA", htmlLoc);
        if (step == 2)
            log.LogDataSb("sbHtmlContentLocationB", htmlLoc);
        // Replacing a form that already equals the target would change nothing, and an empty one
        // gives nothing to search for.
        if (htmlLoc.getSize() == 0 || htmlLoc.equals(recoded) || !html.containsSubstring(htmlLoc.getString()))
            continue;
        LogContextExitor sctx(log, kCtx[step]);
        unsigned n = html.replaceAllOccurances(htmlLoc.getString(), recoded.getString());
        log.LogDataLong("numReplaced", (long)n);
    }
}

// Makes the bytes of the HTML agree with the charset it declares. The working text is treated as
// UTF-8: a page that declares nothing gets a utf-8 tag, and a page that declares another known
// charset is converted from UTF-8 to it.
void MhtmlUnpack::convertHtmlToUtf8(MimeMessage2 &htmlPart, StringBuffer &html, LogBase &log)
{
    LogContextExitor ctx(log, "convertHtmlToUtf8");
    log.LogDataLong("htmlCodePage", htmlPart.getCharsetCodePage());
    StringBuffer charset;
    bool skippedUnicode = false;
    _vmHtmlHelp::getCharset2(html.getString(), charset, skippedUnicode, &log);
    // The skipped Unicode declaration is removed first, so that the utf-8 tag added below does not
    // stand beside a contradicting one.
    if (skippedUnicode && charset.getSize() == 0)
        _vmHtmlHelp::removeCharsetMetaTag(html, log);
    log.LogDataSb("htmlCharset", charset);
    if (charset.getSize() == 0) {
        _vmHtmlHelp::addCharsetMetaTag(html, "utf-8", log);
        charset.setString("utf-8");
    }
    if (charset.equalsIgnoreCase("unicode") || charset.equalsIgnoreCase("utf-16")) {
        unsigned n = html.getSize() < 1000 ? html.getSize() : 1000;
        // UTF-16 text with ASCII markup has a zero byte in each ASCII character. If the first 1000
        // bytes hold none, the declaration is not believed and the part's own charset decides:
        // code page 0 gives windows-1252, 1200 (UTF-16) gives utf-8, and others are used by name.
        if (!memchr(html.getString(), 0, n)) {
            log.LogInfo("Must not really be unicode HTML, no zero bytes found...");
            int cp = htmlPart.getCharsetCodePage();
            if (cp == 0)
                charset.setString("windows-1252");
            else if (cp == 1200)
                charset.setString("utf-8");
            else
                charset.setString(htmlPart.getCharset2());
        }
    }
    // This test is case-sensitive; a spelling such as "UTF-8" is left to the code page test below,
    // where 65001 means UTF-8.
    if (charset.equals("utf-8"))
        return;
    int cp = CharsetNaming::GetCodePage(charset);
    log.LogDataLong("toCodePage", cp);
    if (cp == 0 || cp == 65001)
        return;
    // For UTF-7 only the declared name is changed. The bytes are already treated as UTF-8, so they
    // stay.
    if (cp == 65000) {
        html.replaceAllOccurances("utf-7", "utf-8");
        return;
    }
    // The working HTML (with the home-directory fixes already made) is what is converted.
    log.LogInfo("Converting from utf-8 to toCodePage...");
    StringBuffer conv(html);
    // The conversion runs on a copy, so a failure leaves the HTML in UTF-8 instead of half
    // converted.
    if (conv.convertEncoding(65001, cp, log))
        html.setString(conv);
}

// Replaces references to one content id, given without angle brackets, by ref. A ref with a space
// is wrapped in quotes, because the attribute may have none: with ref my pic.gif, src=cid:a1
// becomes src="my pic.gif".
unsigned MhtmlUnpack::replaceCidInHtml(StringBuffer &html, const char *id, const StringBuffer &ref, LogBase &log)
{
    LogContextExitor ctx(log, "replaceCids");
    StringBuffer repl;
    bool quoted = ref.containsSubstring(" ");
    if (quoted)
        repl.appendChar('"');
    repl.append(ref);
    if (quoted)
        repl.appendChar('"');
    unsigned total = 0;
    static const char *const kPrefixes[] = {"cid:", "CID:"};
    for (int i = 0; i < 2; ++i) {
        StringBuffer search(kPrefixes[i]);
        search.append(id);
        // This replacement does not go through the lowered copy, so the copy must be invalidated
        // whenever something changed.
        unsigned n = html.replaceAllWordOccurances(search.getString(), repl.getString(), 0, true);
        if (n)
            htmlChanged();
        if (log.m_verboseLogging) {
            LogContextExitor vctx(log, i == 0 ? "replace1" : "replace2");
            log.LogDataSb("searchStr", search);
            log.LogDataSb("replaceStr", repl);
            log.LogDataLong("numReplaced", (long)n);
        }
        total += n;
    }
    // Where the attribute already had quotes, the wrapped ref now has two on each side, as in
    // src=""my pic.gif"". This step brings them back to one pair.
    if (quoted && total > 0) {
        StringBuffer doubled("\"");
        doubled.append(repl);
        doubled.appendChar('"');
        html.replaceAllOccurances(doubled.getString(), repl.getString());
        htmlChanged();
    }
    return total;
}

// Returns false only when the lowered copy shows that search is absent; true means it may be
// there. Callers that edit the HTML by other means must call htmlChanged first, or a stale copy
// could hide a match.
bool MhtmlUnpack::htmlMayContainNoCase(const StringBuffer &html, const char *search)
{
    if (!m_htmlLowerValid) {
        m_htmlLower.setString(html);
        m_htmlLower.toLowerCase();
        // Offsets in the copy are used on the original, so both must have the same length. If
        // lowering changed the length, the copy is not used and the answer is true, which makes
        // the caller search the text itself.
        m_htmlLowerValid = m_htmlLower.getSize() == html.getSize();
        if (!m_htmlLowerValid)
            return true;
    }
    StringBuffer needle(search);
    needle.toLowerCase();
    return memmem(m_htmlLower.getString(), m_htmlLower.getSize(), needle.getString(), needle.getSize()) != nullptr;
}

// Latin-1 folding as the library's case-blind searches fold ('a'..'z' and 0xE0..0xFE).
static inline unsigned char foldLatin1Byte(unsigned char c)
{
    return ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE)) ? (unsigned char)(c - 32) : c;
}

// Replaces matches of search in any case and applies the same edits to the lowered copy, so a run
// of replacements over many parts need not lower the page again each time. Returns the number
// replaced; a null or empty search gives 0, and a null replacement deletes the matches.
unsigned MhtmlUnpack::replaceAllNoCaseTracked(StringBuffer &html, const char *search, const char *replacement)
{
    if (!search || !*search || !htmlMayContainNoCase(html, search))
        return 0;
    // Reached when the copy could not be kept at equal length; the library's own search then does
    // the work.
    if (!m_htmlLowerValid) {
        unsigned n = html.replaceAllOccurancesNoCase(search, replacement);
        if (n)
            htmlChanged();
        return n;
    }
    // The candidates come from the lowered copy; each is checked with the folding of the
    // case-blind replacement, which like it stops at the first NUL of the text.
    const char *s = html.getString();
    const char *low = m_htmlLower.getString();
    size_t size = html.getSize();
    // Matches are sought only before the first NUL, but the text from there on is still copied to
    // the output at the end.
    const char *nul = (const char *)memchr(s, 0, size);
    size_t end = nul ? (size_t)(nul - s) : size;
    size_t k = strlen(search);
    StringBuffer needle(search), repl(replacement ? replacement : ""), replLower(repl);
    needle.toLowerCase();
    replLower.toLowerCase();
    StringBuffer out, outLower;
    // i marks the start of the text not yet copied, and from is where the next search begins.
    // Replacing "ab" in "xABy" hits at 1, copies "x" and the replacement, sets both to 3, and the
    // tail "y" is copied after the loop.
    size_t i = 0, from = 0;
    unsigned count = 0;
    while (from + k <= end) {
        const char *hit = (const char *)memmem(low + from, end - from, needle.getString(), k);
        if (!hit)
            break;
        size_t p = (size_t)(hit - low);
        bool same = true;
        // Lowering may fold more letters than the replacement should, so each hit is confirmed on
        // the original bytes.
        for (size_t j = 0; j < k && same; ++j)
            same = foldLatin1Byte((unsigned char)s[p + j]) == foldLatin1Byte((unsigned char)search[j]);
        if (!same) {
            // Only from advances after a false hit; i stays, so the skipped text is still copied
            // with the next piece.
            from = p + 1;
            continue;
        }
        // A failed append gives up with 0. The HTML and its copy are still untouched, because both
        // outputs are swapped in only after the loop.
        if (!out.appendN(s + i, (unsigned)(p - i)) || !out.append(repl) ||
            !outLower.appendN(low + i, (unsigned)(p - i)) || !outLower.append(replLower))
            return 0;
        i = p + k;
        from = i;
        ++count;
    }
    if (count == 0)
        return 0;
    if (!out.appendN(s + i, (unsigned)(size - i)) || !outLower.appendN(low + i, (unsigned)(size - i)))
        return 0;
    // Both texts are swapped in together to keep their offsets aligned. If the lowered replacement
    // had a different length, the size check below marks the copy invalid.
    html.takeSb(out);
    m_htmlLower.takeSb(outLower);
    m_htmlLowerValid = m_htmlLower.getSize() == html.getSize();
    return count;
}

unsigned MhtmlUnpack::replaceContentLocation2(StringBuffer &html, const char *search, const char *replacement,
                                              LogBase &log)
{
    LogContextExitor ctx(log, "replaceContentLocation2");
    // The lowered copy folds at least the letters the case-blind replacement folds, so a miss
    // there is a miss here.
    unsigned n = replaceAllNoCaseTracked(html, search, replacement);
    if (n && log.m_verboseLogging)
        log.LogDataLong("replace1", (long)n);
    // The HTML may write a space in a location as "%20", so a search for src="a b.gif" is repeated
    // as src="a%20b.gif". Both counts are added.
    if (strchr(search, ' ')) {
        StringBuffer s2(search);
        s2.replaceAllOccurances(" ", "%20");
        unsigned m = replaceAllNoCaseTracked(html, s2.getString(), replacement);
        if (m && log.m_verboseLogging)
            log.LogDataLong("replace2", (long)m);
        n += m;
    }
    return n;
}

// Rewrites references to loc in src, href and background attributes and in url(), and returns how
// many were changed. loc must be decoded text, since the "%20" form is derived from it further
// down.
unsigned MhtmlUnpack::replaceContentLocationInHtml(StringBuffer &html, const char *loc, const StringBuffer &ref,
                                                   LogBase &log)
{
    LogContextExitor ctx(log, "replaceContentLocationInHtml");
    // Every form searched below holds the location itself (the "%20" forms only when it has a
    // space), so a text without it needs none of the searches.
    if (loc && !strchr(loc, ' ') && !htmlMayContainNoCase(html, loc))
        return 0;
    unsigned n = 0;
    static const char *const kOpeners[] = {"src=\"", "href=\"", "background=\""};
    for (const char *op : kOpeners) {
        // The closing quote is part of the search, so the whole value must match: looking for
        // a.gif leaves src="a.gif.bak" alone.
        StringBuffer search(op), repl(op);
        search.append(loc);
        search.appendChar('"');
        repl.append(ref);
        repl.appendChar('"');
        n += replaceContentLocation2(html, search.getString(), repl.getString(), log);
    }
    // This form catches a background attribute written without quotes.
    StringBuffer search("background="), repl("background=");
    search.append(loc);
    repl.append(ref);
    n += replaceContentLocation2(html, search.getString(), repl.getString(), log);
    // url() references of style elements and style attributes, with any of their quotings
    // ("&quot;" inside a double-quoted style attribute); the reference is written in the
    // quoting it had, or in double quotes when it was bare and the new one holds a space.
    static const char *const kUrlQuotes[] = {"\"", "'", "&quot;", ""};
    for (const char *q : kUrlQuotes) {
        StringBuffer urlSearch("url("), urlRepl("url(");
        // With ref my p/a.gif, url('a.gif') keeps its single quotes, while the bare url(a.gif)
        // becomes url("my p/a.gif").
        const char *rq = (*q == 0 && ref.containsChar(' ')) ? "\"" : q;
        urlSearch.append(q);
        urlSearch.append(loc);
        urlSearch.append(q);
        urlSearch.appendChar(')');
        urlRepl.append(rq);
        urlRepl.append(ref);
        urlRepl.append(rq);
        urlRepl.appendChar(')');
        n += replaceContentLocation2(html, urlSearch.getString(), urlRepl.getString(), log);
    }
    return n;
}

void MhtmlUnpack::generateContentLocation2(const StringBuffer &loc, StringBuffer &out)
{
    out.clear();
    if (loc.beginsWithIgnoreCase("http:") || loc.beginsWithIgnoreCase("https:")) {
        const char *p = strstr(loc.getString(), "//");
        p = p ? strchr(p + 2, '/') : nullptr;
        if (p)
            out.append(p);
    } else if (const char *slash = loc.findLastChar('/')) {
        out.append(slash + 1);
        out.stripDirectory();
    }
    if (out.equals(loc))
        out.clear();
}

// Fallback for parts that the HTML refers to by the name in their Content-Type. Only quoted src
// attributes are searched.
unsigned MhtmlUnpack::replaceWithName(MimeMessage2 &part, const StringBuffer &ref, StringBuffer &html, LogBase &log)
{
    LogContextExitor ctx(log, "replaceWithName");
    const StringBuffer &name = part.contentTypeInfo().m_ctName;
    // An empty name would make the search match each src="" in the page.
    if (name.getSize() == 0)
        return 0;
    StringBuffer search("src=\""), repl("src=\"");
    search.append(name);
    search.appendChar('"');
    repl.append(ref);
    repl.appendChar('"');
    return replaceAllNoCaseTracked(html, search.getString(), repl.getString());
}

// Tells whether a location would look different once written in HTML form. One that already holds
// "&amp;" is left out, because encoding it again would give "&amp;amp;".
static bool needsAmpForm(const StringBuffer &s)
{
    return (s.containsSubstring("&") || s.containsSubstring(" ")) && !s.containsSubstringNoCase("&amp;");
}

// Rewrites references to one part in two stages. The content id and the relative, full and short
// locations are all tried and their counts added; only if none matched do the fallbacks run,
// stopping at the first that replaces something. A result of 0 tells the caller that the page does
// not refer to the part in any form tried.
unsigned MhtmlUnpack::doHtmlReplacements(MimeMessage2 &part, const StringBuffer &ref, const StringBuffer &htmlDir,
                                         StringBuffer &html, LogBase &log)
{
    LogContextExitor ctx(log, "doHtmlReplacements");
    log.LogDataSb("replacementPath", ref);
    StringBuffer id(part.getContentId());
    // The brackets become spaces that the trim removes: "<a1@x>" ends as "a1@x".
    id.replaceCharAnsi('<', ' ');
    id.replaceCharAnsi('>', ' ');
    id.trim2();
    StringBuffer loc;
    part.getHeaderFieldUtf8("Content-Location", loc);
    loc.trim2();
    _vmUrlEncode::urlDecodeSb(loc);
    StringBuffer shortLoc;
    generateContentLocation2(loc, shortLoc);
    log.LogDataSb("CID", id);
    log.LogDataSb("contentLocation", loc);
    log.LogDataSb("contentLocation2", shortLoc);

    unsigned n = 0;
    if (id.getSize())
        n += replaceCidInHtml(html, id.getString(), ref, log);
    StringBuffer relative;
    if (loc.getSize()) {
        if (htmlDir.getSize() && loc.beginsWith(htmlDir.getString())) {
            LogContextExitor rctx(log, "relativeContentLocation");
            relative.setString(loc);
            relative.replaceFirstOccurance(htmlDir.getString(), "", false);
            // Nothing is left when the location is the directory itself, and an empty location
            // must not be searched.
            if (relative.getSize())
                n += replaceContentLocationInHtml(html, relative.getString(), ref, log);
        }
        n += replaceContentLocationInHtml(html, loc.getString(), ref, log);
    }
    if (shortLoc.getSize() && !shortLoc.equals(loc))
        n += replaceContentLocationInHtml(html, shortLoc.getString(), ref, log);
    if (n)
        return n;

    n = replaceWithName(part, ref, html, log);
    if (n)
        return n;
    const StringBuffer *tries[] = {&relative, &loc};
    for (const StringBuffer *t : tries) {
        if (t->getSize() == 0 || !needsAmpForm(*t))
            continue;
        // In this form "a b.php?x=1&y=2" is searched as "a+b.php?x=1&amp;y=2".
        StringBuffer amp(*t);
        amp.replaceAllOccurances("&", "&amp;");
        amp.replaceAllOccurances(" ", "+");
        n = replaceContentLocationInHtml(html, amp.getString(), ref, log);
        if (n)
            return n;
    }
    if (shortLoc.getSize() && needsAmpForm(shortLoc)) {
        StringBuffer amp(shortLoc);
        amp.replaceAllOccurances("&", "&amp;");
        amp.replaceAllOccurances(" ", "+");
        return replaceContentLocationInHtml(html, amp.getString(), ref, log);
    }
    return 0;
}

// Cuts the page down to what lies between the body tags: <html><head>..</head><body
// class="x">Hi</body></html> becomes Hi. The head, the text through the body tag and the tail are
// cut separately, and a cut whose tags are not found is skipped.
void MhtmlUnpack::removeHtmlHeader(StringBuffer &html)
{
    const char *s = html.getString();
    const char *headOpen = nullptr;
    const char *headClose = nullptr;
    // Case-insensitive searches on a lowered copy keep the offsets of the original.
    StringBuffer lower(html);
    lower.toLowerCase();
    const char *l = lower.getString();
    const char *ho = strstr(l + (lower.getSize() ? 1 : 0), "<head");
    const char *hc = strstr(l, "</head>");
    if (ho && hc && ho < hc + 7) {
        headOpen = s + (ho - l);
        headClose = s + (hc - l) + 7;
        unsigned from = (unsigned)(headOpen - s);
        unsigned len = (unsigned)(headClose - headOpen);
        html.removeChunk(from, len);
        // Each front cut is made in both texts so that offsets found in the lowered copy stay
        // right for the HTML. The pointer is fetched again because the buffer has changed.
        lower.removeChunk(from, len);
        l = lower.getString();
    }
    const char *b = strstr(l, "<body");
    if (b) {
        const char *gt = strchr(b, '>');
        if (gt) {
            unsigned cut = (unsigned)(gt - l) + 1;
            html.removeChunk(0, cut);
            lower.removeChunk(0, cut);
            l = lower.getString();
        }
    }
    const char *e = strstr(l, "</body");
    if (e)
        html.chopAt((unsigned)(e - l));
}

} // namespace velmora
