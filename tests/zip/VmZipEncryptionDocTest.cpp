// What the VmZip page says about encryption, through the public handle and against 7-Zip:
// the AES key length written for each EncryptKeyLength (a value other than 128, 192 or 256
// writes AES-128, and the property still reads back as set), and IsPasswordProtected for
// plain, traditional (ZipCrypto) and WinZip AES archives made by zip and 7zz.
#include <gtest/gtest.h>

#include <string>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"

using namespace ziptest;

namespace {

// The "Method = ..." line 7-Zip lists for the one entry of the archive.
std::string sevenZipMethod(const std::string &path, const char *password)
{
    std::string out = capture("7zz l -slt -p" + std::string(password) + " '" + path + "' 2>&1");
    size_t at = out.find("Method = ");
    if (at == std::string::npos)
        return "<no method in: " + out + ">";
    size_t end = out.find('\n', at);
    return out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

} // namespace

TEST(VmZipEncryptionDoc, KeyLengthOtherThan128192Or256WritesAes128)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz not installed";
    std::string dir = makeTempDir("keylen");
    const struct {
        int set;
        const char *method;  // as 7-Zip names the cipher of the entry written
    } cases[] = {
        {128, "AES-128"}, {192, "AES-192"}, {256, "AES-256"}, {0, "AES-128"},
        {100, "AES-128"}, {160, "AES-128"}, {512, "AES-128"}, {-1, "AES-128"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        std::string path = dir + "/k" + std::to_string(c.set) + ".zip";
        VmZip zip;
        ASSERT_TRUE(zip.NewZip(path.c_str()));
        zip.put_Encryption(4);
        zip.put_EncryptKeyLength(c.set);
        zip.put_EncryptPassword("geheim");
        VmZipEntry *e = zip.AppendString("a.txt", "some text to encrypt");
        ASSERT_NE(e, nullptr);
        delete e;
        ASSERT_TRUE(zip.WriteZipAndClose()) << zip.lastErrorText();
        EXPECT_EQ(zip.get_EncryptKeyLength(), c.set);  // no error, no correction
        std::string method = sevenZipMethod(path, "geheim");
        EXPECT_EQ(method.substr(0, method.find(' ')), c.method) << method;
        EXPECT_EQ(run("7zz t -pgeheim '" + path + "'"), 0);
    }
}

TEST(VmZipEncryptionDoc, IsPasswordProtectedForEachKindOfArchive)
{
    if (!haveTool("zip") || !haveTool("7zz"))
        VM_SKIP(package) << "zip or 7zz not installed";
    std::string dir = makeTempDir("pwdprot");
    ASSERT_TRUE(writeText(dir + "/f.txt", "file content\n"));
    ASSERT_EQ(run("mkdir '" + dir + "/d'"), 0);
    const struct {
        const char *archive;
        const char *cmd;
        bool expected;
    } cases[] = {
        {"plain.zip", "zip -q plain.zip f.txt", false},
        {"plain7.zip", "7zz a -bd -tzip plain7.zip f.txt", false},
        {"zipcrypto.zip", "zip -q -P pw zipcrypto.zip f.txt", true},
        {"zipcrypto7.zip", "7zz a -bd -tzip -mem=ZipCrypto -ppw zipcrypto7.zip f.txt", true},
        {"aes128.zip", "7zz a -bd -tzip -mem=AES128 -ppw aes128.zip f.txt", true},
        {"aes256.zip", "7zz a -bd -tzip -mem=AES256 -ppw aes256.zip f.txt", true},
        {"onlydir.zip", "zip -q -r onlydir.zip d", false},
        {"dirfirst.zip", "zip -q -P pw dirfirst.zip d f.txt && unzip -Z1 dirfirst.zip | head -1 | grep -qx d/", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        ASSERT_EQ(run("cd '" + dir + "' && " + c.cmd), 0);
        VmZip zip;
        EXPECT_EQ(zip.IsPasswordProtected((dir + "/" + c.archive).c_str()), c.expected);
        EXPECT_EQ(zip.get_NumEntries(), 0);  // this object is not changed
    }
    VmZip zip;
    EXPECT_FALSE(zip.IsPasswordProtected((dir + "/missing.zip").c_str()));
}
