// _vmHtml: one HTML text and the few byte-level operations the e-mail model needs to look
// at links and to undo simple tricks that hide text from filters: dropping constructs that
// start with "<!", decoding %XX and &#N; escapes inside anchor tags, listing the http and
// https links (scheme and host), listing href values and opening tags, and editing the
// text between named comment markers. All matching is on bytes; the text is never
// converted. Two e-mail operations build on it: the links of an e-mail's bodies
// (captureHyperlinkUrls) and the cleaned HTML body (unSpamify).
//
// Links: every "http://" and every "https://" of the whole text is read (the http links are
// listed first, then the https links); a link without a dot in its host is not listed.
//
// No lock: an object is used by one thread at a time.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class Email2;
class StringCountSet;

class _vmHtml {
public:
    _vmHtml() : m_changed(false) {}
    virtual ~_vmHtml() {}

    bool setHtmlN(const char *bytes, unsigned n);
    bool setHtml(const char *text);
    const StringBuffer &getHtml() const { return m_html; }
    const char *getHtml_CAREFUL() const { return m_html.getString(); }
    bool changed() const { return m_changed; }

    // Drops everything from each "<!" up to and including the next ">" (to the end when
    // there is none).
    void removeComments();
    // removeComments, then the %XX, &#N; and & rules of hexDecodeString applied to the rest
    // of every "<a " tag (any case) up to its ">".
    void unSpam();
    // In the whole text: "%" and a character up to "7" and a hex digit give one byte; "&#"
    // and decimal digits give the number modulo 256 and drop the character after the
    // digits; anything else is kept. A NUL result is dropped.
    static void hexDecodeString(StringBuffer &text);
    // Appends "http://host" for every http link, then "https://host" for every https link.
    void getHyperlinkUrls2(ExtPtrArraySb &out);
    // Adds the host of every link of getHyperlinkUrls2 not yet in the set; order (may be
    // null) gets the hosts added, in order.
    void addHyperlinkedDomains(StringCountSet &set, ExtPtrArraySb *order);
    // The href="..." values, cut after "@" and before the first of ? & + % and backslash.
    void getHrefs(ExtPtrArraySb &out);
    // The opening tags of that name (upper-case forms are lower-cased in the held text
    // first), each through the tag cleaner when clean is set.
    void getOpenTags(const char *name, bool clean, ExtPtrArraySb &out);
    // The non-empty href values of the cleaned "a" tags.
    void getHrefsNoChopping(ExtPtrArraySb &out);
    // Between "<!--name -->" and "<!--/name -->": the text replaced (markers kept), or the
    // markers and the text removed. Nothing when either marker is missing.
    void replaceCommentDelimited(const char *name, const char *replacement);
    void deleteCommentDelimited(const char *name);

    // ---- e-mail operations ----
    // The links of the e-mail's bodies: its plain-text alternative, its HTML alternative,
    // then its own effective body, each cleaned by unSpam (duplicates are kept).
    static void captureHyperlinkUrls(Email2 &email, ExtPtrArraySb &out, int depth = 0);
    // The HTML body cleaned by unSpam and set back as the e-mail's text/html body.
    static bool unSpamify(Email2 &email, LogBase &log);

private:
    // The decoding rules at p (one step); the bytes consumed are returned.
    static unsigned decodeStep(const char *p, StringBuffer &out);
    void scanScheme(const StringBuffer &lower, const char *scheme, ExtPtrArraySb &out);

    StringBuffer m_html;
    bool m_changed;
};

} // namespace velmora
