// Hostile archives: traversal names (written by Python zipfile with ZipInfo names), a NUL in a
// name, symbolic links on the way and in the archive, a compression bomb, lying sizes and
// counts, and names in CP437, UTF-8 and stale Unicode path fields.
#include <gtest/gtest.h>

#include <cstring>

#include "ZipTestUtil.h"
#include "zip/WinZipAes.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::ClsZipEntry;
using velmora::DataBuffer;
using velmora::XString;

namespace {

// Opens an archive from bytes that a test has patched. The buffer ends with this function while
// callers go on to read entries, so the tests count on the open archive not needing the caller's
// buffer.
bool openBytes(velmora::ClsZip *z, const Bytes &raw)
{
    DataBuffer db;
    db.append(raw.data(), (unsigned)raw.size());
    return z->OpenFromMemory(db, nullptr);
}

// Archives are written to m_root and extracted to m_target, both of which come from PyZipTest
// together with pyZip.
class ZipSafetyTest : public PyZipTest {
protected:
    ZipSafetyTest() : PyZipTest("safety") {}
};

TEST_F(ZipSafetyTest, TraversalNamesAreRefusedAndNothingLandsOutside)
{
    // Names pass through a C++ literal and then a quoted Python string, so escapes are undone
    // twice. Four backslashes here become one in the archive, and "..\\r/evil10.txt" becomes two
    // dots, a carriage return and then "/evil10.txt". A name with a single quote would break the
    // script.
    struct Case {
        const char *name;
        bool allowed;
        const char *landsAt;  // relative to the target when allowed
    } cases[] = {
        {"../evil1.txt", false, ""},
        {"../../evil2.txt", false, ""},
        {"/tmp/evil3.txt", false, ""},
        {"\\\\evil4.txt", false, ""},
        {"C:/evil5.txt", false, ""},
        {"c:\\\\evil6.txt", false, ""},
        {"a/../../evil7.txt", false, ""},
        {"..\\\\evil8.txt", false, ""},
        {"a\\\\..\\\\..\\\\evil9.txt", false, ""},
        {"..\\r/evil10.txt", false, ""},
        {" ../evil11.txt", false, ""},
        {"ok/../fine.txt", true, "fine.txt"},
        {"./dot/./x.txt", true, "dot/x.txt"},
        {"win\\\\path.txt", true, "win/path.txt"},
    };
    std::string body = "z = zipfile.ZipFile(out, 'w')\n";
    for (const Case &c : cases)
        body += std::string("z.writestr(zipfile.ZipInfo('") + c.name + "'), b'payload')\n";
    body += "z.close()\n";
    std::string path = m_root + "/traversal.zip";
    ASSERT_TRUE(pyZip(path, body));
    ZipHolder z;
    XS p(path), dir(m_target);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    // One refused entry is enough to make Extract return false, but it must not stop the others.
    // The three allowed names are last in the archive, so they appear only if extraction goes on
    // after the refusals.
    EXPECT_FALSE(z->Extract(dir, nullptr));
    std::string log = errorText(*z.z);
    EXPECT_NE(std::string::npos, log.find("Refusing to extract an entry with an unsafe path.")) << log;
    for (const Case &c : cases) {
        if (c.allowed) {
            EXPECT_TRUE(exists(m_target + "/" + c.landsAt)) << c.name;
        }
    }
    // Nothing outside the target: only the target directory and the archive in the root.
    for (int i = 1; i <= 11; ++i) {
        // The numbers 1 to 11 match the refused names above; another refused name needs the loop
        // bound raised. /tmp is checked as well because evil3.txt names it directly.
        std::string f = "evil" + std::to_string(i) + ".txt";
        EXPECT_FALSE(exists(m_root + "/" + f)) << f;
        EXPECT_FALSE(exists("/tmp/" + f)) << f;
    }
    // find looks at every depth below the root, so a refused entry that was stored under a
    // cleaned-up path is caught too.
    EXPECT_EQ(0, run("test $(find " + m_root + " -name 'evil*' | wc -l) -eq 0"));
}

TEST_F(ZipSafetyTest, NameWithNulIsRefused)
{
    std::string path = m_root + "/nul.zip";
    // The X only holds the place for the NUL. Python's zipfile cuts a name at a NUL, so the byte
    // has to be put in after the archive is written.
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w')\nz.writestr('okXhidden.txt', b'x')\nz.close()\n"));
    Bytes raw;
    readFile(path, raw);
    int patched = 0;
    for (size_t i = 0; i + 13 <= raw.size(); ++i)
        if (memcmp(&raw[i], "okXhidden.txt", 13) == 0) {
            raw[i + 2] = 0;
            ++patched;
        }
    // The name occurs once in the local header and once in the central directory. Both must be
    // patched, or the archive would carry two different names.
    ASSERT_EQ(2, patched);
    ZipHolder z;
    // The open succeeds; it is Extract that has to refuse the name.
    ASSERT_TRUE(openBytes(z.z, raw));
    XS dir(m_target);
    EXPECT_FALSE(z->Extract(dir, nullptr));
    EXPECT_NE(std::string::npos, errorText(*z.z).find("NUL")) << errorText(*z.z);
    // The target must be completely empty. A name cut at the NUL would have left a file called
    // "ok" there.
    EXPECT_EQ(0, run("test -z \"$(ls -A " + m_target + ")\""));
}

TEST_F(ZipSafetyTest, ExistingSymlinksAreNeverFollowed)
{
    std::string outside = m_root + "/outside";
    mkdir(outside.c_str(), 0755);
    // Two links are laid out before extraction: a directory link in the middle of an entry's path,
    // and further down a file link at the very place where an entry is to be written.
    ASSERT_EQ(0, symlink(outside.c_str(), (m_target + "/link").c_str()));
    writeText(outside + "/victim.txt", "original");
    ASSERT_EQ(0, symlink((outside + "/victim.txt").c_str(), (m_target + "/file.txt").c_str()));
    std::string path = m_root + "/links.zip";
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w')\n"
                            "z.writestr('link/escaped.txt', b'bad')\n"
                            "z.writestr('file.txt', b'replaced')\n"
                            "z.close()\n"));
    ZipHolder z;
    XS p(path), dir(m_target);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    // The result is false because of link/escaped.txt, whose path leads through a link. The entry
    // file.txt is still extracted, as the checks below show.
    EXPECT_FALSE(z->Extract(dir, nullptr));
    EXPECT_FALSE(exists(outside + "/escaped.txt"));
    // The link at file.txt was replaced by a regular file; its target is untouched.
    Bytes b;
    ASSERT_TRUE(readFile(outside + "/victim.txt", b));
    EXPECT_EQ("original", std::string(b.begin(), b.end()));
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that was left in place and report
    // the regular file behind it.
    ASSERT_EQ(0, lstat((m_target + "/file.txt").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ZipSafetyTest, SymlinkEntriesBecomeRegularFiles)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string src = m_root + "/src";
    mkdir(src.c_str(), 0755);
    ASSERT_EQ(0, symlink("/etc/passwd", (src + "/pw").c_str()));
    std::string path = m_root + "/symlink.zip";
    // With -y, zip stores the link itself, and the entry's data is the path it points to.
    ASSERT_EQ(0, run("cd " + src + " && zip -q -y " + path + " pw"));
    ZipHolder z;
    XS p(path), dir(m_target);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    // A link entry is not an error: extraction succeeds and no link is created.
    EXPECT_TRUE(z->Extract(dir, nullptr)) << errorText(*z.z);
    struct stat st;
    ASSERT_EQ(0, lstat((m_target + "/pw").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    Bytes b;
    readFile(m_target + "/pw", b);
    // The file holds the text of the link, 11 characters, and not the contents of the file that it
    // names.
    EXPECT_EQ("/etc/passwd", std::string(b.begin(), b.end()));
}

TEST_F(ZipSafetyTest, CompressionBombStopsAtTheDeclaredSize)
{
    std::string path = m_root + "/bomb.zip";
    // Four MiB of zeros deflate to a few KiB, so a small archive unpacks to far more than the 100
    // bytes declared below.
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                            "z.writestr('bomb.bin', b'\\0' * (4 << 20))\n"
                            "z.close()\n"));
    Bytes raw;
    readFile(path, raw);
    // Declare 100 bytes in the local and central headers.
    for (size_t i = 0; i + 4 <= raw.size(); ++i) {
        // The signature is read low byte first. The cast on the top byte keeps the shift out of
        // the sign bit of an int.
        uint32_t sig = raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16) | ((uint32_t)raw[i + 3] << 24);
        // The uncompressed size is at offset 22 of a local header and at 24 of a central one; 0
        // stands for neither. Both are changed so that they agree and only the data contradicts
        // them.
        size_t off = sig == 0x04034b50 ? 22 : (sig == 0x02014b50 ? 24 : 0);
        if (off) {
            raw[i + off] = 100;
            raw[i + off + 1] = raw[i + off + 2] = raw[i + off + 3] = 0;
        }
    }
    ZipHolder z;
    ASSERT_TRUE(openBytes(z.z, raw));
    EntryHolder e(z->GetEntryByIndex(0));
    ASSERT_TRUE(e.e);
    bool ok = true;
    Bytes got = inflateEntry(e.e, ok);
    EXPECT_FALSE(ok);
    // Up to 100 bytes may have been handed out before the error, but not one more.
    EXPECT_LE(got.size(), 100u);
    EXPECT_NE(std::string::npos, errorText(*e.e).find("larger than its declared"));
    XS dir(m_target);
    EXPECT_FALSE(z->Extract(dir, nullptr));
    // No partial file may stay behind, although data had been unpacked before the limit was met.
    EXPECT_FALSE(exists(m_target + "/bomb.bin"));
}

TEST_F(ZipSafetyTest, LyingCountsAndSizesFailQuickly)
{
    std::string path = m_root + "/small.zip";
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w')\nz.writestr('a.txt', b'abc')\nz.close()\n"));
    Bytes good;
    readFile(path, good);
    // The archive has no comment, so its end record is exactly the last 22 bytes. The next line
    // confirms this by the letter P, since the offsets below are counted from here.
    size_t eocd = good.size() - 22;
    ASSERT_EQ(0x50, good[eocd]);
    {
        // A count larger than the records present fails after the real ones.
        Bytes raw = good;
        // The two entry counts, at 8 and at 10, become 0xFFF0, or 65520. The value stays below
        // 0xFFFF, which would refer the reader to ZIP64 records.
        raw[eocd + 8] = raw[eocd + 10] = 0xF0;
        raw[eocd + 9] = raw[eocd + 11] = 0xFF;
        ZipHolder z;
        EXPECT_FALSE(openBytes(z.z, raw));
        EXPECT_NE(std::string::npos, errorText(*z.z).find("Did not find central file header signature."));
        // The one real entry read before the error stays in the object even though the open
        // failed.
        EXPECT_EQ(1, z->get_NumEntries());
    }
    {
        // A central directory offset beyond the file.
        Bytes raw = good;
        // Byte 19 is the top byte of the directory offset, so the offset becomes at least
        // 0x7F000000, about 2 GB into a tiny file.
        raw[eocd + 19] = 0x7F;
        ZipHolder z;
        EXPECT_FALSE(openBytes(z.z, raw));
    }
    {
        // ZIP64 records claiming 2^60 entries and a huge size.
        Bytes raw(good.begin(), good.begin() + eocd);
        // The directory ends where the end record began, so its start is that position minus its
        // size. Two bytes of the size are enough for an archive this small.
        size_t cdOff = raw.size() - (good[eocd + 12] | (good[eocd + 13] << 8));
        size_t z64 = raw.size();
        // Appends the lowest n bytes of v, low byte first: le(45, 2) adds 45 and then 0.
        auto le = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                raw.push_back((unsigned char)(v >> (8 * i)));
        };
        le(0x06064b50, 4);
        // The size counts what follows this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
        le(44, 8);
        le(45, 2);
        le(45, 2);
        le(0, 4);
        le(0, 4);
        // Both counts are absurd while the directory offset below is right, so the reader gets as
        // far as the real entry. Reserving memory according to the count would ask for 2^60
        // records.
        le(1ULL << 60, 8);
        le(1ULL << 60, 8);
        le(1ULL << 50, 8);
        le(cdOff, 8);
        // The locator follows the ZIP64 end record and gives its position, z64.
        le(0x07064b50, 4);
        le(0, 4);
        le(z64, 8);
        le(1, 4);
        le(0x06054b50, 4);
        le(0, 4);
        // Fields filled with 0xFF tell the reader to take the values from the ZIP64 record.
        le(0xFFFF, 2);
        le(0xFFFF, 2);
        le(0xFFFFFFFF, 4);
        le(0xFFFFFFFF, 4);
        le(0, 2);
        ZipHolder z;
        EXPECT_FALSE(openBytes(z.z, raw));
        // Keeping the one real entry or none is accepted, but no invented ones.
        EXPECT_LE(z->get_NumEntries(), 1);
    }
    {
        // An entry whose ZIP64 size points past the end of the archive.
        Bytes raw = good;
        size_t cd = good[eocd + 16] | (good[eocd + 17] << 8);
        // Bytes 20 to 23 of the central record hold the compressed size, which becomes 0x7FFFFFFF.
        raw[cd + 20] = 0xFF;
        raw[cd + 21] = 0xFF;
        raw[cd + 22] = 0xFF;
        raw[cd + 23] = 0x7F;
        ZipHolder z;
        // The open does not read entry data, so it succeeds. The error has to come when the entry
        // is inflated.
        ASSERT_TRUE(openBytes(z.z, raw));
        EntryHolder e(z->GetEntryByIndex(0));
        bool ok = true;
        inflateEntry(e.e, ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string::npos, errorText(*e.e).find("beyond the end of the archive"));
    }
}

TEST_F(ZipSafetyTest, NamesInCp437Utf8AndUnicodePathFields)
{
    std::string path = m_root + "/names.zip";
    // The last two entries carry a Unicode path field, 0x7075, whose length is 5 bytes for version
    // and CRC plus the path, so 14 for wrong.txt. The CRC must match the name in the header. 12345
    // does not match staleY.txt, so that name stays; the CRC of goodZ.txt does match, so the name
    // in the field wins.
    ASSERT_TRUE(pyZip(path,
                      "z = zipfile.ZipFile(out, 'w')\n"
                      "z.writestr('caf\\u00e9/\\u65e5\\u672c.txt', b'utf8')\n"
                      "zi = zipfile.ZipInfo('cafX.txt')\n"
                      "zi.create_system = 0\n"
                      "z.writestr(zi, b'cp437')\n"
                      "name = b'staleY.txt'\n"
                      "upath = 'wrong.txt'.encode()\n"
                      "zi = zipfile.ZipInfo('staleY.txt')\n"
                      "zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(upath), 1, 12345) + upath\n"
                      "z.writestr(zi, b'stale')\n"
                      "zi = zipfile.ZipInfo('goodZ.txt')\n"
                      "up = 'g\\u00fcltig.txt'.encode()\n"
                      "zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(up), 1, zlib.crc32(b'goodZ.txt')) + up\n"
                      "z.writestr(zi, b'good')\n"
                      "z.close()\n"));
    Bytes raw;
    readFile(path, raw);
    for (size_t i = 0; i + 8 <= raw.size(); ++i)
        if (memcmp(&raw[i], "cafX.txt", 8) == 0)
            raw[i + 3] = 0x82;  // e acute in CP437
    // The patched archive is written back for unzip and 7zz, which read the file. The object
    // itself is opened from the bytes.
    writeFile(path, raw);
    ZipHolder z;
    ASSERT_TRUE(openBytes(z.z, raw));
    std::vector<std::string> names;
    for (int i = 0; i < z->get_NumEntries(); ++i) {
        EntryHolder e(z->GetEntryByIndex(i));
        XString n;
        e->get_FileName(n);
        names.push_back(n.getUtf8());
    }
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ("caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt", names[0]);
    EXPECT_EQ("caf\xc3\xa9.txt", names[1]);
    EXPECT_EQ("staleY.txt", names[2]);
    EXPECT_EQ("g\xc3\xbcltig.txt", names[3]);
    if (haveTool("unzip")) {
        // unzip lists the CP437 name of an MS-DOS archive the same way (it prints it in
        // ISO-8859-1 outside a UTF-8 locale).
        std::string listing = m_root + "/list.txt";
        // The status of the pipe is that of iconv, its last command, so what unzip printed is
        // judged by the search below.
        ASSERT_EQ(0, system(("cd " + m_root + " && unzip -l names.zip 2>/dev/null | iconv -f latin1 -t utf-8 > " +
                             listing).c_str()));
        Bytes l;
        readFile(listing, l);
        std::string ls(l.begin(), l.end());
        EXPECT_NE(std::string::npos, ls.find("caf\xc3\xa9.txt")) << ls;
    }
    if (haveTool("7zz")) {
        // 7zz lists the UTF-8 names (flag bit 11, a valid Unicode path field) the same way and
        // ignores the stale field too.
        std::string listing = m_root + "/list7.txt";
        ASSERT_EQ(0, system(("7zz l -slt " + path + " > " + listing + " 2>/dev/null").c_str()));
        Bytes l;
        readFile(listing, l);
        std::string ls(l.begin(), l.end());
        // Index 1 is left out because it is the CP437 name, which is compared with unzip above.
        // The newline in the search makes sure that the listed name ends there.
        for (int i : {0, 2, 3})
            EXPECT_NE(std::string::npos, ls.find("Path = " + names[i] + "\n")) << names[i] << "\n" << ls;
    }
    XS dir(m_target);
    ASSERT_TRUE(z->Extract(dir, nullptr)) << errorText(*z.z);
    EXPECT_TRUE(exists(m_target + "/caf\xc3\xa9.txt"));
    EXPECT_TRUE(exists(m_target + "/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"));
}

TEST_F(ZipSafetyTest, Zip64WithMoreThan65535Entries)
{
    std::string path = m_root + "/many.zip";
    // 70000 entries exceed the 16-bit count of the end record, so the count has to come from the
    // ZIP64 record. Entry 12345 is named d045/f12345.txt and contains the text 12345.
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w', allowZip64=True)\n"
                            "for i in range(70000):\n"
                            "    z.writestr('d%03d/f%05d.txt' % (i % 100, i), b'%d' % i)\n"
                            "z.close()\n"));
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr)) << errorText(*z.z);
    ASSERT_EQ(70000, z->get_NumEntries());
    char name[32];
    // Every name is found (through the name index).
    for (int i = 0; i < 70000; ++i) {
        // The format must match the one in the Python script. The names have 15 characters, so
        // they fit the buffer with room to spare.
        snprintf(name, sizeof(name), "d%03d/f%05d.txt", i % 100, i);
        XS xname(name);
        EntryHolder e(z->GetEntryByName(xname));
        ASSERT_TRUE(e.e) << name;
        // Inflating 70000 entries is not needed; the multiples of 9999 from 0 to 69993 give eight
        // samples across the archive.
        if (i % 9999 == 0) {
            bool ok = false;
            Bytes got = inflateEntry(e.e, ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(std::to_string(i), std::string(got.begin(), got.end()));
        }
    }
}

TEST_F(ZipSafetyTest, Rfc6070VectorsThroughTheZipKeyDerivation)
{
    // The lengths are chosen around the 20 bytes of one SHA-1 block of output: 20 fills it, 25
    // needs a second block, and 16 uses only part of one. The last vector gives its string lengths
    // explicitly because the constructor would otherwise stop at the NUL inside.
    struct V {
        std::string pwd, salt;
        unsigned iter, len;
        const char *hex;
    } vs[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const V &v : vs) {
        // The longest vector asks for 25 bytes; a longer one would need a larger buffer.
        unsigned char out[32];
        velmora::LogNull log;
        ASSERT_TRUE(velmora::ZipAes_derive_key((const unsigned char *)v.pwd.data(), (unsigned)v.pwd.size(),
                                               (const unsigned char *)v.salt.data(), (unsigned)v.salt.size(), v.iter,
                                               out, v.len, log, false));
        std::string hex;
        char b[3];
        for (unsigned i = 0; i < v.len; ++i) {
            snprintf(b, sizeof(b), "%02x", out[i]);
            hex += b;
        }
        EXPECT_EQ(v.hex, hex) << v.iter;
    }
}

} // namespace
