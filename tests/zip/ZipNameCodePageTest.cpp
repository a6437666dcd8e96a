// Entry names that carry no UTF-8 flag: read through VmZip as Info-ZIP's unzip (or 7-Zip)
// shows them, extracted under those names, and kept byte for byte when the archive is
// rewritten. Archives come from Debian's zip and 7zz, and from Python's zipfile where a
// particular combination of flag, Unicode path field and host is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"

using namespace ziptest;

namespace {

using Names = std::set<std::string>;

// One file name per script, each with bytes that the OEM scan reads as signs of code page
// 858 (CJK, and Cyrillic letters whose second byte is 0x90 to 0x9F), beside Greek and Latin
// names and a plain one.
const char *const kFiles[] = {
    "日本/データ.csv", "Привет/Жук.txt", "Ελληνικά/αβγ.txt", "café/naïve.txt", "plain/ascii.txt",
};

// The names of `unzip -l` in the given locale, with an optional filter for its output.
Names unzipNames(const std::string &zip, const char *locale, const char *filter = "")
{
    std::string out = capture(std::string("LC_ALL=") + locale + " unzip -l '" + zip + "'" + filter);
    // "  Length      Date    Time    Name" then dashes; each entry "%9u  %10s %5s   name".
    static const std::regex line("^\\s*\\d+\\s+\\d{2,4}-\\d{2}-\\d{2,4}\\s+\\d{2}:\\d{2}   (.*)$");
    Names names;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            names.insert(m[1].str());
    }
    return names;
}

// The entry paths of `7zz l -slt` (the first "Path = " line names the archive itself).
Names sevenZipNames(const std::string &zip)
{
    std::string out = capture("LC_ALL=C.UTF-8 7zz l -slt '" + zip + "' | sed -n 's/^Path = //p' | tail -n +2");
    Names names;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l))
        names.insert(l);
    return names;
}

Names ourNames(VmZip &zip)
{
    Names names;
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        VmZipEntry *e = zip.GetEntryByIndex(i);
        if (!e)
            continue;
        names.insert(e->fileName());
        delete e;
    }
    return names;
}

std::string show(const Names &n)
{
    std::string s;
    for (const std::string &x : n)
        s += "[" + x + "] ";
    return s;
}

bool contains(const Bytes &hay, const std::string &text)
{
    Bytes needle(text.begin(), text.end());
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Python source of a ZipInfo subclass that writes its raw name bytes (`raw`) and the flags
// `name_flags` as given: zipfile itself sets flag bit 11 on every non-ASCII name, and clears
// flag_bits when it starts writing an entry.
const char *kRawInfo = "class Raw(zipfile.ZipInfo):\n"
                       "    name_flags = 0\n"
                       "    def _encodeFilenameFlags(self):\n"
                       "        return self.raw, self.flag_bits | self.name_flags\n"
                       "def upath(name):\n"
                       "    u = name.encode()\n"
                       "    return struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(raw_of[name])) + u\n";

class ZipNameCodePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePython())
            VM_SKIP(package) << "Debian's python3 not installed";
        if (!haveTool("unzip"))
            VM_SKIP(package) << "unzip not installed";
        m_root = makeTempDir("names");
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("rm -rf " + m_root);
    }

    // The source tree of kFiles under m_root/src, each file holding its own name.
    void makeTree()
    {
        for (const char *f : kFiles) {
            std::string p = m_root + "/src/" + f;
            run("mkdir -p \"$(dirname '" + p + "')\"");
            ASSERT_TRUE(writeText(p, f));
        }
    }

    // A Python script writing kFiles one way: names is a Python expression over `name` for
    // the header bytes, flags the flag bits, extra the extra field, system the host.
    bool pyArchive(const std::string &path, const char *raw, const char *flags, const char *extra, int system)
    {
        std::string files;
        for (const char *f : kFiles)
            files += std::string("'") + f + "', ";
        std::string body = std::string(kRawInfo) + "files = [" + files + "]\n" +
                           "raw_of = {name: " + raw + " for name in files}\n"
                           "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                           "for name in files:\n"
                           "    zi = Raw('x')\n"
                           "    zi.raw = raw_of[name]\n"
                           "    zi.name_flags = " + flags + "\n"
                           "    zi.extra = " + extra + "\n"
                           "    zi.create_system = " + std::to_string(system) + "\n"
                           "    zi.compress_type = zipfile.ZIP_DEFLATED\n"
                           "    z.writestr(zi, name.encode())\n"
                           "z.close()\n";
        return pyZip(path, body);
    }

    std::string m_root;
};

struct MakerCase {
    const char *label;
    // The reader whose listing ours must equal: "unzip" (`unzip -l` in a UTF-8 locale), or "7zz"
    // where unzip reads a FAT-host name as OEM text, UTF-8 or not.
    const char *peer;
    const char *tool;  // the program the maker needs besides python3 (or null)
    // Writes the archive at $Z from the tree in $S (shell), or, when null, pyArchive does.
    const char *shell;
    const char *raw, *flags, *extra;
    int system;
    // What the archive's non-ASCII entries must carry (checked, so that each row is the case it
    // names): flag bit 11 and a Unicode path field.
    bool flagged, unicodePath;
};

// Archives of kFiles as the tools write them, and the flag / Unicode path combinations.
const MakerCase kMakers[] = {
    // Info-ZIP zip 3.0 on Linux: UTF-8 bytes, no flag, no Unicode path field, host Unix.
    {"Info-ZIP zip, C locale", "unzip", "zip", "cd \"$S\" && LC_ALL=C zip -qr \"$Z\" .", nullptr, nullptr, nullptr, 0,
     false, false},
    {"Info-ZIP zip, UTF-8 locale", "unzip", "zip", "cd \"$S\" && LC_ALL=C.UTF-8 zip -qr \"$Z\" .", nullptr, nullptr,
     nullptr, 0, false, false},
    // 7-Zip sets flag bit 11 on non-ASCII names.
    {"7zz", "unzip", "7zz", "cd \"$S\" && 7zz a -tzip -bd \"$Z\" . >/dev/null", nullptr, nullptr, nullptr, 0, true,
     false},
    {"UTF-8, no flag, no field, FAT host", "7zz", nullptr, nullptr, "name.encode()", "0", "b''", 0, false, false},
    {"UTF-8, no flag, no field, Unix host", "unzip", nullptr, nullptr, "name.encode()", "0", "b''", 3, false, false},
    {"UTF-8, flag, no field", "unzip", nullptr, nullptr, "name.encode()", "0x800", "b''", 3, true, false},
    {"UTF-8, no flag, Unicode path field", "unzip", nullptr, nullptr, "name.encode()", "0", "upath(name)", 0, false,
     true},
    {"UTF-8, flag, Unicode path field", "unzip", nullptr, nullptr, "name.encode()", "0x800", "upath(name)", 3, true,
     true},
    // The header holds only an ASCII stand-in; the Unicode path field gives the real name.
    {"ASCII stand-in, Unicode path field", "unzip", nullptr, nullptr,
     "(('n%d' % files.index(name)) + name[name.rfind('.'):]).encode()", "0", "upath(name)", 0, false, true},
};

// Whether every entry whose name is not ASCII has flag bit 11 as flagged says and a Unicode
// path field as unicodePath says (the stand-in names are ASCII: judged by the field alone).
bool archiveIs(const std::string &zip, bool flagged, bool unicodePath)
{
    std::string script = zip + ".check.py";
    writeText(script, "import zipfile, sys, struct\n"
                      "flagged, upath = sys.argv[2] == '1', sys.argv[3] == '1'\n"
                      "ok = True\n"
                      "for zi in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                      "    x, fields = zi.extra, set()\n"
                      "    while len(x) >= 4:\n"
                      "        i, n = struct.unpack('<HH', x[:4]); fields.add(i); x = x[4 + n:]\n"
                      "    has = 0x7075 in fields\n"
                      "    if zi.filename.isascii() and not has:\n"
                      "        continue\n"
                      "    ok = ok and has == upath and (zi.filename.isascii() or bool(zi.flag_bits & 0x800) == flagged)\n"
                      "sys.exit(0 if ok else 1)\n");
    return run(std::string("/usr/bin/python3 ") + script + " '" + zip + "' " + (flagged ? "1" : "0") + " " +
               (unicodePath ? "1" : "0")) == 0;
}

TEST_F(ZipNameCodePageTest, NamesReadAsUnzipShowsAndExtractUnderThem)
{
    makeTree();
    Names expected;
    for (const char *f : kFiles) {
        expected.insert(f);
        std::string dir(f);
        expected.insert(dir.substr(0, dir.find('/') + 1));
    }
    for (size_t k = 0; k < sizeof(kMakers) / sizeof(kMakers[0]); ++k) {
        const MakerCase &c = kMakers[k];
        SCOPED_TRACE(c.label);
        bool byUnzip = !strcmp(c.peer, "unzip");
        const char *missing = c.tool && !haveTool(c.tool) ? c.tool : (!byUnzip && !haveTool("7zz") ? "7zz" : nullptr);
        if (missing) {
            vmtest::leaveOut(vmtest::SkipKind::package, c.label, std::string(missing) + " not installed");
            continue;
        }
        std::string zipPath = m_root + "/a" + std::to_string(k) + ".zip";
        if (!c.shell) {
            ASSERT_TRUE(pyArchive(zipPath, c.raw, c.flags, c.extra, c.system));
        } else {
            ASSERT_EQ(0, run("S='" + m_root + "/src' Z='" + zipPath + "' sh -c '" + c.shell + "'"));
        }
        ASSERT_TRUE(archiveIs(zipPath, c.flagged, c.unicodePath));
        Names shown = byUnzip ? unzipNames(zipPath, "C.UTF-8") : sevenZipNames(zipPath);
        ASSERT_FALSE(shown.empty());
        VmZip zip;
        zip.put_Utf8(true);
        ASSERT_TRUE(zip.OpenZip(zipPath.c_str())) << zip.lastErrorText();
        Names ours = ourNames(zip);
        // The tools add directory entries, Python does not: compare with unzip, and the file
        // names with the tree.
        EXPECT_EQ(shown, ours) << c.peer << ": " << show(shown) << "\nours:  " << show(ours);
        for (const char *f : kFiles) {
            EXPECT_EQ(1u, ours.count(f)) << f;
            // Lookup by name goes through the same reading.
            VmZipEntry *byName = zip.GetEntryByName(f);
            EXPECT_NE(nullptr, byName) << f;
            delete byName;
        }
        for (const std::string &n : ours)
            EXPECT_EQ(1u, expected.count(n)) << n;

        std::string out = m_root + "/x" + std::to_string(k);
        mkdir(out.c_str(), 0755);
        EXPECT_EQ((int)(sizeof(kFiles) / sizeof(kFiles[0])), zip.Unzip(out.c_str())) << zip.lastErrorText();
        for (const char *f : kFiles) {
            Bytes b;
            EXPECT_TRUE(readFile(out + "/" + f, b)) << "not extracted as " << f;
            EXPECT_EQ(std::string(f), std::string(b.begin(), b.end()));
        }
    }
}

// A rewrite (a new entry added, the archive written again) keeps the names of the opened
// archive's entries: the UTF-8 bytes that zip stored, now with flag bit 11.
TEST_F(ZipNameCodePageTest, RewriteKeepsUnflaggedUtf8NameBytes)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    makeTree();
    std::string src = m_root + "/src", zipPath = m_root + "/in.zip", outPath = m_root + "/out.zip";
    ASSERT_EQ(0, run("cd '" + src + "' && LC_ALL=C zip -qr '" + zipPath + "' ."));
    Names before = unzipNames(zipPath, "C.UTF-8");
    {
        VmZip zip;
        zip.put_Utf8(true);
        ASSERT_TRUE(zip.OpenZip(zipPath.c_str())) << zip.lastErrorText();
        delete zip.AppendString("added.txt", "new");
        zip.put_FileName(outPath.c_str());
        ASSERT_TRUE(zip.WriteZipAndClose()) << zip.lastErrorText();
    }
    Names after = unzipNames(outPath, "C.UTF-8");
    before.insert("added.txt");
    EXPECT_EQ(before, after) << "unzip: " << show(after);
    Bytes raw;
    ASSERT_TRUE(readFile(outPath, raw));
    for (const char *f : kFiles)
        EXPECT_TRUE(contains(raw, f)) << "the rewritten archive lacks the name bytes of " << f;
    EXPECT_EQ(0, run("unzip -tq '" + outPath + "'"));
}

struct DosCase {
    const char *label;
    std::string raw;       // the header name bytes
    int oemCodePage;       // the archive object's OemCodePage
    const char *expected;  // the name as read, UTF-8
    // Who reads it the same: "unzip" (its OEM-to-Latin-1 listing of a FAT-host archive), "7zz",
    // or "" for a reading of our own (the 1252 and 437-only letters).
    const char *peer;
};

// Names of DOS-era archives (host FAT, no flag, no Unicode path field). All but the last two
// are not valid UTF-8 and read as before; the last two are valid UTF-8.
const DosCase kDos[] = {
    {"437, no sign (0x82 e acute)", "caf\x82.txt", 437, "café.txt", "unzip"},
    {"858 sign 0x81 (u umlaut)", "\x81" "ber.txt", 437, "über.txt", "unzip"},
    {"858 signs 0x8E 0x99 0x9A", "\x8e\x99\x9a.txt", 437, "ÄÖÜ.txt", "unzip"},
    {"858 by OEM signs 0xA0 0xA2 0xA3", "\xa0\xa2\xa3.txt", 437, "áóú.txt", "unzip"},
    {"858: 0xD5 is the euro sign", "\x8e" "5\xd5.txt", 437, "Ä5€.txt", ""},
    {"1252 by an ANSI sign (0xF6)", "\xf6.txt", 437, "ö.txt", ""},
    {"437 kept (0xE9 theta)", "\xe9.txt", 437, "Θ.txt", ""},
    {"850 kept (0xE9 U acute)", "\xe9.txt", 850, "Ú.txt", "unzip"},
    {"866 as set (Cyrillic DOS)", "\x8f\xe0\xa8\xa2\xa5\xe2.txt", 866, "Привет.txt", ""},
    // Valid UTF-8: read as UTF-8 as before (its first high byte sent the scan to the check).
    {"valid UTF-8 C3 A9 (e acute)", "\xc3\xa9t\xc3\xa9.txt", 437, "été.txt", "7zz"},
    // Valid UTF-8 by accident: 437 "Σäö" is the UTF-8 of U+4114; read as UTF-8 now, as 7-Zip
    // reads it (it was "Σäö.txt" before).
    {"437 name that is valid UTF-8", "\xe4\x84\x94.txt", 437, "䄔.txt", "7zz"},
};

std::string pyBytes(const std::string &s)
{
    std::string out = "b'";
    char buf[8];
    for (unsigned char c : s) {
        snprintf(buf, sizeof(buf), "\\x%02x", c);
        out += buf;
    }
    return out + "'";
}

TEST_F(ZipNameCodePageTest, DosNamesKeepTheirCodePage)
{
    for (size_t k = 0; k < sizeof(kDos) / sizeof(kDos[0]); ++k) {
        const DosCase &c = kDos[k];
        SCOPED_TRACE(c.label);
        std::string zipPath = m_root + "/dos" + std::to_string(k) + ".zip";
        ASSERT_TRUE(pyZip(zipPath, std::string(kRawInfo) + "zi = Raw('x')\n"
                                                           "zi.raw = " + pyBytes(c.raw) + "\n"
                                                           "zi.create_system = 0\n"
                                                           "z = zipfile.ZipFile(out, 'w')\n"
                                                           "z.writestr(zi, b'dos')\n"
                                                           "z.close()\n"));
        VmZip zip;
        zip.put_Utf8(true);
        zip.put_OemCodePage(c.oemCodePage);
        ASSERT_TRUE(zip.OpenZip(zipPath.c_str())) << zip.lastErrorText();
        VmZipEntry *e = zip.GetEntryByIndex(0);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(std::string(c.expected), e->fileName());
        delete e;
        std::string out = m_root + "/dx" + std::to_string(k);
        mkdir(out.c_str(), 0755);
        EXPECT_EQ(1, zip.Unzip(out.c_str())) << zip.lastErrorText();
        EXPECT_TRUE(exists(out + "/" + c.expected)) << "not extracted as " << c.expected;

        if (!strcmp(c.peer, "unzip")) {
            // unzip converts a FAT-host name from the OEM code page to Latin-1 and prints those
            // bytes outside a UTF-8 locale.
            Names shown = unzipNames(zipPath, "C", " | iconv -f latin1 -t utf-8");
            EXPECT_EQ(Names{c.expected}, shown) << show(shown);
        } else if (!strcmp(c.peer, "7zz")) {
            if (!haveTool("7zz")) {
                vmtest::leaveOut(vmtest::SkipKind::package, c.label, "7zz not installed");
                continue;
            }
            Names shown = sevenZipNames(zipPath);
            EXPECT_EQ(Names{c.expected}, shown) << show(shown);
        }
    }
}

} // namespace
