// Helpers of the certificate tests: hex and PEM conversion, and the field lines of a
// certificate in the form the python reference script writes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"

namespace x509test {

// Reads two digits at a time in either case, so 30ff gives the bytes 30 and ff. An odd last digit
// is dropped, and a pair such as zz makes std::stoi throw.
inline std::string fromHex(const std::string &h)
{
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return out;
}

// Skips characters outside the alphabet, so line breaks and = padding need no handling of their
// own. TWE= gives 18 bits: the two bytes of Ma, and two left-over bits that are dropped.
inline std::string b64decode(const std::string &b64)
{
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : b64) {
        size_t v = abc.find(c);
        if (v == std::string::npos)
            continue;
        // At most 12 bits of acc are pending at a time, so old bits shifted out at the top do not
        // matter.
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The DER of the first certificate of PEM text.
inline std::string pemToDer(const std::string &pem)
{
    size_t a = pem.find("-----BEGIN CERTIFICATE-----");
    size_t b = pem.find("-----END CERTIFICATE-----");
    if (a == std::string::npos || b == std::string::npos)
        return "";
    // 27 is the length of the BEGIN marker, so the slice begins right after it.
    a += 27;
    return b64decode(pem.substr(a, b - a));
}

// Passes a null SystemCerts; the test that watches the repository hook calls loadX509DerAlt
// itself.
inline bool load(velmora::VelmoraX509 &x, const std::string &der, velmora::LogBase &log)
{
    return x.loadX509DerAlt(reinterpret_cast<const unsigned char *>(der.data()), (unsigned)der.size(), nullptr, log);
}

// Prints the fields as they stand, with no time zone conversion, for example 2024-01-05 09:03:00;
// the text must match the reference script's.
inline std::string timeText(const velmora::VelmoraSysTime &t)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute,
             t.m_second);
    return buf;
}

// The first attribute of every RDN of a Name as "oid=value" lines.
inline void nameLines(const char *tag, velmora::VelmoraX509 &x, bool subject, std::vector<std::string> &out)
{
    velmora::LogNull log;
    velmora::DataBuffer der;
    velmora::Asn1 *unused = nullptr;
    (void)unused;
    velmora::XString dn;
    // The Name's DER comes from the certificate through the public-key-free path: the DER
    // view of the name is reached again from the certificate bytes.
    velmora::DataBuffer cert;
    x.getCertDer(cert);
    velmora::DerTlv root, tbs, name;
    // findSequence counts only the SEQUENCE children, from 0: in the TBS part that is signature
    // algorithm 0, issuer 1, validity 2 and subject 3. The version and serial number before them
    // are not counted.
    if (!root.parse(cert.getData2(), cert.getSize()) || !root.findSequence(0, tbs) ||
        !tbs.findSequence(subject ? 3 : 1, name))
        return;
    velmora::DerTlv set;
    if (!name.child(0, set))
        return;
    do {
        velmora::DerTlv atv, oid, value;
        velmora::StringBuffer o, v;
        // In a do-while loop continue jumps to the condition, so an RDN that cannot be read is
        // passed over and nextChild still moves on.
        if (!set.child(0, atv) || !atv.child(0, oid) || !oid.oidText(o) || !atv.nextChild(oid, value))
            continue;
        velmora::DistinguishedName::valueToUtf8(value, v);
        std::string text = v.getString();
        std::string esc;
        // Newlines inside a value are escaped because the reference output holds one field per
        // line.
        for (char c : text)
            esc += (c == '\n') ? std::string("\\n") : std::string(1, c);
        out.push_back(std::string(tag) + "\t" + o.getString() + "=" + esc);
    } while (name.nextChild(set, set));
}

// The order of the lines is a contract with the reference script, and the RSASSA-PSS case relies
// on spki256 coming last. A date or key identifier whose getter fails gets no line, so its absence
// is compared too.
inline std::vector<std::string> fieldLines(velmora::VelmoraX509 &x)
{
    velmora::LogNull log;
    std::vector<std::string> out;
    velmora::XString s;
    x.get_SerialNumber(s, log);
    std::string serial = s.getUtf8();
    // The reference writes the minimal two's complement: the tree's text is that already.
    out.push_back("serial\t" + serial);
    velmora::VelmoraSysTime nb, na;
    if (x.get_Valid_To_or_From_UTC(true, nb, log))
        out.push_back("notBefore\t" + timeText(nb));
    if (x.get_Valid_To_or_From_UTC(false, na, log))
        out.push_back("notAfter\t" + timeText(na));
    nameLines("subject", x, true, out);
    nameLines("issuer", x, false, out);
    for (int subject = 1; subject >= 0; --subject) {
        velmora::XString dn;
        x.getDN(subject != 0, true, dn, log, 0);
        std::string esc;
        for (const char *p = dn.getUtf8(); *p; ++p)
            esc += (*p == '\n') ? std::string("\\n") : std::string(1, *p);
        out.push_back(std::string(subject ? "subjectdn\t" : "issuerdn\t") + esc);
    }
    velmora::StringBuffer sb;
    if (x.getSubjectKeyIdentifier(sb, log))
        out.push_back(std::string("ski\t") + sb.getString());
    sb.clear();
    if (x.getAuthorityKeyIdentifier(sb, log))
        out.push_back(std::string("aki\t") + sb.getString());
    sb.clear();
    if (x.getVelmoraKeyId64(sb, log))
        out.push_back(std::string("keyid\t") + sb.getString());
    s.clear();
    x.get_Sha1ThumbprintX(s, log);
    out.push_back(std::string("sha1\t") + s.getUtf8());
    velmora::StringBuffer h, e;
    h.append("sha256");
    e.append("base64");
    s.clear();
    x.getSpkiFingerprint(h, e, s, log);
    out.push_back(std::string("spki256\t") + s.getUtf8());
    return out;
}

} // namespace x509test
