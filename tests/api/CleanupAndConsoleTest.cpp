// VmSettings::cleanupMemory over the objects of the string-list family, and the console test
// program's output and exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmByteData.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmSettings.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "encoding/CodePageTables.h"
#include "common/TestSkip.h"

namespace {

// Uses what the clean-up frees: the code-page tables (a Windows-1252 file), the random
// source (a secure string's key) and the string and hash objects.
void useEverything(const apitest::TempDir &dir)
{
    ASSERT_TRUE(apitest::writeFile(dir.file("w.txt"), "\x80 caf\xE9\n"));
    VmStringArray list;
    list.put_Utf8(true);
    ASSERT_TRUE(list.LoadFromFile2(dir.file("w.txt").c_str(), "windows-1252"));
    EXPECT_STREQ("\xE2\x82\xAC caf\xC3\xA9", list.getString(0));

    VmSecureString s;
    s.put_Utf8(true);
    s.put_MaintainHash("sha256");
    ASSERT_TRUE(s.Append("abc"));
    EXPECT_TRUE(s.VerifyHash("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "hex"));
    EXPECT_STREQ("abc", s.access());

    VmHashtable h;
    h.put_Utf8(true);
    EXPECT_TRUE(h.AddQueryParams("a=1&b=2"));
    EXPECT_EQ(2, h.LookupInt("b"));
}

} // namespace

TEST(CleanupMemory, FreesTablesAndEverythingRestarts)
{
    apitest::TempDir dir;
    useEverything(dir);
    EXPECT_TRUE(velmora::CodePageTables::isBuilt(1252));
    VmSettings::cleanupMemory();
    EXPECT_FALSE(velmora::CodePageTables::isBuilt(1252));
    VmSettings::cleanupMemory();  // a second call finds nothing to do
    useEverything(dir);          // tables are rebuilt, the random source still serves
    EXPECT_TRUE(velmora::CodePageTables::isBuilt(1252));
    VmSettings::cleanupMemory();
}

// The console program sits next to the test directory of the build.
TEST(ConsoleProgram, PrintsOneVersionLineAndExitsZero)
{
    char self[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    std::string exe(self, (size_t)n);
    std::string program = exe.substr(0, exe.rfind('/')) + "/../vmconsole";
    if (!apitest::haveTool(program.c_str()))
        VM_SKIP(build) << "vmconsole not built";
    int status = -1;
    std::string out = apitest::runTool(program, "", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("Zip version: 9.5.0.84\n", out);
}
