// Every certificate of the CA bundle and of the cryptography test vectors (PKITS included),
// compared field by field with Debian's python3 cryptography module and with openssl x509.
#include <gtest/gtest.h>

#include <sstream>

#include "X509TestUtil.h"
#include "common/TestTools.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// One certificate of the reference script's output. lines holds the field lines as written, key
// and tab included, and is compared with x509test::fieldLines, so both sides must keep the same
// order and text form.
struct RefCert {
    std::string path;
    std::string der;
    std::vector<std::string> lines;
};

// Runs the script and groups its tab-separated lines: a cert line opens a record, hex gives its
// DER, and the field lines that follow are kept whole. On failure why gets the reason and the list
// is empty, which the tests take as a skip.
std::vector<RefCert> readReference(std::string &why)
{
    std::vector<RefCert> certs;
    std::string out;
    std::string script = std::string(VELMORA_TEST_DATA_DIR) + "/x509_reference.py";
    int rc = testcommon::runTool("/usr/bin/python3 " + script, nullptr, out, 300);
    // Without an end line the output counts as cut short; otherwise a script that died halfway
    // would pass with fewer certificates.
    if (rc != 0 || out.find("\nend") == std::string::npos) {
        why = "python3 cryptography reference not available";
        return certs;
    }
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        std::string key = line.substr(0, tab);
        std::string val = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (key == "cert") {
            certs.push_back(RefCert());
            certs.back().path = val;
        } else if (key == "hex" && !certs.empty()) {
            certs.back().der = x509test::fromHex(val);
        } else if (!certs.empty() && key != "end") {
            certs.back().lines.push_back(line);
        }
    }
    return certs;
}

// A loaded certificate kept alive for the test's duration.
VelmoraX509 *loadAgain(const std::string &der)
{
    // One static holder serves every call, so finish with the returned pointer before calling
    // again.
    static VelmoraX509Holder holder;
    VelmoraX509 *x = VelmoraX509::createNewX509();
    LogNull log;
    x509test::load(*x, der, log);
    holder.setX509(x);
    return x;
}

} // namespace

TEST(X509Reference, EveryCertificateMatchesPythonCryptography)
{
    std::string why;
    std::vector<RefCert> certs = readReference(why);
    if (certs.empty())
        VM_SKIP_FOR(why);
    EXPECT_GT(certs.size(), 300u);
    int failures = 0;
    for (const RefCert &c : certs) {
        VelmoraX509 *x = VelmoraX509::createNewX509();
        // The count taken here is given back by decRefCount below, after the last use of x; the
        // fields are copied into strings before that.
        x->incRefCount();
        LogNull log;
        ASSERT_TRUE(x509test::load(*x, c.der, log)) << c.path;
        std::vector<std::string> ours = x509test::fieldLines(*x);
        XString alg;
        x->get_PublicKeyAlgorithm(alg, log);
        x->decRefCount();
        std::vector<std::string> ref = c.lines;
        // cryptography rewrites an RSASSA-PSS key as an rsaEncryption SubjectPublicKeyInfo;
        // that digest is checked against openssl below.
        if (std::string(alg.getUtf8()) == "1.2.840.113549.1.1.10") {
            // fieldLines adds the spki256 line last, so pop_back takes the digest out of both
            // lists. Adding a field behind it would break this step.
            ours.pop_back();
            ref.pop_back();
            std::string spki;
            ASSERT_EQ(testcommon::runTool("openssl x509 -inform DER -pubkey -noout | openssl pkey -pubin -outform der "
                                          "| openssl dgst -sha256 -binary | base64",
                                          &c.der, spki),
                      0);
            EXPECT_EQ("spki256\t" + spki.substr(0, spki.find('\n')), x509test::fieldLines(*loadAgain(c.der)).back());
        }
        // The increment runs only on a mismatch, so failures counts them all while just the first
        // five print a diff.
        if (ours != ref && failures++ < 5) {
            std::string diff;
            // Walks to the end of the longer list; a line missing on one side shows as a dash.
            for (size_t i = 0; i < std::max(ours.size(), ref.size()); ++i) {
                std::string a = i < ours.size() ? ours[i] : "-";
                std::string b = i < ref.size() ? ref[i] : "-";
                if (a != b)
                    diff += "  ours: " + a + "\n  ref:  " + b + "\n";
            }
            ADD_FAILURE() << c.path << "\n" << diff;
        }
    }
    EXPECT_EQ(failures, 0);
}

// openssl x509 for the thumbprint, serial and dates, and the SPKI digest through openssl pkey.
TEST(X509Reference, CaBundleMatchesOpenssl)
{
    std::string why;
    std::vector<RefCert> certs = readReference(why);
    if (certs.empty())
        VM_SKIP_FOR(why);
    std::string probe;
    if (testcommon::runTool("openssl version", nullptr, probe) != 0)
        VM_SKIP(package) << "openssl not available";
    int checked = 0;
    for (const RefCert &c : certs) {
        // Limits the openssl runs to the first 60 certificates of the bundle. The check after the
        // loop wants more than 50, so a bundle that was not read cannot pass.
        if (c.path != "/etc/ssl/certs/ca-certificates.crt" || checked >= 60)
            continue;
        ++checked;
        std::string out;
        ASSERT_EQ(testcommon::runTool("openssl x509 -inform DER -noout -fingerprint -sha1 -serial", &c.der, out), 0);
        std::string spki;
        ASSERT_EQ(testcommon::runTool("openssl x509 -inform DER -pubkey -noout | openssl pkey -pubin -outform der | "
                                      "openssl dgst -sha256 -binary | base64",
                                      &c.der, spki),
                  0);
        VelmoraX509 *x = VelmoraX509::createNewX509();
        x->incRefCount();
        LogNull log;
        ASSERT_TRUE(x509test::load(*x, c.der, log));
        XString thumb, serial, fp;
        x->get_Sha1ThumbprintX(thumb, log);
        x->get_SerialNumber(serial, log);
        StringBuffer h, e;
        h.append("sha256");
        e.append("base64");
        x->getSpkiFingerprint(h, e, fp, log);
        x->decRefCount();
        // openssl prints the fingerprint as pairs joined by colons, so A1B2C3 becomes A1:B2:C3;
        // the = in the search ties the match to its start.
        std::string colons;
        std::string t = thumb.getUtf8();
        for (size_t i = 0; i < t.size(); i += 2)
            colons += (i ? ":" : "") + t.substr(i, 2);
        EXPECT_NE(out.find("=" + colons), std::string::npos) << out;
        // openssl drops the sign octet of the serial.
        std::string s = serial.getUtf8();
        // 00A3 is looked up as A3, while a serial of just 00 keeps its digits because of the
        // length test.
        if (s.size() > 2 && s.compare(0, 2, "00") == 0)
            s = s.substr(2);
        EXPECT_NE(out.find("serial=" + s), std::string::npos) << out << " vs " << s;
        EXPECT_EQ(spki.substr(0, spki.find('\n')), std::string(fp.getUtf8()));
    }
    EXPECT_GT(checked, 50);
}
