// libFuzzer target of the MIME header parser: raw header text with the end-of-header search
// and code-page detection, then the writers (MIME text in several code pages, the HTTP forms,
// the XML form) and the raw-text field readers. Unstructured values must write out as 7-bit
// text in every code page, written text must load again, and in HTTP mode no value may add a
// line to a request header.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/HttpControl.h"
#include "mime/MimeHeader.h"
#include "xml/ClsXml.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    unsigned mode = data[0];
    StringBuffer text;
    text.appendN((const char *)data + 1, (unsigned)size - 1);
    LogNull log;

    MimeHeader h;
    h.m_control.m_emailHeader = (mode & 1) != 0;
    h.m_control.m_httpHeader = (mode & 2) != 0;
    h.loadMimeHeaderText(text.getString(), (mode & 4) ? "\n\n" : nullptr, (mode & 8) ? 1252 : 0,
                         (mode & 16) ? "shift_jis" : nullptr, log);

    static const int kCodePages[] = {0, 65001, 1252, 932, 50220, 20127};
    for (int cp : kCodePages) {
        StringBuffer out;
        h.getMimeHeader(out, (mode & 32) ? "x-" : nullptr, cp, false, log);
        // Unstructured values that may be encoded come out as 7-bit text (names and the
        // addresses themselves cannot be encoded; a value that looks encoded is kept).
        for (int i = 0; i < h.getNumFields() && cp != 0 && !h.m_control.m_httpHeader; ++i) {
            MimeField *f = h.getMimeField(i);
            if (!f || f->m_fieldKind != MimeField::kUnstructured || !f->m_allowEncoding ||
                MimeField::hasQBIndicators(f->m_value.getString(), f->m_value.getSize()))
                continue;
            StringBuffer v;
            f->emitMfEncodedValue(v, cp, h.m_control, log);
            for (unsigned k = 0; k < v.getSize(); ++k)
                if ((unsigned char)v.getString()[k] >= 0x80 || (v.getString()[k] == '\n' && k && v.getString()[k - 1] != '\r'))
                    abort();
        }
        MimeHeader again;
        again.m_control.m_emailHeader = h.m_control.m_emailHeader;
        again.m_control.m_httpHeader = h.m_control.m_httpHeader;
        out.append("\r\n\r\n");
        again.loadMimeHeaderText(out.getString(), nullptr, 0, nullptr, log);
    }

    HttpControl ctl;
    StringBuffer http;
    h.getHttpQuickRequestHdr(http, "PUT", 65001, ctl, "Cookie: a=b\r\n", log);
    h.getMimeHeaderHttp2(http, 0, true, true, false, false, true, false, log);
    h.getMimeHeaderHttp3(http, 0, "A: 1\r\n", nullptr, "", true, log);
    if (h.m_control.m_httpHeader) {
        // No value may add a line: every line of the request header is a field.
        const char *p = http.getString();
        while (*p) {
            const char *eol = strstr(p, "\r\n");
            if (!eol)
                break;
            if (eol > p && !memchr(p, ':', (size_t)(eol - p)))
                abort();
            p = eol + 2;
        }
    }

    ClsXml *x = ClsXml::createNewCls();
    if (x) {
        h.mimeHeaderToXml(*x, 0, nullptr, log);
        x->deleteSelf();
    }
    StringBuffer b;
    h.getAddBoundary(b, log);
    h.getSubFieldUtf8("Content-Type", "boundary", b);

    StringBuffer v;
    MimeParser::getHeaderField(text.getString(), "subject", v);
    MimeParser::getNthHeaderField(1, text.getString(), "received", v);
    MimeParser::getHeaderFieldCount(text.getString(), "x");
    MimeParser::getFullExactHeaderField(false, text.getString(), "to", v);
    MimeParser::getSubField(text.getString(), "boundary", v);
    MimeParser::getHeaderFieldNames(text.getString(), v);
    ExtPtrArraySb list;
    list.m_ownsObjects = true;
    MimeParser::splitHeaderFields(text.getString(), list);
    StringBuffer u(text);
    MimeParser::unfoldMimeHeader(u);
    MimeParser::getEntireAfterHeader(text.getString(), text.getSize(), v);
    return 0;
}
