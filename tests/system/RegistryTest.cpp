// The registry stand-in: keys, values, the browser proxy reader, and the file store shared
// between processes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "FsTestUtil.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/StringPair.h"
#include "system/Registry.h"
#include "system/RegistryStore.h"
#include "system/VelmoraHandle.h"

using namespace velmora;

namespace {

const char *const kIe = "/Software/Microsoft/Windows/CurrentVersion/Internet Settings";

std::string logText(_vmLogger &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

class RegistryMemTest : public ::testing::Test {
protected:
    void SetUp() override { _vmRegistryStore::useMemory(true); }
    void TearDown() override { _vmRegistryStore::setFilePath(nullptr); }

    void setIe(const char *server, const char *enable, bool dword)
    {
        LogNull log;
        HKEY k = VM_Registry::createCurrentUserKey(kIe, &log);
        ASSERT_NE(k, nullptr);
        if (server) {
            ASSERT_EQ(VM_Registry::setValueAnsi(k, "ProxyServer", server, &log), 0);
        }
        if (enable) {
            if (dword) {
                unsigned long v = (unsigned long)atoi(enable);
                ASSERT_EQ(VM_Registry::setValueDwordAnsi(k, "ProxyEnable", v, &log), 0);
            } else {
                ASSERT_EQ(VM_Registry::setValueAnsi(k, "ProxyEnable", enable, &log), 0);
            }
        }
        VM_Registry::closeKey(k);
    }
};

class RegistryFileTest : public fstest::TempDirTest {
protected:
    void SetUp() override
    {
        fstest::TempDirTest::SetUp();
        m_store = path("cfg/velmora/registry");
        _vmRegistryStore::setFilePath(m_store.c_str());
    }
    void TearDown() override
    {
        _vmRegistryStore::setFilePath(nullptr);
        fstest::TempDirTest::TearDown();
    }
    std::string m_store;
};

int waitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(RegistryMemTest, ProxySettings)
{
    struct Case {
        const char *server, *enable;
        bool dword;
        const char *protocol, *expect;
        bool enabled;
    } cases[] = {
        {"http=p1:8080;https=p2:8443", "1", true, "https", "p2:8443", true},
        {"http=p1:8080;https=p2:8443", "1", true, "http", "p1:8080", true},
        {"http=p1:8080;https=p2:8443", "1", true, "ftp", "", true},
        {"proxy:3128", "0", true, "https", "proxy:3128", false},
        {"proxy:3128", "1", false, "ftp", "proxy:3128", true},
    };
    for (const Case &c : cases) {
        _vmRegistryStore::useMemory(true);
        setIe(c.server, c.enable, c.dword);
        StringBuffer out("stale");
        bool enabled = !c.enabled;
        _vmLogger log;
        ASSERT_TRUE(VM_Registry::GetIEProxySetting(c.protocol, out, enabled, log)) << c.server;
        EXPECT_STREQ(out.getString(), c.expect);
        EXPECT_EQ(enabled, c.enabled);
    }

    _vmRegistryStore::useMemory(true);
    setIe(nullptr, "1", true);
    StringBuffer out;
    bool enabled = true;
    _vmLogger log;
    EXPECT_FALSE(VM_Registry::GetIEProxySetting("http", out, enabled, log));
    EXPECT_FALSE(enabled);
    EXPECT_NE(logText(log).find("Failed to read registry: CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/"
                                "Internet Settings/ProxyServer"),
              std::string::npos);

    _vmRegistryStore::useMemory(true);
    setIe("proxy:1", nullptr, true);
    _vmLogger log2;
    EXPECT_FALSE(VM_Registry::GetIEProxySetting("http", out, enabled, log2));
    EXPECT_NE(logText(log2).find("Internet Settings/ProxyEnable"), std::string::npos);
}

TEST_F(RegistryMemTest, KeysPathsAndValueTexts)
{
    LogNull log;
    EXPECT_EQ(VM_Registry::openKey(HKEY_CURRENT_USER, "", true, &log), nullptr);
    EXPECT_EQ(VM_Registry::openKey(HKEY_CURRENT_USER, nullptr, true, &log), nullptr);
    EXPECT_EQ(VM_Registry::openKey(HKEY_CURRENT_USER, "/", true, &log), HKEY_CURRENT_USER);
    EXPECT_EQ(VM_Registry::openKey(HKEY_CURRENT_USER, "/Software//Microsoft/", true, &log), nullptr);
    HKEY made = VM_Registry::createCurrentUserKey("Software/Microsoft", &log);
    ASSERT_NE(made, nullptr);
    VM_Registry::closeKey(made);
    HKEY k = VM_Registry::openKey(HKEY_CURRENT_USER, "/Software//Microsoft/", true, &log);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->m_path.getString(), "Software\\Microsoft");
    // Read-only handles refuse writes.
    EXPECT_EQ(VM_Registry::setValueAnsi(k, "x", "y", &log), -1);
    VM_Registry::closeKey(k);
    // Key names without regard to case.
    HKEY w = VM_Registry::openKey(HKEY_CURRENT_USER, "SOFTWARE/microsoft", false, &log);
    ASSERT_NE(w, nullptr);

    unsigned long all = 4294967295UL;
    ASSERT_EQ(VM_Registry::setValueDwordAnsi(w, "Dword", all, &log), 0);
    const unsigned char bin[2] = {0x0A, 0x0B};
    ASSERT_EQ(VM_Registry::setValueRaw(w, "Bin", VM_Registry::kRegBinary, bin, 2, &log), 0);
    const unsigned char odd[3] = {1, 2, 3};
    ASSERT_EQ(VM_Registry::setValueRaw(w, "ShortDword", VM_Registry::kRegDword, odd, 3, &log), 0);
    const unsigned char sz[] = "abc\0def";
    ASSERT_EQ(VM_Registry::setValueRaw(w, "Sz", VM_Registry::kRegExpandSz, sz, 8, &log), 0);
    ASSERT_EQ(VM_Registry::setValueRaw(w, "Empty", VM_Registry::kRegBinary, nullptr, 0, &log), 0);
    EXPECT_EQ(VM_Registry::setValueAnsi(w, "Null", nullptr, &log), -1);
    EXPECT_EQ(VM_Registry::setValueAnsi(w, nullptr, "t", &log), -1);

    struct Case {
        const char *name, *text;
    } cases[] = {{"Dword", "-1"}, {"bin", "0A0B"}, {"ShortDword", "010203"}, {"SZ", "abc"}};
    for (const Case &c : cases) {
        StringBuffer out;
        _vmLogger lg;
        ASSERT_TRUE(VM_Registry::getValueSb(w, c.name, out, lg)) << c.name;
        EXPECT_STREQ(out.getString(), c.text);
    }
    StringBuffer out;
    _vmLogger lg;
    EXPECT_FALSE(VM_Registry::getValueSb(w, "Empty", out, lg));
    EXPECT_FALSE(VM_Registry::getValueSb(w, "Null", out, lg));
    EXPECT_NE(logText(lg).find("RegistryQueryError"), std::string::npos);
    EXPECT_NE(logText(lg).find("Null"), std::string::npos);

    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    EXPECT_TRUE(VM_Registry::getAll(w, pairs, lg));
    ASSERT_EQ(pairs.getSize(), 5);
    StringBuffer v;
    EXPECT_TRUE(StringPair::findInExtPtrArray(pairs, "Sz", v));
    EXPECT_STREQ(v.getString(), "abc");
    VM_Registry::closeKey(w);

    // Root handles are never deleted.
    VM_Registry::closeKey(HKEY_LOCAL_MACHINE);
    VM_Registry::releaseKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(HKEY_LOCAL_MACHINE->isValid());
}

TEST_F(RegistryMemTest, CompanyAndProductKeys)
{
    _vmLogger log;
    StringBuffer out;
    EXPECT_FALSE(VM_Registry::getProductInfoReadOnly("Acme", "Widget", "Serial", out, &log));
    // Reading created the keys.
    HKEY c = VM_Registry::openCompanyKey("Acme", &log);
    ASSERT_NE(c, nullptr);
    VM_Registry::closeKey(c);
    EXPECT_TRUE(VM_Registry::setProductInfo("Acme", "Widget", "Serial", "XYZ-1", &log));
    EXPECT_TRUE(VM_Registry::getProductInfoReadOnly("acme", "WIDGET", "serial", out, &log));
    EXPECT_STREQ(out.getString(), "XYZ-1");
    EXPECT_TRUE(VM_Registry::setLocalMachineValue("Software/Acme/Widget", "Serial", "XYZ-2", &log));
    StringBuffer fresh;
    EXPECT_TRUE(VM_Registry::getLocalMachineValue("Software/Acme/Widget", "Serial", fresh, nullptr));
    EXPECT_STREQ(fresh.getString(), "XYZ-2");
    _vmLogger l2;
    EXPECT_EQ(VM_Registry::openCompanyKey("Nobody", &l2), nullptr);
    EXPECT_NE(logText(l2).find("Failed to open company key"), std::string::npos);
    _vmLogger l3;
    EXPECT_FALSE(VM_Registry::getCurrentUserValue("/Nope", "x", out, &l3));
    EXPECT_NE(logText(l3).find("Failed to open CURRENT USER key"), std::string::npos);
}

TEST_F(RegistryFileTest, PersistsAcrossProcesses)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        LogNull log;
        HKEY k = VM_Registry::createCurrentUserKey(kIe, &log);
        int rc = k && VM_Registry::setValueAnsi(k, "ProxyServer", "http=child:81;https=child:444", &log) == 0 ? 0 : 1;
        unsigned long one = 1;
        if (rc == 0 && VM_Registry::setValueDwordAnsi(k, "ProxyEnable", one, &log) != 0)
            rc = 2;
        VM_Registry::closeKey(k);
        _exit(rc);
    }
    ASSERT_EQ(waitChild(pid), 0);
    ASSERT_TRUE(fstest::exists(m_store));
    EXPECT_EQ(fstest::modeOf(m_store), 0600u);
    StringBuffer out;
    bool enabled = false;
    _vmLogger log;
    ASSERT_TRUE(VM_Registry::GetIEProxySetting("https", out, enabled, log));
    EXPECT_STREQ(out.getString(), "child:444");
    EXPECT_TRUE(enabled);

    // Concurrent writers: every value of every process arrives (no lost update).
    const int kProcs = 4, kEach = 15;
    pid_t kids[kProcs];
    for (int p = 0; p < kProcs; ++p) {
        kids[p] = fork();
        ASSERT_GE(kids[p], 0);
        if (kids[p] == 0) {
            LogNull lg;
            HKEY k = VM_Registry::createCurrentUserKey("Software/Race", &lg);
            int bad = k ? 0 : 1;
            for (int i = 0; i < kEach && !bad; ++i) {
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                bad = VM_Registry::setValueAnsi(k, name.c_str(), name.c_str(), &lg) != 0;
            }
            VM_Registry::closeKey(k);
            _exit(bad);
        }
    }
    for (int p = 0; p < kProcs; ++p)
        EXPECT_EQ(waitChild(kids[p]), 0);
    HKEY race = VM_Registry::openCurrentUserKey("Software/Race", true, &log);
    ASSERT_NE(race, nullptr);
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    VM_Registry::getAll(race, pairs, log);
    EXPECT_EQ(pairs.getSize(), kProcs * kEach);
    VM_Registry::closeKey(race);
}

TEST_F(RegistryFileTest, ThreadsOfOneProcess)
{
    const int kThreads = 4, kEach = 10;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures]() {
            LogNull lg;
            HKEY k = VM_Registry::createLocalMachineKey("Software/Threads", &lg);
            if (!k) {
                failures[t] = 1;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (VM_Registry::setValueAnsi(k, name.c_str(), "x", &lg) != 0)
                    ++failures[t];
                StringBuffer out;
                if (!VM_Registry::getValueSb(k, name.c_str(), out, lg) || !out.equals("x"))
                    ++failures[t];
            }
            VM_Registry::closeKey(k);
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    _vmLogger log;
    HKEY k = VM_Registry::openLocalMachineKey("Software/Threads", true, &log);
    ASSERT_NE(k, nullptr);
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    VM_Registry::getAll(k, pairs, log);
    EXPECT_EQ(pairs.getSize(), kThreads * kEach);
    VM_Registry::closeKey(k);
}

TEST_F(RegistryFileTest, OddNamesAndDamagedFiles)
{
    LogNull log;
    HKEY k = VM_Registry::createCurrentUserKey("Software/Name with spaces %41/d\xC3\xA9j\xC3\xA0", &log);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(VM_Registry::setValueAnsi(k, "a b%\t", "v\r\nw", &log), 0);
    VM_Registry::closeKey(k);
    // Read back through the file, names matched without regard to case.
    HKEY r = VM_Registry::openCurrentUserKey("Software/name WITH spaces %41/d\xC3\xA9j\xC3\xA0", true, &log);
    ASSERT_NE(r, nullptr);
    StringBuffer out;
    ASSERT_TRUE(VM_Registry::getValueSb(r, "A B%\t", out, log));
    EXPECT_STREQ(out.getString(), "v\r\nw");

    // Damaged files never crash a reader; a foreign file reads as empty.
    std::mt19937 rng(5);
    std::string good = fstest::readRaw(m_store);
    for (int round = 0; round < 200; ++round) {
        std::string bad = good;
        int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits && !bad.empty(); ++e)
            bad[rng() % bad.size()] = (char)(rng() % 256);
        if (round % 7 == 0)
            bad.resize(rng() % (bad.size() + 1));
        ASSERT_TRUE(fstest::writeRaw(m_store, bad));
        StringBuffer o;
        VM_Registry::getValueSb(r, "A B%\t", o, log);
        ExtPtrArray pairs;
        pairs.setOwnsObjects(true);
        VM_Registry::getAll(HKEY_CURRENT_USER, pairs, log);
    }
    ASSERT_TRUE(fstest::writeRaw(m_store, "not a registry\nK HKEY_CURRENT_USER :x\n"));
    EXPECT_EQ(VM_Registry::openCurrentUserKey("x", true, &log), nullptr);
    VM_Registry::closeKey(r);
}

TEST(RegistryStoreTest, DefaultLocation)
{
    const char *oldX = getenv("XDG_CONFIG_HOME");
    std::string saved = oldX ? oldX : "";
    _vmRegistryStore::setFilePath(nullptr);
    setenv("XDG_CONFIG_HOME", "/tmp/xdgtest", 1);
    StringBuffer p;
    _vmRegistryStore::getFilePath(p);
    EXPECT_STREQ(p.getString(), "/tmp/xdgtest/velmora/registry");
    unsetenv("XDG_CONFIG_HOME");
    _vmRegistryStore::getFilePath(p);
    EXPECT_TRUE(p.endsWith("/.config/velmora/registry")) << p.getString();
    _vmRegistryStore::useMemory(true);
    _vmRegistryStore::getFilePath(p);
    EXPECT_EQ(p.getSize(), 0u);
    _vmRegistryStore::setFilePath(nullptr);
    if (oldX)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

namespace {

// Stops the process at its first file write: the state a writer killed mid-write leaves.
class DieAtFirstWrite : public VelmoraHandleIoHook {
public:
    void writeCall(unsigned) override { _exit(42); }
};

size_t tempFilesIn(const std::string &dir)
{
    size_t n = 0;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (strstr(e->d_name, ".vmtmp-"))
            n++;
    if (d)
        closedir(d);
    return n;
}

} // namespace

TEST_F(RegistryFileTest, TemporariesOfAKilledWriterAreRemovedAtTheNextLock)
{
    LogNull log;
    HKEY k = VM_Registry::createCurrentUserKey("Software/Stale", &log);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(VM_Registry::setValueAnsi(k, "kept", "1", &log), 0);
    VM_Registry::closeKey(k);
    std::string dir = path("cfg/velmora");
    ASSERT_EQ(tempFilesIn(dir), 0u);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static DieAtFirstWrite die;
        VelmoraHandle::setIoHook(&die);
        LogNull lg;
        HKEY ck = VM_Registry::createCurrentUserKey("Software/Stale", &lg);
        if (ck)
            VM_Registry::setValueAnsi(ck, "lost", "2", &lg);
        _exit(0);
    }
    ASSERT_EQ(waitChild(pid), 42);
    ASSERT_EQ(tempFilesIn(dir), 1u);  // the dead writer's half-written file

    // The next transaction (a read) removes it; the store is as the last commit left it.
    k = VM_Registry::openCurrentUserKey("Software/Stale", true, &log);
    ASSERT_NE(k, nullptr);
    StringBuffer v;
    EXPECT_TRUE(VM_Registry::getValueSb(k, "kept", v, log));
    EXPECT_FALSE(VM_Registry::getValueSb(k, "lost", v, log));
    VM_Registry::closeKey(k);
    EXPECT_EQ(tempFilesIn(dir), 0u);
    EXPECT_EQ(fstest::modeOf(m_store), 0600u);
}
