// _vmHtmlHelp: small readers and editors of HTML text. None of them parses HTML into a tree:
// each works by case-insensitive substring search and a cursor over the text, with the exact
// and limited reach told at each operation. Text is handled as bytes of an ASCII-compatible
// encoding (UTF-8 or a single-byte code page); tag and attribute words are matched ignoring
// ASCII case; whitespace is space, tab, CR and LF. Every text ends at its first NUL.
//
// Users: the e-mail objects (HTML bodies, their charset), the web-page archiver (charset,
// attribute values, base URL, tag cleaning), the MIME parser and the HTTP client (declared
// charset, meta refresh URL), and XString::entityDecode (numeric character references).
//
// Contract: the readers report absence by an empty result or false and never fail otherwise;
// outputs named "out", "value", "title", "charset" are emptied first where stated. Charset names
// go through CharsetNaming, conversions through EncodingConvert. No state: every operation is
// static and may run on any thread.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class _vmHtmlHelp {
public:
    virtual ~_vmHtmlHelp() {}

    // ---- attribute values ----
    // The value of name="..." (else name='...') in the tag text, the name found anywhere and
    // ignoring case, up to the next quote of the same kind, trimmed, every backslash turned
    // into "/". Empty when absent, unquoted or unterminated.
    static void getAttributeValue(const char *tagText, const char *name, StringBuffer &value);
    // The same with a space required before the name and backslashes kept.
    static void getAttributeValue2(const char *tagText, const char *name, StringBuffer &value);

    // ---- tag normalisation ----
    // The next tag of the text rewritten as '<', its name, and its attributes separated by one
    // space with every value in quotes (double, or single when the value holds a double
    // quote), then '>'. Names and values keep their case. At most 101 valued attributes.
    // Logs "cleaning_tag" and the "clean_tag_N" step that ended it when log is given.
    static void cleanHtmlTag(const char *tagText, StringBuffer &out, LogBase *log);
    // The same from the cursor on; the cursor is left after what was consumed.
    static void cleanHtmlTag2(ParseEngine &cursor, StringBuffer &out, LogBase *log);

    // ---- charset declarations ----
    // The charset the document declares (meta charset, meta http-equiv Content-Type, else an
    // XML declaration), normalised ("utf-8", "iso-8859-1"), or empty.
    static void getCharset(const StringBuffer &html, StringBuffer &charset, LogBase *log);
    // The same; skippedUnicode tells that a UTF-16 or UTF-32 declaration was met and passed
    // over (a document read as bytes cannot be in those). Null html gives an empty result.
    static void getCharset2(const char *html, StringBuffer &charset, bool &skippedUnicode, LogBase *log);
    // Removes the http-equiv Content-Type meta tags whose content names a charset.
    static void removeCharsetMetaTag(StringBuffer &html, LogBase &log);
    // Inserts <META http-equiv="Content-Type" content="text/html;charset=NAME"> after the head
    // start tag (completing the structure first). False without a head start tag.
    static bool addCharsetMetaTag(StringBuffer &html, const char *charset, LogBase &log);
    // Converts a whole document to toCharset and rewrites its charset declaration. The source
    // charset is the declared one, else defaultFromCharset, else "utf-8"; it is returned in
    // fromCharset. Wide targets (UTF-16, UTF-32) are edited in UTF-8 and converted last.
    // Always true; problems are logged.
    static bool convertHtml(DataBuffer &html, const char *toCharset, const char *defaultFromCharset,
                            StringBuffer &fromCharset, LogBase &log);
    // Text that is neither 7-bit nor already UTF-8 is taken as ISO-8859-1 and converted to UTF-8.
    static void CheckFixIsoToUtf8(StringBuffer &html, LogBase &log);

    // ---- document values ----
    // The text between <title> (or <title ...>) and </title>, untrimmed, appended to title;
    // nothing without a closing </title>. The X form trims it and sets it as UTF-8.
    static void getTitle(const StringBuffer &html, StringBuffer &title);
    static void GetTitleX(XString &html, XString &title);
    // The content of the first meta tag whose name (else http-equiv) equals name, ignoring case,
    // and whose content is not empty; empty when none.
    static void getMeta2(const char *html, const char *name, StringBuffer &value);
    static void getMeta(const StringBuffer &html, const char *name, StringBuffer &value);
    static void GetDescription(const StringBuffer &html, StringBuffer &value);
    static void GetKeywords(const StringBuffer &html, StringBuffer &value);
    static void GetDescriptionX(XString &html, XString &value);
    static void GetKeywordsX(XString &html, XString &value);
    // The URL of the first meta refresh tag with a content: true with url set (surrounding
    // quotes removed); false with url cleared when its content names no URL; false with url
    // unchanged when there is no such tag.
    static bool getRefresh(const DataBuffer &html, StringBuffer &url);
    static bool GetMetaRefreshUrl(XString &html, XString &url);
    // The href of the first <base ...> tag (backslashes as "/"); true when not empty.
    static bool getBase(const StringBuffer &html, StringBuffer &href);

    // ---- document edits ----
    // Removes every tag that begins with "<base" (ignoring case) up to its unquoted '>'.
    static void removeBaseTag(StringBuffer &html);
    // Adds the missing html, head and body elements; true when anything was added.
    static bool ensureStructure(StringBuffer &html);
    // Removes every tag (a '>' inside quotes or after a backslash does not end one); the text
    // outside tags stays exactly as it was.
    static void StripHtml(StringBuffer &html);

    // ---- numeric character references ----
    // Clears out and writes the UTF-8 text with its numeric references ("&#N;", "&#xH;")
    // decoded, in the code page. A reference gives its full code point (up to U+10FFFF); two
    // references forming a UTF-16 surrogate pair give one character; 0, a lone surrogate and
    // values above U+10FFFF give U+FFFD. A reference without digits, without its ";", or with
    // more than 7 decimal or 6 hex digits stays as it stood; named references and other text
    // pass unchanged.
    static bool DecodeEntities(const StringBuffer &text, DataBuffer &out, int codePage, LogBase &log);
};

} // namespace velmora
