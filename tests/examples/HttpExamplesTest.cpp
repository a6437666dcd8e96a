// The HTTP examples against the servers of the HTTP tests: https_example and mht_example
// against nginx over TLS with the test CA (a private CA, given to the examples as a file),
// jsonpost_example against httpbin's /post, which echoes the posted document.
#include <gtest/gtest.h>

#include <string>

#include "ExampleRun.h"
#include "http/HttpbinPeer.h"
#include "http/NginxPeer.h"
#include "common/TestSkip.h"

namespace {

std::string caFile() { return nettest::testPkiDir() + "/ca.crt"; }

TEST(HttpExamples, HttpsGetAndDownloadWithPrivateCa)
{
    NEED_EXAMPLES();
    httptest::Nginx *ng = httptest::nginx();
    if (!ng)
        VM_SKIP_FOR("nginx could not start");
    extest::Scratch s;
    const std::string base = "https://localhost:" + std::to_string(ng->tlsPort);
    extest::Run r = extest::runExample("https", {base, caFile(), s.dir});
    EXPECT_EXAMPLE_OK(r, "https");
    EXPECT_NE(r.out.find("GET /index.html: HTTP 200"), std::string::npos) << r.out;
    EXPECT_EQ(testcommon::readFile(s.dir + "/bin.dat"), ng->bin);

    // Trusting another CA instead, the server's certificate is refused.
    std::string out;
    ASSERT_EQ(testcommon::runTool("cd " + s.dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj"
                                  " '/CN=Another CA' -keyout other.key -out other.crt",
                                  nullptr, out),
              0);
    extest::Run refused = extest::runExample("https", {base, s.dir + "/other.crt", s.dir});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find("GET failed"), std::string::npos) << refused.out;
}

TEST(HttpExamples, JsonPostEchoed)
{
    NEED_EXAMPLES();
    httptest::Httpbin &hb = httptest::httpbin();
    if (!hb.port)
        VM_SKIP_FOR("httpbin (python3-httpbin) could not start");
    extest::Run r = extest::runExample("jsonpost", {"http://127.0.0.1:" + std::to_string(hb.port) + "/post"});
    EXPECT_EXAMPLE_OK(r, "jsonpost");
    EXPECT_NE(r.out.find("the server received order 1042 for L\xC3\xB6tkolben"), std::string::npos) << r.out;
}

TEST(HttpExamples, WebPageToMhtAndEmlAndBack)
{
    NEED_EXAMPLES();
    httptest::Nginx *ng = httptest::nginx();
    if (!ng)
        VM_SKIP_FOR("nginx could not start");
    // A page with a style sheet and an image, beside the files the HTTP tests serve.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 600; ++i)
        png += (char)(i * 31);
    testcommon::writeFile(ng->dir + "/www/example-logo.png", png);
    testcommon::writeFile(ng->dir + "/www/example-style.css", "body { color: #123456; }\n");
    testcommon::writeFile(ng->dir + "/www/example-page.html",
                          "<html><head><title>Example page</title>"
                          "<link rel=\"stylesheet\" href=\"example-style.css\"></head>"
                          "<body><h1>Example page</h1><img src=\"example-logo.png\"></body></html>\n");
    extest::Scratch s;
    const std::string url = "https://localhost:" + std::to_string(ng->tlsPort) + "/example-page.html";
    extest::Run r = extest::runExample("mht", {url, s.dir, caFile()});
    EXPECT_EXAMPLE_OK(r, "mht");
    const std::string mht = testcommon::readFile(s.dir + "/page.mht");
    const std::string eml = testcommon::readFile(s.dir + "/page.eml");
    EXPECT_NE(mht.find("image/png"), std::string::npos);
    EXPECT_NE(mht.find("#123456"), std::string::npos);
    EXPECT_NE(eml.find("image/png"), std::string::npos);
    // The unpacked image is the served one.
    std::string found;
    testcommon::runTool("find " + testcommon::shellQuote(s.dir + "/unpacked/parts") + " -type f -name '*.png'",
                        nullptr, found);
    while (!found.empty() && found.back() == '\n')
        found.pop_back();
    ASSERT_FALSE(found.empty()) << r.out;
    EXPECT_EQ(testcommon::readFile(found.substr(0, found.find('\n'))), png);
}

} // namespace
