// The FTP object against real servers: the connect flow over AUTH TLS and implicit TLS
// (vsftpd) and with UTF8 in FEAT (pyftpdlib, whose debug log shows each command); the server
// certificate against openssl's reading; listing queries compared with stat (sizes of sparse
// 3 GB and 5 GB files, permissions, owner, times with TZ pinned, MDTM by name, the CWD probe
// of NLST entries); files written by us read by curl and lftp, and the other way round.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "FtpObjectLiveHelpers.h"
#include "api/ClsStream.h"
#include "pkcs/ClsCert.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;

namespace {

// Sets the zone for the whole process and never puts it back, so tests that run later in the same
// program also see UTC.
struct Utc {
    Utc()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Returns what the command writes to standard output, and an empty string when popen fails. The
// exit status is dropped, so callers judge by the text; standard error is included only if the
// command redirects it itself.
std::string sh(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes, which the DER output of openssl can hold.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace

TEST(FtpObjectLive, ConnectFlowAuthTlsAndImplicit)
{
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        Obj o;
        // The macro declares why_, so it can stand only once in a scope; the loop body gives each
        // kind its own.
        VS_OR_SKIP(o, kind);
        // With verification required, Connect succeeds only if the server's chain leads to the
        // test root that vsTarget placed in m_trustSource.
        o.f.put_RequireSslCertVerify(true);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        EXPECT_TRUE(o.f.get_SslServerCertVerified());
        DataBuffer data, got;
        data.append("over tls", 8);
        XS r("obj-tls.txt");
        ASSERT_TRUE(o.f.PutFileFromBinaryData(r, data, nullptr)) << o.log();
        ASSERT_TRUE(o.f.GetRemoteFileBinaryData(r, got, nullptr)) << o.log();
        EXPECT_TRUE(got.equals(data));

        // The caller owns a reference to the returned certificate and must give it back with
        // decRefCount, also after the export.
        ClsCert *cert = o.f.GetSslServerCert();
        ASSERT_NE(cert, nullptr) << o.log();
        DataBuffer der;
        ASSERT_TRUE(cert->ExportCertDer(der));
        cert->decRefCount();
        // openssl converts the PEM file the server is set up with to DER, so the comparison is
        // byte for byte and does not depend on the object's own parser.
        std::string expect = sh("openssl x509 -in " + nettest::testPkiDir() + "/server.crt -outform DER");
        EXPECT_EQ(std::string((const char *)der.getData2(), der.getSize()), expect);
        o.f.Disconnect(nullptr);
        // The certificate belongs to the session: once disconnected the object has none to give
        // and answers null.
        EXPECT_EQ(o.f.GetSslServerCert(), nullptr);
    }
    std::string log = Vsftpd::get(1).logText();
    // The opening quote ties each search to the start of a logged command. AUTH TLS has to come
    // first, or the user name would cross the network in the clear.
    size_t auth = log.find("\"AUTH TLS\""), user = log.find("\"USER ");
    ASSERT_NE(auth, std::string::npos) << log;
    EXPECT_LT(auth, user);
}

TEST(FtpObjectLive, PyftpdlibUtf8AndTransfers)
{
    Obj o;
    PY_OR_SKIP(o);
    Pyftpd &p = Pyftpd::get();
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    XS cs;
    // A new object starts with "ansi"; the value changes during Connect because the server lists
    // UTF8 in its FEAT reply.
    o.f.get_CommandCharset(cs);
    EXPECT_EQ(S(cs), "utf-8");

    DataBuffer data, got;
    // 13 is odd, so the low byte runs through all 256 values before it repeats (1, 14, 27, ...).
    // Zero, CR and LF are among them, so a text-mode conversion would show. 70000 bytes also
    // exceed the default send buffer of 65536.
    for (int i = 0; i < 70000; ++i)
        data.appendChar((unsigned char)(i * 13 + 1));
    XS r("py-bin.dat");
    ASSERT_TRUE(o.f.PutFileFromBinaryData(r, data, nullptr)) << o.log();
    // Reading the server's directory directly checks the upload by itself; a matching error in
    // upload and download would otherwise cancel out.
    EXPECT_EQ(readFile(p.dir + "/py-bin.dat"), std::string((const char *)data.getData2(), data.getSize()));
    ASSERT_TRUE(o.f.GetRemoteFileBinaryData(r, got, nullptr)) << o.log();
    EXPECT_TRUE(got.equals(data));

    // Into a stream whose sink is a file.
    std::string dir = makeTempDir("vmftpobjs");
    ClsStream &st = *ClsStream::createNewCls();
    XS sinkPath(dir + "/stream.out");
    st.put_SinkFile(sinkPath);
    ASSERT_TRUE(o.f.GetFileToStream(r, st, nullptr)) << o.log();
    // The test drops its reference to the stream before it reads the sink file.
    st.decRefCount();
    EXPECT_EQ(readFile(dir + "/stream.out"), std::string((const char *)data.getData2(), data.getSize()));

    // A UTF-8 name.
    XS ur("py-\xC3\xA4\xE6\x97\xA5.txt"), text("caf\xC3\xA9"), utf8("utf-8"), back;
    // The name holds a two-byte and a three-byte character and travels in the command charset
    // chosen at connect. The charset argument concerns only the contents.
    ASSERT_TRUE(o.f.PutFileFromTextData(ur, text, utf8, nullptr)) << o.log();
    EXPECT_EQ(readFile(p.dir + "/py-\xC3\xA4\xE6\x97\xA5.txt"), "caf\xC3\xA9");
    ASSERT_TRUE(o.f.GetRemoteFileTextC(ur, utf8, back, nullptr)) << o.log();
    EXPECT_EQ(S(back), "caf\xC3\xA9");
    o.f.Disconnect(nullptr);

    std::string log = p.logText();
    // Each search starts at the previous hit, so a command that is missing or out of order leaves
    // npos there and in the searches after it.
    size_t syst = log.find("SYST"), feat = log.find("FEAT", syst), opts = log.find("OPTS UTF8 ON", feat);
    EXPECT_NE(syst, std::string::npos) << log;
    EXPECT_NE(feat, std::string::npos) << log;
    EXPECT_NE(opts, std::string::npos) << log;
    std::string rm = "rm -rf " + dir;
    // Cleanup is best effort: the empty branch uses the result of system without failing the test.
    if (system(rm.c_str()) != 0) {
    }
}

TEST(FtpObjectLive, QueriesAgainstStat)
{
    // Being static, this runs once, before the first listing is parsed, so the listed times and
    // the expected ones share a zone.
    static Utc utc;
    Obj o;
    VS_OR_SKIP(o, 0);
    Vsftpd &v = Vsftpd::get(0);
    std::string q = v.root + "/q";
    // 3000000000 is above the signed 32-bit maximum of 2147483647 but below the unsigned one,
    // while 5000000000 is above both. truncate makes the files sparse, so they take almost no disk
    // space. touch has to follow printf, which would set the time anew.
    std::string setup = "mkdir -p " + q + "/sub && truncate -s 3000000000 " + q + "/three.bin && truncate -s 5000000000 " +
                        q + "/five.bin && printf 'hello' > " + q + "/small.txt && chmod 640 " + q +
                        "/small.txt && touch -d '2021-03-04 05:06:07 UTC' " + q + "/small.txt && chown -R " +
                        kFtpUser + " " + q;
    ASSERT_EQ(system(setup.c_str()), 0);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    XS qd("q");
    ASSERT_TRUE(o.f.ChangeRemoteDir(qd, nullptr)) << o.log();
    int n = o.f.GetDirCount(nullptr);
    // Three files and one directory: entries for "." or ".." must not be counted.
    ASSERT_EQ(n, 4) << o.log();
    for (int i = 0; i < n; ++i) {
        XS name;
        ASSERT_TRUE(o.f.GetFilename(i, name, nullptr));
        std::string nm = S(name);
        struct stat stt;
        ASSERT_EQ(stat((q + "/" + nm).c_str(), &stt), 0) << nm;
        SCOPED_TRACE(nm);
        EXPECT_EQ(o.f.GetIsDirectory(i, nullptr), S_ISDIR(stt.st_mode) != 0);
        if (S_ISDIR(stt.st_mode))
            continue;
        EXPECT_EQ(o.f.GetSize64(i, nullptr), (long long)stt.st_size);
        if (nm == "three.bin" || nm == "five.bin") {
            // A size that does not fit an int is reported as -1 and never as a wrapped number;
            // GetSize64 above gives the real one.
            EXPECT_EQ(o.f.GetSize(i, nullptr), -1);
            // The text is matched with the spelling the object logs; for three.bin the closing
            // full stop is required as well.
            EXPECT_NE(o.log().find(nm == "five.bin" ? "Size to large for 32-bits" : "Size to large for 32-bits."),
                      std::string::npos);
        }
        if (nm == "small.txt") {
            EXPECT_EQ(o.f.GetSize(i, nullptr), 5);
            XS perm, owner, group;
            ASSERT_TRUE(o.f.GetPermissions(i, perm, nullptr));
            // Mode 640 is rw- for the owner, r-- for the group and nothing for others, behind the
            // dash of a regular file.
            EXPECT_EQ(S(perm), "-rw-r-----");
            ASSERT_TRUE(o.f.GetOwner(i, owner, nullptr));
            ASSERT_TRUE(o.f.GetGroup(i, group, nullptr));
            // A server may list owners by number or by name, so stat prints both and either one is
            // accepted.
            std::string st = sh("stat -c '%u %g %U %G' " + q + "/small.txt");
            EXPECT_NE(st.find(S(owner)), std::string::npos) << st;
            EXPECT_NE(st.find(S(group)), std::string::npos) << st;
            VelmoraSysTime t;
            // Only the date is compared here, since a LIST line for an old file usually gives the
            // year in place of the time of day. The MDTM check below covers the time.
            ASSERT_TRUE(o.f.GetLastModifiedTime(i, t, nullptr));
            EXPECT_EQ(t.m_year, 2021);
            EXPECT_EQ(t.m_month, 3);
            EXPECT_EQ(t.m_day, 4);
        }
    }
    // MDTM by name: the full time, and no listing is fetched for it.
    size_t before = v.logText().size();
    XS small("small.txt");
    // Without this the time could come from the listing fetched above, and no MDTM would be sent.
    o.f.ClearDirCache();
    VelmoraSysTime t;
    ASSERT_TRUE(o.f.GetLastModifiedTimeByName(small, t, nullptr)) << o.log();
    EXPECT_EQ(t.m_year, 2021);
    EXPECT_EQ(t.m_hour, 5);
    EXPECT_EQ(t.m_minute, 6);
    EXPECT_EQ(t.m_second, 7);
    std::string after = v.logText().substr(before);
    EXPECT_NE(after.find("\"MDTM small.txt\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"LIST"), std::string::npos) << after;
    EXPECT_EQ(after.find("\"MLSD"), std::string::npos) << after;
    XS three("three.bin");
    EXPECT_EQ(o.f.GetSizeByName(three, nullptr), -1);
    EXPECT_EQ(o.f.GetSizeByName64(three, nullptr), 3000000000LL);

    // NLST entries say nothing of their kind: a directory is found by CWD.
    o.f.put_PreferNlst(true);
    o.f.ClearDirCache();
    n = o.f.GetDirCount(nullptr);
    ASSERT_EQ(n, 4) << o.log();
    for (int i = 0; i < n; ++i) {
        XS name;
        ASSERT_TRUE(o.f.GetFilename(i, name, nullptr));
        EXPECT_EQ(o.f.GetIsDirectory(i, nullptr), S(name) == "sub") << S(name);
    }
    o.f.Disconnect(nullptr);
    // -1 means that no listing is available, as on a new object; a count of 0 would mean an empty
    // directory.
    EXPECT_EQ(o.f.get_NumFilesAndDirs(), -1);
    std::string rm = "rm -rf " + q;
    if (system(rm.c_str()) != 0) {
    }
}

// Files written by the object read by curl and lftp as the same bytes, and the other way round.
TEST(FtpObjectLive, CrossCheckWithCurlAndLftp)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    if (!nettest::haveTool("curl") || !nettest::haveTool("lftp"))
        VM_SKIP(package) << "curl and lftp are needed";
    Vsftpd &v = Vsftpd::get(0);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string dir = makeTempDir("vmftpobjx");
    std::string content;
    for (int i = 0; i < 200000; ++i)
        content += (char)(i * 31 + 7);
    writeFile(dir + "/ours.bin", content);
    XS l(dir + "/ours.bin"), r("x-ours.bin");
    ASSERT_TRUE(o.f.PutFile(l, r, nullptr)) << o.log();
    std::string url = "ftp://" + std::string(kFtpUser) + ":" + kFtpPassword + "@127.0.0.1:" + std::to_string(v.port);
    ASSERT_EQ(system(("curl -s -o " + dir + "/curl.bin '" + url + "/x-ours.bin'").c_str()), 0);
    // Comparing inside EXPECT_TRUE keeps 200000 binary bytes out of the failure message.
    EXPECT_TRUE(readFile(dir + "/curl.bin") == content);
    // The single quote after -e stays open on purpose: each use below appends its own get or put
    // and closes the quote after "quit".
    std::string lftp = "lftp -u " + std::string(kFtpUser) + "," + kFtpPassword + " -p " + std::to_string(v.port) +
                       " -e 'set ftp:ssl-allow no; set net:max-retries 1; ";
    ASSERT_EQ(system((lftp + "get x-ours.bin -o " + dir + "/lftp.bin; quit' 127.0.0.1 >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(readFile(dir + "/lftp.bin") == content);

    // 199000 bytes from a shifted start plus "tail" make 199004, so neither length nor content can
    // be confused with ours.bin.
    std::string theirs = content.substr(1000) + "tail";
    writeFile(dir + "/theirs.bin", theirs);
    ASSERT_EQ(system(("curl -s -T " + dir + "/theirs.bin '" + url + "/x-curl.bin'").c_str()), 0);
    ASSERT_EQ(system((lftp + "put " + dir + "/theirs.bin -o x-lftp.bin; quit' 127.0.0.1 >/dev/null 2>&1").c_str()), 0);
    for (const char *name : {"x-curl.bin", "x-lftp.bin"}) {
        XS rn(name), ln(dir + "/back-" + name);
        o.f.ClearDirCache();
        ASSERT_TRUE(o.f.GetFile(rn, ln, nullptr)) << o.log();
        EXPECT_TRUE(readFile(dir + "/back-" + name) == theirs) << name;
    }
    o.f.Disconnect(nullptr);
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) {
    }
}

// AutoFix on the well-known ports, in a private network namespace so that ports 21 and 990
// are free whatever else runs here. The test program runs itself again inside the namespace.
// On port 21 the server refuses logins in the clear: with Ssl set, AutoFix must secure the
// connection with AUTH TLS rather than drop TLS.
TEST(FtpObjectNetns, AutoFixWellKnownPorts)
{
    // The variable tells the two runs apart: without it the test starts the namespace run and
    // judges its output, with it the servers and checks below run.
    if (!getenv("VM_FTPOBJ_NETNS")) {
        if (getuid() != 0 || !nettest::haveTool("unshare") || !nettest::haveTool("ip") || !haveVsftpd())
            VM_SKIP(machine) << "needs root, unshare, ip and vsftpd";
        // A new network namespace starts with its loopback down, hence the ip command. The path
        // uses this process's pid because /proc/self would name the shell or its successor. The
        // shard variables are removed, or the inner run could leave out its only test.
        std::string cmd = "unshare -n sh -c 'ip link set lo up && exec env -u GTEST_SHARD_INDEX -u "
                          "GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE VM_FTPOBJ_NETNS=1 /proc/" +
                          std::to_string(getpid()) + "/exe --gtest_filter=FtpObjectNetns.AutoFixWellKnownPorts' 2>&1";
        std::string out = sh(cmd);
        // sh drops the exit status, so the summary line decides. An inner run that skips reports 0
        // passed tests and fails here.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    Vsftpd tls21(1, 21), implicit990(2, 990);
    ASSERT_TRUE(tls21.ready && implicit990.ready);
    nettest::TestRootTrust root;
    // Port and TLS mode are left to each block, as they are what AutoFix acts on. The engine keeps
    // a pointer into root, which therefore has to outlive both objects.
    auto setUp = [&root](Obj &o) {
        XS h("127.0.0.1"), u(kFtpUser), p(kFtpPassword), tls12("TLS 1.2");
        o.f.engine().m_trustSource = &root.trust;
        o.f.put_Hostname(h);
        o.f.put_Username(u);
        o.f.put_Password(p);
        o.f.put_SslProtocol(tls12);
    };
    {
        Obj o;
        setUp(o);
        o.f.put_Port(21);
        o.f.put_Ssl(true);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        // Connect changed the properties themselves: implicit TLS is off and AUTH TLS is on.
        EXPECT_FALSE(o.f.get_Ssl());
        EXPECT_TRUE(o.f.get_AuthTls());
        DataBuffer got;
        tls21.put("n.txt", "namespace");
        XS r("n.txt");
        ASSERT_TRUE(o.f.GetRemoteFileBinaryData(r, got, nullptr)) << o.log();
        EXPECT_EQ(std::string((const char *)got.getData2(), got.getSize()), "namespace");
        o.f.Disconnect(nullptr);
        std::string log = tls21.logText();
        size_t auth = log.find("\"AUTH TLS\""), user = log.find("\"USER ");
        ASSERT_NE(auth, std::string::npos) << log;
        ASSERT_NE(user, std::string::npos) << log;
        EXPECT_LT(auth, user) << log;
    }
    {
        Obj o;
        setUp(o);
        o.f.put_Port(990);
        // The reverse case: explicit TLS is asked for on the implicit port, and Connect has to
        // swap the two settings.
        o.f.put_AuthTls(true);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        EXPECT_TRUE(o.f.get_Ssl());
        EXPECT_FALSE(o.f.get_AuthTls());
        EXPECT_NE(o.log().find("AutoFix: Using implicit SSL/TLS because port is 990."), std::string::npos);
        o.f.Disconnect(nullptr);
        // With implicit TLS the handshake comes before any command, so the server must never see
        // an AUTH.
        EXPECT_EQ(implicit990.logText().find("\"AUTH "), std::string::npos) << implicit990.logText();
    }
}
