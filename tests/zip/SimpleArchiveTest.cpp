// The simple archive stream: byte layout against hand-made bytes, plain and AES round trips,
// password checks, extraction safety, and interop of its pieces with Python's zlib (raw
// inflate) and openssl (AES-CBC decryption of a chunk under the derived key).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ZipTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "zip/SimpleArchive.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::SimpleArchive;
using velmora::StringBuffer;
using velmora::VelmoraFileTime;
using velmora::XString;

namespace {

// The bytes are copied out of the DataBuffer, so the result stays usable after the writer's local
// buffer is gone.
Bytes toBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

// Writes an archive holding one argument, a directory and the given files.
Bytes writeArchive(bool enc, int keyBits, const char *pwd, const std::vector<std::pair<std::string, Bytes>> &files)
{
    // The buffer is declared before the output and the output before the archive, because each
    // later object is given a pointer to the earlier one. Locals are destroyed in reverse order,
    // so no pointer outlives its target.
    DataBuffer db;
    velmora::OutputDataBuffer out(&db);
    SimpleArchive sa;
    LogNull log;
    sa.SetOutput(&out);
    sa.SetEncryption(enc, keyBits, pwd);
    VelmoraFileTime t;
    // The high half of the file time comes first. In the stream the low half is written first,
    // each half little-endian, as the layout test shows.
    t.setFileTime(0x01D00000, 0x12345678);
    // The order of these calls is the order of the stream: marker, header, arguments, end of
    // arguments, password check, entries, end record. WritePasswordTestData is called for plain
    // archives too, where it succeeds and adds no bytes. The && chain stops at the first failure.
    bool ok = sa.WriteMarker(log) && sa.BeginOutput(log) && sa.AppendArg("xmlConfig", "<a/>", log) &&
              sa.AppendArgsDone(log) && sa.WritePasswordTestData(log) && sa.AppendDir2("d", t, 16, log);
    for (auto &f : files)
        ok = ok && sa.AppendData2(f.first.c_str(), f.second.data(), (unsigned)f.second.size(), t, 32, nullptr, log);
    ok = ok && sa.EndOutput(log);
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // Bytes. A failed write is recorded and the bytes written so far are still handed back.
    EXPECT_TRUE(ok);
    return toBytes(db);
}

// A memory source and the archive that reads from it. The source is declared first because sa
// holds a pointer to it and must be destroyed before it. The source is given a pointer into the
// caller's bytes, so the tests keep these in a named variable that outlives the Reader. For an
// encrypted archive the password and PrepareDecryptor go between head() and extractAll().
struct Reader {
    velmora::_vmMemoryDataSource src;
    SimpleArchive sa;
    LogNull log;
    explicit Reader(const Bytes &b)
    {
        src.initializeMemSource((const char *)b.data(), (unsigned)b.size());
        sa.SetInput(&src);
    }
    // Reads marker, header and arguments in stream order and leaves the source just behind the
    // arguments: at the password check if the archive is encrypted, otherwise at the first entry.
    bool head()
    {
        StringBuffer err;
        return sa.FindMarker(log, nullptr) && sa.ReadHeader(err, log, nullptr) && sa.ReadArgs(log, nullptr);
    }
    // Extracts everything (checkOnly when dir is empty); returns the paths seen.
    bool extractAll(const std::string &dir, std::vector<std::string> &paths)
    {
        XString d;
        d.setFromUtf8(dir.c_str());
        // The bound turns a stream that never reports its end into a failure instead of an endless
        // loop. The end record needs a call of its own, so at most 999 entries can be read with
        // success.
        for (int i = 0; i < 1000; ++i) {
            bool atEnd = false, isDir = false, skipped = false;
            StringBuffer path;
            // On a failure the paths of the entries read before it stay in the list.
            if (!sa.UnzipToFile(dir.empty(), atEnd, dir.empty() ? nullptr : &d, path, isDir, nullptr, skipped,
                                nullptr, log))
                return false;
            // This test comes before the push, so the end record adds no path to the list.
            if (atEnd)
                return true;
            paths.push_back(path.getString());
        }
        return false;
    }
};

// Gives two lower-case digits for each byte, high half first, so 0xA5 becomes "a5". The openssl
// command line takes its key in this form.
std::string hex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

} // namespace

TEST(SimpleArchive, PlainLayoutMatchesHandMadeBytes)
{
    DataBuffer db;
    velmora::OutputDataBuffer out(&db);
    SimpleArchive sa;
    LogNull log;
    sa.SetOutput(&out);
    sa.SetEncryption(false, 128, "");
    VelmoraFileTime t;
    t.setFileTime(0x01D689C9, 0x21A68000);  // 2020-09-13 12:26:40, whole seconds
    const unsigned char abc[3] = {'a', 'b', 'c'};
    ASSERT_TRUE(sa.WriteMarker(log) && sa.BeginOutput(log) && sa.AppendArg("k", "", log) &&
                sa.AppendArgsDone(log) && sa.WritePasswordTestData(log) && sa.AppendDir2("d", t, 16, log) &&
                sa.AppendData2("x.zip", abc, 3, t, 0x22, nullptr, log) && sa.EndOutput(log));
    // Lengths are little-endian: two bytes for names and argument values, four for a chunk. A zero
    // name length ends the arguments. Each record opens with the same four bytes, then its type: 1
    // for a directory, 2 for a file, 0 for the end. In a chunk header the top bit marks stored
    // data and the rest is the length, so 3, 0, 0, 0x80 is 0x80000003: three stored bytes.
    const unsigned char expect[] = {
        0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA,  // marker
        1, 0, 0, 0, 0, 2,                                // version, plain, key code 2
        1, 0, 'k', 0, 0,                                 // argument "k" = ""
        0, 0,                                            // end of arguments
        0x9B, 0xE5, 0x27, 0x6D, 1, 1, 0, 'd',            // directory "d"
        0x00, 0x80, 0xA6, 0x21, 0xC9, 0x89, 0xD6, 0x01, 16, 0, 0, 0,
        0x9B, 0xE5, 0x27, 0x6D, 2, 5, 0, 'x', '.', 'z', 'i', 'p',
        0x00, 0x80, 0xA6, 0x21, 0xC9, 0x89, 0xD6, 0x01, 0x22, 0, 0, 0,
        3, 0, 0, 0x80, 'a', 'b', 'c',  // one stored chunk (".zip" is never deflated)
        0, 0, 0, 0,                    // end of the file
        0x9B, 0xE5, 0x27, 0x6D, 0,     // end record
    };
    EXPECT_EQ(toBytes(db), Bytes(expect, expect + sizeof expect));
}

TEST(SimpleArchive, KeyCodesAndEncryptedNameSizes)
{
    // The header has no exact key length, only a code. 192 and the tested values between 128 and
    // 256 share code 1, while 0, 128 and 256 share code 2. An archive requested with 128 bits
    // therefore reads back as 256.
    struct Case {
        int requested;
        unsigned char code;
        int readBits;
    } cases[] = {{128, 2, 256}, {192, 1, 192}, {129, 1, 192}, {255, 1, 192}, {256, 2, 256}, {0, 2, 256}};
    for (const Case &c : cases) {
        Bytes a = writeArchive(true, c.requested, "pw", {{"abcdefghijklmnop", Bytes(10, 'z')}});
        // Guards the two header bytes read next: 8 bytes of marker and 4 of version put the
        // encryption flag at 12 and the key code at 13.
        ASSERT_GT(a.size(), 14u);
        EXPECT_EQ(a[12], 1);
        EXPECT_EQ(a[13], c.code) << c.requested;
        Reader r(a);
        ASSERT_TRUE(r.head());
        EXPECT_TRUE(r.sa.get_Encrypted());
        EXPECT_EQ(r.sa.get_KeyLength(), c.readBits);
        // Name of 16 bytes: 32 bytes of ciphertext. Directory "d" (1 byte): 16.
        // head 14 + args (2+9+2+4+2=19) + check (1+16) = 50; dir: 4+1+2+16+12 = 35.
        EXPECT_EQ(a[50 + 35 + 5], 32) << c.requested;
        EXPECT_EQ(a[50 + 5], 16);
    }
    // A key code of 0 in an archive reads as 128 bits.
    Bytes a = writeArchive(false, 128, "", {});
    // The writer gave none of the requested lengths above a code of 0, so it is patched into the
    // finished bytes.
    a[13] = 0;
    Reader r(a);
    ASSERT_TRUE(r.head());
    EXPECT_EQ(r.sa.get_KeyLength(), 128);
}

TEST(SimpleArchive, RoundTripsPlainAndEncrypted)
{
    Bytes text;
    // The literal has 21 characters before its terminator, so the index runs from 0 to 20 and no
    // zero byte gets into the text.
    for (int i = 0; i < 400000; ++i)
        text.push_back((unsigned char)("hello simple archive "[i % 21]));
    // Both this and the text are longer than the 90000 bytes that the first chunk takes in the
    // random data test below, so an entry here has to be put together from several chunks.
    Bytes rnd = randomBytes(300000, 7);
    struct Case {
        bool enc;
        int bits;
    } cases[] = {{false, 128}, {true, 128}, {true, 192}, {true, 256}};
    for (const Case &c : cases) {
        // No directory entry is written for "sub", so extraction has to create the parent of
        // text.txt itself. The empty file checks that an entry without data still produces a file.
        std::vector<std::pair<std::string, Bytes>> files = {
            {"sub/text.txt", text}, {"rnd.bin", rnd}, {"empty.txt", Bytes()}};
        Bytes a = writeArchive(c.enc, c.bits, "  secret\t\n", files);
        Reader r(a);
        ASSERT_TRUE(r.head());
        StringBuffer v;
        EXPECT_TRUE(r.sa.GetArg("xmlConfig", v));
        EXPECT_STREQ(v.getString(), "<a/>");
        EXPECT_FALSE(r.sa.GetArg("missing", v));
        if (c.enc) {
            // The password's bytes count as given: the trimmed form is another password.
            XString pwd;
            pwd.setFromUtf8("secret");
            r.sa.setSimpleArchivePassword(pwd);
            DataBuffer check;
            EXPECT_FALSE(r.sa.PrepareDecryptor(r.log, check));
            pwd.setFromUtf8("  secret\t\n");
            r.sa.setSimpleArchivePassword(pwd);
            // The second attempt succeeds on the same Reader and the same check buffer, so a
            // failed password does not use up the stream.
            ASSERT_TRUE(r.sa.PrepareDecryptor(r.log, check));
        }
        std::string dir = makeTempDir("sa");
        std::vector<std::string> paths;
        ASSERT_TRUE(r.extractAll(dir, paths)) << c.enc << c.bits;
        // The directory "d" that writeArchive adds, plus the three files.
        ASSERT_EQ(paths.size(), 4u);
        Bytes got;
        ASSERT_TRUE(readFile(dir + "/sub/text.txt", got));
        EXPECT_TRUE(got == text);
        ASSERT_TRUE(readFile(dir + "/rnd.bin", got));
        EXPECT_TRUE(got == rnd);
        ASSERT_TRUE(readFile(dir + "/empty.txt", got));
        EXPECT_TRUE(got.empty());
        run("rm -rf " + dir);
    }
}

TEST(SimpleArchive, RandomDataIsStoredAfterTheFirstChunk)
{
    Bytes rnd = randomBytes(200000, 3);
    Bytes a = writeArchive(false, 128, "", {{"r.bin", rnd}});
    // head 14 + args 19 + dir (4+1+2+1+12 = 20) + file head (4+1+2+5+12 = 24) = 77.
    size_t at = 77;
    // The top byte is cast before the shift because 0x80 would be promoted to int, and 0x80 << 24
    // does not fit in a signed 32-bit int. The lower three bytes cannot reach the sign bit.
    uint32_t h1 = a[at] | a[at + 1] << 8 | a[at + 2] << 16 | (uint32_t)a[at + 3] << 24;
    // 90000 is 0x15F90, so the header bytes are 90 5F 01 80.
    EXPECT_EQ(h1, 0x80000000u | 90000u);
    // Skips the four header bytes and the stored data to reach the next chunk header. The two
    // lengths, 90000 and 110000, add up to the whole 200000 bytes.
    at += 4 + 90000;
    uint32_t h2 = a[at] | a[at + 1] << 8 | a[at + 2] << 16 | (uint32_t)a[at + 3] << 24;
    EXPECT_EQ(h2, 0x80000000u | 110000u);  // the rest in one stored chunk, not deflated again
}

TEST(SimpleArchive, WrongPasswordFailsBeforeAnythingIsCreated)
{
    Bytes a = writeArchive(true, 256, "right", {{"f.txt", Bytes(100, 'a')}});
    Reader r(a);
    ASSERT_TRUE(r.head());
    XString bad;
    bad.setFromUtf8("wrong");
    r.sa.setSimpleArchivePassword(bad);
    DataBuffer check;
    EXPECT_FALSE(r.sa.PrepareDecryptor(r.log, check));
    // The 16-byte check block stays in the caller's buffer even though the password was wrong.
    // This is what makes another attempt possible, since the source has already moved past the
    // block.
    EXPECT_EQ(check.getSize(), 16u);
    XString good;
    good.setFromUtf8("right");
    r.sa.setSimpleArchivePassword(good);
    EXPECT_TRUE(r.sa.PrepareDecryptor(r.log, check));  // the same block, nothing read again
    std::vector<std::string> paths;
    EXPECT_TRUE(r.extractAll("", paths));  // check only
    // The directory "d" and f.txt: a check-only pass still reports the paths of the entries it
    // decodes.
    EXPECT_EQ(paths.size(), 2u);

    // An encrypted archive cannot be begun without a password; nothing is written.
    DataBuffer db;
    velmora::OutputDataBuffer out(&db);
    SimpleArchive w;
    LogNull log;
    w.SetOutput(&out);
    w.SetEncryption(true, 256, "");
    EXPECT_FALSE(w.HasRequiredPassword());
    // WriteMarker is left out on purpose of the next check: with BeginOutput as the only write
    // attempted, an empty buffer shows that the refusal came before any header byte.
    EXPECT_FALSE(w.BeginOutput(log));
    EXPECT_EQ(db.getSize(), 0u);
}

TEST(SimpleArchive, CheckOnlyCreatesNothingAndUnsafeNamesAreRefused)
{
    std::string dir = makeTempDir("sa2");
    Bytes a = writeArchive(false, 128, "", {{"a.txt", Bytes(5, 'q')}});
    Reader r(a);
    ASSERT_TRUE(r.head());
    std::vector<std::string> paths;
    ASSERT_TRUE(r.extractAll("", paths));
    EXPECT_FALSE(exists(dir + "/a.txt"));

    // One name climbs out at once, one is absolute, and one goes down a level before climbing two,
    // so looking at the start of the name alone would not catch it. The writer accepts all three;
    // the refusal is the reader's.
    const char *bad[] = {"../evil.txt", "/abs.txt", "a/../../x.txt"};
    for (const char *name : bad) {
        Bytes b = writeArchive(false, 128, "", {{name, Bytes(5, 'q')}});
        Reader rb(b);
        ASSERT_TRUE(rb.head());
        std::vector<std::string> p;
        // The target is a level below the temporary directory, so "../evil.txt" would land in dir
        // itself, where the check after the loop looks for it.
        EXPECT_FALSE(rb.extractAll(dir + "/in", p)) << name;
    }
    EXPECT_FALSE(exists(dir + "/evil.txt"));
    run("rm -rf " + dir);
}

// A directory entry that names the target itself ("./", as tar-style tools store the packed
// directory) is passed over: the target is made, nothing else, and the files below it land
// without the "./". A file entry of such a name, or a directory that climbs out, stays refused.
TEST(SimpleArchive, DirectoryEntryNamingTheTargetIsPassedOver)
{
    std::string dir = makeTempDir("sa4");
    // Like writeArchive but without arguments or encryption, and with the directories before the
    // files. SetEncryption is not called, and the archives read back without a password.
    auto build = [](const std::vector<std::string> &dirs, const std::vector<std::string> &files) {
        DataBuffer db;
        velmora::OutputDataBuffer out(&db);
        SimpleArchive sa;
        LogNull log;
        sa.SetOutput(&out);
        VelmoraFileTime t;
        t.setFileTime(0x01D00000, 0x12345678);
        bool ok = sa.WriteMarker(log) && sa.BeginOutput(log) && sa.AppendArgsDone(log) && sa.WritePasswordTestData(log);
        for (const std::string &d : dirs)
            ok = ok && sa.AppendDir2(d.c_str(), t, 16, log);
        for (const std::string &f : files)
            ok = ok && sa.AppendData2(f.c_str(), (const unsigned char *)"data", 4, t, 32, nullptr, log);
        ok = ok && sa.EndOutput(log);
        EXPECT_TRUE(ok);
        return toBytes(db);
    };
    {
        // Four of the directory names resolve to the target itself, including one with a
        // backslash. Only "./sub/" names something below it.
        Bytes a = build({"./", ".", "./sub/", "a/..", ".\\"}, {"./x.txt", "./sub/y.txt"});
        Reader r(a);
        ASSERT_TRUE(r.head());
        std::vector<std::string> paths;
        std::string out = dir + "/out";
        ASSERT_TRUE(r.extractAll(out, paths));
        EXPECT_TRUE(exists(out + "/x.txt"));
        EXPECT_TRUE(exists(out + "/sub/y.txt"));
        // find lists its starting directory as well, so the target counts as one of the four.
        EXPECT_EQ(0, run("test $(find " + out + " | wc -l) -eq 4"));  // out, x.txt, sub, sub/y.txt
        // Empty paths are dropped because an entry that is passed over has no path to report. What
        // remains is the full path under the target, without the "./" and without the trailing
        // slash of "./sub/".
        std::vector<std::string> reported;
        for (const std::string &p : paths)
            if (!p.empty())
                reported.push_back(p);
        EXPECT_EQ((std::vector<std::string>{out + "/sub", out + "/x.txt", out + "/sub/y.txt"}), reported);
    }
    {
        // Only the target's own entry: the target is made.
        Bytes a = build({"./"}, {});
        Reader r(a);
        ASSERT_TRUE(r.head());
        std::vector<std::string> paths;
        ASSERT_TRUE(r.extractAll(dir + "/only", paths));
        EXPECT_TRUE(exists(dir + "/only"));
    }
    // Each case fills just one of the two lists, so the failure message below can print the first
    // name of whichever list is not empty.
    struct Bad {
        std::vector<std::string> dirs, files;
    } bad[] = {{{"../"}, {}}, {{"./../"}, {}}, {{"/"}, {}}, {{}, {"."}}, {{}, {"a/.."}}};
    for (const Bad &b : bad) {
        Bytes a = build(b.dirs, b.files);
        Reader r(a);
        ASSERT_TRUE(r.head());
        std::vector<std::string> p;
        EXPECT_FALSE(r.extractAll(dir + "/in/t", p)) << (b.dirs.empty() ? b.files[0] : b.dirs[0]);
    }
    EXPECT_FALSE(exists(dir + "/in/a"));
    run("rm -rf " + dir);
}

TEST(SimpleArchive, ThumbsDbThatCannotBeOpenedIsSkipped)
{
    std::string dir = makeTempDir("sa3");
    // A directory in the way makes the file impossible to create.
    ASSERT_EQ(run("mkdir -p " + dir + "/Thumbs.db/x " + dir + "/thumbs.db/x"), 0);
    for (const char *name : {"Thumbs.db", "thumbs.db"}) {
        Bytes a = writeArchive(false, 128, "", {{name, Bytes(5, 'q')}});
        Reader r(a);
        ASSERT_TRUE(r.head());
        std::vector<std::string> p;
        bool ok = r.extractAll(dir, p);
        // The exception depends on the exact spelling: "Thumbs.db" is passed over and the archive
        // reads on to its end, while "thumbs.db" makes the extraction fail.
        EXPECT_EQ(ok, strcmp(name, "Thumbs.db") == 0) << name;
    }
    run("rm -rf " + dir);
}

TEST(SimpleArchive, ArgumentsAndBadInput)
{
    Bytes a = writeArchive(false, 128, "", {});
    // Truncations fail cleanly at every length.
    for (size_t n = 0; n + 1 < a.size(); ++n) {
        Bytes t(a.begin(), a.begin() + n);
        Reader r(t);
        std::vector<std::string> p;
        // A cut may fall in the head or in the entries, so either step may be the one that fails.
        // The entries are tried only when the head was read.
        EXPECT_FALSE(r.head() && r.extractAll("", p)) << n;
    }
    // A bad entry marker.
    Bytes b = a;
    // Offset 33 is 14 bytes of head plus 19 of arguments: the first byte of the first entry's
    // marker. The head lies before it and still reads.
    b[33] ^= 0xFF;
    Reader r(b);
    ASSERT_TRUE(r.head());
    std::vector<std::string> p;
    EXPECT_FALSE(r.extractAll("", p));
}

TEST(SimpleArchive, DeflatedChunkInflatesWithPythonZlib)
{
    if (!haveTool("python3"))
        VM_SKIP(package) << "python3 not installed";
    Bytes text(50000, 'x');
    // Every seventh byte becomes a letter that depends on its position (0 gives 'a', 7 gives 'h',
    // 14 gives 'o'), so the text is not one uniform run but still compresses well.
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = (unsigned char)('a' + i % 26);
    Bytes a = writeArchive(false, 128, "", {{"t.txt", text}});
    // Head, arguments, directory "d", then the file's marker, type, name length, five-byte name,
    // time and attributes: 77, where the first chunk header starts.
    size_t at = 14 + 19 + 20 + 4 + 1 + 2 + 5 + 12;
    uint32_t h = a[at] | a[at + 1] << 8 | a[at + 2] << 16 | (uint32_t)a[at + 3] << 24;
    // With the top bit clear the chunk is deflated, and h is the compressed length as it stands.
    ASSERT_EQ(h & 0x80000000u, 0u);
    std::string dir = makeTempDir("sa4");
    ASSERT_TRUE(writeFile(dir + "/chunk", Bytes(a.begin() + at + 4, a.begin() + at + 4 + h)));
    // A window value of -15 tells zlib to expect raw deflate data without its header and checksum.
    // zlib.decompress rejects an unfinished stream, so the chunk has to be complete by itself, and
    // the 50000 bytes have to fit in this one chunk.
    ASSERT_EQ(run("/usr/bin/python3 -c \"import zlib,sys; d=zlib.decompress(open('" + dir +
                  "/chunk','rb').read(),-15); open('" + dir + "/out','wb').write(d)\""),
              0);
    Bytes got;
    ASSERT_TRUE(readFile(dir + "/out", got));
    EXPECT_TRUE(got == text);
    run("rm -rf " + dir);
}

TEST(SimpleArchive, EncryptedChunkDecryptsWithOpenssl)
{
    if (!haveTool("openssl"))
        VM_SKIP(package) << "openssl not installed";
    Bytes data(33, 'k');  // ".gif": stored, so the plaintext is the data itself
    Bytes a = writeArchive(true, 256, "pw", {{"p.gif", data}});
    // head 14 + args 19 + check 17 + dir (4+1+2+16+12 = 35) + file head (4+1+2+16+12 = 35)
    size_t at = 14 + 19 + 17 + 35 + 35;
    uint32_t h = a[at] | a[at + 1] << 8 | a[at + 2] << 16 | (uint32_t)a[at + 3] << 24;
    // 33 bytes are padded to the next multiple of 16, which is 48. The length in the header is
    // that of the ciphertext.
    ASSERT_EQ(h, 0x80000000u | 48u);
    StringBuffer pw;
    pw.append("pw");
    DataBuffer key;
    // The key comes from the same password and key length the archive was written with, and 256
    // bits give the 32 bytes that aes-256-cbc takes.
    SimpleArchive::deriveKey(pw, 256, key);
    ASSERT_EQ(key.getSize(), 32u);
    std::string dir = makeTempDir("sa5");
    ASSERT_TRUE(writeFile(dir + "/c", Bytes(a.begin() + at + 4, a.begin() + at + 4 + 48)));
    ASSERT_EQ(run("openssl enc -d -aes-256-cbc -K " + hex(key.getData2(), 32) +
                  " -iv 00000000000000000000000000000000 -nopad -in " + dir + "/c -out " + dir + "/p"),
              0);
    Bytes got;
    ASSERT_TRUE(readFile(dir + "/p", got));
    ASSERT_EQ(got.size(), 48u);
    Bytes expect = data;
    expect.insert(expect.end(), 15, 15);  // PKCS#7 padding, left in place by -nopad
    EXPECT_TRUE(got == expect);
    run("rm -rf " + dir);
}

#include "FuzzSeedReplay.h"
#include "SimpleArchiveFuzzCheck.h"

// Writes the fuzz seeds when VELMORA_WRITE_SEEDS names the seed directory; otherwise replays
// the committed seeds and their mutations.
TEST(SimpleArchive, FuzzSeedsReadCleanly)
{
    // Writing the seeds does not replace the replay: the call at the end runs in both cases. The
    // encrypted seeds use "secret" because checkSimpleArchiveRead tries this fixed password; with
    // another one the read would stop at the password check and no entry would be decoded.
    if (const char *dir = getenv("VELMORA_WRITE_SEEDS")) {
        Bytes text(3000, 't');
        writeFile(std::string(dir) + "/plain", writeArchive(false, 128, "", {{"a.txt", text}, {"b.gif", text}}));
        writeFile(std::string(dir) + "/aes256", writeArchive(true, 256, "secret", {{"a.txt", text}}));
        writeFile(std::string(dir) + "/aes192", writeArchive(true, 192, "secret", {{"x/y.bin", randomBytes(500, 1)}}));
        writeFile(std::string(dir) + "/empty", writeArchive(false, 128, "", {}));
    }
    // checkSimpleArchiveRead returns true whether the stream was read or refused, so this test
    // fails through a crash or a hang and not through a rejected seed.
    replayFuzzSeeds("simplearchive", 4, 300, vmfuzz::checkSimpleArchiveRead);
}

TEST(SimpleArchive, AppendFileTakesFilesAndDirectoriesFromDisk)
{
    std::string dir = makeTempDir("sa6");
    Bytes content = randomBytes(5000, 9);
    ASSERT_TRUE(writeFile(dir + "/in.bin", content));
    ASSERT_EQ(run("mkdir -p " + dir + "/sub"), 0);
    DataBuffer db;
    velmora::OutputDataBuffer out(&db);
    SimpleArchive sa;
    LogNull log;
    sa.SetOutput(&out);
    sa.SetEncryption(true, 192, "pw");
    ASSERT_TRUE(sa.WriteMarker(log) && sa.BeginOutput(log) && sa.AppendArgsDone(log) &&
                sa.WritePasswordTestData(log));
    // The same call takes a directory or a file: which kind of entry is written follows from what
    // is found on disk, under the name given as second argument.
    EXPECT_TRUE(sa.AppendFile((dir + "/sub").c_str(), "sub", nullptr, log));
    EXPECT_TRUE(sa.AppendFile((dir + "/in.bin").c_str(), "sub/in.bin", nullptr, log));
    // A missing file is refused without harm to the archive: it can still be ended, and it reads
    // back with just the two entries added before.
    EXPECT_FALSE(sa.AppendFile((dir + "/missing").c_str(), "missing", nullptr, log));
    ASSERT_TRUE(sa.EndOutput(log));

    Bytes archive = toBytes(db);
    Reader r(archive);
    ASSERT_TRUE(r.head());
    EXPECT_EQ(r.sa.get_KeyLength(), 192);
    XString pwd;
    pwd.setFromUtf8("pw");
    r.sa.setSimpleArchivePassword(pwd);
    DataBuffer check;
    ASSERT_TRUE(r.sa.PrepareDecryptor(r.log, check));
    std::vector<std::string> paths;
    ASSERT_TRUE(r.extractAll(dir + "/out", paths));
    ASSERT_EQ(paths.size(), 2u);
    Bytes got;
    ASSERT_TRUE(readFile(dir + "/out/sub/in.bin", got));
    EXPECT_TRUE(got == content);
    run("rm -rf " + dir);
}
