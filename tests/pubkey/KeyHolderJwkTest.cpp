// JWKs written by the key holder (private and public, RSA, EC on P-256/P-384/P-521, Ed25519) are
// read by python3-jwcrypto, whose PEM export of the public key is the key we hold; the JWK
// thumbprint of RFC 7638 that jwcrypto computes equals the SHA-256 of our thumbprint form.
#include <gtest/gtest.h>

#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/Hash.h"
#include "crypto/ToolRunner.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::StringBuffer;
using velmora::XString;

// Generates one key per algorithm with openssl, writes it as JWK text through the key holder, and
// lets a short python3 script judge that text. The private and the public JWK of each key go
// through the same steps: jwcrypto parses the file, reports its kind and thumbprint, and exports a
// public PEM that is loaded back. The SubjectPublicKeyInfo DER taken right after the first load is
// the reference for both rounds.
TEST(KeyHolderJwkTest, JwcryptoReadsOurJwks)
{
    if (!tools::executable("/usr/bin/openssl") ||
        system("/usr/bin/python3 -c 'import jwcrypto' >/dev/null 2>&1") != 0)
        VM_SKIP(package) << "openssl or python3-jwcrypto missing";
    // The three curves differ in coordinate length: 32, 48 and 66 bytes, the last because 521 bits
    // do not fill whole bytes.
    const char *gens[] = {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256",
                          "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521",
                          "-algorithm ED25519"};
    for (const char *g : gens) {
        SCOPED_TRACE(g);
        tools::ScratchDir dir;
        const std::string d = dir.path();
        std::string out;
        ASSERT_TRUE(tools::run(std::string("openssl genpkey ") + g + " -out " + d + "/k.pem 2>&1", out)) << out;
        DataBuffer pem;
        ASSERT_TRUE(keyholdertest::readBin(d + "/k.pem", pem));
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(k.loadAnyFormat(true, pem, log)) << log.text;
        DataBuffer spki;
        ASSERT_TRUE(k.toPublicKeyDer(spki, log));
        StringBuffer priv, pub, thumb;
        ASSERT_TRUE(k.toPrivKeyJwk(priv, log)) << log.text;
        ASSERT_TRUE(k.toPubKeyJwk(false, pub, log)) << log.text;
        // The true argument selects the form that is hashed for the thumbprint. The hash is
        // compared exactly, so member order and spacing in this text matter, unlike in the
        // ordinary JWK above.
        ASSERT_TRUE(k.toPubKeyJwk(true, thumb, log)) << log.text;
        for (StringBuffer *j : {&priv, &pub}) {
            ASSERT_TRUE(tools::writeText(d + "/k.jwk", j->getString()));
            // The script prints the kind, a space and the thumbprint, which the checks below pick
            // out of out. The PEM is exported without private parts even for a private JWK, so
            // both rounds can be compared with spki.
            ASSERT_TRUE(tools::run("/usr/bin/python3 -c \"import sys; from jwcrypto import jwk; "
                                   "k = jwk.JWK.from_json(open(sys.argv[1]).read()); "
                                   "sys.stdout.write(('private ' if k.has_private else 'public ') + k.thumbprint() + '\\n'); "
                                   "open(sys.argv[2], 'wb').write(k.export_to_pem(private_key=False))\" " +
                                       d + "/k.jwk " + d + "/pub.pem 2>&1",
                                   out))
                << out << j->getString();
            EXPECT_EQ(out.substr(0, out.find(' ')), j == &priv ? "private" : "public") << out;
            DataBuffer pubPem;
            ASSERT_TRUE(keyholdertest::readBin(d + "/pub.pem", pubPem));
            _vmPublicKey back;
            ASSERT_TRUE(back.loadAnyFormat(false, pubPem, log)) << log.text;
            DataBuffer spki2;
            ASSERT_TRUE(back.toPublicKeyDer(spki2, log));
            EXPECT_TRUE(spki2.equals(spki));
            // RFC 7638 thumbprint: base64url of SHA-256 over our thumbprint form.
            unsigned char h[32];
            velmora::_vmHash::doHash(thumb.getString(), thumb.getSize(), 7, h);
            StringBuffer b64;
            velmora::ContentCoding::encodeBase64_noCrLf(h, 32, b64);
            std::string t = b64.getString();
            // Standard base64 becomes base64url: the two special characters are swapped and the
            // padding goes. 32 hash bytes give 44 characters ending in one '=', so 43 remain.
            for (char &c : t) c = c == '+' ? '-' : c == '/' ? '_' : c;
            while (!t.empty() && t.back() == '=') t.pop_back();
            EXPECT_NE(out.find(t), std::string::npos) << out << " vs " << t << " of " << thumb.getString();
        }
    }
}
