// DigestText: the digest of some bytes under a hash name, as text under an encoding name: the
// one core of the public hash calls (VmByteData::computeHash, ClsBinData::GetHash and the
// handle forms over it).
//
// The result is what _vmHash::hashId(hashName), _vmHash::doHash into a DataBuffer and
// DataBuffer::encodeDB2(encoding) give together. The common encodings, spelled exactly "hex",
// "HEX", "Hex", "hexlower", "base64", "BASE64" or "Base64", are written straight into a buffer
// of the object (no heap memory, no name parse); every other name goes to encodeDB2, so each
// encoding name means what it means there.
//
// HashNameArg carries a hash or encoding name from a handle to its object without the text
// conversion of other arguments: a name of at most 31 plain ASCII characters (letters, digits,
// space, '-', '_', '.', '/') reads the same in every text family and code page, as UTF-8.
#pragma once

#include <type_traits>

#include "foundation/StringBuffer.h"

namespace velmora {

class DigestText {
public:
    DigestText() : m_len(0), m_quick(false), m_secure(false) {}
    // Wipes the text when secure (see setSecure).
    ~DigestText();

    // Whether the text is wiped when the object goes or changes (the caller's SecureClear);
    // off by default.
    void setSecure(bool b)
    {
        m_secure = b;
        m_other.setSecureBuf(b);
    }

    // Computes the text; false for a hash name without an algorithm of its own (hashId 0, or
    // an identifier without an algorithm) or an encoding the byte encoder does not know
    // (then the text is empty).
    bool compute(const char *hashName, const char *encoding, const unsigned char *p, unsigned n);

    // The text (not NUL-terminated) and its length in bytes, valid until the object changes.
    const char *text() const { return m_quick ? m_text : m_other.getString(); }
    unsigned size() const { return m_quick ? m_len : m_other.getSize(); }

private:
    // Longest quick form: 64 digest bytes as hex (base64 of 64 bytes is 88 characters).
    char m_text[128];
    unsigned m_len;
    bool m_quick;
    bool m_secure;
    StringBuffer m_other;

    DigestText(const DigestText &) = delete;
    DigestText &operator=(const DigestText &) = delete;
};

// Letters, digits, space, '-', '_', '.' and '/': the characters of a name passed as it is,
// one flag per byte value (none from 128 on).
struct PlainNameChars {
    bool flag[256];
    constexpr PlainNameChars() : flag()
    {
        for (int c = 0; c < 256; ++c)
            flag[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '-' || c == '_' || c == '.' || c == '/';
    }
};
inline constexpr PlainNameChars kPlainNameChars{};

// A name argument passed to the object as it is (see above). take() answers false for a name
// that needs the family's text conversion; a null name is the empty name, as converted.
struct HashNameArg {
    char m_name[32];

    template <class Ch>
    bool take(const Ch *s)
    {
        unsigned i = 0;
        if (s) {
            for (; s[i]; ++i) {
                // Read as an unsigned value: a negative char (a byte of 128 or more) is not
                // plain either, nor is a wide character from 256 on.
                const auto c = static_cast<std::make_unsigned_t<Ch>>(s[i]);
                if ((sizeof(Ch) > 1 && c > 255) || !kPlainNameChars.flag[c & 255] || i == sizeof m_name - 1)
                    return false;
                m_name[i] = static_cast<char>(c);
            }
        }
        m_name[i] = 0;
        return true;
    }
    const char *text() const { return m_name; }
};

} // namespace velmora
