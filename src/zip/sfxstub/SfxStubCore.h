// The portable part of the self-extractor stub: finding the simple archive behind the stub's
// image, reading its head, arguments and entries, the password check and decryption, the
// settings document, and the check of entry names. Header-only and free of Windows calls, so
// that the library's tests compile the same code natively and run it against the archives
// the library writes.
//
// Everything reads from one byte range (the stub maps its own file) with every length checked
// against what is left; a damaged archive gives false, never a read outside the range.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/AesCore.h"
#include "crypto/Md5.h"

// Inside the library's namespace: compiled into the library (SfxLocator.cpp), the stub's reader
// adds no global symbol to the archive.
namespace velmora {
namespace sfxstub {

// The archive marker 07 D2 6C BF 21 59 AB AA, kept masked so that the stub's own bytes never
// hold it (a reader that scans the whole file would otherwise stop inside the stub).
inline volatile uint32_t g_maskedMarkerLo = 0xBF6CD207U ^ 0x5A3C96E1U;
inline volatile uint32_t g_maskedMarkerHi = 0xAAAB5921U ^ 0x5A3C96E1U;
const uint32_t kEntryMarker = 0x6D27E59BU;
const char kCheckText[4] = {'V', 'm', 'S', 'a'};
const char kKeySuffix = '7';
const unsigned kMaxChunkData = 2048575;
const size_t kMaxInflatedChunk = 16u * 1024 * 1024;
const int kMaxArgs = 200;

inline uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Overwrites memory in a way the compiler keeps (secrets and keys).
inline void secureWipe(void *p, size_t n)
{
    volatile unsigned char *q = (volatile unsigned char *)p;
    while (n--)
        *q++ = 0;
}

inline void wipe(std::string &s)
{
    if (!s.empty())
        secureWipe(&s[0], s.size());
    s.clear();
}

// ---- the settings (the "xmlConfig" document) ---------------------------------------------

class StubConfig {
public:
    void setXml(const std::string &xml) { m_xml = xml; }

    // The content of the first element of that tag, entities decoded; "" when missing.
    std::string get(const char *tag) const
    {
        std::string open = std::string("<") + tag;
        size_t at = 0;
        for (;;) {
            at = m_xml.find(open, at);
            if (at == std::string::npos)
                return std::string();
            size_t after = at + open.size();
            if (after >= m_xml.size())
                return std::string();
            char c = m_xml[after];
            if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
                break;
            at = after;
        }
        size_t gt = m_xml.find('>', at);
        if (gt == std::string::npos || m_xml[gt - 1] == '/')
            return std::string();
        size_t end = m_xml.find(std::string("</") + tag + ">", gt);
        if (end == std::string::npos)
            return std::string();
        return decode(m_xml.substr(gt + 1, end - gt - 1));
    }

    // True for "true" (any case) or a non-zero number; dflt for a missing or blank element.
    bool getBool(const char *tag, bool dflt) const
    {
        std::string v = get(tag);
        size_t a = v.find_first_not_of(" \t\r\n");
        if (a == std::string::npos)
            return dflt;
        v = v.substr(a, v.find_last_not_of(" \t\r\n") - a + 1);
        std::string lower;
        for (char c : v)
            lower += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
        if (lower == "true")
            return true;
        return atoi(v.c_str()) != 0;
    }

private:
    static void appendUtf8(unsigned long cp, std::string &out)
    {
        if (cp < 0x80)
            out += (char)cp;
        else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }

    static std::string decode(const std::string &s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
            if (semi == std::string::npos || semi - i > 10) {
                out += s[i];
                continue;
            }
            std::string ent = s.substr(i + 1, semi - i - 1);
            unsigned long cp = 0;
            if (ent == "amp")
                cp = '&';
            else if (ent == "lt")
                cp = '<';
            else if (ent == "gt")
                cp = '>';
            else if (ent == "quot")
                cp = '"';
            else if (ent == "apos")
                cp = '\'';
            else if (ent.size() > 1 && ent[0] == '#')
                cp = (ent[1] == 'x' || ent[1] == 'X') ? strtoul(ent.c_str() + 2, nullptr, 16)
                                                      : strtoul(ent.c_str() + 1, nullptr, 10);
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out += s[i];
                continue;
            }
            appendUtf8(cp, out);
            i = semi;
        }
        return out;
    }

    std::string m_xml;
};

// ---- reading ---------------------------------------------------------------------------------

class StubReader {
public:
    StubReader(const unsigned char *p, size_t n) : m_p(p), m_n(n), m_pos(0) {}
    bool read(void *out, size_t n)
    {
        if (n > m_n - m_pos)
            return false;
        if (n)
            memcpy(out, m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    bool u8(unsigned &v)
    {
        unsigned char b;
        if (!read(&b, 1))
            return false;
        v = b;
        return true;
    }
    bool u16(unsigned &v)
    {
        unsigned char b[2];
        if (!read(b, 2))
            return false;
        v = b[0] | b[1] << 8;
        return true;
    }
    bool u32(uint32_t &v)
    {
        unsigned char b[4];
        if (!read(b, 4))
            return false;
        v = le32(b);
        return true;
    }
    bool bytes(size_t n, std::string &out)
    {
        if (n > m_n - m_pos)
            return false;
        out.assign((const char *)m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    void seek(size_t pos) { m_pos = pos < m_n ? pos : m_n; }
    size_t size() const { return m_n; }
    const unsigned char *data() const { return m_p; }

private:
    const unsigned char *m_p;
    size_t m_n;
    size_t m_pos;
};

// Where the PE image ends in a file of fileSize bytes whose first n bytes are at p (behind
// its last section's raw data); 0 when the headers and section table are not within those
// bytes or the sections claim more than the file holds, so that a scan starts at the
// beginning.
inline uint64_t imageEnd(const unsigned char *p, size_t n, uint64_t fileSize)
{
    if (!p || n < 64 || p[0] != 'M' || p[1] != 'Z')
        return 0;
    uint64_t nt = le32(p + 60);
    if (nt + 24 > n || memcmp(p + nt, "PE\0\0", 4) != 0)
        return 0;
    unsigned numSections = p[nt + 6] | p[nt + 7] << 8;
    unsigned optSize = p[nt + 20] | p[nt + 21] << 8;
    uint64_t table = nt + 24 + optSize;
    uint64_t end = table + 40ULL * numSections;
    if (end > n)
        return 0;
    for (unsigned i = 0; i < numSections; ++i) {
        const unsigned char *s = p + table + 40ULL * i;
        uint64_t last = (uint64_t)le32(s + 20) + le32(s + 16);
        if (le32(s + 16) && last > end)
            end = last;
    }
    return end > fileSize ? 0 : end;
}

// Positions the reader just behind the archive marker.
inline bool findMarker(StubReader &r)
{
    unsigned char m[8];
    uint32_t lo = g_maskedMarkerLo ^ 0x5A3C96E1U, hi = g_maskedMarkerHi ^ 0x5A3C96E1U;
    for (int i = 0; i < 4; ++i) {
        m[i] = (unsigned char)(lo >> (8 * i));
        m[4 + i] = (unsigned char)(hi >> (8 * i));
    }
    const unsigned char *p = r.data();
    size_t n = r.size();
    for (size_t i = (size_t)imageEnd(p, n, n); n >= 8 && i <= n - 8; ++i) {
        if (p[i] == m[0] && memcmp(p + i, m, 8) == 0) {
            r.seek(i + 8);
            return true;
        }
    }
    return false;
}

struct ArchiveHead {
    bool encrypted = false;
    int keyBits = 128;
    std::string xmlConfig;
    std::string checkBlock;  // the encrypted check text (encrypted archives)
};

// The marker, the head, the arguments and, when encrypted, the password check block.
inline bool readHead(StubReader &r, ArchiveHead &h)
{
    unsigned char head[6];
    if (!findMarker(r) || !r.read(head, 6))
        return false;
    h.encrypted = head[4] != 0;
    h.keyBits = head[5] == 0 ? 128 : (head[5] == 1 ? 192 : 256);
    for (int i = 0; i < kMaxArgs; ++i) {
        unsigned n = 0, m = 0;
        std::string name, value;
        if (!r.u16(n))
            return false;
        if (n == 0)
            break;
        if (!r.bytes(n, name) || !r.u16(m) || !r.bytes(m, value))
            return false;
        if (name == "xmlConfig")
            h.xmlConfig = value;
    }
    if (h.encrypted) {
        unsigned len = 0;
        if (!r.u8(len) || !r.bytes(len, h.checkBlock))
            return false;
    }
    return true;
}

// ---- decryption ------------------------------------------------------------------------------

class StubDecryptor {
public:
    StubDecryptor() : m_keyed(false) { memset(&m_key, 0, sizeof m_key); }
    ~StubDecryptor() { velmora::aescore::wipe(m_key); }

    // The key of the password's bytes (MD5, then for 192 and 256 bits MD5 with the suffix).
    void setKey(const std::string &password, int keyBits)
    {
        unsigned char key[32], d[16];
        velmora::_vmMd5 md5;
        md5.digestBytes((const unsigned char *)password.data(), (unsigned)password.size(), key);
        unsigned keyBytes = 16;
        if (keyBits > 128) {
            std::string salted = password + kKeySuffix;
            md5.digestBytes((const unsigned char *)salted.data(), (unsigned)salted.size(), d);
            wipe(salted);
            unsigned extra = keyBits > 192 ? 16 : 8;
            memcpy(key + 16, d, extra);
            keyBytes += extra;
        }
        velmora::aescore::expandKey(key, keyBytes, m_key);
        secureWipe(key, sizeof key);
        secureWipe(d, sizeof d);
        m_keyed = true;
    }

    // One AES-CBC run from a zero IV with PKCS#7 padding.
    bool decrypt(const std::string &in, std::string &out) const
    {
        out.clear();
        if (!m_keyed || in.empty() || in.size() % 16 != 0)
            return false;
        out.resize(in.size());
        unsigned char iv[16] = {0};
        velmora::aescore::cbcDecrypt(m_key, iv, (const unsigned char *)in.data(), (unsigned char *)&out[0],
                                     in.size() / 16);
        unsigned pad = (unsigned char)out[out.size() - 1];
        bool ok = pad != 0 && pad <= 16;
        for (unsigned i = 0; ok && i < pad; ++i)
            ok = (unsigned char)out[out.size() - 1 - i] == pad;
        if (!ok) {
            wipe(out);
            return false;
        }
        out.resize(out.size() - pad);
        return true;
    }

private:
    velmora::aescore::AesKey m_key;
    bool m_keyed;
};

// Keys dec with the password and tells whether it opens the archive.
inline bool checkPassword(const ArchiveHead &h, const std::string &password, StubDecryptor &dec)
{
    dec.setKey(password, h.keyBits);
    std::string plain;
    bool ok = dec.decrypt(h.checkBlock, plain) && plain.size() == 4 && memcmp(plain.data(), kCheckText, 4) == 0;
    wipe(plain);
    return ok;
}

inline bool inflateRaw(const std::string &in, std::vector<unsigned char> &out)
{
    out.clear();
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        size_t have = out.size();
        if (have >= kMaxInflatedChunk) {
            rc = Z_DATA_ERROR;
            break;
        }
        out.resize(have + 262144);
        zs.next_out = out.data() + have;
        zs.avail_out = 262144;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(have + (262144 - zs.avail_out));
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;  // the stream ends early
            break;
        }
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

// ---- entries ---------------------------------------------------------------------------------

struct Entry {
    unsigned type = 0;  // 0 end, 1 directory, 2 file, others skipped
    std::string name;
    uint64_t localTime = 0;
    uint32_t attrs = 0;
};

// Reads the next entry's head (its name decrypted).
inline bool nextEntry(StubReader &r, bool encrypted, const StubDecryptor &dec, Entry &e)
{
    uint32_t marker = 0;
    unsigned nameLen = 0;
    e = Entry();
    if (!r.u32(marker) || marker != kEntryMarker || !r.u8(e.type))
        return false;
    if (e.type == 0)
        return true;
    unsigned char tb[12];
    if (!r.u16(nameLen) || !r.bytes(nameLen, e.name) || !r.read(tb, 12))
        return false;
    if (encrypted && nameLen) {
        std::string plain;
        if (!dec.decrypt(e.name, plain))
            return false;
        e.name.swap(plain);
    }
    e.localTime = le32(tb) | (uint64_t)le32(tb + 4) << 32;
    e.attrs = le32(tb + 8);
    return true;
}

// Reads a file entry's chunks, handing each decoded piece to sink(data, n) (false stops).
template <class Sink>
bool readChunks(StubReader &r, bool encrypted, const StubDecryptor &dec, Sink &&sink)
{
    for (;;) {
        uint32_t header = 0;
        if (!r.u32(header))
            return false;
        if (header == 0)
            return true;
        bool stored = (header & 0x80000000U) != 0;
        unsigned len = header & 0x7FFFFFFF;
        std::string chunk, plain;
        if (len > kMaxChunkData || !r.bytes(len, chunk))
            return false;
        if (encrypted) {
            if (!dec.decrypt(chunk, plain))
                return false;
            chunk.swap(plain);
        }
        if (stored) {
            if (!sink((const unsigned char *)chunk.data(), chunk.size()))
                return false;
            continue;
        }
        std::vector<unsigned char> inflated;
        if (!inflateRaw(chunk, inflated) || !sink(inflated.data(), inflated.size()))
            return false;
    }
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The safe relative form of a stored name ("a\b\c"), or false for a name to refuse: empty,
// a NUL byte, absolute, a drive prefix or any ':' (alternate data streams), ".." above the
// target, "." or ".." hidden behind blanks, or a name that is the target itself.
inline bool safeRelativePath(const std::string &name, std::string &rel)
{
    rel.clear();
    if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\' ||
        name.find(':') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find_first_of("/\\", i);
        if (j == std::string::npos)
            j = name.size();
        std::string e = name.substr(i, j - i);
        size_t a = 0, b = e.size();
        while (a < b && isBlank(e[a]))
            ++a;
        while (b > a && isBlank(e[b - 1]))
            --b;
        std::string core = e.substr(a, b - a);
        if ((core == "." || core == "..") && core.size() != e.size())
            return false;
        if (e.empty() || e == ".") {
        } else if (e == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else
            parts.push_back(e);
        i = j + 1;
    }
    if (parts.empty())
        return false;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            rel += '\\';
        rel += parts[k];
    }
    return true;
}

} // namespace sfxstub
} // namespace velmora

// The stub's program and the tests name it sfxstub::.
namespace sfxstub = velmora::sfxstub;
