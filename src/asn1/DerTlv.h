// DerTlv: a read-only view of one DER element inside a buffer the caller keeps alive. It walks
// definite-length encodings without copying or converting anything, so code that reads a few
// fields of a large structure (certificate fields, names) reaches them directly. Indefinite
// lengths are refused: callers that accept BER re-encode the input to DER first.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;

class DerTlv {
public:
    enum { kUniversal = 0, kApplication = 1, kContext = 2, kPrivate = 3 };

    DerTlv() : m_p(nullptr), m_total(0), m_hdr(0), m_tag(0), m_cls(0), m_cons(false) {}

    // Reads the element at the start of p (n bytes available). False (the view empty) when
    // the header is malformed, the length indefinite or past the end.
    bool parse(const unsigned char *p, unsigned n);
    // parse, then every constructed element below is checked the same way, down to maxDepth
    // levels; its content must be exactly a sequence of elements.
    bool parseDeep(const unsigned char *p, unsigned n, int maxDepth);

    bool valid() const { return m_p != nullptr; }
    const unsigned char *data() const { return m_p; }
    unsigned size() const { return m_total; }
    const unsigned char *content() const { return m_p + m_hdr; }
    unsigned contentLen() const { return m_total - m_hdr; }
    unsigned tag() const { return m_tag; }
    unsigned tagClass() const { return m_cls; }
    bool constructed() const { return m_cons; }
    bool is(unsigned cls, unsigned tag) const { return m_p && m_cls == cls && m_tag == tag; }
    bool isUniversal(unsigned tag) const { return is(kUniversal, tag); }
    bool isSequence() const { return isUniversal(16) && m_cons; }
    bool isSet() const { return isUniversal(17) && m_cons; }

    // Children of a constructed element (none for a primitive one).
    unsigned numChildren() const;
    bool child(unsigned i, DerTlv &out) const;
    // The element after `cur` inside this one; false at the end.
    bool nextChild(const DerTlv &cur, DerTlv &out) const;
    // The nth (from 0) child of that class and tag; the constructed flag is not looked at.
    bool findChild(unsigned cls, unsigned tag, unsigned nth, DerTlv &out) const;
    bool findSequence(unsigned nth, DerTlv &out) const;

    // Appends the bytes of the whole element / of its content.
    bool appendDer(DataBuffer &out) const;
    // Appends the dotted text of an OBJECT IDENTIFIER's content; false for another element.
    bool oidText(StringBuffer &out) const;
    // True when this is an OBJECT IDENTIFIER whose dotted text equals `dotted`.
    bool oidEquals(const char *dotted) const;

private:
    const unsigned char *m_p;
    unsigned m_total;
    unsigned m_hdr;
    unsigned m_tag;
    unsigned m_cls;
    bool m_cons;
};

} // namespace velmora
