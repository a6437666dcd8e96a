// UTF-7 (RFC 2152) and IMAP modified UTF-7 (RFC 3501 section 5.1.3): the RFC examples,
// Python's utf-7 codec as the peer in both directions, and the RFC 3501 rules as a Python
// reference for the IMAP form.
#include <gtest/gtest.h>

#include "EncTestUtil.h"
#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace enctest;

namespace {

std::string dbStr(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }

std::u16string u16(const std::string &utf8)
{
    DataBuffer db;
    _vmUtf::utf8ToUtf16_xe(u8(utf8), (unsigned)utf8.size(), db);
    return std::u16string((const char16_t *)db.getData2(), db.getSize() / 2);
}

std::string utf8Of(const std::u16string &s)
{
    DataBuffer db;
    _vmUtf::utf16XeToUtf8((const unsigned char *)s.data(), (unsigned)s.size(), db);
    return dbStr(db);
}

std::string encode(const std::u16string &s, bool imap)
{
    DataBuffer in, out;
    in.append(s.data(), (unsigned)s.size() * 2);
    EXPECT_TRUE(imap ? _vmUtf::ImapUtf16XEToUtf7(in, out) : _vmUtf::Utf16XEToUtf7(in, out));
    return dbStr(out);
}

std::u16string decode(const std::string &t, bool imap, bool *ok = nullptr)
{
    DataBuffer in, out;
    in.append(t.data(), (unsigned)t.size());
    bool r = imap ? _vmUtf::ImapUtf7ToUtf16_xe(in, out) : _vmUtf::Utf7ToUtf16_xe(in, out);
    if (ok) *ok = r;
    EXPECT_EQ(dbStr(in), t);   // the input is left as it was
    return std::u16string((const char16_t *)out.getData2(), out.getSize() / 2);
}

std::string enc7(const std::string &utf8) { return encode(u16(utf8), false); }
std::string dec7(const std::string &t, bool *ok = nullptr) { return utf8Of(decode(t, false, ok)); }

// Random text: ASCII of every class (direct, optional direct, "+", "&", controls) mixed with
// BMP and supplementary characters.
std::u16string randomText(std::mt19937 &rng, size_t n)
{
    std::u16string s;
    while (s.size() < n) {
        switch (rng() % 5) {
        case 0:
        case 1: s += (char16_t)(0x20 + rng() % 0x5F); break;
        case 2: s += (char16_t)("+&-\t\r\n~\\!"[rng() % 9]); break;
        case 3: {
            char16_t c = (char16_t)(0xA0 + rng() % 0xD000);
            s += c;
            break;
        }
        default: {
            uint32_t c = 0x10000 + rng() % 0xFFFFF;
            s += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
            s += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
            break;
        }
        }
    }
    return s;
}

} // namespace

TEST(Utf7, EncoderRules)
{
    EXPECT_EQ(enc7("A+B"), "A+-B");
    EXPECT_EQ(enc7("Hi Mom -\xE2\x98\xBA-!"), "Hi Mom -+Jjo--+ACE-");
    EXPECT_EQ(enc7("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), "+ZeVnLIqe-");
    EXPECT_EQ(enc7("Item 3 is \xC2\xA3" "1."), "Item 3 is +AKM-1.");
    EXPECT_EQ(enc7("\xEF\xBB\xBF" "a"), "a");   // a leading U+FEFF is skipped
    EXPECT_EQ(enc7("\xEF\xBB\xBF"), "");
    EXPECT_EQ(enc7(""), "");
    EXPECT_EQ(enc7("\xC2\xA3+"), "+AKMAKw-");   // "+" inside a run is encoded
    EXPECT_EQ(enc7("a\tb\r\n"), "a\tb\r\n");
}

TEST(Utf7, Rfc2152Examples)
{
    bool ok;
    EXPECT_EQ(dec7("A+ImIDkQ.", &ok), "A\xE2\x89\xA2\xCE\x91.");
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec7("Hi Mom -+Jjo--!", &ok), "Hi Mom -\xE2\x98\xBA-!");
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec7("+ZeVnLIqe-", &ok), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_EQ(dec7("Item 3 is +AKM-1."), "Item 3 is \xC2\xA3" "1.");
}

TEST(Utf7, DecoderEdgeCases)
{
    bool ok;
    EXPECT_EQ(dec7("+AGEAYgBj-", &ok), "abc");
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec7("+AGEAYgBj", &ok), "abc");
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec7("+-", &ok), "+");
    EXPECT_TRUE(ok);
    EXPECT_EQ(dec7("+AG", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(dec7(std::string("a\0b", 3), &ok), "ab");
    EXPECT_TRUE(ok);
    // A byte above 0x7F becomes a unit of its value and the result is false.
    std::u16string u = decode("a\xE9", false, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(u, std::u16string(u"a\u00E9"));
    // A run closed by a non-alphabet byte other than "-": that byte is ordinary text.
    EXPECT_EQ(dec7("+AKM.x"), "\xC2\xA3.x");
}

TEST(Utf7, AgreesWithPython)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    std::mt19937 rng(43);
    for (int round = 0; round < 20; ++round) {
        std::u16string text = randomText(rng, 1 + rng() % 400);
        std::string utf8 = utf8Of(text);
        // Python decodes what we encode ...
        std::string ours = encode(text, false);
        std::string pyBack = python("import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-7').encode('utf-8'))", ours);
        EXPECT_EQ(pyBack, utf8) << ours;
        // ... and we decode what Python encodes.
        std::string pyEnc = python("import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('utf-7'))", utf8);
        bool ok;
        EXPECT_EQ(decode(pyEnc, false, &ok), text) << pyEnc;
        EXPECT_TRUE(ok);
    }
}

// ---------------------------------------------------------------- IMAP

TEST(ImapUtf7, Rfc3501Rules)
{
    const std::string mailbox = "~peter/mail/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE5\x8F\xB0\xE5\x8C\x97";
    EXPECT_EQ(encode(u16(mailbox), true), "~peter/mail/&ZeVnLIqe-/&U,BTFw-");
    bool ok;
    EXPECT_EQ(utf8Of(decode("~peter/mail/&ZeVnLIqe-/&U,BTFw-", true, &ok)), mailbox);
    EXPECT_TRUE(ok);
    EXPECT_EQ(encode(u"&", true), "&-");
    EXPECT_EQ(encode(u"a&b", true), "a&-b");
    EXPECT_EQ(encode(u"\u00E9&\u00E9", true), "&AOk-&-&AOk-");
    EXPECT_EQ(utf8Of(decode("&-", true)), "&");
    // Every printable ASCII character but "&" stands for itself; controls are encoded.
    std::u16string printable;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        if (c != '&') printable += c;
    EXPECT_EQ(encode(printable, true), utf8Of(printable));
    EXPECT_EQ(encode(u"a\tb", true), "a&AAk-b");
    EXPECT_EQ(encode(u"\r\n", true), "&AA0ACg-");
}

TEST(ImapUtf7, AgreesWithRfc3501Reference)
{
    if (!haveTool(kPython)) VM_SKIP(package) << "python3 missing";
    // The RFC 3501 encoding written directly in Python: printable ASCII but "&" as itself,
    // "&" as "&-", other runs as "&" + base64 of UTF-16BE with "," for "/" and no "=" + "-".
    const char *ref =
        "import sys,base64\n"
        "s=sys.stdin.buffer.read().decode('utf-8'); out=[]; run=''\n"
        "def flush():\n"
        "  global run\n"
        "  if run: out.append('&'+base64.b64encode(run.encode('utf-16-be')).decode().rstrip('=').replace('/',',')+'-'); run=''\n"
        "for ch in s:\n"
        "  if 0x20<=ord(ch)<=0x7e:\n"
        "    flush(); out.append('&-' if ch=='&' else ch)\n"
        "  else: run+=ch\n"
        "flush(); sys.stdout.write(''.join(out))\n";
    std::mt19937 rng(47);
    for (int round = 0; round < 20; ++round) {
        std::u16string text = randomText(rng, 1 + rng() % 300);
        if (!text.empty() && text[0] == 0xFEFF) text[0] = 'x';
        std::string utf8 = utf8Of(text);
        std::string expect = python(ref, utf8);
        EXPECT_EQ(encode(text, true), expect);
        bool ok;
        EXPECT_EQ(decode(expect, true, &ok), text);
        EXPECT_TRUE(ok);
    }
}
