// VmSettings: defaults, the code-page calls, start-up and shutdown, and the switches that
// logs and value classes read at construction.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmByteData.h"
#include "api/VmSettings.h"
#include "api/VmString.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "system/Registry.h"

TEST(VmSettings, Defaults)
{
    EXPECT_FALSE(VmSettings::m_utf8);
    EXPECT_FALSE(VmSettings::m_preferIpv6);
    EXPECT_EQ(VmSettings::m_socketRecvBufSize, 4194304);
    EXPECT_EQ(VmSettings::m_socketSendBufSize, 262144);
    EXPECT_EQ(VmSettings::m_defaultNtlmVersion, 2);
    EXPECT_FALSE(VmSettings::m_defaultBulkSendBehavior);
    EXPECT_TRUE(VmSettings::m_trustSystemCaRoots);
    EXPECT_FALSE(VmSettings::m_rejectSelfSignedCerts);
    EXPECT_TRUE(VmSettings::m_autoSearchWinCertStores);
    EXPECT_FALSE(VmSettings::m_usePkcsConstructedEncoding);
    EXPECT_EQ(VmSettings::m_pkcsConstructedChunkSize, 1000);
    EXPECT_FALSE(VmSettings::m_verboseSsl);
    EXPECT_FALSE(VmSettings::m_verboseMime);
    EXPECT_FALSE(VmSettings::m_verboseMimeFields);
    EXPECT_FALSE(VmSettings::m_verboseCertStoreSearch);
}

TEST(VmSettings, CodePagesAreTheProcessesOwn)
{
    apitest::SettingsGuard guard;
    EXPECT_EQ(VmSettings::getAnsiCodePage(), (int)velmora::Psdk::getAnsiCodePage());
    EXPECT_EQ(VmSettings::getOemCodePage(), (int)velmora::Psdk::getOemCodePage());
    velmora::Psdk::setAnsiCodePage(1252);
    VmSettings::setAnsiCodePage(65001);  // accepted and ignored
    VmSettings::setOemCodePage(850);
    EXPECT_EQ(VmSettings::getAnsiCodePage(), 1252);
    EXPECT_EQ(VmSettings::getOemCodePage(), (int)velmora::Psdk::getOemCodePage());
    EXPECT_TRUE(VmSettings::validateHeap());
    VmSettings instance;  // an instance does nothing
}

TEST(VmSettings, StartUpAndShutdownCalls)
{
    VmSettings::initializeMultithreaded();
    VmSettings::initializeMultithreaded();
    VmSettings::cleanupMemory();
    VmSettings::cleanupMemory();  // the second call does nothing harmful
    // What is rebuilt on demand works afterwards.
    VmByteData d;
    d.appendStr("abc");
    EXPECT_STREQ(d.computeHash("sha1", "hex"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_TRUE(d.appendRandom(8));
}

TEST(VmSettings, SwitchesAreReadAtConstruction)
{
    apitest::SettingsGuard guard;
    velmora::_vmLogger before;
    VmSettings::m_verboseSsl = true;
    VmSettings::m_verboseMime = true;
    VmSettings::m_verboseMimeFields = true;
    velmora::_vmLogger after;
    EXPECT_FALSE(before.m_verboseSsl);
    EXPECT_TRUE(after.m_verboseSsl);
    EXPECT_TRUE(after.m_verboseMime);
    EXPECT_TRUE(after.m_verboseMimeFields);
    VmSettings::m_verboseSsl = false;
    VmSettings::m_verboseMime = false;
    VmSettings::m_verboseMimeFields = false;

    VmSettings::m_utf8 = true;
    VmString s;
    VmByteData d;
    EXPECT_TRUE(s.get_Utf8());
    EXPECT_TRUE(d.get_Utf8());
    VmSettings::m_utf8 = false;
    VmString s2;
    EXPECT_FALSE(s2.get_Utf8());
    EXPECT_TRUE(s.get_Utf8());
}

// The registry store's file can be moved by the application; the default comes back with an
// empty path.
TEST(VmSettings, RegistryFilePath)
{
    VmString def;
    VmSettings::getRegistryFilePath(def);
    char dir[] = "/tmp/vmregXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/store";
    VmSettings::setRegistryFilePath(path.c_str());
    VmString now;
    VmSettings::getRegistryFilePath(now);
    EXPECT_EQ(path, std::string(now.getUtf8()));
    velmora::LogNull log;
    EXPECT_TRUE(velmora::VM_Registry::setLocalMachineValue("Software/VelmoraTest", "k", "v", &log));
    velmora::StringBuffer got;
    EXPECT_TRUE(velmora::VM_Registry::getLocalMachineValue("Software/VelmoraTest", "k", got, &log));
    EXPECT_STREQ("v", got.getString());
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st));
    VmSettings::setRegistryFilePath(nullptr);
    VmSettings::getRegistryFilePath(now);
    EXPECT_STREQ(def.getUtf8(), now.getUtf8());
    std::string cmd = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
}
