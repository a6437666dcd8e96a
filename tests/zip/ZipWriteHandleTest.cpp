// Writing through the public handles only: VmZip and VmZipEntry, the Async twins as tasks,
// LoadTaskCaller, and LastMethodSuccess of the writing members.
#include <gtest/gtest.h>

#include <string>

#include "ZipTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmTask.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"

using namespace ziptest;

// The Append calls return a heap handle that the test deletes right after its check; the entry
// itself stays in the archive, which is why the count is still six after the deletes.
TEST(ZipWriteHandle, BuildWriteReopenThroughTheHandles)
{
    std::string dir = makeTempDir("hwrite");
    std::string path = dir + "/h.zip";
    VmZip zip;
    ASSERT_TRUE(zip.NewZip(path.c_str()));
    VmZipEntry *a = zip.AppendString("notes/a.txt", "hello handles");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    delete a;
    VmByteData bytes;
    bytes.append2("\x01\x02\x03", 3);
    VmZipEntry *b = zip.AppendData("bin/b.dat", bytes);
    ASSERT_NE(b, nullptr);
    delete b;
    VmBinData bd;
    ASSERT_TRUE(bd.AppendString("from bin data", "utf-8"));
    VmZipEntry *c = zip.AppendBd("c.txt", bd);
    ASSERT_NE(c, nullptr);
    delete c;
    VmZipEntry *d = zip.AppendNewDir("emptydir");
    ASSERT_NE(d, nullptr);
    delete d;
    // The hex is raw deflate data that inflates to hello: AppendHex takes content that is already
    // compressed, and reading the entry back gives the plain text.
    VmZipEntry *h = zip.AppendHex("hex.txt", "cb48cdc9c90700");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->unzipToString(0, "utf-8"), "hello");
    delete h;
    // A refused append returns null and adds no entry, so the count below is not seven.
    EXPECT_EQ(zip.AppendBase64("", "AAAA"), nullptr);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    VmZipEntry *l = zip.AppendString2("l.txt", "caf\xC3\xA9", "iso-8859-1");
    ASSERT_NE(l, nullptr);
    delete l;
    // notes/a.txt, bin/b.dat, c.txt, emptydir, hex.txt and l.txt: a directory counts as an entry.
    EXPECT_EQ(zip.get_NumEntries(), 6);
    VmString xml;
    ASSERT_TRUE(zip.GetDirectoryAsXML(xml));
    EXPECT_NE(std::string(zip.getDirectoryAsXML()).find("<file>hex.txt</file>"), std::string::npos);

    VmByteData mem;
    ASSERT_TRUE(zip.WriteToMemory(mem));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_GT(mem.getSize(), 100u);
    VmBinData out;
    // Writing to memory leaves the entries in place, so a second write into another kind of buffer
    // must give the same number of bytes.
    ASSERT_TRUE(zip.WriteBd(out));
    EXPECT_EQ((unsigned)out.get_NumBytes(), mem.getSize());

    ASSERT_TRUE(zip.WriteZip());
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    // WriteZip keeps the entries; WriteZipAndClose, used further down, leaves none.
    EXPECT_EQ(zip.get_NumEntries(), 6);
    if (haveTool("unzip")) {
        EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    }
    VmZip back;
    ASSERT_TRUE(back.OpenBd(out));
    VmZipEntry *e = back.GetEntryByName("notes/a.txt");
    ASSERT_NE(e, nullptr);
    const char *text = e->unzipToString(0, "utf-8");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello handles");
    delete e;
}

TEST(ZipWriteHandle, LastMethodSuccessOfFailingWrites)
{
    std::string dir = makeTempDir("hwrite_fail");
    VmZip zip;
    // NewZip accepts a path in a folder that does not exist; the error comes only when WriteZip
    // has to create the output.
    ASSERT_TRUE(zip.NewZip((dir + "/no/such/dir/x.zip").c_str()));
    delete zip.AppendString("a", "b");
    bool r1 = zip.WriteZip();
    EXPECT_FALSE(r1);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_EQ(zip.get_NumEntries(), 1);
    EXPECT_FALSE(zip.AppendOneFileOrDir((dir + "/none.txt").c_str(), false));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    zip.put_Encryption(2);
    // The kind is refused even with a password set, so the failure comes from the encryption kind
    // and not from a missing password.
    zip.put_EncryptPassword("pw");
    VmByteData mem;
    EXPECT_FALSE(zip.WriteToMemory(mem));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    // Only the kind changes between the failing and the passing write: the same object and buffer
    // work again, and the success flag follows the latest call.
    zip.put_Encryption(0);
    EXPECT_TRUE(zip.WriteToMemory(mem));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
}

// An Async call only creates the task. Run starts it and needs Wait before the result is read,
// while RunSynchronously has finished when it returns; the caller deletes the task in both cases.
TEST(ZipWriteHandle, AsyncTwinsAndLoadTaskCaller)
{
    std::string dir = makeTempDir("hwrite_async");
    ASSERT_TRUE(writeText(dir + "/f1.txt", "one"));
    ASSERT_TRUE(writeText(dir + "/f2.txt", "two"));
    std::string path = dir + "/async.zip";
    VmZip zip;
    ASSERT_TRUE(zip.NewZip(path.c_str()));
    zip.put_AppendFromDir(dir.c_str());
    VmTask *add = zip.AppendFilesAsync("*.txt", false);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->Run());
    ASSERT_TRUE(add->Wait(20000));
    EXPECT_TRUE(add->GetResultBool());
    delete add;
    EXPECT_EQ(zip.get_NumEntries(), 2);
    VmTask *w = zip.WriteZipAsync();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->RunSynchronously());
    EXPECT_TRUE(w->GetResultBool());
    VmZip other;
    // other is never opened or filled: its two entries come from the object that created the task,
    // so w has to be alive for this call and is deleted afterwards.
    ASSERT_TRUE(other.LoadTaskCaller(*w));
    EXPECT_EQ(other.get_NumEntries(), 2);
    delete w;
    VmTask *wc = zip.WriteZipAndCloseAsync();
    ASSERT_NE(wc, nullptr);
    ASSERT_TRUE(wc->RunSynchronously());
    EXPECT_TRUE(wc->GetResultBool());
    delete wc;
    EXPECT_EQ(zip.get_NumEntries(), 0);
    if (haveTool("unzip")) {
        EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    }
}

TEST(ZipWriteHandle, ExclusionsThroughTheHandle)
{
    std::string dir = makeTempDir("hwrite_excl");
    ASSERT_TRUE(writeText(dir + "/a.txt", "a"));
    ASSERT_TRUE(writeText(dir + "/b.log", "b"));
    VmZip zip;
    zip.put_AppendFromDir(dir.c_str());
    VmStringArray ex;
    // The pattern is upper case and the file is b.log, so the count of one below also needs
    // matching that ignores case.
    ex.Append("*.LOG");
    zip.SetExclusions(ex);
    VmStringArray *got = zip.GetExclusions();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->get_Count(), 1);
    delete got;
    VmStringArray pats;
    // The star would take both files; the exclusion drops b.log and leaves a.txt.
    pats.Append("*");
    EXPECT_TRUE(zip.AppendMultiple(pats, false));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_EQ(zip.get_NumEntries(), 1);
}

// AppendFilesEx filters (hidden names start with '.'; no archive bits here, so archive-only
// adds no files) and the Async twins of AppendFilesEx, QuickAppend and WriteToMemory.
TEST(ZipWriteHandle, AppendFilesExAndMoreAsyncTwins)
{
    std::string dir = makeTempDir("hwrite_ex");
    ASSERT_TRUE(writeText(dir + "/seen.txt", "seen"));
    ASSERT_TRUE(writeText(dir + "/.hidden.txt", "hidden"));
    ASSERT_EQ(run("mkdir '" + dir + "/sub' && echo x > '" + dir + "/sub/deep.txt'"), 0);
    // The tree holds seen.txt, .hidden.txt and sub/deep.txt. With hidden names allowed it gives 3,
    // without them 2, and archive-only gives 0.
    struct ExCase {
        bool hidden, archiveOnly;
        int entries;
    } cases[] = {{true, false, 3}, {false, false, 2}, {true, true, 0}};
    for (const ExCase &c : cases) {
        SCOPED_TRACE(std::string("hidden ") + (c.hidden ? "1" : "0") + " archiveOnly " + (c.archiveOnly ? "1" : "0"));
        VmZip zip;
        ASSERT_TRUE(zip.NewZip((dir + "/ex.zip").c_str()));
        zip.put_AppendFromDir(dir.c_str());
        // Zero matches still count as success, so the archive-only case returns true with no
        // entries.
        EXPECT_TRUE(zip.AppendFilesEx("*.txt", true, false, c.archiveOnly, c.hidden, true));
        EXPECT_TRUE(zip.get_LastMethodSuccess());
        EXPECT_EQ(zip.get_NumEntries(), c.entries);
    }

    VmZip zip;
    ASSERT_TRUE(zip.NewZip((dir + "/a.zip").c_str()));
    zip.put_AppendFromDir(dir.c_str());
    VmTask *add = zip.AppendFilesExAsync("*.txt", false, false, false, false, true);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->RunSynchronously());
    EXPECT_TRUE(add->GetResultBool());
    delete add;
    EXPECT_EQ(zip.get_NumEntries(), 1);

    VmTask *mem = zip.WriteToMemoryAsync();
    ASSERT_NE(mem, nullptr);
    ASSERT_TRUE(mem->RunSynchronously());
    VmByteData bytes;
    ASSERT_TRUE(mem->GetResultBytes(bytes));
    delete mem;
    VmZip back;
    ASSERT_TRUE(back.OpenFromMemory(bytes));
    EXPECT_EQ(back.get_NumEntries(), 1);

    ASSERT_TRUE(zip.WriteZip());
    // This object's entries added to the archive file a.zip.
    VmZip more;
    ASSERT_TRUE(more.NewZip((dir + "/unused.zip").c_str()));
    more.put_AppendFromDir((dir + "/sub").c_str());
    ASSERT_TRUE(more.AppendFiles("deep.txt", false));
    // The target is the argument, not the path given to NewZip: unused.zip is only a name here.
    VmTask *qa = more.QuickAppendAsync((dir + "/a.zip").c_str());
    ASSERT_NE(qa, nullptr);
    ASSERT_TRUE(qa->RunSynchronously());
    EXPECT_TRUE(qa->GetResultBool());
    delete qa;
    if (haveTool("unzip")) {
        EXPECT_EQ(run("unzip -tq '" + dir + "/a.zip'"), 0);
        EXPECT_EQ(run("unzip -l '" + dir + "/a.zip' | grep -q deep.txt"), 0);
    }
    run("rm -rf '" + dir + "'");
}
