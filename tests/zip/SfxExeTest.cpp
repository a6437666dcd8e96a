// Self-extracting executables: the built-in stub (PE32+ with .rsrc last, no .reloc, the six
// UTF-16LE version placeholders, icon group 0), WriteExe / WriteExeToMemory / WriteExe2 checked
// with python3-pefile (version texts), wrestool and icotool (icons), and the appended archive
// unpacked three ways and compared with diff -r: ExtractExe, an independent Python reader
// (pefile, zlib, cryptography), and the stub's own reading code compiled natively. Also the
// failures (wrong password before anything is created, no marker, zip slip, failed writes
// that leave an existing file as it was), the settings, and wine64 runs when it is installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "ZipTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "system/OutputDataBuffer.h"
#include "zip/ClsZip.h"
#include "system/MemDataSource.h"
#include "zip/SfxLocator.h"
#include "zip/SfxRuntime.h"
#include "zip/SimpleArchive.h"
#include "zip/VmZip.h"
#include "zip/sfxstub/SfxStubCore.h"
#include "api/VmByteData.h"
#include "api/VmTask.h"
#include "zip/VmZipEntry.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::XString;

namespace {

// The length of a placeholder is the room its text gets, and shorter texts are filled with blanks.
// CompanyName, InternalName and OriginalFilename have 32 characters, ProductName and
// LegalCopyright 49, FileDescription 50. The padding expected in the version test is worked out
// from these lengths, so changing one means changing both.
const char *kPlaceholders[] = {
    "[--CompanyName--1234567890123--]",
    "[--FileDescription--123456789012345678901234567--]",
    "[--InternalName--123456789012--]",
    "[--LegalCopyright--123456789012345678901234567--]",
    "[--OriginalFilename--12345678--]",
    "[--ProductName--123456789012345678901234567890--]",
};

// Prints facts of an image: magic, section names in order, relocations, version strings.
const char *kPeFacts = R"(import pefile, sys
pe = pefile.PE(sys.argv[1])
print('magic=%x' % pe.OPTIONAL_HEADER.Magic)
print('sections=' + ','.join(s.Name.decode().rstrip('\0') for s in pe.sections))
print('dir5=%d' % pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size)
for fi in getattr(pe, 'FileInfo', []) or []:
    for e in fi:
        for st in getattr(e, 'StringTable', []) or []:
            for k, v in st.entries.items():
                print('V:' + k.decode() + '=' + v.decode('utf-8') + '|')
)";

// An independent reader of the appended archive: the image end from pefile, then the format
// (head, arguments, check block, entries, chunks) with zlib and cryptography's AES-CBC.
const char *kSaRead = R"(import pefile, sys, os, zlib, struct, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
exe, out, pw = sys.argv[1], sys.argv[2], sys.argv[3].encode('utf-8') if len(sys.argv) > 3 else b''
data = open(exe, 'rb').read()
pe = pefile.PE(data=data)
end = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections)
pos = data.index(bytes.fromhex('07D26CBF2159ABAA'), end) + 8
def take(n):
    global pos
    b = data[pos:pos + n]; assert len(b) == n; pos += n; return b
ver, enc, code = struct.unpack('<IBB', take(6))
bits = 128 if code == 0 else 192 if code == 1 else 256
while True:
    n, = struct.unpack('<H', take(2))
    if n == 0: break
    take(n); m, = struct.unpack('<H', take(2)); take(m)
key = hashlib.md5(pw).digest()
if bits > 128: key += hashlib.md5(pw + b'7').digest()[:8 if bits == 192 else 16]
def dec(b):
    d = Cipher(algorithms.AES(key), modes.CBC(b'\0' * 16)).decryptor()
    p = d.update(b) + d.finalize(); return p[:-p[-1]]
if enc:
    n, = struct.unpack('<B', take(1))
    assert dec(take(n)) == b'VmSa', 'bad password'
while True:
    mk, t = struct.unpack('<IB', take(5))
    assert mk == 0x6D27E59B
    if t == 0: break
    n, = struct.unpack('<H', take(2)); name = take(n)
    if enc: name = dec(name)
    take(12)
    path = os.path.join(out, name.decode('utf-8'))
    if t == 1:
        os.makedirs(path, exist_ok=True); continue
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        while True:
            h, = struct.unpack('<I', take(4))
            if h == 0: break
            c = take(h & 0x7FFFFFFF)
            if enc: c = dec(c)
            f.write(c if h & 0x80000000 else zlib.decompress(c, -15))
print('ok bits=%d enc=%d' % (bits, enc))
)";

// Writes a square PNG of one colour (for icotool -c).
const char *kMakePng = R"(import struct, zlib, sys
n, path = int(sys.argv[1]), sys.argv[2]
raw = b''.join(b'\x00' + bytes((200, 30, 90, 255)) * n for _ in range(n))
def chunk(t, d):
    c = struct.pack('>I', len(d)) + t + d
    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
ihdr = struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)
open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
)";

// Tells whether a module can be imported by the system's Python, judged by the exit status. It is
// asked for pefile and, separately, for cryptography, which only the independent reading of
// encrypted archives needs.
bool havePython(const char *module)
{
    return run(std::string("/usr/bin/python3 -c 'import ") + module + "'") == 0;
}

// A source tree with text, a multi-chunk compressible file, random data, an empty file, a
// ".jpg" (never deflated), a non-ASCII name and an empty directory.
void makeTree(const std::string &d)
{
    mkdir(d.c_str(), 0755);
    mkdir((d + "/sub").c_str(), 0755);
    mkdir((d + "/sub/deep").c_str(), 0755);
    mkdir((d + "/emptydir").c_str(), 0755);
    writeText(d + "/a.txt", "hello self-extractor\n");
    std::string big;
    // The line numbers repeat after 977 lines, so the text compresses well, and more than 3 MiB of
    // it makes the file span several chunks. The random files are the opposite case, data that
    // does not shrink.
    for (int i = 0; big.size() < 3u * 1024 * 1024; ++i)
        big += "line " + std::to_string(i % 977) + " of a long compressible text\n";
    writeText(d + "/sub/deep/big.txt", big);
    writeFile(d + "/sub/random.bin", randomBytes(1500000, 7));
    writeText(d + "/empty.txt", "");
    writeFile(d + "/photo.jpg", randomBytes(5000, 9));
    // The escapes are the UTF-8 bytes of an accented French word, a blank and the euro sign, so
    // the name tests both the encoding and the quoting of blanks.
    writeText(d + "/sub/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "non-ASCII name\n");
}

// The stub's own reading code (SfxStubCore.h), natively: unpacks an executable's archive.
bool stubExtract(const Bytes &exe, const std::string &password, const std::string &outDir, std::string &why)
{
    // One reader runs through the whole archive: the head first, then the password check that
    // prepares the decryptor, then an entry and its chunks by turns. Each call starts where the
    // last one stopped, so none of them can be left out or moved.
    sfxstub::StubReader r(exe.data(), exe.size());
    sfxstub::ArchiveHead head;
    if (!sfxstub::readHead(r, head)) {
        why = "no archive";
        return false;
    }
    sfxstub::StubDecryptor dec;
    // The check comes before the output directory is made, so a wrong password leaves nothing on
    // disk. A plain archive skips it and carries the decryptor along unused.
    if (head.encrypted && !sfxstub::checkPassword(head, password, dec)) {
        why = "password";
        return false;
    }
    mkdir(outDir.c_str(), 0755);
    for (;;) {
        // The loop ends well only at the end record, type 0. An archive that breaks off before it
        // is reported as damaged, even if the files so far were complete.
        sfxstub::Entry e;
        if (!sfxstub::nextEntry(r, head.encrypted, dec, e)) {
            why = "damaged";
            return false;
        }
        if (e.type == 0)
            return true;
        std::string rel;
        // A refused name ends the extraction before anything is created for that entry. Entries
        // unpacked earlier stay, which is why the zip slip test can have a good file in front of
        // the bad one.
        if (!sfxstub::safeRelativePath(e.name, rel)) {
            why = "refused " + e.name;
            return false;
        }
        // The checked path comes back with Windows separators, while the test writes to a POSIX
        // file system. Without the change, sub\a.txt would become one file with a backslash in its
        // name.
        for (auto &c : rel)
            if (c == '\\')
                c = '/';
        std::string full = outDir + "/" + rel;
        // Type 1 is a directory, so the entry itself is created; for a file it is the part before
        // the last slash. There is always a slash to find, because one was put behind outDir just
        // above.
        std::string parent = e.type == 1 ? full : full.substr(0, full.rfind('/'));
        // The quotes keep a name with blanks, such as the non-ASCII one in the source tree,
        // together as one argument of the shell command.
        run("mkdir -p '" + parent + "'");
        // Only type 2 is followed by chunks. Reading them for a directory would take the next
        // entry's bytes for a chunk header.
        if (e.type != 2)
            continue;
        FILE *f = fopen(full.c_str(), "wb");
        if (!f) {
            why = "create " + full;
            return false;
        }
        // The callback receives the unpacked data block by block and returns false when a write
        // comes up short, for example on a full disk. An empty block counts as written.
        bool ok = sfxstub::readChunks(r, head.encrypted, dec, [&](const unsigned char *p, size_t n) {
            return n == 0 || fwrite(p, 1, n, f) == n;
        });
        // Closed before the result is looked at, so a damaged archive does not leave the file
        // open.
        fclose(f);
        if (!ok) {
            why = "chunks of " + full;
            return false;
        }
    }
}

// Records what the library reports, so that a test can look at it afterwards, and can ask for an
// abort at a chosen percentage.
class EventLog : public velmora::ProgressEvent {
public:
    void pevProgressInfo(const char *name, const char *value) override
    {
        // One line for each report, in the form name=value. The tests search this text, so a part
        // such as "unzipBegin" is enough to find an event.
        infos += std::string(name) + "=" + value + "\n";
    }
    void pevWriteZipBegin() override { ++begins; }
    void pevPercentDone(int percent, bool &abort) override
    {
        lastPercent = percent;
        // A negative abortAt, the default, switches aborting off. With 10, a report of 9 percent
        // goes on and the first one of 10 or more stops the work, even if exactly 10 is never
        // reported.
        abort = abortAt >= 0 && percent >= abortAt;
    }
    // The start value -1 lets a test tell that no percentage was reported at all from a report of
    // 0.
    int lastPercent = -1, abortAt = -1;
    void pevWriteZipEnd() override { ++ends; }
    std::string infos;
    int begins = 0, ends = 0;
};

// The tests share one directory with the scripts, the icon and the source tree, and use it for
// their output too. File names therefore have to differ between tests unless overwriting is meant.
class SfxExe : public ::testing::Test {
protected:
    static std::string s_dir;
    // Stands for the programs that inspect the results, not for the library. When it is false,
    // tests that compare files by themselves can still run.
    static bool s_toolsOk;

    static void SetUpTestSuite()
    {
        s_dir = makeTempDir("sfx");
        writeText(s_dir + "/facts.py", kPeFacts);
        writeText(s_dir + "/saread.py", kSaRead);
        writeText(s_dir + "/png.py", kMakePng);
        makeTree(s_dir + "/src");
        // The new icon is 48x48 because the stub's own group has 16x16 and 32x32 images. The size
        // alone then shows which icon an executable carries.
        s_toolsOk = havePython("pefile") && haveTool("wrestool") && haveTool("icotool");
        if (s_toolsOk)
            s_toolsOk = run("/usr/bin/python3 " + s_dir + "/png.py 48 " + s_dir + "/p48.png") == 0 &&
                        run("icotool -c -o " + s_dir + "/new.ico " + s_dir + "/p48.png") == 0;
    }

    // Each test runs in a fresh current directory of its own: the zip object's TempDir is "."
    // by default, so temporary stubs land there and not in the shared build directory, and
    // the check that nothing is left in the current directory sees no other test's files.
    void SetUp() override
    {
        // This is asked before the directory change. On a skip m_cwd is still empty, and TearDown
        // takes that as nothing to undo.
        if (!velmora::SfxRuntime::isAvailable())
            VM_SKIP(package) << "the library was built without its stub (mingw-w64 missing, scripts/packages/sfx.txt)";
        char buf[4096];
        // The old directory has to be read before chdir below, since TearDown can only return to
        // what was stored here.
        if (getcwd(buf, sizeof buf))
            m_cwd = buf;
        std::string own = makeTempDir("sfxcwd");
        ASSERT_FALSE(own.empty());
        ASSERT_EQ(0, chdir(own.c_str()));
    }
    void TearDown() override
    {
        if (!m_cwd.empty() && chdir(m_cwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_cwd;
    }
    // The directory to go back to after the test; empty means that it was not changed or could not
    // be read.
    std::string m_cwd;

    std::string path(const std::string &name) const { return s_dir + "/" + name; }
    void needTools()
    {
        if (!s_toolsOk)
            VM_SKIP(package) << "python3-pefile or icoutils missing (scripts/packages/exe.txt)";
    }

    // A zip object holding the source tree.
    void fill(ZipHolder &z)
    {
        // The base directory makes the entry names relative to src. The unpacked tree then starts
        // at the same level as the source and the two can be compared directly.
        XS from(path("src"));
        z->put_AppendFromDir(from);
        XS pattern("*");
        ASSERT_TRUE(z->AppendFiles(pattern, true, nullptr)) << errorText(*z.z);
    }

    std::string facts(const std::string &exe) { return capture("/usr/bin/python3 " + path("facts.py") + " " + exe); }
    bool treesEqual(const std::string &a, const std::string &b, std::string &diff)
    {
        // diff prints nothing for equal trees, so empty output is the success sign, and otherwise
        // the text goes straight into the failure message.
        diff = capture("diff -r " + a + " " + b);
        return diff.empty();
    }
};

std::string SfxExe::s_dir;
bool SfxExe::s_toolsOk = false;

} // namespace

TEST_F(SfxExe, BuiltInStubIsPe32PlusWithRsrcLast)
{
    needTools();
    ZipHolder z;
    XString shell;
    LogNull log;
    // The stub is written out as a file of its own, and shell receives its path. The test has to
    // remove that file, which it does at the end.
    ASSERT_TRUE(z->extractShell(shell, log));
    std::string exe = shell.getUtf8();
    EXPECT_NE(exe.find(".exe"), std::string::npos);
    std::string f = facts(exe);
    // The magic 20b is PE32+, the 64-bit layout.
    EXPECT_NE(f.find("magic=20b"), std::string::npos) << f;
    size_t s = f.find("sections=");
    ASSERT_NE(s, std::string::npos) << f;
    // Cuts out the list between "sections=", which is 9 characters long, and the end of that line,
    // so that a match further down cannot be taken for a section name.
    std::string secs = f.substr(s + 9, f.find('\n', s) - s - 9);
    // The resource section has to be last because changing the icon rebuilds it with a new size. A
    // section behind it would have to move, and the image writer refuses that except for
    // relocations.
    EXPECT_EQ(secs.substr(secs.size() - 5), ".rsrc") << secs;
    EXPECT_EQ(secs.find(".reloc"), std::string::npos) << secs;
    EXPECT_NE(f.find("dir5=0"), std::string::npos) << f;
    if (haveTool("x86_64-w64-mingw32-objdump")) {
        std::string h = capture("x86_64-w64-mingw32-objdump -h " + exe);
        EXPECT_NE(h.find("pei-x86-64"), std::string::npos) << h;
        EXPECT_EQ(h.find(".reloc"), std::string::npos) << h;
    }
    Bytes b;
    ASSERT_TRUE(readFile(exe, b));
    for (const char *p : kPlaceholders) {
        // Each ASCII character followed by a zero byte is its UTF-16LE form, so "[-" becomes 5B 00
        // 2D 00. The placeholders have to be found in this form because version resources store
        // their texts in it.
        std::string u16;
        for (const char *c = p; *c; ++c)
            u16 += std::string(1, *c) + '\0';
        EXPECT_NE(std::search(b.begin(), b.end(), u16.begin(), u16.end()), b.end()) << p;
    }
    // Never the archive marker: a reader scanning the whole file must not stop in the stub.
    const unsigned char marker[] = {0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA};
    // These are the eight bytes the independent Python reader looks for as well. That reader
    // starts behind the sections, but a simpler scan from the start of the file must not find them
    // too early.
    EXPECT_EQ(std::search(b.begin(), b.end(), marker, marker + 8), b.end());
    // Linked statically: only system libraries are imported.
    if (haveTool("x86_64-w64-mingw32-objdump")) {
        std::string p = capture("x86_64-w64-mingw32-objdump -p " + exe + " | grep 'DLL Name'");
        for (const char *dll : {"KERNEL32.dll", "USER32.dll", "SHELL32.dll", "msvcrt.dll"})
            EXPECT_NE(p.find(dll), std::string::npos) << p;
        EXPECT_EQ(p.find("libstdc++"), std::string::npos) << p;
        EXPECT_EQ(p.find("zlib"), std::string::npos) << p;
        EXPECT_EQ(p.find("libgcc"), std::string::npos) << p;
    }
    std::string list = capture("wrestool -l " + exe);
    // The built-in stub has its icon group under the number 1, which is the first group and so the
    // one that a custom icon replaces.
    EXPECT_NE(list.find("--type=14 --name=1 "), std::string::npos) << list;
    // Its windows: the main dialog, the password prompt and the progress window.
    for (const char *dlg : {"--type=5 --name=100 ", "--type=5 --name=101 ", "--type=5 --name=102 "})
        EXPECT_NE(list.find(dlg), std::string::npos) << dlg << "\n" << list;
    unlink(exe.c_str());
}

TEST_F(SfxExe, VersionTextsCutPaddedOrDefaulted)
{
    needTools();
    // CompanyName has room for 32 characters. The first text is longer and is cut after "forty ",
    // "Ab" gets 30 blanks, and the empty text gives the default of 16 characters with 16 blanks.
    struct Case {
        const char *company;
        std::string expected;
    } cases[] = {
        {"A company name of exactly forty chars..", std::string("A company name of exactly forty ")},
        {"Ab", std::string("Ab") + std::string(30, ' ')},
        {"", std::string("Velmora Software") + std::string(16, ' ')},
    };
    // The built-in stub alone serves as the housing of WriteExe2.
    XString shell;
    {
        // The inner block ends the life of the zip object, while the file it wrote stays on disk
        // for the WriteExe2 rounds and is removed after the loops.
        ZipHolder z;
        LogNull log;
        ASSERT_TRUE(z->extractShell(shell, log));
    }
    for (const Case &c : cases) {
        // The three ways of writing have to produce the same texts, so they share one set of
        // expectations and one file name.
        for (const char *writer : {"WriteExe", "WriteExeToMemory", "WriteExe2"}) {
            SCOPED_TRACE(writer);
            ZipHolder z;
            XS name("CompanyName"), value(c.company);
            z->SetExeConfigParam(name, value);
            XS pn("ProductName"), pv("Zip \xC3\xBC");  // non-ASCII, padded in UTF-16 units
            z->SetExeConfigParam(pn, pv);
            std::string exe = path("ver.exe");
            XS xp(exe), pw("");
            if (strcmp(writer, "WriteExe") == 0)
                ASSERT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
            else if (strcmp(writer, "WriteExe2") == 0)
                ASSERT_TRUE(z->WriteExe2(shell, xp, false, 128, pw, nullptr)) << errorText(*z.z);
            else {
                DataBuffer mem;
                ASSERT_TRUE(z->WriteExeToMemory(mem, nullptr)) << errorText(*z.z);
                // The result in memory is saved to a file because the script that reads the
                // version texts takes a path.
                ASSERT_TRUE(writeFile(exe, Bytes(mem.getData2(), mem.getData2() + mem.getSize())));
            }
            std::string f = facts(exe);
            // The script prints a bar right behind each value. Including it in the search checks
            // the padding to its full length, since a missing or extra blank would move the bar.
            EXPECT_NE(f.find("V:CompanyName=" + c.expected + "|"), std::string::npos) << c.company << "\n" << f;
            // The name counts 5 UTF-16 units, so 44 blanks fill the 49. Counted in UTF-8 it would
            // be 6 bytes and the padding would come out one blank short.
            EXPECT_NE(f.find("V:ProductName=Zip \xC3\xBC" + std::string(44, ' ') + "|"), std::string::npos) << f;
            // This and the three texts below were not set by the test, so they show that unset
            // values get a padded default and no placeholder is left in the file.
            EXPECT_NE(f.find("V:FileDescription=Self-Extracting Archive" + std::string(27, ' ') + "|"),
                      std::string::npos)
                << f;
            EXPECT_NE(f.find("V:InternalName=Velmora Self-Extractor" + std::string(10, ' ') + "|"),
                      std::string::npos)
                << f;
            EXPECT_NE(f.find("V:OriginalFilename=VmSfxStub.exe" + std::string(19, ' ') + "|"), std::string::npos)
                << f;
            EXPECT_NE(f.find("V:LegalCopyright=Velmora Software" + std::string(33, ' ') + "|"), std::string::npos)
                << f;
        }
    }
    unlink(shell.getUtf8());
}

TEST_F(SfxExe, WriteExeAndExtractPlainAndEncrypted)
{
    needTools();
    // Only the Python reading of encrypted archives depends on this module; without it, the two
    // other readers still check those cases.
    bool haveCrypto = havePython("cryptography");
    // archiveBits is the key size the Python reader finds in the archive head, which can differ
    // from the requested keyLength. It is compared for the encrypted cases only, so the 0 in the
    // plain row is not used.
    struct Case {
        int encryption;
        int keyLength;
        const char *password;
        int archiveBits;
    } cases[] = {
        {0, 128, "", 0},
        {4, 128, "secret", 256},   // 128 asks for key code 2 (256 bits)
        {4, 192, "secret", 192},
        {4, 256, "secret", 256},
        {4, 256, "  p\xC3\xA4ssw\xC3\xB6rd ", 256},  // UTF-8 bytes as given, blanks kept
    };
    // The case number goes into the file and directory names, so a tree left by one case cannot
    // hide a missing file in the next.
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i);
        ZipHolder z;
        fill(z);
        z->put_Encryption(c.encryption);
        z->put_EncryptKeyLength(c.keyLength);
        XS pw(c.password);
        z->put_EncryptPassword(pw);
        std::string exe = path("t" + std::to_string(i) + ".exe");
        XS xp(exe);
        ASSERT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
        XString cfg;
        z->get_ExeXmlConfig(cfg);
        // The settings keep the length that was asked for. In the second case they say 128
        // although the archive itself uses 256 bits.
        EXPECT_NE(std::string(cfg.getUtf8()).find("<KeyLength>" + std::to_string(c.keyLength) + "</KeyLength>"),
                  std::string::npos);

        // ExtractExe, wrong password first (nothing created), then the right one.
        std::string out = path("x" + std::to_string(i));
        XS xo(out);
        ZipHolder r;
        if (c.encryption) {
            XS wrong("secret2");
            r->put_DecryptPassword(wrong);
            EXPECT_FALSE(r->ExtractExe(xp, xo, nullptr));
            EXPECT_NE(errorText(*r.z).find("Decryption password is incorrect."), std::string::npos);
            EXPECT_FALSE(exists(out));
            // This picks out the password with blanks around it. If the library trimmed its input,
            // the shorter form would open the archive and the expected failure would not come.
            if (c.password[0] == ' ') {
                XS trimmed("p\xC3\xA4ssw\xC3\xB6rd");  // the trimmed form is another password
                r->put_DecryptPassword(trimmed);
                EXPECT_FALSE(r->ExtractExe(xp, xo, nullptr));
            }
            r->put_DecryptPassword(pw);
        }
        ASSERT_TRUE(r->ExtractExe(xp, xo, nullptr)) << errorText(*r.z);
        std::string diff;
        EXPECT_TRUE(treesEqual(path("src"), out, diff)) << diff;

        // The stub's own reading code.
        Bytes b;
        ASSERT_TRUE(readFile(exe, b));
        std::string why, out2 = path("s" + std::to_string(i));
        if (c.encryption) {
            // The attempt with the wrong password gets a directory name of its own, so it could
            // not leave files in the tree that is compared afterwards.
            EXPECT_FALSE(stubExtract(b, "wrong", out2 + "w", why));
            EXPECT_EQ(why, "password");
        }
        ASSERT_TRUE(stubExtract(b, c.password, out2, why)) << why;
        EXPECT_TRUE(treesEqual(path("src"), out2, diff)) << diff;

        // An independent reader.
        if (c.encryption == 0 || haveCrypto) {
            std::string out3 = path("p" + std::to_string(i));
            // The password is put in quotes because one of them begins and ends with blanks, which
            // the shell would otherwise drop.
            std::string res = capture("/usr/bin/python3 " + path("saread.py") + " " + exe + " " + out3 + " '" +
                                      c.password + "'");
            if (c.encryption)
                EXPECT_NE(res.find("ok bits=" + std::to_string(c.archiveBits) + " enc=1"), std::string::npos) << res;
            else
                EXPECT_NE(res.find("ok bits="), std::string::npos) << res;
            EXPECT_TRUE(treesEqual(path("src"), out3, diff)) << diff;
        }
        ++i;
    }
}

TEST_F(SfxExe, WriteExeToMemoryAppendsAndEventsFire)
{
    ZipHolder z;
    XS name("hello.txt"), text("hello from memory");
    EntryHolder e(z->AppendString(name, text));
    DataBuffer out;
    // The buffer is not empty on purpose: the executable has to be added behind these six bytes,
    // which the checks on PREFIX and on MZ at offset 6 confirm.
    out.append("PREFIX", 6);
    EventLog ev;
    ASSERT_TRUE(z->WriteExeToMemory(out, &ev)) << errorText(*z.z);
    ASSERT_GT(out.getSize(), 6u);
    EXPECT_EQ(memcmp(out.getData2(), "PREFIX", 6), 0);
    EXPECT_EQ(memcmp(out.getData2() + 6, "MZ", 2), 0);
    EXPECT_EQ(ev.begins, 1);
    EXPECT_EQ(ev.ends, 1);
    EXPECT_NE(ev.infos.find("writeExeBegin=writeExeBegin"), std::string::npos);
    EXPECT_NE(ev.infos.find("writeExeEnd=writeExeEnd"), std::string::npos);
    XString created;
    XS key("VersionCreatedBy");
    ASSERT_TRUE(z->GetExeConfigParam(key, created));
    EXPECT_STREQ(created.getUtf8(), "15.0.0");

    // Leaves out the prefix, since Windows headers hold offsets counted from the start of the file
    // and the image must begin at 0.
    Bytes b(out.getData2() + 6, out.getData2() + out.getSize());
    std::string exe = path("mem.exe");
    ASSERT_TRUE(writeFile(exe, b));
    ZipHolder r;
    XS xp(exe), xo(path("memout"));
    EventLog ev2;
    ASSERT_TRUE(r->ExtractExe(xp, xo, &ev2)) << errorText(*r.z);
    Bytes got;
    ASSERT_TRUE(readFile(path("memout/hello.txt"), got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello from memory");
    EXPECT_NE(ev2.infos.find("unzipBegin"), std::string::npos);
    // The report on an extracted file comes between the begin and end events. The received text is
    // shown on failure, because a missing event says little by itself.
    EXPECT_NE(ev2.infos.find("extractExe.Extracted="), std::string::npos) << ev2.infos;
    EXPECT_NE(ev2.infos.find("unzipEnd"), std::string::npos);
}

TEST_F(SfxExe, ExtractExeReportsProgressAndStopsOnAbort)
{
    ZipHolder z;
    XS name("big.bin");
    DataBuffer data;
    // Random bytes hardly compress, so about 3 MB of archive data remain to be read, enough for
    // several progress reports before the end.
    Bytes rnd = randomBytes(3000000, 3);
    data.append(rnd.data(), (unsigned)rnd.size());
    EntryHolder e(z->AppendData(name, data));
    std::string exe = path("progress.exe");
    XS xp(exe);
    ASSERT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
    ZipHolder r;
    EventLog ev;
    XS xo(path("progressout"));
    ASSERT_TRUE(r->ExtractExe(xp, xo, &ev)) << errorText(*r.z);
    // The bound is 90 and not 100, so the test does not depend on a last report exactly at the
    // end.
    EXPECT_GE(ev.lastPercent, 90);
    EventLog stop;
    // The abort comes with the first report of 10 percent or more, while most of the file is still
    // to be read. The call has to fail, yet the end event must be sent, so that a listener can
    // finish what it began.
    stop.abortAt = 10;
    XS xo2(path("progressabort"));
    EXPECT_FALSE(r->ExtractExe(xp, xo2, &stop));
    EXPECT_NE(stop.infos.find("unzipEnd"), std::string::npos);
}

TEST_F(SfxExe, IconReplacedOrKept)
{
    needTools();
    // The run without an icon is the reference: it shows that the stub's own 16x16 and 32x32
    // images are kept when nothing was asked for.
    for (bool withIcon : {false, true}) {
        ZipHolder z;
        if (withIcon) {
            XS ico(path("new.ico"));
            z->put_ExeIconFile(ico);
        }
        std::string exe = path(withIcon ? "icon.exe" : "noicon.exe");
        XS xp(exe);
        ASSERT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
        std::string ico = exe + ".ico";
        ASSERT_EQ(run("wrestool -x -t14 -o " + ico + " " + exe), 0);
        std::string icons = capture("icotool -l " + ico);
        if (withIcon) {
            EXPECT_NE(icons.find("--width=48 --height=48"), std::string::npos) << icons;
            // The old images have to be gone. If the new icon were only added, the 48x48 check
            // alone would still pass.
            EXPECT_EQ(icons.find("--width=16"), std::string::npos) << icons;
        } else {
            EXPECT_NE(icons.find("--width=16 --height=16"), std::string::npos) << icons;
            EXPECT_NE(icons.find("--width=32 --height=32"), std::string::npos) << icons;
        }
        // The archive still follows the (rebuilt) image.
        ZipHolder r;
        XS xo(exe + ".out");
        EXPECT_TRUE(r->ExtractExe(xp, xo, nullptr)) << errorText(*r.z);
        // Replacing the icon rebuilds the resource section, which holds the version texts too, so
        // they are read once more.
        std::string f = facts(exe);
        EXPECT_NE(f.find("V:CompanyName=Velmora Software"), std::string::npos) << f;
    }
    // An icon file that cannot be used: the stub keeps its icon and the write succeeds.
    ZipHolder z;
    // A Python script takes the place of the icon file: it exists and can be read, but is not an
    // icon.
    XS bad(path("facts.py"));
    z->put_ExeIconFile(bad);
    XS xp(path("badicon.exe"));
    EXPECT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
    EXPECT_NE(errorText(*z.z).find("Failed to use custom icon"), std::string::npos);
}

TEST_F(SfxExe, WriteExe2WithCrossBuiltHousings)
{
    needTools();
    if (!haveTool("x86_64-w64-mingw32-gcc") || !haveTool("i686-w64-mingw32-gcc") ||
        !haveTool("i686-w64-mingw32-windres"))
        VM_SKIP(package) << "mingw-w64 for both architectures missing (scripts/packages/exe.txt)";
    // The housings are a different program built with the stub's own resource script. They
    // therefore bring the placeholders that WriteExe2 fills in, without being the built-in stub.
    std::string stubDir = std::string(VELMORA_SOURCE_DIR) + "/src/zip/sfxstub";
    writeText(path("h.c"), "#include <stdio.h>\nint main(void){puts(\"housing\");return 0;}\n");
    // The listing is compared with a second one at the end. This works because SetUp gave the test
    // a current directory of its own.
    std::string cwdBefore = capture("ls -a");
    for (const char *arch : {"x86_64", "i686"}) {
        SCOPED_TRACE(arch);
        std::string a = arch, housing = path("housing-" + a + ".exe");
        ASSERT_EQ(run(a + "-w64-mingw32-windres -I" + stubDir + " " + stubDir + "/SfxStub.rc -O coff -o " +
                      path("h-" + a + ".o") + " && " + a + "-w64-mingw32-gcc -s " + path("h.c") + " " +
                      path("h-" + a + ".o") + " -o " + housing),
                  0);
        // Both architectures are tried with and without an icon, since only the icon makes the
        // library rebuild the resources of a housing.
        for (bool withIcon : {false, true}) {
            ZipHolder z;
            fill(z);
            XS cn("CompanyName"), cv("Housing Maker");
            z->SetExeConfigParam(cn, cv);
            if (withIcon) {
                XS ico(path("new.ico"));
                z->put_ExeIconFile(ico);
            }
            std::string exe = path("w2-" + a + (withIcon ? "-icon" : "") + ".exe");
            XS xh(housing), xe(exe), pw("housing pw");
            // The encryption is given in the arguments here, not through the zip object's
            // properties. The settings read back below show that the flag and the length 192 were
            // carried into the document.
            ASSERT_TRUE(z->WriteExe2(xh, xe, true, 192, pw, nullptr)) << errorText(*z.z);
            std::string f = facts(exe);
            // The magic has to be that of the housing, 20b for 64 bits and 10b for 32 bits, which
            // proves that the given program was used and not the built-in stub.
            EXPECT_NE(f.find(a == "x86_64" ? "magic=20b" : "magic=10b"), std::string::npos) << f;
            EXPECT_NE(f.find("V:CompanyName=Housing Maker"), std::string::npos) << f;
            XString enc;
            XS ek("Encryption"), kk("KeyLength");
            ASSERT_TRUE(z->GetExeConfigParam(ek, enc));
            EXPECT_STREQ(enc.getUtf8(), "1");
            ASSERT_TRUE(z->GetExeConfigParam(kk, enc));
            EXPECT_STREQ(enc.getUtf8(), "192");
            if (withIcon) {
                std::string icons = capture("wrestool -x -t14 -o " + exe + ".ico " + exe + " && icotool -l " + exe + ".ico");
                EXPECT_NE(icons.find("--width=48 --height=48"), std::string::npos) << icons;
            }
            ZipHolder r;
            r->put_DecryptPassword(pw);
            std::string out = exe + ".out";
            XS xo(out);
            ASSERT_TRUE(r->ExtractExe(xe, xo, nullptr)) << errorText(*r.z);
            std::string diff;
            EXPECT_TRUE(treesEqual(path("src"), out, diff)) << diff;
        }
    }
    // The icon went into the housing in memory: nothing was left in the current directory.
    EXPECT_EQ(capture("ls -a"), cwdBefore);
    // A housing without the version placeholders cannot take the texts.
    ASSERT_EQ(run("x86_64-w64-mingw32-gcc -s " + path("h.c") + " -o " + path("plain.exe")), 0);
    ZipHolder z;
    XS xh(path("plain.exe")), xe(path("noph.exe")), pw("");
    // The texts are part of each write, so a housing with no place for them fails as a whole, and
    // the output file is not created.
    EXPECT_FALSE(z->WriteExe2(xh, xe, false, 128, pw, nullptr));
    EXPECT_NE(errorText(*z.z).find("Failed to find version info item in EXE"), std::string::npos);
    EXPECT_FALSE(exists(path("noph.exe")));
}

TEST_F(SfxExe, FailuresLeaveExistingFilesAndNothingCreated)
{
    // Three different failures follow against this one file, and its content is read back once
    // after them. The old text must survive them all.
    std::string exe = path("keep.exe");
    writeText(exe, "previous content");
    XS xp(exe);
    // Encryption without a password fails after the stub and the marker.
    {
        ZipHolder z;
        XS n("a.txt"), t("x");
        EntryHolder e(z->AppendString(n, t));
        z->put_Encryption(4);
        EXPECT_FALSE(z->WriteExe(xp, nullptr));
        EXPECT_NE(errorText(*z.z).find("Need password to write encrypted EXE"), std::string::npos);
    }
    // A write that fails half-way.
    {
        ZipHolder z;
        XS n("a.txt"), t("x");
        EntryHolder e(z->AppendString(n, t));
        // Makes the output fail after 1000 bytes. The stub alone is larger than that, so the write
        // breaks off inside it.
        z->setFailAfterBytesForTesting(1000);
        EXPECT_FALSE(z->WriteExe(xp, nullptr));
    }
    // WriteExe2 with a housing that does not exist.
    {
        ZipHolder z;
        XS xh(path("no-such-housing.exe")), pw("");
        EXPECT_FALSE(z->WriteExe2(xh, xp, false, 128, pw, nullptr));
        EXPECT_NE(errorText(*z.z).find("Failed to load EXE housing."), std::string::npos);
    }
    Bytes b;
    ASSERT_TRUE(readFile(exe, b));
    EXPECT_EQ(std::string(b.begin(), b.end()), "previous content");
    // Counts leftovers whose names continue behind keep.exe. The last dot of the pattern needs one
    // more character, so keep.exe itself does not match and the count is 0.
    EXPECT_EQ(capture("ls " + s_dir + " | grep -c 'keep.exe.'"), "0\n");

    // No marker: the stub alone, and a file that is no executable at all.
    ZipHolder z;
    XString shell;
    LogNull log;
    ASSERT_TRUE(z->extractShell(shell, log));
    // The first file is a valid image with nothing behind it, the second has no image at all. Both
    // must end in the same message and must not create the output directory.
    for (std::string f : {std::string(shell.getUtf8()), path("facts.py")}) {
        ZipHolder r;
        XS xf(f), xo(path("nomarker"));
        EXPECT_FALSE(r->ExtractExe(xf, xo, nullptr));
        EXPECT_NE(errorText(*r.z).find("Failed to find marker in exe."), std::string::npos);
        EXPECT_FALSE(exists(path("nomarker")));
    }
    unlink(shell.getUtf8());
}

TEST_F(SfxExe, ZipSlipRefusedByExtractExeAndStub)
{
    ZipHolder z;
    XString shell;
    LogNull log;
    ASSERT_TRUE(z->extractShell(shell, log));
    Bytes exe;
    ASSERT_TRUE(readFile(shell.getUtf8(), exe));
    unlink(shell.getUtf8());
    // The names cover a direct climb, a climb hidden behind a normal directory, an absolute path,
    // a drive letter, and two dots with a blank in front.
    const char *names[] = {"../evil.txt", "ok/../../evil.txt", "/tmp/evil_abs.txt", "C:/evil.txt", "a/ ../x"};
    for (const char *bad : names) {
        SCOPED_TRACE(bad);
        DataBuffer db;
        velmora::OutputDataBuffer out(&db);
        velmora::SimpleArchive sa;
        sa.SetOutput(&out);
        // The calls have to come in the order of the format: marker, head, arguments and their
        // end, password check data, entries, end record. The good entry in front shows that the
        // archive itself is readable, so the failure is due to the bad name.
        ASSERT_TRUE(sa.WriteMarker(log) && sa.BeginOutput(log) && sa.AppendArg("xmlConfig", "<SfxConfig/>", log) &&
                    sa.AppendArgsDone(log) && sa.WritePasswordTestData(log) &&
                    sa.AppendData("good.txt", (const unsigned char *)"g", 1, log) &&
                    sa.AppendData(bad, (const unsigned char *)"evil", 4, log) && sa.EndOutput(log));
        Bytes crafted = exe;
        crafted.insert(crafted.end(), db.getData2(), db.getData2() + db.getSize());
        std::string f = path("slip.exe");
        ASSERT_TRUE(writeFile(f, crafted));
        // The target lies two levels below the shared directory. If "../evil.txt" were followed,
        // it would end up as slip/evil.txt, where the test can see it and remove it.
        std::string target = path("slip/inner");
        run("mkdir -p " + target);
        ZipHolder r;
        XS xf(f), xo(target);
        EXPECT_FALSE(r->ExtractExe(xf, xo, nullptr));
        EXPECT_FALSE(exists(path("slip/evil.txt")));
        EXPECT_FALSE(exists(path("evil.txt")));
        EXPECT_FALSE(exists("/tmp/evil_abs.txt"));
        std::string why;
        EXPECT_FALSE(stubExtract(crafted, "", path("slipstub/inner"), why));
        // The reason is checked as well as the failure: a damaged archive would also return false,
        // but with another text.
        EXPECT_EQ(why.substr(0, 7), "refused") << why;
        EXPECT_FALSE(exists(path("slipstub/evil.txt")));
        // Each name starts without the directories of the one before, so a file found afterwards
        // can only come from the current name.
        run("rm -rf " + path("slip") + " " + path("slipstub"));
    }
}

TEST_F(SfxExe, SettingsDocumentAndProperties)
{
    ZipHolder z;
    XString xml;
    z->get_ExeXmlConfig(xml);
    std::string s = xml.getUtf8();
    // These are the defaults of an untouched object. The main window, the progress window and
    // waiting for the setup program are on; the other switches are off.
    for (const char *e : {"<AutoTemp>0</AutoTemp>", "<DeleteAfterSetup>0</DeleteAfterSetup>", "<ShowFin>0</ShowFin>",
                          "<ShowMain>1</ShowMain>", "<ShowProgress>1</ShowProgress>",
                          "<WaitForSetup>1</WaitForSetup>", "<Encryption>0</Encryption>",
                          "<KeyLength>128</KeyLength>"})
        EXPECT_NE(s.find(e), std::string::npos) << e << "\n" << s;
    EXPECT_NE(s.find("<SfxConfig"), std::string::npos);
    EXPECT_NE(s.find("utf-8"), std::string::npos);
    EXPECT_FALSE(z->get_ExeNoInterface());
    // The first two properties are the reverse of the stored elements: no interface turns into
    // ShowMain 0, and silent progress into ShowProgress 0.
    z->put_ExeNoInterface(true);
    z->put_ExeSilentProgress(true);
    z->put_ExeFinishNotifier(true);
    z->put_AutoTemp(true);
    // The title contains characters with a meaning in XML. They have to be escaped in the document
    // and come back unchanged through the property and the stub's reader.
    XS title("My <Setup> & more"), run1("setup.exe"), args("/quiet");
    z->put_ExeTitle(title);
    z->put_AutoRun(run1);
    z->put_AutoRunParams(args);
    z->get_ExeXmlConfig(xml);
    s = xml.getUtf8();
    EXPECT_NE(s.find("<ShowMain>0</ShowMain>"), std::string::npos) << s;
    EXPECT_NE(s.find("<ShowProgress>0</ShowProgress>"), std::string::npos) << s;
    EXPECT_NE(s.find("<SetupExe>setup.exe</SetupExe>"), std::string::npos) << s;
    EXPECT_TRUE(z->get_ExeNoInterface());
    EXPECT_TRUE(z->get_ExeSilentProgress());
    XString t;
    z->get_ExeTitle(t);
    EXPECT_STREQ(t.getUtf8(), "My <Setup> & more");
    z->get_ExeUnzipDir(t);
    EXPECT_STREQ(t.getUtf8(), "");
    // The stub's reader sees the same settings.
    sfxstub::StubConfig cfg;
    cfg.setXml(s);
    EXPECT_EQ(cfg.get("MainTitle"), "My <Setup> & more");
    EXPECT_EQ(cfg.get("SetupExeArgs"), "/quiet");
    // The second argument is the value for a missing element, and it is chosen opposite to the
    // expected result. A reader that did not find ShowMain would return true and fail here.
    EXPECT_FALSE(cfg.getBool("ShowMain", true));
    EXPECT_TRUE(cfg.getBool("AutoTemp", false));
    // WaitForSetup was not touched by the test, so this true is the default written into the
    // document and not the fallback passed in the call.
    EXPECT_TRUE(cfg.getBool("WaitForSetup", false));
    EXPECT_EQ(cfg.get("UnzipDir"), "");
    // Booleans read "true" or non-zero numbers as true.
    XS k("ShowFin");
    for (auto &c : std::vector<std::pair<const char *, bool>>{{"true", true}, {"TRUE", true}, {"2", true}, {"0", false},
                                                             {"no", false}}) {
        XS v(c.first);
        z->SetExeConfigParam(k, v);
        EXPECT_EQ(z->get_ExeFinishNotifier(), c.second) << c.first;
    }
    // Replacing the whole document; a missing element is "" and false.
    XS doc("<SfxConfig><UnzipDir>C:\\Target</UnzipDir></SfxConfig>");
    z->put_ExeXmlConfig(doc);
    z->get_ExeUnzipDir(t);
    EXPECT_STREQ(t.getUtf8(), "C:\\Target");
    XS missing("MainTitle");
    // t still holds the target directory from the check above, so the empty text proves that a
    // failed lookup clears its output.
    EXPECT_FALSE(z->GetExeConfigParam(missing, t));
    EXPECT_STREQ(t.getUtf8(), "");
    // The zip object's encryption settings reach the document.
    z->put_Encryption(4);
    z->put_EncryptKeyLength(256);
    XS ek("Encryption"), kk("KeyLength");
    ASSERT_TRUE(z->GetExeConfigParam(ek, t));
    EXPECT_STREQ(t.getUtf8(), "1");
    ASSERT_TRUE(z->GetExeConfigParam(kk, t));
    EXPECT_STREQ(t.getUtf8(), "256");
}

TEST_F(SfxExe, OpenedArchiveEntriesAndTraditionalEncryption)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string zipPath = path("tree.zip");
    // zip runs inside src with "." so the entry names are relative, and it stores directories too,
    // which brings the empty one into the comparison.
    ASSERT_EQ(run("cd " + path("src") + " && zip -r -q " + zipPath + " ."), 0);
    ZipHolder z;
    XS xz(zipPath);
    ASSERT_TRUE(z->OpenZip(xz, nullptr)) << errorText(*z.z);
    z->put_PasswordProtect(true);  // traditional encryption asked: the executable uses AES
    XS pw("trad");
    z->put_EncryptPassword(pw);
    std::string exe = path("opened.exe");
    XS xp(exe);
    ASSERT_TRUE(z->WriteExe(xp, nullptr)) << errorText(*z.z);
    Bytes b;
    ASSERT_TRUE(readFile(exe, b));
    // Reading the head with the stub's code shows what was written before any password is
    // involved: the archive is marked as encrypted, with 256 bits.
    sfxstub::StubReader rd(b.data(), b.size());
    sfxstub::ArchiveHead head;
    ASSERT_TRUE(sfxstub::readHead(rd, head));
    EXPECT_TRUE(head.encrypted);
    EXPECT_EQ(head.keyBits, 256);
    ZipHolder r;
    r->put_DecryptPassword(pw);
    std::string out = path("openedout");
    XS xo(out);
    ASSERT_TRUE(r->ExtractExe(xp, xo, nullptr)) << errorText(*r.z);
    std::string diff;
    EXPECT_TRUE(treesEqual(path("src"), out, diff)) << diff;
}

TEST_F(SfxExe, EmptyZipAndPublicHandle)
{
    VmZip zip;
    std::string exe = path("handle.exe");
    zip.put_ExeTitle("Handle title");
    EXPECT_STREQ(zip.exeTitle(), "Handle title");
    ASSERT_TRUE(zip.WriteExe(exe.c_str()));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_STREQ(zip.getExeConfigParam("MainTitle"), "Handle title");
    // A missing element gives a null pointer here and not an empty text, so callers of the handle
    // have to check before they use the result.
    EXPECT_EQ(zip.getExeConfigParam("NoSuchElement"), nullptr);
    VmByteData mem;
    ASSERT_TRUE(zip.WriteExeToMemory(mem));
    Bytes b;
    ASSERT_TRUE(readFile(exe, b));
    // An empty archive: head, arguments and the end record only.
    sfxstub::StubReader rd(b.data(), b.size());
    sfxstub::ArchiveHead head;
    ASSERT_TRUE(sfxstub::readHead(rd, head));
    EXPECT_FALSE(head.encrypted);
    EXPECT_NE(head.xmlConfig.find("<VersionCreatedBy>15.0.0</VersionCreatedBy>"), std::string::npos);
    sfxstub::StubDecryptor dec;
    sfxstub::Entry e;
    // The decryptor has no key. It is only passed along, since false says that the archive is
    // plain. The first entry read is already the end record, so an empty zip still gives a
    // complete archive.
    ASSERT_TRUE(sfxstub::nextEntry(rd, false, dec, e));
    EXPECT_EQ(e.type, 0u);
    std::string out = path("handleout");
    ASSERT_TRUE(zip.ExtractExe(exe.c_str(), out.c_str()));
    EXPECT_FALSE(zip.ExtractExe(path("facts.py").c_str(), out.c_str()));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_NE(std::string(zip.lastErrorText()).find("Failed to find marker in exe."), std::string::npos);

    // The task twin: nothing runs until the task is run.
    VmZip writer;
    VmZipEntry *entry = writer.AppendString("async.txt", "from a task");
    ASSERT_TRUE(entry);
    // The returned entry belongs to the caller. Deleting it does not take the text out of the zip,
    // as the file extracted at the end shows.
    delete entry;
    std::string exe2 = path("async.exe"), out2 = path("asyncout");
    ASSERT_TRUE(writer.WriteExe(exe2.c_str()));
    VmTask *task = zip.ExtractExeAsync(exe2.c_str(), out2.c_str());
    ASSERT_TRUE(task);
    // This is asked before Run, so it proves that creating the task does not start the extraction.
    EXPECT_FALSE(exists(out2));
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->Wait(20000));
    EXPECT_TRUE(task->GetResultBool());
    // The task belongs to the caller as well, and is deleted only after its result has been read.
    delete task;
    Bytes got;
    ASSERT_TRUE(readFile(out2 + "/async.txt", got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "from a task");
}

// wine64 runs the stub silently with a fresh prefix under the test's directory (all cases
// share it: the first start takes long).
TEST_F(SfxExe, StubRunsUnderWine)
{
    const std::string wine = wine64Command();
    if (wine.empty())
        VM_SKIP(package) << "wine64 not installed: the stub's own runs (silent unpack, SetupExe) are not checked";
    std::string prefix = path("wineprefix");
    // The prefix lies in the test's own directory, so a user's wine settings are neither used nor
    // changed. WINEDEBUG=-all turns off wine's own messages.
    std::string env = "WINEPREFIX=" + prefix + " WINEDEBUG=-all ";
    for (bool encrypted : {false, true}) {
        ZipHolder z;
        fill(z);
        // Both windows are switched off because nobody is there to press a button; a run that
        // opened one would not return.
        z->put_ExeNoInterface(true);
        z->put_ExeSilentProgress(true);
        if (encrypted) {
            z->put_Encryption(4);
            XS pw("wine pw");
            z->put_EncryptPassword(pw);
        }
        std::string exe = path(encrypted ? "wine-enc.exe" : "wine.exe");
        XS xp(exe);
        ASSERT_TRUE(z->WriteExe(xp, nullptr));
        std::string out = path(encrypted ? "wineout-enc" : "wineout");
        // Z: is the drive wine maps to the root of the host's file system, so an absolute path can
        // follow it directly. The password goes on the command line because the silent run cannot
        // ask for it.
        std::string cmd = env + wine + " " + exe + " -d 'Z:" + out + "'" + (encrypted ? " -p 'wine pw'" : "");
        EXPECT_EQ(run(cmd), 0) << cmd;
        std::string diff;
        EXPECT_TRUE(treesEqual(path("src"), out, diff)) << diff;
    }
    // SetupExe starts a console program from the unpacked files that writes a marker file.
    if (!haveTool("x86_64-w64-mingw32-gcc"))
        VM_SKIP(package) << "x86_64-w64-mingw32-gcc missing";
    // The program writes to a relative path. Finding its file among the unpacked ones shows that
    // it ran, and that it was started in that directory.
    writeText(path("setup.c"), "#include <stdio.h>\nint main(void){FILE*f=fopen(\"setup-ran.txt\",\"w\");"
                               "if(!f)return 1;fputs(\"ran\",f);fclose(f);return 0;}\n");
    ASSERT_EQ(run("x86_64-w64-mingw32-gcc -s " + path("setup.c") + " -o " + path("setup.exe")), 0);
    ZipHolder z;
    XS setup(path("setup.exe"));
    ASSERT_TRUE(z->AppendOneFileOrDir(setup, false, nullptr));
    z->put_ExeNoInterface(true);
    z->put_ExeSilentProgress(true);
    // The program is named as it is stored in the archive, without the path it was added from.
    XS name("setup.exe");
    z->put_AutoRun(name);
    std::string exe = path("wine-setup.exe");
    XS xp(exe);
    ASSERT_TRUE(z->WriteExe(xp, nullptr));
    std::string out = path("wine-setup-out");
    // The setup program's file is looked for as soon as the stub has ended. This relies on the
    // default WaitForSetup of 1, by which the stub waits for the program it starts.
    EXPECT_EQ(run(env + wine + " " + exe + " -d 'Z:" + out + "'"), 0);
    EXPECT_TRUE(exists(out + "/setup-ran.txt"));
}

#include "FuzzSeedReplay.h"
#include "SfxExeFuzzCheck.h"

// The locator starts behind the image: a marker inside a section is passed over, headers that
// claim more than the file holds make the scan start at the beginning, and a bare archive
// without an image is found too.
TEST(SfxLocator, SkipsTheImageAndFallsBack)
{
    struct Case {
        const char *seed;
        bool found;
    } cases[] = {{"pe-plain", true},          {"pe-decoy-in-image", true}, {"pe-section-beyond-file", true},
                 {"not-pe-archive-first", true}, {"pe-no-archive", false},    {"pe-truncated-headers", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        Bytes b;
        ASSERT_TRUE(readFile(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/sfxexe/" + c.seed, b));
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)b.data(), (unsigned)b.size());
        velmora::SimpleArchive sa;
        LogNull log;
        // The library and the stub have separate code for finding the archive. Both are held to
        // the same expected result, so a change made to one of them alone shows up here.
        EXPECT_EQ(velmora::SfxLocator::openArchive(src, b.size(), sa, log), c.found);
        if (c.found) {
            StringBuffer v;
            EXPECT_TRUE(sa.GetArg("xmlConfig", v));
        }
        sfxstub::StubReader r(b.data(), b.size());
        sfxstub::ArchiveHead head;
        EXPECT_EQ(sfxstub::readHead(r, head), c.found);
    }
    Bytes b;
    ASSERT_TRUE(readFile(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/sfxexe/pe-plain", b));
    // The image of this seed ends at 0x400, and both versions must say so. In the last check the
    // file is said to be 0x3FF bytes long, one less than the headers claim, and the result 0 makes
    // the search start at the beginning.
    EXPECT_EQ(velmora::SfxLocator::imageEnd(b.data(), (unsigned)b.size(), b.size()), 0x400u);
    EXPECT_EQ(sfxstub::imageEnd(b.data(), b.size(), b.size()), 0x400u);
    EXPECT_EQ(velmora::SfxLocator::imageEnd(b.data(), (unsigned)b.size(), 0x3FF), 0u);
}

TEST(SfxLocator, FuzzSeedsReadCleanly) { replayFuzzSeeds("sfxexe", 4, 300, vmfuzz::checkSfxExe); }

// A library built without mingw-w64 carries no stub: writing with it fails with the reason.
TEST(SfxRuntime, WithoutStubWritingFailsWithReason)
{
    // The reverse of the condition in the SfxExe fixture: where those tests run this one is
    // skipped, and in a build without the stub this one runs in their place.
    if (velmora::SfxRuntime::isAvailable())
        VM_SKIP(build) << "this build carries the stub";
    ZipHolder z;
    DataBuffer out;
    EXPECT_FALSE(z->WriteExeToMemory(out, nullptr));
    EXPECT_NE(errorText(*z.z).find("built without its self-extractor stub"), std::string::npos);
}
