// rsa_key: the two XML forms, JWK, and the strong-name key file conversion.
#include <string.h>

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// Base64 of the magnitude left-filled with zeros to at least minLen bytes (the fixed widths of
// the private XML form); standard or URL-safe without padding.
bool numberText(const mp_int &m, unsigned minLen, bool url, StringBuffer &out, LogBase &log)
{
    // The URL-safe branch ignores minLen: the callers that ask for this form pass 0, and the
    // number is written at its own length.
    if (url) return VelmoraMp::mpint_to_base64url(m, out, log);
    return VelmoraMp::mpint_to_base64(m, (int)minLen, out, false, log);
}

// Writes straight into out, so a failed number leaves an opening tag without its end; the callers
// must discard the whole buffer on false.
bool appendXmlElem(const char *tag, const mp_int &m, unsigned minLen, bool indent, StringBuffer &out, LogBase &log)
{
    if (indent) out.append("\r\n\t");
    out.append3("<", tag, ">");
    if (!numberText(m, minLen, false, out, log)) return false;
    return out.append3("</", tag, ">");
}

// The member brings its own leading comma, so out must already hold an earlier member. False
// leaves torn text behind here too.
bool appendJwkMember(const char *name, const mp_int &m, StringBuffer &out, LogBase &log)
{
    out.append3(",\"", name, "\":\"");
    if (!numberText(m, 0, true, out, log)) return false;
    return out.appendChar('"');
}

} // namespace

bool rsa_key::toRsaPrivateKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyXml");
    out.clear();
    out.setSecureBuf(true);
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    // Modulus and D are filled to the modulus length, the primes and CRT numbers to half of it:
    // with L = 256 a 255-byte D gets one leading zero byte and P takes at least 128 bytes. The
    // exponent passes 0 and keeps its shortest form.
    const unsigned L = get_ModulusByteLen();
    log.LogDataUint32("modulusByteLen", L);
    out.append("<RSAKeyValue>");
    bool ok = appendXmlElem("Modulus", n, L, true, out, log) && appendXmlElem("Exponent", e, 0, true, out, log) &&
              appendXmlElem("D", d, L, true, out, log) && appendXmlElem("P", p, L / 2, true, out, log) &&
              appendXmlElem("Q", q, L / 2, true, out, log) && appendXmlElem("DP", dP, L / 2, true, out, log) &&
              appendXmlElem("DQ", dQ, L / 2, true, out, log) && appendXmlElem("InverseQ", qInv, L / 2, true, out, log);
    // The chain stops at the first number that fails; earlier private numbers may be in the text
    // by then, hence secureClear rather than clear.
    if (!ok) {
        out.secureClear();
        return false;
    }
    return out.append("\r\n</RSAKeyValue>");
}

bool rsa_key::toRsaPublicKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyXml");
    out.clear();
    out.append("<RSAPublicKey>");
    if (!appendXmlElem("Modulus", n, 0, false, out, log) || !appendXmlElem("Exponent", e, 0, false, out, log)) {
        out.clear();
        return false;
    }
    return out.append("</RSAPublicKey>");
}

bool rsa_key::toRsaPrivateKeyJwk(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyJwk");
    out.clear();
    out.setSecureBuf(true);
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    out.append("{\"kty\":\"RSA\"");
    bool ok = appendJwkMember("n", n, out, log) && appendJwkMember("e", e, out, log) &&
              appendJwkMember("d", d, out, log) && appendJwkMember("p", p, out, log) &&
              appendJwkMember("q", q, out, log) && appendJwkMember("dp", dP, out, log) &&
              appendJwkMember("dq", dQ, out, log) && appendJwkMember("qi", qInv, out, log);
    if (!ok) {
        out.secureClear();
        return false;
    }
    return out.appendChar('}');
}

// membersSorted picks e, kty, n without white space, the alphabetical order that a JWK thumbprint
// is computed over; the other form has the same three members with kty first.
bool rsa_key::toRsaPublicKeyJwk(StringBuffer &out, bool membersSorted, LogBase &log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyJwk");
    out.clear();
    StringBuffer ns, es;
    // Both numbers are encoded into local buffers before out gets its first character, so a
    // failure leaves out empty rather than half written.
    if (!numberText(n, 0, true, ns, log) || !numberText(e, 0, true, es, log)) return false;
    if (membersSorted) {
        out.append3("{\"e\":\"", es.getString(), "\",\"kty\":\"RSA\",\"n\":\"");
        out.append(ns);
        return out.append("\"}");
    }
    out.append3("{\"kty\":\"RSA\",\"n\":\"", ns.getString(), "\",\"e\":\"");
    out.append(es);
    return out.append("\"}");
}

// ---------------------------------------------------------------- readers

bool _vmKeyBase::xmlContentToMpInt(ClsXml &xml, const char *tag, mp_int &out, LogBase &log)
{
    StringBuffer content;
    content.setSecureBuf(true);
    if (!xml.transferChildContentUtf8_sc(tag, content)) {
        log.LogError("Transfer child content failed.");
        log.LogData("tag", tag);
        return false;
    }
    content.trim2();
    const bool ok = VelmoraMp::mpint_from_base64(out, content.getString(), log);
    content.secureClear();
    return ok;
}

bool _vmKeyBase::jwkContentToMpInt(ClsJsonObject &jwk, const char *name, mp_int &out, LogBase &log)
{
    StringBuffer text;
    text.setSecureBuf(true);
    // A missing member is not logged, because loadAnyJwk treats it as an ordinary outcome for the
    // private numbers; decoding a member that is present gets the real log.
    LogNull quiet;
    if (!jwk.sbOfPathUtf8(name, text, quiet)) return false;
    const bool ok = VelmoraMp::mpint_from_base64url(out, text.getString(), log);
    text.secureClear();
    return ok;
}

// After a private part has been read: the numbers must belong together, else the key is not
// used at all.
static bool acceptPrivate(rsa_key &key, LogBase &log)
{
    // Reached only when all eight numbers have been read. The early returns of the two loaders
    // leave the flag as clearRsaKey set it.
    key.m_isPrivate = 1;
    if (Rsa2::checkPrivateConsistency(key, log)) return true;
    log.LogError("The private key numbers are inconsistent.");
    key.clearRsaKey();
    return false;
}

// True means that at least the public key was read; a caller that needs D must ask isPrivateKey
// afterwards. False comes from an unreadable modulus or exponent or from inconsistent private
// numbers.
bool rsa_key::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearRsaKey();
    if (!xmlContentToMpInt(xml, "*:Modulus", n, log) || !xmlContentToMpInt(xml, "*:Exponent", e, log)) {
        clearRsaKey();
        return false;
    }
    // RSAKeyValue can hold either kind of key, so its private children are tried; under another
    // root the P child decides.
    if (!xml.tagMatches("*:RSAKeyValue", true) && !xml.hasChildWithTag("*:P")) return true;
    static const char *tags[] = {"*:P", "*:Q", "*:DP", "*:DQ", "*:InverseQ", "*:D"};
    mp_int *nums[] = {&p, &q, &dP, &dQ, &qInv, &d};
    for (int i = 0; i < 6; ++i) {
        // One unreadable number voids the whole set: if InverseQ fails, the P, Q, DP and DQ read
        // just before are zeroed too, so no partial private key remains.
        if (!xmlContentToMpInt(xml, tags[i], *nums[i], log)) {
            // A public key after all.
            for (mp_int *m : nums) VelmoraMp::mp_zero(*m);
            return true;
        }
    }
    return acceptPrivate(*this, log);
}

bool rsa_key::loadAnyJwk(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk");
    clearRsaKey();
    if (!jwkContentToMpInt(jwk, "n", n, log) || !jwkContentToMpInt(jwk, "e", e, log)) {
        log.LogError("The JWK has no readable n and e.");
        clearRsaKey();
        return false;
    }
    LogNull quiet;
    // Without d the key is public. With it the other five are needed as well; if one cannot be
    // read, all six are zeroed and the key is kept as a public one.
    if (!jwk.hasMember("d", quiet)) return true;
    static const char *names[] = {"p", "q", "dp", "dq", "qi", "d"};
    mp_int *nums[] = {&p, &q, &dP, &dQ, &qInv, &d};
    for (int i = 0; i < 6; ++i) {
        if (!jwkContentToMpInt(jwk, names[i], *nums[i], log)) {
            for (mp_int *m : nums) VelmoraMp::mp_zero(*m);
            return true;
        }
    }
    return acceptPrivate(*this, log);
}

// ---------------------------------------------------------------- strong-name key files

bool Rsa2::snkToXml(XString &path, StringBuffer &xmlOut, LogBase &log)
{
    LogContextExitor ctx(log, "snkToXml");
    StringBuffer p;
    p.append(path.getUtf8());
    if (p.endsWithIgnoreCase(".pem")) {
        log.LogError("This is a PEM file, not a .snk file.");
        return false;
    }
    xmlOut.clear();
    xmlOut.setSecureBuf(true);
    DataBuffer file;
    file.m_secure = true;
    if (!file.loadFileUtf8(p.getString(), &log)) {
        log.LogError("Failed to get data from file");
        return false;
    }
    if (file.getSize() < 12) {
        log.LogError("failed to get magic");
        return false;
    }
    const unsigned char *f = file.getData2();
    // A bare blob has its magic at offset 8. Otherwise a 12-byte prefix is taken to precede the
    // blob: the bit length is then read at 24 instead of 12 and the exponent at 28 instead of 16.
    const bool bare = memcmp(f + 8, "RSA2", 4) == 0 || memcmp(f + 8, "RSA1", 4) == 0;
    const unsigned base = bare ? 0 : 12;
    unsigned pos = base + 12, bits = 0, exp = 0;
    if (!file.parseUint32(pos, true, bits) || !file.parseUint32(pos, true, exp)) {
        log.LogError("The key blob is too short.");
        return false;
    }
    // For 2048 bits M is 256 and H is 128. M is below 2^29, so the seven lengths together stay
    // below 2^32 and off cannot wrap in the loop.
    const unsigned M = bits / 8, H = bits / 16;
    struct Field {
        const char *tag;
        unsigned len;
    } fields[] = {{"Modulus", M}, {"P", H}, {"Q", H}, {"DP", H}, {"DQ", H}, {"InverseQ", H}, {"D", M}};
    StringBuffer parts[7];
    unsigned off = pos;
    for (int i = 0; i < 7; ++i) {
        parts[i].setSecureBuf(true);
        // A field that does not fit is logged and its text stays empty, while off still advances.
        // A blob with only the public part ends after the modulus, so the six later fields take
        // this path.
        if (off + fields[i].len > file.getSize() || fields[i].len == 0) {
            log.LogError("Key blob field lies beyond the end of the file.");
            log.LogData("field", fields[i].tag);
            off += fields[i].len;
            continue;
        }
        DataBuffer be;
        be.m_secure = true;
        be.appendReverse(f + off, fields[i].len, true);
        ContentCoding::encodeBase64_noCrLf(be.getData2(), be.getSize(), parts[i]);
        off += fields[i].len;
    }
    // The exponent: its minimal big-endian bytes (01 00 01 for 65537).
    DataBuffer eb;
    // Leading zero bytes are skipped, a zero after the first kept byte is not, and shift 0 always
    // appends, so exp = 0 gives one byte.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char b = (unsigned char)(exp >> shift);
        if (b || eb.getSize() || shift == 0) eb.appendChar(b);
    }
    StringBuffer es;
    ContentCoding::encodeBase64_noCrLf(eb.getData2(), eb.getSize(), es);
    xmlOut.append("<RSAKeyValue><Modulus>");
    xmlOut.append(parts[0]);
    xmlOut.append("</Modulus><Exponent>");
    xmlOut.append(es);
    xmlOut.append("</Exponent>");
    for (int i = 1; i < 7; ++i) {
        xmlOut.append3("<", fields[i].tag, ">");
        xmlOut.append(parts[i]);
        xmlOut.append3("</", fields[i].tag, ">");
    }
    return xmlOut.append("</RSAKeyValue>");
}

} // namespace velmora
