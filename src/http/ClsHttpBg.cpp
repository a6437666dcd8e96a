// ClsHttp: the background-thread mode. A request method with a background form asks
// bgDivert first; with UseBgThread on, its arguments are copied into the background record
// in the order of the method's parameters (a request object as its XML form), the method id
// stored and a detached thread started. The thread holds a reference to the object for its
// whole run, so the application may delete its handle meanwhile; it takes the object's lock,
// runs the request of the id with no progress event (BgTaskAbort stops it through the
// recorder's abort flag), stores the outcome, and marks the record finished before it
// releases the lock and its reference. The record's flags, results and percent done are read
// and written under the record's own lock, so the application may poll them meanwhile.
//
// Method ids and where their outcome goes besides the success flag:
//   1 Download, 3 DownloadAppend, 14 ResumeDownload: success
//   2 QuickGetStr, 13 QuickPutStr, 10 QuickDeleteStr: the response text
//   4 GetHead, 12 QuickGetObj, 6 PostUrlEncoded, 7 PostXml, 15 SynchronousRequest,
//     31 PostJson2, 34 PBinary, 35 PText: the background response object
//   5 PostBinary, 8 PutBinary, 9 PutText, 16 XmlRpc, 17 XmlRpcPut, 30 DownloadHash: text
//   11 QuickGet: data
//   19 S3_DeleteBucket, 20 S3_DeleteObject, 22 S3_DownloadFile, 26 S3_UploadBytes,
//     27 S3_UploadFile, 28 S3_UploadString, 29 S3_CreateBucket: success
//   21 S3_DownloadBytes: data; 23 S3_DownloadString, 24 S3_ListBucketObjects,
//     25 S3_ListBuckets: text
//   32 S3_FileExists: the integer (-1 when an argument is missing); success stays false
//   33 G_SvcOauthAccessToken and G_SvcOauthAccessToken2: the access token
#include "http/ClsHttp.h"

#include <system_error>
#include <thread>

#include "api/ClsBinData.h"
#include "api/ClsHashtable.h"
#include "foundation/LogBase.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "pkcs/ClsCert.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// The object whose background request runs on this thread (null on every other thread).
thread_local ClsHttp *t_bgRunning = nullptr;

// Releases the reference that reading an object argument added.
struct ArgRef {
    explicit ArgRef(ClsBase *o) : obj(o) {}
    ~ArgRef()
    {
        if (obj)
            obj->deleteSelf();
    }
    ClsBase *obj;
    ArgRef(const ArgRef &) = delete;
    ArgRef &operator=(const ArgRef &) = delete;
};

} // namespace

bool ClsHttp::checkBgTaskRunning(LogBase &log)
{
    return t_bgRunning == this || _clsBgTask::checkBgTaskRunning(log);
}

bool ClsHttp::bgDivert(int id, const char *method, std::initializer_list<BgArg> args, bool &result)
{
    result = false;
    CritSecExitor cs(this);
    if (t_bgRunning == this || (!get_BgTaskRunning() && !get_UseBgThread()))
        return false;
    LogContextExitor ctx(*this, method);
    if (!_clsBgTask::checkBgTaskRunning(m_log))
        return true;
    bgClearArgs();
    for (const BgArg &a : args) {
        switch (a.kind) {
        case BgArg::kText:
            bgPushXString(*a.text);
            break;
        case BgArg::kBytes:
            bgPushBinaryData(*a.bytes);
            break;
        case BgArg::kInt:
            bgPushInteger(a.num);
            break;
        case BgArg::kBool:
            bgPushBool(a.num != 0);
            break;
        case BgArg::kObject:
            if (a.obj && a.obj->checkObjectValidity()) {
                a.obj->incRefCount();
                bgPushObject(a.obj);
            }
            break;
        }
    }
    bgTaskStarting(id);
    result = startBgThread(m_log);
    return true;
}

bool ClsHttp::startBgThread(LogBase &log)
{
    unsigned int t0 = Psdk::getTickCount();
    // The thread's own reference, released when its run ends.
    incRefCount();
    bool started = false;
    try {
        std::thread(&ClsHttp::bgThreadMain, this).detach();
        started = true;
    } catch (const std::system_error &) {
        started = false;
    }
    if (!started) {
        bgTaskFinished(false);
        deleteSelf();
        log.LogError("Failed to start thread");
        return false;
    }
    log.LogInfo("Task started in background thread.");
    log.LogElapsedMs("createThread", t0);
    return true;
}

void ClsHttp::bgThreadMain(ClsHttp *http)
{
    if (!http || !http->checkObjectValidity())
        return;
    {
        CritSecExitor cs(http);
        t_bgRunning = http;
        http->bgClearResults();
        bool ok = false;
        try {
            ok = http->runBgRequest(http->get_BgMethodCode());
        } catch (...) {
            ok = false;
        }
        // The request's log is the background log.
        StringBuffer text;
        http->m_log.getText(text);
        http->bgLog().ClearLog();
        http->bgLog().LogInfo(text.getString());
        t_bgRunning = nullptr;
        http->bgTaskFinished(ok);
    }
    http->deleteSelf();
}

bool ClsHttp::runBgRequest(int id)
{
    auto s = [this](int i) { return bgGetArgXString(i); };
    auto d = [this](int i) { return bgGetArgDataBuffer(i); };
    auto b = [this](int i) { return bgGetArgBool(i); };
    XString out;
    DataBuffer bytes;
    bool ok = false;
    // A response object goes to the background response slot; success says there is one.
    auto response = [this](ClsHttpResponse *r) {
        setBgResponse(r);
        return r != nullptr;
    };
    // A text result is stored whatever the outcome (empty on failure).
    auto text = [this, &out](bool r) {
        bgSetResultString(out);
        return r;
    };
    switch (id) {
    case 1:
    case 3:
    case 14:
        if (!s(0) || !s(1))
            return false;
        if (id == 1)
            return Download(*s(0), *s(1), nullptr);
        if (id == 3)
            return DownloadAppend(*s(0), *s(1), nullptr);
        return ResumeDownload(*s(0), *s(1), nullptr);
    case 2:
    case 10:
    case 13:
        if (!s(0))
            return false;
        if (id == 2)
            return text(QuickGetStr(*s(0), out, nullptr));
        if (id == 13)
            return text(QuickPutStr(*s(0), out, nullptr));
        return text(QuickDeleteStr(*s(0), out, nullptr));
    case 4:
        return s(0) && response(GetHead(*s(0), nullptr));
    case 12:
        return s(0) && response(QuickGetObj(*s(0), nullptr));
    case 5:
    case 8:
        if (!s(0) || !d(1) || !s(2))
            return false;
        bytes.append(*d(1));
        if (id == 5)
            return text(PostBinary(*s(0), bytes, *s(2), b(3), b(4), out, nullptr));
        return text(PutBinary(*s(0), bytes, *s(2), b(3), b(4), out, nullptr));
    case 6:
    case 15: {
        int xmlAt = id == 6 ? 1 : 3;
        if (!s(0) || !s(xmlAt))
            return false;
        ClsHttpRequest *req = ClsHttpRequest::createNewCls();
        if (!req)
            return false;
        ArgRef own(req);
        if (!req->FromXml(*s(xmlAt)))
            return false;
        if (id == 6)
            return response(PostUrlEncoded(*s(0), *req, nullptr));
        return response(SynchronousRequest(*s(0), bgGetArgInt(1), b(2), *req, nullptr));
    }
    case 7:
        return s(0) && s(1) && s(2) && response(PostXml(*s(0), *s(1), *s(2), nullptr));
    case 9:
        if (!s(0) || !s(1) || !s(2) || !s(3))
            return false;
        return text(PutText(*s(0), *s(1), *s(2), *s(3), b(4), b(5), out, nullptr));
    case 11:
        if (!s(0))
            return false;
        ok = QuickGet(*s(0), bytes, nullptr);
        bgSetResultData(bytes);
        return ok;
    case 16:
    case 17:
        if (!s(0) || !s(1))
            return false;
        if (id == 16)
            return text(XmlRpc(*s(0), *s(1), out, nullptr));
        return text(XmlRpcPut(*s(0), *s(1), out, nullptr));
    case 19:
        return s(0) && S3_DeleteBucket(*s(0), nullptr);
    case 29:
        return s(0) && S3_CreateBucket(*s(0), nullptr);
    case 20:
        return s(0) && s(1) && S3_DeleteObject(*s(0), *s(1), nullptr);
    case 21:
        if (!s(0) || !s(1))
            return false;
        ok = S3_DownloadBytes(*s(0), *s(1), bytes, nullptr);
        bgSetResultData(bytes);
        return ok;
    case 22:
        return s(0) && s(1) && s(2) && S3_DownloadFile(*s(0), *s(1), *s(2), nullptr);
    case 23:
        return s(0) && s(1) && s(2) && text(S3_DownloadString(*s(0), *s(1), *s(2), out, nullptr));
    case 24:
        return s(0) && text(S3_ListBucketObjects(*s(0), out, nullptr));
    case 25:
        return text(S3_ListBuckets(out, nullptr));
    case 26:
        if (!d(0) || !s(1) || !s(2) || !s(3))
            return false;
        bytes.append(*d(0));
        return S3_UploadBytes(bytes, *s(1), *s(2), *s(3), nullptr);
    case 27:
        return s(0) && s(1) && s(2) && s(3) && S3_UploadFile(*s(0), *s(1), *s(2), *s(3), nullptr);
    case 28:
        return s(0) && s(1) && s(2) && s(3) && s(4) && S3_UploadString(*s(0), *s(1), *s(2), *s(3), *s(4), nullptr);
    case 30:
        return s(0) && s(1) && s(2) && text(DownloadHash(*s(0), *s(1), *s(2), out, nullptr));
    case 31:
        return s(0) && s(1) && s(2) && response(PostJson2(*s(0), *s(1), *s(2), nullptr));
    case 32:
        bgSetResultInt((s(0) && s(1)) ? S3_FileExists(*s(0), *s(1), nullptr) : -1);
        return false;
    case 33: {
        ArgRef claims(bgGetArgObject(0));
        ArgRef cert(bgGetArgObject(2));
        ClsHashtable *h = dynamic_cast<ClsHashtable *>(claims.obj);
        ClsCert *c = dynamic_cast<ClsCert *>(cert.obj);
        if (!h || !c)
            return false;
        return text(G_SvcOauthAccessToken2(*h, bgGetArgInt(1), *c, out, nullptr));
    }
    case 34:
        if (!s(0) || !s(1) || !d(2) || !s(3))
            return false;
        bytes.append(*d(2));
        return response(PBinary(*s(0), *s(1), bytes, *s(3), b(4), b(5), nullptr));
    case 35:
        if (!s(0) || !s(1) || !s(2) || !s(3) || !s(4))
            return false;
        return response(PText(*s(0), *s(1), *s(2), *s(3), *s(4), b(5), b(6), nullptr));
    default:
        return false;
    }
}

} // namespace velmora
