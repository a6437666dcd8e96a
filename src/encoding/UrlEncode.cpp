// Percent-encoding and decoding. See UrlEncode.h.
#include "encoding/UrlEncode.h"

#include <cstring>

namespace velmora {

namespace {

const char kUrlHex[] = "0123456789ABCDEF";

// One safe set: a 256-entry table built once from the list of extra characters.
struct UrlSafeSet {
    bool safe[256];
    bool spaceAsPlus;
    UrlSafeSet(const char *extra, bool plus) : safe(), spaceAsPlus(plus)
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            safe[c] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            safe[c] = true;
        for (int c = '0'; c <= '9'; ++c)
            safe[c] = true;
        for (const char *p = extra; *p; ++p)
            safe[(unsigned char)*p] = true;
    }
};

const UrlSafeSet kRfc3986("-._~,", false);
const UrlSafeSet kOAuth1("-._~", false);
const UrlSafeSet kRfc1738("!$'()*+,-._", false);
const UrlSafeSet kRfc2396("-_.!~*'()", false);
const UrlSafeSet kForm("&=", true);

bool encodeWith(const UrlSafeSet &set, const unsigned char *data, unsigned len, StringBuffer &out)
{
    if (!data || !len)
        return true;
    // Output gathered in a small buffer and appended whenever it fills.
    char buf[64];
    unsigned n = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (n + 3 > sizeof(buf)) {
            if (!out.appendN(buf, n))
                return false;
            n = 0;
        }
        unsigned char c = data[i];
        if (set.safe[c]) {
            buf[n++] = (char)c;
        } else if (c == ' ' && set.spaceAsPlus) {
            buf[n++] = '+';
        } else {
            buf[n++] = '%';
            buf[n++] = kUrlHex[c >> 4];
            buf[n++] = kUrlHex[c & 15];
        }
    }
    return n == 0 || out.appendN(buf, n);
}

int urlHexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool _vmUrlEncode::urlEncodeRfc3986(const unsigned char *data, unsigned len, StringBuffer &out)
{
    return encodeWith(kRfc3986, data, len, out);
}

bool _vmUrlEncode::urlEncodeOAuth1(const unsigned char *data, unsigned len, StringBuffer &out)
{
    return encodeWith(kOAuth1, data, len, out);
}

bool _vmUrlEncode::urlEncodeRfc1738(const unsigned char *data, unsigned len, StringBuffer &out)
{
    return encodeWith(kRfc1738, data, len, out);
}

bool _vmUrlEncode::urlEncodeRfc2396(const unsigned char *data, unsigned len, StringBuffer &out)
{
    return encodeWith(kRfc2396, data, len, out);
}

bool _vmUrlEncode::urlEncode3(const unsigned char *data, unsigned len, StringBuffer &out)
{
    return encodeWith(kForm, data, len, out);
}

bool _vmUrlEncode::urlEncode(const DataBuffer &data, StringBuffer &out)
{
    return encodeWith(kRfc3986, data.getData2(), data.getSize(), out);
}

bool _vmUrlEncode::urlEncodeSb(StringBuffer &text)
{
    StringBuffer enc;
    enc.setSecureBuf(text.isSecureBuf());
    if (!encodeWith(kRfc3986, (const unsigned char *)text.getString(), text.getSize(), enc))
        return false;
    text.takeSb(enc);
    return true;
}

namespace {

bool decodeWith(const unsigned char *s, size_t len, bool plusIsSpace, DataBuffer &out)
{
    // Decoding never grows the text: reserve once, write directly.
    if (len == 0)
        return true;
    if (len > 0xFFFFFFF0u)
        return false;
    unsigned char *w = out.getAppendPtr((unsigned)len);
    if (!w)
        return false;
    unsigned n = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = s[i];
        if (c == '+' && plusIsSpace) {
            w[n++] = ' ';
        } else if (c == '%' && i + 2 < len && urlHexValue(s[i + 1]) >= 0 && urlHexValue(s[i + 2]) >= 0) {
            w[n++] = (unsigned char)(urlHexValue(s[i + 1]) * 16 + urlHexValue(s[i + 2]));
            i += 2;
        } else {
            w[n++] = c;
        }
    }
    return out.addToSize(n);
}

} // namespace

bool _vmUrlEncode::urlDecode(const char *text, DataBuffer &out)
{
    if (!text)
        return true;
    return decodeWith((const unsigned char *)text, strlen(text), true, out);
}

bool _vmUrlEncode::percentDecode(const char *text, unsigned n, DataBuffer &out)
{
    if (!text)
        return true;
    return decodeWith((const unsigned char *)text, n, false, out);
}

bool _vmUrlEncode::urlDecodeSb(StringBuffer &text)
{
    DataBuffer db;
    db.setSecure(text.isSecureBuf());
    if (!urlDecode(text.getString(), db))
        return false;
    if (db.getSize() == 0) {
        text.clear();
        return true;
    }
    return text.takeFromDb(db);
}

} // namespace velmora
