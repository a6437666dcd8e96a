// Small helpers the key classes share when they build and read their DER forms: INTEGER nodes
// of numbers, adopting a child node, the body of a PEM block, and lower-case hex.
#pragma once

#include <cstring>

#include "asn1/Asn1.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {
namespace keyasn1 {

// A non-negative INTEGER node of the number (one reference), or null.
inline Asn1 *newMpInt(const mp_int &m, LogBase &log)
{
    DataBuffer mag;
    mag.m_secure = true;
    if (!VelmoraMp::mpint_to_db(m, mag)) return nullptr;
    if (mag.getSize() == 0) return Asn1::newInteger(0);
    return Asn1::newUnsignedInteger2(mag.getData2(), mag.getSize(), 0, log);
}

// The number of an INTEGER node; negative integers are refused (no key number is negative).
inline bool getMpInt(Asn1 *node, mp_int &out)
{
    if (!node || !node->isInteger() || !node->isPrimitive()) return false;
    DataBuffer content;
    content.m_secure = true;
    if (!node->getAsnContent(content) || content.getSize() == 0) return false;
    if (content.firstByte() & 0x80) return false;
    return VelmoraMp::mpint_from_bytes(out, content.getData2(), (int)content.getSize());
}

// Appends child to parent, releasing it when that fails; false for a null child.
inline bool appendOrRelease(Asn1 *parent, Asn1 *child)
{
    if (!child) return false;
    if (parent->AppendPart(child)) return true;
    child->decRefCount();
    return false;
}

// The DER of the first "-----BEGIN ...-----" block of the text.
inline bool pemToDer(const char *pem, DataBuffer &der, LogBase &log)
{
    der.clear();
    const char *begin = pem ? strstr(pem, "-----BEGIN ") : nullptr;
    const char *body = begin ? strstr(begin + 11, "-----") : nullptr;
    const char *end = body ? strstr(body + 5, "-----END ") : nullptr;
    if (!end) {
        log.LogError("No PEM block found.");
        return false;
    }
    body += 5;
    if (!ContentCoding::decodeBase64ToDb(body, (unsigned)(end - body), der) || der.getSize() == 0) {
        log.LogError("Content was not properly base64 encoded.");
        return false;
    }
    return true;
}

// Two lower-case hex digits per byte, sep (when not null) between bytes.
inline void appendLowerHex(const unsigned char *p, unsigned n, const char *sep, StringBuffer &out)
{
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        if (i && sep) out.append(sep);
        out.appendChar(hex[p[i] >> 4]);
        out.appendChar(hex[p[i] & 15]);
    }
}

} // namespace keyasn1
} // namespace velmora
