// The OCSP and time-stamp members of the public HTTP handle: each forwards to the
// implementation; the int methods leave LastMethodSuccess alone and answer -1 on a handle
// without an object.
#include <gtest/gtest.h>

#include <string>

#include "api/VmBinData.h"
#include "http/VmHttp.h"
#include "json/VmJsonObject.h"
#include "pkcs/VmCert.h"

TEST(VmHttpOcsp, MembersThroughTheHandle)
{
    VmHttp h;
    h.put_Utf8(true);
    VmJsonObject desc;
    desc.UpdateString("extensions.ocspNonce", "AQID");
    VmBinData req;
    ASSERT_TRUE(h.CreateOcspRequest(desc, req));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_EQ(26, req.get_NumBytes());

    // The int methods keep the previous LastMethodSuccess.
    VmBinData reply;
    reply.AppendEncoded("30030A0106", "hex");
    VmJsonObject out;
    EXPECT_EQ(6, h.ParseOcspReply(reply, out));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    VmCert none;
    EXPECT_EQ(-1, h.VerifyTimestampReply(reply, none));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_NE(std::string::npos, std::string(h.lastErrorText()).find("No time-stamp request was made"));

    VmBinData tsq;
    EXPECT_TRUE(h.CreateTimestampRequest("sha1", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=", "", true, true, tsq));
    EXPECT_GT(tsq.get_NumBytes(), 40);
    EXPECT_FALSE(h.CreateTimestampRequest("sha1", "AAAA", "", true, true, tsq));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_EQ(-1, h.OcspCheck("127.0.0.1", 1));
    EXPECT_FALSE(h.get_LastMethodSuccess());

    // A copy-constructed handle has no object.
    VmHttp copy(h);
    EXPECT_EQ(-1, copy.OcspCheck("127.0.0.1", 1));
    EXPECT_EQ(-1, copy.ParseOcspReply(reply, out));
    EXPECT_EQ(-1, copy.VerifyTimestampReply(reply, none));
    EXPECT_FALSE(copy.CreateOcspRequest(desc, req));
    EXPECT_FALSE(copy.CreateTimestampRequest("sha1", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=", "", true, true, tsq));
}
