// _vmEccKey: the text forms of a key (the library's XML forms, the XML Signature 1.1
// ECKeyValue, JWK) written and read, and the SSH-style MD5 fingerprint.
#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/EccKey.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// Builds a key's text in the caller's buffer from the curve, the affine point and, for private
// forms, the scalar m_k, and rebuilds the key from such text. Coordinates written on their own
// keep the curve's fixed byte length. The private JWK is the public one reopened and extended with
// d. Both loaders clear the key first; a JWK needs its curve before its point, and its point
// before d can be checked.
typedef VelmoraMp M;

const char kXmlDsig11Ns[] = "http://www.w3.org/2009/xmldsig11#";

// base64url (no padding) of the number at the curve's fixed width.
bool fixedB64Url(const mp_int &m, int width, StringBuffer &out)
{
    // With a width of 32 the number 1 becomes 31 zero bytes and a final 01; a plain conversion
    // would drop the leading zeros and vary in length.
    DataBuffer b;
    b.m_secure = true;
    if (!M::mpint_to_db_fixed(m, (unsigned)width, b)) return false;
    StringBuffer s;
    s.setSecureBuf(true);
    // 32 bytes encode to 44 characters with one '=' or 43 without; the loop below trims the
    // padding, which JWK values do not carry.
    if (!b.encodeDB("base64url", s)) return false;
    while (s.getSize() && s.lastChar() == '=') s.shorten(1);
    const bool ok = out.append(s);
    s.secureClear();
    return ok;
}

// The value goes in without JSON escaping, so pass only text free of quotes and backslashes, such
// as base64url. A failed append can leave a partial member in out.
bool appendJsonMember(StringBuffer &out, const char *name, const StringBuffer &value, bool comma)
{
    return (!comma || out.append(",")) && out.append("\"") && out.append(name) && out.append("\":\"") &&
           out.append(value) && out.append("\"");
}

} // namespace

bool _vmEccKey::toEccPublicKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPublicKeyXml");
    out.clear();
    DataBuffer der;
    StringBuffer x, y;
    // The conversions that can fail run before the first tag is written, so a refused key leaves
    // out empty and not with half an element.
    if (!toPublicKeyDer_longFmt(der, log) ||
        !M::mpint_to_hex_zero_extended(m_point.m_x, (unsigned)m_curve.m_byteLen, x) ||
        !M::mpint_to_hex_zero_extended(m_point.m_y, (unsigned)m_curve.m_byteLen, y)) {
        out.clear();
        return false;
    }
    x.toUpperCase();
    y.toUpperCase();
    out.append("<ECCPublicKey curve=\"");
    out.append(m_curve.m_name);
    out.append("\" x=\"");
    out.append(x);
    out.append("\" y=\"");
    out.append(y);
    out.append("\">");
    // The content is the whole public key DER. loadAnyXml rebuilds the key from it and does not
    // look at the curve, x and y attributes.
    der.encodeDB("base64", out);
    out.append("</ECCPublicKey>");
    return true;
}

bool _vmEccKey::toEccPrivateKeyXml(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyXml");
    out.clear();
    DataBuffer der;
    der.m_secure = true;
    if (!toEccPkcs1PrivateKeyDer(der, log)) return false;
    out.append("<ECCKeyValue curve=\"");
    out.append(m_curve.m_name);
    out.append("\">");
    der.encodeDB("base64", out);
    out.append("</ECCKeyValue>");
    return true;
}

bool _vmEccKey::toEccPublicKeyXmlDSig(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPublicKeyXmlDSig");
    DataBuffer pt;
    // Nothing clears out in this writer: the element is added after whatever it holds, and a
    // failed export leaves it untouched.
    if (!exportEccPoint(pt, log)) return false;
    out.append("<ECKeyValue xmlns=\"");
    out.append(kXmlDsig11Ns);
    out.append("\"><NamedCurve URI=\"urn:oid:");
    // The dotted OID completes the URI, for P-256 urn:oid:1.2.840.10045.3.1.7; loadAnyXml strips
    // the same prefix.
    out.append(m_curve.m_oid);
    out.append("\" /><PublicKey>");
    pt.encodeDB("base64", out);
    out.append("</PublicKey></ECKeyValue>");
    return true;
}

bool _vmEccKey::toEccPublicKeyJwk(StringBuffer &out, bool thumbprintOrder, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPublicKeyJwk");
    out.clear();
    StringBuffer crv, x, y;
    const int w = m_curve.m_byteLen;
    if (m_curve.isEmpty() || !getJwkCurveName(crv, log) || !fixedB64Url(m_point.m_x, w, x) ||
        !fixedB64Url(m_point.m_y, w, y)) {
        out.clear();
        return false;
    }
    StringBuffer kty("EC");
    out.append("{");
    // A JWK thumbprint is hashed over the members in alphabetical order, so crv must precede kty
    // there; x and y sort last in both layouts.
    if (thumbprintOrder) {
        appendJsonMember(out, "crv", crv, false);
        appendJsonMember(out, "kty", kty, true);
    } else {
        appendJsonMember(out, "kty", kty, false);
        appendJsonMember(out, "crv", crv, true);
    }
    appendJsonMember(out, "x", x, true);
    appendJsonMember(out, "y", y, true);
    out.append("}");
    return true;
}

bool _vmEccKey::toEccPrivateKeyJwk(StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyJwk");
    out.clear();
    out.setSecureBuf(true);
    StringBuffer pub, d;
    d.setSecureBuf(true);
    if (m_keyType != 1 || !toEccPublicKeyJwk(pub, false, log) || !fixedB64Url(m_k, m_curve.m_byteLen, d)) {
        out.clear();
        return false;
    }
    pub.shorten(1);  // the closing brace
    out.append(pub);
    // With its brace removed the public text ends after y, so d needs the leading comma and the
    // object is closed again afterwards.
    appendJsonMember(out, "d", d, true);
    out.append("}");
    d.secureClear();
    return true;
}

bool _vmEccKey::calc_fingerprint(StringBuffer &out, LogBase &log)
{
    // The fingerprint names the curve as its blob would; curves without an SSH name keep the
    // form "ecdsa-sha2-nistp256" of the PuTTY identifier.
    DataBuffer blob;
    StringBuffer type;
    type.append("ecdsa-sha2-");
    type.append(m_curve.puttyCurveName());
    if (!sshBlobWithId(m_curve.puttyCurveName(), blob, log)) return false;
    unsigned char md5[16];
    if (!_vmHash::doHash(blob.getData2(), blob.getSize(), HashAlg::kMd5, md5)) return false;
    out.clear();
    out.append(type);
    out.append(" ");
    out.appendInt64((long long)get_ModulusBitLen());
    out.append(" ");
    static const char *hx = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (i) out.appendChar(':');
        // High nibble first: a digest byte 0x3a gives '3' (0x3a >> 4) and then 'a' (0x3a & 15).
        out.appendChar(hx[md5[i] >> 4]);
        out.appendChar(hx[md5[i] & 15]);
    }
    out.toLowerCase();
    return true;
}

bool _vmEccKey::loadAnyXml(ClsXml &xml, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearEccKey();
    // A PublicKey child marks the XML Signature form; without one, the element's own content is
    // taken as base64 DER.
    ClsXml *pub = xml.getChildWithTagUtf8("*:PublicKey");
    if (pub) {
        StringBuffer uri, b64;
        ClsXml *nc = xml.getChildWithTagUtf8("*:NamedCurve");
        if (nc) {
            nc->getAttrValue("URI", uri);
            nc->deleteSelf();
        }
        pub->getContentSb(b64);
        pub->deleteSelf();
        uri.replaceFirstOccurance("urn:oid:", "", false);
        DataBuffer pt;
        if (!pt.appendEncoded(b64.getString(), "base64")) return false;
        return loadSshPubKey(uri.getString(), pt, log);
    }
    StringBuffer content;
    content.setSecureBuf(true);
    xml.getContentSb(content);
    DataBuffer der;
    der.m_secure = true;
    const bool ok = der.appendEncoded(content.getString(), "base64") && der.getSize() > 0;
    content.secureClear();
    if (!ok) return false;
    return loadEccDer(der, log);
}

bool _vmEccKey::loadAnyJwk(ClsJsonObject &jwk, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk");
    clearEccKey();
    LogNull quiet;
    StringBuffer crv;
    if (!jwk.sbOfPathUtf8("crv", crv, quiet)) {
        log.LogError("JWK crv member in ECC key is missing");
        return false;
    }
    if (!m_curve.loadCurveByName(crv.getString(), log)) {
        log.LogError("Invalid ECC curve name");
        log.LogDataSb("crv", crv);
        return false;
    }
    mp_int x, y;
    if (!jwkContentToMpInt(jwk, "x", x, log) || !jwkContentToMpInt(jwk, "y", y, log) ||
        !setPublicPoint(x, y, log)) {
        clearEccKey();
        return false;
    }
    if (!jwk.hasMember("d", quiet)) return true;
    _vmEccPoint given;
    // genPubKey recomputes m_point from m_k, so the point given by x and y is saved first for the
    // comparison.
    given.copyFromEccPoint(m_point);
    if (!jwkContentToMpInt(jwk, "d", m_k, log) || !genPubKey(log) ||
        M::mp_cmp(given.m_x, m_point.m_x) != 0 || M::mp_cmp(given.m_y, m_point.m_y) != 0) {
        log.LogError("The JWK private key does not match its public point.");
        clearEccKey();
        return false;
    }
    // Set only after the match, since toEccPrivateKeyJwk exports d on the strength of this value.
    m_keyType = 1;
    return true;
}

} // namespace velmora
