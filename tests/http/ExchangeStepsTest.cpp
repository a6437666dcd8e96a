// The named steps of the long exchanges (http/HttpExchangeSteps.h), each driven alone on a
// state value built as the exchange builds it: the 401 round decisions of the full exchange,
// the early answer to an upload, the quick exchange's first checks and the download's
// resume point. The exchanges as a whole are tested against peers elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "http/HttpControl.h"
#include "http/HttpExchangeSteps.h"
#include "http/HttpRequestModel.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpTestUtil.h"
#include "net/SocketParams.h"
#include "net/UrlObject.h"
#include "system/OutputDataBuffer.h"

using namespace velmora;
using httptest::RecordLog;
using httptest::TlsObj;
using StepEnd = HttpConnection::StepEnd;

namespace {

// What a step runs against: a connection (not opened), its pool and the call's objects.
struct Rig {
    // The connection is given back through releaseConnRef instead of being deleted. The destructor
    // body runs before the members are destroyed, so the pool, the control object and the log
    // still exist while the connection goes.
    HttpConnection *conn = new HttpConnection();
    HttpConnPool pool;
    HttpControl ctl;
    TlsObj tls;
    _vmHttpRequest request;
    HttpResult result;
    DataBuffer body;
    SocketParams sp{nullptr};
    RecordLog log;
    ~Rig() { HttpConnection::releaseConnRef(conn); }
};

} // namespace

TEST(HttpExchangeSteps, AuthRoundDecisions)
{
    // The first four flags are inputs, the last six the state expected after one call. In
    // "Negotiate first" finished is true on the opening round: the handshake still starts and only
    // sspiFinished records it. In "Kerberos done earlier" that record comes in as input, so the
    // round ends the authentication although finished is false.
    const struct {
        const char *name;
        const char *pending;
        bool tls, handshake, finished, sspiFinished;
        // Expected: another round, and the flags after it.
        bool again, authDone, noBody, handshakeAfter, clearAfterUse, sspiFinishedAfter;
    } rows[] = {
        {"Digest", "Digest x", false, false, false, false, true, true, false, false, false, false},
        {"Basic over TLS", "Basic x", true, false, false, false, true, true, false, false, false, false},
        {"Basic over plain HTTP", "Basic x", false, false, false, false, false, false, false, false, false, false},
        {"NTLM type 1", "NTLM a", false, false, false, false, true, false, true, true, false, false},
        {"NTLM type 3", "NTLM c", false, true, false, false, true, true, false, false, true, false},
        {"Negotiate first", "Negotiate a", false, false, true, false, true, false, true, true, false, true},
        {"Negotiate going on", "Negotiate b", false, true, false, false, true, false, false, true, false, false},
        {"Negotiate done", "Negotiate c", false, true, true, false, true, true, false, false, true, true},
        {"Kerberos done earlier", "Kerberos c", false, true, false, true, true, true, false, false, true, false},
        {"unknown scheme", "Bearer x", false, false, false, false, false, false, false, false, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // A new Rig for each row keeps m_pendingAuth, the flags and the log lines of one row out
        // of the next.
        Rig g;
        StringBuffer host("127.0.0.1");
        HttpConnection::SyncAttempt a(g.conn, g.pool, g.ctl, g.tls.t, host, 80, r.tls, false, g.request, g.result,
                                      g.body, g.sp, g.log);
        // The scheme and token are read from the connection, while handshake and sspiFinished
        // belong to the attempt and stand for what an earlier round left behind. All three must be
        // set before nextAuthRound(); the other flags keep the values the constructor gave them.
        g.conn->m_pendingAuth.setString(r.pending);
        a.handshake = r.handshake;
        a.sspiFinished = r.sspiFinished;
        EXPECT_EQ(r.again, a.nextAuthRound(r.finished));
        EXPECT_EQ(r.authDone, a.authDone);
        EXPECT_EQ(r.noBody, a.noBody);
        EXPECT_EQ(r.handshakeAfter, a.handshake);
        EXPECT_EQ(r.clearAfterUse, a.clearAfterUse);
        EXPECT_EQ(r.sspiFinishedAfter, a.sspiFinished);
        // The comparison works in both directions: the hint must appear for the refused row and
        // must be absent from the log of all the others, "Basic over TLS" included.
        bool refusedBasic = std::string(r.name) == "Basic over plain HTTP";
        EXPECT_EQ(refusedBasic, g.log.lines.find("explicitly request Basic") != std::string::npos) << g.log.lines;
    }
}

TEST(HttpExchangeSteps, EarlyAnswerToAnUpload)
{
    // The second row holds two answers in one buffer. The 100 is only an interim one, so the
    // status expected is that of the 401 behind it. A final 200 ends the step with succeed, the
    // 4xx answers with fail.
    const struct {
        const char *received;
        StepEnd end;
        int status;
        const char *body;
    } rows[] = {
        {"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 3\r\n\r\nabc", StepEnd::fail, 413, "abc"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\n\r\n", StepEnd::fail, 401, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", StepEnd::succeed, 200, "ok"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.received);
        Rig g;
        StringBuffer host("127.0.0.1"), startLine("PUT /up HTTP/1.1\r\n"), target("/up"), headers;
        HttpConnection::FullRequest f(*g.conn, false, 4, host, 80, false, false, g.ctl, g.tls.t, startLine, target,
                                      headers, g.request.m_data, g.result, g.body, g.sp, g.log);
        // The unopened connection has no socket to read from, so the whole answer has to come from
        // this buffer, where bytes that arrive during sending are kept.
        g.conn->m_rcvdWhileSending.append(r.received, (unsigned)strlen(r.received));
        EXPECT_EQ(r.end, f.takeEarlyAnswer());
        EXPECT_EQ(r.status, g.result.m_responseHeader.getStatusCode());
        EXPECT_EQ(std::string(r.body), std::string((const char *)g.body.getData2(), g.body.getSize()));
        EXPECT_TRUE(g.result.m_earlyAnswer);
        // The step must use up the whole buffer, the interim answer and the body included.
        EXPECT_EQ(0u, g.conn->m_rcvdWhileSending.getSize());
    }
}

TEST(HttpExchangeSteps, QuickRequestFirstChecks)
{
    // The two long-path rows differ only in maxUrlLen, and 0 means no limit. The URL has 35
    // characters and its path only 19, so failing at a limit of 20 shows that more than the path
    // is measured.
    const struct {
        const char *url;
        int maxUrlLen;
        StepEnd end;
        const char *logged;
    } rows[] = {
        {"http://127.0.0.1/about:blank", 0, StepEnd::succeed, "Skipping about:blank"},
        {"http://127.0.0.1/a-rather-long-path", 20, StepEnd::fail, "longer than the maximum allowed length"},
        {"http://127.0.0.1/a-rather-long-path", 0, StepEnd::next, "httpVerb"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.url);
        Rig g;
        UrlObject url;
        ASSERT_TRUE(url.loadUrlUtf8(r.url, g.log));
        g.ctl.m_maxUrlLen = r.maxUrlLen;
        DataBuffer bytes;
        OutputDataBuffer out(&bytes);
        HttpConnection::QuickRequest q(*g.conn, url, "GET", g.ctl, g.tls.t, out, g.result, g.sp, g.log);
        // StepEnd::next hands over to the following step of the exchange. The other two results
        // end it here: about:blank counts as a success without a request, an overlong URL as a
        // failure.
        EXPECT_EQ(r.end, q.begin());
        EXPECT_NE(std::string::npos, g.log.lines.find(r.logged)) << g.log.lines;
    }
}

TEST(HttpExchangeSteps, DownloadResumePoint)
{
    // The process id keeps test processes that run at the same time from sharing the file.
    std::string path = "/tmp/vm-steps-" + std::to_string(getpid()) + ".bin";
    unlink(path.c_str());
    const struct {
        const char *name;
        int existingSize;  // -1: no file
        bool append, resume;
        // Append and resume both report the 1000 bytes already in the file as initialSize, but
        // only resume turns them into a resume point.
        long long initialSize, resumePoint;
    } rows[] = {
        {"new file", -1, false, true, 0, 0},
        {"resume 1000 bytes", 1000, false, true, 1000, 1000},
        {"append 1000 bytes", 1000, true, false, 1000, 0},
        {"rewrite", 1000, false, false, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a known starting state, and the row before may have left its file behind.
        unlink(path.c_str());
        if (r.existingSize >= 0) {
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::string bytes((size_t)r.existingSize, 'x');
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        Rig g;
        UrlObject url;
        long long written = -1;
        // A leftover value that no row expects: begin() has to overwrite it even where the result
        // is 0, as in the append and rewrite rows. The -1 in written serves the same purpose.
        g.ctl.m_resumePoint = 77;
        HttpConnection::DownloadFile d(*g.conn, url, g.ctl, g.tls.t, path.c_str(), r.append, r.resume, g.result,
                                       written, g.sp, g.log);
        EXPECT_EQ(StepEnd::next, d.begin());
        EXPECT_EQ(0, written);
        EXPECT_EQ(r.initialSize, d.initialSize);
        EXPECT_EQ(r.resumePoint, g.ctl.m_resumePoint);
        // exists tells whether the file was there, whatever is done with it: in the rewrite row it
        // is true although initialSize is 0.
        EXPECT_EQ(r.existingSize >= 0, d.exists);
    }
    unlink(path.c_str());
}
