// The Async twins of VmHttp: every twin run once through the thread pool against httpbin,
// with the result kind its method has (bool status, text, integer, bytes, object; the kind is
// the same when the method fails), then the results of each kind in detail, the life of the
// HTTP object and the object arguments after their handles are gone, the bytes a twin moves
// out of the caller's VmByteData, the Async call's own log, and a task function whose object
// argument is missing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/ClsTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpTasks.h"
#include "common/TestFiles.h"
#include "http/HttpTestUtil.h"
#include "http/HttpbinPeer.h"
#include "http/VmHttp.h"
#include "http/VmHttpRequest.h"
#include "http/VmHttpResponse.h"
#include "json/VmJsonObject.h"
#include "pkcs/VmCert.h"
#include "common/TestSkip.h"

namespace {

// Result texts of tasks and objects come as C strings that may be null, and building a std::string
// from null is undefined. Null becomes the empty text here, so a missing result fails a comparison
// instead of crashing the test.
std::string text(const char *s) { return s ? s : ""; }

// Port 0 is the sign that httpbin did not start. The macro is an open stream expression behind a
// brace-less if, so the semicolon written after NEED_HTTPBIN() ends the statement.
#define NEED_HTTPBIN()                                                                                                 \
    if (httptest::httpbin().port == 0)                                                                                 \
    VM_SKIP(package) << "python3-httpbin is not available"

// The URL has no slash at its end, so callers append paths that begin with one: base() + "/get".
std::string base() { return "http://127.0.0.1:" + std::to_string(httptest::httpbin().port); }

// One row of the table. The function makes the task without running it; starting and waiting are
// left to runInPool, so a row can be built long before it is used.
struct Twin {
    // Used in failure messages, to tell which row of the loop broke.
    const char *name;
    // Compared with the task's resultType() after the run, whether the method itself succeeded or
    // failed.
    const char *resultType;
    // Returns a new task that the caller must delete, or null when the Async call refuses its
    // arguments.
    std::function<VmTask *(VmHttp &)> make;
};

// Owner of everything the rows refer to. The lambdas hold references and raw pointers into this
// object, so it has to outlive the table and stay in place while the table is in use.
struct Args {
    // The base URL is in b and file is a path inside dir. Both must have their final value before
    // twins() is called, because it keeps their c_str() pointers.
    std::string dir, b, file;
    VmBinData bd;
    VmStringBuilder sb;
    // Emptied by the Async calls that take it, so the test fills it again before each row.
    VmByteData bytes;
    // Never loaded with a certificate. The two token rows therefore check that a text kind is
    // reported, not that a token is obtained.
    VmCert cert;
    VmHashtable claims;
    VmJsonObject json;
    VmHttpRequest req;
    VmStringArray names;
    VmSecureString password;
};

// Every twin, with the texts of its arguments pointing at httpbin (the S3 ones with an empty
// bucket, so the endpoint itself is the host).
std::vector<Twin> twins(Args &a)
{
    // A lambda with [=] copies this pointer, not the characters. Assigning a.b or a.file later
    // could free the buffer and leave the rows pointing at nothing. The URL built from it in a row
    // lives only until the Async call returns, so the task has to run on a copy of its own.
    const char *b = a.b.c_str();
    const char *f = a.file.c_str();
    return {
        {"CloseAllConnections", "bool", [](VmHttp &h) { return h.CloseAllConnectionsAsync(); }},
        {"Download", "bool", [=](VmHttp &h) { return h.DownloadAsync((text(b) + "/bytes/10").c_str(), f); }},
        {"DownloadAppend", "bool",
         [=](VmHttp &h) { return h.DownloadAppendAsync((text(b) + "/bytes/10").c_str(), f); }},
        {"DownloadBd", "bool", [&a, b](VmHttp &h) { return h.DownloadBdAsync((text(b) + "/get").c_str(), a.bd); }},
        {"DownloadHash", "string",
         [=](VmHttp &h) { return h.DownloadHashAsync((text(b) + "/get").c_str(), "sha256", "hex"); }},
        {"DownloadSb", "bool",
         [&a, b](VmHttp &h) { return h.DownloadSbAsync((text(b) + "/get").c_str(), "utf-8", a.sb); }},
        {"G_SvcOauthAccessToken", "string",
         [&a](VmHttp &h) { return h.G_SvcOauthAccessTokenAsync("iss", "scope", "", 60, a.cert); }},
        {"G_SvcOauthAccessToken2", "string",
         [&a](VmHttp &h) { return h.G_SvcOauthAccessToken2Async(a.claims, 60, a.cert); }},
        {"GetHead", "object", [=](VmHttp &h) { return h.GetHeadAsync((text(b) + "/get").c_str()); }},
        {"GetServerSslCert", "object",
         [](VmHttp &h) { return h.GetServerSslCertAsync("127.0.0.1", httptest::httpbin().port); }},
        {"OcspCheck", "int", [](VmHttp &h) { return h.OcspCheckAsync("127.0.0.1", httptest::httpbin().port); }},
        {"PBinary", "object",
         [&a, b](VmHttp &h) {
             return h.PBinaryAsync("POST", (text(b) + "/post").c_str(), a.bytes, "application/octet-stream", false,
                                   false);
         }},
        {"PBinaryBd", "object",
         [&a, b](VmHttp &h) {
             // The same bd is written by DownloadBd earlier in the table. That is no conflict,
             // because the test waits for one task before it makes the next.
             return h.PBinaryBdAsync("PUT", (text(b) + "/put").c_str(), a.bd, "application/octet-stream", false,
                                     false);
         }},
        {"PFile", "object",
         [=](VmHttp &h) { return h.PFileAsync("POST", (text(b) + "/post").c_str(), f, "text/plain", false, false); }},
        {"PostBinary", "string",
         [&a, b](VmHttp &h) {
             // Posts the same bytes as PBinary, but its result is the response text, hence
             // "string" where PBinary has "object".
             return h.PostBinaryAsync((text(b) + "/post").c_str(), a.bytes, "application/octet-stream", false, false);
         }},
        {"PostJson", "object", [=](VmHttp &h) { return h.PostJsonAsync((text(b) + "/post").c_str(), "{\"a\":1}"); }},
        {"PostJson2", "object",
         [=](VmHttp &h) { return h.PostJson2Async((text(b) + "/post").c_str(), "application/json", "{}"); }},
        {"PostJson3", "object",
         [&a, b](VmHttp &h) { return h.PostJson3Async((text(b) + "/post").c_str(), "application/json", a.json); }},
        {"PostUrlEncoded", "object",
         [&a, b](VmHttp &h) { return h.PostUrlEncodedAsync((text(b) + "/post").c_str(), a.req); }},
        {"PostXml", "object",
         [=](VmHttp &h) { return h.PostXmlAsync((text(b) + "/post").c_str(), "<a>1</a>", "utf-8"); }},
        {"PText", "object",
         [=](VmHttp &h) {
             return h.PTextAsync("PUT", (text(b) + "/put").c_str(), "hello", "utf-8", "text/plain", false, false);
         }},
        {"PTextSb", "object",
         [&a, b](VmHttp &h) {
             // Shares a.sb with DownloadSb and QuickGetSb, so what is sent here depends on the
             // rows that ran before; the kind of the result does not.
             return h.PTextSbAsync("POST", (text(b) + "/post").c_str(), a.sb, "utf-8", "text/plain", false, false);
         }},
        {"PutBinary", "string",
         [&a, b](VmHttp &h) {
             return h.PutBinaryAsync((text(b) + "/put").c_str(), a.bytes, "application/octet-stream", false, false);
         }},
        {"PutText", "string",
         [=](VmHttp &h) {
             return h.PutTextAsync((text(b) + "/put").c_str(), "hello", "utf-8", "text/plain", false, false);
         }},
        {"QuickDeleteStr", "string", [=](VmHttp &h) { return h.QuickDeleteStrAsync((text(b) + "/delete").c_str()); }},
        {"QuickGet", "bytes", [=](VmHttp &h) { return h.QuickGetAsync((text(b) + "/bytes/16").c_str()); }},
        {"QuickGetBd", "bool", [&a, b](VmHttp &h) { return h.QuickGetBdAsync((text(b) + "/get").c_str(), a.bd); }},
        {"QuickGetObj", "object", [=](VmHttp &h) { return h.QuickGetObjAsync((text(b) + "/get").c_str()); }},
        {"QuickGetSb", "bool", [&a, b](VmHttp &h) { return h.QuickGetSbAsync((text(b) + "/get").c_str(), a.sb); }},
        {"QuickGetStr", "string", [=](VmHttp &h) { return h.QuickGetStrAsync((text(b) + "/get").c_str()); }},
        {"QuickPutStr", "string", [=](VmHttp &h) { return h.QuickPutStrAsync((text(b) + "/put").c_str()); }},
        {"QuickRequest", "object",
         [=](VmHttp &h) { return h.QuickRequestAsync("DELETE", (text(b) + "/delete").c_str()); }},
        {"ResumeDownload", "bool",
         [=](VmHttp &h) { return h.ResumeDownloadAsync((text(b) + "/bytes/10").c_str(), f); }},
        {"ResumeDownloadBd", "bool",
         [&a, b](VmHttp &h) { return h.ResumeDownloadBdAsync((text(b) + "/bytes/10").c_str(), a.bd); }},
        {"S3_CreateBucket", "bool", [](VmHttp &h) { return h.S3_CreateBucketAsync(""); }},
        {"S3_DeleteBucket", "bool", [](VmHttp &h) { return h.S3_DeleteBucketAsync(""); }},
        {"S3_DeleteMultipleObjects", "object",
         [&a](VmHttp &h) { return h.S3_DeleteMultipleObjectsAsync("", a.names); }},
        {"S3_DeleteObject", "bool", [](VmHttp &h) { return h.S3_DeleteObjectAsync("", "delete"); }},
        {"S3_DownloadBd", "bool", [&a](VmHttp &h) { return h.S3_DownloadBdAsync("", "get", a.bd); }},
        {"S3_DownloadBytes", "bytes", [](VmHttp &h) { return h.S3_DownloadBytesAsync("", "get"); }},
        {"S3_DownloadFile", "bool", [=](VmHttp &h) { return h.S3_DownloadFileAsync("", "get", f); }},
        {"S3_DownloadString", "string", [](VmHttp &h) { return h.S3_DownloadStringAsync("", "get", "utf-8"); }},
        {"S3_FileExists", "int", [](VmHttp &h) { return h.S3_FileExistsAsync("", "get"); }},
        {"S3_ListBucketObjects", "string", [](VmHttp &h) { return h.S3_ListBucketObjectsAsync(""); }},
        {"S3_ListBuckets", "string", [](VmHttp &h) { return h.S3_ListBucketsAsync(); }},
        {"S3_UploadBd", "bool", [&a](VmHttp &h) { return h.S3_UploadBdAsync(a.bd, "text/plain", "", "put"); }},
        {"S3_UploadBytes", "bool",
         [&a](VmHttp &h) { return h.S3_UploadBytesAsync(a.bytes, "text/plain", "", "put"); }},
        {"S3_UploadFile", "bool", [=](VmHttp &h) { return h.S3_UploadFileAsync(f, "text/plain", "", "put"); }},
        {"S3_UploadString", "bool",
         [](VmHttp &h) { return h.S3_UploadStringAsync("text", "utf-8", "text/plain", "", "put"); }},
        {"SharePointOnlineAuth", "bool",
         [&a, b](VmHttp &h) {
             // The site URL is httpbin, and the login service is the one pointAtHttpbin puts into
             // m_spoLoginUrl. The row needs the "bool" kind, not a login that succeeds.
             return h.SharePointOnlineAuthAsync((text(b) + "/get").c_str(), "user", a.password, a.json);
         }},
        {"SynchronousRequest", "object",
         [&a](VmHttp &h) { return h.SynchronousRequestAsync("127.0.0.1", httptest::httpbin().port, false, a.req); }},
        {"XmlRpc", "string", [=](VmHttp &h) { return h.XmlRpcAsync((text(b) + "/post").c_str(), "<x/>"); }},
        {"XmlRpcPut", "string", [=](VmHttp &h) { return h.XmlRpcPutAsync((text(b) + "/put").c_str(), "<x/>"); }},
    };
}

// An HTTP object whose every server is httpbin: the S3 endpoint, the token endpoint of the
// service-account grant and the online login service of the claims login.
void pointAtHttpbin(VmHttp &h)
{
    // Host and port without a scheme: whether S3 calls use TLS is set by S3Ssl below, and httpbin
    // is reached over plain HTTP.
    std::string hostPort = "127.0.0.1:" + std::to_string(httptest::httpbin().port);
    h.put_AwsEndpoint(hostPort.c_str());
    h.put_S3Ssl(false);
    h.put_AwsAccessKey("AKIDEXAMPLE");
    h.put_AwsSecretKey("secret");
    // Both limits are far below the 60000 ms runInPool waits, so a peer that stops answering shows
    // up as a failed request and not as a task that never ends.
    h.put_ConnectTimeout(5);
    h.put_ReadTimeout(10);
    // The two URLs below are set on the implementation object behind the handle. The cast holds
    // because the implementation of a VmHttp is a ClsHttp.
    velmora::ClsHttp *impl = static_cast<velmora::ClsHttp *>(h.getImpl());
    // The token URL carries a full path, one where httpbin accepts a POST; the login URL gets the
    // host part alone.
    impl->m_oauth2TokenUrl.setString((base() + "/post").c_str());
    impl->m_spoLoginUrl.setString(base().c_str());
}

// Runs a task on the thread pool and blocks until it is done, so results can be read as soon as
// this returns. The same pointer comes back, null included, and the caller still has to delete it.
VmTask *runInPool(VmTask *t)
{
    // EXPECT and not ASSERT: the fatal gtest checks need a function that returns void. A caller
    // that goes on to use the task has to check for null itself.
    EXPECT_NE(t, nullptr);
    if (t) {
        EXPECT_TRUE(t->Run());
        // Bounded to a minute, so a stuck task becomes a test failure instead of a hung run.
        EXPECT_TRUE(t->Wait(60000));
    }
    return t;
}

} // namespace

// Checks the kind and the status of the tasks, not the success of the methods: several rows cannot
// succeed against httpbin, and their kind must be reported all the same.
TEST(HttpAsync, EveryTwinHasItsResultKind)
{
    NEED_HTTPBIN();
    Args a;
    a.dir = httptest::tempDir("vm_httpasync");
    a.b = base();
    a.file = a.dir + "/file.bin";
    // Source and target at once: PFile and S3_UploadFile read this file, while Download and its
    // relatives write to the same path. It must exist before the rows run.
    testcommon::writeFile(a.file, "0123456789");
    a.req.put_HttpVerb("POST");
    // Needed by SynchronousRequest, which is given a host and a port but no path. PostUrlEncoded
    // uses the same request object with a full URL.
    a.req.put_Path("/post");
    a.req.AddParam("a", "b");
    a.names.Append("x");
    a.json.AppendString("a", "b");
    a.claims.AddStr("iss", "me");
    a.password.Append("pw");
    VmHttp h;
    pointAtHttpbin(h);
    // Has to come after a.b and a.file are set, since the rows keep pointers to their characters.
    std::vector<Twin> all = twins(a);
    // Guards against a row being lost by accident; adding or removing a twin means changing this
    // number too.
    EXPECT_EQ(all.size(), 53u);
    for (const Twin &t : all) {
        // A row that takes the bytes leaves them empty, and one that ignores them leaves "abc".
        // Clearing first gives both the same start; without it two ignoring rows in a row would
        // end with "abcabcabc" for the next taker.
        a.bytes.clear();
        a.bytes.append2("abc", 3);
        VmTask *task = runInPool(t.make(h));
        ASSERT_NE(task, nullptr) << t.name;
        EXPECT_EQ(text(task->resultType()), t.resultType) << t.name << ": " << task->resultErrorText();
        // "completed" says that the task ran to its end. A method that failed still ends in this
        // status, and its failure is seen in get_TaskSuccess().
        EXPECT_EQ(text(task->status()), "completed") << t.name;
        delete task;
    }
    // Done after the last task has been waited for, as tasks read and write inside this directory.
    httptest::rmTree(a.dir);
}

TEST(HttpAsync, ResultsOfEachKind)
{
    NEED_HTTPBIN();
    VmHttp h;
    pointAtHttpbin(h);
    // Text.
    VmTask *t = runInPool(h.QuickGetStrAsync((base() + "/get?q=async").c_str()));
    VmString s;
    ASSERT_TRUE(t->GetResultString(s)) << t->resultErrorText();
    // httpbin echoes the query, so finding it in the answer shows that the whole URL reached the
    // server from the pool thread.
    EXPECT_NE(text(s.getUtf8()).find("\"q\":\"async\""), std::string::npos) << s.getUtf8();
    EXPECT_TRUE(t->get_TaskSuccess());
    delete t;
    // Bytes.
    t = runInPool(h.QuickGetAsync((base() + "/bytes/32").c_str()));
    VmByteData bytes;
    ASSERT_TRUE(t->GetResultBytes(bytes));
    // The bytes of /bytes/32 are random, which leaves the size as the thing to check.
    EXPECT_EQ(bytes.getSize(), 32u);
    delete t;
    // Object: the task holds the response until a handle adopts it.
    t = runInPool(h.QuickGetObjAsync((base() + "/status/201").c_str()));
    VmHttpResponse resp;
    // Must come before the task is deleted. Afterwards the response is read through resp and the
    // task is no longer needed.
    ASSERT_TRUE(resp.LoadTaskResult(*t));
    EXPECT_EQ(resp.get_StatusCode(), 201);
    delete t;
    // Bool status.
    VmBinData bd;
    // The outcome is split: the task keeps the true or false, while the seven bytes land in the
    // caller's bd, which was passed by reference.
    t = runInPool(h.QuickGetBdAsync((base() + "/bytes/7").c_str(), bd));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(t->get_TaskSuccess());
    EXPECT_EQ(bd.get_NumBytes(), 7);
    delete t;
    // A failing text method: stored as failed, without text, with the object's log.
    t = runInPool(h.QuickGetStrAsync((base() + "/status/404").c_str()));
    // The return value is what counts here, because s was already filled by the first request of
    // this test.
    EXPECT_FALSE(t->GetResultString(s));
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_NE(text(t->resultErrorText()).find("QuickGetStr"), std::string::npos) << t->resultErrorText();
    delete t;
}

// The handles are deleted after the tasks are made and before they are run, so no pool thread has
// touched the objects yet. The tasks alone must keep them alive.
TEST(HttpAsync, TaskKeepsObjectAndArgumentsAfterTheirHandlesAreDeleted)
{
    NEED_HTTPBIN();
    VmHttp *h = new VmHttp();
    pointAtHttpbin(*h);
    VmHttpRequest *req = new VmHttpRequest();
    req->put_HttpVerb("POST");
    req->put_Path("/post");
    req->AddParam("kept", "alive");
    VmTask *t = h->PostUrlEncodedAsync((base() + "/post").c_str(), *req);
    VmBinData *bd = new VmBinData();
    VmTask *t2 = h->DownloadBdAsync((base() + "/bytes/5").c_str(), *bd);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t2, nullptr);
    delete req;
    delete bd;
    delete h;
    runInPool(t);
    runInPool(t2);
    VmHttpResponse resp;
    ASSERT_TRUE(resp.LoadTaskResult(*t)) << t->resultErrorText();
    EXPECT_EQ(resp.get_StatusCode(), 200);
    // The form field was stored only in the deleted request object, so its echo proves that the
    // task still had that object when it ran.
    EXPECT_NE(text(resp.bodyStr()).find("\"kept\":\"alive\""), std::string::npos) << resp.bodyStr();
    // The five bytes went into an object whose handle is gone, which leaves the status as the
    // result to check.
    EXPECT_TRUE(t2->GetResultBool()) << t2->resultErrorText();
    // The caller of a finished task is still there for a handle to take.
    VmHttp caller;
    EXPECT_TRUE(caller.LoadTaskCaller(*t));
    VmString ua;
    // The value is not compared. The call shows that the object taken from the task can still be
    // used after its first handle was deleted.
    caller.get_UserAgent(ua);
    delete t;
    delete t2;
}

TEST(HttpAsync, ByteArgumentMovesIntoTheTask)
{
    NEED_HTTPBIN();
    VmHttp h;
    pointAtHttpbin(h);
    VmByteData bytes;
    bytes.append2("moved bytes", 11);
    VmString out;
    // The synchronous method leaves the caller's bytes as they were.
    EXPECT_TRUE(h.PostBinary((base() + "/post").c_str(), bytes, "text/plain", false, false, out));
    EXPECT_EQ(bytes.getSize(), 11u);
    VmTask *t = h.PostBinaryAsync((base() + "/post").c_str(), bytes, "text/plain", false, false);
    ASSERT_NE(t, nullptr);
    // Checked before the task is run: the bytes leave the caller during the Async call itself. A
    // caller that needs them again has to fill them anew.
    EXPECT_EQ(bytes.getSize(), 0u);
    runInPool(t);
    ASSERT_TRUE(t->GetResultString(out)) << t->resultErrorText();
    EXPECT_NE(text(out.getUtf8()).find("\"data\":\"moved bytes\""), std::string::npos) << out.getUtf8();
    delete t;
}

// Needs no httpbin, because the task is deleted without being run and nothing connects to the
// address.
TEST(HttpAsync, AsyncCallLogsItselfAndLeavesLastMethodSuccess)
{
    VmHttp h;
    // Set to false so that an Async call which recorded its own success here would be noticed.
    // Further down it is set to true for the opposite case, a refused call that might record a
    // failure.
    h.put_LastMethodSuccess(false);
    VmTask *t = h.QuickGetStrAsync("http://127.0.0.1:1/");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(h.get_LastMethodSuccess());
    std::string log = text(h.lastErrorText());
    EXPECT_NE(log.find("QuickGetStrAsync"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos) << log;
    h.put_LastMethodSuccess(true);
    delete t;
    VmStringArray source;
    // Copying the handle yields one with no object behind it, which is the argument this case
    // needs.
    VmStringArray noObject(source);
    t = h.S3_DeleteMultipleObjectsAsync("b", noObject);
    // A handle argument without an object gives no task.
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(h.get_LastMethodSuccess());
}

// Calls the task functions directly, below the Async methods, since those refuse a missing object
// before a task exists.
TEST(HttpAsync, MissingObjectArgumentCallsNothing)
{
    VmHttp h;
    velmora::ClsHttp *impl = static_cast<velmora::ClsHttp *>(h.getImpl());
    struct Case {
        const char *name;
        velmora::VmTaskFunction fn;
        // How many plain arguments to push, in the order strings, integers, bools. The object
        // arguments are left out on purpose.
        int strings, ints, bools;
    };
    // SynchronousRequest takes a host, a port, a flag and then the request: 1, 1, 1 supplies the
    // first three and leaves the fourth position empty. For G_SvcOauthAccessToken2 the integer is
    // the sole argument, so both the claims and the certificate are missing.
    const Case cases[] = {
        {"SynchronousRequest", velmora::fn_http_synchronousrequest, 1, 1, 1},
        {"G_SvcOauthAccessToken2", velmora::fn_http_g_svcoauthaccesstoken2, 0, 1, 0},
        {"PostUrlEncoded", velmora::fn_http_posturlencoded, 1, 0, 0},
    };
    for (const Case &c : cases) {
        velmora::ClsTask *task = velmora::ClsTask::createNewCls();
        ASSERT_NE(task, nullptr);
        for (int i = 0; i < c.strings; ++i)
            task->pushStringArg("127.0.0.1", true);
        for (int i = 0; i < c.ints; ++i)
            task->pushIntArg(1);
        for (int i = 0; i < c.bools; ++i)
            task->pushBoolArg(false);
        ASSERT_TRUE(task->setTaskFunction(impl, c.fn));
        // Called on the test thread and not through the pool, so the function's own return value
        // can be seen.
        EXPECT_FALSE(c.fn(impl, task)) << c.name;
        velmora::XString type;
        task->get_ResultType(type);
        // No result was stored at all. This differs from a method that ran and failed, which still
        // leaves its own kind, such as "string".
        EXPECT_STREQ(type.getUtf8(), "void") << c.name;
        task->deleteSelf();
    }
    // Nothing called: the object's log has no context of the method.
    EXPECT_EQ(text(h.lastErrorText()).find("SynchronousRequest"), std::string::npos);
}
