// The public handles VmZip and VmZipEntry: opening, lookup, every way of reading an entry
// (bytes, text, string builder, binary data, stream), extraction, and LastMethodSuccess.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "ZipTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "api/VmZipProgress.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"
#include "common/TestSkip.h"

using namespace ziptest;

namespace {

// A log with the elapsed time taken out of its context lines: a verbose call's context shows
// "(Nms)" once the call took a millisecond or more, which a loaded machine decides.
std::string withoutElapsed(const std::string &log)
{
    // The pattern includes the colon and the line end, so only a context's opening line is
    // changed: "GetEntryByName(12ms):" becomes "GetEntryByName:". The regex is static and compiled
    // once.
    static const std::regex elapsed("\\(\\d+ms\\):\r\n");
    return std::regex_replace(log, elapsed, ":\r\n");
}

const char *kPython = "/usr/bin/python3";

// Builds a new three-entry archive for each test, so a test may rename, replace or delete entries
// without affecting the others.
class VmZipHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes before the temporary directory is made. GoogleTest still calls TearDown
        // after a skip in SetUp, and m_root is then empty.
        if (access(kPython, X_OK) != 0)
            VM_SKIP(package) << "Debian's python3 not installed";
        m_root = makeTempDir("handles");
        m_zip = m_root + "/h.zip";
        std::string script = m_root + "/make.py";
        writeText(script, "import zipfile, sys\n"
                          "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                          "z.writestr('docs/readme.txt', 'line one\\nline two\\n')\n"
                          "z.writestr('docs/latin1.txt', 'caf\\u00e9\\n'.encode('latin-1'))\n"
                          "zi = zipfile.ZipInfo('data/blob.bin')\n"
                          "zi.comment = 'entry comment \u00e9'.encode()\n"
                          "zi.flag_bits |= 0x800\n"
                          "zi.compress_type = zipfile.ZIP_DEFLATED\n"
                          "z.writestr(zi, bytes(range(256)) * 10)\n"
                          "z.comment = b'archive comment'\n"
                          "z.close()\n");
        // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
        // archive.
        ASSERT_EQ(0, run(std::string(kPython) + " " + script + " " + m_zip));
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("rm -rf " + m_root);
    }
    std::string m_root, m_zip;
};

TEST_F(VmZipHandleTest, OpenLookupAndReadEveryWay)
{
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_EQ(3, zip.get_NumEntries());
    EXPECT_STREQ("archive comment", zip.comment());
    EXPECT_STREQ(m_zip.c_str(), zip.fileName());

    // The lookup ignores case and takes a backslash for a slash, while fileName() keeps the
    // spelling stored in the archive. Each handle returned is a separate object that the caller
    // deletes.
    VmZipEntry *e = zip.GetEntryByName("docs\\README.TXT");
    ASSERT_TRUE(e);
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_STREQ("docs/readme.txt", e->fileName());
    // Two lines of eight characters and a newline each: 2 * 9 = 18.
    EXPECT_EQ(18, e->get_UncompressedLength());
    EXPECT_STREQ("18", e->uncompressedLengthStr());
    // Method 8 is deflate in the zip format.
    EXPECT_EQ(8, e->get_CompressionMethod());
    // The first argument selects the line endings: 2 turns each LF into CRLF, 0 leaves the text as
    // it is.
    EXPECT_STREQ("line one\r\nline two\r\n", e->unzipToString(2, "utf-8"));
    VmStringBuilder sb;
    sb.Append("before:");
    // The text is added behind what the builder already holds.
    ASSERT_TRUE(e->UnzipToSb(0, "utf-8", sb));
    EXPECT_STREQ("before:line one\nline two\n", sb.getAsString());
    VmStream stream;
    // The whole entry is written to the stream before anything reads from it, all on this thread.
    ASSERT_TRUE(e->UnzipToStream(stream));
    VmString fromStream;
    ASSERT_TRUE(stream.ReadString(fromStream));
    EXPECT_STREQ("line one\nline two\n", fromStream.getString());

    VmZipEntry *latin = e->NextEntry();
    ASSERT_TRUE(latin);
    // The charset names the encoding of the stored bytes. The single byte E9 comes back as the two
    // UTF-8 bytes C3 A9.
    EXPECT_STREQ("caf\xc3\xa9\n", latin->unzipToString(0, "iso-8859-1"));

    // Indexes start at 0, so 2 is the third and last entry.
    VmZipEntry *blob = zip.GetEntryByIndex(2);
    ASSERT_TRUE(blob);
    VmByteData bytes;
    ASSERT_TRUE(blob->Inflate(bytes));
    ASSERT_EQ(2560u, bytes.getSize());
    // The content is the values 0 to 255 repeated ten times, so offset 255 holds the last value of
    // the first run.
    EXPECT_EQ(255, bytes.getData()[255]);
    VmBinData bd;
    bd.AppendString("xy", "utf-8");
    ASSERT_TRUE(blob->UnzipToBd(bd));
    // UnzipToBd appends as well: the 2 bytes of "xy" plus 2560.
    EXPECT_EQ(2562, bd.get_NumBytes());
    EXPECT_STREQ("entry comment \xc3\xa9", blob->comment());
    VmByteData stored;
    // Copy returns the entry's data still compressed, so its size matches the compressed length.
    EXPECT_TRUE(blob->Copy(stored));
    EXPECT_EQ((unsigned)blob->get_CompressedLength(), stored.getSize());
    EXPECT_TRUE(blob->copyToHex() != nullptr);

    // A renamed entry is found under its new name.
    latin->put_FileName("docs/renamed.txt");
    VmZipEntry *renamed = zip.GetEntryByName("docs/renamed.txt");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(latin->get_EntryID(), renamed->get_EntryID());
    EXPECT_EQ(nullptr, zip.GetEntryByName("docs/latin1.txt"));
    delete renamed;

    VmZipEntry *byId = zip.GetEntryByID(blob->get_EntryID());
    ASSERT_TRUE(byId);
    EXPECT_STREQ("data/blob.bin", byId->fileName());

    std::string out = m_root + "/out";
    // Extract recreates the entry's path below the target. ExtractInto drops the directory part,
    // so docs/readme.txt lands as readme.txt.
    ASSERT_TRUE(blob->Extract(out.c_str()));
    EXPECT_TRUE(exists(out + "/data/blob.bin"));
    ASSERT_TRUE(e->ExtractInto(out.c_str()));
    EXPECT_TRUE(exists(out + "/readme.txt"));
    EXPECT_EQ(3, zip.Unzip((m_root + "/all").c_str()));
    EXPECT_EQ(0, run("cmp " + out + "/data/blob.bin " + m_root + "/all/data/blob.bin"));

    // An entry that is gone answers nothing.
    EXPECT_TRUE(zip.DeleteEntry(*byId));
    EXPECT_EQ(0, blob->get_EntryID());
    EXPECT_FALSE(blob->Inflate(bytes));
    EXPECT_FALSE(blob->get_LastMethodSuccess());
    EXPECT_EQ(nullptr, blob->NextEntry());
    EXPECT_EQ(2, zip.get_NumEntries());
    EXPECT_EQ(nullptr, zip.GetEntryByName("no/such/entry"));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    delete byId;
    delete blob;
    delete latin;
    delete e;
}

// The log of a lookup, as LastErrorText, LastErrorXml, LastErrorHtml and the debug file show
// it: found, not found, an empty name, verbose, and with a debug file (texts as the library
// has always written them).
TEST_F(VmZipHandleTest, LookupLogsReadExactly)
{
    const std::string head = "VelmoraLog:\r\n"
                             "  GetEntryByName:\r\n"
                             "    DllDate: Sep 29 2020\r\n"
                             "    VelmoraVersion: 9.5.0.84\r\n"
                             "    Architecture: Little Endian; 64-bit\r\n"
                             "    Language: C++ (Linux)\r\n";
    const std::string tail = "  --GetEntryByName\r\n"
                             "--VelmoraLog\r\n";
    const std::string found = "    entryToFind: docs/readme.txt\r\n"
                              "    caseSensitive: False\r\n"
                              "    Found entry and returning ZipEntry object...\r\n";
    const std::string missing = "    entryToFind: no/such/entry\r\n"
                                "    caseSensitive: False\r\n"
                                "    filename: no/such/entry\r\n"
                                "    File not found in zip archive\r\n";
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    struct Case {
        const char *name;
        bool verbose;
        std::string want;
    };
    // An empty name is rejected before the lookup is logged, so there is no entryToFind line. In
    // the last case the log shows the name after clean-up: the backslash has become a slash and
    // the trailing slash is gone, but the capitals are kept.
    const Case cases[] = {
        {"docs/readme.txt", false, head + "    VerboseLogging: 0\r\n" + found + tail},
        {"no/such/entry", false, head + "    VerboseLogging: 0\r\n" + missing + tail},
        {"", false, head + "    VerboseLogging: 0\r\n    null parameter\r\n" + tail},
        {"DOCS\\README.TXT/", true,
         head + "    VerboseLogging: 1\r\n    entryToFind: DOCS/README.TXT\r\n    caseSensitive: False\r\n"
                "    Found entry and returning ZipEntry object...\r\n" + tail},
    };
    for (const Case &c : cases) {
        zip.put_VerboseLogging(c.verbose);
        // A lookup that finds nothing returns null, and deleting null does nothing, so hits and
        // misses share this line.
        delete zip.GetEntryByName(c.name);
        EXPECT_EQ(c.want, withoutElapsed(zip.lastErrorText())) << c.name;
        // Reading the text must not use up or change the log, so a second read has to give the
        // same result.
        EXPECT_EQ(c.want, withoutElapsed(zip.lastErrorText())) << c.name << " (read twice)";
    }
    // The XML and HTML below are compared without withoutElapsed, so verbose logging, which can
    // add elapsed times, is turned off first.
    zip.put_VerboseLogging(false);

    delete zip.GetEntryByName("docs/readme.txt");
    // In XML each named value becomes an element of its own, and the message without a name goes
    // into an info element.
    EXPECT_STREQ("<VelmoraLog>\r\n"
                 "  <GetEntryByName>\r\n"
                 "    <DllDate>Sep 29 2020</DllDate>\r\n"
                 "    <VelmoraVersion>9.5.0.84</VelmoraVersion>\r\n"
                 "    <Architecture>Little Endian; 64-bit</Architecture>\r\n"
                 "    <Language>C++ (Linux)</Language>\r\n"
                 "    <VerboseLogging>0</VerboseLogging>\r\n"
                 "    <entryToFind>docs/readme.txt</entryToFind>\r\n"
                 "    <caseSensitive>False</caseSensitive>\r\n"
                 "    <info>Found entry and returning ZipEntry object...</info>\r\n"
                 "  </GetEntryByName>\r\n"
                 "</VelmoraLog>\r\n",
                 zip.lastErrorXml());
    // In HTML each context becomes a nested blockquote and each line ends with a br tag.
    EXPECT_STREQ("VelmoraLog:<blockquote>\r\n"
                 "GetEntryByName:<blockquote>\r\n"
                 "DllDate: Sep 29 2020<br>\r\n"
                 "VelmoraVersion: 9.5.0.84<br>\r\n"
                 "Architecture: Little Endian; 64-bit<br>\r\n"
                 "Language: C++ (Linux)<br>\r\n"
                 "VerboseLogging: 0<br>\r\n"
                 "entryToFind: docs/readme.txt<br>\r\n"
                 "caseSensitive: False<br>\r\n"
                 "Found entry and returning ZipEntry object...<br>\r\n"
                 "</blockquote>\r\n"
                 "</blockquote>\r\n",
                 zip.lastErrorHtml());

    // With a debug file: the same tree, and every line in the file at once.
    const std::string dbg = m_root + "/debug.log";
    zip.put_DebugLogFilePath(dbg.c_str());
    delete zip.GetEntryByName("docs/readme.txt");
    delete zip.GetEntryByName("no/such/entry");
    // The error text covers the last lookup only, while the debug file gathers both.
    EXPECT_EQ(head + "    VerboseLogging: 0\r\n" + missing + tail, zip.lastErrorText());
    zip.put_DebugLogFilePath("");
    Bytes file;
    ASSERT_TRUE(readFile(dbg, file));
    const std::string lines = "    DllDate: Sep 29 2020\r\n"
                              "    VelmoraVersion: 9.5.0.84\r\n"
                              "    Architecture: Little Endian; 64-bit\r\n"
                              "    Language: C++ (Linux)\r\n"
                              "    VerboseLogging: 0\r\n";
    // The file has neither the VelmoraLog root nor its indentation: each lookup starts at the left
    // margin, and its end is written as a (leaveContext) line instead of the closing line of the
    // tree.
    EXPECT_EQ("GetEntryByName:\r\n" + lines + found + "    (leaveContext)\r\n" + "GetEntryByName:\r\n" + lines +
                  missing + "    (leaveContext)\r\n",
              std::string(file.begin(), file.end()));

    // A property read in between leaves the lookup's log as it was.
    delete zip.GetEntryByName("docs/readme.txt");
    EXPECT_EQ(3, zip.get_NumEntries());
    EXPECT_EQ(head + "    VerboseLogging: 0\r\n" + found + tail, zip.lastErrorText());
}

TEST_F(VmZipHandleTest, OpenFromMemoryAndBinData)
{
    Bytes raw;
    ASSERT_TRUE(readFile(m_zip, raw));
    VmByteData data;
    data.append2(raw.data(), (unsigned)raw.size());
    VmZip zip;
    ASSERT_TRUE(zip.OpenFromMemory(data));
    EXPECT_EQ(3, zip.get_NumEntries());
    VmBinData bd;
    ASSERT_TRUE(bd.AppendBinary(data));
    VmZip zip2;
    ASSERT_TRUE(zip2.OpenBd(bd));
    EXPECT_EQ(3, zip2.get_NumEntries());
    // The algorithm name is trimmed and lower-cased, so it reads back as "lzma".
    zip2.put_ZipxDefaultAlg(" LZMA ");
    EXPECT_STREQ("lzma", zip2.zipxDefaultAlg());
    zip2.put_TempDir("/tmp");
    // The leading dot and the case do not matter: ".TXT" is added, and "txt" both finds and
    // removes it.
    zip2.AddNoCompressExtension(".TXT");
    EXPECT_TRUE(zip2.IsNoCompressExtension("txt"));
    zip2.RemoveNoCompressExtension("txt");
    EXPECT_FALSE(zip2.IsNoCompressExtension("txt"));
    EXPECT_STREQ("/tmp", zip2.tempDir());
    VmByteData empty;
    EXPECT_FALSE(zip2.OpenFromMemory(empty));
    EXPECT_NE(nullptr, strstr(zip2.lastErrorText(), "Data length must be > 0"));
}

TEST_F(VmZipHandleTest, ReplaceAppendAndDates)
{
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    VmZipEntry *e = zip.GetEntryByName("docs/readme.txt");
    ASSERT_TRUE(e);
    int id = e->get_EntryID();
    // The time is read before the entry is changed, to be compared with the one read after the
    // replacement and the append. Both objects are the caller's to delete.
    VmDateTime *dt = e->GetDt();
    ASSERT_TRUE(dt);
    // Replacing the content changes the type of the entry but keeps its ID, name and time, so the
    // handle goes on working.
    ASSERT_TRUE(e->ReplaceString("xyz", "utf-8"));
    EXPECT_EQ(2, e->get_EntryType());
    EXPECT_EQ(id, e->get_EntryID());
    EXPECT_STREQ("docs/readme.txt", e->fileName());
    ASSERT_TRUE(e->AppendString("abc", "utf-8"));
    EXPECT_STREQ("xyzabc", e->unzipToString(0, "utf-8"));
    VmDateTime *dt2 = e->GetDt();
    ASSERT_TRUE(dt2);
    EXPECT_EQ(0, dt->DiffSeconds(*dt2));
    // Appending to a mapped entry inflates it first.
    VmZipEntry *blob = zip.GetEntryByName("data/blob.bin");
    ASSERT_TRUE(blob);
    VmByteData more;
    more.append2("!!", 2);
    ASSERT_TRUE(blob->AppendData(more));
    // The 2560 inflated bytes plus the two appended ones.
    EXPECT_EQ(2562, blob->get_UncompressedLength());
    VmByteData copy;
    // Copy hands out compressed bytes from an opened archive. After the append this entry no
    // longer has any that match its content, so the call is refused with a message.
    EXPECT_FALSE(blob->Copy(copy));
    EXPECT_NE(nullptr, strstr(blob->lastErrorText(), "Must be an entry within an opened zip archive."));
    std::string out = m_root + "/replaced";
    // The archive has not been written since the changes, so extraction has to take the new
    // content from memory.
    ASSERT_TRUE(zip.Extract(out.c_str()));
    Bytes b;
    readFile(out + "/docs/readme.txt", b);
    EXPECT_EQ("xyzabc", std::string(b.begin(), b.end()));
    delete dt;
    delete dt2;
    delete blob;
    delete e;
}

// Skips one entry and records the rest, to show that the answers given here steer the extraction.
// Returning true from ToBeUnzipped leaves the entry out; returning false from FileUnzipped lets
// the run go on.
class CountingZipProgress : public VmZipProgress {
public:
    bool ToBeUnzipped(const char *p, long long, long long, bool) override
    {
        return std::string(p) == "data/blob.bin";  // leave this one out
    }
    bool FileUnzipped(const char *p, long long, long long, bool) override
    {
        unzipped += std::string(p) + ";";
        return false;
    }
    void UnzipBegin() override { ++begins; }
    void UnzipEnd() override { ++ends; }
    std::string unzipped;
    int begins = 0, ends = 0;
};

TEST_F(VmZipHandleTest, ZipProgressEventsReachTheApplication)
{
    VmZip zip;
    CountingZipProgress progress;
    zip.put_EventCallbackObject(&progress);
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    // An entry left out by the callback is not counted, so three entries give 2.
    EXPECT_EQ(2, zip.Unzip((m_root + "/ev").c_str()));
    EXPECT_EQ(1, progress.begins);
    EXPECT_EQ(1, progress.ends);
    // The events arrive in archive order, and the entry left out gets no FileUnzipped call.
    EXPECT_EQ("docs/readme.txt;docs/latin1.txt;", progress.unzipped);
    EXPECT_FALSE(exists(m_root + "/ev/data/blob.bin"));
    // progress is declared after zip and so is destroyed first. Clearing the callback keeps zip
    // from holding a pointer to an object that is gone.
    zip.put_EventCallbackObject(nullptr);
}

TEST_F(VmZipHandleTest, AsyncTwinsRunAsTasks)
{
    VmZip zip;
    VmTask *open = zip.OpenZipAsync(m_zip.c_str());
    ASSERT_TRUE(open);
    EXPECT_EQ(0, zip.get_NumEntries());  // nothing runs until the task is run
    // Runs the call on this thread, so its result and its effect on zip can be checked right away.
    ASSERT_TRUE(open->RunSynchronously());
    EXPECT_TRUE(open->GetResultBool());
    EXPECT_EQ(3, zip.get_NumEntries());
    VmZip other;
    // The second object takes over the state of the one the task was made from: it has the three
    // entries without opening the file itself.
    ASSERT_TRUE(other.LoadTaskCaller(*open));
    EXPECT_EQ(3, other.get_NumEntries());
    delete open;

    VmTask *unzip = zip.UnzipAsync((m_root + "/async").c_str());
    ASSERT_TRUE(unzip);
    // Run works in the background, so the count and the files may be looked at only after Wait has
    // returned true.
    ASSERT_TRUE(unzip->Run());
    ASSERT_TRUE(unzip->Wait(20000));
    EXPECT_EQ(3, unzip->GetResultInt());
    EXPECT_TRUE(exists(m_root + "/async/data/blob.bin"));
    delete unzip;

    VmZipEntry *e = zip.GetEntryByName("docs/readme.txt");
    ASSERT_TRUE(e);
    VmTask *text = e->UnzipToStringAsync(0, "utf-8");
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->RunSynchronously());
    VmString s;
    ASSERT_TRUE(text->GetResultString(s));
    EXPECT_STREQ("line one\nline two\n", s.getString());
    delete text;
    VmBinData bd;
    // The data goes into bd itself and the task's result only tells whether it worked. bd
    // therefore has to live until the task has run.
    VmTask *tbd = e->UnzipToBdAsync(bd);
    ASSERT_TRUE(tbd);
    ASSERT_TRUE(tbd->RunSynchronously());
    EXPECT_TRUE(tbd->GetResultBool());
    EXPECT_EQ(18, bd.get_NumBytes());
    delete tbd;
    delete e;
}

} // namespace
