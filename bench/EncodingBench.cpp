// Base64 against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock, and UTF-8 <-> UTF-16 against
// glibc's iconv. OpenSSL is loaded at run time (libcrypto.so.3), so the library never links
// it; the base64 comparisons are skipped when it is missing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/Base64.h"
#include "encoding/Utf.h"

using namespace velmora;

namespace {

// EVP_EncodeBlock and EVP_DecodeBlock share this signature, with the input length and the result
// both int, so one pointer type serves the two.
typedef int (*EvpBlockFn)(unsigned char *, const unsigned char *, int);

struct OpenSsl {
    EvpBlockFn encode = nullptr, decode = nullptr;
    // When the library cannot be opened, both pointers stay null; the OpenSSL benchmarks test
    // their pointer before the first call and skip themselves.
    OpenSsl()
    {
        // The handle is never closed, so the two function pointers stay valid for the life of the
        // process.
        void *h = dlopen("libcrypto.so.3", RTLD_NOW);
        if (!h) return;
        encode = (EvpBlockFn)dlsym(h, "EVP_EncodeBlock");
        decode = (EvpBlockFn)dlsym(h, "EVP_DecodeBlock");
    }
};

// The static is built on the first call, so the library is opened once and the calls inside the
// timed loops only fetch the stored pointers.
const OpenSsl &openssl()
{
    static OpenSsl o;
    return o;
}

// 1,048,576 bytes leave a remainder of 1 when divided by 3, so EVP_EncodeBlock ends in a padded
// group: 349,526 groups, 1,398,104 characters.
const size_t kBinSize = 1 << 20;

const std::string &binary()
{
    static std::string s = [] {
        // The fixed seed gives the same bytes on every run, which keeps figures comparable between
        // runs.
        std::mt19937 rng(1);
        std::string d(kBinSize, '\0');
        for (auto &c : d) c = (char)rng();
        return d;
    }();
    return s;
}

const std::string &base64Text()
{
    static std::string s = [] {
        const std::string &b = binary();
        // Sized in full first, because the encoder writes straight into the string's storage. Both
        // decoders then read this one text.
        std::string t(Base64::encodedLenNoCrLf(b.size(), true), '\0');
        Base64::encodeNoCrLf((const unsigned char *)b.data(), b.size(), &t[0], false, true);
        return t;
    }();
    return s;
}

// Mixed text: mostly ASCII words with accented Latin, Greek, CJK and an emoji now and then,
// roughly the mix of multilingual mail and web text.
const std::string &utf8Text()
{
    static std::string s = [] {
        const char *pieces[] = {"The quick brown fox jumps over the lazy dog. ", "caf\xC3\xA9 na\xC3\xAFve ",
                                "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5 ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ",
                                "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ", "\xF0\x9F\x98\x80 ",
                                "<p class=\"x\">Hello, world</p>\r\n"};
        std::mt19937 rng(2);
        std::string t;
        // Whole pieces are appended until the size is reached, so the text may run slightly past
        // kBinSize but never ends inside a multi-byte character.
        while (t.size() < kBinSize) {
            unsigned r = rng() % 16;
            // Of the 16 values of r, 0-5 pick piece 0, 6-7 piece 4 and 8-9 piece 6. From 10 on the
            // index is r - 9, giving pieces 1 to 5 for 10-14; 15 would give 6 and is sent to piece
            // 1 instead. ASCII pieces therefore take 11 draws in 16.
            t += pieces[r < 6 ? 0 : r < 8 ? 4 : r < 10 ? 6 : r - 9 > 5 ? 1 : r - 9];
        }
        return t;
    }();
    return s;
}

void BM_Base64Encode_Ours(benchmark::State &st)
{
    const std::string &b = binary();
    std::vector<char> out(Base64::encodedLenNoCrLf(b.size(), true));
    for (auto _ : st) {
        benchmark::DoNotOptimize(Base64::encodeNoCrLf((const unsigned char *)b.data(), b.size(), out.data(), false, true));
    }
    // Encoding counts the binary input, while the decode benchmarks count base64 characters, so
    // compare each figure with its peer and not encode with decode.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)b.size());
}

void BM_Base64Encode_OpenSSL(benchmark::State &st)
{
    if (!openssl().encode) {
        st.SkipWithError("libcrypto.so.3 not found");
        return;
    }
    const std::string &b = binary();
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes after the last
    // character.
    std::vector<unsigned char> out(Base64::encodedLenNoCrLf(b.size(), true) + 1);
    for (auto _ : st) {
        benchmark::DoNotOptimize(openssl().encode(out.data(), (const unsigned char *)b.data(), (int)b.size()));
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)b.size());
}

void BM_Base64Decode_Ours(benchmark::State &st)
{
    const std::string &t = base64Text();
    std::vector<unsigned char> out(Base64::decodeRoom(t.size()));
    for (auto _ : st) benchmark::DoNotOptimize(Base64::decode(t.data(), t.size(), out.data()));
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

void BM_Base64Decode_OpenSSL(benchmark::State &st)
{
    if (!openssl().decode) {
        st.SkipWithError("libcrypto.so.3 not found");
        return;
    }
    const std::string &t = base64Text();
    // Decoding yields three bytes for every four characters, so a buffer as long as the text is
    // more than enough.
    std::vector<unsigned char> out(t.size());
    for (auto _ : st) {
        benchmark::DoNotOptimize(openssl().decode(out.data(), (const unsigned char *)t.data(), (int)t.size()));
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

void BM_Utf8ToUtf16_Ours(benchmark::State &st)
{
    const std::string &t = utf8Text();
    // One unit per input byte is the upper bound: ASCII turns one byte into one unit, and a
    // four-byte emoji becomes a surrogate pair of two.
    std::vector<uint16_t> out(t.size());
    bool valid;
    for (auto _ : st) {
        benchmark::DoNotOptimize(_vmUtf::utf8ToUtf16Raw((const unsigned char *)t.data(), t.size(), out.data(), valid));
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

size_t runIconv(iconv_t cd, const char *in, size_t n, char *out, size_t room)
{
    // A call without input or output returns the descriptor to its initial state, so each
    // iteration starts alike although the descriptor is reused.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    char *op = out;
    size_t il = n, ol = room;
    iconv(cd, &ip, &il, &op, &ol);
    // iconv lowers ol by what it writes, so the difference is the output length in bytes, not in
    // UTF-16 units.
    return room - ol;
}

void BM_Utf8ToUtf16_Iconv(benchmark::State &st)
{
    const std::string &t = utf8Text();
    // The room is in bytes here: at most one two-byte unit for each UTF-8 byte, plus some slack.
    std::vector<char> out(t.size() * 2 + 16);
    // Naming the byte order keeps iconv from writing a byte order mark. Opening and closing stay
    // outside the timed loop.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : st) benchmark::DoNotOptimize(runIconv(cd, t.data(), t.size(), out.data(), out.size()));
    iconv_close(cd);
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

const std::vector<uint16_t> &utf16Text()
{
    static std::vector<uint16_t> v = [] {
        const std::string &t = utf8Text();
        std::vector<uint16_t> u(t.size());
        bool valid;
        // The buffer starts at the upper bound of one unit per byte and is then cut to the count
        // the converter returns.
        u.resize(_vmUtf::utf8ToUtf16Raw((const unsigned char *)t.data(), t.size(), u.data(), valid));
        return u;
    }();
    return v;
}

// Throughput of the UTF-16 -> UTF-8 direction is counted in UTF-8 bytes, the same text size
// as the other direction.
void BM_Utf16ToUtf8_Ours(benchmark::State &st)
{
    const std::vector<uint16_t> &u = utf16Text();
    // A single unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
    // units, well within six.
    std::vector<unsigned char> out(u.size() * 3);
    bool valid;
    for (auto _ : st) benchmark::DoNotOptimize(_vmUtf::utf16ToUtf8Raw(u.data(), u.size(), out.data(), valid));
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)utf8Text().size());
}

void BM_Utf16ToUtf8_Iconv(benchmark::State &st)
{
    const std::vector<uint16_t> &u = utf16Text();
    std::vector<char> out(u.size() * 3 + 16);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : st) {
        // iconv takes its input length in bytes, hence twice the unit count that our converter is
        // given.
        benchmark::DoNotOptimize(runIconv(cd, (const char *)u.data(), u.size() * 2, out.data(), out.size()));
    }
    iconv_close(cd);
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)utf8Text().size());
}

} // namespace

// Each pair is registered side by side but runs one after the other, without the alternating
// rounds of BenchRounds.h, and the iteration count is left to the benchmark library.
BENCHMARK(BM_Base64Encode_Ours);
BENCHMARK(BM_Base64Encode_OpenSSL);
BENCHMARK(BM_Base64Decode_Ours);
BENCHMARK(BM_Base64Decode_OpenSSL);
BENCHMARK(BM_Utf8ToUtf16_Ours);
BENCHMARK(BM_Utf8ToUtf16_Iconv);
BENCHMARK(BM_Utf16ToUtf8_Ours);
BENCHMARK(BM_Utf16ToUtf8_Iconv);
