// Random and truncated inputs through the entity decoders, the JSON decoder, the
// percent-encoders and the text scanner: nothing may crash or read out of bounds (run under
// the sanitizers), and the invariants of each operation must hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

// Bytes drawn mostly from the characters these parsers react to.
std::string randomText(std::mt19937 &rng, size_t maxLen)
{
    static const char alphabet[] = "&#x;0123456789aAfFlgtmpquo\"'<>\\/u[](){}%\x1b$B(\xC3\xA9\xE4\xF0\x80 \t\r\n";
    size_t n = rng() % (maxLen + 1);
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (rng() % 16 == 0) s += (char)(rng() & 0xFF);
        else s += alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    return s;
}

StringBuffer make(const std::string &s)
{
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

TEST(TextRobustness, DecodersAndEncoders)
{
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 3000; iter++) {
        std::string t = randomText(rng, 64);
        StringBuffer a = make(t), b = make(t), c = make(t), d = make(t);
        a.decodeAllXmlSpecialIso();
        b.decodeAllXmlSpecialUtf8();
        c.decodeXMLSpecial();
        d.decodePreDefinedXmlEntities(rng() % 8);
        for (StringBuffer *x : {&a, &b, &c, &d}) ASSERT_FALSE(x->isNonTerminated());

        // Encoding then decoding the five XML specials gives the text back.
        StringBuffer e = make(t);
        e.encodePreDefinedXmlEntities(0);
        e.decodeXMLSpecial();
        EXPECT_EQ(std::string(e.getString(), e.getSize()), std::string(make(t).getString(), make(t).getSize()));

        StringBuffer out;
        EXPECT_TRUE(StringBuffer::jsonDecode(t.data(), (unsigned)t.size(), out));
        StringBuffer j = make(t);
        EXPECT_TRUE(j.jsonEscape());
        StringBuffer back;
        StringBuffer::jsonDecode(j.getString(), j.getSize(), back);
        EXPECT_EQ(std::string(back.getString(), back.getSize()), std::string(make(t).getString(), make(t).getSize()));

        StringBuffer p = make(t);
        p.nonAwsNormalizeAllQueryParams();
        for (unsigned i = 0; i < p.getSize(); i++) ASSERT_GE((unsigned char)p.charAt(i), 0x21u);

        StringBuffer iso = make(t);
        ExtPtrArraySb runs;
        runs.m_ownsObjects = true;
        std::string before(iso.getString(), iso.getSize());
        iso.iso2022Replace(runs);
        iso.iso2022Restore(runs);
        if (before.find("VM_ISO2022_") == std::string::npos) {
            EXPECT_EQ(std::string(iso.getString(), iso.getSize()), before);
        }

        StringBuffer html = make(t);
        html.autoLinkUrls();
        StringBuffer aw = make(t);
        aw.encodeAllXmlSpecial();
        aw.decodeAllXmlSpecialIso();
        aw.toCRLF();
        aw.toLF();
        aw.unescape();
        aw.toProperCase();
        aw.unpluralize();
        aw.pluralize();
    }
}

TEST(TextRobustness, ScannerNeverPassesTheEnd)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 3000; iter++) {
        std::string t = randomText(rng, 48);
        ParseEngine pe(t.c_str());
        StringBuffer out;
        for (int step = 0; step < 12 && !pe.atEnd(); step++) {
            int before = pe.getPos();
            switch (rng() % 14) {
            case 0: pe.captureToNext(";,", out); break;
            case 1: pe.captureToNextUnquotedChar(',', out); break;
            case 2: pe.captureToEndOfHtmlTag('>', out); break;
            case 3: pe.captureToNextUnescapedChar('"', out); break;
            case 4: pe.captureToNextSkipBackslash(";", out); break;
            case 5: pe.seekAndSkip("&#x"); break;
            case 6: pe.seekAndCopyToClosing('(', ')', 1, out); break;
            case 7: pe.skipUntilCloseParen(); break;
            case 8: { int v; pe.captureInteger(v); break; }
            case 9: pe.skipUntilChar2(';', '>'); break;
            case 10: pe.consumeOneChar(); break;
            case 11: pe.seek("B"); break;
            case 12: pe.skipChars(" \t\r\n"); break;
            default: pe.captureChar(out); break;
            }
            ASSERT_GE(pe.getPos(), before);
            ASSERT_LE((size_t)pe.getPos(), strlen(pe.getBuffer().getString()));
        }
    }
}

} // namespace
