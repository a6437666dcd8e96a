// The AWS, OAuth 2 and claims-login members of the public HTTP handle: each forwards to the
// implementation and reports through LastMethodSuccess and LastErrorText.
#include <gtest/gtest.h>

#include <string>

#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "http/VmHttp.h"
#include "json/VmJsonObject.h"
#include "net/NetTestUtil.h"
#include "pkcs/VmCert.h"

// Presigning is checked purely on the returned text, with no server set up: the first URL is
// compared up to the credential, and its signature only for being present.
TEST(VmHttpAws, PresignedUrlThroughTheHandle)
{
    VmHttp h;
    h.put_Utf8(true);
    h.put_AwsAccessKey("AKIDEXAMPLE");
    h.put_AwsSecretKey("secret");
    h.put_AwsEndpoint("s3.test");
    VmString url;
    // The undotted bucket moves into the host, giving bkt.s3.test, and the space in the key
    // becomes %20. The true argument selects https.
    ASSERT_TRUE(h.S3_GenPresignedUrl("PUT", true, "bkt", "a b.txt", 60, "s3", url));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    std::string u = url.getUtf8();
    EXPECT_EQ(0u, u.find("https://bkt.s3.test/a%20b.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIDEXAMPLE%2F"));
    EXPECT_NE(std::string::npos, u.find("&X-Amz-Signature="));
    // Here false gives http, and the dotted bucket stays in the path, as s3.test/my.bucket/k.
    const char *lower = h.s3_GenerateUrlV4(false, "my.bucket", "k", 60, "s3");
    ASSERT_NE(nullptr, lower);
    EXPECT_EQ(0u, std::string(lower).find("http://s3.test/my.bucket/k?"));
}

TEST(VmHttpAws, FailuresThroughTheHandle)
{
    VmHttp h;
    h.put_Utf8(true);
    h.put_S3Ssl(false);
    // Names under .invalid are reserved never to resolve, so the existence check cannot reach a
    // server and answers -1, not a plain "no".
    h.put_AwsEndpoint(("s3.test.invalid:" + std::to_string(nettest::freePort())).c_str());
    EXPECT_EQ(-1, h.S3_FileExists("bkt", "x"));
    h.put_AwsEndpoint("");
    VmString out;
    EXPECT_FALSE(h.S3_ListBuckets(out));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_NE(std::string::npos, std::string(h.lastErrorText()).find("requires the HOST header"));

    VmHashtable claims;
    // Only scope is set, so the call stops at the absent iss claim; the empty certificate is not
    // what the error reports.
    claims.AddStr("scope", "s");
    VmCert cert;
    EXPECT_FALSE(h.G_SvcOauthAccessToken2(claims, 60, cert, out));
    EXPECT_NE(std::string::npos, std::string(h.lastErrorText()).find("Missing iss param"));

    // The claims login asks the site first: a site that cannot be reached fails at once.
    VmSecureString pw;
    VmJsonObject extra;
    EXPECT_FALSE(h.SharePointOnlineAuth(("http://127.0.0.1:" + std::to_string(nettest::freePort()) + "/").c_str(),
                                        "user@example.com", pw, extra));
    EXPECT_FALSE(h.get_LastMethodSuccess());
}
