// Windows executables: 64- and 32-bit fixtures cross-built with mingw-w64 (version texts, an
// icon group and RCDATA), loaded, edited (version texts, the icon group replaced by an icon
// file made with icotool, RCDATA added) and written back, then checked with python3-pefile
// (sections, size of image, data directories, relocations, version strings), wrestool and
// icotool. Also the refusals (bad signatures and magics, resource loops, sections that would
// move without fix-ups), the zips embedded as resources, and the fuzz seeds of the loader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FuzzSeedReplay.h"
#include "PeImageFuzzCheck.h"
#include "ZipTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "api/VmByteData.h"
#include "xml/ClsXml.h"
#include "zip/ClsZip.h"
#include "zip/ExeIcons.h"
#include "zip/IconInExe.h"
#include "zip/PeImage.h"
#include "zip/PeVersionInfo.h"
#include "zip/VmZip.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::DataBuffer;
using velmora::ExeImage;
using velmora::LogNull;
using velmora::StringBuffer;

namespace {

// The resource script linked into both fixtures, and the source of the values the tests expect. It
// yields five resource types (icon, icon group, dialog, RCDATA, version), which is the nId="5"
// expected at the root of the XML tree. CompanyName is there to be replaced and ProductName to
// stay as it is, RCDATA 2 has to survive edits, and dialogs 100 and 101 make the dialog count 2.
const char *kRc = R"(1 ICON "old.ico"
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 1,2,3,4
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "CompanyName", "Old Company"
      VALUE "FileDescription", "Fixture"
      VALUE "ProductName", "Fixture"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
2 RCDATA { "hello rcdata" }
100 DIALOG 0, 0, 120, 40
STYLE 0x80C80000
CAPTION "First dialog"
BEGIN
END
101 DIALOG 0, 0, 80, 30
STYLE 0x80C80000
CAPTION "Second"
BEGIN
END
)";

// Writes a square PNG of one colour (for icotool -c).
const char *kMakePng = R"(import struct, zlib, sys
def png(path, n, rgba):
    raw = b''.join(b'\x00' + bytes(rgba) * n for _ in range(n))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    ihdr = struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
d = sys.argv[1]
png(d + '/a16.png', 16, (255, 0, 0, 255))
png(d + '/a32.png', 32, (0, 0, 255, 255))
png(d + '/o16.png', 16, (0, 255, 0, 255))
)";

// Prints "ok" when the image is consistent, else the first problem; then facts for the test.
const char *kCheckPe = R"(import pefile, sys
pe = pefile.PE(sys.argv[1])
oh = pe.OPTIONAL_HEADER
al = lambda v, a: (v + a - 1) // a * a
secs = sorted(pe.sections, key=lambda s: s.VirtualAddress)
prob = []
for a, b in zip(secs, secs[1:]):
    if a.VirtualAddress + al(max(a.Misc_VirtualSize, 1), oh.SectionAlignment) > b.VirtualAddress:
        prob.append('overlap ' + a.Name.decode().strip('\0'))
size = len(pe.__data__)
for s in secs:
    if s.SizeOfRawData and s.PointerToRawData + s.SizeOfRawData > size:
        prob.append('raw outside ' + s.Name.decode().strip('\0'))
last = secs[-1]
if oh.SizeOfImage != last.VirtualAddress + al(last.Misc_VirtualSize, oh.SectionAlignment):
    prob.append('SizeOfImage')
rs = [s for s in secs if s.Name.startswith(b'.rsrc')][0]
d2 = oh.DATA_DIRECTORY[2]
if d2.VirtualAddress != rs.VirtualAddress or d2.Size > rs.Misc_VirtualSize or d2.Size == 0:
    prob.append('dir2')
if oh.DATA_DIRECTORY[4].VirtualAddress or oh.DATA_DIRECTORY[4].Size:
    prob.append('dir4')
pe.parse_data_directories()
if oh.DATA_DIRECTORY[5].Size and not getattr(pe, 'DIRECTORY_ENTRY_BASERELOC', None):
    prob.append('relocs')
print('ok' if not prob else ','.join(prob))
for fi in getattr(pe, 'FileInfo', []) or []:
    for e in fi:
        for st in getattr(e, 'StringTable', []) or []:
            for k, v in st.entries.items():
                print(k.decode() + '=' + v.decode())
print('overlay=' + (pe.get_overlay() or b'').decode('latin-1'))
)";

// Looks for both cross compilers, both resource compilers and the icon tools by name. pefile is a
// Python module and not a program, so it is probed by importing it and looking at the exit status.
bool havePeTools()
{
    return haveTool("x86_64-w64-mingw32-gcc") && haveTool("i686-w64-mingw32-gcc") &&
           haveTool("x86_64-w64-mingw32-windres") && haveTool("i686-w64-mingw32-windres") && haveTool("wrestool") &&
           haveTool("icotool") && run("/usr/bin/python3 -c 'import pefile'") == 0;
}

// Builds the fixture executables once for the suite and lets the tests share them in one
// directory. A test that changes an executable in place has to work on a copy, as embed.exe and
// mem.exe are, or the later tests would load an altered fixture.
class PeFixture : public ::testing::Test {
protected:
    // Directory of the scripts, icons and executables. It stays empty when the tools are missing,
    // so it must not be used before SetUp has let the test through.
    static std::string s_dir;
    // Stays false until the build steps have succeeded for both architectures. SetUp turns false
    // into a failure and not into a skip, so a broken tool chain does not go unnoticed.
    static bool s_ok;

    static void SetUpTestSuite()
    {
        // Leaving here keeps s_ok false, which does no harm because SetUp asks for the tools first
        // and skips the test before it looks at s_ok.
        if (!havePeTools())
            return;
        s_dir = makeTempDir("pe");
        const std::string &d = s_dir;
        writeText(d + "/r.rc", kRc);
        writeText(d + "/png.py", kMakePng);
        writeText(d + "/check.py", kCheckPe);
        writeText(d + "/p.c", "#include <stdio.h>\nint main(void){puts(\"hello fixture\");return 0;}\n");
        // The order of the PNG files decides the image index in new.ico: index 0 is 16x16 and
        // index 1 is 32x32, which the BMP test relies on. old.ico holds a single 16x16 image, so a
        // replaced group can be told from the original one by its image count.
        s_ok = run("/usr/bin/python3 " + d + "/png.py " + d) == 0 &&
               run("icotool -c -o " + d + "/old.ico " + d + "/o16.png") == 0 &&
               run("icotool -c -o " + d + "/new.ico " + d + "/a16.png " + d + "/a32.png") == 0;
        for (const char *arch : {"x86_64", "i686"}) {
            std::string a = arch;
            // The command changes into the directory first because r.rc names old.ico by a
            // relative path. The leading s_ok skips the remaining steps once one has failed, so
            // the first failure is the one that counts.
            s_ok = s_ok &&
                   run("cd " + d + " && " + a + "-w64-mingw32-windres r.rc -O coff -o r" + a + ".o && " + a +
                       "-w64-mingw32-gcc -s -O1 p.c r" + a + ".o -o " + a + ".exe") == 0;
            // Bytes behind the image, as a self-extractor carries its archive.
            Bytes exe;
            s_ok = s_ok && readFile(d + "/" + a + ".exe", exe);
            const char overlay[] = "OVERLAYDATA";
            // The count 11 leaves out the terminating null of the array, so that check.py prints
            // exactly OVERLAYDATA as the overlay.
            exe.insert(exe.end(), overlay, overlay + 11);
            s_ok = s_ok && writeFile(d + "/" + a + ".exe", exe);
        }
    }

    void SetUp() override
    {
        // The tools are checked before the build result: a machine without them skips, while one
        // that has them but could not build the fixtures fails in the assertion below.
        if (!havePeTools())
            VM_SKIP(package) << "mingw-w64, icoutils or python3-pefile not installed (scripts/packages/exe.txt)";
        ASSERT_TRUE(s_ok) << "fixture build failed in " << s_dir;
    }
    std::string path(const std::string &name) const { return s_dir + "/" + name; }
};

std::string PeFixture::s_dir;
bool PeFixture::s_ok = false;

} // namespace

// Takes each architecture through load, edit and write, then judges the written file from three
// sides: pefile for the layout and version texts, wrestool and icotool for the resources, and the
// library's own loader for a second reading.
TEST_F(PeFixture, LoadEditAndWriteBothLayouts)
{
    for (const char *arch : {"x86_64", "i686"}) {
        std::string in = path(std::string(arch) + ".exe");
        std::string out = path(std::string(arch) + "-edited.exe");
        LogNull log;
        ExeImage *img = ExeImage::loadUtf8(in.c_str(), log);
        ASSERT_NE(img, nullptr) << arch;
        // The x86_64 fixture has to be recognised as PE32+ and the i686 one as PE32, since strcmp
        // gives 0 for the first name and a non-zero value for the second.
        EXPECT_EQ(img->isPe32Plus(), strcmp(arch, "x86_64") == 0);
        velmora::ExeResource *root = img->resources();
        ASSERT_TRUE(root);
        StringBuffer v;
        ASSERT_TRUE(velmora::PeVersionInfo::getVersionString(*root, "CompanyName", v, log));
        EXPECT_STREQ(v.getString(), "Old Company");
        // The new text has 15 characters against the 11 of "Old Company", so the version resource
        // must be able to grow. The next call sets Comments, which the resource script does not
        // contain, and so covers adding a string as well as replacing one.
        ASSERT_TRUE(velmora::PeVersionInfo::setVersionString(*root, "CompanyName", "New Company Ltd", log));
        ASSERT_TRUE(velmora::PeVersionInfo::setVersionString(*root, "Comments", "Edited by the library", log));
        ASSERT_TRUE(velmora::ExeIcons::replaceIconUtf8(*root, path("new.ico").c_str(), 0, log));
        // sizeof counts the terminating null too, so the resource is 21 bytes long: 20 characters
        // and the null. The size compared after reloading is the same sizeof.
        const unsigned char blob[] = "named rcdata payload";
        ASSERT_TRUE(img->addNamedResource("MYDATA", blob, sizeof blob, &log));
        ASSERT_TRUE(img->writeImageUtf8(out.c_str(), log)) << arch;
        delete img;

        std::string facts = capture("/usr/bin/python3 " + path("check.py") + " " + out);
        // check.py prints either ok or the list of problems on its first line, so comparing the
        // first three characters with the line break included accepts a clean image and nothing
        // else.
        EXPECT_EQ(facts.substr(0, 3), "ok\n") << arch << ": " << facts;
        EXPECT_NE(facts.find("CompanyName=New Company Ltd"), std::string::npos) << facts;
        EXPECT_NE(facts.find("Comments=Edited by the library"), std::string::npos) << facts;
        EXPECT_NE(facts.find("ProductName=Fixture"), std::string::npos) << facts;
        EXPECT_NE(facts.find("overlay=OVERLAYDATA"), std::string::npos) << facts;

        std::string list = capture("wrestool -l " + out);
        EXPECT_NE(list.find("--type=10 --name=2 "), std::string::npos) << list;          // old RCDATA
        EXPECT_NE(list.find("--type=16 --name=1 "), std::string::npos) << list;          // version
        EXPECT_NE(list.find("--type=10 --name='MYDATA'"), std::string::npos) << list;    // new RCDATA
        // The replaced group is expected under the name 201 and language 1033 (US English), not
        // under the number 1 the script gave it. The line below looks for icon 2, which exists
        // because the new file brings two images where the old one had one.
        EXPECT_NE(list.find("--type=14 --name=201 --language=1033"), std::string::npos) << list;
        EXPECT_NE(list.find("--type=3 --name=2 --language=1033"), std::string::npos) << list;
        std::string ico = path(std::string(arch) + "-group.ico");
        ASSERT_EQ(run("wrestool -x -t14 -o " + ico + " " + out), 0);
        std::string icons = capture("icotool -l " + ico);
        EXPECT_NE(icons.find("--width=16 --height=16"), std::string::npos) << icons;
        EXPECT_NE(icons.find("--width=32 --height=32"), std::string::npos) << icons;

        // The written image loads again and still holds the new data.
        ExeImage *again = ExeImage::loadUtf8(out.c_str(), log);
        ASSERT_NE(again, nullptr);
        const unsigned char *p = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(again->getNamedResourceData("MYDATA", p, n));
        EXPECT_EQ(n, sizeof blob);
        // Resource names are matched with their case, so the lower-case spelling must not find
        // MYDATA.
        EXPECT_FALSE(again->getNamedResourceData("mydata", p, n));
        std::vector<DataBuffer> extracted;
        velmora::ExeIcons::extractIcons(*again->resources(), extracted);
        // One group with two images proves that the old group was replaced and not kept beside the
        // new one; the fixture's own group held a single image.
        ASSERT_EQ(extracted.size(), 1u);
        velmora::IconFile f;
        f.loadIconData(extracted[0]);
        EXPECT_EQ(f.getCount(), 2);
        delete again;
    }
    // Running the edited program is an extra check where wine is present. It shows that the
    // rebuilt image still starts, which the static tools cannot tell; without wine the test passes
    // on the checks above.
    if (!wine64Command().empty()) {
        std::string outp = capture(wine64Command() + " " + path("x86_64-edited.exe"));
        EXPECT_NE(outp.find("hello fixture"), std::string::npos) << outp;
    }
}

TEST_F(PeFixture, RefusalsAndBadImages)
{
    Bytes exe;
    ASSERT_TRUE(readFile(path("x86_64.exe"), exe));
    LogNull log;
    // Reads the little-endian offset of the PE signature, stored at byte 60 of the DOS header: the
    // bytes 80 00 00 00 in hex would give 128. The top byte is cast before the shift so that a
    // value of 0x80 or more is not shifted into the sign bit of an int.
    uint32_t nt = exe[60] | exe[61] << 8 | exe[62] << 16 | (uint32_t)exe[63] << 24;
    // Each case spoils one byte. The optional header starts at nt + 24, behind the 4-byte
    // signature and the 20-byte file header, and its magic is 0x20B here. Changing the low byte to
    // 0x07 gives 0x207, which is neither PE32 (0x10B) nor PE32+.
    struct Case {
        const char *what;
        size_t at;
        unsigned char value;
    } cases[] = {
        {"no MZ", 0, 'X'},
        {"no PE signature", nt, 'X'},
        {"unknown magic", nt + 24, 0x07},
    };
    for (const Case &c : cases) {
        Bytes b = exe;
        b[c.at] = c.value;
        EXPECT_EQ(ExeImage::loadMemory(b.data(), (unsigned)b.size(), log), nullptr) << c.what;
    }
    // Every truncation fails cleanly or loads.
    for (size_t n = 0; n < exe.size(); n += 97) {
        // The lengths tried are 0, 97, 194 and so on. Either result is accepted, since a cut in
        // the trailing overlay can still load; the point is that nothing crashes. Deleting a null
        // pointer does nothing, so a refused image needs no check.
        ExeImage *img = ExeImage::loadMemory(exe.data(), (unsigned)n, log);
        delete img;
    }

    // A resource directory entry that points back at the root table is a loop.
    ExeImage *img = ExeImage::loadMemory(exe.data(), (unsigned)exe.size(), log);
    ASSERT_NE(img, nullptr);
    // Data directory 2 is the resource table. Its RVA is an address in the loaded image and not a
    // file offset, so the first 16 bytes are taken through mapRva and then searched for in the
    // file.
    uint32_t rsrcRva = img->getDirEntryRVA(2);
    const unsigned char *rootp = img->mapRva(rsrcRva, 16);
    ASSERT_NE(rootp, nullptr);
    unsigned char root[16];
    // The header is copied before the image is deleted, so the search below does not depend on how
    // long the mapped pointer stays valid.
    memcpy(root, rootp, 16);
    delete img;
    // Find the root table in the file: the first subdirectory entry's offset field.
    size_t fileRoot = 0;
    // Finding the table by its 16 header bytes saves translating the RVA through the section
    // table. fileRoot stays 0 when nothing matches, which the assertion below catches, because
    // offset 0 holds the MZ header.
    for (size_t i = 0; i + 16 < exe.size(); ++i)
        if (memcmp(exe.data() + i, root, 16) == 0) {
            fileRoot = i;
            break;
        }
    ASSERT_GT(fileRoot, 0u);
    Bytes loop = exe;
    // A resource table is a 16-byte header followed by 8-byte entries: 4 bytes of name or ID, then
    // 4 bytes of offset. The bytes 00 00 00 80 written here form 0x80000000, where bit 31 means
    // subdirectory and the remaining offset 0 is the root table itself.
    size_t firstEntry = fileRoot + 16 + 4;  // offset field of the first entry
    loop[firstEntry] = 0;
    loop[firstEntry + 1] = 0;
    loop[firstEntry + 2] = 0;
    loop[firstEntry + 3] = 0x80;
    EXPECT_EQ(ExeImage::loadMemory(loop.data(), (unsigned)loop.size(), log), nullptr);

    // A directory below a language leaf (a fourth level) is refused: point the first leaf's
    // entry in the file at the root table with bit 31 set. Walk root -> type -> name -> lang.
    {
        auto u32 = [&](size_t at) {
            return (uint32_t)exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | (uint32_t)exe[at + 3] << 24;
        };
        // Offsets in the tree count from the root table and not from the table holding them, hence
        // fileRoot in both steps. Masking off bit 31 removes the subdirectory flag. Following the
        // first entry twice leads from the types to the names and then to the languages.
        size_t typeTable = fileRoot + (u32(fileRoot + 16 + 4) & 0x7FFFFFFF);
        size_t nameTable = fileRoot + (u32(typeTable + 16 + 4) & 0x7FFFFFFF);
        size_t langEntry = nameTable + 16;
        ASSERT_EQ(u32(langEntry + 4) & 0x80000000u, 0u);  // a data entry today
        Bytes deep = exe;
        // The value borrowed here belonged to an entry that leads to a language table, so it
        // already has bit 31 set. Written over the data entry, it turns the leaf into a directory
        // one level too deep.
        uint32_t table = u32(typeTable + 16 + 4);  // any table: the depth is checked first
        for (int k = 0; k < 4; ++k)
            deep[langEntry + 4 + k] = (unsigned char)(table >> (8 * k));
        EXPECT_EQ(ExeImage::loadMemory(deep.data(), (unsigned)deep.size(), log), nullptr);
    }

    // A section other than the relocations after the resource section is refused on write,
    // and the target file is left as it was.
    Bytes other = exe;
    // The section table follows the optional header, whose size is the 16-bit field at nt + 20.
    // With the usual 240 bytes of a PE32+ header it starts at nt + 264. The section count is at nt
    // + 6 and each section header takes 40 bytes.
    size_t secTable = nt + 24 + (other[nt + 20] | other[nt + 21] << 8);
    unsigned nsec = other[nt + 6] | other[nt + 7] << 8;
    bool renamed = false;
    for (unsigned i = 0; i < nsec; ++i)
        if (memcmp(other.data() + secTable + 40 * i, ".reloc", 6) == 0) {
            // The first six bytes of the name are replaced and the rest of the header is kept, so
            // the file still loads and the refusal comes from the write.
            memcpy(other.data() + secTable + 40 * i, ".other", 6);
            renamed = true;
        }
    // Without this check a fixture linked with no relocation section would leave the copy
    // unchanged, and the write below would be tested on an ordinary image.
    ASSERT_TRUE(renamed);
    ExeImage *o = ExeImage::loadMemory(other.data(), (unsigned)other.size(), log);
    ASSERT_NE(o, nullptr);
    std::string target = path("target.exe");
    ASSERT_TRUE(writeText(target, "precious"));
    EXPECT_FALSE(o->writeImageUtf8(target.c_str(), log));
    Bytes after;
    ASSERT_TRUE(readFile(target, after));
    EXPECT_EQ(std::string(after.begin(), after.end()), "precious");
    delete o;
}

// Follows an embedded zip through adding, opening, replacing and removing. These calls change the
// executable on disk, so the test works on a copy of the shared fixture.
TEST_F(PeFixture, EmbeddedZipsAddOpenReplaceRemove)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string exe = path("embed.exe");
    ASSERT_EQ(run("cp " + path("x86_64.exe") + " " + exe), 0);
    ASSERT_TRUE(writeText(path("one.txt"), "first zip entry"));
    ASSERT_TRUE(writeText(path("two.txt"), "second zip entry"));
    // The old archives are removed first because zip adds to an existing file. a.zip gets two
    // entries and b.zip one, so the entry count alone tells later which archive was opened.
    ASSERT_EQ(run("cd " + s_dir + " && rm -f a.zip b.zip && zip -q a.zip one.txt two.txt && zip -q b.zip two.txt"),
              0);
    ZipHolder z;
    velmora::XString xe, name, za, zb, other;
    xe.setFromUtf8(exe.c_str());
    name.setFromUtf8("EMBZIP");
    za.setFromUtf8(path("a.zip").c_str());
    zb.setFromUtf8(path("b.zip").c_str());
    other.setFromUtf8("embzip");
    ASSERT_TRUE(z->AddEmbedded(xe, name, za)) << errorText(*z.z);
    ASSERT_TRUE(z->OpenEmbedded(xe, name)) << errorText(*z.z);
    ASSERT_EQ(z->get_NumEntries(), 2);
    for (int i = 0; i < 2; ++i) {
        EntryHolder e(z->GetEntryByIndex(i));
        bool ok = false;
        Bytes b = inflateEntry(e.e, ok);
        EXPECT_TRUE(ok);
        EXPECT_NE(std::string(b.begin(), b.end()).find("zip entry"), std::string::npos);
    }
    EXPECT_FALSE(z->OpenEmbedded(xe, other));
    EXPECT_NE(errorText(*z.z).find("Resource not found within EXE"), std::string::npos);
    ASSERT_TRUE(z->ReplaceEmbedded(xe, name, zb)) << errorText(*z.z);
    ASSERT_TRUE(z->OpenEmbedded(xe, name));
    // One entry shows that b.zip took the place of a.zip under the same name. The facts read next
    // make sure that the rewriting kept the image consistent and the overlay behind it.
    EXPECT_EQ(z->get_NumEntries(), 1);
    std::string facts = capture("/usr/bin/python3 " + path("check.py") + " " + exe);
    EXPECT_EQ(facts.substr(0, 3), "ok\n") << facts;
    EXPECT_NE(facts.find("overlay=OVERLAYDATA"), std::string::npos) << facts;
    ASSERT_TRUE(z->RemoveEmbedded(xe, name));
    EXPECT_FALSE(z->OpenEmbedded(xe, name));

    // Added twice: two resources of the name, the first one opens, removing drops both and
    // leaves the RCDATA type directory (with its old entry) in place.
    ASSERT_TRUE(z->AddEmbedded(xe, name, zb));
    ASSERT_TRUE(z->AddEmbedded(xe, name, za));
    ASSERT_TRUE(z->OpenEmbedded(xe, name));
    // zb, with one entry, was added before za, with two, so a count of 1 identifies the first
    // resource as the one opened.
    EXPECT_EQ(z->get_NumEntries(), 1);
    std::string list = capture("wrestool -l " + exe);
    size_t first = list.find("--name='EMBZIP'");
    ASSERT_NE(first, std::string::npos) << list;
    // Searching from one character behind the first hit finds a second listing of the name, which
    // proves that adding twice did not overwrite.
    EXPECT_NE(list.find("--name='EMBZIP'", first + 1), std::string::npos) << list;
    ASSERT_TRUE(z->RemoveEmbedded(xe, name));
    list = capture("wrestool -l " + exe);
    EXPECT_EQ(list.find("EMBZIP"), std::string::npos) << list;
    EXPECT_NE(list.find("--type=10 --name=2 "), std::string::npos) << list;
    // The running test program is an ELF file.
    EXPECT_FALSE(z->OpenMyEmbedded(name));
    EXPECT_NE(errorText(*z.z).find("ELF"), std::string::npos) << errorText(*z.z);
}

// Dialogs, the tree as XML and the type descriptions, checked against wrestool's extraction.
TEST_F(PeFixture, DialogsTreeXmlAndTypeDescriptions)
{
    LogNull log;
    std::unique_ptr<ExeImage> img(ExeImage::loadUtf8(path("x86_64.exe").c_str(), log));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->get_NumDialogs(), 2);
    Bytes raw;
    ASSERT_EQ(run("wrestool -x --raw --type=5 --name=100 -o " + path("dlg100.bin") + " " + path("x86_64.exe")), 0);
    ASSERT_TRUE(readFile(path("dlg100.bin"), raw));
    velmora::XString text, expect;
    ASSERT_TRUE(img->GetDialog(0, text));
    // The expected text takes the raw dialog bytes as UTF-16LE units and drops the last one. A
    // resource of 60 bytes, for example, would be compared as 29 units.
    expect.appendUtf16N_le(raw.data(), (unsigned)(raw.size() / 2 - 1));
    EXPECT_TRUE(text.equalsX(expect));
    // With two dialogs the valid indexes are 0 and 1, so 2 and -1 test both sides of the range.
    // The replacements below put the text of dialog 0 back, once by index and once by its resource
    // ID 100.
    EXPECT_FALSE(img->GetDialog(2, text));
    EXPECT_FALSE(img->GetDialog(-1, text));
    EXPECT_TRUE(img->ReplaceDialog(0, text));
    EXPECT_TRUE(img->ReplaceDialogById(100, text));

    velmora::ClsXml *x = velmora::ClsXml::createNewCls();
    img->resources()->buildXml(*x);
    StringBuffer xml;
    ASSERT_TRUE(x->getXml(true, xml, log));
    x->deleteSelf();
    std::string s = xml.getString();
    // The wanted pieces follow the levels of the tree: the root at level 0 with five types, the
    // dialog type at level 1 with two dialogs, and dialog 101 at level 2 with one language, whose
    // data sits at level 3.
    for (const char *want : {"<dir level=\"0\" nNamed=\"0\" nId=\"5\" id=\"0\">",
                             "<dir t=\"dialog\" level=\"1\" nNamed=\"0\" nId=\"2\" id=\"5\">",
                             "t=\"rcdata\"", "t=\"icon\"", "t=\"groupicon\"", "t=\"version\"",
                             "<dir level=\"2\" nNamed=\"0\" nId=\"1\" id=\"101\"><data level=\"3\"/>"})
        EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;

    const struct {
        int id;
        const char *text;
    } kTypes[] = {{1, "cursor"}, {5, "dialog"}, {10, "rcdata"}, {12, "groupcursor"}, {13, "unknown"},
                  {14, "groupicon"}, {16, "version"}, {24, "manifest"}, {25, "unknown"}, {0, "unknown"}};
    for (const auto &t : kTypes) {
        StringBuffer d;
        // Text put in beforehand shows that idToDescrip replaces the buffer's content. If it
        // appended, the first row would give "stalecursor".
        d.append("stale");
        velmora::ExeResource::idToDescrip(t.id, d);
        EXPECT_STREQ(d.getString(), t.text) << t.id;
    }
}

// The encrypted file-backed form stores the file's bytes, which wrestool extracts unchanged.
TEST_F(PeFixture, EncryptedNamedResourceStoresTheFile)
{
    LogNull log;
    std::unique_ptr<ExeImage> img(ExeImage::loadUtf8(path("i686.exe").c_str(), log));
    ASSERT_TRUE(img);
    ASSERT_TRUE(writeText(path("enc.bin"), "already encrypted bytes"));
    img->addEncryptedNamedResourceUtf8("SECRET", path("enc.bin").c_str(), "pw", 256, &log);
    // The image's icon operations: a missing group fails, group 0 takes the new file's images.
    EXPECT_FALSE(img->replaceIconUtf8(path("new.ico").c_str(), 3, log));
    ASSERT_TRUE(img->replaceIconUtf8(path("new.ico").c_str(), 0, log));
    std::vector<DataBuffer> icos;
    ASSERT_TRUE(img->extractIcons(icos));
    ASSERT_EQ(icos.size(), 1u);
    velmora::IconFile back;
    ASSERT_TRUE(back.loadIconData(icos[0]));
    EXPECT_EQ(back.getCount(), 2);
    std::string out = path("enc.exe");
    ASSERT_TRUE(img->writeImageUtf8(out.c_str(), log));
    EXPECT_EQ(capture("wrestool -x --raw --type=10 --name=SECRET " + out), "already encrypted bytes");
    EXPECT_NE(capture("wrestool -l " + out).find("--type=14 --name=201 --language=1033"), std::string::npos);
}

// Icon images as BMP files, the unattached icon node, and the two resource forms of icons.
TEST_F(PeFixture, IconAsBmpAddIconAndResourceForms)
{
    velmora::IconFile ico;
    ASSERT_TRUE(ico.loadIconUtf8(path("new.ico").c_str(), nullptr));
    ASSERT_EQ(ico.getCount(), 2);
    DataBuffer bmp;
    ASSERT_TRUE(ico.getIconAsBmp(1, bmp));
    ASSERT_TRUE(writeFile(path("i32.bmp"), Bytes(bmp.getData2(), bmp.getData2() + bmp.getSize())));
    // icotool stores a one-colour image at 1 bit per pixel: an 8-byte colour table (blue
    // first), pixels at 62, 32 rows of 4 bytes, 190 bytes padded to 192.
    std::string facts = capture("/usr/bin/python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
                                "print(b[:2], struct.unpack('<I',b[2:6])[0]==len(b), struct.unpack('<I',b[10:14])[0], "
                                "struct.unpack('<iiHH',b[18:30]), len(b), b[54:58].hex())\" " +
                                path("i32.bmp"));
    // The pixel offset 62 is the 14-byte file header, the 40-byte info header and the 8-byte
    // colour table. The colour ff000000 is pure blue because BMP colour tables store blue first,
    // and a32.png was made blue.
    EXPECT_EQ(facts, "b'BM' True 62 (32, 32, 1, 1) 192 ff000000\n");
    if (haveTool("file")) {
        EXPECT_NE(capture("file " + path("i32.bmp")).find("PC bitmap"), std::string::npos);
    }
    // Index 2 lies past the two images. The buffer still held the previous BMP, so its size of 0
    // shows that a failed call empties it.
    EXPECT_FALSE(ico.getIconAsBmp(2, bmp));
    EXPECT_EQ(bmp.getSize(), 0u);
    // A truncated icon file: the second image reaches past the end.
    DataBuffer cut;
    // Ten bytes less shorten the last image only. The directory at the front stays whole, which is
    // why loading succeeds and the damage shows when image 1 is asked for.
    cut.append(ico.bytes().getData2(), ico.bytes().getSize() - 10);
    velmora::IconFile bad;
    ASSERT_TRUE(bad.loadIconData(cut));
    EXPECT_TRUE(bad.getIconAsBmp(0, bmp));
    EXPECT_FALSE(bad.getIconAsBmp(1, bmp));

    // The new node is not part of a tree, so the test owns it. Image index 1 becomes resource ID
    // 2, one more than the index, with a single child for language 1033 that carries the image
    // bytes. An index past the last image gives null.
    std::unique_ptr<velmora::ExeResource> node(velmora::ExeResource::addIcon(1, ico));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->level(), 2);
    EXPECT_EQ(node->getID(), 2);
    ASSERT_EQ(node->numIdEntries(), 1);
    EXPECT_EQ(node->getIdEntry(0)->getID(), 1033);
    DataBuffer img1, leaf;
    ASSERT_TRUE(ico.getIconData(1, img1));
    node->getIdEntry(0)->getRawData(leaf);
    EXPECT_TRUE(leaf.equals(img1));
    EXPECT_EQ(velmora::ExeResource::addIcon(2, ico), nullptr);

    // The fixture's group names icon 1, a 16x16 one-colour image; compared with wrestool's extraction.
    Bytes grp;
    ASSERT_EQ(run("wrestool -x --raw --type=14 -o " + path("grp.bin") + " " + path("x86_64.exe")), 0);
    ASSERT_TRUE(readFile(path("grp.bin"), grp));
    DataBuffer gd;
    gd.append(grp.data(), (unsigned)grp.size());
    velmora::IconGroupInExe g;
    ASSERT_TRUE(g.setFromRawData(gd));
    EXPECT_EQ(g.get_Type(), 1);
    ASSERT_EQ(g.get_Count(), 1);
    EXPECT_EQ(g.getWidth2(0), 16);
    EXPECT_EQ(g.getHeight2(0), 16);
    EXPECT_EQ(g.getBitCount2(0), 1);
    EXPECT_EQ(g.getId2(0), 1);
    // In the raw group a 6-byte header comes before the entries, and the image size stands 8 bytes
    // into an entry. Reading its two low bytes is enough for the small 16x16 image.
    EXPECT_EQ(g.getBytesInRes2(0), (int)(grp[6 + 8] | grp[6 + 9] << 8));
    EXPECT_EQ(g.getWidth2(1), 0);
    g.setId2(0, 7);
    // There is one entry, so index 1 is out of range. The write must be ignored and leave the ID 7
    // set just before in entry 0.
    g.setId2(1, 9);
    EXPECT_EQ(g.getId2(0), 7);
    velmora::IconGroupInExe empty;
    EXPECT_EQ(empty.get_Count(), 0);
    EXPECT_EQ(empty.getId2(0), 0);

    Bytes ic;
    ASSERT_EQ(run("wrestool -x --raw --type=3 --name=1 -o " + path("ic1.bin") + " " + path("x86_64.exe")), 0);
    ASSERT_TRUE(readFile(path("ic1.bin"), ic));
    DataBuffer icd;
    icd.append(ic.data(), (unsigned)ic.size());
    velmora::IconInExe one;
    int w = 0, h = 0, b = 0;
    // An icon without data has to report failure here; after loading, the same call fills in 16,
    // 16 and 1.
    EXPECT_FALSE(one.getIconInfo(w, h, b));
    ASSERT_TRUE(one.loadIconData(1, icd));
    EXPECT_EQ(one.getId(), 1);
    ASSERT_TRUE(one.getIconInfo(w, h, b));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(b, 1);
}

// The public handle stores zip bytes from memory as a resource that opens again.
TEST_F(PeFixture, HandleAddsEmbeddedZipFromMemory)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string exe = path("mem.exe");
    ASSERT_EQ(run("cp " + path("x86_64.exe") + " " + exe), 0);
    ASSERT_TRUE(writeText(path("m.txt"), "from memory"));
    ASSERT_EQ(run("cd " + s_dir + " && rm -f m.zip && zip -q m.zip m.txt"), 0);
    Bytes zb;
    ASSERT_TRUE(readFile(path("m.zip"), zb));
    VmByteData bytes;
    bytes.append2(zb.data(), (unsigned)zb.size());
    VmZip zip;
    ASSERT_TRUE(zip.AddEmbeddedFromMemory(exe.c_str(), "MEMZIP", bytes)) << zip.lastErrorText();
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    ASSERT_TRUE(zip.OpenEmbedded(exe.c_str(), "MEMZIP")) << zip.lastErrorText();
    EXPECT_EQ(zip.get_NumEntries(), 1);
    // wrestool has to give back exactly the bytes of m.zip, so the zip was stored without any
    // change. The failing call on a missing executable then shows that the success flag set
    // earlier is cleared.
    EXPECT_EQ(capture("wrestool -x --raw --type=10 --name=MEMZIP " + exe), std::string(zb.begin(), zb.end()));
    EXPECT_FALSE(zip.AddEmbeddedFromMemory("/nonexistent/x.exe", "MEMZIP", bytes));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
}

// Writes the loader's fuzz seeds when VELMORA_WRITE_SEEDS names their directory.
TEST_F(PeFixture, WritesFuzzSeedsWhenAsked)
{
    // Without the variable the test does nothing and passes. With it, the two fixtures are copied
    // under the names pe64 and pe32, one for each header layout.
    if (const char *dir = getenv("VELMORA_WRITE_SEEDS")) {
        run(std::string("cp ") + path("x86_64.exe") + " " + dir + "/pe64");
        run(std::string("cp ") + path("i686.exe") + " " + dir + "/pe32");
    }
}

// A plain test without the fixture, so the seeds are replayed even where the cross compilers and
// icon tools are missing.
TEST(PeImageFuzz, SeedsAndMutationsLoadCleanly)
{
    replayFuzzSeeds("peimage", 2, 200, vmfuzz::checkPeImageLoad);
}

// The public handle: the running program (an ELF file here) has no resources to open.
TEST(VmZipEmbedded, OpenMyEmbeddedFailsWithAClearReasonOnElf)
{
    // The first two texts come from the same failed call: the log holds the general failure as
    // well as the reason behind it. The missing file below must fail with a text of its own.
    VmZip zip;
    EXPECT_FALSE(zip.OpenMyEmbedded("ANY"));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_NE(nullptr, strstr(zip.lastErrorText(), "not a Windows executable"));
    EXPECT_NE(nullptr, strstr(zip.lastErrorText(), "Failed to open my EXE"));
    EXPECT_FALSE(zip.OpenEmbedded("/nonexistent/x.exe", "ANY"));
    EXPECT_NE(nullptr, strstr(zip.lastErrorText(), "Failed to open EXE"));
}
