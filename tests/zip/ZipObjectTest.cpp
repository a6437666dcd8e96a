// The archive object itself: defaults, distinct zip ids across threads, the encryption
// settings, and secrets kept out of the verbose log.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "ZipTestUtil.h"
#include "zip/ZipSystem.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::XString;

namespace {

// The checks share one object and depend on their order: the first defaults are read before
// anything is changed, and the two opens that must fail come before the empty archive that must
// open.
TEST(ZipObject, Defaults)
{
    ZipHolder z;
    XString s;
    z->get_FileName(s);
    EXPECT_STREQ("unnamed.zip", s.getUtf8());
    z->get_TempDir(s);
    EXPECT_STREQ(".", s.getUtf8());
    z->get_PwdProtCharset(s);
    EXPECT_STREQ("ansi", s.getUtf8());
    EXPECT_EQ(128, z->get_EncryptKeyLength());
    EXPECT_TRUE(z->getBoolSetting("IgnoreAccessDenied"));
    EXPECT_TRUE(z->getBoolSetting("OverwriteExisting"));
    EXPECT_FALSE(z->getBoolSetting("CaseSensitive"));
    EXPECT_EQ(0, z->get_NumEntries());
    // Switching password protection must leave the encryption value alone: it stays 0 after true
    // here, and stays 4 after false below.
    z->put_PasswordProtect(true);
    EXPECT_EQ(0, z->get_Encryption());
    EXPECT_TRUE(z->get_PasswordProtect());
    z->put_Encryption(4);
    z->put_PasswordProtect(false);
    EXPECT_EQ(4, z->get_Encryption());
    XS tooSmall("/nonexistent/x.zip");
    EXPECT_FALSE(z->OpenZip(tooSmall, nullptr));
    // These four bytes are the signature of an end record without the 18 bytes that have to follow
    // it. The open must fail on the size, and the message is matched letter for letter, so
    // rewording it in the library breaks the check below.
    velmora::DataBuffer tiny;
    tiny.append("PK\5\6", 4);
    EXPECT_FALSE(z->OpenFromMemory(tiny, nullptr));
    EXPECT_NE(std::string::npos, errorText(*z.z).find("Zip to small to be an actual .zip archive."));
    // An empty archive: the end record alone.
    velmora::DataBuffer empty;
    // Only the four signature bytes are given; the language sets the other 18 to zero. Entry
    // count, directory size, directory offset and comment length are therefore all 0, which makes
    // the record a complete archive.
    const unsigned char eocd[22] = {'P', 'K', 5, 6};
    empty.append(eocd, 22);
    EXPECT_TRUE(z->OpenFromMemory(empty, nullptr));
    EXPECT_EQ(0, z->get_NumEntries());
}

TEST(ZipObject, ZipxAlgorithmCompressionLevelAndStoredExtensions)
{
    ZipHolder z;
    XString s;
    z->get_ZipxDefaultAlg(s);
    EXPECT_STREQ("deflate", s.getUtf8());
    // Blanks and mixed case are deliberate: "  PPMd " has to come back as "ppmd" and set method
    // 98.
    XS ppmd("  PPMd "), other(" Foo ");
    z->put_ZipxDefaultAlg(ppmd);
    z->get_ZipxDefaultAlg(s);
    EXPECT_STREQ("ppmd", s.getUtf8());
    EXPECT_EQ(98u, z->getZipSystem()->m_zipxMethod);
    // An unknown name is still stored, trimmed and in lower case, but it leaves the method number
    // at the last known one. So the text reads "foo" while m_zipxMethod stays 98.
    z->put_ZipxDefaultAlg(other);
    z->get_ZipxDefaultAlg(s);
    EXPECT_STREQ("foo", s.getUtf8());
    EXPECT_EQ(98u, z->getZipSystem()->m_zipxMethod);
    // Levels are clamped to 0 through 9 instead of being refused: 15 becomes 9 and -3 becomes 0.
    z->SetCompressionLevel(15);
    EXPECT_EQ(9, z->getZipSystem()->m_compressionLevel);
    z->SetCompressionLevel(-3);
    EXPECT_EQ(0, z->getZipSystem()->m_compressionLevel);
    // The extension lookup ignores blanks, the leading dot and case, both when asking and when
    // adding: ".TXT" added below answers for "txt".
    EXPECT_TRUE(z->getZipSystem()->isNoCompressExtension(" .PNG "));
    EXPECT_FALSE(z->getZipSystem()->isNoCompressExtension("txt"));
    z->getZipSystem()->addNoCompressExtension(".TXT");
    EXPECT_TRUE(z->getZipSystem()->isNoCompressExtension("txt"));
}

TEST(ZipObject, ZipIdsAreDistinctAcrossThreads)
{
    const int kThreads = 8, kEach = 200;
    // The outer vector has its 8 elements before a thread starts and is not resized afterwards.
    // Each thread appends only to ids[t], so no lock is needed. The lambda takes t by value
    // because the loop goes on changing it.
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kEach; ++i) {
                // The object is deleted as soon as its id is noted, so the 1600 ids must differ
                // even though most of the objects never exist together. An id that is reused after
                // deletion would show up as a duplicate.
                velmora::ClsZip *z = velmora::ClsZip::createNewCls();
                ids[t].push_back(z->getZipId());
                z->deleteSelf();
            }
        });
    // The ids may be read only after the joins; until then the threads still write to them.
    for (auto &th : threads)
        th.join();
    std::vector<uint32_t> all;
    for (auto &v : ids)
        all.insert(all.end(), v.begin(), v.end());
    // adjacent_find sees only equal neighbours, so sorting has to come first. Getting end() back
    // means that no id occurs twice.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
}

TEST(ZipObject, VerboseLogsNoSecrets)
{
    if (!haveTool("7zz") || !haveTool("zip"))
        VM_SKIP(package) << "7zz or zip not installed";
    std::string root = makeTempDir("secrets");
    writeText(root + "/a.txt", "some text for the secret test\n");
    // The password goes unquoted into two shell commands and is then searched for in the log. It
    // must hold no shell characters and must not be a word that the log could contain by itself.
    const std::string pwd = "Sup3rS3cretPw";
    ASSERT_EQ(0, run("cd " + root + " && 7zz a -bd -tzip -mem=AES256 -p" + pwd + " aes.zip a.txt"));
    ASSERT_EQ(0, run("cd " + root + " && zip -q -P " + pwd + " zc.zip a.txt"));
    // The two archives take different decryption paths, AES and ZipCrypto, and either could log
    // the password.
    for (const char *name : {"aes.zip", "zc.zip"}) {
        ZipHolder z;
        z->put_VerboseLogging(true);
        XS p(root + "/" + name), pw(pwd), dir(root + "/out");
        z->put_DecryptPassword(pw);
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        ASSERT_TRUE(z->Extract(dir, nullptr)) << errorText(*z.z);
        // The log is searched once after Extract and again after VerifyPassword, so a leak in
        // either call is found.
        std::string log = errorText(*z.z);
        EXPECT_EQ(std::string::npos, log.find(pwd)) << name;
        EXPECT_TRUE(z->VerifyPassword());
        EXPECT_EQ(std::string::npos, errorText(*z.z).find(pwd)) << name;
    }
    run("rm -rf " + root);
}

} // namespace

namespace {

// The script gets the output path as its first argument. Both paths are joined into the command
// without quotes, so they must not contain blanks.
bool pyWrite(const std::string &script, const std::string &out)
{
    return run("/usr/bin/python3 " + script + " " + out) == 0;
}

TEST(ZipObject, AppendZipAddsTheOtherArchivesEntries)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "Debian's python3 not installed";
    std::string root = makeTempDir("append");
    // The entry is named after the archive and holds the archive's full path: two.zip contains
    // two.zip.txt with the text of its own path. The names cannot collide, and the content tells
    // which archive an entry came from.
    writeText(root + "/m.py", "import zipfile, sys\n"
                              "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                              "z.writestr(sys.argv[1].split('/')[-1] + '.txt', sys.argv[1].encode())\n"
                              "z.close()\n");
    ASSERT_TRUE(pyWrite(root + "/m.py", root + "/one.zip"));
    ASSERT_TRUE(pyWrite(root + "/m.py", root + "/two.zip"));
    ZipHolder z;
    XS one(root + "/one.zip"), two(root + "/two.zip"), dir(root + "/out");
    ASSERT_TRUE(z->OpenZip(one, nullptr));
    ASSERT_TRUE(z->AppendZip(two));
    EXPECT_EQ(2, z->get_NumEntries());
    ASSERT_TRUE(z->Extract(dir, nullptr)) << errorText(*z.z);
    Bytes b;
    // The object was opened on one.zip, so this content proves that an appended entry is read from
    // the archive it belongs to.
    ASSERT_TRUE(readFile(root + "/out/two.zip.txt", b));
    EXPECT_EQ(root + "/two.zip", std::string(b.begin(), b.end()));
    EXPECT_TRUE(exists(root + "/out/one.zip.txt"));
    run("rm -rf " + root);
}

TEST(ZipObject, EndRecordFoundBehindTheLongestCommentAndAfterSignaturesInIt)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "Debian's python3 not installed";
    std::string root = makeTempDir("comment");
    // The comment is 34 * 1927 + 17 = 65535 bytes, the most its 16-bit length field can state. It
    // also contains 1927 end record signatures, which a search from the end of the file meets
    // before the real one.
    writeText(root + "/m.py", "import zipfile, sys\n"
                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              "z.writestr('a.txt', b'abc')\n"
                              "z.comment = (b'PK\\x05\\x06' + b'x' * 30) * 1927 + b'y' * 17\n"
                              "z.close()\n");
    ASSERT_TRUE(pyWrite(root + "/m.py", root + "/c.zip"));
    ZipHolder z;
    XS p(root + "/c.zip");
    ASSERT_TRUE(z->OpenZip(p, nullptr)) << errorText(*z.z);
    EXPECT_EQ(1, z->get_NumEntries());
    XString c;
    z->get_Comment(c);
    // The full length shows that the real end record was used and that the comment was not cut at
    // a signature inside it.
    EXPECT_EQ(65535u, c.getUtf8Sb().getSize());
    // The copy has the same bytes under a .gz name. The name may only cause a note in the log; the
    // open still has to succeed.
    XS gz(root + "/c.gz");
    run("cp " + root + "/c.zip " + root + "/c.gz");
    EXPECT_TRUE(z->OpenZip(gz, nullptr));
    EXPECT_NE(std::string::npos, errorText(*z.z).find("indicates a GZip file format"));
    run("rm -rf " + root);
}

} // namespace
