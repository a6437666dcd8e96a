// Every certificate of the system CA bundle and of the cryptography test vectors decodes with
// both decoders and re-encodes byte for byte; DER -> XML form -> DER gives the same bytes;
// the node tree's layout (offsets, depths, header and content lengths, classes and tags)
// equals what openssl asn1parse and dumpasn1 show for the same file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Asn1TestUtil.h"
#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "encoding/ContentCoding.h"
#include "foundation/ExtPtrArray.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace asn1test;

namespace {

// Gathers DER documents from the system's CA directories and from this vectors directory into one
// list, which is loaded on first use and shared by the tests. The round-trip tests decode a
// document and compare the bytes it encodes back to. The layout tests write it to a temporary
// file, run an external tool on that file and compare the tool's listing with our tree row by row.
// Apart from the count test, they pass over documents whose first element does not span all the
// bytes. A test that had nothing to check reports a skip, since a plain pass would hide an empty
// corpus.
const char *kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/x509";

// The name is shown in failure messages and is also what refusedByItemDecoder searches, so it has
// to keep the file's path.
struct Doc {
    std::string name;
    Bytes der;
};

bool isDir(const std::string &p)
{
    struct stat st;
    // Links are followed, so a link to a directory counts as one. A failed stat gives false, which
    // makes listFiles return a dangling link as a file; addDocs then drops it when the read fails.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory that is missing or unreadable gives an empty list, so a package that is not
// installed makes the corpus smaller without failing anything.
std::vector<std::string> listFiles(const std::string &dir, bool recurse)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        // This drops "." and "..", without which the recursion would walk back into the same
        // directories; hidden files go with them.
        if (e->d_name[0] == '.')
            continue;
        std::string p = dir + "/" + e->d_name;
        if (isDir(p)) {
            if (recurse) {
                std::vector<std::string> sub = listFiles(p, true);
                out.insert(out.end(), sub.begin(), sub.end());
            }
        } else {
            out.push_back(p);
        }
    }
    closedir(d);
    // The order of readdir is unspecified; sorting gives the same document order on each run over
    // the same files.
    std::sort(out.begin(), out.end());
    return out;
}

// Every PEM block of the file (any label), or the file itself when it holds none.
void addDocs(const std::string &path, std::vector<Doc> &docs)
{
    Bytes data;
    if (!readFile(path, data) || data.empty())
        return;
    // Built from a range, not from a C string, so a zero byte in a binary file does not cut the
    // search short.
    std::string text(data.begin(), data.end());
    size_t pos = 0;
    int k = 0;
    bool any = false;
    while ((pos = text.find("-----BEGIN ", pos)) != std::string::npos) {
        size_t bodyStart = text.find('\n', pos);
        size_t end = text.find("-----END ", pos);
        // A block without a line break after its label or without an end marker ends the scan;
        // blocks found earlier are kept.
        if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart)
            break;
        std::string body = text.substr(bodyStart + 1, end - bodyStart - 1);
        // 9 is the length of "-----END ". Moving on before the checks below matters, because each
        // "continue" would otherwise find the same block again.
        pos = end + 9;
        // Base64 has no colon, so one in the body means header lines that would spoil the
        // decoding.
        if (body.find(':') != std::string::npos)
            continue;  // encrypted PEM headers
        DataBuffer der;
        ContentCoding::decodeBase64ToDb(body.c_str(), (unsigned)body.size(), der);
        // Two octets, a tag and a length, are the least an element can have.
        if (der.getSize() < 2)
            continue;
        Doc d;
        // The counter moves only for blocks that are kept: the first is "path#0", and a skipped
        // block leaves no gap.
        d.name = path + "#" + std::to_string(k++);
        d.der.assign(der.getData2(), der.getData2() + der.getSize());
        docs.push_back(d);
        any = true;
    }
    // 0x30 is the tag octet of a SEQUENCE, the outer element of a certificate. The test keeps most
    // text files without PEM blocks out; data[0] exists because empty files returned earlier.
    if (!any && data[0] == 0x30) {
        Doc d;
        d.name = path;
        d.der = data;
        docs.push_back(d);
    }
}

// Returns a reference to the one static list, so callers must not change it. The same certificate
// can occur more than once, as the directories overlap and duplicates are not removed.
std::vector<Doc> &corpus()
{
    static std::vector<Doc> docs;
    static bool loaded = false;
    if (loaded)
        return docs;
    // A separate flag, not an emptiness check, so that a machine without certificates is not
    // scanned again by each test.
    loaded = true;
    // Only names ending in ".pem" are taken here. The size check comes first because size() - 4
    // would wrap around for a shorter string.
    for (const std::string &f : listFiles("/etc/ssl/certs", false))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pem") == 0)
            addDocs(f, docs);
    for (const std::string &f : listFiles("/usr/share/ca-certificates", true))
        addDocs(f, docs);
    for (const std::string &f : listFiles(kVectors, false))
        addDocs(f, docs);
    // The vectors directory itself is listed without recursion, so a new subdirectory has to be
    // named here to be covered.
    for (const char *sub : {"custom", "ed25519", "ed448", "requests", "ocsp"})
        for (const std::string &f : listFiles(std::string(kVectors) + "/" + sub, false))
            addDocs(f, docs);
    for (const std::string &f : listFiles(std::string(kVectors) + "/PKITS_data/certs", false))
        addDocs(f, docs);
    return docs;
}

// The element size at the start of the bytes (definite lengths), or 0.
size_t firstElementSize(const Bytes &b)
{
    // For 30 03 02 01 05 the header takes 2 octets and the content 3, giving 5. A header that does
    // not parse and an indefinite length both give 0, as neither states a size.
    unsigned tag, cls, len, hdr, used;
    bool cons, indef, eoc;
    LogNull log;
    if (!Der::parseAsnHeader(b.data(), (unsigned)b.size(), tag, cls, cons, len, hdr, indef, eoc, used, log) || indef)
        return 0;
    // The cast comes before the addition so that, with a 64-bit size_t, a length close to 4 GiB
    // does not wrap to a small sum.
    return (size_t)hdr + len;
}

// Certificates that the item decoder refuses on purpose: a UTF8String that is not UTF-8.
bool refusedByItemDecoder(const Doc &d)
{
    return d.name.find("invalid_utf8_common_name") != std::string::npos;
}

bool isStrictDer(const Doc &d)
{
    // Files that are deliberately not DER: their first element must still span the file.
    return firstElementSize(d.der) == d.der.size();
}

// One row per element, a parent before its children, so two listings can be compared by index. The
// root has depth 0. Rows from dumpasn1 hold filler in the header length, constructed flag, class
// and tag.
struct Layout {
    unsigned offset, depth, hl, len;
    bool cons;
    int cls;  // -1: not compared
    int tag;
};

// Our node tree as (offset, depth, header length, content length, constructed, class, tag).
void walk(Asn1 *n, unsigned offset, unsigned depth, std::vector<Layout> &out)
{
    DataBuffer enc;
    LogNull log;
    // The definite-length form is measured, so the sizes and offsets are those of the re-encoding,
    // not positions remembered from the input. Each level encodes its subtree again, which costs
    // time on deep trees.
    n->EncodeToDer(enc, false, log);
    unsigned content = 0;
    if (n->isPrimitive()) {
        content = n->getContentLen();
    } else {
        for (int i = 0; i < n->numAsnParts(); ++i) {
            DataBuffer c;
            n->getAsnPart(i)->EncodeToDer(c, false, log);
            content += c.getSize();
        }
    }
    // The header length is what the content leaves over: 3003020105 has 5 octets, its child 3, so
    // the header has 2 and the child starts at offset 2.
    unsigned hl = enc.getSize() - content;
    // Must be stored before the children are walked: the tools list parents first, and the loop
    // below relies on it.
    out.push_back(Layout{offset, depth, hl, content, n->isConstructed(), (int)n->getTagClass(), (int)n->getTag()});
    unsigned child = offset + hl;
    for (int i = 0; i < n->numAsnParts(); ++i) {
        Asn1 *c = n->getAsnPart(i);
        // The child's own row lands at this index, with its descendants after it. An index is kept
        // because a reference could dangle when the vector grows.
        size_t before = out.size();
        walk(c, child, depth + 1, out);
        // Header plus content is the child's full size, which puts the next sibling right behind
        // it.
        child += out[before].hl + out[before].len;
    }
}

// A failed decode gives an empty list, which the layout tests catch with an assertion before they
// compare anything.
std::vector<Layout> ourLayout(const Doc &d)
{
    std::vector<Layout> out;
    LogNull log;
    unsigned consumed = 0;
    Asn1 *node = Asn1::DecodeToAsn(d.der.data(), (unsigned)d.der.size(), consumed, log);
    if (node) {
        walk(node, 0, 0, out);
        // Gives up the root's reference once the rows, which are plain numbers, no longer need the
        // tree.
        node->decRefCount();
    }
    return out;
}

std::string listOf(const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &s : names)
        list += s + "\n";
    return list;
}

// Turns a type name into its tag number and sets the class. An unknown name gives -1 for both, a
// value no real class or tag has.
int opensslTag(const std::string &name, int &cls)
{
    static const std::map<std::string, int> names = {
        {"BOOLEAN", 1}, {"INTEGER", 2}, {"BIT STRING", 3}, {"OCTET STRING", 4}, {"NULL", 5}, {"OBJECT", 6},
        {"ENUMERATED", 10}, {"UTF8STRING", 12}, {"SEQUENCE", 16}, {"SET", 17}, {"NUMERICSTRING", 18},
        {"PRINTABLESTRING", 19}, {"T61STRING", 20}, {"IA5STRING", 22}, {"UTCTIME", 23}, {"GENERALIZEDTIME", 24},
        {"VISIBLESTRING", 26}, {"GENERALSTRING", 27}, {"UNIVERSALSTRING", 28}, {"BMPSTRING", 30}};
    auto it = names.find(name);
    if (it != names.end()) {
        cls = 0;
        return it->second;
    }
    // The position in this array is the class number: 0 universal, 1 application, 2
    // context-specific, 3 private. For "cont [ 0 ]" the class is 2, and atoi skips the blank after
    // the six-character prefix and returns 0.
    static const char *const prefixes[4] = {"univ [", "appl [", "cont [", "priv ["};
    for (int c = 0; c < 4; ++c)
        if (name.compare(0, 6, prefixes[c]) == 0) {
            cls = c;
            return atoi(name.c_str() + 6);
        }
    cls = -1;
    return -1;
}

std::vector<Layout> opensslLayout(const std::string &file)
{
    std::vector<Layout> out;
    Bytes text = runCapture("openssl asn1parse -inform DER -i -in " + file + " 2>/dev/null");
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(in, line)) {
        unsigned off, d, hl, l;
        char kind[8];
        int used = 0;
        // A line such as "4:d=1  hl=2 l=   1 prim: INTEGER" gives offset 4, depth 1, header 2,
        // length 1 and "prim". The %n is not counted in the result, so five means a full match;
        // other lines are passed over.
        if (sscanf(line.c_str(), " %u:d=%u hl=%u l=%u %4s%n", &off, &d, &hl, &l, kind, &used) < 5)
            continue;
        std::string rest = line.substr((size_t)used);
        size_t a = rest.find_first_not_of(' ');
        size_t colon = rest.find(':');
        std::string name = rest.substr(a == std::string::npos ? 0 : a, colon == std::string::npos ? std::string::npos : colon - a);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        Layout L{off, d, hl, l, strncmp(kind, "cons", 4) == 0, -1, -1};
        L.tag = opensslTag(name, L.cls);
        out.push_back(L);
    }
    return out;
}

std::vector<Layout> dumpasn1Layout(const std::string &file)
{
    std::vector<Layout> out;
    Bytes text = runCapture("dumpasn1 -e -z " + file + " 2>/dev/null");
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(in, line)) {
        unsigned off, l;
        int used = 0;
        // sscanf returns 2 even when the colon after the numbers is missing; %n is then not
        // reached and "used" stays 0, which is why both are checked.
        if (sscanf(line.c_str(), " %u %u:%n", &off, &l, &used) < 2 || used == 0)
            continue;
        size_t spaces = line.find_first_not_of(' ', (size_t)used);
        if (spaces == std::string::npos)
            continue;
        // One blank follows the colon, then two per level: three blanks give (3 - 1) / 2 = depth
        // 1.
        unsigned depth = (unsigned)((spaces - (size_t)used - 1) / 2);
        out.push_back(Layout{off, depth, 0, l, false, -1, -1});
    }
    return out;
}

// The process id keeps parallel test processes apart. Within one process the path stays the same,
// so each document replaces the one before it.
std::string tempPath()
{
    static std::string p = "/tmp/asn1-corpus-" + std::to_string(getpid()) + ".der";
    return p;
}

bool writeTemp(const Bytes &b)
{
    FILE *f = fopen(tempPath().c_str(), "wb");
    if (!f)
        return false;
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return true;
}

} // namespace

// Counts documents before the isStrictDer filter, so this guards the search for files, not what
// the other tests cover.
TEST(Corpus, HasTheCertificates)
{
    std::vector<Doc> &docs = corpus();
    if (docs.empty())
        VM_SKIP(package) << "no CA bundle and no cryptography vectors installed";
    EXPECT_GT(docs.size(), 500u);
}

TEST(Corpus, NodeTreeDecodesAndReencodesByteForByte)
{
    int n = 0;
    for (const Doc &d : corpus()) {
        if (!isStrictDer(d))
            continue;
        LogNull log;
        unsigned consumed = 0;
        Asn1 *node = Asn1::DecodeToAsn(d.der.data(), (unsigned)d.der.size(), consumed, log);
        ASSERT_TRUE(node) << d.name;
        Asn1Releaser rel(node);
        EXPECT_EQ(consumed, d.der.size()) << d.name;
        DataBuffer out;
        ASSERT_TRUE(node->EncodeToDer(out, true, log)) << d.name;
        // Compared as hex so that a failure prints both encodings along with the document's name.
        EXPECT_EQ(hexOf(out), hexOf(d.der)) << d.name;
        // The one-step decoding with inner decoding on demand gives the same bytes.
        Asn1 *step = Asn1::DecodeToAsn_1Step(d.der.data(), (unsigned)d.der.size(), log);
        ASSERT_TRUE(step) << d.name;
        Asn1Releaser rel2(step);
        DataBuffer out2;
        ASSERT_TRUE(step->EncodeToDer(out2, true, log));
        EXPECT_TRUE(out2.equals(out)) << d.name;
        ++n;
    }
    if (n == 0)
        VM_SKIP(package) << "no certificates";
}

// Differing documents are collected and reported together at the end, so one run shows the full
// list; a failed decode still stops the test at once.
TEST(Corpus, ItemTreeDecodesAndReencodesByteForByte)
{
    int n = 0, same = 0;
    std::vector<std::string> differ;
    for (const Doc &d : corpus()) {
        if (!isStrictDer(d))
            continue;
        // The log is captured here because the refused document has to be recognised by its error
        // line.
        CaptureLog log;
        unsigned consumed = 0;
        AsnItem *item = Der::DecodeAsn(d.der.data(), (unsigned)d.der.size(), consumed, log);
        ASSERT_TRUE(item) << d.name << "\n" << log.m_text;
        ObjectOwner own(item);
        EXPECT_EQ(consumed, d.der.size()) << d.name << "\n" << log.m_text;
        DataBuffer out;
        ASSERT_TRUE(Der::EncodeAsn(*item, out)) << d.name;
        ++n;
        // This case is tested first: decoding still returns a tree for such a document, but with
        // an error logged and with bytes that differ from the input.
        if (refusedByItemDecoder(d)) {
            EXPECT_TRUE(log.has("E:Invalid ASN.1 - cannot decode UTF-8 string.")) << d.name;
            EXPECT_FALSE(out.equals2(d.der.data(), (unsigned)d.der.size()));
        } else if (hexOf(out) == hexOf(d.der)) {
            ++same;
        } else {
            differ.push_back(d.name);
        }
    }
    if (n == 0)
        VM_SKIP(package) << "no certificates";
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << n << " differ:\n" << listOf(differ);
}

TEST(Corpus, XmlFormRoundTripsByteForByte)
{
    int n = 0;
    std::vector<std::string> differ;
    for (const Doc &d : corpus()) {
        if (!isStrictDer(d))
            continue;
        CaptureLog log;
        DataBuffer der;
        der.append(d.der.data(), (unsigned)d.der.size());
        StringBuffer xml;
        ASSERT_TRUE(Der::der_to_xml(der, false, false, xml, nullptr, log)) << d.name << log.m_text;
        DataBuffer back;
        ASSERT_TRUE(Der::xmlStrToDer(xml, back, log)) << d.name << log.m_text;
        ++n;
        // The refused document may differ here without being listed, since its bad string does not
        // survive decoding.
        if (!back.equals(der) && !refusedByItemDecoder(d))
            differ.push_back(d.name);
    }
    if (n == 0)
        VM_SKIP(package) << "no certificates";
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << n << " differ:\n" << listOf(differ);
}

TEST(Corpus, LayoutEqualsOpensslAsn1parse)
{
    if (!toolAvailable("openssl"))
        VM_SKIP(package) << "openssl not installed";
    int n = 0;
    for (const Doc &d : corpus()) {
        // The order matters: a document that is not strict is rejected before it is written, and
        // the tool below reads whatever writeTemp stored last.
        if (!isStrictDer(d) || !writeTemp(d.der))
            continue;
        std::vector<Layout> ours = ourLayout(d);
        ASSERT_FALSE(ours.empty()) << d.name;
        std::vector<Layout> theirs = opensslLayout(tempPath());
        ASSERT_FALSE(theirs.empty()) << d.name;
        // Equal sizes are required before the loop, which indexes both lists with the same i.
        ASSERT_EQ(ours.size(), theirs.size()) << d.name;
        for (size_t i = 0; i < ours.size(); ++i) {
            const Layout &a = ours[i], &b = theirs[i];
            // This one stops the test, as rows after a wrong offset no longer describe the same
            // elements; the other fields are reported and the loop goes on.
            ASSERT_EQ(a.offset, b.offset) << d.name << " #" << i;
            EXPECT_EQ(a.depth, b.depth) << d.name << " @" << a.offset;
            EXPECT_EQ(a.hl, b.hl) << d.name << " @" << a.offset;
            EXPECT_EQ(a.len, b.len) << d.name << " @" << a.offset;
            EXPECT_EQ(a.cons, b.cons) << d.name << " @" << a.offset;
            if (b.cls >= 0) {
                EXPECT_EQ(a.cls, b.cls) << d.name << " @" << a.offset;
                EXPECT_EQ(a.tag, b.tag) << d.name << " @" << a.offset;
            }
        }
        ++n;
    }
    unlink(tempPath().c_str());
    if (n == 0)
        VM_SKIP(package) << "no certificates";
}

TEST(Corpus, LayoutEqualsDumpasn1)
{
    if (!toolAvailable("dumpasn1"))
        VM_SKIP(package) << "dumpasn1 not installed";
    int n = 0;
    std::vector<std::string> skipped;
    for (const Doc &d : corpus()) {
        if (!isStrictDer(d) || !writeTemp(d.der))
            continue;
        std::vector<Layout> ours = ourLayout(d);
        ASSERT_FALSE(ours.empty()) << d.name;
        std::vector<Layout> theirs = dumpasn1Layout(tempPath());
        // A listing that is cut short cannot be matched by index, so the document is set aside and
        // counted.
        if (theirs.size() != ours.size()) {
            skipped.push_back(d.name);  // dumpasn1 stops at what it considers an error
            continue;
        }
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].offset, theirs[i].offset) << d.name << " #" << i;
            EXPECT_EQ(ours[i].len, theirs[i].len) << d.name << " #" << i;
            EXPECT_EQ(ours[i].depth, theirs[i].depth) << d.name << " #" << i;
        }
        ++n;
    }
    unlink(tempPath().c_str());
    if (n == 0)
        VM_SKIP(package) << "no certificates";
    // Keeps the test from passing on a handful of documents when the tool rejects the rest.
    EXPECT_GT(n, 400);
    // dumpasn1 stops at the UTF8String that is not UTF-8 (invalid_utf8_common_name).
    EXPECT_LE(skipped.size(), 1u) << listOf(skipped);
}
