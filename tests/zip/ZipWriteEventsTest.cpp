// The zip events of adding, writing and extracting, recorded and compared with the expected
// sequences; skip and abort answers change what is added or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZipTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/ProgressEvent.h"

using namespace ziptest;

namespace {

// Records the archive object's callbacks as one line of text each, so a whole run of adding,
// writing or extracting can be compared with an expected sequence. Four name fields choose the
// file at which a callback answers skip or abort, and they must be set before the archive call
// that receives the recorder. The test drives a table of add and write cases through it, then
// extracts a small archive and checks the order of the events loosely.
class Recorder : public velmora::ProgressEvent {
public:
    std::vector<std::string> seen;
    std::string skipToBeZipped, abortFileZipped, skipToBeAdded, abortFileAdded;

    void pevProgressInfo(const char *name, const char *value) override
    {
        seen.push_back(std::string("info:") + name + "=" + value);
    }
    // The answer is assigned on each call, so a file that doesn't match is explicitly kept.
    // Matching uses the last path component, because the scratch directory's name differs from run
    // to run.
    void pevZipToBeAdded(const char *path, long long, bool &exclude) override
    {
        seen.push_back("ToBeAdded:" + base(path));
        exclude = base(path) == skipToBeAdded;
    }
    void pevZipDirToBeAdded(const char *path, bool &) override { seen.push_back("DirToBeAdded:" + base(path)); }
    void pevZipFileAdded(const char *path, long long, bool &abort) override
    {
        seen.push_back("FileAdded:" + base(path));
        abort = base(path) == abortFileAdded;
    }
    // The name is recorded as the archive passes it, with the size after it: the text "111" added
    // as one.txt gives "ToBeZipped:one.txt:3".
    void pevToBeZipped(const char *name, long long size, bool &exclude) override
    {
        seen.push_back("ToBeZipped:" + std::string(name) + ":" + std::to_string(size));
        exclude = name == skipToBeZipped;
    }
    void pevFileZipped(const char *name, long long, long long, bool &abort) override
    {
        seen.push_back("FileZipped:" + std::string(name));
        abort = name == abortFileZipped;
    }
    void pevZipAddFilesBegin() override { seen.push_back("AddFilesBegin"); }
    void pevZipAddFilesEnd() override { seen.push_back("AddFilesEnd"); }
    void pevWriteZipBegin() override { seen.push_back("WriteZipBegin"); }
    void pevWriteZipEnd() override { seen.push_back("WriteZipEnd"); }
    void pevUnzipBegin() override { seen.push_back("UnzipBegin"); }
    void pevUnzipEnd() override { seen.push_back("UnzipEnd"); }
    void pevFileUnzipped(const char *name, long long, long long, bool, bool &) override
    {
        seen.push_back("FileUnzipped:" + std::string(name));
    }
    void pevToBeUnzipped(const char *name, long long, long long, bool, bool &) override
    {
        seen.push_back("ToBeUnzipped:" + std::string(name));
    }

private:
    // Keeps what follows the last slash, so "/tmp/x/tree/a.txt" gives "a.txt". A path without a
    // slash comes back whole, and one that ends in a slash gives an empty string.
    static std::string base(const char *p)
    {
        std::string s(p);
        size_t at = s.find_last_of('/');
        return at == std::string::npos ? s : s.substr(at + 1);
    }
};

// Ends each event with a newline, so a mismatch prints as readable lines and a search for two
// joined events finds them only when they are adjacent.
std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += x + "\n";
    return s;
}

// The holder releases the entry object on return, yet the archive still writes the entry. A failed
// assertion here leaves only this helper; the calling test runs on.
void addText(ZipHolder &z, const char *name, const char *text)
{
    XS n(name), t(text);
    EntryHolder e(z->AppendString(n, t));
    ASSERT_NE(e.e, nullptr);
}

} // namespace

TEST(ZipWriteEvents, SequencesOfAddWriteSkipAbortAndExtract)
{
    std::string dir = makeTempDir("events");
    ASSERT_EQ(mkdir((dir + "/tree").c_str(), 0755), 0);
    ASSERT_TRUE(writeText(dir + "/tree/a.txt", "aa"));
    ASSERT_TRUE(writeText(dir + "/tree/b.txt", "bbb"));
    // Stays empty, so it contributes a DirToBeAdded event and no FileAdded.
    ASSERT_EQ(mkdir((dir + "/tree/d").c_str(), 0755), 0);

    struct Case {
        const char *label;
        // The order matters to the table's positional initializers: skip and abort names for
        // writing come first, then those for adding.
        std::string skipZip, abortZip, skipAdd, abortAdd;
        bool expectOk;
        std::vector<std::string> expected;
    };
    // A skipped file leaves its "to be" event but no completion event. After an abort the closing
    // events still arrive and the call returns false. The two aborts differ: adding still reports
    // info:fileAdded for the aborting file, while writing leaves out info:fileZipped.
    const std::vector<Case> cases = {
        {"add", "", "", "", "", true,
         {"AddFilesBegin", "info:addFilesBegin=addFilesBegin", "ToBeAdded:a.txt",
          "FileAdded:a.txt", "info:fileAdded=" + dir + "/tree/a.txt", "ToBeAdded:b.txt", "FileAdded:b.txt",
          "info:fileAdded=" + dir + "/tree/b.txt", "DirToBeAdded:d", "AddFilesEnd", "info:addFilesEnd=addFilesEnd"}},
        {"add-skip", "", "", "a.txt", "", true,
         {"AddFilesBegin", "info:addFilesBegin=addFilesBegin", "ToBeAdded:a.txt",
          "ToBeAdded:b.txt", "FileAdded:b.txt", "info:fileAdded=" + dir + "/tree/b.txt", "DirToBeAdded:d", "AddFilesEnd",
          "info:addFilesEnd=addFilesEnd"}},
        {"add-abort", "", "", "", "a.txt", false,
         {"AddFilesBegin", "info:addFilesBegin=addFilesBegin", "ToBeAdded:a.txt",
          "FileAdded:a.txt", "info:fileAdded=" + dir + "/tree/a.txt", "AddFilesEnd",
          "info:addFilesEnd=addFilesEnd"}},
        {"write", "", "", "", "", true,
         {"WriteZipBegin", "info:writeZipBegin=writeZipBegin", "ToBeZipped:one.txt:3", "FileZipped:one.txt",
          "info:fileZipped=one.txt", "ToBeZipped:two.txt:3", "FileZipped:two.txt", "info:fileZipped=two.txt",
          "WriteZipEnd", "info:writeZipEnd=writeZipEnd"}},
        {"write-skip", "one.txt", "", "", "", true,
         {"WriteZipBegin", "info:writeZipBegin=writeZipBegin", "ToBeZipped:one.txt:3", "ToBeZipped:two.txt:3",
          "FileZipped:two.txt", "info:fileZipped=two.txt", "WriteZipEnd", "info:writeZipEnd=writeZipEnd"}},
        {"write-abort", "", "one.txt", "", "", false,
         {"WriteZipBegin", "info:writeZipBegin=writeZipBegin", "ToBeZipped:one.txt:3", "FileZipped:one.txt",
          "WriteZipEnd", "info:writeZipEnd=writeZipEnd"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Declared before the archive holder, so it is destroyed after the archive that was given
        // its address.
        Recorder rec;
        rec.skipToBeZipped = c.skipZip;
        rec.abortFileZipped = c.abortZip;
        rec.skipToBeAdded = c.skipAdd;
        rec.abortFileAdded = c.abortAdd;
        ZipHolder z;
        bool ok;
        // The label's prefix picks the operation, so a renamed case could run the wrong branch.
        if (std::string(c.label).rfind("add", 0) == 0) {
            XS from(dir), pat("tree");
            z->put_AppendFromDir(from);
            ok = z->AppendFiles(pat, true, &rec);
        } else {
            addText(z, "one.txt", "111");
            addText(z, "two.txt", "222");
            velmora::DataBuffer out;
            ok = z->WriteToMemory(out, &rec);
            // Only a successful write is reopened. Skipping one.txt must leave one entry of the
            // two, which shows that the answer changed the archive and not just the events.
            if (ok) {
                ZipHolder r;
                ASSERT_TRUE(r->OpenFromMemory(out, nullptr));
                EXPECT_EQ(r->get_NumEntries(), c.skipZip.empty() ? 2 : 1);
            }
        }
        EXPECT_EQ(ok, c.expectOk) << errorText(*z.z);
        EXPECT_EQ(joined(rec.seen), joined(c.expected));
    }

    // Extracting what was written.
    std::string path = dir + "/e.zip";
    {
        // The inner scope releases the writing object before the same path is opened for
        // extraction.
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        addText(z, "x.txt", "x");
        ASSERT_TRUE(z->WriteZipAndClose(nullptr));
    }
    Recorder rec;
    ZipHolder z;
    XS p(path), out(dir + "/out");
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    EXPECT_EQ(z->Unzip(out, &rec), 1);
    // Drops the info lines, leaving the named callbacks whose order is checked below.
    std::vector<std::string> got;
    for (const std::string &s : rec.seen)
        if (s.rfind("info:", 0) != 0)
            got.push_back(s);
    // Stops the test before front() and back() could be called on an empty vector.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "UnzipBegin");
    EXPECT_EQ(got.back(), "UnzipEnd");
    EXPECT_NE(joined(got).find("ToBeUnzipped:x.txt\nFileUnzipped:x.txt\n"), std::string::npos);
}
