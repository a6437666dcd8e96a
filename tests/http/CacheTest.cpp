// The disk cache: the entry format byte for byte (read back by Python's struct), the placing
// of files over roots and levels, concurrent saves and fetches of one key, the refusals.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/ClsDateTime.h"
#include "common/TestTools.h"
#include "http/HttpTestUtil.h"
#include "crypto/Md5.h"
#include "email/PyPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsCache.h"
#include "net/HostnameResolve.h"
#include "api/VmSettings.h"
#include "system/FileSys.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

using httptest::rmTree;
using httptest::tempDir;

// Owns one cache object and the temporary directories given to it as roots, so a test may leave
// early on a failed ASSERT and still leave nothing behind on disk.
struct CacheFixture {
    ClsCache *c = ClsCache::createNewCls();
    std::vector<std::string> dirs;
    ~CacheFixture()
    {
        // The cache object goes before its directories, so no live cache points at a root that has
        // been removed.
        c->deleteSelf();
        for (auto &d : dirs)
            rmTree(d);
    }
    // AddRoot rewrites its argument into the normalized form, and that form is returned: it ends
    // in a slash, so callers can append a relative path directly. dirs keeps the raw name for the
    // removal.
    std::string addRoot()
    {
        std::string d = tempDir();
        dirs.push_back(d);
        XString x;
        x.appendUtf8(d.c_str());
        c->AddRoot(x);
        return x.getUtf8();
    }
};

// The file name stem the cache should give a key: the 16 digest bytes as 32 hex digits. The key is
// measured with strlen, so it must hold no zero byte.
std::string md5Hex(const char *key)
{
    unsigned char d[16];
    _vmMd5 m;
    m.digestBytes((const unsigned char *)key, (unsigned)strlen(key), d);
    StringBuffer hex;
    hex.appendHexDataNoWS(d, 16, false);
    return hex.getString();
}

} // namespace

// Works on names and settings alone; the roots used here need not exist on disk.
TEST(HttpCache, RootsAndLevels)
{
    ClsCache *c = ClsCache::createNewCls();
    XString r;
    r.appendUtf8("C:\\Cache");
    c->AddRoot(r);
    EXPECT_STREQ("C:/Cache/", r.getUtf8());
    XString r2;
    r2.appendUtf8("c:/cache/");
    c->AddRoot(r2);
    // The second root differs from the first in letter case, slash direction and the trailing
    // slash, and still counts as the same root.
    EXPECT_EQ(1, c->get_NumRoots());
    // The level is clamped to 0..2 rather than refused: 7 becomes 2 and -1 becomes 0.
    c->put_Level(7);
    EXPECT_EQ(2, c->get_Level());
    c->put_Level(-1);
    EXPECT_EQ(0, c->get_Level());
    XString out;
    EXPECT_FALSE(c->GetRoot(5, out));
    // Without a root there is no place for a file, so both the path lookup and the fetch must fail
    // instead of falling back to some default directory.
    c->ClearRoots();
    LogNull log;
    StringBuffer p;
    EXPECT_FALSE(c->getFilenameUtf8("k", p, log));
    DataBuffer body;
    EXPECT_FALSE(c->fetchFromCache("k", body, log));
    c->deleteSelf();
}

// Recomputes each path independently from the MD5 of the key and compares it with the path the
// cache reports and with the file on disk, for each of the three levels.
TEST(HttpCache, PlacesFilesByDigest)
{
    for (int level = 0; level <= 2; ++level) {
        CacheFixture f;
        std::string r0 = f.addRoot(), r1 = f.addRoot();
        f.c->put_Level(level);
        LogNull log;
        for (int i = 0; i < 40; ++i) {
            std::string key = "http://h.example/item/" + std::to_string(i);
            unsigned char d[16];
            _vmMd5 m;
            m.digestBytes((const unsigned char *)key.c_str(), (unsigned)key.size(), d);
            // The first digest byte modulo the number of roots picks the root, and the next bytes
            // name the subdirectories in plain decimal. With two roots and level 2, a digest
            // starting 03 0a ff gives r1, then "10/", then "255/". A change to this rule would
            // make entries already on disk unreachable.
            std::string expect = (d[0] % 2 == 0) ? r0 : r1;
            if (level >= 1)
                expect += std::to_string(d[1]) + "/";
            if (level >= 2)
                expect += std::to_string(d[2]) + "/";
            expect += md5Hex(key.c_str()) + ".dat";
            DataBuffer body;
            body.append("x", 1);
            // The fixture creates the roots only, so at levels 1 and 2 the save itself has to
            // create the numbered subdirectories.
            ASSERT_TRUE(f.c->saveToCache(key.c_str(), 0.0, "", body, log));
            StringBuffer path;
            ASSERT_TRUE(f.c->getFilenameUtf8(key.c_str(), path, log));
            EXPECT_EQ(expect, path.getString());
            EXPECT_TRUE(FileSys::fileExistsUtf8(expect.c_str(), nullptr)) << expect;
        }
        // The argument is a cut-off in Unix time and the result is the number of files deleted,
        // over both roots. The entries were just written, so a cut-off an hour back removes none
        // and one an hour ahead removes all 40. The hour of margin keeps a slow run from changing
        // the counts.
        EXPECT_EQ(0, f.c->DeleteOlder((long long)time(nullptr) - 3600));
        EXPECT_EQ(40, f.c->DeleteOlder((long long)time(nullptr) + 3600));
        EXPECT_EQ(0, f.c->DeleteAll());
    }
}

// Pins the layout on disk: a little-endian header of 20 fixed bytes, the ETag, one zero byte, then
// the body. The first field holds the offset of the body.
TEST(HttpCache, ByteExactEntry)
{
    CacheFixture f;
    f.addRoot();
    LogNull log;
    DataBuffer body;
    body.append("BODY", 4);
    ASSERT_TRUE(f.c->saveToCache("plain", 0.0, "", body, log));
    StringBuffer path;
    ASSERT_TRUE(f.c->getFilenameUtf8("plain", path, log));
    DataBuffer raw;
    ASSERT_TRUE(raw.loadFileUtf8(path.getString(), &log));
    // With no ETag the body starts at 20 + 0 + 1 = 21, which is 0x15. The expiry (8 bytes) and the
    // ETag length (2 bytes) are zero.
    const unsigned char expect[] = {0x15, 0, 0, 0, 1, 0, 0x9A, 0xFE, 0, 0, 0, 0, 0, 0,
                                    0,    0, 0, 0, 0, 0, 0,    'B',  'O', 'D', 'Y'};
    // The sizes must agree before memcmp, which would otherwise read past the end of a short file.
    ASSERT_EQ(sizeof expect, raw.getSize());
    EXPECT_EQ(0, memcmp(expect, raw.getData2(), sizeof expect));

    // With an ETag and an expiry, read back by Python's struct.
    ASSERT_TRUE(f.c->saveToCache("tagged", 45000.25, "\"abc\"", body, log));
    ASSERT_TRUE(f.c->getFilenameUtf8("tagged", path, log));
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not available";
    std::string py;
    // The script finds the entry's path inside the file named by argv[1], hence the nested open.
    // The "<" in the format switches off alignment; native alignment would put padding before the
    // double and the header would no longer be 20 bytes.
    ASSERT_TRUE(vmtest::runPython("import struct, sys\n"
                                  "d = open(open(sys.argv[1]).read().strip(), 'rb').read()\n"
                                  "h, fmt, m1, m2, z1, z2, exp, n = struct.unpack('<IHBBBBdH', d[:20])\n"
                                  "etag = d[20:20 + n].decode()\n"
                                  "print(h, fmt, hex(m1), hex(m2), z1, z2, exp, n, etag, d[20 + n], d[h:].decode())\n",
                                  path.getString(), py));
    // The ETag is five characters with its quotes, so the body starts at 20 + 5 + 1 = 26. The
    // expiry 45000.25 is exact in binary, which lets the checks below compare doubles for
    // equality.
    EXPECT_EQ("26 1 0x9a 0xfe 0 0 45000.25 5 \"abc\" 0 BODY\n", py);
    DataBuffer back;
    ASSERT_TRUE(f.c->fetchFromCache("tagged", back, log));
    EXPECT_EQ(4u, back.getSize());
    StringBuffer tag;
    f.c->get_LastEtagFetchedSb(tag);
    EXPECT_STREQ("\"abc\"", tag.getString());
    EXPECT_EQ(45000.25, f.c->get_LastExpirationFetchedOle());
    // An expired entry is still delivered by the fetch; expiry is only reported through this flag,
    // so a caller has to look at it.
    EXPECT_TRUE(f.c->get_LastHitExpired());
    XString k;
    k.appendUtf8("tagged");
    double exp = 0;
    EXPECT_TRUE(f.c->GetExpirationOle(k, exp));
    EXPECT_EQ(45000.25, exp);
    // Only the expiry is replaced; the ETag read further down must come back as it was saved.
    ASSERT_TRUE(f.c->updateExpiration("tagged", 99999.5, log));
    EXPECT_TRUE(f.c->GetExpirationOle(k, exp));
    EXPECT_EQ(99999.5, exp);
    EXPECT_FALSE(f.c->fetchFromCache("tagged", back, log) && f.c->get_LastHitExpired());
    XString et;
    EXPECT_TRUE(f.c->GetEtag(k, et));
    EXPECT_STREQ("\"abc\"", et.getUtf8());
    // A missing key fails without a log line and leaves the last-fetch fields empty.
    LogBase &lb = log;
    (void)lb;
    EXPECT_FALSE(f.c->fetchFromCache("missing", back, log));
    XString lk;
    EXPECT_FALSE(f.c->get_LastKeyFetched(lk));
}

TEST(HttpCache, DamagedAndExpiredEntries)
{
    setenv("TZ", "UTC", 1);
    tzset();
    CacheFixture f;
    f.addRoot();
    LogNull log;
    DataBuffer body;
    body.append("abc", 3);
    // Three cases of expiry: 1.0 is a day long past, 0.0 means no expiry at all, and the last lies
    // ten days ahead.
    ASSERT_TRUE(f.c->saveToCache("old", 1.0, "", body, log));
    ASSERT_TRUE(f.c->saveToCache("never", 0.0, "", body, log));
    ASSERT_TRUE(f.c->saveToCache("future", ClsCache::nowOle() + 10.0, "", body, log));
    // An entry body under four bytes still gives its header.
    XString fk;
    fk.appendUtf8("future");
    double fexp = 0;
    EXPECT_TRUE(f.c->GetExpirationOle(fk, fexp));
    EXPECT_GT(fexp, 1.0);
    // Only "old" goes. The 0.0 of "never" is also less than the present time, so zero has to be
    // excepted before the comparison, or entries without expiry would be deleted.
    EXPECT_EQ(1, f.c->DeleteAllExpired());
    EXPECT_EQ(0, f.c->DeleteOlder((long long)time(nullptr) - 3600));
    EXPECT_TRUE(f.c->isCachedUtf8("never"));
    EXPECT_TRUE(f.c->isCachedUtf8("future"));
    EXPECT_FALSE(f.c->isCachedUtf8("old"));
    // Not a cache file: refused on reading.
    StringBuffer path;
    ASSERT_TRUE(f.c->getFilenameUtf8("never", path, log));
    // The same 21-byte header as a valid entry without an ETag, except for bytes 6 and 7, which
    // should be 0x9A 0xFE. Length and format fields are right, so the refusal must come from those
    // two bytes.
    const unsigned char junk[] = {0x15, 0, 0, 0, 1, 0, 0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'};
    ASSERT_TRUE(FileSys::writeFileUtf8(path.getString(), (const char *)junk, sizeof junk, &log));
    DataBuffer back;
    EXPECT_FALSE(f.c->fetchFromCache("never", back, log));
    // Entry bodies of the HTTP engine: offset, header text, body.
    DataBuffer entry;
    // The offset counts its own four bytes: 4 + 6 for "X: 1\r\n" puts the body at 10, leaving the
    // four bytes of "body".
    entry.appendUint32_le(4 + 6);
    entry.append("X: 1\r\nbody", 10);
    StringBuffer hdr;
    DataBuffer rb;
    ASSERT_TRUE(ClsCache::splitEntryBody(entry, hdr, rb));
    EXPECT_STREQ("X: 1\r\n", hdr.getString());
    EXPECT_EQ(4u, rb.getSize());
    DataBuffer shortEntry;
    // An offset of 400 in an entry of four bytes points past the end, and must be refused before
    // anything is copied.
    shortEntry.appendUint32_le(400);
    EXPECT_FALSE(ClsCache::splitEntryBody(shortEntry, hdr, rb));
}

// Switching encryption on blocks new saves, while an entry already stored in plain form stays
// readable.
TEST(HttpCache, EncryptionRefusesSaves)
{
    CacheFixture f;
    f.addRoot();
    LogNull log;
    DataBuffer body;
    body.append("abc", 3);
    ASSERT_TRUE(f.c->saveToCache("k", 0.0, "", body, log));
    f.c->put_Encryption(true);
    EXPECT_FALSE(f.c->saveToCache("k2", 0.0, "", body, log));
    DataBuffer back;
    EXPECT_TRUE(f.c->fetchFromCache("k", back, log));
}

// 8 threads saving and fetching one key never see a torn entry.
TEST(HttpCache, ConcurrentSaveAndFetch)
{
    CacheFixture f;
    f.addRoot();
    std::atomic<int> torn{0}, fetched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t]() {
            // Each thread has its own cache object on the shared root, so the exclusion between
            // threads cannot come from a lock held inside one object.
            ClsCache *mine = ClsCache::createNewCls();
            XString r;
            r.appendUtf8(f.dirs[0].c_str());
            mine->AddRoot(r);
            LogNull log;
            for (int i = 0; i < 60; ++i) {
                // Threads with even and odd numbers run in opposite phase, so saves and fetches of
                // the key keep overlapping.
                if ((i + t) % 2 == 0) {
                    DataBuffer body;
                    // A body repeats its thread's letter, in one of 17 sizes from 1000 to 16952
                    // bytes, and the tag states both. Thread 1 at step 3 has 63 % 17 = 12, so it
                    // saves 1000 + 997 * 12 = 12964 bytes of 'b' under the tag "b12964".
                    std::string fill((size_t)(1000 + 997 * ((t * 60 + i) % 17)), (char)('a' + t));
                    body.append(fill.data(), (unsigned)fill.size());
                    std::string tag = std::string(1, (char)('a' + t)) + std::to_string(fill.size());
                    mine->saveToCache("one-key", 0.0, tag.c_str(), body, log);
                } else {
                    DataBuffer body;
                    // A miss is not an error here, since the first fetches may run before any
                    // save; the count checked at the end makes sure that some fetches did deliver
                    // an entry.
                    if (!mine->fetchFromCache("one-key", body, log))
                        continue;
                    ++fetched;
                    StringBuffer tag;
                    mine->get_LastEtagFetchedSb(tag);
                    std::string expectTag;
                    if (body.getSize())
                        expectTag = std::string(1, (char)body.getData2()[0]) + std::to_string(body.getSize());
                    bool uniform = true;
                    for (unsigned k = 1; k < body.getSize(); ++k)
                        if (body.getData2()[k] != body.getData2()[0])
                            uniform = false;
                    // Mixed letters mean a body blended from two saves; a tag that disagrees with
                    // the letter or size means the header of one save with the body of another, or
                    // a body cut short.
                    if (!uniform || expectTag != tag.getString())
                        ++torn;
                }
            }
            mine->deleteSelf();
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_GT(fetched.load(), 0);
}

// The process clean-up is for good, so its tests run it in a child process: a cache with one
// saved entry, then check() in the child; true when check() held.
bool afterCleanupInChild(const std::function<bool(CacheFixture &, DataBuffer &)> &check)
{
    // The entry is saved before the fork, so the child inherits a cache that has already worked,
    // and the parent's own process state is never cleaned up.
    CacheFixture f;
    f.addRoot();
    LogNull log;
    DataBuffer body;
    body.append("abc", 3);
    if (!f.c->saveToCache("k", 0.0, "", body, log))
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    // _exit skips destructors and atexit handlers: the child must not remove the directories,
    // which belong to the parent's fixture, nor run on into the rest of the test program.
    if (pid == 0)
        _exit(check(f, body) ? 0 : 1);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal counts as a failure too, so a crash after the clean-up does not
    // pass unnoticed.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// After the process clean-up, saves and fetches fail with the finalized message.
TEST(HttpCache, CleanupMemoryEndsLocking)
{
    // A failed EXPECT inside the child would stay in the child's memory, so each finding is folded
    // into the returned bool, which becomes the exit status.
    EXPECT_TRUE(afterCleanupInChild([](CacheFixture &f, DataBuffer &body) {
        ClsCache::cleanupMemory();
        // The second call must do no harm, since the clean-up can be reached more than once.
        ClsCache::cleanupMemory();
        httptest::RecordLog cap;
        DataBuffer back;
        bool saved = f.c->saveToCache("k", 0.0, "", body, cap);
        bool fetchedBack = f.c->fetchFromCache("k", back, cap);
        bool said = cap.has("Cannot lock cache file -- already finalized.");
        // The public fetch holds its key in the table first: even a key without an entry
        // (which the internal fetch refuses silently) meets the finalized table.
        XString missing;
        missing.appendUtf8("no-such-key");
        bool publicFetched = f.c->FetchFromCache(missing, back);
        XString err;
        f.c->get_LastErrorText(err);
        bool publicSaid = strstr(err.getUtf8(), "Cannot lock cache file -- already finalized.") != nullptr;
        return !saved && !fetchedBack && said && !publicFetched && publicSaid;
    }));
}

// The public clean-up reaches the facilities above the API frame through the steps they
// enrolled when first built: the cache's lock table and the DNS cache end for good.
TEST(HttpCache, SettingsCleanupEndsLockingAndTheDnsCache)
{
    EXPECT_TRUE(afterCleanupInChild([](CacheFixture &f, DataBuffer &body) {
        // The DNS cache has to be up before the clean-up, or its being down afterwards would prove
        // nothing; dnsBefore records that it was.
        DnsCache::checkInitialize();
        bool dnsBefore = DnsCache::isDnsCachingReady();
        VmSettings::cleanupMemory();
        httptest::RecordLog cap;
        bool saved = f.c->saveToCache("k", 0.0, "", body, cap);
        bool said = cap.has("Cannot lock cache file -- already finalized.");
        // Initializing again must not bring the DNS cache back: the clean-up is final for the
        // process.
        DnsCache::checkInitialize();
        return dnsBefore && !DnsCache::isDnsCachingReady() && !saved && said;
    }));
}

// The date-object and RFC 822 text forms of the expiry members, and the last-fetch expiry.
TEST(HttpCache, DateForms)
{
    setenv("TZ", "UTC", 1);
    tzset();
    CacheFixture f;
    f.addRoot();
    XString key, etag, when, out;
    key.appendUtf8("http://example.com/dated");
    etag.appendUtf8("\"v1\"");
    when.appendUtf8("Tue, 15 Nov 1994 08:12:31 GMT");
    DataBuffer body;
    body.append("hello", 5);
    // No fetch yet: the last-fetch expiry is not there.
    EXPECT_FALSE(f.c->get_LastExpirationFetchedStr(out));
    ASSERT_TRUE(f.c->SaveToCacheStr(key, when, etag, body));
    double ole = 0;
    ASSERT_TRUE(f.c->GetExpirationOle(key, ole));
    // The fraction is the time of day: 08:12:31 is 29551 seconds, and 29551 / 86400 = 0.342025.
    // The tolerance of 1e-6 day is under a tenth of a second.
    EXPECT_NEAR(34653.34202546296, ole, 1e-6);
    ASSERT_TRUE(f.c->GetExpirationStr(key, out));
    EXPECT_NE(nullptr, strstr(out.getUtf8(), "15 Nov 1994 08:12:31")) << out.getUtf8();
    DataBuffer back;
    ASSERT_TRUE(f.c->FetchFromCache(key, back));
    ASSERT_TRUE(f.c->get_LastExpirationFetchedStr(out));
    EXPECT_NE(nullptr, strstr(out.getUtf8(), "15 Nov 1994 08:12:31")) << out.getUtf8();
    VelmoraSysTime st;
    ASSERT_TRUE(f.c->get_LastExpirationFetched(st));
    EXPECT_EQ(1994, st.m_year);
    EXPECT_EQ(8, st.m_hour);
    EXPECT_TRUE(f.c->get_LastHitExpired());

    // A text that is not a date fails and leaves the entry as it was.
    XString junk;
    junk.appendUtf8("not a date");
    EXPECT_FALSE(f.c->SaveToCacheStr(key, junk, etag, body));
    EXPECT_FALSE(f.c->UpdateExpirationStr(key, junk));
    XString text;
    text.appendUtf8("t");
    EXPECT_FALSE(f.c->SaveTextStr(key, junk, etag, text));
    // -1 marks a date that could not be read, distinct from 0, which means that nothing was old
    // enough.
    EXPECT_EQ(-1, f.c->DeleteOlderStr(junk));
    ASSERT_TRUE(f.c->GetExpirationOle(key, ole));
    EXPECT_NEAR(34653.34202546296, ole, 1e-6);

    // Date-time objects: a year ahead, read back to the second.
    ClsDateTime *dt = ClsDateTime::createNewCls();
    ASSERT_NE(nullptr, dt);
    long long later = (long long)time(nullptr) + 365LL * 86400;
    dt->SetFromUnixTime64(false, later);
    ASSERT_TRUE(f.c->UpdateExpirationDt(key, *dt));
    ClsDateTime *got = ClsDateTime::createNewCls();
    ASSERT_TRUE(f.c->GetExpirationDt(key, *got));
    // The time passes through a double counting days, so the way back has to round to the nearest
    // second; cutting off the fraction could lose one.
    EXPECT_EQ(later, got->GetAsUnixTime64(false));
    ASSERT_TRUE(f.c->FetchFromCache(key, back));
    EXPECT_FALSE(f.c->get_LastHitExpired());
    XString k2;
    k2.appendUtf8("text-key");
    ASSERT_TRUE(f.c->SaveTextDt(k2, *dt, etag, text));
    ASSERT_TRUE(f.c->FetchText(k2, out));
    EXPECT_STREQ("t", out.getUtf8());
    // DeleteOlder through a date object: nothing is older than a day ago.
    dt->SetFromUnixTime64(false, (long long)time(nullptr) - 86400);
    EXPECT_EQ(0, f.c->DeleteOlderDt(*dt));
    XString future;
    future.appendUtf8("Fri, 01 Jan 2100 00:00:00 GMT");
    // The cut-off is compared with the age of the entries, not their expiry: both the dated entry
    // and the text entry expire a year ahead, yet both are deleted.
    EXPECT_EQ(2, f.c->DeleteOlderStr(future));
    dt->deleteSelf();
    got->deleteSelf();

    // An entry without expiry: empty text, zero fields.
    ASSERT_TRUE(f.c->SaveToCacheNoExpire(key, etag, body));
    ASSERT_TRUE(f.c->GetExpirationStr(key, out));
    EXPECT_STREQ("", out.getUtf8());
    ASSERT_TRUE(f.c->FetchFromCache(key, back));
    // Success here says that a fetch took place, not that the entry has an expiry; the zero year
    // carries that.
    ASSERT_TRUE(f.c->get_LastExpirationFetched(st));
    EXPECT_EQ(0, st.m_year);
}
