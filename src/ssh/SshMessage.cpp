// The SSH wire encodings of uint32, string and mpint.
#include "ssh/SshMessage.h"

#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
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

bool SshMessage::pack_db(const DataBuffer &data, DataBuffer &out) { return pack_bytes(data.getData2(), data.getSize(), out); }

bool SshMessage::parseUint32(const DataBuffer &in, unsigned &pos, unsigned &v)
{
    if (pos > in.getSize() || in.getSize() - pos < 4) return false;
    const unsigned char *p = in.getData2() + pos;
    v = ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
    pos += 4;
    return true;
}

static bool stringAt(const DataBuffer &in, unsigned &pos, const unsigned char *&p, unsigned &n)
{
    unsigned at = pos;
    if (!SshMessage::parseUint32(in, at, n) || n > in.getSize() - at) return false;
    p = in.getData2() + at;
    pos = at + n;
    return true;
}

bool SshMessage::parseString(const DataBuffer &in, unsigned &pos, StringBuffer &out)
{
    const unsigned char *p;
    unsigned n;
    if (!stringAt(in, pos, p, n)) return false;
    out.clear();
    return out.appendN((const char *)p, n);
}

bool SshMessage::parseBinaryString(const DataBuffer &in, unsigned &pos, DataBuffer &out, LogBase &log)
{
    const unsigned char *p;
    unsigned n;
    unsigned at = pos;
    if (!stringAt(in, at, p, n)) return false;
    if (n > kMaxBinaryString) {
        log.LogError("SSH string too long.");
        return false;
    }
    out.clear();
    if (n && !out.append(p, n)) return false;
    pos = at;
    return true;
}

bool SshMessage::parseMpInt(const DataBuffer &in, unsigned &pos, mp_int &out, LogBase &log)
{
    DataBuffer b;
    b.m_secure = true;
    if (!parseBinaryString(in, pos, b, log)) return false;
    if (b.getSize() == 0) {
        VelmoraMp::mp_zero(out);
        return true;
    }
    return VelmoraMp::mpint_from_bytes(out, b.getData2(), (int)b.getSize());
}

bool SshMessage::pack_bignum(VelmoraBignum &num, DataBuffer &out)
{
    DataBuffer body;
    if (!num.ssh2_mpint_fmt(body)) return false;
    if (!pack_uint32(body.getSize(), out)) return false;
    return body.getSize() != 0 && out.append(body);
}

} // namespace velmora
