// Transfer faults against the scripted responder: replies out of order, short DATA, FAILURE
// in mid-file, PERMISSION_DENIED, NO_SPACE in mid-upload and on the last WRITE. After each
// case the session still answers FileExists and RemoveFile correctly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "SftpPathPeers.h"
#include "SftpXferPeers.h"
#include "net/SocketParams.h"
#include "common/TestSkip.h"

using namespace sftptest;
using velmora::DataBuffer;

namespace {

// One row of the fault table. The mode doubles as the login name, which is how a row tells the
// responder what fault to play.
struct Case {
    const char *mode;
    bool download;  // else upload
    bool ok;
    const char *logText;  // expected in LastErrorText, or null
};

// Short DATA in a whole-file download is expected to succeed, with the rest still fetched, while
// replies out of order must fail it. A null logText leaves the log unchecked, so those rows assert
// the result alone.
const Case kCases[] = {
    {"ok", true, true, nullptr},
    {"order", true, false, "Skipped an FXP response."},
    {"short", true, true, nullptr},
    {"fail", true, false, "SSH_FX_FAILURE"},
    {"perm", true, false, nullptr},
    {"perm", false, false, nullptr},
    {"ok", false, true, nullptr},
    {"nospace", false, false, nullptr},
    {"nospacelast", false, false, nullptr},
};

} // namespace

TEST(SftpXferFault, Table)
{
    nettest::PythonPeer *peer = xferPeer();
    if (!peer)
        VM_SKIP(peer) << "the asyncssh responder cannot run (python3-asyncssh)";
    char t[] = "/tmp/sftpfault.XXXXXX";
    // mkdtemp writes the final name over the X's in place, so t has to be a writable array and dir
    // is copied from it only afterwards.
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t;
    const std::string src = xferFileBytes();
    {
        // The inner scope closes the stream, so all the bytes are on disk before an upload reads
        // the file.
        std::ofstream o(dir + "/src", std::ios::binary);
        // The extra byte is the terminating NUL that std::string keeps after its data, so reading
        // size() + 1 bytes stays in bounds.
        o.write(src.data(), (std::streamsize)src.size() + 1);  // 100001 bytes: a short last WRITE
    }
    for (const Case &c : kCases) {
        // "ok" and "perm" occur in both directions, so the mode alone would not identify a failing
        // row.
        SCOPED_TRACE(std::string(c.mode) + (c.download ? " download" : " upload"));
        // Each row needs its own connection because the mode is fixed at login.
        Sftp s;
        ASSERT_TRUE(s.connect(peer->port)) << s.err();
        ASSERT_TRUE(s.password(c.mode, "x")) << s.err();
        ASSERT_TRUE(s->InitializeSftp(nullptr)) << s.err();
        X remote("/file"), down(dir + "/down"), up(dir + "/src");
        const bool ok = c.download ? s->DownloadFileByName(remote, down, nullptr)
                                   : s->UploadFileByName(remote, up, nullptr);
        // EXPECT, not ASSERT: after a wrong result the checks below still show whether the session
        // survived.
        EXPECT_EQ(c.ok, ok) << s.err();
        if (c.logText) {
            EXPECT_NE(std::string::npos, s.err().find(c.logText)) << s.err();
        }
        if (c.ok && c.download) {
            EXPECT_TRUE(slurp(dir + "/down") == src);
        }
        X here("/here"), missing("/missing");
        // A reply of the failed transfer left unread would be taken for the answer to one of these
        // requests. Asking for one path that exists and one that doesn't catches a stale answer
        // either way. The removal comes last since the first check needs the file.
        EXPECT_EQ(1, s->FileExists(here, true, nullptr)) << s.err();
        EXPECT_EQ(0, s->FileExists(missing, true, nullptr)) << s.err();
        EXPECT_TRUE(s->RemoveFile(here, nullptr)) << s.err();
    }
    sshtest::sh("rm -rf '" + dir + "'");
}

// Short DATA fails a read of an exact count and ends a read of at most a count.
TEST(SftpXferFault, ShortDataByMode)
{
    nettest::PythonPeer *peer = xferPeer();
    if (!peer)
        VM_SKIP(peer) << "the asyncssh responder cannot run (python3-asyncssh)";
    Sftp s;
    ASSERT_TRUE(s.connect(peer->port) && s.password("short", "x") && s->InitializeSftp(nullptr)) << s.err();
    X path("/file"), acc("readOnly"), disp("openExisting"), h;
    ASSERT_TRUE(s->OpenFile(path, acc, disp, h, nullptr)) << s.err();
    DataBuffer hb, out;
    // OpenFile gives the handle as hex text, while downloadRange is passed the decoded bytes.
    hb.appendEncoded(h.getUtf8(), "hex");
    velmora::SocketParams sp(nullptr);
    velmora::LogBase &log = *s->getLogBase();
    // The sink holds a reference to out, so clearing out between reads is enough to reuse the same
    // sink.
    struct Sink : velmora::SftpByteSink {
        DataBuffer &o;
        explicit Sink(DataBuffer &d) : o(d) {}
        bool put(const unsigned char *p, unsigned int n, velmora::LogBase &) override { return o.append(p, n); }
    } sink(out);
    bool eof = false;
    EXPECT_FALSE(s->downloadRange(hb, 0, 5000, velmora::ClsSFtp::kReadExact, sink, eof, sp, log));
    // The failed read may already have delivered bytes, which would spoil the size check that
    // follows.
    out.clear();
    EXPECT_TRUE(s->downloadRange(hb, 0, 5000, velmora::ClsSFtp::kReadUpTo, sink, eof, sp, log));
    // The request was for 5000 bytes, but the first short DATA of 1000 ends the read and still
    // counts as success.
    EXPECT_EQ(1000u, out.getSize());
    out.clear();
    // The count of 0 sets no limit in this mode: short DATA doesn't stop the read, and the whole
    // file is expected.
    EXPECT_TRUE(s->downloadRange(hb, 0, 0, velmora::ClsSFtp::kReadToEof, sink, eof, sp, log));
    EXPECT_TRUE(eof);
    EXPECT_TRUE(std::string((const char *)out.getData2(), out.getSize()) == xferFileBytes());
    // The session is still in step.
    X here("/here");
    EXPECT_EQ(1, s->FileExists(here, true, nullptr)) << s.err();
}

// A server that leaves out the size: resuming reads the rest until EOF from the local size.
TEST(SftpXferFault, ResumeWithoutRemoteSize)
{
    nettest::PythonPeer *peer = xferPeer();
    if (!peer)
        VM_SKIP(peer) << "the asyncssh responder cannot run (python3-asyncssh)";
    char t[] = "/tmp/sftpfault.XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t, src = xferFileBytes();
    {
        std::ofstream o(dir + "/part", std::ios::binary);
        // The odd length makes the resume start off any round block boundary.
        o.write(src.data(), 30001);
    }
    Sftp s;
    ASSERT_TRUE(s.connect(peer->port) && s.password("nosize", "x") && s->InitializeSftp(nullptr)) << s.err();
    X remote("/file"), part(dir + "/part");
    ASSERT_TRUE(s->ResumeDownloadFileByName(remote, part, nullptr)) << s.err();
    // Only the resumed part counts: 100000 - 30001 = 69999 bytes. A download restarted from offset
    // 0 would also leave the right file, but would report 100000 here.
    EXPECT_EQ((long long)src.size() - 30001, s->get_XferByteCount64());
    EXPECT_TRUE(slurp(dir + "/part") == src);
    sshtest::sh("rm -rf '" + dir + "'");
}
