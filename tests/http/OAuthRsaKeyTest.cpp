// The HTTP object's OAuth 1.0a RSA key: SetOAuthRsaKey keeps the private key a key object
// holds, and the requests it signs then verify with openssl against the key's public half; a
// key object without a key fails and leaves no key behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpTestUtil.h"
#include "pkcs/ClsPrivateKey.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

bool writeBytes(const std::string &path, const void *data, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

} // namespace

TEST(HttpOAuthRsaKey, SetKeySignsRequestsThatOpensslVerifies)
{
    std::string dir = httptest::tempDir("vm_oauthkey");
    ASSERT_FALSE(dir.empty());
    std::string out;
    if (testcommon::runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir +
                                "/k.pem && openssl pkey -in " + dir + "/k.pem -pubout -out " + dir + "/pub.pem",
                            nullptr, out) != 0) {
        httptest::rmTree(dir);
        VM_SKIP(peer) << "openssl cannot make an RSA key here";
    }
    ClsHttp *http = ClsHttp::createNewCls();
    ClsPrivateKey *key = ClsPrivateKey::createNewCls();
    ClsPrivateKey *empty = ClsPrivateKey::createNewCls();
    ASSERT_TRUE(http && key && empty);
    LogNull log;
    DataBuffer pem;
    ASSERT_TRUE(pem.loadFileUtf8((dir + "/k.pem").c_str(), &log));
    XString noPassword;
    ASSERT_TRUE(key->loadAnyFormat(pem, noPassword, log));

    ASSERT_TRUE(http->SetOAuthRsaKey(*key));
    OAuth1Params &o = http->m_ctl.m_oauth1;
    EXPECT_NE(0u, o.m_rsaKeyDer.getSize());
    o.m_consumerKey.setString("ck");
    o.m_token.setString("tok");
    o.m_sigMethod.setString("RSA-SHA256");
    const char *url = "https://api.example.com/photos?size=original";
    StringBuffer value;
    ASSERT_TRUE(HttpRequestBuilder::addOAuth1Header(http->m_ctl, url, "GET", nullptr, value, log));
    StringBuffer norm, base;
    ASSERT_TRUE(HttpRequestBuilder::oauth1BaseString(http->m_ctl, url, "GET", nullptr, norm, base, log));
    DataBuffer sig;
    sig.appendEncoded(o.m_signature.getString(), "base64");
    ASSERT_TRUE(writeBytes(dir + "/base.txt", base.getString(), base.getSize()));
    ASSERT_TRUE(writeBytes(dir + "/sig.bin", sig.getData2(), sig.getSize()));
    EXPECT_EQ(0, testcommon::runTool("openssl dgst -sha256 -verify " + dir + "/pub.pem -signature " + dir +
                                         "/sig.bin " + dir + "/base.txt",
                                     nullptr, out))
        << out;

    // A key object without a key: the call fails and the held key is gone.
    EXPECT_FALSE(http->SetOAuthRsaKey(*empty));
    EXPECT_EQ(0u, o.m_rsaKeyDer.getSize());
    StringBuffer again;
    EXPECT_FALSE(HttpRequestBuilder::addOAuth1Header(http->m_ctl, url, "GET", nullptr, again, log));

    http->decRefCount();
    key->deleteSelf();
    empty->deleteSelf();
    httptest::rmTree(dir);
}
