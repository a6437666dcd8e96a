// Encodings of a DSA/ECDSA signature (r, s) that are not its one DER form: the BER and
// broken variants X.690 allows a lax reader to take (long-form and zero-padded lengths,
// indefinite length with and without its end marker, padded INTEGERs, extra elements,
// trailing data, changed lengths, other tags) and the values RFC 3279 2.2.2 rules out
// (zero, the group order, r or s plus the order). Shared by the key, certificate and CMS tests.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace sigenc {

using Bytes = std::vector<unsigned char>;

// Minimal unsigned big-endian magnitude (no leading zeros; zero is one 0 byte).
inline Bytes minimal(const Bytes &b)
{
    size_t i = 0;
    while (i + 1 < b.size() && b[i] == 0) ++i;
    Bytes out(b.begin() + (long)i, b.end());
    if (out.empty()) out.push_back(0);
    return out;
}

// The content octets of the INTEGER of an unsigned magnitude.
inline Bytes intContent(const Bytes &mag)
{
    Bytes m = minimal(mag);
    if (m[0] & 0x80) m.insert(m.begin(), 0);
    return m;
}

inline void appendLen(Bytes &out, size_t n)
{
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back((unsigned char)n);
    } else {
        out.push_back(0x82);
        out.push_back((unsigned char)(n >> 8));
        out.push_back((unsigned char)n);
    }
}

// A TLV with the minimal length form.
inline Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    appendLen(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A TLV whose length is written with extra leading zero octets (count bytes of length).
inline Bytes tlvPadded(unsigned char tag, const Bytes &content, unsigned count)
{
    Bytes out{tag, (unsigned char)(0x80 | count)};
    for (unsigned i = count; i-- > 0;) out.push_back(i < sizeof(size_t) ? (unsigned char)(content.size() >> (8 * i)) : 0);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// DER of SEQUENCE { INTEGER r, INTEGER s }.
inline Bytes der(const Bytes &r, const Bytes &s) { return tlv(0x30, cat(tlv(0x02, intContent(r)), tlv(0x02, intContent(s)))); }

// a + b for unsigned big-endian magnitudes.
inline Bytes add(const Bytes &a, const Bytes &b)
{
    Bytes out(std::max(a.size(), b.size()) + 1, 0);
    unsigned carry = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned x = carry;
        if (i < a.size()) x += a[a.size() - 1 - i];
        if (i < b.size()) x += b[b.size() - 1 - i];
        out[out.size() - 1 - i] = (unsigned char)x;
        carry = x >> 8;
    }
    return minimal(out);
}

// A DER tree (definite lengths, one-octet tags) for re-encoding a structure around a changed
// signature: parse, change a node, encode again with minimal lengths.
struct Node {
    unsigned char tag = 0;
    Bytes content;              // primitive nodes
    std::vector<Node> children; // constructed nodes
    bool constructed() const { return (tag & 0x20) != 0; }
};

inline bool parseNodes(const unsigned char *p, size_t n, std::vector<Node> &out)
{
    size_t pos = 0;
    while (pos < n) {
        if (n - pos < 2) return false;
        Node node;
        node.tag = p[pos];
        size_t len = p[pos + 1], hdr = 2;
        if (len & 0x80) {
            const size_t k = len & 0x7f;
            if (k == 0 || k > 3 || n - pos < 2 + k) return false;
            len = 0;
            for (size_t i = 0; i < k; ++i) len = (len << 8) | p[pos + 2 + i];
            hdr += k;
        }
        if (n - pos - hdr < len) return false;
        const unsigned char *c = p + pos + hdr;
        if (node.constructed()) {
            if (!parseNodes(c, len, node.children)) return false;
        } else {
            node.content.assign(c, c + len);
        }
        out.push_back(std::move(node));
        pos += hdr + len;
    }
    return true;
}

inline bool parse(const Bytes &der, Node &root)
{
    std::vector<Node> top;
    if (!parseNodes(der.data(), der.size(), top) || top.size() != 1) return false;
    root = std::move(top[0]);
    return true;
}

inline Bytes encode(const Node &node)
{
    if (!node.constructed()) return tlv(node.tag, node.content);
    Bytes body;
    for (const Node &c : node.children) body = cat(body, encode(c));
    return tlv(node.tag, body);
}

using Case = std::pair<std::string, Bytes>;

// Every malformed or out-of-range encoding of the valid signature (r, s) under group order q.
inline std::vector<Case> malformed(const Bytes &r, const Bytes &s, const Bytes &q)
{
    const Bytes R = intContent(r), S = intContent(s);
    const Bytes ir = tlv(0x02, R), is = tlv(0x02, S);
    const Bytes body = cat(ir, is);
    std::vector<Case> c;
    // Outer length forms.
    if (body.size() < 0x80) c.push_back({"outer long-form length", cat(Bytes{0x30, 0x81, (unsigned char)body.size()}, body)});
    c.push_back({"outer length with one zero octet", tlvPadded(0x30, body, body.size() < 0x100 ? 2 : 3)});
    c.push_back({"outer length of four octets", tlvPadded(0x30, body, 4)});
    c.push_back({"outer indefinite length", cat(cat(Bytes{0x30, 0x80}, body), Bytes{0, 0})});
    c.push_back({"outer indefinite length without end", cat(Bytes{0x30, 0x80}, body)});
    // Inner length forms.
    const Bytes rLong = cat(Bytes{0x02, 0x81, (unsigned char)R.size()}, R);
    const Bytes sLong = cat(Bytes{0x02, 0x81, (unsigned char)S.size()}, S);
    c.push_back({"r long-form length", tlv(0x30, cat(rLong, is))});
    c.push_back({"s long-form length", tlv(0x30, cat(ir, sLong))});
    c.push_back({"r length with a zero octet", tlv(0x30, cat(tlvPadded(0x02, R, 2), is))});
    c.push_back({"s length with a zero octet", tlv(0x30, cat(ir, tlvPadded(0x02, S, 2)))});
    c.push_back({"r indefinite length", tlv(0x30, cat(cat(Bytes{0x02, 0x80}, R), cat(Bytes{0, 0}, is)))});
    // Padded and signed INTEGERs.
    c.push_back({"r with a leading zero", tlv(0x30, cat(tlv(0x02, cat(Bytes{0}, R)), is))});
    c.push_back({"s with a leading zero", tlv(0x30, cat(ir, tlv(0x02, cat(Bytes{0}, S))))});
    c.push_back({"r with two leading zeros", tlv(0x30, cat(tlv(0x02, cat(Bytes{0, 0}, R)), is))});
    c.push_back({"s with two leading zeros", tlv(0x30, cat(ir, tlv(0x02, cat(Bytes{0, 0}, S))))});
    if (R[0] == 0) c.push_back({"r negative (sign octet dropped)", tlv(0x30, cat(tlv(0x02, Bytes(R.begin() + 1, R.end())), is))});
    if (S[0] == 0) c.push_back({"s negative (sign octet dropped)", tlv(0x30, cat(ir, tlv(0x02, Bytes(S.begin() + 1, S.end()))))});
    c.push_back({"r empty INTEGER", tlv(0x30, cat(Bytes{0x02, 0x00}, is))});
    // Extra elements and trailing data.
    c.push_back({"extra INTEGER inside", tlv(0x30, cat(body, Bytes{0x02, 0x01, 0x00}))});
    c.push_back({"extra NULL inside", tlv(0x30, cat(body, Bytes{0x05, 0x00}))});
    c.push_back({"end-of-contents inside", tlv(0x30, cat(body, Bytes{0x00, 0x00}))});
    c.push_back({"only r", tlv(0x30, ir)});
    c.push_back({"empty SEQUENCE", Bytes{0x30, 0x00}});
    const Bytes good = tlv(0x30, body);
    c.push_back({"trailing zero octet", cat(good, Bytes{0})});
    c.push_back({"trailing end-of-contents", cat(good, Bytes{0, 0})});
    c.push_back({"trailing copy of the signature", cat(good, good)});
    // Changed lengths.
    {
        Bytes b = good;
        b[1] = (unsigned char)(b[1] + 1);
        if (b[1] < 0x80) c.push_back({"outer length one too long", cat(b, Bytes{0})});
        b = good;
        if (b[1] < 0x80) {
            b[1] = (unsigned char)(b[1] - 1);
            c.push_back({"outer length one too short", b});
        }
    }
    // An INTEGER with its length octet changed by delta.
    auto relen = [](Bytes i, int delta) {
        i[1] = (unsigned char)(i[1] + delta);
        return i;
    };
    c.push_back({"r length one too long", tlv(0x30, cat(relen(ir, 1), is))});
    c.push_back({"r length one too short", tlv(0x30, cat(relen(ir, -1), is))});
    c.push_back({"s length one too long", tlv(0x30, cat(ir, relen(is, 1)))});
    c.push_back({"s length one too short", tlv(0x30, cat(ir, relen(is, -1)))});
    // Other tags.
    c.push_back({"outer tag SET", tlv(0x31, body)});
    c.push_back({"outer tag primitive SEQUENCE", tlv(0x10, body)});
    c.push_back({"outer tag context [0]", tlv(0xA0, body)});
    c.push_back({"outer tag high-tag-number SEQUENCE", cat(Bytes{0x3F, 0x10}, cat(Bytes{(unsigned char)body.size()}, body))});
    c.push_back({"r tag ENUMERATED", tlv(0x30, cat(tlv(0x0A, R), is))});
    c.push_back({"s tag OCTET STRING", tlv(0x30, cat(ir, tlv(0x04, S)))});
    c.push_back({"r constructed INTEGER", tlv(0x30, cat(tlv(0x22, ir), is))});
    // Values outside 0 < r, s < q.
    c.push_back({"r zero", der(Bytes{0}, s)});
    c.push_back({"s zero", der(r, Bytes{0})});
    c.push_back({"r equal to q", der(q, s)});
    c.push_back({"s equal to q", der(r, q)});
    c.push_back({"r plus q", der(add(r, q), s)});
    c.push_back({"s plus q", der(r, add(s, q))});
    return c;
}

} // namespace sigenc
