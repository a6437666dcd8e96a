// The background-thread mode of the HTTP object against httpbin: with UseBgThread on, a
// request method returns at once and a thread of its own runs the request (method ids 2, 5,
// 12, 13, 15 and 32 here); a method called while one is marked running is refused; the
// handle deleted while the thread runs leaves the object to the thread, which frees it at its
// end. To hold the thread at its start without timing, the test thread takes the object's
// (re-entrant) lock before starting a request: the thread waits for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "common/TestFiles.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpTestUtil.h"
#include "http/HttpbinPeer.h"
#include "http/VmHttp.h"
#include "api/VmString.h"
#include "common/TestSkip.h"

using velmora::ClsBase;
using velmora::ClsHttp;
using velmora::ClsHttpRequest;
using velmora::ClsHttpResponse;
using velmora::CritSecExitor;
using velmora::DataBuffer;
using velmora::XString;

namespace {

#define NEED_HTTPBIN()                                                                                                 \
    if (httptest::httpbin().port == 0)                                                                                 \
    VM_SKIP(package) << "python3-httpbin is not available"

// A named text that lives to the end of its scope, for arguments used over more than one
// statement.
struct XS : XString {
    XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

// A text argument living until the end of the call's full expression.
XString &T(const std::string &s, XString &&x = XString())
{
    // The default argument is a temporary made at the call site, a new one for each T(...), so
    // several in one call do not overwrite each other. It dies at the end of that full expression:
    // pass the result straight on and never keep the reference.
    x.setFromUtf8(s.c_str());
    return x;
}

// Returns a copy, because the characters belong to the local s and go away with it.
std::string lastError(ClsHttp &h)
{
    XString s;
    h.get_LastErrorText(s);
    return s.getUtf8();
}

std::string base() { return "http://127.0.0.1:" + std::to_string(httptest::httpbin().port); }

// An HTTP object that reports its destruction.
struct ObservedHttp : ClsHttp {
    // Lives outside the object, as it is read after the object is gone, and is atomic because the
    // background thread may be the one that sets it.
    std::atomic<bool> *gone;
    explicit ObservedHttp(std::atomic<bool> *g) : gone(g) {}
    // Runs before the destructor of ClsHttp, so a true flag means that destruction has begun.
    ~ObservedHttp() override { gone->store(true); }
};

// Waits (polling, at most 60 s) until the background request has finished.
bool waitFinished(ClsHttp &h)
{
    // 6000 polls of 10 ms each make the 60 s.
    for (int i = 0; i < 6000; ++i) {
        // An object that has never started anything also reports finished and not running, so this
        // returns true at once if it is called before the request. Call it after the start, which
        // marks the object as running before it returns.
        if (h.get_BgTaskFinished() && !h.get_BgTaskRunning())
            return true;
        usleep(10000);
    }
    return false;
}

bool waitTrue(std::atomic<bool> &flag)
{
    for (int i = 0; i < 6000 && !flag.load(); ++i)
        usleep(10000);
    // Read once more after the loop, so that a flag set during the last sleep still counts.
    return flag.load();
}

// An HTTP object in background mode for the length of a test. Its destructor also covers a test
// left early by a failed ASSERT.
struct Bg {
    ClsHttp *h = ClsHttp::createNewCls();
    Bg() { h->put_UseBgThread(true); }
    ~Bg()
    {
        // Waits first, so that a request still running does not outlast the texts and the
        // directory of its test.
        waitFinished(*h);
        h->deleteSelf();
    }
    std::string resultString()
    {
        XString s;
        h->get_BgResultString(s);
        return s.getUtf8();
    }
};

} // namespace

TEST(HttpBgThread, StartsOffIdle)
{
    // Releases the object at the end of the scope, also when a check ends the test early.
    velmora::_clsOwner own(ClsHttp::createNewCls());
    ClsHttp *h = (ClsHttp *)own.m_obj;
    EXPECT_FALSE(h->get_UseBgThread());
    EXPECT_FALSE(h->get_BgTaskRunning());
    // True although nothing has run. The method code 0 below is what tells an unused object from
    // one whose request has ended.
    EXPECT_TRUE(h->get_BgTaskFinished());
    EXPECT_FALSE(h->get_BgTaskSuccess());
    EXPECT_EQ(h->get_BgMethodCode(), 0);
}

TEST(HttpBgThread, QuickGetStrLeavesItsText)
{
    NEED_HTTPBIN();
    Bg bg;
    XString out;
    // True means that the request was started, not that it succeeded. The real outcome is in the
    // Bg getters once the wait is over.
    EXPECT_TRUE(bg.h->QuickGetStr(T(base() + "/get?bg=2"), out, nullptr)) << lastError(*bg.h);
    // The text goes to the background record and not to the caller's variable, which need not live
    // until the thread is done.
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 2);
    EXPECT_TRUE(bg.h->get_BgTaskSuccess());
    EXPECT_NE(bg.resultString().find("\"bg\":\"2\""), std::string::npos) << bg.resultString();
    EXPECT_EQ(bg.h->get_BgPercentDone(), 100);
    XString log;
    // The log of the background request is read by a getter of its own, separate from the object's
    // LastErrorText.
    bg.h->get_BgLastErrorText(log);
    EXPECT_NE(std::string(log.getUtf8()).find("QuickGetStr"), std::string::npos) << log.getUtf8();
}

TEST(HttpBgThread, QuickPutStrLeavesItsText)
{
    NEED_HTTPBIN();
    Bg bg;
    XString out;
    EXPECT_TRUE(bg.h->QuickPutStr(T(base() + "/put?bg=13"), out, nullptr));
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 13);
    EXPECT_TRUE(bg.h->get_BgTaskSuccess()) << bg.resultString();
    EXPECT_NE(bg.resultString().find("\"bg\":\"13\""), std::string::npos) << bg.resultString();
}

TEST(HttpBgThread, PostBinaryLeavesTheResponseText)
{
    NEED_HTTPBIN();
    Bg bg;
    DataBuffer body;
    body.append("background body", 15);
    XString out;
    XS type("text/plain");
    EXPECT_TRUE(bg.h->PostBinary(T(base() + "/post"), body, type, false, false, out, nullptr));
    // The caller's bytes were copied, not taken.
    EXPECT_EQ(body.getSize(), 15u);
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 5);
    EXPECT_TRUE(bg.h->get_BgTaskSuccess());
    EXPECT_NE(bg.resultString().find("\"data\":\"background body\""), std::string::npos) << bg.resultString();
}

TEST(HttpBgThread, ResponseObjectsOfQuickGetObjAndSynchronousRequest)
{
    NEED_HTTPBIN();
    Bg bg;
    // Null is the normal answer here, since there is no response yet. It does not tell a started
    // request from a refused one; the record read below does.
    EXPECT_EQ(bg.h->QuickGetObj(T(base() + "/status/202"), nullptr), nullptr);
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 12);
    EXPECT_TRUE(bg.h->get_BgTaskSuccess());
    // Hands the response over to the caller, who has to release it with deleteSelf().
    ClsHttpResponse *r = static_cast<ClsHttpResponse *>(bg.h->takeBgResponse());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 202);
    r->deleteSelf();

    // The request object is copied as its XML form: changing it afterwards changes nothing.
    velmora::_clsOwner own(ClsHttpRequest::createNewCls());
    ClsHttpRequest *req = (ClsHttpRequest *)own.m_obj;
    XS verb("GET");
    req->put_HttpVerb(verb);
    req->put_PathUtf8("/anything/bg15");
    {
        // With the lock held the thread cannot begin, so the path is certain to change before the
        // request is sent. Without it the thread might win the race and the test would pass even
        // if the request object were shared.
        CritSecExitor hold(*bg.h);
        EXPECT_EQ(bg.h->SynchronousRequest(T("127.0.0.1"), httptest::httpbin().port, false, *req, nullptr),
                  nullptr);
        // A shared request object would now give status 500; the copy still asks for
        // /anything/bg15 and gets 200.
        req->put_PathUtf8("/status/500");
    }
    // Outside the block on purpose: waiting with the lock held would keep the thread from ever
    // running.
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 15);
    EXPECT_TRUE(bg.h->get_BgTaskSuccess());
    r = static_cast<ClsHttpResponse *>(bg.h->takeBgResponse());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 200);
    XString body;
    r->get_BodyStr(body);
    EXPECT_NE(std::string(body.getUtf8()).find("/anything/bg15"), std::string::npos) << body.getUtf8();
    r->deleteSelf();
}

TEST(HttpBgThread, IntegerResultOfFileExists)
{
    NEED_HTTPBIN();
    Bg bg;
    XS endpoint("127.0.0.1:" + std::to_string(httptest::httpbin().port));
    bg.h->put_AwsEndpoint(endpoint);
    bg.h->put_S3Ssl(false);
    // The start answers -1 whatever the request will find. With an empty bucket the key becomes
    // the whole path, /status/404, and the thread later records 0 for it.
    EXPECT_EQ(bg.h->S3_FileExists(T(""), T("status/404"), nullptr), -1);
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_EQ(bg.h->get_BgMethodCode(), 32);
    EXPECT_EQ(bg.h->get_BgResultInt(), 0);
    // The request did get its answer, but a result of 0 is not counted as success.
    EXPECT_FALSE(bg.h->get_BgTaskSuccess());
}

TEST(HttpBgThread, RefusedWhileOneRuns)
{
    NEED_HTTPBIN();
    Bg bg;
    XString out;
    {
        // Keeps the first request from starting, so the checks below see it as running however
        // fast the server is. The test thread can still call methods, because the lock is
        // re-entrant.
        CritSecExitor hold(*bg.h);
        EXPECT_TRUE(bg.h->QuickGetStr(T(base() + "/get?first=1"), out, nullptr));
        EXPECT_TRUE(bg.h->get_BgTaskRunning());
        EXPECT_FALSE(bg.h->get_BgTaskFinished());
        // Every method with a background form, and the others that ask, are refused.
        bg.h->put_UseBgThread(false);
        EXPECT_FALSE(bg.h->QuickGetStr(T(base() + "/get?second=1"), out, nullptr));
        std::string log = lastError(*bg.h);
        EXPECT_NE(log.find("Cannot do this while background HTTP task on this object instance is running."),
                  std::string::npos)
            << log;
        // Each form of method refuses in its own way: false for QuickGetStr and QuickGet, null for
        // GetHead.
        EXPECT_EQ(bg.h->GetHead(T(base() + "/get"), nullptr), nullptr);
        DataBuffer b;
        EXPECT_FALSE(bg.h->QuickGet(T(base() + "/get"), b, nullptr));
        // Put back for the third request, which again has to run in the background.
        bg.h->put_UseBgThread(true);
    }
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_TRUE(bg.h->get_BgTaskSuccess());
    // The refused calls in between left the record of the first request untouched.
    EXPECT_NE(bg.resultString().find("first"), std::string::npos);
    // Finished: the next one starts.
    EXPECT_TRUE(bg.h->QuickGetStr(T(base() + "/get?third=1"), out, nullptr));
    ASSERT_TRUE(waitFinished(*bg.h));
    EXPECT_NE(bg.resultString().find("third"), std::string::npos);
}

TEST(HttpBgThread, HandleDeletedWhileTheThreadRuns)
{
    NEED_HTTPBIN();
    std::atomic<bool> gone{false};
    // Made with new, since createNewCls() would give a plain ClsHttp that reports nothing.
    ObservedHttp *obj = new ObservedHttp(&gone);
    VmHttp *handle = new VmHttp();
    // From here the handle holds the object, so deleting the handle gives up that hold and the
    // test must not release obj itself.
    handle->inject(obj);
    obj->put_UseBgThread(true);
    {
        // Holds the thread at its start, so the handle is certain to be deleted while the request
        // is pending. Once this block ends the thread may free the object at any time, and obj
        // must not be used again.
        CritSecExitor hold(*obj);
        VmString out;
        EXPECT_TRUE(handle->QuickGetStr((base() + "/get?orphan=1").c_str(), out));
        delete handle;
        EXPECT_FALSE(gone.load());
        // The thread still waits for the lock; the object lives for it.
        EXPECT_TRUE(obj->get_BgTaskRunning());
    }
    // The thread runs the request and releases the last reference.
    EXPECT_TRUE(waitTrue(gone));
}

// More of the method ids, each started in the background and read back from the record: the
// id stored, the success flag, and where the outcome went.
TEST(HttpBgThread, TableOfMethodIds)
{
    NEED_HTTPBIN();
    // The place where a method leaves its outcome. kNone is for the downloads to a file, which
    // leave just the success flag.
    enum Where { kText, kData, kResponse, kNone };
    struct Case {
        int id;
        Where where;
        // The return value of the method is dropped, as its type differs from row to row; a
        // request that did not start shows up in the checks of the record.
        std::function<void(ClsHttp &)> start;
    };
    // The lambdas capture this and the other locals by reference, so the table can be used only
    // inside this test.
    const std::string b = base();
    DataBuffer bytes;
    bytes.append("abc", 3);
    XString out;
    std::string dir = httptest::tempDir("vm_httpbg");
    std::string file = dir + "/dl.bin";
    velmora::_clsOwner own(ClsHttpRequest::createNewCls());
    ClsHttpRequest *req = (ClsHttpRequest *)own.m_obj;
    req->put_PathUtf8("/post");
    const Case cases[] = {
        {1, kNone, [&](ClsHttp &h) { h.Download(T(b + "/bytes/10"), T(file), nullptr); }},
        {3, kNone, [&](ClsHttp &h) { h.DownloadAppend(T(b + "/bytes/10"), T(file), nullptr); }},
        {4, kResponse, [&](ClsHttp &h) { h.GetHead(T(b + "/get"), nullptr); }},
        {6, kResponse, [&](ClsHttp &h) { h.PostUrlEncoded(T(b + "/post"), *req, nullptr); }},
        {7, kResponse, [&](ClsHttp &h) { h.PostXml(T(b + "/post"), T("<a/>"), T("utf-8"), nullptr); }},
        {8, kText,
         [&](ClsHttp &h) { h.PutBinary(T(b + "/put"), bytes, T("text/plain"), false, false, out, nullptr); }},
        {9, kText,
         [&](ClsHttp &h) {
             h.PutText(T(b + "/put"), T("text"), T("utf-8"), T("text/plain"), false, false, out, nullptr);
         }},
        {10, kText, [&](ClsHttp &h) { h.QuickDeleteStr(T(b + "/delete"), out, nullptr); }},
        {11, kData, [&](ClsHttp &h) { h.QuickGet(T(b + "/bytes/16"), bytes, nullptr); }},
        {16, kText, [&](ClsHttp &h) { h.XmlRpc(T(b + "/post"), T("<x/>"), out, nullptr); }},
        {17, kText, [&](ClsHttp &h) { h.XmlRpcPut(T(b + "/put"), T("<x/>"), out, nullptr); }},
        {30, kText, [&](ClsHttp &h) { h.DownloadHash(T(b + "/get"), T("sha256"), T("hex"), out, nullptr); }},
        {31, kResponse, [&](ClsHttp &h) { h.PostJson2(T(b + "/post"), T("application/json"), T("{}"), nullptr); }},
        {34, kResponse,
         [&](ClsHttp &h) { h.PBinary(T("POST"), T(b + "/post"), bytes, T("text/plain"), false, false, nullptr); }},
        {35, kResponse,
         [&](ClsHttp &h) {
             h.PText(T("PUT"), T(b + "/put"), T("t"), T("utf-8"), T("text/plain"), false, false, nullptr);
         }},
    };
    for (const Case &c : cases) {
        // A new object for each row, so that nothing left by the row before can satisfy a check.
        Bg bg;
        c.start(*bg.h);
        ASSERT_TRUE(waitFinished(*bg.h)) << c.id;
        EXPECT_EQ(bg.h->get_BgMethodCode(), c.id);
        EXPECT_TRUE(bg.h->get_BgTaskSuccess()) << c.id << ": " << bg.resultString();
        DataBuffer data;
        bg.h->get_BgResultData(data);
        ClsBase *resp = bg.h->takeBgResponse();
        // These three checks work both ways: the outcome must be in its own place and nowhere
        // else. For id 11, kData, the text must be empty, the data must not be, and there must be
        // no response. For kNone all three are empty.
        EXPECT_EQ(c.where == kText, !bg.resultString().empty()) << c.id;
        EXPECT_EQ(c.where == kData, data.getSize() > 0) << c.id;
        EXPECT_EQ(c.where == kResponse, resp != nullptr) << c.id;
        if (resp)
            resp->deleteSelf();
    }
    // Download writes 10 bytes and DownloadAppend adds 10 more to the same file, giving 20. This
    // relies on the row of id 1 coming before that of id 3.
    EXPECT_EQ(testcommon::readFile(file).size(), 20u);
    httptest::rmTree(dir);
}
