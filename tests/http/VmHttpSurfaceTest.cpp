// Every member of VmHttp called once on a handle with an object and once on a copy-
// constructed handle (which has none); the calls are generated (VmHttpSurfaceTable.inc), so a
// missing member fails to compile. Nothing is sent anywhere: the texts are empty, the S3
// endpoint, the token endpoint and the online login service are a closed loopback port. On
// the handle without an object, every bool method answers false and every method answering
// a handle or a task answers null; nothing crashes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "http/ClsHttp.h"
#include "http/VmHttp.h"
#include "http/VmHttpRequest.h"
#include "http/VmHttpResponse.h"
#include "json/VmJsonObject.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"

namespace {

struct SurfaceArgs {
    const char *text = "";
    VmString str;
    VmByteData bytes;
    VmBinData bd;
    VmCert cert;
    VmDateTime dt;
    VmHashtable hash;
    VmHttpRequest req;
    VmJsonObject json;
    VmPrivateKey key;
    VmSecureString secure;
    VmStringArray names;
    VmStringBuilder sb;
};

// What the copy-constructed handle must answer: kBool false, kObject null; a property's
// lower-case getter (kText) answers a text on a handle with an object; kVoid anything.
enum Kind { kVoid, kBool, kObject, kText };

struct SurfaceCall {
    const char *name;
    Kind kind;
    long (*call)(VmHttp &, SurfaceArgs &);
};

// A new handle or task deleted at once: 1 when there was one.
template <class T>
long owned(T *p)
{
    delete p;
    return p != nullptr;
}

#include "http/VmHttpSurfaceTable.inc"

} // namespace

TEST(VmHttpSurface, EveryMemberOnAHandleWithAnObject)
{
    VmHttp h;
    h.put_AwsEndpoint("127.0.0.1:1");
    h.put_S3Ssl(false);
    h.put_ConnectTimeout(2);
    velmora::ClsHttp *impl = static_cast<velmora::ClsHttp *>(h.getImpl());
    ASSERT_NE(impl, nullptr);
    impl->m_oauth2TokenUrl.setString("http://127.0.0.1:1/token");
    impl->m_spoLoginUrl.setString("http://127.0.0.1:1");
    SurfaceArgs a;
    std::set<std::string> names;
    for (const SurfaceCall &c : kSurface) {
        names.insert(c.name);
        long r = c.call(h, a);
        if (c.kind == kText) {
            EXPECT_EQ(r, 1) << c.name;
        }
    }
    EXPECT_EQ(names.size(), sizeof(kSurface) / sizeof(kSurface[0]));
    // Text properties answer what they were given.
    h.put_UserAgent("surface/1");
    EXPECT_STREQ(h.userAgent(), "surface/1");
    EXPECT_TRUE(h.SetCookieXml("example.com", "<cookies/>"));
    EXPECT_STREQ(h.cookieXml("www.example.com"), "<cookies/>");
    EXPECT_STREQ(h.getCookieXml("example.com"), "<cookies/>");
    h.put_StreamResponseBodyPath("/tmp/x");
    EXPECT_STREQ(h.streamResponseBodyPath(), "/tmp/x");
}

TEST(VmHttpSurface, EveryMemberOnACopyConstructedHandle)
{
    VmHttp source;
    VmHttp h(source);
    EXPECT_EQ(h.getImpl(), nullptr);
    SurfaceArgs a;
    for (const SurfaceCall &c : kSurface) {
        long r = c.call(h, a);
        if (c.kind == kBool || c.kind == kObject) {
            EXPECT_EQ(r, 0) << c.name;
        }
    }
    EXPECT_EQ(h.LastJsonData(), nullptr);
    VmTask task;
    EXPECT_FALSE(h.LoadTaskCaller(task));
}

TEST(VmHttpSurface, LastJsonDataAndLoadTaskCaller)
{
    VmHttp h;
    VmJsonObject *j = h.LastJsonData();
    delete j;
    VmTask *t = h.QuickGetStrAsync("");
    ASSERT_NE(t, nullptr);
    VmHttp other;
    EXPECT_TRUE(other.LoadTaskCaller(*t));
    other.put_UserAgent("shared");
    EXPECT_STREQ(h.userAgent(), "shared");
    delete t;
}
