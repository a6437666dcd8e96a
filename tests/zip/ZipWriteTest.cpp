// Writing archives: new entries from data, text, files and trees, stored and deflated, plain
// and encrypted, checked by four independent readers (unzip, 7zz, Python's zipfile, bsdtar);
// ZIP64 on demand; rewriting an opened archive over its own file; and failures that must
// leave the existing archive byte-identical.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "ZipTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "api/ClsStringArray.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::DataBuffer;

namespace {

// The same n and seed give the same bytes on each run, and different seeds give different data.
// The arithmetic is unsigned, so overflow wraps by definition.
Bytes pseudoRandom(size_t n, unsigned seed)
{
    Bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of this kind of generator cycle quickly;
        // the lowest one just alternates.
        b[i] = (unsigned char)(x >> 16);
    }
    return b;
}

std::string textOf(size_t lines)
{
    std::string s;
    for (size_t i = 0; i < lines; ++i)
        s += "line " + std::to_string(i) + " of some repetitive text for the deflater\n";
    return s;
}

// Standard output only (the readers' warnings stay out of the compared text).
std::string captureStdout(const std::string &cmd)
{
    std::string out;
    // A failed popen gives the same empty string as a command without output, and the exit status
    // is dropped; callers therefore compare the text and use run where the status matters.
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appended with a length, so zero bytes in a binary entry survive.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The holder drops the handle at the end of the call and the entry stays in the archive. A failed
// ASSERT here leaves only this helper; the test goes on.
void addData(ZipHolder &z, const std::string &name, const Bytes &b, int method = -1)
{
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    XS n(name);
    EntryHolder e(z->AppendData(n, db));
    ASSERT_NE(e.e, nullptr) << errorText(*z.z);
    if (method >= 0)
        e->put_CompressionMethod(method);
}

// 0 plain, 4 WinZip AES with the key length, 5 the traditional cipher.
void setEncryption(ZipHolder &z, int encryption, int keyLength, const std::string &pwd)
{
    if (!encryption)
        return;
    // The traditional cipher is chosen through PasswordProtect, and keyLength is ignored for it;
    // RewriteKeepsEncryptedEntriesReadable sets the same kind with put_Encryption(5).
    if (encryption == 5) {
        z->put_PasswordProtect(true);
    } else {
        z->put_Encryption(encryption);
        z->put_EncryptKeyLength(keyLength);
    }
    XS pw(pwd);
    z->put_EncryptPassword(pw);
}

// An unreadable folder gives -1, so a check for 0 fails instead of passing by mistake. The marker
// may stand anywhere in the name.
int countTempFiles(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    while (struct dirent *de = readdir(d))
        if (strstr(de->d_name, ".vmz_"))
            ++n;
    closedir(d);
    return n;
}

// The label doubles as the archive's file name, so labels must be unique and fit in a path.
struct WriteCase {
    const char *label;
    int method;     // 0 stored, 8 deflate, 12 bzip2, 14 LZMA, 98 PPMd
    int level;      // 0 stores
    int encryption; // 0 none, 4 WinZip AES, 5 traditional
    int keyLength;
};

// keyLength is read only for encryption 4; the ciphers are paired with stored data as well as with
// compressed data, since encryption runs over whatever the method produced.
const WriteCase kCases[] = {
    {"stored", 0, 0, 0, 0},           {"deflated", 8, 6, 0, 0},          {"deflated9", 8, 9, 0, 0},
    {"bzip2", 12, 6, 0, 0},           {"lzma", 14, 6, 0, 0},             {"ppmd", 98, 6, 0, 0},
    {"zipcrypto-stored", 0, 0, 5, 0}, {"zipcrypto-deflated", 8, 6, 5, 0}, {"zipcrypto-bzip2", 12, 6, 5, 0},
    {"aes128", 8, 6, 4, 128},         {"aes192", 8, 6, 4, 192},           {"aes256", 8, 6, 4, 256},
    {"aes256-stored", 0, 0, 4, 256},  {"aes128-lzma", 14, 6, 4, 128},     {"aes256-ppmd", 98, 6, 4, 256},
};

} // namespace

// Each case builds one archive, has it tested by the outside readers that support its method and
// cipher, and then reads it back with a fresh object. All three tools must be present, or the test
// is skipped as a whole.
TEST(ZipWrite, TableOfMethodsAndCiphersPassesFourReaders)
{
    bool have7 = haveTool("7zz"), haveUnzip = haveTool("unzip"), haveTar = haveTool("bsdtar");
    if (!have7 || !haveUnzip || !haveTar)
        VM_SKIP(package) << "needs 7zz, unzip and bsdtar";
    std::string dir = makeTempDir("write_table");
    const std::string pwd = "s3cret-Pw";
    // 70000 bytes do not compress and exceed 65535, the most that one stored deflate block can
    // hold.
    const Bytes bin = pseudoRandom(70000, 7);
    const std::string text = textOf(3000);
    for (const WriteCase &c : kCases) {
        SCOPED_TRACE(c.label);
        std::string path = dir + "/" + c.label + ".zip";
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        z->SetCompressionLevel(c.level);
        setEncryption(z, c.encryption, c.keyLength, pwd);
        addData(z, "text.txt", Bytes(text.begin(), text.end()), c.method);
        addData(z, "dir/binary.bin", bin, c.method);
        // An empty entry goes through each method and cipher too, where there is no data but a
        // cipher may still add its own bytes.
        addData(z, "empty.dat", Bytes(), c.method);
        addData(z, "caf\xC3\xA9/na\xC3\xAFve.txt", Bytes{'h', 'i'}, c.method);
        XS dn("dir/sub/");
        EntryHolder d(z->AppendNewDir(dn));
        ASSERT_NE(d.e, nullptr);
        ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
        EXPECT_EQ(z->get_NumEntries(), 5);

        std::string pOpt = c.encryption ? " -P '" + pwd + "'" : "";
        std::string p7 = c.encryption ? " -p'" + pwd + "'" : "";
        // Debian's unzip has no WinZip AES: 7zz checks those.
        bool unzipReads = c.encryption != 4 && (c.method == 0 || c.method == 8 || c.method == 12);
        if (unzipReads) {
            EXPECT_EQ(run("unzip -tq" + pOpt + " '" + path + "'"), 0);
        }
        EXPECT_EQ(run("7zz t" + p7 + " '" + path + "'"), 0);
        // Listing needs only the names, so this runs without a password for encrypted archives
        // too.
        EXPECT_EQ(run("bsdtar -tf '" + path + "'"), 0);
        // Python's test command takes no password, and its zipfile module does not read PPMd.
        if (!c.encryption && c.method != 98) {
            EXPECT_EQ(run("/usr/bin/python3 -m zipfile -t '" + path + "'"), 0);
        }
        // The bytes as another reader sees them.
        EXPECT_EQ(captureStdout("7zz x -so" + p7 + " '" + path + "' text.txt"), text);
        // unzip reads the bytes where it can, which gives a second reader besides 7zz; otherwise
        // 7zz does.
        std::string b = unzipReads ? captureStdout("unzip -p" + pOpt + " '" + path + "' dir/binary.bin")
                                   : captureStdout("7zz x -so" + p7 + " '" + path + "' dir/binary.bin");
        // The sizes are compared first, so memcmp never reads past the shorter buffer.
        EXPECT_TRUE(b.size() == bin.size() && memcmp(b.data(), bin.data(), bin.size()) == 0);
        std::string listing = captureStdout("unzip -Z1 '" + path + "'");
        EXPECT_NE(listing.find("caf\xC3\xA9/na\xC3\xAFve.txt"), std::string::npos);
        EXPECT_NE(listing.find("dir/sub/"), std::string::npos);
        if (c.encryption == 4) {
            std::string tech = captureStdout("7zz l -slt '" + path + "'");
            EXPECT_NE(tech.find("AES-" + std::to_string(c.keyLength)), std::string::npos);
        }
        // And back through our own reader with the password.
        ZipHolder r;
        ASSERT_TRUE(r->OpenZip(p, nullptr));
        // The reading object has its own password property; it is set before the entry is
        // inflated.
        if (c.encryption) {
            XS pw(pwd);
            r->put_DecryptPassword(pw);
        }
        XS tn("dir/binary.bin");
        EntryHolder e(r->GetEntryByName(tn));
        ASSERT_NE(e.e, nullptr);
        bool ok = false;
        EXPECT_EQ(inflateEntry(e.e, ok), bin);
        EXPECT_TRUE(ok);
    }
}

// WriteToMemory appends to the buffer instead of replacing it. No path was set with NewZip, which
// a write to memory does not need.
TEST(ZipWrite, ToMemoryKeepsEarlierBytesAndMatchesZipfile)
{
    ZipHolder z;
    addData(z, "a.txt", Bytes{'a', 'b', 'c'});
    DataBuffer out;
    out.append("PREFIX", 6);
    ASSERT_TRUE(z->WriteToMemory(out, nullptr)) << errorText(*z.z);
    ASSERT_GT(out.getSize(), 6u);
    EXPECT_EQ(memcmp(out.getData2(), "PREFIX", 6), 0);
    EXPECT_EQ(z->get_NumEntries(), 1);
    std::string dir = makeTempDir("write_mem");
    // The archive starts at offset 6; it is cut out there so that the readers see it without the
    // prefix.
    Bytes img(out.getData2() + 6, out.getData2() + out.getSize());
    ASSERT_TRUE(writeFile(dir + "/m.zip", img));
    EXPECT_EQ(run("/usr/bin/python3 -m zipfile -t '" + dir + "/m.zip'"), 0);
    ZipHolder r;
    DataBuffer again;
    again.append(img.data(), (unsigned)img.size());
    ASSERT_TRUE(r->OpenFromMemory(again, nullptr));
    EXPECT_EQ(r->get_NumEntries(), 1);
}

// With an encryption kind it cannot produce, the writer must fail and put nothing in the buffer,
// rather than hand back readable data as if it were protected.
TEST(ZipWrite, LegacyEncryptionKindsFailInsteadOfWritingPlaintext)
{
    ZipHolder z;
    addData(z, "a.txt", Bytes{'x'});
    z->put_Encryption(1);
    XS pw("pw");
    z->put_EncryptPassword(pw);
    DataBuffer out;
    EXPECT_FALSE(z->WriteToMemory(out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    // Kind 4 can be written, as other tests show, so here the failure comes from the password and
    // the error text says so.
    z->put_Encryption(4);
    XS empty("");
    z->put_EncryptPassword(empty);
    EXPECT_FALSE(z->WriteToMemory(out, nullptr));
    EXPECT_NE(errorText(*z.z).find("Cannot create encrypted zip without a password."), std::string::npos);
}

// With the option on, the ZIP64 end record must appear even for zero entries, where no size or
// count calls for it.
TEST(ZipWrite, ForceZip64OnEmptyArchiveAndOneEntry)
{
    if (!haveTool("7zz") || !haveTool("unzip"))
        VM_SKIP(package) << "needs 7zz and unzip";
    std::string dir = makeTempDir("write_z64");
    for (int entries = 0; entries <= 1; ++entries) {
        SCOPED_TRACE(entries);
        std::string path = dir + "/f" + std::to_string(entries) + ".zip";
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        XS opt("ForceZip64");
        z->put_UncommonOptions(opt);
        if (entries)
            addData(z, "one.txt", Bytes(1000, 'q'));
        ASSERT_TRUE(z->WriteZipAndClose(nullptr)) << errorText(*z.z);
        Bytes img;
        ASSERT_TRUE(readFile(path, img));
        // 50 4B 06 06 is the signature of the ZIP64 end of central directory record, in file
        // order.
        const unsigned char sig[4] = {0x50, 0x4B, 0x06, 0x06};
        EXPECT_NE(std::search(img.begin(), img.end(), sig, sig + 4), img.end());
        // 7zz does not take an archive that starts with the ZIP64 end record (no entries).
        if (entries) {
            EXPECT_EQ(run("7zz t '" + path + "'"), 0);
        }
        EXPECT_EQ(run("/usr/bin/python3 -m zipfile -t '" + path + "'"), 0);
        EXPECT_EQ(run("bsdtar -tf '" + path + "'"), 0);
        if (entries) {
            EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
            EXPECT_EQ(captureStdout("unzip -p '" + path + "' one.txt"), std::string(1000, 'q'));
        }
        // Another object's write is not affected by this one's option.
        ZipHolder other;
        addData(other, "x", Bytes{'1'});
        DataBuffer m;
        ASSERT_TRUE(other->WriteToMemory(m, nullptr));
        Bytes mb(m.getData2(), m.getData2() + m.getSize());
        EXPECT_EQ(std::search(mb.begin(), mb.end(), sig, sig + 4), mb.end());
    }
}

// The end record has 16 bits for the entry count. 65535 still fits and must give no ZIP64 record;
// 65536 must give one.
TEST(ZipWrite, Zip64RecordsFromEntryCount65536)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "needs 7zz";
    std::string dir = makeTempDir("write_count");
    const unsigned char sig[4] = {0x50, 0x4B, 0x06, 0x06};
    for (int count : {65535, 65536}) {
        SCOPED_TRACE(count);
        ZipHolder z;
        z->SetCompressionLevel(0);
        for (int i = 0; i < count; ++i) {
            XS n("e" + std::to_string(i));
            EntryHolder e(z->AppendNew(n));
            ASSERT_NE(e.e, nullptr);
        }
        DataBuffer out;
        ASSERT_TRUE(z->WriteToMemory(out, nullptr));
        Bytes img(out.getData2(), out.getData2() + out.getSize());
        bool has64 = std::search(img.begin(), img.end(), sig, sig + 4) != img.end();
        EXPECT_EQ(has64, count > 65535);
        // The end record's counts: the real count, or 0xFFFF with ZIP64.
        size_t end = img.size() - 22;
        // With no archive comment the end record is exactly the last 22 bytes, and its total count
        // sits at offset 10, low byte first.
        unsigned short c16 = (unsigned short)(img[end + 10] | (img[end + 11] << 8));
        // Both runs read 0xFFFF here, once as the real count 65535 and once as the ZIP64 marker,
        // so has64 is what tells them apart.
        EXPECT_EQ(c16, count > 65535 ? 0xFFFF : count);
        std::string path = dir + "/c" + std::to_string(count) + ".zip";
        ASSERT_TRUE(writeFile(path, img));
        EXPECT_EQ(run("7zz t '" + path + "'"), 0);
        ZipHolder r;
        XS p(path);
        ASSERT_TRUE(r->OpenZip(p, nullptr));
        // For 65536 the reader must take the true count from the ZIP64 record, not 65535 from the
        // end record.
        EXPECT_EQ(r->get_NumEntries(), count);
    }
}

TEST(ZipWrite, FilesAndTreesFromDisk)
{
    if (!haveTool("unzip"))
        VM_SKIP(package) << "needs unzip";
    std::string dir = makeTempDir("write_tree");
    ASSERT_EQ(mkdir((dir + "/src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/src/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeText(dir + "/src/a.txt", textOf(100)));
    ASSERT_TRUE(writeText(dir + "/src/sub/b.txt", "bee"));
    ASSERT_TRUE(writeText(dir + "/src/sub/c.log", "log"));
    std::string path = dir + "/tree.zip";
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->NewZip(p));
    XS from(dir);
    z->put_AppendFromDir(from);
    XS pat("src");
    // Naming a directory adds what is below it: src itself gives no entry. tree.zip lies outside
    // src, so the archive cannot take itself in.
    ASSERT_TRUE(z->AppendFiles(pat, true, nullptr)) << errorText(*z.z);
    // c.log is already in as sub/c.log; the single path adds it again under src/sub/c.log, so the
    // archive holds five entries.
    XS one("src/sub/c.log");
    ASSERT_TRUE(z->AppendOneFileOrDir(one, true, nullptr));
    ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
    EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    std::string listing = captureStdout("unzip -Z1 '" + path + "'");
    // A directory's content is named relative to it; a relative single path keeps its folders.
    EXPECT_EQ(listing, "a.txt\nsub/\nsub/b.txt\nsub/c.log\nsrc/sub/c.log\n");
    EXPECT_EQ(captureStdout("unzip -p '" + path + "' a.txt"), textOf(100));

    // Wildcards: only the matching files, below too with recurse.
    ZipHolder w;
    w->put_AppendFromDir(from);
    // Here the folder part of the pattern stays in the names, unlike the plain directory above;
    // src/sub/b.txt shows that the wildcard is applied in subfolders too, and c.log does not
    // match.
    XS star("src/*.txt");
    ASSERT_TRUE(w->AppendFiles(star, true, nullptr));
    ASSERT_EQ(w->get_NumEntries(), 2);
    velmora::XString n0, n1;
    EntryHolder e0(w->GetEntryByIndex(0)), e1(w->GetEntryByIndex(1));
    e0->get_FileName(n0);
    e1->get_FileName(n1);
    EXPECT_STREQ(n0.getUtf8(), "src/a.txt");
    EXPECT_STREQ(n1.getUtf8(), "src/sub/b.txt");

    // PathPrefix in front, DiscardPaths: bare names and no directories; nothing found fails.
    ZipHolder d;
    d->put_AppendFromDir(from);
    XS prefix("pre/");
    d->put_PathPrefix(prefix);
    d->putBoolSetting("DiscardPaths", true);
    ASSERT_TRUE(d->AppendFiles(pat, true, nullptr));
    DataBuffer img;
    ASSERT_TRUE(d->WriteToMemory(img, nullptr));
    ZipHolder back;
    ASSERT_TRUE(back->OpenFromMemory(img, nullptr));
    // a.txt, b.txt and c.log, each as pre/ plus the bare name; the directory sub is gone.
    EXPECT_EQ(back->get_NumEntries(), 3);
    XS bn("pre/b.txt");
    EntryHolder be(back->GetEntryByName(bn));
    EXPECT_NE(be.e, nullptr);
    // A plain name that does not exist is an error, while a wildcard that matches nothing in an
    // existing folder is a success.
    XS nothing("no-such-thing");
    EXPECT_FALSE(d->AppendFiles(nothing, true, nullptr));
    EXPECT_NE(errorText(*d.z).find("File or directory not found."), std::string::npos);
    XS noMatch("src/*.none");
    EXPECT_TRUE(d->AppendFiles(noMatch, true, nullptr));
}

TEST(ZipWrite, MissingFileIsLeftOutAndTheCallFailsNamingIt)
{
    std::string dir = makeTempDir("write_missing");
    ASSERT_TRUE(writeText(dir + "/keep.txt", "keep"));
    ASSERT_TRUE(writeText(dir + "/gone.txt", "gone"));
    ZipHolder z;
    XS p(dir + "/out.zip");
    ASSERT_TRUE(z->NewZip(p));
    XS from(dir);
    z->put_AppendFromDir(from);
    XS k("keep.txt"), g("gone.txt");
    ASSERT_TRUE(z->AppendOneFileOrDir(k, false, nullptr));
    ASSERT_TRUE(z->AppendOneFileOrDir(g, false, nullptr));
    // Appending only records the path; the content is read during the write. Deleting the file in
    // between makes one entry unreadable at that point.
    ASSERT_EQ(unlink((dir + "/gone.txt").c_str()), 0);
    // The call reports failure, yet the archive is written with the remaining entry, which the
    // reopen below confirms.
    EXPECT_FALSE(z->WriteZip(nullptr));
    EXPECT_NE(errorText(*z.z).find("gone.txt"), std::string::npos);
    ZipHolder r;
    ASSERT_TRUE(r->OpenZip(p, nullptr));
    EXPECT_EQ(r->get_NumEntries(), 1);
    if (haveTool("unzip")) {
        EXPECT_EQ(captureStdout("unzip -p '" + dir + "/out.zip' keep.txt"), "keep");
    }
}

// Each round opens the archive, adds an entry and makes the output fail after a set number of
// bytes. The file must not change, no temporary file may stay, and the object must keep its three
// entries.
TEST(ZipWrite, FailedWriteLeavesTheArchiveByteIdenticalAndTheEntries)
{
    std::string dir = makeTempDir("write_fail");
    std::string path = dir + "/a.zip";
    {
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        addData(z, "one.txt", pseudoRandom(5000, 1));
        addData(z, "two.txt", pseudoRandom(5000, 2));
        ASSERT_TRUE(z->WriteZipAndClose(nullptr));
    }
    Bytes before;
    ASSERT_TRUE(readFile(path, before));
    // 0 fails on the first byte, 10 inside the first 30-byte local header, 3000 in the data of the
    // first 5000-byte entry, and 10040 towards the end of the second.
    for (long long failAt : {0LL, 10LL, 3000LL, 10040LL}) {
        SCOPED_TRACE(failAt);
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        addData(z, "three.txt", pseudoRandom(4000, 3));
        z->setFailAfterBytesForTesting(failAt);
        EXPECT_FALSE(z->WriteZip(nullptr));
        EXPECT_EQ(z->get_NumEntries(), 3);
        Bytes after;
        ASSERT_TRUE(readFile(path, after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(countTempFiles(dir), 0);
        // The object still writes once the output works again.
        z->setFailAfterBytesForTesting(-1);
        DataBuffer m;
        EXPECT_TRUE(z->WriteToMemory(m, nullptr)) << errorText(*z.z);
    }
}

TEST(ZipWrite, RewriteOpenedArchiveKeepsUntouchedCompressedBytes)
{
    if (!haveTool("zip") || !haveTool("unzip"))
        VM_SKIP(package) << "needs zip and unzip";
    std::string dir = makeTempDir("write_rewrite");
    ASSERT_TRUE(writeText(dir + "/keep1.txt", textOf(200)));
    ASSERT_TRUE(writeText(dir + "/keep2.txt", textOf(50)));
    ASSERT_TRUE(writeText(dir + "/old.txt", "old name"));
    ASSERT_TRUE(writeText(dir + "/del.txt", "delete me"));
    std::string path = dir + "/r.zip";
    ASSERT_EQ(run("cd '" + dir + "' && zip -q r.zip keep1.txt keep2.txt old.txt del.txt"), 0);
    // Raw compressed bytes per name, as Python's zipfile sees the records.
    std::string py = "/usr/bin/python3 -c \"import zipfile,hashlib,struct,sys\n"
                     "z=zipfile.ZipFile(sys.argv[1]);f=open(sys.argv[1],'rb')\n"
                     "for i in z.infolist():\n"
                     " f.seek(i.header_offset);h=f.read(30);n,e=struct.unpack('<HH',h[26:30])\n"
                     " f.seek(i.header_offset+30+n+e);print(i.filename,i.CRC,hashlib.sha256(f.read(i.compress_size)).hexdigest())\" ";
    // The script takes the name and extra lengths from each local header, at offsets 26 and 28, to
    // find where the data starts; it prints name, CRC and SHA-256 of the compressed bytes, one
    // line per entry.
    std::string rawBefore = captureStdout(py + "'" + path + "'");
    ASSERT_FALSE(rawBefore.empty());

    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    XS oldn("old.txt"), deln("del.txt"), newn("renamed.txt");
    {
        EntryHolder e(z->GetEntryByName(oldn));
        ASSERT_NE(e.e, nullptr);
        e->put_FileName(newn);
    }
    {
        EntryHolder e(z->GetEntryByName(deln));
        ASSERT_NE(e.e, nullptr);
        ASSERT_TRUE(z->DeleteEntry(*e.e));
    }
    addData(z, "added.txt", Bytes{'n', 'e', 'w'});
    // The output path is the archive the kept entries are still read from, so their bytes must be
    // copied before the old file is replaced.
    ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
    EXPECT_EQ(countTempFiles(dir), 0);
    EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    std::string listing = captureStdout("unzip -Z1 '" + path + "'");
    // Kept entries stay in their old order, the renamed one in its place, the deleted one is gone
    // and the new one comes last.
    EXPECT_EQ(listing, "keep1.txt\nkeep2.txt\nrenamed.txt\nadded.txt\n");
    EXPECT_EQ(captureStdout("unzip -p '" + path + "' renamed.txt"), "old name");
    std::string rawAfter = captureStdout(py + "'" + path + "'");
    for (const char *name : {"keep1.txt", "keep2.txt"}) {
        // Cuts out the line of one name. The space after the name keeps a longer name with the
        // same beginning from matching; a missing name gives an empty string.
        auto line = [&](const std::string &all) {
            size_t at = all.find(std::string(name) + " ");
            return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
        };
        // Without this check two missing lines would compare equal.
        EXPECT_FALSE(line(rawBefore).empty());
        EXPECT_EQ(line(rawAfter), line(rawBefore)) << name;
    }
    // The object now reads the written file.
    EXPECT_EQ(z->get_NumEntries(), 4);
    XS an("added.txt");
    EntryHolder e(z->GetEntryByName(an));
    ASSERT_NE(e.e, nullptr);
    bool ok = false;
    EXPECT_EQ(inflateEntry(e.e, ok), (Bytes{'n', 'e', 'w'}));
}

// The reopened object is never given a password, so the rename has to carry the encrypted bytes
// over as they are; the old password must still open them under the new name.
TEST(ZipWrite, RewriteKeepsEncryptedEntriesReadable)
{
    if (!haveTool("unzip") || !haveTool("7zz"))
        VM_SKIP(package) << "needs unzip and 7zz";
    std::string dir = makeTempDir("write_rewrite_enc");
    for (int enc : {4, 5}) {
        SCOPED_TRACE(enc);
        std::string path = dir + "/e" + std::to_string(enc) + ".zip";
        {
            ZipHolder z;
            XS p(path);
            ASSERT_TRUE(z->NewZip(p));
            z->put_Encryption(enc);
            XS pw("pw1");
            z->put_EncryptPassword(pw);
            addData(z, "secret.txt", Bytes(3000, 's'));
            ASSERT_TRUE(z->WriteZipAndClose(nullptr));
        }
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        XS sn("secret.txt"), nn("moved/secret.txt");
        EntryHolder e(z->GetEntryByName(sn));
        ASSERT_NE(e.e, nullptr);
        e->put_FileName(nn);
        ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
        if (enc == 5) {
            EXPECT_EQ(run("unzip -tq -P pw1 '" + path + "'"), 0);
        }
        EXPECT_EQ(run("7zz t -ppw1 '" + path + "'"), 0);
        EXPECT_EQ(captureStdout("7zz x -so -ppw1 '" + path + "' moved/secret.txt"), std::string(3000, 's'));
    }
}

// QuickAppend adds the object's entries to an existing archive named by the argument; z itself has
// neither opened nor created that file.
TEST(ZipWrite, QuickAppendOntoArchiveMadeByZip)
{
    if (!haveTool("zip") || !haveTool("unzip"))
        VM_SKIP(package) << "needs zip and unzip";
    std::string dir = makeTempDir("write_quick");
    ASSERT_TRUE(writeText(dir + "/old1.txt", textOf(100)));
    ASSERT_TRUE(writeText(dir + "/old2.txt", "second"));
    std::string path = dir + "/q.zip";
    // The second zip call reads the archive comment from standard input; it must survive the
    // append.
    ASSERT_EQ(run("cd '" + dir + "' && zip -q q.zip old1.txt old2.txt && echo 'the comment' | zip -qz q.zip"), 0);
    Bytes before;
    ASSERT_TRUE(readFile(path, before));

    ZipHolder z;
    addData(z, "new/added.txt", Bytes{'a', 'd', 'd'});
    addData(z, "new/more.bin", pseudoRandom(3000, 9));
    XS p(path);
    // A failing output leaves the archive as it was.
    z->setFailAfterBytesForTesting(100);
    EXPECT_FALSE(z->QuickAppend(p, nullptr));
    Bytes same;
    ASSERT_TRUE(readFile(path, same));
    EXPECT_EQ(same, before);
    EXPECT_EQ(countTempFiles(dir), 0);
    // A negative limit turns the forced failure off again.
    z->setFailAfterBytesForTesting(-1);

    ASSERT_TRUE(z->QuickAppend(p, nullptr)) << errorText(*z.z);
    // z keeps just its own two entries; it does not take in the two of the archive, while a fresh
    // reader finds all four.
    EXPECT_EQ(z->get_NumEntries(), 2);
    EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    EXPECT_EQ(run("7zz t '" + path + "'"), 0);
    std::string listing = captureStdout("unzip -Z1 '" + path + "'");
    for (const char *n : {"old1.txt\n", "old2.txt\n", "new/added.txt\n", "new/more.bin\n"})
        EXPECT_NE(listing.find(n), std::string::npos) << n;
    EXPECT_NE(captureStdout("unzip -z '" + path + "'").find("the comment"), std::string::npos);
    EXPECT_EQ(captureStdout("unzip -p '" + path + "' old1.txt"), textOf(100));
    // The existing entries' bytes are where they were.
    Bytes after;
    ASSERT_TRUE(readFile(path, after));
    ZipHolder r;
    ASSERT_TRUE(r->OpenZip(p, nullptr));
    EXPECT_EQ(r->get_NumEntries(), 4);
    ASSERT_GT(after.size(), before.size());
    // Everything up to the old central directory is unchanged.
    const unsigned char cen[4] = {0x50, 0x4B, 0x01, 0x02};
    // The first central directory signature marks the end of the old entries' data. The bytes
    // before it must be the same, while the directory itself is replaced by a larger one with four
    // entries.
    size_t oldCd = std::search(before.begin(), before.end(), cen, cen + 4) - before.begin();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + oldCd, after.begin()));
}

TEST(ZipWrite, DirectoryAsXmlIsAFolderTree)
{
    ZipHolder z;
    addData(z, "b.txt", Bytes{'b'});
    // The backslash counts as a folder separator, so this creates folder a before the explicit a/
    // entry does; the tree must then show a only once.
    addData(z, "a\\c.txt", Bytes{'c'});
    XS an("a/");
    EntryHolder d(z->AppendNewDir(an));
    addData(z, "z.txt", Bytes{'z'});
    addData(z, "a.txt", Bytes{'a'});
    XS zn("z/");
    EntryHolder d2(z->AppendNewDir(zn));
    addData(z, "x&y/q\"u\".txt", Bytes{'q'});
    velmora::XString out;
    ASSERT_TRUE(z->GetDirectoryAsXML(out));
    std::string xml = out.getUtf8();
    // dirs first in first-named order (a, z, x&y), then files in byte order.
    size_t pa = xml.find("<dir name=\"a\">"), pz = xml.find("<dir name=\"z\""), px = xml.find("name=\"x&amp;y\"");
    // Files were added as b, z, a, so the expected order a, b, z shows sorting; c.txt only has to
    // follow the opening of its folder.
    size_t fc = xml.find("<file>c.txt</file>"), fa = xml.find("<file>a.txt</file>"),
           fb = xml.find("<file>b.txt</file>"), fz = xml.find("<file>z.txt</file>");
    for (size_t p : {pa, pz, px, fc, fa, fb, fz})
        ASSERT_NE(p, std::string::npos) << xml;
    EXPECT_LT(pa, fc);
    EXPECT_LT(pa, pz);
    EXPECT_LT(pz, px);
    EXPECT_LT(px, fa);
    EXPECT_LT(fa, fb);
    EXPECT_LT(fb, fz);
    EXPECT_EQ(xml.find("<dir name=\"a\">", pa + 1), std::string::npos);
    EXPECT_NE(xml.find("q&quot;u&quot;.txt"), std::string::npos) << xml;
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    if (haveTool("xmllint")) {
        std::string dir = makeTempDir("dirxml");
        ASSERT_TRUE(writeText(dir + "/d.xml", xml));
        EXPECT_EQ(run("xmllint --noout '" + dir + "/d.xml'"), 0);
    }
    ZipHolder empty;
    // An archive without entries still gives a document that contains zip_contents.
    ASSERT_TRUE(empty->GetDirectoryAsXML(out));
    EXPECT_NE(std::string(out.getUtf8()).find("zip_contents"), std::string::npos);
}

TEST(ZipWrite, ZipdetailsShowsVersionsFlagsAndExtraFields)
{
    if (!haveTool("zipdetails"))
        VM_SKIP(package) << "needs zipdetails";
    std::string dir = makeTempDir("write_details");
    struct Case {
        const char *label;
        int encryption;
        bool force64;
        std::vector<std::string> want;
    };
    // The versions are hex of ten times the number: 14 is 20 for 2.0, 33 is 51 for 5.1, 2D is 45
    // for 4.5. The strings must match the tool's spacing exactly. The name with a non-ASCII letter
    // is what calls for bit 11.
    const std::vector<Case> cases = {
        {"plain", 0, false,
         {"Extract Zip Spec      14 '2.0'", "Compression Method    0008 'Deflated'", "[Bit 11]              1 'Language Encoding'",
          "Created Zip Spec      3F '6.3'", "Created OS            03 'Unix'"}},
        {"aes", 4, false,
         {"Extract Zip Spec      33 '5.1'", "Compression Method    0063 'AES Encryption'", "9901 'AES Encryption'",
          "Vendor Version      0002 'AE-2'", "Encryption Strength 03 '256-bit encryption key'"}},
        {"zipcrypto", 5, false, {"[Bit  0]              1 'Encryption'", "Extract Zip Spec      14 '2.0'"}},
        {"zip64", 0, true, {"Extract Zip Spec      2D '4.5'", "0001 'ZIP64'", "ZIP64 END CENTRAL DIR 06064B50"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir + "/" + c.label + ".zip";
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        setEncryption(z, c.encryption, 256, "pw");
        if (c.force64) {
            XS opt("ForceZip64");
            z->put_UncommonOptions(opt);
        }
        addData(z, "na\xC3\xAFve.txt", Bytes(500, 'n'));
        ASSERT_TRUE(z->WriteZipAndClose(nullptr)) << errorText(*z.z);
        std::string details = captureStdout("zipdetails '" + path + "'");
        for (const std::string &w : c.want)
            EXPECT_NE(details.find(w), std::string::npos) << w << "\n" << details;
    }
}

TEST(ZipWrite, FullFilesystemLeavesTheArchiveAndTheEntries)
{
    if (geteuid() != 0)
        VM_SKIP(machine) << "mounting a small tmpfs needs root";
    std::string dir = makeTempDir("write_full");
    if (run("mount -t tmpfs -o size=256k tmpfs '" + dir + "'") != 0)
        VM_SKIP(peer) << "cannot mount a tmpfs here";
    // Unmounts on each way out, failed ASSERTs included. It is declared before the archives, whose
    // blocks end earlier, so they are destroyed before umount runs.
    struct Unmount {
        std::string d;
        ~Unmount() { run("umount '" + d + "'"); }
    } unmount{dir};
    std::string path = dir + "/small.zip";
    {
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->NewZip(p));
        addData(z, "small.txt", Bytes(1000, 's'));
        ASSERT_TRUE(z->WriteZipAndClose(nullptr));
    }
    Bytes before;
    ASSERT_TRUE(readFile(path, before));
    {
        ZipHolder z;
        XS p(path);
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        z->SetCompressionLevel(0);
        // 600000 bytes that do not compress cannot fit into 256 KiB (262144 bytes), so the write
        // runs out of space part of the way.
        addData(z, "big.bin", pseudoRandom(600000, 4));
        EXPECT_FALSE(z->WriteZip(nullptr));
        EXPECT_EQ(z->get_NumEntries(), 2);
        Bytes after;
        ASSERT_TRUE(readFile(path, after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(countTempFiles(dir), 0);
        // Quick append fails the same way.
        ZipHolder q;
        addData(q, "big.bin", pseudoRandom(600000, 5));
        q->SetCompressionLevel(0);
        EXPECT_FALSE(q->QuickAppend(p, nullptr));
        ASSERT_TRUE(readFile(path, after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(countTempFiles(dir), 0);
    }
}

// Text is converted to the named charset, encoded input is decoded and stored as content, and
// deflate data is taken as compressed already; inflating each entry at the end shows which bytes
// went in.
TEST(ZipWrite, DataEntriesFromTextEncodingsAndDeflateData)
{
    ZipHolder z;
    XS n1("latin.txt"), t1("caf\xC3\xA9"), cs("iso-8859-1");
    EntryHolder e1(z->AppendString2(n1, t1, cs));
    ASSERT_NE(e1.e, nullptr);
    XS n2("b64.bin"), enc("base64"), data("AQID");
    EntryHolder e2(z->AppendDataEncoded(n2, enc, data));
    ASSERT_NE(e2.e, nullptr);
    // "hello" as raw deflate, in hex and base64.
    XS n3("hex.txt"), hex("cb48cdc9c90700"), n4("b64.txt"), b64("y0jNyckHAA==");
    EntryHolder e3(z->AppendHex(n3, hex)), e4(z->AppendBase64(n4, b64));
    ASSERT_NE(e3.e, nullptr);
    ASSERT_NE(e4.e, nullptr);
    XS empty(""), bad("!!!"), n5("x");
    EXPECT_EQ(z->InsertNew(empty, 0), nullptr);
    EXPECT_NE(errorText(*z.z).find("empty filename"), std::string::npos);
    // Here the encoding name is the bad part and the data is valid, yet the error speaks of
    // decoding the input.
    EXPECT_EQ(z->AppendDataEncoded(n5, bad, data), nullptr);
    EXPECT_NE(errorText(*z.z).find("Failed to decode input data."), std::string::npos);
    EXPECT_EQ(z->AppendString(empty, t1), nullptr);
    EntryHolder e5(z->InsertNew(n5, 0));
    ASSERT_NE(e5.e, nullptr);
    EXPECT_EQ(z->get_NumEntries(), 5);
    // The refused calls added nothing, so the new entry x is the fifth, and it sits at index 4
    // although 0 was passed to InsertNew.
    EntryHolder last(z->GetEntryByIndex(4));
    velmora::XString lastName;
    last->get_FileName(lastName);
    EXPECT_STREQ(lastName.getUtf8(), "x");
    bool ok = false;
    EXPECT_EQ(inflateEntry(e1.e, ok), (Bytes{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(inflateEntry(e2.e, ok), (Bytes{1, 2, 3}));
    EXPECT_EQ(inflateEntry(e3.e, ok), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(inflateEntry(e4.e, ok), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    DataBuffer out;
    ASSERT_TRUE(z->WriteToMemory(out, nullptr));
}

TEST(ZipWrite, ExclusionsExcludedDirsAndMultiplePatterns)
{
    std::string dir = makeTempDir("write_excl");
    ASSERT_EQ(mkdir((dir + "/t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/t/keep").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/t/skipme").c_str(), 0755), 0);
    ASSERT_TRUE(writeText(dir + "/t/a.txt", "a"));
    ASSERT_TRUE(writeText(dir + "/t/keep/b.LOG", "b"));
    ASSERT_TRUE(writeText(dir + "/t/keep/c.txt", "c"));
    ASSERT_TRUE(writeText(dir + "/t/skipme/d.txt", "d"));
    ZipHolder z;
    XS from(dir);
    z->put_AppendFromDir(from);
    velmora::ClsStringArray *ex = velmora::ClsStringArray::createNewCls();
    ASSERT_NE(ex, nullptr);
    // The file is b.LOG, so it is dropped only if matching ignores case.
    ex->appendUtf8("*.log");
    z->SetExclusions(*ex);
    // The list is released before the files are appended, so z must hold the patterns on its own.
    ex->deleteSelf();
    XS sk(dir + "/t/skipme");
    z->ExcludeDir(sk);
    XS t("t");
    ASSERT_TRUE(z->AppendFiles(t, true, nullptr));
    std::vector<std::string> names;
    for (int i = 0; i < z->get_NumEntries(); ++i) {
        EntryHolder e(z->GetEntryByIndex(i));
        velmora::XString n;
        e->get_FileName(n);
        names.push_back(n.getUtf8());
    }
    // b.LOG falls to the pattern; skipme is missing as a directory entry too, not just its file.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "keep/", "keep/c.txt"}));
    velmora::ClsStringArray *got = z->GetExclusions();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->get_Count(), 1);
    got->deleteSelf();

    ZipHolder m;
    m->put_AppendFromDir(from);
    velmora::ClsStringArray *pats = velmora::ClsStringArray::createNewCls();
    pats->appendUtf8("t/a.txt");
    // One bad pattern makes the call return false but does not stop it: the pattern after it is
    // still handled, which gives t/a.txt and t/keep/c.txt.
    pats->appendUtf8("no-such-file");
    pats->appendUtf8("t/keep/*.txt");
    EXPECT_FALSE(m->AppendMultiple(*pats, false, nullptr));
    pats->deleteSelf();
    EXPECT_EQ(m->get_NumEntries(), 2);
}

TEST(ZipWrite, RenameDropsTheStaleUnicodePathField)
{
    if (!haveTool("unzip"))
        VM_SKIP(package) << "needs unzip";
    std::string dir = makeTempDir("write_upath");
    std::string path = dir + "/u.zip";
    // An entry whose Info-ZIP Unicode path field (0x7075) names it "old-\u00e9.txt".
    std::string script = dir + "/make.py";
    // The field holds version 1, the CRC of the raw name and the UTF-8 name. The CRC ties it to
    // the raw name old-e.txt, so it no longer fits once the entry is renamed.
    ASSERT_TRUE(writeText(script, "import zipfile, struct, zlib, sys\n"
                                  "raw = b'old-e.txt'\n"
                                  "u = 'old-\\u00e9.txt'.encode()\n"
                                  "body = b'\\x01' + struct.pack('<I', zlib.crc32(raw)) + u\n"
                                  "zi = zipfile.ZipInfo('old-e.txt')\n"
                                  "zi.extra = struct.pack('<HH', 0x7075, len(body)) + body\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr(zi, 'content')\n"));
    ASSERT_EQ(run("/usr/bin/python3 '" + script + "' '" + path + "'"), 0);
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    EntryHolder e(z->GetEntryByIndex(0));
    ASSERT_NE(e.e, nullptr);
    velmora::XString before;
    e->get_FileName(before);
    EXPECT_STREQ(before.getUtf8(), "old-\xC3\xA9.txt");
    XS nn("new.txt");
    e->put_FileName(nn);
    ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
    EXPECT_EQ(captureStdout("unzip -Z1 '" + path + "'"), "new.txt\n");
    EXPECT_EQ(captureStdout("unzip -p '" + path + "' new.txt"), "content");
}

// An entry of an opened archive given another method or level is recompressed; the others
// keep their bytes; an encrypted one is decrypted, recompressed and encrypted again.
TEST(ZipWrite, ChangedMethodOrLevelRecompressesTheEntry)
{
    if (!haveTool("zip") || !haveTool("unzip"))
        VM_SKIP(package) << "needs zip and unzip";
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        std::string dir = makeTempDir("write_recompress");
        for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            ASSERT_TRUE(writeText(dir + "/" + n, textOf(400)));
        std::string path = dir + "/r.zip";
        std::string pw = encrypted ? " -P pw" : "";
        ASSERT_EQ(run("cd '" + dir + "' && zip -q -6" + pw + " r.zip a.txt b.txt c.txt d.txt"), 0);
        // The script prints name, method, the low three flag bits and the compressed size, so a
        // changed entry shows in its line.
        std::string py = "/usr/bin/python3 -c \"import zipfile,sys\n"
                         "z=zipfile.ZipFile(sys.argv[1])\n"
                         "for i in z.infolist(): print(i.filename,i.compress_type,i.flag_bits&7,i.compress_size)\" ";
        std::string before = captureStdout(py + "'" + path + "'");

        ZipHolder z;
        XS p(path), pwx("pw");
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        // Changing the method needs the plain bytes, so encrypted entries cannot be recompressed
        // without the password.
        if (encrypted)
            z->put_DecryptPassword(pwx);
        // -1 leaves a property alone: a.txt becomes stored, b.txt gets only a new level, c.txt
        // becomes bzip2, and d.txt is not listed, so it must stay as it was.
        struct Change {
            const char *name;
            int method, level;
        } changes[] = {{"a.txt", 0, -1}, {"b.txt", -1, 9}, {"c.txt", 12, -1}};
        for (const Change &c : changes) {
            XS n(c.name);
            EntryHolder e(z->GetEntryByName(n));
            ASSERT_NE(e.e, nullptr);
            if (c.method >= 0)
                e->put_CompressionMethod(c.method);
            if (c.level >= 0)
                e->put_CompressionLevel(c.level);
        }
        ASSERT_TRUE(z->WriteZip(nullptr)) << errorText(*z.z);
        // The old password must still open the entries: those recompressed are encrypted again
        // with it.
        EXPECT_EQ(run("unzip -tq" + pw + " '" + path + "'"), 0);
        std::string after = captureStdout(py + "'" + path + "'");
        auto line = [](const std::string &all, const char *name) {
            size_t at = all.find(std::string(name) + " ");
            return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
        };
        int enc = encrypted ? 1 : 0;
        EXPECT_EQ(line(after, "a.txt").substr(0, 10), "a.txt 0 " + std::to_string(enc) + " ");
        // Bit 0 is encryption and the value 2 marks maximum deflate compression, so level 9 gives
        // 2 for the plain run and 3 for the encrypted one.
        EXPECT_EQ(line(after, "b.txt").substr(0, 10), "b.txt 8 " + std::to_string(enc | 2) + " ");
        EXPECT_EQ(line(after, "c.txt").substr(0, 11), "c.txt 12 " + std::to_string(enc) + " ");
        // The whole line is compared, so a new method, flag or size for the untouched entry would
        // show.
        EXPECT_EQ(line(after, "d.txt"), line(before, "d.txt"));
        EXPECT_EQ(captureStdout("unzip -p" + pw + " '" + path + "' a.txt"), textOf(400));
        EXPECT_EQ(captureStdout("unzip -p" + pw + " '" + path + "' c.txt"), textOf(400));
        run("rm -rf '" + dir + "'");
    }
}
