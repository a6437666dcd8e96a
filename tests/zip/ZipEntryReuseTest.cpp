// Entry objects that a handle releases untouched go back to their archive's entry list and
// serve the next lookup: whatever was done to an entry before, the entry a later lookup
// returns must read exactly as a new one (error texts, settings, LastMethodSuccess), be bound
// to its own entry, and entries must keep working after their zip object is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ZipTestUtil.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"

using namespace ziptest;

namespace {

const int kNumEntries = 40;
const char kAccented[] = "caf\xC3\xA9/na\xC3\xAFve.txt";  // one more entry, after the others

std::string entryName(int i) { return "dir" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".txt"; }
std::string entryText(int i) { return "content of entry " + std::to_string(i); }

class ZipEntryReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = makeTempDir("reuse");
        ASSERT_FALSE(m_root.empty());
        m_zip = m_root + "/r.zip";
        VmZip w;
        ASSERT_TRUE(w.NewZip(m_zip.c_str()));
        for (int i = 0; i < kNumEntries; ++i)
            delete w.AppendString(entryName(i).c_str(), entryText(i).c_str());
        w.put_Utf8(true);
        delete w.AppendString(kAccented, "accented");
        ASSERT_TRUE(w.WriteZipAndClose());
    }
    std::string m_root, m_zip;
};

velmora::ClsZipEntry *implOf(VmZipEntry *e) { return static_cast<velmora::ClsZipEntry *>(e->getImpl()); }

std::string options(velmora::ClsZipEntry *c)
{
    velmora::XString x;
    c->get_UncommonOptions(x);
    return x.getUtf8();
}

// Reads as an entry object that nothing was done to, bound to entry i.
void expectAsNew(VmZipEntry *e, int i, const char *label)
{
    VmZipEntry fresh;
    EXPECT_STREQ(fresh.lastErrorText(), e->lastErrorText()) << label;
    EXPECT_STREQ(fresh.lastErrorXml(), e->lastErrorXml()) << label;
    EXPECT_STREQ(fresh.lastErrorHtml(), e->lastErrorHtml()) << label;
    EXPECT_TRUE(e->get_LastMethodSuccess()) << label;
    EXPECT_FALSE(e->get_VerboseLogging()) << label;
    EXPECT_STREQ("", e->debugLogFilePath()) << label;
    velmora::ClsZipEntry *c = implOf(e);
    EXPECT_EQ(0, c->get_HeartbeatMs()) << label;
    EXPECT_EQ(100, c->get_PercentDoneScale()) << label;
    EXPECT_FALSE(c->get_AbortCurrent()) << label;
    EXPECT_EQ("", options(c)) << label;
    EXPECT_EQ(entryName(i), e->fileName()) << label;
    const char *text = e->unzipToString(0, "utf-8");
    ASSERT_NE(nullptr, text) << label;
    EXPECT_EQ(entryText(i), text) << label;
    // Its own log now holds that call, and nothing of an earlier owner.
    EXPECT_NE(nullptr, strstr(e->lastErrorText(), "UnzipToString")) << label;
    EXPECT_EQ(nullptr, strstr(e->lastErrorText(), "Inflate")) << label;
}

} // namespace

TEST_F(ZipEntryReuseTest, EveryLaterEntryReadsAsNew)
{
    struct Case {
        const char *label;
        void (*touch)(VmZipEntry *);
        bool reused;  // the same object serves the next lookup
    };
    const Case cases[] = {
        {"untouched", [](VmZipEntry *) {}, true},
        {"properties read", [](VmZipEntry *e) { e->get_EntryID(); e->fileName(); e->get_UncompressedLength(); }, true},
        {"verbose set and put back", [](VmZipEntry *e) { e->put_VerboseLogging(true); e->put_VerboseLogging(false); },
         true},
        {"verbose left on", [](VmZipEntry *e) { e->put_VerboseLogging(true); }, false},
        {"inflated", [](VmZipEntry *e) { VmByteData b; e->Inflate(b); }, false},
        {"failed copy of a replaced entry", [](VmZipEntry *e) { e->ReplaceString("x", "utf-8"); VmByteData b; e->Copy(b); },
         false},
        {"error text read", [](VmZipEntry *e) { e->lastErrorText(); }, false},
        {"debug file", [](VmZipEntry *e) { e->put_DebugLogFilePath("/nonexistent/dir/x.log"); }, false},
        {"heartbeat", [](VmZipEntry *e) { implOf(e)->put_HeartbeatMs(7); }, false},
        {"percent scale", [](VmZipEntry *e) { implOf(e)->put_PercentDoneScale(500); }, false},
        {"abort", [](VmZipEntry *e) { implOf(e)->put_AbortCurrent(true); }, false},
        {"options", [](VmZipEntry *e) { velmora::XString x; x.setFromUtf8("Foo"); implOf(e)->put_UncommonOptions(x); },
         false},
        {"last method failed", [](VmZipEntry *e) { e->put_LastMethodSuccess(false); }, false},
        {"another reference",
         [](VmZipEntry *e) {
             VmZipEntry *other = VmZipEntry::createNew();
             implOf(e)->incRefCount();
             other->inject(implOf(e));
             delete other;
         },
         true},
    };
    for (const Case &c : cases) {
        VmZip zip;
        ASSERT_TRUE(zip.OpenZip(m_zip.c_str())) << c.label;
        VmZipEntry *first = zip.GetEntryByName(entryName(3).c_str());
        ASSERT_NE(nullptr, first) << c.label;
        c.touch(first);
        const void *impl = first->getImpl();
        delete first;
        VmZipEntry *next = zip.GetEntryByName(entryName(11).c_str());
        ASSERT_NE(nullptr, next) << c.label;
        if (c.reused) {
            EXPECT_EQ(impl, next->getImpl()) << c.label;
        }
        expectAsNew(next, 11, c.label);
        delete next;
        // The other ways of making entry objects take the spare as well.
        delete zip.GetEntryByIndex(5);
        VmZipEntry *byIndex = zip.GetEntryByIndex(5);
        ASSERT_NE(nullptr, byIndex) << c.label;
        expectAsNew(byIndex, 5, c.label);
        VmZipEntry *after = byIndex->NextEntry();
        ASSERT_NE(nullptr, after) << c.label;
        EXPECT_EQ(entryName(6), after->fileName()) << c.label;
        delete after;
        delete byIndex;
    }
}

TEST_F(ZipEntryReuseTest, TwoLiveEntriesAndRemovedEntries)
{
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    VmZipEntry *a = zip.GetEntryByName(entryName(1).c_str());
    VmZipEntry *b = zip.GetEntryByName(entryName(2).c_str());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->getImpl(), b->getImpl());
    EXPECT_EQ(entryText(1), a->unzipToString(0, "utf-8"));
    delete a;
    // The spare goes to the next lookup, never to one still in use.
    VmZipEntry *c = zip.GetEntryByName(entryName(7).c_str());
    ASSERT_TRUE(c);
    EXPECT_NE(b->getImpl(), c->getImpl());
    EXPECT_EQ(entryText(2), b->unzipToString(0, "utf-8"));
    EXPECT_EQ(entryText(7), c->unzipToString(0, "utf-8"));
    // An entry object whose entry was removed finds nothing, before and after a reuse.
    EXPECT_TRUE(zip.DeleteEntry(*b));
    EXPECT_EQ(0, b->get_EntryID());
    delete b;
    VmZipEntry *d = zip.GetEntryByName(entryName(8).c_str());
    ASSERT_TRUE(d);
    expectAsNew(d, 8, "after a removal");
    EXPECT_EQ(nullptr, zip.GetEntryByName(entryName(2).c_str()));
    // A lookup that fails leaves the spare where it is, and the log says so.
    EXPECT_NE(nullptr, strstr(zip.lastErrorText(), "File not found in zip archive"));
    delete c;
    delete d;
}

// Entries live on after their zip object, alone or while another entry parks itself.
TEST_F(ZipEntryReuseTest, EntriesOutliveTheirZipObject)
{
    for (int order = 0; order < 3; ++order) {
        VmZip *zip = new VmZip;
        ASSERT_TRUE(zip->OpenZip(m_zip.c_str()));
        // A spare already parked when the zip object goes.
        delete zip->GetEntryByName(entryName(0).c_str());
        VmZipEntry *a = zip->GetEntryByName(entryName(9).c_str());
        VmZipEntry *b = zip->GetEntryByName(entryName(10).c_str());
        ASSERT_TRUE(a && b);
        delete zip;
        // The entries see the emptied list: their entries are gone.
        EXPECT_EQ(0, a->get_EntryID());
        EXPECT_EQ(nullptr, a->NextEntry());
        VmByteData bytes;
        EXPECT_FALSE(b->Inflate(bytes));
        if (order == 0) {
            delete a;  // parks while b still holds the list
            delete b;  // the last holder: the list and its spare go
        } else if (order == 1) {
            delete b;
            delete a;
        } else {
            // Both at the end of the same statement's scope, a first.
            delete a;
            delete b;
        }
    }
}

// Lookups on one zip object from several threads park and take the spare concurrently; every
// entry is bound to the name it was looked up by, and reads its own content.
TEST_F(ZipEntryReuseTest, ConcurrentLookups)
{
    VmZip zip;
    ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 400; ++k) {
                int i = (k * 7 + t) % kNumEntries;
                VmZipEntry *e = zip.GetEntryByName(entryName(i).c_str());
                const char *name = e ? e->fileName() : nullptr;
                if (!name || entryName(i) != name || e->get_EntryID() == 0)
                    wrong++;
                if (e && k % 5 == t)
                    e->put_VerboseLogging(true);  // this one is destroyed, not parked
                if (e && k % 9 == 0) {
                    const char *text = e->unzipToString(0, "utf-8");
                    if (!text || entryText(i) != text)
                        wrong++;
                }
                delete e;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(0, wrong.load());
}

// A name looks up as the handle's text family converts it: plain ASCII goes to the lookup as
// it stands, other text is converted first. Either way the result, LastMethodSuccess and the
// log are those of the archive object's lookup of the converted text.
TEST_F(ZipEntryReuseTest, NamesInEitherTextFamily)
{
    const std::string longName(300, 'n');
    const char *const names[] = {"dir1/file5.txt",
                                 "DIR1\\FILE5.TXT/",
                                 "",
                                 nullptr,
                                 kAccented,
                                 "caf\xE9/na\xEFve.txt",
                                 "CAF\xC3\x89/NA\xC3\x8FVE.TXT",
                                 "no/such/entry",
                                 "tab\tand\x7f",
                                 longName.c_str()};
    for (int utf8 = 0; utf8 < 2; ++utf8) {
        for (int verbose = 0; verbose < 2; ++verbose) {
            VmZip zip;
            zip.put_Utf8(utf8 != 0);
            zip.put_VerboseLogging(verbose != 0);
            ASSERT_TRUE(zip.OpenZip(m_zip.c_str()));
            velmora::ClsZip *z = static_cast<velmora::ClsZip *>(zip.getImpl());
            for (const char *name : names) {
                const std::string label = std::string(name ? name : "(null)") + (utf8 ? " utf8" : " ansi") +
                                          (verbose ? " verbose" : "");
                VmZipEntry *e = zip.GetEntryByName(name);
                const std::string text = zip.lastErrorText();
                const bool success = zip.get_LastMethodSuccess();
                velmora::XString x;
                ASSERT_TRUE(!name || x.setFromDual(name, utf8 != 0)) << label;
                velmora::ClsZipEntry *c = z->GetEntryByName(x);
                EXPECT_EQ(c != nullptr, e != nullptr) << label;
                EXPECT_EQ(e != nullptr, success) << label;
                if (!verbose) {  // verbose contexts carry their milliseconds
                    EXPECT_EQ(errorText(*z), text) << label;
                }
                if (e && c) {
                    EXPECT_EQ((unsigned)e->get_EntryID(), c->getEntryIdHeld()) << label;
                }
                delete e;
                if (c)
                    c->deleteSelf();
            }
        }
    }
}
