// libFuzzer target of the web-page converter (Mhtml::convertHtml) over any HTML text, with
// fetching answered from a small fixed set of pages, sheets and images (frames that name
// themselves, sheets that import each other). The first byte picks the output and the
// options; the conversion never fails on text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/LogBase.h"
#include "mht/Mhtml.h"
#include "tls/TlsSettings.h"

using namespace velmora;

namespace {

struct FixedFetcher : public MhtmlFetcher {
    bool fetch(const char *url, bool isFile, DataBuffer &data, StringBuffer &charset) override
    {
        static const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00;", 20);
        if (isFile)
            return false;
        const char *last = strrchr(url, '/');
        const char *name = last ? last + 1 : url;
        std::string body;
        if (strstr(name, ".gif") || strstr(name, ".png"))
            body = gif;
        else if (strcmp(name, "s.css") == 0)
            body = "@import 'x.css'; .a { background:url(a.gif) } .b { background-image: url('/b.png') }";
        else if (strcmp(name, "x.css") == 0)
            body = "@import url(s.css); @import \"deeper/x.css\"; .x{}";
        else if (strstr(name, ".htm"))
            body = "<html><head><meta charset=\"windows-1252\"></head><frameset><frame src=\"f.html\">"
                   "<frame src=\"sub/g.htm\"></frameset><img src=\"a.gif\" onload=x><style>@import 's.css';</style>";
        else if (strstr(name, ".js"))
            body = "var a = '</script>';";
        else
            return false;
        charset.setString(strstr(name, ".htm") ? "iso-8859-1" : "");
        return data.append(body.data(), (unsigned)body.size());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0x10000)
        return 0;
    uint8_t flags = data[0];
    Mhtml m;
    FixedFetcher fetcher;
    m.m_fetcher = &fetcher;
    m.m_mhtOutput = (flags & 1) == 0;
    m.m_useCids = (flags & 2) != 0;
    m.m_noScripts = (flags & 4) != 0;
    m.m_embedLocalOnly = (flags & 8) != 0;
    m.m_preferMhtScripts = (flags & 16) == 0;
    if (flags & 32)
        m.addStyleSheet("http://f.example/s.css");
    if (flags & 64)
        m.addImageExclusion("*b.png");
    StringBuffer html;
    html.appendN((const char *)data + 1, (unsigned)(size - 1));
    StringBuffer out;
    LogNull log;
    _clsTls tls;
    const char *base = (flags & 128) ? "https://f.example/dir/" : "http://f.example/";
    if (!m.convertHtml(base, tls, html, true, out, log, nullptr))
        abort();
    return 0;
}
