// RFC 2231 parameters on Content-Type and Content-Disposition: extended values, continued
// values (in any order, encoded or not) and charset-tagged values, for every parameter. The
// messages of data/rfc2231 parse into the parts, boundaries, protocols and names that
// Python's email package (policy=default) finds in them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "email/PyPeer.h"
#include "foundation/LogBase.h"
#include "mime/ContentType.h"
#include "mime/MimeMessage2.h"
#include "mime/Rfc2231Params.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const std::string kDir = std::string(VELMORA_TEST_DATA_DIR) + "/rfc2231";
// This one list feeds the Python command line, the expected number of trees and the comparison
// loop, so a new message is added here alone. The names must differ from each other, because the
// trees are keyed by file name without directory.
const char *const kFiles[] = {"signed.eml", "continued.eml", "names.eml"};

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// content has to check for that itself.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The line the Python script writes for each part, from our tree.
void describe(MimeMessage2 &m, int depth, std::string &out)
{
    const _vmContentType &ct = m.contentTypeInfo();
    std::string type = m.getContentType();
    // A part without a Content-Type counts as text/plain in MIME, so an empty type is written the
    // same way here.
    if (type.empty())
        type = "text/plain";
    std::string filename = m.getMimeFilename();
    if (filename.empty())
        filename = ct.m_ctName.getString();  // Python falls back to the name parameter
    // The fields are depth, type, boundary, protocol, charset, file name, name parameter and
    // number of parts. The result is compared as plain text, so their order and the separators
    // must stay in step with describe_rfc2231.py. A multipart leaves its charset field empty.
    out += std::to_string(depth) + "|" + type + "|" + ct.m_boundary.getString() + "|" + ct.m_protocol.getString() +
           "|" + (m.isMultipart() ? "" : m.getCharset2()) + "|" + filename + "|" + ct.m_ctName.getString() + "|" +
           std::to_string(m.getNumParts()) + "\n";
    // The parent's line comes before those of its children, which sit one level deeper. The depth
    // number is what tells a nested part from a sibling.
    for (int i = 0; i < m.getNumParts(); ++i)
        describe(*m.getPart(i), depth + 1, out);
}

// Runs the script once for all files and splits its output into one text per file. If the process
// cannot be started the map stays empty, which the size check in the test reports.
std::map<std::string, std::string> pythonTrees()
{
    std::map<std::string, std::string> trees;
    std::string cmd = "/usr/bin/python3 " + std::string(VELMORA_TEST_DATA_DIR) + "/describe_rfc2231.py";
    for (const char *f : kFiles)
        cmd += " " + kDir + "/" + f;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return trees;
    std::string out;
    char buf[4096];
    size_t n;
    // The pipe is drained to its end before pclose, which waits for the child; a child still
    // writing into a full pipe would otherwise not finish normally.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    std::istringstream ls(out);
    std::string line, cur;
    while (std::getline(ls, line)) {
        // The marker is seven characters long, blank included. From "==FILE
        // /data/rfc2231/signed.eml" the part after the last slash, "signed.eml", becomes the key,
        // which is how the entries of kFiles are spelled.
        if (line.compare(0, 7, "==FILE ") == 0) {
            cur = line.substr(line.rfind('/') + 1);
            continue;
        }
        // getline removes the line end, so it is put back to match the newline that describe
        // writes after each part.
        trees[cur] += line + "\n";
    }
    return trees;
}

} // namespace

TEST(Rfc2231Params, MessagesParseAsPythonReadsThem)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not available";
    std::map<std::string, std::string> py = pythonTrees();
    // A script that stopped early has fewer trees than there are files and fails here, before the
    // lookup with py[f] could quietly create an empty entry.
    ASSERT_EQ(py.size(), sizeof kFiles / sizeof kFiles[0]);
    for (const char *f : kFiles) {
        const std::string data = readFile(kDir + "/" + f);
        ASSERT_FALSE(data.empty()) << f;
        LogNull log;
        MimeMessage2 m;
        DataBuffer db;
        db.append(data.data(), (unsigned)data.size());
        ASSERT_TRUE(m.loadMimeCompleteDb(db, log)) << f;
        std::string ours;
        describe(m, 0, ours);
        EXPECT_EQ(ours, py[f]) << f;
    }
}

TEST(Rfc2231Params, SignedMessageSplitsIntoItsTwoParts)
{
    const std::string data = readFile(kDir + "/signed.eml");
    LogNull log;
    MimeMessage2 m;
    DataBuffer db;
    db.append(data.data(), (unsigned)data.size());
    ASSERT_TRUE(m.loadMimeCompleteDb(db, log));
    EXPECT_STREQ(m.getBoundary(), "==sig-boundary==");
    EXPECT_STREQ(m.contentTypeInfo().m_protocol.getString(), "application/pkcs7-signature");
    // This has to be an ASSERT, because parts 0 and 1 are dereferenced right after it.
    ASSERT_EQ(m.getNumParts(), 2);
    EXPECT_STREQ(m.getPart(1)->getContentType(), "application/pkcs7-signature");
    // The signed part keeps its exact bytes for the signature check.
    const DataBuffer &signedBytes = m.getPart(0)->getSignedData();
    EXPECT_NE(std::string((const char *)signedBytes.getData2(), signedBytes.getSize()).find("Hello, signed world."),
              std::string::npos);
}

// The gathering on its own: forms, order, repeats, plain sections with "%", bounds.
TEST(Rfc2231Params, GatheringRules)
{
    LogNull log;
    struct Case {
        // The parameters are offered in the order listed, and the order matters to some cases: one
        // gives section 1 before section 0, and one gives n*0 twice, where "a" is kept over the
        // later "b" and the result is "ac".
        std::vector<std::pair<const char *, const char *>> params;
        // The name to look up, without asterisks. One case offers "URL*0" and asks for "url", so
        // the lookup must ignore letter case.
        const char *base;
        // The expected text in UTF-8. The byte %E9 in iso-8859-1 becomes C3 A9. Only sections
        // whose name ends in an asterisk are percent-decoded: "''50%25" gives "50%", while the
        // plain " 100%" is taken literally.
        const char *want;
    } cases[] = {
        {{{"title*", "us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A"}}, "title", "This is ***fun***"},
        {{{"URL*0", "ftp://"}, {"URL*1", "cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar"}},
         "url",
         "ftp://cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar"},
        {{{"title*1*", "%2A%2A%2Afun%2A%2A%2A%20"}, {"title*0*", "us-ascii'en'This%20is%20even%20more%20"},
          {"title*2", "isn't it!"}},
         "title",
         "This is even more ***fun*** isn't it!"},
        {{{"n*0", "a"}, {"n*0", "b"}, {"n*1", "c"}}, "n", "ac"},
        {{{"n*0*", "''50%25"}, {"n*1", " 100%"}}, "n", "50% 100%"},
        {{{"n*", "iso-8859-1''%E9t%E9"}}, "n", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case &c : cases) {
        // Each case needs its own gatherer, since several use the base name "n" and would
        // otherwise add to each other's sections.
        Rfc2231Params g;
        for (const auto &p : c.params) {
            StringBuffer name(p.first), value(p.second);
            EXPECT_TRUE(g.offer(name, value)) << p.first;
        }
        StringBuffer out;
        ASSERT_TRUE(g.decodedByName(c.base, out, log)) << c.base;
        EXPECT_STREQ(out.getString(), c.want);
    }
    // Names that are no RFC 2231 form are left to the caller.
    Rfc2231Params g;
    // In turn: no asterisk, no base name (twice), a section that is not a number, letters after
    // the digits, a negative number and a doubled asterisk.
    for (const char *n : {"name", "*", "*0", "name*x", "name*0x", "name*-1", "name**"}) {
        StringBuffer name(n), value("v");
        EXPECT_FALSE(g.offer(name, value)) << n;
    }
    EXPECT_EQ(g.count(), 0u);
    // Bounded: a huge section number or too many names are dropped, not stored.
    StringBuffer big("x*99999999999"), v("v");
    // The name has a valid form, so offer still claims it and the caller does not treat it as an
    // ordinary parameter; the unchanged count shows that the value was dropped.
    EXPECT_TRUE(g.offer(big, v));
    EXPECT_EQ(g.count(), 0u);
    // Each name has a different base ("p0*", "p1*" and so on), so none is a repeat of another, and
    // the ten beyond the limit must leave the count at kMaxParams.
    for (unsigned i = 0; i < Rfc2231Params::kMaxParams + 10; ++i) {
        StringBuffer name(("p" + std::to_string(i) + "*").c_str());
        g.offer(name, v);
    }
    EXPECT_EQ(g.count(), Rfc2231Params::kMaxParams);
}

// Every Content-Type parameter, not just name, takes its RFC 2231 forms.
TEST(Rfc2231Params, EveryContentTypeParameter)
{
    LogNull log;
    _vmContentType ct;
    _vmCharset cs;
    // The boundary joins a quoted plain section "a b" with the encoded "%3Bc" into "a b;c": the
    // escaped semicolon is decoded after the header has been split, so it does not end the
    // parameter.
    ASSERT_TRUE(ct.loadFromMimeHeaderValue("multipart/report; report-type*=''delivery-status; "
                                           "boundary*0=\"a b\"; boundary*1*=%3Bc; charset*=''utf-8; "
                                           "x-extra*0*=utf-8''%C3%BC; x-extra*1=nt; name=plain; name*=''fancy",
                                           cs, log));
    EXPECT_STREQ(ct.m_reportType.getString(), "delivery-status");
    EXPECT_STREQ(ct.m_boundary.getString(), "a b;c");  // quoted text keeps its space
    EXPECT_STREQ(cs.getName(), "utf-8");
    // The header gives both name=plain and name*=''fancy, and the extended form wins.
    EXPECT_STREQ(ct.m_ctName.getString(), "fancy");
    StringBuffer extra;
    // A parameter without a member of its own is found in m_otherParams under its base name,
    // already joined: C3 BC from the encoded section, then "nt" from the plain one.
    EXPECT_TRUE(ct.m_otherParams.getParam("x-extra", extra));
    EXPECT_STREQ(extra.getString(), "\xC3\xBCnt");
}
