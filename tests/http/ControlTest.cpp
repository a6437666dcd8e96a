// The HTTP settings record: defaults, the ReadTimeout property, the password holder, and the
// settings log that never shows a secret.
#include <gtest/gtest.h>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsCache.h"
#include "http/HttpControl.h"
#include "http/HttpTestUtil.h"

using namespace velmora;

TEST(HttpControl, Defaults)
{
    HttpControl c;
    // Accept is the one header present by default; a second default header would fail here.
    ASSERT_EQ(1, c.m_requestHeaders.getNumFields());
    StringBuffer v;
    EXPECT_TRUE(c.m_requestHeaders.getMimeFieldUtf8("Accept", v));
    EXPECT_STREQ("*/*", v.getString());
    EXPECT_TRUE(c.m_addHostHeader);
    EXPECT_TRUE(c.m_allowGzip);
    EXPECT_TRUE(c.m_sendCookies);
    EXPECT_TRUE(c.m_saveCookies);
    EXPECT_TRUE(c.m_followRedirects);
    EXPECT_TRUE(c.m_percentDoneOnReceive);
    EXPECT_FALSE(c.m_allowCookieResponseCaching);
    EXPECT_EQ(2000, c.m_maxUrlLen);
    EXPECT_EQ(60000, c.m_readTimeoutMs);
    EXPECT_EQ(2000, c.m_unavailableRetryWaitMs);
    EXPECT_EQ(0u, c.m_maxResponseSize);
    EXPECT_EQ(10080, c.m_cacheControl.m_defaultFreshPeriod);
    EXPECT_EQ(525600, c.m_cacheControl.m_maxFreshPeriod);
    EXPECT_EQ(25, c.m_cacheControl.m_lmFactor);
    // ASSERT, because the next line goes through the pointer.
    ASSERT_NE(nullptr, c.getCache());
    EXPECT_EQ(0, c.getCache()->get_NumRoots());
    // Zero is raised to 1, so the stored period is never zero after this call.
    c.m_cacheControl.put_MaxFreshPeriod(0);
    EXPECT_EQ(1, c.m_cacheControl.m_maxFreshPeriod);
    // The property counts in seconds and the field in milliseconds: 30 is stored as 30000. Reading
    // back drops the remainder, so 1500 gives 1.
    c.put_ReadTimeout(30);
    EXPECT_EQ(30000, c.m_readTimeoutMs);
    c.m_readTimeoutMs = 1500;
    EXPECT_EQ(1, c.get_ReadTimeout());
}

TEST(HttpControl, PasswordAndLog)
{
    HttpControl c;
    LogNull nl;
    XString pw, back;
    // An empty password is a valid value: it must be stored and read back without an error.
    pw.appendUtf8("");
    EXPECT_TRUE(c.setPasswordX(pw, nl));
    back.setSecureX(true);
    EXPECT_TRUE(c.getPasswordX(back, nl));
    EXPECT_TRUE(back.isEmpty());
    XString secret;
    // Each planted secret contains the word "secret", so the single check at the end covers the
    // password, the token and the consumer secret. Keep that word in any secret added here.
    secret.appendUtf8("hunter2-secret");
    EXPECT_TRUE(c.setPasswordX(secret, nl));
    EXPECT_TRUE(c.getPasswordX(back, nl));
    EXPECT_STREQ("hunter2-secret", back.getUtf8());
    c.m_authToken.appendUtf8("token-secret");
    c.m_oauth1.m_consumerSecret.setString("cs-secret");
    c.m_login.appendUtf8("joe");
    httptest::RecordLog log;
    c.logControlInfo(log);
    EXPECT_TRUE(log.has("D:Login=joe"));
    EXPECT_TRUE(log.has("D:ReadTimeoutMs=60000"));
    EXPECT_FALSE(log.has("secret")) << log.lines;
}
