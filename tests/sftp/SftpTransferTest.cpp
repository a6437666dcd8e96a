// Downloads, uploads and reads/writes on open handles against OpenSSH's internal-sftp: byte
// exact round trips across the READ and WRITE chunk boundaries, the handle read/write state,
// and failures the server really gives (a READ on a directory answers FAILURE).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "SftpXferRig.h"
#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "common/PeakMemory.h"
#include "ssh/SshTransport.h"
#include "common/TestSkip.h"

using namespace sftptest;
using velmora::DataBuffer;
using velmora::XString;


// Sizes around the READ sizes (16371; 32755 for OpenSSH, whose DATA replies then fill our
// 32768-byte channel packets exactly), the default WRITE chunk (32000), and a larger file.
TEST(SftpTransfer, RoundTripsAreByteExact)
{
    SESSION(s);
    LocalDir l;
    // 65510 is two full READs of 32755, so 65509, 65510 and 65511 end one byte before, exactly on
    // and one byte after the second READ boundary. 31999 to 32001 do the same around one default
    // WRITE chunk.
    const size_t sizes[] = {0,     1,     16370, 16371, 16372, 31999, 32000, 32001,
                            32754, 32755, 32756, 65509, 65510, 65511, 10u << 20};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string src = randomBytes(n, (unsigned)n + 7);
        spit(l.path("up"), src);
        // The remote name is new for each size, while "up" and "down" are reused, so from the
        // second size on the download has to replace the shorter file left by the size before.
        X remote = s.p("f" + std::to_string(n)), local(l.path("up")), back(l.path("down"));
        ASSERT_TRUE(s.c->UploadFileByName(remote, local, nullptr)) << s.c.err();
        // The count belongs to the last transfer and is not a running sum: it is n after the
        // upload and n again, not 2n, after the download.
        EXPECT_EQ((long long)n, s.c->get_XferByteCount64());
        // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both strings on a
        // mismatch, here up to 10 MiB of random bytes.
        EXPECT_TRUE(slurp(s.d.path("f" + std::to_string(n))) == src);
        ASSERT_TRUE(s.c->DownloadFileByName(remote, back, nullptr)) << s.c.err();
        EXPECT_EQ((long long)n, s.c->get_XferByteCount64());
        EXPECT_TRUE(slurp(l.path("down")) == src);
    }
}

// 1 GiB between tmpfs directories on both sides, made once: up, then down, compared by sha256
// (the source goes before the download, so at most two copies are on tmpfs at once).
TEST(SftpTransfer, OneGibOnTmpfs)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "1 GiB is left to the uninstrumented build";
#endif
    SESSION(s);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/dev/shm/sftpgib.XXXXXX";
    if (!mkdtemp(t))
        VM_SKIP(machine) << "no tmpfs at /dev/shm";
    const std::string dir = t;
    // A failed ASSERT returns from the test at once, so the directory is removed by a destructor.
    // Otherwise up to two 1 GiB files would stay in memory-backed storage.
    struct Remover {
        std::string d;
        ~Remover() { sshtest::sh("rm -rf '" + d + "'"); }
    } remover{dir};
    // df -k counts in KiB: two copies of 1 GiB take 2097152, and 2300000 leaves some room beyond
    // them. If df prints nothing, the shell test fails as well and the test is skipped.
    if (sshtest::sh("[ $(df -k --output=avail '" + dir + "' | tail -1) -gt 2300000 ]") != 0)
        VM_SKIP(machine) << "under 2.2 GiB free on /dev/shm";
    // mkdtemp creates the directory with mode 0700. The remote file is created in it too, by the
    // server's side, which may run as another account than this test.
    chmod(dir.c_str(), 0777);
    const long long n = 1LL << 30;
    ASSERT_EQ(0, sshtest::sh("head -c " + std::to_string(n) + " /dev/urandom > '" + dir + "/src'"));
    // sha256sum reads from standard input so that its output carries "-" in place of a file name.
    // The lines for src, remote and down can then be compared as whole strings.
    const std::string want = shOut("sha256sum < '" + dir + "/src'");
    // Without this check, hash commands that all failed and printed nothing would compare equal
    // below.
    ASSERT_FALSE(want.empty());
    X remote((dir + "/remote").c_str()), local((dir + "/src").c_str()), back((dir + "/down").c_str());
    ASSERT_TRUE(s.c->UploadFileByName(remote, local, nullptr)) << s.c.err();
    EXPECT_EQ(n, s.c->get_XferByteCount64());
    EXPECT_EQ(want, shOut("sha256sum < '" + dir + "/remote'"));
    unlink((dir + "/src").c_str());
    ASSERT_TRUE(s.c->DownloadFileByName(remote, back, nullptr)) << s.c.err();
    EXPECT_EQ(n, s.c->get_XferByteCount64());
    EXPECT_EQ(want, shOut("sha256sum < '" + dir + "/down'"));
}

// A chunk larger than sshd's maximum channel packet goes out in pieces and stays exact.
TEST(SftpTransfer, LargeUploadChunkSize)
{
    SESSION(s);
    LocalDir l;
    s.c->put_UploadChunkSize(100000);
    // 1000017 bytes make ten full chunks of 100000 and a last one of 17, so a short final chunk is
    // covered too.
    const std::string src = randomBytes(1000000 + 17, 3);
    spit(l.path("up"), src);
    X remote = s.p("big"), local(l.path("up"));
    ASSERT_TRUE(s.c->UploadFileByName(remote, local, nullptr)) << s.c.err();
    EXPECT_TRUE(slurp(s.d.path("big")) == src);
}

// A READ on a directory answers FAILURE: the download fails (never a short success) and the
// session goes on answering.
TEST(SftpTransfer, FailureStatusFailsDownload)
{
    SESSION(s);
    LocalDir l;
    sshtest::sh("mkdir '" + s.d.path("sub") + "'");
    // The directory was made by the account running the test. It is handed to the login account so
    // that the failure comes from the READ and not from missing permission.
    ServedDir::chownToPxtest(s.d.path("sub"));
    X remote = s.p("sub"), local(l.path("x"));
    EXPECT_FALSE(s.c->DownloadFileByName(remote, local, nullptr));
    s.serve("here", "abc");
    X here = s.p("here"), missing = s.p("missing");
    // FileExists returns a number, compared exactly: 1 for a file that is there, 0 for one that is
    // not. Getting both right after the failed download also shows that replies still match their
    // requests.
    EXPECT_EQ(1, s.c->FileExists(here, true, nullptr)) << s.c.err();
    EXPECT_EQ(0, s.c->FileExists(missing, true, nullptr)) << s.c.err();
    EXPECT_TRUE(s.c->RemoveFile(here, nullptr)) << s.c.err();
}

// Three ways to fail before any data moves: a remote path that cannot be created, a local source
// that does not exist, and a remote source that does not exist.
TEST(SftpTransfer, UploadRefusedAndMissingLocalFile)
{
    SESSION(s);
    LocalDir l;
    spit(l.path("up"), "data");
    // The parent /proc/nope does not exist and /proc takes no new files, so the server refuses
    // this path whatever account it runs as.
    X remote("/proc/nope/x"), local(l.path("up")), none(l.path("none"));
    EXPECT_FALSE(s.c->UploadFileByName(remote, local, nullptr));
    X r2 = s.p("y");
    EXPECT_FALSE(s.c->UploadFileByName(r2, none, nullptr));
    X missing = s.p("missing"), out(l.path("o"));
    EXPECT_FALSE(s.c->DownloadFileByName(missing, out, nullptr));
}

// End of file is a state of the handle, set by a read that finds nothing and not by one that comes
// back short. A caller looping until Eof therefore makes one more read after the last byte.
TEST(SftpHandleIo, ReadsPastTheEndThenEof)
{
    SESSION(s);
    const std::string src = randomBytes(40, 1);
    s.serve("forty", src);
    X h(s.open("forty", "readOnly", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    DataBuffer b;
    // 100 bytes are asked for and 40 exist: the read succeeds with 40, and neither Eof nor
    // LastReadFailed is set yet.
    ASSERT_TRUE(s.c->ReadFileBytes32(h, 0, 100, b, nullptr)) << s.c.err();
    EXPECT_EQ(src, str(b));
    EXPECT_EQ(40, s.c->LastReadNumBytes(h));
    EXPECT_FALSE(s.c->Eof(h));
    EXPECT_FALSE(s.c->LastReadFailed(h));
    // This continues at offset 40 and receives nothing, which still counts as success but sets
    // Eof. The buffer held 40 bytes before the call and is empty after it, so reads replace its
    // content and do not append.
    ASSERT_TRUE(s.c->ReadFileBytes(h, 100, b, nullptr)) << s.c.err();
    EXPECT_EQ(0u, b.getSize());
    EXPECT_TRUE(s.c->Eof(h));
    // Once Eof is set, even a read at offset 0, where data exists, returns true with no bytes. The
    // log line is what tells this case from an ordinary empty read.
    ASSERT_TRUE(s.c->ReadFileBytes64(h, 0, 10, b, nullptr));
    EXPECT_EQ(0u, b.getSize());
    EXPECT_NE(std::string::npos, s.c.err().find("Already at end-of-file.")) << s.c.err();
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
}

TEST(SftpHandleIo, OffsetFormsAndAccumulate)
{
    SESSION(s);
    const std::string src = randomBytes(70000, 2);
    s.serve("f", src);
    X h(s.open("f", "readOnly", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    DataBuffer b;
    // This form takes the offset as a decimal string.
    X off("1000");
    ASSERT_TRUE(s.c->ReadFileBytes64s(h, off, 50000, b, nullptr)) << s.c.err();
    EXPECT_TRUE(str(b) == src.substr(1000, 50000));
    // The sequential offset moved by the bytes received.
    ASSERT_TRUE(s.c->ReadFileBytes(h, 10, b, nullptr));
    // The handle started at 0 and received 50000 bytes, so the next sequential read begins at
    // 50000, although the read before it covered 1000 to 50999.
    EXPECT_EQ(src.substr(50000, 10), str(b));
    // Only 10 bytes remain from 69990 to the end at 70000, so the request for 100 returns those
    // 10.
    ASSERT_TRUE(s.c->ReadFileBytes64(h, 69990, 100, b, nullptr));
    EXPECT_EQ(src.substr(69990), str(b));
    // A second handle on the same file has its own offset and starts at 0, whatever the first one
    // has read.
    X h2(s.open("f", "readOnly", "openExisting"));
    // AccumulateBytes returns the number of bytes received and appends them to a buffer kept by
    // the object: 100 and then 20000 give the first 20100 bytes of the file. The buffer keeps
    // growing until it is cleared.
    EXPECT_EQ(100, s.c->AccumulateBytes(h2, 100, nullptr));
    EXPECT_EQ(20000, s.c->AccumulateBytes(h2, 20000, nullptr));
    s.c->get_AccumulateBuffer(b);
    EXPECT_TRUE(str(b) == src.substr(0, 20100));
    s.c->ClearAccumulateBuffer();
    s.c->get_AccumulateBuffer(b);
    EXPECT_EQ(0u, b.getSize());
}

// For a handle that was never opened, Eof and LastReadFailed both answer true, so a loop that
// reads until either is set comes to an end. Reads and writes return false, and AccumulateBytes
// returns -1, which cannot be mistaken for a count.
TEST(SftpHandleIo, UnknownHandle)
{
    SESSION(s);
    X h("00112233");
    EXPECT_TRUE(s.c->Eof(h));
    EXPECT_TRUE(s.c->LastReadFailed(h));
    EXPECT_EQ(0, s.c->LastReadNumBytes(h));
    DataBuffer b;
    EXPECT_FALSE(s.c->ReadFileBytes(h, 10, b, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Invalid handle.")) << s.c.err();
    // One byte is put in so that the write has something to send and is not refused or passed for
    // being empty.
    b.append("x", 1);
    EXPECT_FALSE(s.c->WriteFileBytes(h, b, nullptr));
    EXPECT_EQ(-1, s.c->AccumulateBytes(h, 10, nullptr));
}

// Sequential writes on a file opened with openExisting begin at its end, here 500, and not at 0. A
// write at an explicit offset moves that position to the end of what it wrote.
TEST(SftpHandleIo, WritesAppendThenOverwrite)
{
    SESSION(s);
    const std::string orig = randomBytes(500, 4);
    s.serve("w", orig);
    X h(s.open("w", "readWrite", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    DataBuffer a, b;
    a.append("hello", 5);
    ASSERT_TRUE(s.c->WriteFileBytes(h, a, nullptr)) << s.c.err();
    ASSERT_TRUE(s.c->WriteFileBytes(h, a, nullptr)) << s.c.err();
    // The file is read while the handle is still open, so the data must have reached it by the
    // time WriteFileBytes returns.
    EXPECT_EQ(orig + "hellohello", slurp(s.d.path("w")));
    b.append("XY", 2);
    // "XY" goes to offset 0 and the sequential write after it lands at 2, not at the earlier end
    // of 510. The file thus starts with "XYXY", keeps the original from byte 4 on, and stays 510
    // bytes long. Reads differ: an explicit offset there does not set the sequential one.
    ASSERT_TRUE(s.c->WriteFileBytes64(h, 0, b, nullptr)) << s.c.err();
    ASSERT_TRUE(s.c->WriteFileBytes(h, b, nullptr)) << s.c.err();
    EXPECT_EQ("XYXY" + orig.substr(4) + "hellohello", slurp(s.d.path("w")));
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
}

TEST(SftpHandleIo, TextInAndOut)
{
    SESSION(s);
    s.serve("t", "");
    X h(s.open("t", "readWrite", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    // Two characters of three UTF-8 bytes each and " abc" make 10 bytes. In Shift_JIS the two take
    // two bytes each, so the file holds 8, and a missing conversion would show.
    X cs("shift_jis"), text("\xE6\x97\xA5\xE6\x9C\xAC abc");
    ASSERT_TRUE(s.c->WriteFileText64(h, 0, cs, text, nullptr)) << s.c.err();
    // iconv serves as an independent encoder, and od turns both sides into hex text so that
    // non-ASCII bytes can be compared and printed.
    EXPECT_EQ(shOut("printf '\xE6\x97\xA5\xE6\x9C\xAC abc' | iconv -f utf-8 -t shift_jis | od -An -tx1"),
              shOut("od -An -tx1 '" + s.d.path("t") + "'"));
    X out;
    ASSERT_TRUE(s.c->ReadFileText64(h, 0, 100, cs, out, nullptr)) << s.c.err();
    EXPECT_STREQ(text.getUtf8(), out.getUtf8());
    X bad("no-such-charset");
    // A charset name that is not known fails the call in both directions; the text is not passed
    // through unconverted.
    EXPECT_FALSE(s.c->WriteFileText(h, bad, text, nullptr));
    EXPECT_FALSE(s.c->ReadFileText64(h, 0, 10, bad, out, nullptr));
}

// Resume both ways from truncated copies, and the copy that is already complete.
TEST(SftpTransfer, ResumeBothWays)
{
    SESSION(s);
    LocalDir l;
    const std::string src = randomBytes(200000, 9);
    s.serve("r", src);
    // 70001, and 12345 further down, fall on no READ or WRITE chunk boundary, so the resumed
    // transfer has to start in the middle of a chunk.
    spit(l.path("part"), src.substr(0, 70001));
    X remote = s.p("r"), part(l.path("part"));
    ASSERT_TRUE(s.c->ResumeDownloadFileByName(remote, part, nullptr)) << s.c.err();
    // The count covers the bytes moved by this call, 129999, and not the full size of the finished
    // file. A transfer that started over would give 200000.
    EXPECT_EQ(200000 - 70001, s.c->get_XferByteCount64());
    EXPECT_TRUE(slurp(l.path("part")) == src);
    // Complete already: nothing moves, success.
    ASSERT_TRUE(s.c->ResumeDownloadFileByName(remote, part, nullptr)) << s.c.err();
    EXPECT_EQ(0, s.c->get_XferByteCount64());
    EXPECT_TRUE(slurp(l.path("part")) == src);

    spit(l.path("full"), src);
    s.serve("u", src.substr(0, 12345));
    X up = s.p("u"), full(l.path("full"));
    ASSERT_TRUE(s.c->ResumeUploadFileByName(up, full, nullptr)) << s.c.err();
    EXPECT_EQ(200000 - 12345, s.c->get_XferByteCount64());
    EXPECT_TRUE(slurp(s.d.path("u")) == src);
    ASSERT_TRUE(s.c->ResumeUploadFileByName(up, full, nullptr)) << s.c.err();
    EXPECT_EQ(0, s.c->get_XferByteCount64());
    // A remote file that does not exist yet is uploaded whole.
    X fresh = s.p("fresh");
    ASSERT_TRUE(s.c->ResumeUploadFileByName(fresh, full, nullptr)) << s.c.err();
    EXPECT_TRUE(slurp(s.d.path("fresh")) == src);
    // An empty source and an empty remote file.
    spit(l.path("empty"), "");
    s.serve("e", "");
    // The download target "e2" does not exist beforehand, so this also covers a resume with no
    // local part to continue from.
    X e = s.p("e"), le(l.path("empty")), ld(l.path("e2"));
    EXPECT_TRUE(s.c->ResumeUploadFileByName(e, le, nullptr)) << s.c.err();
    EXPECT_TRUE(s.c->ResumeDownloadFileByName(e, ld, nullptr)) << s.c.err();
    EXPECT_EQ("", slurp(l.path("e2")));
}

TEST(SftpTransfer, PreserveDateBothWays)
{
    SESSION(s);
    LocalDir l;
    s.c->put_PreserveDate(true);
    s.serve("d", "dated");
    // The time is given in UTC so that the result does not depend on the machine's time zone. It
    // lies years in the past, so a file that merely got the time of the transfer cannot match.
    sshtest::sh("touch -m -d '2011-03-04 05:06:07 UTC' '" + s.d.path("d") + "'");
    X remote = s.p("d"), local(l.path("d"));
    ASSERT_TRUE(s.c->DownloadFileByName(remote, local, nullptr)) << s.c.err();
    EXPECT_EQ(shOut("stat -c %Y '" + s.d.path("d") + "'"), shOut("stat -c %Y '" + l.path("d") + "'"));
    spit(l.path("u"), "up");
    sshtest::sh("touch -m -d '2009-01-02 03:04:05 UTC' '" + l.path("u") + "'");
    X up = s.p("u"), lu(l.path("u"));
    ASSERT_TRUE(s.c->UploadFileByName(up, lu, nullptr)) << s.c.err();
    EXPECT_EQ(shOut("stat -c %Y '" + l.path("u") + "'"), shOut("stat -c %Y '" + s.d.path("u") + "'"));
    // 1230865445 is 2009-01-02 03:04:05 UTC in seconds since 1970. The fixed number catches the
    // case where touch failed and both sides agree on some other time.
    EXPECT_EQ("1230865445", shOut("stat -c %Y '" + s.d.path("u") + "'"));
}

// The handle, memory and text forms across the READ and WRITE boundaries.
TEST(SftpTransfer, HandleAndMemoryForms)
{
    SESSION(s);
    LocalDir l;
    for (size_t n : {(size_t)0, (size_t)1, (size_t)16371, (size_t)32001, (size_t)300000}) {
        SCOPED_TRACE(n);
        const std::string src = randomBytes(n, (unsigned)n + 11);
        velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
        bd->bytes().append(src.data(), (unsigned)src.size());
        X remote = s.p("bd");
        ASSERT_TRUE(s.c->UploadBd(*bd, remote, nullptr)) << s.c.err();
        EXPECT_TRUE(slurp(s.d.path("bd")) == src);
        // The object is emptied first, so that the match below has to come from the download and
        // not from the bytes put in for the upload.
        bd->bytes().clear();
        ASSERT_TRUE(s.c->DownloadBd(remote, *bd, nullptr)) << s.c.err();
        EXPECT_TRUE(str(bd->bytes()) == src);
        bd->deleteSelf();

        X h(s.open("bd", "readOnly", "openExisting"));
        X local(l.path("h"));
        ASSERT_TRUE(s.c->DownloadFile(h, local, nullptr)) << s.c.err();
        EXPECT_TRUE(slurp(l.path("h")) == src);
        EXPECT_TRUE(s.c->CloseHandle(h, nullptr));

        // The source is the file just downloaded through the other handle, so the bytes checked at
        // the end have passed through the memory, download-by-handle and upload-by-handle forms in
        // turn.
        X w(s.open("hw", "writeOnly", "createTruncate"));
        ASSERT_TRUE(s.c->UploadFile(w, local, nullptr)) << s.c.err();
        EXPECT_TRUE(s.c->CloseHandle(w, nullptr));
        EXPECT_TRUE(slurp(s.d.path("hw")) == src);
    }
    for (const char *cs : {"utf-8", "shift_jis"}) {
        SCOPED_TRACE(cs);
        velmora::ClsStringBuilder *sb = velmora::ClsStringBuilder::createNewCls();
        std::string text;
        // The 3000 lines come to 58890 bytes in UTF-8 and 49890 in Shift_JIS. Both exceed one READ
        // and one WRITE chunk, so the text is converted correctly only if characters may be split
        // between chunks.
        for (int i = 0; i < 3000; ++i)
            text += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E line " + std::to_string(i) + "\n";
        sb->text().setFromUtf8(text.c_str());
        X remote = s.p("sb"), charset(cs);
        ASSERT_TRUE(s.c->UploadSb(*sb, remote, charset, false, nullptr)) << s.c.err();
        spit(l.path("utf8"), text);
        EXPECT_EQ(shOut("iconv -f utf-8 -t " + std::string(cs) + " '" + l.path("utf8") + "' | sha256sum"),
                  shOut("sha256sum < '" + s.d.path("sb") + "'"));
        velmora::ClsStringBuilder *back = velmora::ClsStringBuilder::createNewCls();
        ASSERT_TRUE(s.c->DownloadSb(remote, charset, *back, nullptr)) << s.c.err();
        EXPECT_TRUE(std::string(back->text().getUtf8()) == text);
        back->deleteSelf();
        sb->deleteSelf();
    }
    velmora::ClsStringBuilder *sb = velmora::ClsStringBuilder::createNewCls();
    X remote = s.p("sb"), bad("no-such-charset");
    // The builder is empty here, so the unknown charset alone makes the call fail, even with
    // nothing to convert.
    EXPECT_FALSE(s.c->UploadSb(*sb, remote, bad, false, nullptr));
    EXPECT_FALSE(s.c->DownloadSb(remote, bad, *sb, nullptr));
    sb->deleteSelf();
}

// The same files fetched with OpenSSH's sftp are equal.
TEST(SftpTransfer, SameAsOpensshClient)
{
    SESSION(s);
    LocalDir l;
    const std::string src = randomBytes(1000003, 5);
    spit(l.path("src"), src);
    X remote = s.p("o"), local(l.path("src"));
    ASSERT_TRUE(s.c->UploadFileByName(remote, local, nullptr)) << s.c.err();
    spit(l.path("batch"), "get " + s.d.path("o") + " " + l.path("viasftp") + "\n");
    std::string out;
    // BatchMode keeps sftp from prompting, and the host key options let it accept the test
    // server's key without touching a known_hosts file. The tool's result is judged by the bytes
    // it leaves; its output is printed if they differ.
    testcommon::runTool("sftp -b '" + l.path("batch") + "' -i " + keys().dir +
                            "/ed25519 -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                            "-o IdentitiesOnly=yes -P " + std::to_string(sftpSshd().port) + " pxtest@127.0.0.1 2>&1",
                        nullptr, out, 60);
    EXPECT_TRUE(slurp(l.path("viasftp")) == src) << out;
    // curl's SFTP (libssh2) fetches the same bytes, and what it puts downloads the same.
    if (sshtest::sh("curl -V 2>/dev/null | grep -qw sftp") != 0)
        return;
    // The string ends at the port, and the absolute remote path, which begins with a slash, is
    // appended for each call.
    const std::string curl = "curl -s -S -k --key " + keys().dir + "/ed25519 --pubkey " + keys().dir +
                             "/ed25519.pub -u pxtest: sftp://127.0.0.1:" + std::to_string(sftpSshd().port);
    testcommon::runTool(curl + s.d.path("o") + " -o '" + l.path("viacurl") + "' 2>&1", nullptr, out, 60);
    EXPECT_TRUE(slurp(l.path("viacurl")) == src) << out;
    testcommon::runTool(curl + s.d.path("bycurl") + " -T '" + l.path("src") + "' 2>&1", nullptr, out, 60);
    X byCurl = s.p("bycurl"), back(l.path("back"));
    ASSERT_TRUE(s.c->DownloadFileByName(byCurl, back, nullptr)) << s.c.err() << out;
    EXPECT_TRUE(slurp(l.path("back")) == src);
}

// sshd re-keys every megabyte: 64 MiB transfers across many key exchanges stay byte exact, also
// with compression.
TEST(SftpTransfer, AcrossRekeys)
{
    // This test needs its own sshd because of the RekeyLimit line; being static, the server lives
    // until the program exits.
    static Sshd rekey("sftprekey", "", {"ed25519"}, keys().common() + "RekeyLimit 1M\n");
    NEED_SSHD(rekey);
    LocalDir l;
    ServedDir d;
    ASSERT_FALSE(d.abs.empty());
    const std::string src = randomBytes(64u << 20, 21);
    spit(l.path("src"), src);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        // A new connection for each pass makes the key exchange count below start afresh.
        // Compression is agreed during the key exchange, so it has to be set before connecting.
        Sftp c;
        c->put_EnableCompression(compress);
        ASSERT_TRUE(c.connect(rekey.port) && c.password() && c->InitializeSftp(nullptr)) << c.err();
        X remote(d.path("big")), local(l.path("src")), back(l.path("back"));
        ASSERT_TRUE(c->UploadFileByName(remote, local, nullptr)) << c.err();
        EXPECT_TRUE(slurp(d.path("big")) == src);
        ASSERT_TRUE(c->DownloadFileByName(remote, back, nullptr)) << c.err();
        EXPECT_TRUE(slurp(l.path("back")) == src);
        // sshd asked for a new key exchange after every megabyte or so, both ways.
        ASSERT_TRUE(c->getTransport() != nullptr);
        // 64 MiB each way at a limit of 1 MiB comes to roughly 128 exchanges, so 32 leaves wide
        // room for timing. Random data does not shrink, so the compressed pass sends about as much
        // as the plain one.
        EXPECT_GT(c->getTransport()->numKeyExchanges(), 32u);
    }
}

// A remote file of 4.5 GiB (sparse) cannot be held in memory: DownloadBd and DownloadSb fail at
// once on the size the server tells, before any READ, within seconds and without growing the
// process; nothing reaches the output and the session goes on.
TEST(SftpTransfer, InMemoryDownloadRefusedOnTheFileSize)
{
    SESSION(s);
    const std::string huge = s.d.path("huge");
    {
        FILE *f = fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    // Extending an empty file this way allocates no data blocks. 4831838208 is 4.5 GiB and does
    // not fit in 32 bits: cut to 32 bits it would read as 512 MiB and could pass for a size that
    // fits in memory.
    ASSERT_EQ(truncate(huge.c_str(), 4831838208LL), 0);
    X remote = s.p("huge"), utf8("utf-8");
    for (int form : {0, 1}) {
        SCOPED_TRACE(form ? "DownloadSb" : "DownloadBd");
        velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
        velmora::ClsStringBuilder *sb = velmora::ClsStringBuilder::createNewCls();
        // Created right before the call, so that the growth it reports belongs to the refused
        // download.
        testcommon::PeakMemory peak;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(form ? s.c->DownloadSb(remote, utf8, *sb, nullptr) : s.c->DownloadBd(remote, *bd, nullptr));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
        // Where the peak cannot be measured, the memory limit is left out and the time limit still
        // applies.
        if (peak.usable()) {
            EXPECT_LT(peak.growthMb(), 256);
        }
        EXPECT_EQ(bd->bytes().getSize(), 0u);
        EXPECT_TRUE(sb->text().isEmpty());
        const std::string err = s.c.err();
        EXPECT_NE(err.find("The remote file is too large to download into memory."), std::string::npos) << err;
        EXPECT_NE(err.find("4831838208"), std::string::npos) << err;
        bd->deleteSelf();
        sb->deleteSelf();
    }
    unlink(huge.c_str());
    s.serve("small", "abc");
    velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
    X small = s.p("small");
    ASSERT_TRUE(s.c->DownloadBd(small, *bd, nullptr)) << s.c.err();
    EXPECT_EQ(str(bd->bytes()), "abc");
    bd->deleteSelf();
}
