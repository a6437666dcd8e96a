// The SSH wire encodings of uint32, string and mpint.
#include "pubkey/SshMessage.h"

#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/VelmoraBignum.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

bool SshMessage::pack_uint32(unsigned v, DataBuffer &out)
{
    const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                (unsigned char)v};
    return out.append(b, 4);
}

bool SshMessage::pack_bytes(const unsigned char *p, unsigned n, DataBuffer &out)
{
    return pack_uint32(n, out) && (n == 0 || out.append(p, n));
}

bool SshMessage::pack_string(const char *s, DataBuffer &out)
{
    return pack_bytes((const unsigned char *)(s ? s : ""), s ? (unsigned)strlen(s) : 0, out);
}

bool SshMessage::pack_db(const DataBuffer &data, DataBuffer &out)
{
    return pack_bytes(data.getData2(), data.getSize(), out);
}

bool SshMessage::parseUint32(const DataBuffer &in, unsigned &pos, unsigned &v)
{
    if (pos > in.getSize() || in.getSize() - pos < 4)
        return false;
    const unsigned char *p = in.getData2() + pos;
    v = ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
    pos += 4;
    return true;
}

bool SshMessage::pack_bool(bool b, DataBuffer &out) { return out.appendChar(b ? 1 : 0); }

bool SshMessage::pack_int64(long long v, DataBuffer &out) { return out.appendInt64_be(v); }

bool SshMessage::pack_sb(const StringBuffer &s, DataBuffer &out)
{
    return pack_bytes((const unsigned char *)s.getString(), s.getSize(), out);
}

bool SshMessage::pack_bignumBytes(const unsigned char *p, unsigned n, DataBuffer &out)
{
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (n == 0)
        return pack_uint32(0, out);
    const bool pad = (p[0] & 0x80) != 0;
    if (!pack_uint32(n + (pad ? 1 : 0), out))
        return false;
    if (pad && !out.appendChar(0))
        return false;
    return out.append(p, n);
}

bool SshMessage::pack_filename(XString &name, StringBuffer &charset, DataBuffer &out)
{
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("utf-8"))
        return pack_sb(name.getUtf8Sb(), out);
    if (charset.equalsIgnoreCase("ansi"))
        return pack_string(name.getAnsi(), out);
    DataBuffer bytes;
    if (!name.getConverted(charset.getString(), bytes))
        return false;
    return pack_db(bytes, out);
}

bool SshMessage::parseByte(const DataBuffer &in, unsigned &pos, unsigned char &v)
{
    if (pos >= in.getSize())
        return false;
    v = in.getData2()[pos++];
    return true;
}

bool SshMessage::parseBool(const DataBuffer &in, unsigned &pos, bool &v)
{
    unsigned char b = 0;
    if (!parseByte(in, pos, b))
        return false;
    v = b != 0;
    return true;
}

bool SshMessage::parseInt64(const DataBuffer &in, unsigned &pos, long long &v)
{
    v = 0;
    unsigned hi = 0, lo = 0, at = pos;
    if (!parseUint32(in, at, hi) || !parseUint32(in, at, lo))
        return false;
    v = (long long)(((unsigned long long)hi << 32) | lo);
    pos = at;
    return true;
}

bool SshMessage::parseBytes(const DataBuffer &in, unsigned &pos, int n, DataBuffer &out)
{
    out.clear();
    if (n < 0 || pos > in.getSize() || in.getSize() - pos < (unsigned)n)
        return false;
    if (n && !out.append(in.getData2() + pos, (unsigned)n))
        return false;
    pos += (unsigned)n;
    return true;
}

// The body of the string at pos: 0 on success, else the number of the check that failed
// (1 at or past the end, 2 no room for the length, 3 over the limit, 4 body past the end).
static int stringAt(const DataBuffer &in, unsigned &pos, unsigned limit, const unsigned char *&p, unsigned &n)
{
    const unsigned size = in.getSize();
    if (pos >= size)
        return 1;
    if (size - pos < 4)
        return 2;
    unsigned at = pos;
    SshMessage::parseUint32(in, at, n);
    if (n > limit)
        return 3;
    if (n > size - at)
        return 4;
    p = in.getData2() + at;
    pos = at + n;
    return 0;
}

bool SshMessage::parseString(const DataBuffer &in, unsigned &pos, StringBuffer &out)
{
    const unsigned char *p = nullptr;
    unsigned n = 0;
    out.clear();
    if (stringAt(in, pos, kMaxTextString, p, n) != 0)
        return false;
    return n == 0 || out.appendN((const char *)p, n);
}

bool SshMessage::parseUtf8(const DataBuffer &in, unsigned &pos, XString &out)
{
    StringBuffer sb;
    out.clear();
    if (!parseString(in, pos, sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

static bool binaryStringAt(const DataBuffer &in, unsigned &pos, const unsigned char *&p, unsigned &n, LogBase &log)
{
    unsigned at = pos;
    const int err = stringAt(in, at, SshMessage::kMaxBinaryString, p, n);
    if (err == 0) {
        pos = at;
        return true;
    }
    static const char *const kErrors[] = {"", "Error 1 parsing binary string", "Error 2 parsing binary string",
                                          "Error 3 parsing binary string", "Error 4 parsing binary string"};
    log.LogError(kErrors[err]);
    if (err == 2 || err == 4)
        log.LogDataUint32("sz", in.getSize());
    if (err == 4) {
        log.LogDataUint32("sLen", n);
        log.LogDataUint32("idx", pos);
    }
    return false;
}

bool SshMessage::parseBinaryString(const DataBuffer &in, unsigned &pos, DataBuffer &out, LogBase &log)
{
    const unsigned char *p = nullptr;
    unsigned n = 0, at = pos;
    if (!binaryStringAt(in, at, p, n, log))
        return false;
    if (n && !out.append(p, n))
        return false;
    pos = at;
    return true;
}

bool SshMessage::skipBinaryString(const DataBuffer &in, unsigned &pos, LogBase &log)
{
    const unsigned char *p = nullptr;
    unsigned n = 0;
    return binaryStringAt(in, pos, p, n, log);
}

bool SshMessage::parseMpInt(const DataBuffer &in, unsigned &pos, mp_int &out, LogBase &log)
{
    DataBuffer b;
    b.m_secure = true;
    if (!parseBinaryString(in, pos, b, log))
        return false;
    if (b.getSize() == 0) {
        VelmoraMp::mp_zero(out);
        return true;
    }
    return VelmoraMp::mpint_from_bytes(out, b.getData2(), (int)b.getSize());
}

bool SshMessage::pack_bignum(VelmoraBignum &num, DataBuffer &out)
{
    DataBuffer body;
    if (!num.ssh2_mpint_fmt(body))
        return false;
    if (!pack_uint32(body.getSize(), out))
        return false;
    return body.getSize() != 0 && out.append(body);
}

} // namespace velmora
