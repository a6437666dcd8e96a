// What the decoding calls of the binary-data and string-builder handles answer, in their three
// text families: the decoders skip what does not belong to their form, but a non-empty text of
// which nothing decodes, and a charset name the converter does not know, fail with the reason
// in LastErrorText and leave the object as it was; an empty text decodes to no bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyText.h"
#include "api/VmBinData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"

namespace {

struct DecodeCase {
    const char *text;
    const char *encoding;
    const char *charset; // for DecodeAndAppend
    bool ok;
    const char *decoded; // ASCII: the bytes, and their text in the charset
    const char *reason;  // in LastErrorText when the call fails
};

const char kNothing[] = "Nothing decodes from the text in this encoding.";
const char kUnknownEncoding[] = "Unknown encoding";
const char kUnknownCharset[] = "Unknown charset.";

const std::vector<DecodeCase> &cases()
{
    static const std::vector<DecodeCase> kCases = {
        // Nothing of the text belongs to the form.
        {"!!!!", "base64", "utf-8", false, "", kNothing},
        {" \t\r\n", "base64", "utf-8", false, "", kNothing},
        {"====", "base64", "utf-8", false, "", kNothing},
        {"!!", "base32", "utf-8", false, "", kNothing},
        {"@@", "base64url", "utf-8", false, "", kNothing},
        {"   ", "hex", "utf-8", false, "", kNothing},
        {"   ", "decimal", "utf-8", false, "", kNothing},
        // Lenient inside a text that holds something to decode.
        {"QUJD", "base64", "utf-8", true, "ABC", nullptr},
        {"Q!U!J!D", "base64", "utf-8", true, "ABC", nullptr},
        {"  QUJD\r\n", "base64", "utf-8", true, "ABC", nullptr},
        {"MFRGG===", "base32", "utf-8", true, "abc", nullptr},
        {"%41%%", "url", "utf-8", true, "A%%", nullptr},
        {"A=42", "qp", "utf-8", true, "AB", nullptr},
        {"414243", "hex", "utf-8", true, "ABC", nullptr},
        // Well-formed texts of the strict forms that stand for no bytes.
        {"0", "decimal", "utf-8", true, "", nullptr},
        {"<~~>", "ascii85", "utf-8", true, "", nullptr},
        // Malformed for a strict form, and unknown names.
        {"zz", "hex", "utf-8", false, "", kUnknownEncoding},
        {"QUJD", "no-such-encoding", "utf-8", false, "", kUnknownEncoding},
        // The empty text: no bytes, success.
        {"", "base64", "utf-8", true, "", nullptr},
        {"", "hex", "utf-8", true, "", nullptr},
    };
    return kCases;
}

// DecodeAndAppend alone: the charset names.
const std::vector<DecodeCase> &charsetCases()
{
    static const std::vector<DecodeCase> kCases = {
        {"YWJj", "base64", "%s%n%x", false, "", kUnknownCharset},
        {"YWJj", "base64", "no-such-charset", false, "", kUnknownCharset},
        {"YWJj", "base64", "utf-8", true, "abc", nullptr},
        {"YWJj", "base64", "ISO-8859-1", true, "abc", nullptr},
        {"YWJj", "base64", "", true, "abc", nullptr}, // empty: ANSI
        {"!!!!", "base64", "%s%n%x", false, "", kUnknownCharset},
        {"!!!!", "base64", "utf-8", false, "", kNothing},
    };
    return kCases;
}

std::string trace(const DecodeCase &c)
{
    return std::string("text \"") + c.text + "\", " + c.encoding + ", charset \"" + c.charset + "\"";
}

template <class H>
std::string errorText(H &h)
{
    VmString s;
    s.put_Utf8(true);
    h.LastErrorText(s);
    return s.getUtf8();
}

template <class H>
void expectOutcome(H &h, const DecodeCase &c, bool ok)
{
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.ok, h.get_LastMethodSuccess());
    if (!c.ok) {
        std::string log = errorText(h);
        EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
    }
}

template <class BinData>
std::string bytesOf(BinData &b)
{
    VmString s;
    s.put_Utf8(true);
    b.GetString(apitest::Lit<apitest::ChOf<BinData>>::of("iso-8859-1").c_str(), s);
    return s.getUtf8();
}

template <class BinData>
void runBinData()
{
    typedef apitest::ChOf<BinData> Ch;
    auto L = [](const char *s) { return apitest::Lit<Ch>::of(s); };
    typedef typename BinData::Builder Builder;
    for (const DecodeCase &c : cases()) {
        SCOPED_TRACE(trace(c));
        auto text = L(c.text);
        auto enc = L(c.encoding);
        std::string before = "xy";
        std::string after = c.ok ? before + c.decoded : before;
        {
            SCOPED_TRACE("LoadEncoded");
            BinData b;
            apitest::useUtf8(b);
            b.AppendBinary2(before.data(), (unsigned)before.size());
            expectOutcome(b, c, b.LoadEncoded(text.c_str(), enc.c_str()));
            EXPECT_EQ(c.ok ? std::string(c.decoded) : before, bytesOf(b));
        }
        {
            SCOPED_TRACE("AppendEncoded");
            BinData b;
            apitest::useUtf8(b);
            b.AppendBinary2(before.data(), (unsigned)before.size());
            expectOutcome(b, c, b.AppendEncoded(text.c_str(), enc.c_str()));
            EXPECT_EQ(after, bytesOf(b));
        }
        {
            SCOPED_TRACE("AppendEncodedSb");
            BinData b;
            apitest::useUtf8(b);
            b.AppendBinary2(before.data(), (unsigned)before.size());
            Builder sb;
            apitest::useUtf8(sb);
            sb.Append(text.c_str());
            expectOutcome(b, c, b.AppendEncodedSb(sb, enc.c_str()));
            EXPECT_EQ(after, bytesOf(b));
        }
        {
            SCOPED_TRACE("AppendEncodedChunk");
            BinData b;
            apitest::useUtf8(b);
            b.AppendBinary2(before.data(), (unsigned)before.size());
            expectOutcome(b, c, b.AppendEncodedChunk(text.c_str(), enc.c_str(), 0, 100));
            EXPECT_EQ(after, bytesOf(b));
        }
    }
}

template <class Builder>
void runBuilder()
{
    typedef apitest::ChOf<Builder> Ch;
    auto L = [](const char *s) { return apitest::Lit<Ch>::of(s); };
    std::vector<DecodeCase> all = cases();
    all.insert(all.end(), charsetCases().begin(), charsetCases().end());
    for (const DecodeCase &c : all) {
        SCOPED_TRACE(trace(c));
        Builder sb;
        apitest::useUtf8(sb);
        sb.Append(L("xy").c_str());
        expectOutcome(sb, c, sb.DecodeAndAppend(L(c.text).c_str(), L(c.encoding).c_str(), L(c.charset).c_str()));
        VmString out;
        out.put_Utf8(true);
        sb.GetAsString(out);
        EXPECT_EQ(std::string("xy") + (c.ok ? c.decoded : ""), std::string(out.getUtf8()));
    }
}

} // namespace

TEST(DecodeOutcome, VmBinData) { runBinData<VmBinData>(); }
TEST(DecodeOutcome, VmBinDataW) { runBinData<VmBinDataW>(); }
TEST(DecodeOutcome, VmBinDataU) { runBinData<VmBinDataU>(); }
TEST(DecodeOutcome, VmStringBuilder) { runBuilder<VmStringBuilder>(); }
TEST(DecodeOutcome, VmStringBuilderW) { runBuilder<VmStringBuilderW>(); }
TEST(DecodeOutcome, VmStringBuilderU) { runBuilder<VmStringBuilderU>(); }
