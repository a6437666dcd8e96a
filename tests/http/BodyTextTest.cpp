// Conversion of a response body to UTF-8 text: the content-type classification, the charset
// found in the header, the document or the byte-order mark, the Windows-1252 default, and
// zero bytes. Expected bytes come from iconv.
#include <gtest/gtest.h>

#include <string>

#include "common/TestTools.h"
#include "http/HttpConnection.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpTestUtil.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace httptest;

namespace {

std::string convert(const std::string &contentType, const std::string &body, std::string *log = nullptr)
{
    HttpResult result;
    RecordLog rl;
    std::string hdr = "HTTP/1.1 200 OK\r\n";
    if (!contentType.empty())
        hdr += "Content-Type: " + contentType + "\r\n";
    hdr += "\r\n";
    EXPECT_TRUE(result.m_responseHeader.setRhFromStr(hdr.c_str(), rl));
    DataBuffer b;
    b.append(body.data(), (unsigned)body.size());
    StringBuffer out;
    EXPECT_TRUE(HttpConnection::cvRespBodyToUf8_careful(b, result, out, rl));
    EXPECT_EQ(0u, b.getSize());
    if (log)
        *log = rl.lines;
    return std::string(out.getString(), out.getSize());
}

std::string iconvUtf8(const char *from, const std::string &bytes)
{
    std::string out;
    if (testcommon::runTool(std::string("iconv -f ") + from + " -t UTF-8", bytes, out) != 0)
        return "<iconv failed>";
    return out;
}

} // namespace

TEST(HttpBodyText, CharsetsAgainstIconv)
{
    if (!nettest::haveTool("iconv"))
        VM_SKIP(package) << "iconv missing";
    const std::string latin = "caf\xe9 na\xefve \xa3";
    const std::string cp1252 = "\x93quoted\x94 \x80 \x85";
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
    const std::string koi = "\xf0\xd2\xc9\xd7\xc5\xd4";   // Привет
    struct {
        const char *ct;
        std::string body;
        const char *iconvFrom;  // null: the bytes come back as they are
    } rows[] = {
        {"text/plain; charset=iso-8859-1", latin, "ISO-8859-1"},
        {"text/plain", latin, "WINDOWS-1252"},  // no charset: Windows-1252
        {"text/plain", cp1252, "WINDOWS-1252"},
        {"text/plain; charset=\"Shift_JIS\"", sjis, "SHIFT_JIS"},
        {"text/html", "<html><head><meta charset=\"koi8-r\"></head><body>" + koi + "</body></html>", "KOI8-R"},
        {"TEXT/HTML; charset=koi8-r", "<p>" + koi + "</p>", "KOI8-R"},
        {"application/json", "{\"k\":\"\xc3\xa9\"}", nullptr},  // JSON is UTF-8
        // A parameter makes the whole value differ from application/json: binary, unchanged.
        {"application/json; charset=iso-8859-1", "{\"k\":\"\xe9\"}", nullptr},
        {"image/png", "\x89PNG\r\n", nullptr},
        {"text/plain; charset=us-ascii", "plain ascii", nullptr},
        {"text/plain; charset=iso-8859-1", "\xef\xbb\xbf" "caf\xc3\xa9", nullptr},  // the BOM wins
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.ct);
        std::string got = convert(r.ct, r.body);
        EXPECT_EQ(r.iconvFrom ? iconvUtf8(r.iconvFrom, r.body) : r.body, got);
    }
}

TEST(HttpBodyText, ClassificationWithoutContentType)
{
    std::string log;
    // XML declared in the document.
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>";
    std::string got = convert("", xml, &log);
    EXPECT_NE(std::string::npos, got.find("caf\xc3\xa9")) << got;
    // HTML marker (exact case), no charset anywhere: Windows-1252.
    got = convert("", "<!DOCTYPE HTML><p>\x80</p>", &log);
    EXPECT_EQ("<!DOCTYPE HTML><p>\xe2\x82\xac</p>", got);
    EXPECT_NE(std::string::npos, log.find("No charset specified, assuming Windows-1252"));
    // Neither: binary, logged.
    got = convert("", "\x01\x02payload", &log);
    EXPECT_EQ("\x01\x02payload", got);
    EXPECT_NE(std::string::npos, log.find("E:HTTP response body was binary (not text)"));
}

TEST(HttpBodyText, ZeroBytesBecomeSpaces)
{
    std::string body("a\0b\0c", 5);
    EXPECT_EQ("a b c", convert("text/plain; charset=utf-8", body));
    EXPECT_EQ("a b c", convert("application/octet-stream", body));
    EXPECT_EQ("", convert("text/plain", ""));
}
