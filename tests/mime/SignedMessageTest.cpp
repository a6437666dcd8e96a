// A detached S/MIME signature made by "openssl cms -sign" still verifies after our reader and
// writer have loaded and saved the message: the signed part is written back byte for byte.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mime/MimeMessage2.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string slurp(const std::string &path)
{
    // A missing file reads as an empty string, so the search in verified.txt below fails if
    // openssl wrote nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(SignedMessage, OpensslVerifiesAfterLoadAndSave)
{
    if (access("/usr/bin/openssl", X_OK) != 0)
        VM_SKIP(package) << "openssl not available";
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dirT[] = "/tmp/vm_cms_XXXXXX";
    ASSERT_TRUE(mkdtemp(dirT));
    std::string d = dirT;
    // The part has repeated blanks, trailing blanks and a tab line, so a writer that tidied its
    // header or text would change the digest. With -binary openssl signs the bytes of part.txt as
    // they are, without converting the text first.
    std::string setup = "cd " + d +
                        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                        "-subj '/CN=Velmora Test' >/dev/null 2>&1"
                        " && printf 'Content-Type: text/plain; charset=us-ascii\\r\\nX-Spacing:   kept  \\r\\n\\r\\n"
                        "Signed text with trailing spaces   \\r\\n\\tand a tab line.\\r\\n' > part.txt"
                        " && openssl cms -sign -binary -in part.txt -signer cert.pem -inkey key.pem -out signed.eml";
    ASSERT_EQ(system(setup.c_str()), 0);
    // The message is verified before our code touches it, so a failure further down comes from
    // loading or saving. The certificate is self-signed and therefore serves as its own CA file.
    ASSERT_EQ(system(("cd " + d + " && openssl cms -verify -in signed.eml -CAfile cert.pem -out /dev/null 2>/dev/null")
                         .c_str()),
              0);

    std::string text = slurp(d + "/signed.eml");
    LogNull log;
    // The first pass loads from a DataBuffer and the second from a StringBuffer, as both ways in
    // must keep the signed bytes.
    for (int asText = 0; asText < 2; ++asText) {
        MimeMessage2 m;
        if (asText) {
            StringBuffer sb;
            sb.appendN(text.data(), (unsigned)text.size());
            ASSERT_TRUE(m.loadMimeComplete(sb, log, false));
        } else {
            DataBuffer db;
            db.append(text.data(), (unsigned)text.size());
            ASSERT_TRUE(m.loadMimeCompleteDb(db, log));
        }
        ASSERT_TRUE(m.isMultipartSigned());
        ASSERT_EQ(m.getNumParts(), 2);
        EXPECT_TRUE(m.getPart(1)->isSignaturePart());
        // Header edits do not touch the signed bytes.
        m.addReplaceHeaderFieldUtf8("Subject", "saved by Velmora", log);
        // This edit goes to the signed part itself. The verification below can succeed only if the
        // saved message carries the bytes as loaded, not a header written anew with "changed".
        m.getPart(0)->addReplaceHeaderFieldUtf8("X-Spacing", "changed", log);
        DataBuffer out;
        ASSERT_TRUE(m.getMimeTextDb(out, false, log));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before openssl opens it.
        std::ofstream(d + "/saved.eml", std::ios::binary).write((const char *)out.getData2(), out.getSize());
        EXPECT_EQ(system(("cd " + d + " && openssl cms -verify -in saved.eml -CAfile cert.pem -out verified.txt 2>/dev/null")
                             .c_str()),
                  0)
            << std::string((const char *)out.getData2(), out.getSize());
        EXPECT_NE(slurp(d + "/verified.txt").find("Signed text with trailing spaces   "), std::string::npos);
    }
    EXPECT_EQ(system(("rm -rf " + d).c_str()), 0);
}
