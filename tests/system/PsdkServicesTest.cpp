// Sleeping with an abort check, names, the SSH string reader, the C file opener, UUIDs and
// the 64-bit string routines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

#include "FsTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/OsRandom.h"
#include "system/Psdk.h"
#include "system/VelmoraUuid.h"
#include "system/WindowsVersion.h"

using namespace velmora;

namespace {

// Counts abort checks; aborts from the given check on (0 = never).
class CountingEvent : public ProgressEvent {
public:
    explicit CountingEvent(int abortAt) : m_abortAt(abortAt) {}
    void pevAbortCheck(bool &abort) override
    {
        ++m_checks;
        abort = (m_abortAt > 0 && m_checks >= m_abortAt);
    }
    int m_checks = 0;
    int m_abortAt;
};

} // namespace

TEST(PsdkServices, SleepWithMonitorChecksEvery50ms)
{
    LogNull log;
    {
        CountingEvent ev(0);
        ProgressMonitor pm(&ev, 1, 100, 0);
        unsigned t0 = Psdk::getTickCount();
        Psdk::sleepMsPm(120, &pm, log);
        unsigned dt = Psdk::getTickCount() - t0;
        EXPECT_EQ(ev.m_checks, 3);
        EXPECT_GE(dt, 115u);
    }
    {
        CountingEvent ev(1);
        ProgressMonitor pm(&ev, 1, 100, 0);
        unsigned t0 = Psdk::getTickCount();
        Psdk::sleepMsPm(2000, &pm, log);
        unsigned dt = Psdk::getTickCount() - t0;
        EXPECT_EQ(ev.m_checks, 1);
        EXPECT_LT(dt, 1000u);
    }
}

TEST(PsdkServices, UserAndComputerNames)
{
    StringBuffer user;
    Psdk::getUsername(user);
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(user.getString(), pw->pw_name);
    Psdk::getUsername(user);  // appends
    EXPECT_EQ(user.getSize(), 2 * strlen(pw->pw_name));

    StringBuffer host("old");
    Psdk::getComputerName(host);
    char buf[256] = {0};
    gethostname(buf, sizeof(buf) - 1);
    EXPECT_STREQ(host.getString(), buf);
}

TEST(PsdkServices, SshString)
{
    const unsigned char ok[] = {0, 0, 0, 3, 'a', 'b', 'c'};
    const unsigned char *p = ok, *s = nullptr;
    unsigned n = sizeof(ok), len = 0;
    Psdk::getSshString(&p, &n, &s, &len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(memcmp(s, "abc", 3), 0);
    EXPECT_EQ(n, 0u);

    const unsigned char shortOne[] = {0, 0, 0, 5, 'a', 'b'};
    p = shortOne;
    n = sizeof(shortOne);
    Psdk::getSshString(&p, &n, &s, &len);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(p, shortOne + 4);
    EXPECT_EQ(n, 2u);

    const unsigned char huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    p = huge;
    n = sizeof(huge);
    Psdk::getSshString(&p, &n, &s, &len);
    EXPECT_EQ(s, nullptr);

    p = ok;
    n = 3;
    Psdk::getSshString(&p, &n, &s, &len);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(p, ok);
}

class VmFopenTest : public fstest::TempDirTest {};

TEST_F(VmFopenTest, OpensUtf8NamesAndRefusesLineBreaks)
{
    std::string name = path("r\xC3\xA9sum\xC3\xA9.txt");
    ASSERT_TRUE(fstest::writeRaw(name, "hello"));
    FILE *fp = Psdk::vm_fopen(name.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char buf[8] = {0};
    EXPECT_EQ(fread(buf, 1, 5, fp), 5u);
    EXPECT_STREQ(buf, "hello");
    int flags = fcntl(fileno(fp), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
    fclose(fp);

    // A path with a CR or LF is refused whole: neither it nor its first line is opened.
    ASSERT_TRUE(fstest::writeRaw(path("a"), "x"));
    for (const char *tail : {"\r\n", "\n", "\rjunk"}) {
        std::string bad = path("a") + tail;
        errno = 0;
        EXPECT_EQ(Psdk::vm_fopen(bad.c_str(), "rb"), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(Psdk::vm_fopen(path("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Psdk::vm_fopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(Psdk::vm_fopen(name.c_str(), nullptr), nullptr);
}

TEST(Uuid, Version4Format)
{
    std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        StringBuffer sb;
        ASSERT_TRUE(VelmoraUuid::appendUuid(sb));
        std::string u = sb.getString();
        EXPECT_TRUE(std::regex_match(u, re)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, FailsWithoutRandomBytes)
{
    _vmOsRandom::setFailForTesting(true);
    StringBuffer sb("keep");
    EXPECT_FALSE(VelmoraUuid::appendUuid(sb));
    EXPECT_STREQ(sb.getString(), "keep");
    _vmOsRandom::setFailForTesting(false);
}

TEST(PsdkServices, Vm64Strings)
{
    EXPECT_EQ(vm64::HexStrToInt64("100000000"), 4294967296LL);
    EXPECT_EQ(vm64::HexStrToInt64("ffffffff"), 4294967295LL);
    EXPECT_EQ(vm64::HexStrToInt64("  7fffffffFFFFFFFF "), 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_EQ(vm64::HexStrToInt64("1a"), 26);
    EXPECT_EQ(vm64::HexStrToInt64(nullptr), 0);
    StringBuffer sb;
    vm64::Int64ToString(-9223372036854775807LL - 1, sb);
    EXPECT_STREQ(sb.getString(), "-9223372036854775808");
    sb.clear();
    vm64::Int64ToString(0, sb);
    EXPECT_STREQ(sb.getString(), "0");
}

TEST(PsdkServices, NoWindowsFacilities)
{
    WindowsVersion v;
    EXPECT_FALSE(v.isWindows7_orLower());
    EXPECT_FALSE(v.isWindows9598ME());
    EXPECT_FALSE(v.isWindows2003());
    uintptr_t prov = 7;
    EXPECT_EQ(PsdkWin32::cryptAcquireLegacyContextUtf8(&prov, nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(prov, 0u);
    EXPECT_EQ(PsdkWin32::acquireDefaultLegacyContext(), 0u);
}

TEST_F(VmFopenTest, ModesAndFifos)
{
    std::string p = path("m.txt");
    FILE *w = Psdk::vm_fopen(p.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    fputs("one", w);
    fclose(w);
    FILE *a = Psdk::vm_fopen(p.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    fputs("two", a);
    fclose(a);
    EXPECT_EQ(fstest::readRaw(p), "onetwo");
    FILE *rw = Psdk::vm_fopen(p.c_str(), "r+b");
    ASSERT_NE(rw, nullptr);
    fputs("ON", rw);
    fclose(rw);
    EXPECT_EQ(fstest::readRaw(p), "ONetwo");
    EXPECT_EQ(Psdk::vm_fopen(p.c_str(), "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Psdk::vm_fopen(p.c_str(), "q"), nullptr);
    // A FIFO without a writer opens for reading at once and reads as empty.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    FILE *f = Psdk::vm_fopen(path("fifo").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
}
