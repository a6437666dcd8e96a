// Content setters, conversions, the structure text and saving attachments.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mime/MimeMessage2.h"

using namespace velmora;

namespace {

// Reads the field from the header, not from the members of the entity. Tests use it to see whether
// a setter also updated the header.
std::string field(const MimeMessage2 &m, const char *name)
{
    StringBuffer v;
    m.m_mimeHeader.getMimeFieldUtf8(name, v);
    return v.getString();
}

// One text part with an 8-bit byte, one binary part, and an image whose file name is just a
// directory. The literal contains a NUL in the binary part, so strlen measures it only up to
// there.
const char *kMsg = "Bcc: a@x.example, =?utf-8?Q?B=C3=B6?= <b@x.example>\r\n"
                   "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
                   "--M\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xE9\r\n"
                   "--M\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n"
                   "Content-Disposition: attachment; filename=\"../../etc/evil.bin\"\r\n\r\n\x01\x02\xFF\xFE\x00z\r\n"
                   "--M\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"dir/\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
                   "--M--\r\n";

} // namespace

// Works on one parsed message step by step, then on fresh ones for the setters. The structure text
// at the end is taken from the first message again, after its conversions.
TEST(MimeEntityEdit, SettersAndConversions)
{
    LogNull log;
    MimeMessage2 m;
    ASSERT_TRUE(m.loadMimeCompleteDb(
        [] {
            DataBuffer d;
            // strlen stops at the NUL, so this piece ends behind the bytes FF FE; the next append
            // goes on from "z".
            d.append(kMsg, (unsigned)(strlen(kMsg) + 0));
            // the binary part holds a NUL: append the rest after it
            const char *rest = "z\r\n--M\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"dir/\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n--M--\r\n";
            d.append(rest, (unsigned)strlen(rest));
            return d;
        }(),
        log));
    // An ASSERT, because the parts are fetched by index below.
    ASSERT_EQ(m.getNumParts(), 3);

    ExtPtrArray bcc;
    bcc.m_ownsObjects = true;
    EXPECT_TRUE(m.getAndRemoveBccAddresses(bcc, log));
    // Both addresses of the one field are returned, the plain one and the one with an encoded
    // name, and the field itself is gone afterwards.
    EXPECT_EQ(bcc.getSize(), 2);
    EXPECT_FALSE(m.m_mimeHeader.hasField("Bcc"));

    MimeMessage2 *text = m.getPart(0);
    // The content type decides the encoding: text becomes quoted-printable, the octet-stream part
    // below base64. The member and the header field change together.
    text->convert8Bit(log);
    EXPECT_STREQ(text->getContentEncoding(), "quoted-printable");
    EXPECT_EQ(field(*text, "Content-Transfer-Encoding"), "quoted-printable");
    StringBuffer body;
    text->getMimeTextSb(body, true, log);
    // The body is read in its encoded form. A single =E9 shows that it is still iso-8859-1; UTF-8
    // would give =C3=A9.
    EXPECT_STREQ(body.getString(), "Caf=E9");
    MimeMessage2 *bin = m.getPart(1);
    bin->convert8Bit(log);
    EXPECT_STREQ(bin->getContentEncoding(), "base64");

    // Binary-safe conversion and its undo.
    MimeMessage2 raw;
    // This entity has no Content-Transfer-Encoding to begin with, so the undo has to remove the
    // field again and not merely change its value.
    raw.loadMimeComplete(StringBuffer("Content-Type: application/octet-stream\r\n\r\n\xFF\xFE"), log, false);
    raw.makeBinarySafeForString(log);
    EXPECT_STREQ(raw.getContentEncoding(), "base64");
    raw.restoreBinarySafeForString(log);
    EXPECT_STREQ(raw.getContentEncoding(), "");
    EXPECT_FALSE(raw.m_mimeHeader.hasField("Content-Transfer-Encoding"));

    // Setters keep the field in step.
    MimeMessage2 s;
    // Arguments passed as null add no parameter to the field.
    s.setContentType("application/pkcs7-mime", "smime.p7m", nullptr, nullptr, nullptr, "enveloped-data", nullptr, log);
    EXPECT_EQ(field(s, "Content-Type"), "application/pkcs7-mime; name=\"smime.p7m\"; smime-type=enveloped-data");
    s.setNameUtf8("other.p7m", log);
    // An empty string removes the parameter, as the next comparison shows; setDisposition further
    // down treats it the same way and drops the whole field.
    s.setSMimeType("", log);
    EXPECT_EQ(field(s, "Content-Type"), "application/pkcs7-mime; name=\"other.p7m\"");
    // Setting and clearing the charset has to lead back to exactly the field from before.
    s.setCharset("utf-8", log);
    s.clearCharset(log);
    EXPECT_EQ(field(s, "Content-Type"), "application/pkcs7-mime; name=\"other.p7m\"");
    // No disposition was set, so the field is created as an attachment. The quotes are escaped in
    // the header, while getMimeFilename returns the plain name.
    s.setFilenameUtf8("a \"b\".txt", log);
    EXPECT_EQ(field(s, "Content-Disposition"), "attachment; filename=\"a \\\"b\\\".txt\"");
    EXPECT_STREQ(s.getMimeFilename(), "a \"b\".txt");
    s.setDisposition("inline", log);
    EXPECT_STREQ(s.getDisposition(), "inline");
    s.setDisposition("", log);
    EXPECT_FALSE(s.m_mimeHeader.hasField("Content-Disposition"));
    s.addHeaderFieldUtf8("X-A", "1", false, log);
    s.addHeaderFieldUtf8("X-A", "2", false, log);
    // Content-Type and two X-A fields: the second X-A did not replace the first, and
    // Content-Disposition no longer counts.
    EXPECT_EQ(s.getNumHeaderFields(), 3);

    MimeMessage2 rep;
    rep.newMultipartReport("Delivery-Status", log);
    // The boundary is generated, so only the 58 characters in front of its value can be compared.
    // The report type was passed in mixed case and is written in lower case.
    EXPECT_EQ(field(rep, "Content-Type").compare(0, 58, "multipart/report; report-type=\"delivery-status\"; boundary="), 0);

    StringBuffer st;
    // The first argument selects tags (1) or plain lines (0), the second the starting indent.
    // Parts stand 4 columns deeper than their parent: from 0 to 4 here, from 2 to 6 in the plain
    // form. In tags the "/" of a type becomes "-".
    m.getMimeStructure(1, 0, st);
    EXPECT_STREQ(st.getString(), "<multipart-mixed>\r\n    <text-plain />\r\n    <application-octet-stream />\r\n"
                                 "    <image-gif />\r\n</multipart-mixed>\r\n");
    st.clear();
    m.getMimeStructure(0, 2, st);
    EXPECT_STREQ(st.getString(), "  multipart/mixed\r\n      text/plain\r\n      application/octet-stream\r\n      image/gif\r\n");
}

// Four parts give three files, because the last part has no file name and is passed over. File
// names from the message must not lead out of the target directory.
TEST(MimeEntityEdit, PartsToFiles)
{
    LogNull log;
    MimeMessage2 m;
    StringBuffer text("Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
                      "--M\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Disposition: inline; filename=\"note.txt\"\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9\r\n"
                      "--M\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Disposition: attachment; filename=\"../../etc/evil.bin\"\r\n\r\nbytes\r\n"
                      "--M\r\nContent-Type: image/gif\r\nContent-Disposition: attachment; filename=\"dir/\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
                      "--M\r\nContent-Type: text/plain\r\n\r\nno file name\r\n--M--\r\n");
    ASSERT_TRUE(m.loadMimeComplete(text, log, false));
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dirT[] = "/tmp/vm_parts_XXXXXX";
    ASSERT_TRUE(mkdtemp(dirT));
    ExtPtrArraySb paths;
    paths.m_ownsObjects = true;
    ASSERT_TRUE(m.extractPartsToFiles(paths, dirT, log));
    ASSERT_EQ(paths.getSize(), 3);
    std::string d = dirT;
    EXPECT_EQ(std::string(paths.strAt(0)), d + "/note.txt");
    EXPECT_EQ(std::string(paths.strAt(1)), d + "/evil.bin");  // directories stripped
    // Nothing is left of "dir/" once the directory is removed, so a name is made up from the
    // number 3.
    EXPECT_EQ(std::string(paths.strAt(2)), d + "/part_3.dat");
    std::ifstream in(d + "/note.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Caf\xE9");  // written in its own charset
    EXPECT_EQ(system(("rm -rf " + d).c_str()), 0);
}

// The body is held as UTF-8 and converted on the way in and out. The charset or code page given to
// each call names the other side of that conversion.
TEST(MimeEntityEdit, BodySettersAndGetters)
{
    LogNull log;
    MimeMessage2 m;
    _vmCharset latin;
    latin.setByName("windows-1252");
    // Decoding comes first, then the charset: =E9 becomes one windows-1252 byte and is stored as
    // C3 A9. The blank written as =20 must survive in front of the line end.
    ASSERT_TRUE(m.setMimeBodyByEncoding_Careful("Quoted-Printable", StringBuffer("Caf=E9=20\r\n"), latin, true, log));
    EXPECT_EQ(std::string((const char *)m.getMimeBodyDb().getData2(), m.getMimeBodyDb().getSize()), "Caf\xC3\xA9 \r\n");
    ASSERT_TRUE(m.setMimeBodyByEncoding_Careful("8bit", StringBuffer("Caf\xE9"), latin, true, log));
    EXPECT_EQ(std::string((const char *)m.getMimeBodyDb().getData2(), m.getMimeBodyDb().getSize()), "Caf\xC3\xA9");
    // The body is turned into windows-1252 before it is escaped, which gives one %E9 and not
    // %C3%A9.
    ASSERT_TRUE(m.urlEncodeBody("windows-1252"));
    EXPECT_EQ(std::string((const char *)m.getMimeBodyDb().getData2(), m.getMimeBodyDb().getSize()), "Caf%E9");

    StringBuffer qp, b64;
    m.setMimeBodyString("\xC3\xA9t\xC3\xA9");
    // Code page 28591 is iso-8859-1, where both accented letters are one byte.
    m.getMimeBodyQP(qp, 28591);
    EXPECT_STREQ(qp.getString(), "=E9t=E9");
    // As UTF-8 the text has 5 bytes, hence 8 digits with one "=", followed by a CRLF.
    m.getMimeBodyBase64(b64, 65001);
    EXPECT_STREQ(b64.getString(), "w6l0w6k=\r\n");
    DataBuffer eight;
    m.getMimeBody8Bit(eight, 1252);
    // Two accented letters and a "t", one byte each in windows-1252; UTF-8 would need 5.
    EXPECT_EQ(eight.getSize(), 3u);

    MimeMessage2 mp;
    mp.newMultipartMixed(log);
    MimeMessage2 *p = MimeMessage2::createNewObject();
    p->setBodyFromPlainText("x", log);
    mp.addPart(p);
    // Turns on the notice for readers without MIME support, which has to come before the first
    // delimiter. The comparison below covers its 44 characters and two CRLFs, 48 in all.
    mp.setUseMmMessage(true);
    DataBuffer all;
    mp.getMimeBodyAll(all, log);
    std::string s((const char *)all.getData2(), all.getSize());
    EXPECT_EQ(s.compare(0, 48, "This is a multi-part message in MIME format.\r\n\r\n"), 0) << s;
    // The boundary is generated, so it is read back from mp to look for the closing delimiter.
    EXPECT_NE(s.find(std::string("--") + mp.getBoundary() + "--\r\n"), std::string::npos);
}
