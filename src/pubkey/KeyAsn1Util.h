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

// DER of SEQUENCE { INTEGER 0, nums[0], ..., nums[count-1] }: the PKCS#1 private-key form of
// RSA and the six-INTEGER form of DSA.
inline bool encodeVersionedIntegers(const mp_int *const *nums, size_t count, DataBuffer &out, LogBase &log)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, Asn1::newInteger(0))) return false;
    for (size_t i = 0; i < count; ++i)
        if (!appendOrRelease(seq, newMpInt(*nums[i], log))) return false;
    return seq->EncodeToDer(out, false, log);
}

// DER of SubjectPublicKeyInfo { algId, BIT STRING keyBits }; algId is adopted (released on
// every path).
inline bool encodeSubjectPublicKeyInfo(Asn1 *algId, const DataBuffer &keyBits, DataBuffer &out, LogBase &log)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) {
        if (algId) algId->decRefCount();
        return false;
    }
    Asn1Releaser rel(seq);
    if (!appendOrRelease(seq, algId) ||
        !appendOrRelease(seq, Asn1::newBitString(keyBits.getData2(), keyBits.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

// A new PrivateKeyInfo node { INTEGER 0, algId, OCTET STRING privateKey } (one reference) for
// the caller to add attributes to and encode, or null; algId is adopted.
inline Asn1 *newPrivateKeyInfo(Asn1 *algId, const DataBuffer &privateKey)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq) {
        if (algId) algId->decRefCount();
        return nullptr;
    }
    if (!appendOrRelease(seq, Asn1::newInteger(0))) {
        if (algId) algId->decRefCount();
        seq->decRefCount();
        return nullptr;
    }
    if (!appendOrRelease(seq, algId) ||
        !appendOrRelease(seq, Asn1::newOctetString(privateKey.getData2(), privateKey.getSize()))) {
        seq->decRefCount();
        return nullptr;
    }
    return seq;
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

// Reads one DER length at p[*pos] (X.690 10.1: the short form below 128, else the fewest
// length octets with no leading zero and a value of 128 or more); false for the indefinite
// form, a non-minimal form or a length running past end.
inline bool readDerLength(const unsigned char *p, unsigned end, unsigned &pos, unsigned &len)
{
    if (pos >= end) return false;
    unsigned char b = p[pos++];
    if (b < 0x80) {
        len = b;
    } else {
        unsigned n = b & 0x7f;
        if (n == 0 || n > 3 || end - pos < n || p[pos] == 0) return false;
        len = 0;
        for (unsigned i = 0; i < n; ++i) len = (len << 8) | p[pos++];
        if (len < 0x80) return false;
        if (n > 1 && len < (1u << (8 * (n - 1)))) return false;
    }
    return len <= end - pos;
}

// Reads a DER INTEGER at p[*pos] that holds a positive number in its minimal form (no
// leading 0x00 unless the next octet has its top bit set, not negative).
inline bool readDerPositiveInt(const unsigned char *p, unsigned end, unsigned &pos, mp_int &out)
{
    if (pos >= end || p[pos++] != 0x02) return false;
    unsigned len = 0;
    if (!readDerLength(p, end, pos, len) || len == 0) return false;
    const unsigned char *c = p + pos;
    if (c[0] & 0x80) return false;
    if (c[0] == 0 && (len == 1 || !(c[1] & 0x80))) return false;
    pos += len;
    return VelmoraMp::mpint_from_bytes(out, c, (int)len);
}

// The (r, s) of a DSA or ECDSA signature in its DER form (RFC 3279 2.2.2, RFC 5480 2.2):
// exactly SEQUENCE { INTEGER r, INTEGER s } in DER, both positive and minimal, nothing
// inside the SEQUENCE after s and nothing after the SEQUENCE. Any other encoding of the
// same numbers is refused, so a signature has one encoding only and cannot be altered
// without its signer. The reason of a refusal is logged.
inline bool parseDerSignature(const unsigned char *sig, unsigned len, mp_int &r, mp_int &s, LogBase &log)
{
    unsigned pos = 0, seqLen = 0;
    if (!sig || len < 2 || sig[0] != 0x30) {
        log.LogError("The signature is not a DER SEQUENCE.");
        return false;
    }
    pos = 1;
    if (!readDerLength(sig, len, pos, seqLen)) {
        log.LogError("The signature's SEQUENCE length is not a DER length.");
        return false;
    }
    if (pos + seqLen != len) {
        log.LogError("The signature has data after its SEQUENCE.");
        return false;
    }
    if (!readDerPositiveInt(sig, len, pos, r) || !readDerPositiveInt(sig, len, pos, s)) {
        log.LogError("The signature's r and s are not two minimal positive DER INTEGERs.");
        return false;
    }
    if (pos != len) {
        log.LogError("The signature's SEQUENCE has elements after s.");
        return false;
    }
    return true;
}

} // namespace keyasn1
} // namespace velmora
