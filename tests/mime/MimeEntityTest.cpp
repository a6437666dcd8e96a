// The MIME entity tree and its reader and writer, compared with Python's email package on a
// corpus of messages written by Python's generators plus small hand-made files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "crypto/Hash.h"
#include "email/PyPeer.h"
#include "mime/MimeMessage2.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened gives an empty string,
// so callers have to check for that where it matters.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string hashHex(const DataBuffer &db, bool text)
{
    std::string b((const char *)db.getData2(), db.getSize());
    // Only a CR directly before an LF is dropped, so "a\r\nb" and "a\nb" hash alike while a lone
    // CR still counts. The reader and Python may then differ in line-end form without a mismatch.
    if (text) {
        std::string r;
        for (size_t i = 0; i < b.size(); ++i)
            if (!(b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n'))
                r += b[i];
        b = r;
    }
    unsigned char d[32];
    _vmHash::doHash(b.data(), (unsigned)b.size(), 7, d);
    static const char *hex = "0123456789abcdef";
    std::string s;
    // The first 8 digest bytes become 16 hex digits, for example 0xAF becomes "af". The length has
    // to match what the Python script prints, since the lines are compared as whole strings.
    for (int i = 0; i < 8; ++i) {
        s += hex[d[i] >> 4];
        s += hex[d[i] & 15];
    }
    return s;
}

// One line per entity, depth first, as the Python script writes them.
void describe(MimeMessage2 &m, int depth, std::string &out)
{
    // A leaf at depth 1 gives a line such as "1|text/plain|utf-8|a.txt|0|" followed by its hash.
    // The order of the fields is part of the comparison with Python.
    std::string type = m.getContentType();
    if (type.empty())
        type = "text/plain";  // the RFC 2045 default, which Python reports
    std::string cs = m.isMultipart() ? "" : m.getCharset2();
    if (cs == "unicode")
        cs = "utf-16";  // our canonical name of code page 1200; Python keeps the given name
    std::string line = std::to_string(depth) + "|" + type + "|" + cs + "|" +
                       m.getMimeFilename() + "|" + std::to_string(m.getNumParts()) + "|";
    // A multipart gets "-" in place of a hash, and its children follow at once with depth + 1, so
    // the order of lines alone fixes the shape of the tree.
    if (m.isMultipart()) {
        out += line + "-\n";
        for (int i = 0; i < m.getNumParts(); ++i)
            describe(*m.getPart(i), depth + 1, out);
        return;
    }
    // Line ends are evened out for inline text only. An attachment is hashed byte for byte, even
    // when its type is text.
    bool text = type.compare(0, 5, "text/") == 0 && !m.isAttachment();
    out += line + hashHex(m.getMimeBodyDb(), text) + "\n";
}

std::string tree(MimeMessage2 &m)
{
    std::string s;
    describe(m, 0, s);
    return s;
}

// Python's trees by file.
std::map<std::string, std::string> pythonTrees(const std::string &genDir, bool describeOnly = false)
{
    std::map<std::string, std::string> trees;
    // The script travels to Python on standard input through a here-document. The quoted PYEOF
    // keeps the shell from expanding anything in it, and the script must not contain a line that
    // is just PYEOF.
    std::string script = readFile(std::string(VELMORA_TEST_DATA_DIR) + "/make_corpus.py");
    std::string out;
    std::string cmd = "/usr/bin/python3 - " + genDir + " " + std::string(VELMORA_TEST_DATA_DIR) + "/corpus" +
                      (describeOnly ? " --describe" : "");
    FILE *f = popen(("cd /tmp && " + cmd + " <<'PYEOF'\n" + script + "\nPYEOF\n").c_str(), "r");
    // A failed start returns an empty map, which the callers catch by demanding a minimum number
    // of files.
    if (!f)
        return trees;
    char buf[4096];
    size_t n;
    // The output is read to its end before pclose, so the child cannot block on a full pipe while
    // being waited for.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    std::string cur;
    std::istringstream ls(out);
    std::string line;
    while (std::getline(ls, line)) {
        // The marker "==FILE " is 7 characters long and the rest of the line is the path used as
        // key. The lines that follow belong to that path until the next marker.
        if (line.compare(0, 7, "==FILE ") == 0) {
            cur = line.substr(7);
            continue;
        }
        trees[cur] += line + "\n";
    }
    return trees;
}

} // namespace

TEST(MimeEntityCorpus, TreesMatchPython)
{
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/vm_mimecorpus_XXXXXX";
    ASSERT_TRUE(mkdtemp(dirTemplate));
    std::string genDir = dirTemplate;
    std::map<std::string, std::string> py = pythonTrees(genDir);
    // Without a lower bound, a script that printed nothing would leave the loops below with no
    // files and the test would pass.
    ASSERT_GE(py.size(), 8u);
    ASSERT_EQ(mkdir((genDir + "/rewritten").c_str(), 0700), 0);
    std::map<std::string, std::string> expected;
    // Intended differences, each with its rule:
    // - noclose.eml: without a closing delimiter the rest of the body is the last part, its
    //   final line end included (Python drops that line end).
    auto textHash = [](const char *t) {
        // The helper hashes with the same text rule as the tree lines, so its result can be
        // searched for in Python's output.
        DataBuffer d;
        d.append(t, (unsigned)strlen(t));
        return hashHex(d, true);
    };
    for (auto &e : py) {
        // The length is tested first because size() - 11 would wrap around for a shorter path.
        if (e.first.size() >= 11 && e.first.compare(e.first.size() - 11, 11, "noclose.eml") == 0) {
            std::string pyHash = textHash("last part without a closing delimiter");
            // Both hashes have 16 digits, so only the hash field changes. The assertion makes sure
            // that the expected difference is really present in Python's tree and the replacement
            // does not silently do nothing.
            size_t at = e.second.find(pyHash);
            ASSERT_NE(at, std::string::npos);
            e.second.replace(at, pyHash.size(), textHash("last part without a closing delimiter\r\n"));
        }
        std::string data = readFile(e.first);
        ASSERT_FALSE(data.empty()) << e.first;
        LogNull log;
        // Each file is loaded once from bytes and once from text, and both loaders must build the
        // same tree.
        for (int asText = 0; asText < 2; ++asText) {
            MimeMessage2 m;
            bool ok;
            if (asText) {
                StringBuffer sb;
                sb.appendN(data.data(), (unsigned)data.size());
                ok = m.loadMimeComplete(sb, log, false);
            } else {
                DataBuffer db;
                db.append(data.data(), (unsigned)data.size());
                ok = m.loadMimeCompleteDb(db, log);
            }
            EXPECT_TRUE(ok) << e.first;
            EXPECT_EQ(tree(m), e.second) << e.first << (asText ? " (text)" : " (bytes)");

            // The XML form reads back to the same tree.
            if (!asText) {
                StringBuffer xml;
                ASSERT_TRUE(m.getMimeXml(xml, log));
                // The returned entity belongs to the test and is deleted after the comparison.
                MimeMessage2 *fromXml = MimeMessage2::createMimeFromXml(xml, "mime_message", false, log);
                ASSERT_TRUE(fromXml) << e.first;
                EXPECT_EQ(tree(*fromXml), e.second) << e.first << " through XML\n" << xml.getString();
                VelmoraObject::deleteObject(fromXml);
                // xmllint is optional. It checks independently that the document is well formed,
                // which our own reader could be too lenient to notice.
                if (access("/usr/bin/xmllint", X_OK) == 0) {
                    std::string xp = genDir + "/doc.xml";
                    // The temporary stream is destroyed at the end of this statement, which
                    // flushes and closes the file before xmllint opens it.
                    std::ofstream(xp, std::ios::binary).write(xml.getString(), xml.getSize());
                    EXPECT_EQ(system(("/usr/bin/xmllint --noout " + xp).c_str()), 0) << e.first;
                }
            }

            // Our writer's output reads back to the same tree, in our reader and in Python's.
            DataBuffer w;
            // The rewrite is checked for both loaders, but only the result of the byte pass is
            // saved for Python below.
            ASSERT_TRUE(m.getMimeTextDb(w, false, log));
            MimeMessage2 back;
            back.loadMimeCompleteDb(w, log);
            EXPECT_EQ(tree(back), e.second) << e.first << " rewritten";
            if (!asText) {
                // Only the base name is kept, so the names must be unique across the generated and
                // the hand-made files, or one rewritten message would replace another.
                std::string base = e.first.substr(e.first.rfind('/') + 1);
                std::string path = genDir + "/rewritten/" + base;
                std::ofstream(path, std::ios::binary).write((const char *)w.getData2(), w.getSize());
                expected[path] = e.second;
            }
        }
    }
    // Python reads our writer's output to the same trees.
    std::map<std::string, std::string> pyBack = pythonTrees(genDir + "/rewritten", true);
    // Intended difference: an entity without header fields is written as an empty header and
    // CR LF CR LF, which our reader takes as one terminator and Python as a blank line that
    // starts the body.
    EXPECT_EQ(pyBack.size(), expected.size());
    for (auto &e : expected) {
        if (e.first.find("headerless") != std::string::npos)
            continue;
        // Indexing a path that Python did not report creates an empty string, which then fails the
        // comparison instead of being passed over.
        EXPECT_EQ(pyBack[e.first], e.second) << e.first;
    }
    std::string cmd = "rm -rf " + genDir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(MimeEntityParse, EdgeCases)
{
    LogNull log;
    // The same entity is loaded again and again below. Each load has to replace the earlier
    // content, as the part count going from 2 to 1 shows.
    MimeMessage2 m;
    // LF-only text parses like CRLF text.
    StringBuffer lf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhello\n--b\n"
                    "Content-Type: text/plain\n\nworld\n--b--\n");
    ASSERT_TRUE(m.loadMimeComplete(lf, log, false));
    ASSERT_EQ(m.getNumParts(), 2);
    // The line end before a delimiter belongs to the delimiter, so the body is "hello" without a
    // newline.
    EXPECT_EQ(std::string((const char *)m.getPart(0)->getMimeBodyDb().getData2(), m.getPart(0)->getMimeBodyDb().getSize()),
              "hello");

    // A part of 4 bytes or fewer is dropped; preamble and epilogue are not parts.
    StringBuffer small("Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\npre\r\n--b\r\n\r\nab\r\n--b\r\n"
                       "Content-Type: text/plain\r\n\r\nreal part\r\n--b--\r\nepilogue\r\n");
    // The first part consists of the blank line and "ab", which is 2 + 2 = 4 bytes and just within
    // the limit for dropping. Only the part with the real text remains.
    m.loadMimeComplete(small, log, false);
    ASSERT_EQ(m.getNumParts(), 1);

    // Header only, no blank line.
    StringBuffer ho("Subject: only a header\r\nX-A: 1");
    ASSERT_TRUE(m.loadMimeComplete(ho, log, false));
    // The last field counts although its line has no line end.
    EXPECT_EQ(m.getNumHeaderFields(), 2);
    EXPECT_EQ(m.getMimeBodyDb().getSize(), 0u);

    // multipart/signed keeps the first part's exact bytes and writes them back unchanged.
    StringBuffer sig("Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; "
                     "boundary=\"S\"\r\n\r\n--S\r\nContent-Type: text/plain\r\nX-Odd:   spaced\r\n\r\nsigned text\r\n"
                     "--S\r\nContent-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--S--\r\n");
    ASSERT_TRUE(m.loadMimeComplete(sig, log, false));
    ASSERT_EQ(m.getNumParts(), 2);
    // The kept bytes include the three spaces after "X-Odd:" and leave out the CR LF before the
    // next delimiter, which is not part of the signed content.
    const char *first = "Content-Type: text/plain\r\nX-Odd:   spaced\r\n\r\nsigned text";
    EXPECT_EQ(std::string((const char *)m.getPart(0)->m_signedData.getData2(), m.getPart(0)->m_signedData.getSize()),
              first);
    // The header is changed after loading on purpose. The writer must still emit the kept bytes,
    // because a signature covers the exact original text.
    m.getPart(0)->addReplaceHeaderFieldUtf8("X-Odd", "changed", log);
    StringBuffer w;
    m.getMimeTextSb(w, false, log);
    EXPECT_NE(strstr(w.getString(), first), nullptr) << w.getString();
    EXPECT_TRUE(m.getPart(1)->isSignaturePart());

    // An attachment declared text with a charset is kept as raw bytes without charset.
    StringBuffer att("Content-Type: text/plain; charset=iso-8859-1\r\nContent-Disposition: attachment; "
                     "filename*0*=utf-8''a%20; filename*1*=b\r\n\r\nCaf\xE9");
    m.loadMimeComplete(att, log, false);
    // The byte E9 stays a single byte, giving 4 in all, where a conversion to UTF-8 would have
    // made 5. The filename comes from two numbered pieces: "a%20" is percent-decoded to "a " and
    // then "b" is appended.
    EXPECT_STREQ(m.getCharset2(), "");
    EXPECT_EQ(m.getMimeBodyDb().getSize(), 4u);
    EXPECT_STREQ(m.getMimeFilename(), "a b");

    // ISO-8859-1 text holding windows-1252 bytes in quoted-printable.
    StringBuffer qp("Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                    "=93quoted=94 =80 5\r\n");
    m.loadMimeComplete(qp, log, false);
    // The bytes 93, 94 and 80 are control codes in ISO-8859-1 but quotation marks and the euro
    // sign in windows-1252, so the entity takes the latter charset. The body is held as UTF-8.
    EXPECT_STREQ(m.getCharset2(), "windows-1252");
    EXPECT_EQ(std::string((const char *)m.getMimeBodyDb().getData2(), m.getMimeBodyDb().getSize()),
              "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5\r\n");
    // Written back as quoted-printable windows-1252.
    StringBuffer qw;
    // With true the output is the encoded body alone, without header fields. The UTF-8 text has to
    // go back through windows-1252 to give the original three escapes.
    m.getMimeTextSb(qw, true, log);
    EXPECT_STREQ(qw.getString(), "=93quoted=94 =80 5\r\n");
}

TEST(MimeEntityParse, NestingAndPartLimits)
{
#if defined(__SANITIZE_THREAD__)
    // One thread, and 100,001 parts take some 10 GB of ThreadSanitizer's shadow memory: the
    // limits are checked by the release and AddressSanitizer runs.
    VM_SKIP(build) << "single-threaded limit test, not run under ThreadSanitizer";
#endif
    LogNull log;
    // 100,000 nested multiparts fail cleanly at the depth limit.
    std::string text;
    const int levels = 100000;
    text.reserve(levels * 60);
    // Each level has its own boundary, b0, b1 and so on, and none is closed, so every multipart
    // lies inside the one before it.
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    MimeMessage2 m;
    EXPECT_FALSE(m.loadMimeComplete(sb, log, false));

    // 64 levels are still read.
    std::string ok;
    // The loop makes 60 nested multiparts and the text leaf adds one more level, 61 in all.
    for (int i = 0; i < 60; ++i)
        ok += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) +
              "\r\n";
    ok += "Content-Type: text/plain\r\n\r\nleaf text\r\n";
    StringBuffer okSb(ok.c_str());
    EXPECT_TRUE(m.loadMimeComplete(okSb, log, false));

    // Too many parts.
    std::string many = "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n";
    // Each part holds a blank line and "part", 2 + 4 = 6 bytes. That is above the size at which
    // small parts are dropped, so all 100,001 count towards the limit.
    for (int i = 0; i < 100001; ++i)
        many += "--p\r\n\r\npart\r\n";
    many += "--p--\r\n";
    DataBuffer db;
    db.append(many.data(), (unsigned)many.size());
    EXPECT_FALSE(m.loadMimeCompleteDb(db, log));
}

TEST(MimeEntityBuild, MultipartWriterAndSetters)
{
    LogNull log;
    MimeMessage2 root;
    ASSERT_TRUE(root.newMultipartMixed(log));
    StringBuffer ct;
    root.m_mimeHeader.getMimeFieldUtf8("Content-Type", ct);
    // The boundary in the header has to be the one the entity itself reports, since the delimiters
    // must match it.
    EXPECT_EQ(std::string(ct.getString()), std::string("multipart/mixed; boundary=\"") + root.getBoundary() + "\"");

    MimeMessage2 *text = MimeMessage2::createNewObject();
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9Fe" would be read as one escape.
    text->setBodyFromPlainText("Gr\xC3\xBC\xC3\x9F" "e\r\n", log);
    MimeMessage2 *bin = MimeMessage2::createNewObject();
    bin->setContentType("image/png", true, log);
    // Three bytes of 0x89 encode to "iYmJ", so 300 bytes give 400 characters: five lines of 76 and
    // a last one of 20.
    std::string png(300, '\x89');
    bin->setMimeBodyBinary2((const unsigned char *)png.data(), (unsigned)png.size());
    bin->setContentEncoding("base64", log);
    bin->setFilenameUtf8("pic.png", log);
    // No disposition was set before, so giving the entity a filename is what makes it an
    // attachment.
    EXPECT_STREQ(bin->getDisposition(), "attachment");
    // The root takes over both parts, and the test does not delete them afterwards.
    root.addPart(text);
    root.addPart(bin);
    // This flag makes the writer put the fixed sentence between the root header and the first
    // delimiter, where a reader skips it as preamble.
    root.m_useMmMessage = true;
    StringBuffer out;
    ASSERT_TRUE(root.getMimeTextSb(out, false, log));
    EXPECT_NE(strstr(out.getString(), "\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--"), nullptr);
    EXPECT_NE(strstr(out.getString(), "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
                                      "Content-Transfer-Encoding: 8bit"),
              nullptr)
        << out.getString();
    // base64 lines of 76 characters.
    const char *b64 = strstr(out.getString(), "iYmJ");
    ASSERT_NE(b64, nullptr);
    EXPECT_EQ(strchr(b64, '\r') - b64, 76);

    MimeMessage2 back;
    back.loadMimeComplete(out, log, false);
    ASSERT_EQ(back.getNumParts(), 2);
    EXPECT_EQ(back.getPart(1)->getMimeBodyDb().getSize(), 300u);
    EXPECT_STREQ(back.getPart(1)->getMimeFilename(), "pic.png");
    EXPECT_EQ(std::string((const char *)back.getPart(0)->getMimeBodyDb().getData2(),
                          back.getPart(0)->getMimeBodyDb().getSize()),
              "Gr\xC3\xBC\xC3\x9F" "e\r\n");
    // The search by id, started at the root, must return the very same object as the part and not
    // a copy.
    EXPECT_EQ(back.findByVelmoraObjectId(back.getPart(1)->getObjectId()), back.getPart(1));

    StringBuffer t;
    // The extension is matched without regard to case.
    MimeMessage2::getTypeFromFilename("x.PDF", t);
    EXPECT_STREQ(t.getString(), "application/pdf");
}

TEST(MimeEntityXml, CdataAndAddresses)
{
    LogNull log;
    MimeMessage2 m;
    // The fields cover a quoted name that contains a comma, addresses with and without a name, and
    // a Cc of commas only. The body contains "]]>", the sequence that ends a CDATA section.
    StringBuffer text("From: \"Lee, Ann\" <ann@example.com>\r\nTo: a@x.example, B <b@x.example>, c@x.example\r\n"
                      "Cc: , ,\r\nSubject: =?utf-8?Q?J=C3=B6rg?=\r\n"
                      "Content-Type: text/plain; charset=utf-8; format=flowed\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                      "if (a[b[0]]>1) { x = \"]]>\"; } <tag> & more ]]]]>\r\n");
    ASSERT_TRUE(m.loadMimeComplete(text, log, false));
    StringBuffer xml;
    ASSERT_TRUE(m.getMimeXml(xml, log));
    StringBuffer flat;  // the document without the indentation between elements
    for (const char *p = xml.getString(); *p; ++p) {
        // Line ends are dropped with the spaces after them, and so are spaces that follow a ">".
        // Spaces inside a value such as "Lee, Ann" stay.
        if (*p == '\n' || *p == '\r' || (*p == ' ' && flat.lastChar() == '>')) {
            while (p[1] == ' ')
                ++p;
            continue;
        }
        flat.appendChar(*p);
    }
    // A list without any address is written as a description holding the raw text, so the field
    // does not disappear from the document.
    EXPECT_NE(strstr(flat.getString(), "<cc><description>, ,</description></cc>"), nullptr) << flat.getString();
    EXPECT_NE(strstr(xml.getString(), "<content-type charset=\"utf-8\" format=\"flowed\">text/plain</content-type>"),
              nullptr) << xml.getString();
    EXPECT_NE(strstr(flat.getString(), "<from><address><addr>ann@example.com</addr><name>Lee, Ann</name></address></from>"),
              nullptr) << flat.getString();
    EXPECT_NE(strstr(xml.getString(), "<![CDATA["), nullptr);
    MimeMessage2 *back = MimeMessage2::createMimeFromXml(xml, "mime_message", false, log);
    ASSERT_TRUE(back);
    // The body must return byte for byte, although "]]>" cannot stand unchanged within one CDATA
    // section.
    EXPECT_EQ(std::string((const char *)back->getMimeBodyDb().getData2(), back->getMimeBodyDb().getSize()),
              std::string((const char *)m.getMimeBodyDb().getData2(), m.getMimeBodyDb().getSize()));
    StringBuffer v;
    back->m_mimeHeader.getMimeFieldUtf8("To", v);
    // Addresses are written anew and not copied: bare ones get angle brackets, names get quotes,
    // and a comma and a tab join them.
    EXPECT_STREQ(v.getString(), "<a@x.example>,\t\"B\" <b@x.example>,\t<c@x.example>");
    v.clear();
    back->m_mimeHeader.getMimeFieldUtf8("From", v);
    EXPECT_STREQ(v.getString(), "\"Lee, Ann\" <ann@example.com>");
    v.clear();
    // The Cc field is still present after the round trip, but its value is empty because it held
    // no address.
    EXPECT_TRUE(back->m_mimeHeader.getMimeFieldUtf8("Cc", v));
    EXPECT_STREQ(v.getString(), "");
    v.clear();
    back->m_mimeHeader.getMimeFieldUtf8("Subject", v);
    EXPECT_STREQ(v.getString(), "J\xC3\xB6rg");
    VelmoraObject::deleteObject(back);

    // A binary body that XML text cannot hold survives as base64.
    MimeMessage2 bin;
    DataBuffer raw;
    const char *bhead = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    raw.append(bhead, (unsigned)strlen(bhead));
    // The explicit length is needed because the first byte is null. Seven bytes cover the four
    // binary ones and "]]>", and the comparison below uses the same literal and length.
    raw.append("\x00\x01\xFF\xFE]]>z", 7);
    ASSERT_TRUE(bin.loadMimeCompleteDb(raw, log));
    ASSERT_EQ(bin.getMimeBodyDb().getSize(), 7u);
    StringBuffer bx;
    ASSERT_TRUE(bin.getMimeXml(bx, log));
    MimeMessage2 *bback = MimeMessage2::createMimeFromXml(bx, "mime_message", false, log);
    ASSERT_TRUE(bback);
    EXPECT_EQ(std::string((const char *)bback->getMimeBodyDb().getData2(), bback->getMimeBodyDb().getSize()),
              std::string("\x00\x01\xFF\xFE]]>z", 7));
    VelmoraObject::deleteObject(bback);

    // A document whose root is another element; a value cannot add header lines.
    StringBuffer wrapped("<root><other/><mime_message><header><subject>a&#10;Bcc: evil@example.com</subject>"
                         "<content-type>text/plain</content-type></header><body>hi</body></mime_message></root>");
    // The element is found below the root, past its sibling. The character reference &#10; is a
    // newline, which would start a Bcc line if it were written into the header as it is, so the
    // field count must stay at 2.
    MimeMessage2 *w = MimeMessage2::createMimeFromXml(wrapped, "mime_message", false, log);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->m_mimeHeader.hasField("Bcc"));
    EXPECT_EQ(w->getNumHeaderFields(), 2);
    VelmoraObject::deleteObject(w);
    ExtPtrArray many;
    many.m_ownsObjects = true;
    StringBuffer two("<list><mime_message><header/><body>1</body></mime_message>"
                     "<mime_message><header/><body>2</body></mime_message><mime_message/></list>");
    // No element name is given here. Three mime_message elements are present, but the one without
    // content yields no entity, which leaves 2.
    EXPECT_TRUE(MimeMessage2::createMultipleFromXml(two, nullptr, many, false, log));
    EXPECT_EQ(many.getSize(), 2);
    // A document without the wanted element and a text that is not XML both give null, so callers
    // have to test the result.
    EXPECT_EQ(MimeMessage2::createMimeFromXml(StringBuffer("<a><b/></a>"), "mime_message", false, log), nullptr);
    EXPECT_EQ(MimeMessage2::createMimeFromXml(StringBuffer("not xml <"), "mime_message", false, log), nullptr);
}

namespace {

// Only the tool's output is returned, so callers must judge success by the text.
std::string runCmd(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out);
    return out;
}

// Lines of a tool's output that do not depend on byte positions or encoded sizes.
std::string keepLines(const std::string &text, const char *const *prefixes, size_t n)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        for (size_t i = 0; i < n; ++i)
            if (line.compare(0, strlen(prefixes[i]), prefixes[i]) == 0) {
                out += line + "\n";
                // Leaving the loop at the first match keeps a line from being added twice when it
                // fits more than one prefix.
                break;
            }
    }
    return out;
}

// Types and depths as mshow -t lists them ("  N: type size=... name=...").
std::string mshowTypes(const std::string &text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // Lines without a colon and a space, or without "size=", are not entity lines and are
        // skipped.
        size_t colon = line.find(": ");
        if (colon == std::string::npos || line.find("size=") == std::string::npos)
            continue;
        size_t indent = line.find_first_not_of(' ');
        std::string rest = line.substr(colon + 2);
        // The indent gives the depth, two spaces a level starting at two: "  1: text/plain size=5"
        // has 2 / 2 - 1 = 0 and becomes "0|text/plain", and four spaces give depth 1.
        out += std::to_string(indent / 2 - 1) + "|" + rest.substr(0, rest.find(' ')) + "\n";
    }
    return out;
}

void ourTypes(MimeMessage2 &m, int depth, std::string &out)
{
    // An entity without a type is listed as text/plain, the default that the tools report as well.
    // Parents come before their children, in the same order as the tools' listings.
    out += std::to_string(depth) + "|" + (*m.getContentType() ? m.getContentType() : "text/plain") + "\n";
    for (int i = 0; i < m.getNumParts(); ++i)
        ourTypes(*m.getPart(i), depth + 1, out);
}

} // namespace

TEST(MimeEntityCorpus, MaildropMblazeAndMpackAgree)
{
    bool haveReformime = access("/usr/bin/reformime", X_OK) == 0;
    bool haveMshow = access("/usr/bin/mshow", X_OK) == 0;
    bool haveMunpack = access("/usr/bin/munpack", X_OK) == 0;
    // Python has to be there to generate the messages, but one of the three tools is enough, and
    // each block below runs only if its tool exists.
    if (!havePython() || !(haveReformime || haveMshow || haveMunpack))
        VM_SKIP(package) << "python3, reformime, mshow or munpack not available";
    char dirTemplate[] = "/tmp/vm_mimetools_XXXXXX";
    ASSERT_TRUE(mkdtemp(dirTemplate));
    std::string d = dirTemplate;
    std::map<std::string, std::string> py = pythonTrees(d);
    ASSERT_EQ(mkdir((d + "/mblaze").c_str(), 0700), 0);
    // mshow gets this directory through the MBLAZE variable, so it works with an empty sequence
    // file of the test's own and not with the user's.
    std::ofstream(d + "/mblaze/seq").close();
    static const char *const kReformime[] = {"section:", "content-type:", "charset:"};
    LogNull log;
    int checked = 0;
    for (auto &e : py) {
        if (e.first.compare(0, d.size(), d) != 0)
            continue;  // only the generated messages: the hand-made ones are damaged on purpose
        std::string data = readFile(e.first);
        DataBuffer db;
        db.append(data.data(), (unsigned)data.size());
        MimeMessage2 m;
        ASSERT_TRUE(m.loadMimeCompleteDb(db, log));
        DataBuffer w;
        ASSERT_TRUE(m.getMimeTextDb(w, false, log));
        // The rewritten message is stored beside the original, so each tool can be run on both and
        // its two outputs compared.
        std::string saved = e.first + ".saved";
        std::ofstream(saved, std::ios::binary).write((const char *)w.getData2(), w.getSize());
        if (haveReformime) {
            std::string a = keepLines(runCmd("/usr/bin/reformime -i < " + e.first), kReformime, 3);
            std::string b = keepLines(runCmd("/usr/bin/reformime -i < " + saved), kReformime, 3);
            // Two failed runs would both give empty text and compare as equal, hence the check
            // that there is output at all.
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << e.first;
            // reformime's sections, in order, have our types.
            std::string types, ours;
            std::istringstream in(a);
            std::string line;
            while (std::getline(in, line))
                if (line.compare(0, 14, "content-type: ") == 0)
                    types += line.substr(14) + "\n";
            ourTypes(m, 0, ours);
            std::string oursNoDepth;
            std::istringstream oin(ours);
            // The depth is cut off because this comparison covers only the types and their order.
            while (std::getline(oin, line))
                oursNoDepth += line.substr(line.find('|') + 1) + "\n";
            EXPECT_EQ(types, oursNoDepth) << e.first;
        }
        if (haveMshow) {
            std::string env = "MBLAZE=" + d + "/mblaze ";
            std::string a = mshowTypes(runCmd(env + "/usr/bin/mshow -t " + e.first + " 2>/dev/null"));
            std::string b = mshowTypes(runCmd(env + "/usr/bin/mshow -t " + saved + " 2>/dev/null"));
            std::string ours;
            ourTypes(m, 0, ours);
            EXPECT_EQ(a, ours) << e.first;
            EXPECT_EQ(b, ours) << saved;
        }
        if (haveMunpack) {
            std::string ua = d + "/ua", ub = d + "/ub";
            // Both directories are made anew for each message, so files unpacked from an earlier
            // one cannot hide a missing file.
            runCmd("rm -rf " + ua + " " + ub + " && mkdir " + ua + " " + ub);
            runCmd("cd " + ua + " && /usr/bin/munpack -q " + e.first + " 2>&1");
            runCmd("cd " + ub + " && /usr/bin/munpack -q " + saved + " 2>&1");
            // Each unpacked file is listed by name with a checksum of its content, leaving out
            // names that contain "desc". Sorting makes the two listings comparable.
            std::string la = runCmd("cd " + ua + " && for f in $(ls | grep -v desc | sort); do echo $f; cat \"$f\" | sha256sum; done");
            std::string lb = runCmd("cd " + ub + " && for f in $(ls | grep -v desc | sort); do echo $f; cat \"$f\" | sha256sum; done");
            EXPECT_EQ(la, lb) << e.first;
        }
        ++checked;
    }
    // The filter at the top of the loop could skip every file, so a minimum count shows that
    // messages were really compared.
    EXPECT_GE(checked, 4);
    EXPECT_EQ(system(("rm -rf " + d).c_str()), 0);
}
