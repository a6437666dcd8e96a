// Fuzzes the HTML text helpers: charset search, tag normalisation, document values and edits,
// whole-document conversion and the numeric-reference decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/HtmlHelp.h"

using namespace velmora;

// Runs the same input through each HTML helper as a C string, a StringBuffer or a DataBuffer, and
// ignores most results. Only two properties abort by themselves: tag cleaning must not move the
// parse position backwards, and stripping tags must not make the text longer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x10000)
        return 0;
    LogNull log;
    StringBuffer html;
    html.appendN((const char *)data, (unsigned)size);
    const char *s = html.getString();

    StringBuffer cs, v, tag;
    bool skipped = false;
    _vmHtmlHelp::getCharset2(s, cs, skipped, nullptr);
    _vmHtmlHelp::cleanHtmlTag(s, tag, nullptr);
    ParseEngine pe;
    pe.setString(s);
    // A call that leaves the position unchanged is accepted, so the limit of 20 rounds is what
    // ends the loop when nothing advances.
    for (int i = 0; i < 20 && !pe.atEnd(); ++i) {
        int before = pe.getPos();
        _vmHtmlHelp::cleanHtmlTag2(pe, tag, nullptr);
        if (pe.getPos() < before)
            abort();
    }
    _vmHtmlHelp::getAttributeValue(s, "href", v);
    _vmHtmlHelp::getAttributeValue2(s, "src", v);
    StringBuffer title;
    _vmHtmlHelp::getTitle(html, title);
    _vmHtmlHelp::getMeta2(s, "description", v);
    DataBuffer db;
    db.append(data, (unsigned)size);
    _vmHtmlHelp::getRefresh(db, v);
    _vmHtmlHelp::getBase(html, v);

    // Each edit gets its own copy, because html must keep its original size for the comparison
    // below and its text for DecodeEntities.
    StringBuffer e1(html), e2(html), e3(html), e4(html), e5(html);
    _vmHtmlHelp::removeBaseTag(e1);
    _vmHtmlHelp::ensureStructure(e2);
    _vmHtmlHelp::StripHtml(e3);
    if (e3.getSize() > html.getSize())
        abort();
    _vmHtmlHelp::removeCharsetMetaTag(e4, log);
    _vmHtmlHelp::addCharsetMetaTag(e5, "utf-8", log);
    _vmHtmlHelp::CheckFixIsoToUtf8(e1, log);

    DataBuffer out;
    _vmHtmlHelp::DecodeEntities(html, out, 65001, log);
    _vmHtmlHelp::DecodeEntities(html, out, 1252, log);

    StringBuffer from;
    DataBuffer doc(db);
    _vmHtmlHelp::convertHtml(doc, "utf-16", nullptr, from, log);
    DataBuffer doc2(db);
    _vmHtmlHelp::convertHtml(doc2, "windows-1252", "iso-8859-1", from, log);
    return 0;
}
