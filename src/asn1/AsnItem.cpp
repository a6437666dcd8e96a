// The ASN.1 item (see AsnItem.h).
#include "asn1/AsnItem.h"

#include <cstring>
#include <new>

#include "asn1/Oid.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

ExtPtrArray *newOwningList()
{
    ExtPtrArray *list = ExtPtrArray::createNewObject();
    if (list)
        list->setOwnsObjects(true);
    return list;
}

} // namespace

AsnItem::AsnItem()
    : m_constructed(false), m_tagClass(0), m_fromConstructed(false), m_boolVal(false),
      m_oidOctets(false), m_tag(0), m_count(0), m_data(nullptr)
{
}

AsnItem::~AsnItem() { clearData(); }

AsnItem *AsnItem::createNewObject() { return new (std::nothrow) AsnItem(); }

long long AsnItem::heapUsage() const
{
    if (!m_data)
        return 0;
    if (m_constructed) {
        long long sum = 0;
        ExtPtrArray *list = get_seq();
        for (int i = 0; i < list->getSize(); ++i)
            if (AsnItem *c = getSubItem_doNotDelete(i))
                sum += c->heapUsage() + (long long)sizeof(AsnItem);
        return sum;
    }
    if (m_tagClass == 0 && !m_oidOctets && (m_tag == 6 || m_tag == 13))
        return (long long)m_count * 4;
    if (m_tagClass == 0 && m_tag == 12)
        return (long long)m_count * 2;
    return m_count;
}

void AsnItem::clearData()
{
    if (m_data) {
        if (m_constructed) {
            VelmoraObject::deleteObject(static_cast<ExtPtrArray *>(m_data));
        } else if (m_tagClass == 0 && !m_oidOctets && (m_tag == 6 || m_tag == 13)) {
            delete[] static_cast<unsigned *>(m_data);
        } else if (m_tagClass == 0 && m_tag == 12) {
            delete[] static_cast<uint16_t *>(m_data);
        } else {
            delete[] static_cast<unsigned char *>(m_data);
        }
    }
    m_data = nullptr;
    m_tag = 0;
    m_count = 0;
    m_constructed = false;
    m_tagClass = 0;
    m_boolVal = false;
    m_oidOctets = false;
}

AsnItem *AsnItem::getSubItem_doNotDelete(int i) const
{
    ExtPtrArray *list = get_seq();
    if (!list)
        return nullptr;
    return static_cast<AsnItem *>(list->elementAt(i));
}

int AsnItem::numSubItems() const
{
    ExtPtrArray *list = get_seq();
    return list ? list->getSize() : 0;
}

bool AsnItem::getUnsignedBytes(DataBuffer &out) const
{
    if (m_constructed || !m_data || m_count == 0)
        return true;
    return out.append(get_uc(), m_count);
}

void AsnItem::getOidStr(StringBuffer &out) const
{
    if (m_constructed || m_tagClass != 0 || (m_tag != 6 && m_tag != 13)) {
        out.append("NOT AN OID");
        return;
    }
    if (!m_data || m_count == 0)
        return;
    bool relative = m_tag == 13;
    if (m_oidOctets) {
        OidCodec::contentToDotted(get_uc(), m_count, relative, out);
        return;
    }
    const unsigned *arcs = get_pu();
    for (unsigned i = 0; i < m_count; ++i) {
        if (i)
            out.appendChar('.');
        out.append(arcs[i]);
    }
}

void AsnItem::getOidDescrip(const StringBuffer &oid, StringBuffer &out) { OidCodec::description(oid, out); }

// ---------------------------------------------------------------- setters

bool AsnItem::adoptBytes(unsigned tag, unsigned char *p, unsigned n)
{
    clearData();
    m_tag = tag;
    if (p && n) {
        m_data = p;
        m_count = n;
    } else {
        delete[] p;
    }
    return true;
}

void AsnItem::set_bool(bool v)
{
    clearData();
    m_tag = 1;
    m_boolVal = v;
}

void AsnItem::set_null()
{
    clearData();
    m_tag = 5;
}

void AsnItem::set_bits(unsigned char *bits, unsigned n) { adoptBytes(3, bits, n); }
void AsnItem::set_octet(unsigned char *p, unsigned n) { adoptBytes(4, p, n); }
void AsnItem::set_utc(unsigned char *p, unsigned n) { adoptBytes(23, p, n); }
void AsnItem::set_ia5(unsigned char *p, unsigned n) { adoptBytes(22, p, n); }
void AsnItem::set_t61(unsigned char *p, unsigned n) { adoptBytes(20, p, n); }
void AsnItem::set_printable(unsigned char *p, unsigned n) { adoptBytes(19, p, n); }

void AsnItem::set_oid2(unsigned *arcs, unsigned n)
{
    clearData();
    m_tag = 6;
    if (arcs && n) {
        m_data = arcs;
        m_count = n;
    } else {
        delete[] arcs;
    }
}

void AsnItem::set_relativeOid2(unsigned *arcs, unsigned n)
{
    set_oid2(arcs, n);
    m_tag = 13;
}

void AsnItem::set_utf8_2(uint16_t *units, unsigned n)
{
    clearData();
    m_tag = 12;
    if (units && n) {
        m_data = units;
        m_count = n;
    } else {
        delete[] units;
    }
}

bool AsnItem::copyBytes(unsigned tag, const void *p, unsigned n, unsigned unitSize)
{
    if (n && !p)
        return false;
    void *copy = nullptr;
    if (n) {
        if (unitSize == 4)
            copy = new (std::nothrow) unsigned[n];
        else if (unitSize == 2)
            copy = new (std::nothrow) uint16_t[n];
        else
            copy = new (std::nothrow) unsigned char[n];
        if (!copy)
            return false;
        memcpy(copy, p, (size_t)n * unitSize);
    }
    clearData();
    m_tag = tag;
    m_data = copy;
    m_count = n;
    return true;
}

bool AsnItem::copy_int(const unsigned char *p, unsigned n)
{
    if (!copyBytes(2, p, n, 1)) {
        clearData();
        m_tag = 2;
        return false;
    }
    return true;
}

bool AsnItem::copy_bits(const unsigned char *bits, unsigned n) { return copyBytes(3, bits, n, 1); }
bool AsnItem::copy_octet(const unsigned char *p, unsigned n) { return copyBytes(4, p, n, 1); }
bool AsnItem::copy_oid2(const unsigned *arcs, unsigned n) { return copyBytes(6, arcs, n, 4); }
bool AsnItem::copy_utc(const unsigned char *p, unsigned n) { return copyBytes(23, p, n, 1); }
bool AsnItem::copy_ia5(const unsigned char *p, unsigned n) { return copyBytes(22, p, n, 1); }
bool AsnItem::copy_t61(const unsigned char *p, unsigned n) { return copyBytes(20, p, n, 1); }
bool AsnItem::copy_printable(const unsigned char *p, unsigned n) { return copyBytes(19, p, n, 1); }
bool AsnItem::copy_utf8_2(const uint16_t *units, unsigned n) { return copyBytes(12, units, n, 2); }

bool AsnItem::copy_oidOctets(unsigned tag, const unsigned char *p, unsigned n)
{
    if (!copyBytes(tag, p, n, 1))
        return false;
    m_oidOctets = true;
    return true;
}

void AsnItem::set_constructed(unsigned tag, unsigned tagClass, bool constructed, ExtPtrArray *list)
{
    clearData();
    m_tag = tag;
    m_tagClass = (uint8_t)(tagClass & 3);
    m_constructed = constructed;
    if (constructed) {
        if (!list)
            list = newOwningList();
        else
            list->setOwnsObjects(true);
        m_data = list;
    } else if (list) {
        VelmoraObject::deleteObject(list);
    }
}

void AsnItem::set_seq(ExtPtrArray *list) { set_constructed(16, 0, true, list); }
void AsnItem::set_setOf(ExtPtrArray *list) { set_constructed(17, 0, true, list); }

ExtPtrArray *AsnItem::newSequence()
{
    set_seq(nullptr);
    return get_seq();
}

ExtPtrArray *AsnItem::newSet()
{
    set_setOf(nullptr);
    return get_seq();
}

void AsnItem::copy_primitive(unsigned tag, unsigned tagClass, const unsigned char *p, unsigned n)
{
    if (!p)
        n = 0;
    if (!copyBytes(tag, p, n, 1)) {
        clearData();
        m_tag = tag;
    }
    m_tagClass = (uint8_t)(tagClass & 3);
}

// ---------------------------------------------------------------- children

bool AsnItem::appendChild(AsnItem *child)
{
    ExtPtrArray *list = get_seq();
    if (!child || !list)
        return false;
    return list->appendPtr(child);
}

bool AsnItem::append(AsnItem *child) { return appendChild(child); }

bool AsnItem::appendOctet(const unsigned char *p, unsigned n)
{
    if (!get_seq())
        return false;
    AsnItem *c = createNewObject();
    if (!c)
        return false;
    if (!c->copy_octet(p, n) || !appendChild(c)) {
        delete c;
        return false;
    }
    return true;
}

bool AsnItem::appendNull()
{
    if (!get_seq())
        return false;
    AsnItem *c = createNewObject();
    if (!c)
        return false;
    c->set_null();
    if (!appendChild(c)) {
        delete c;
        return false;
    }
    return true;
}

bool AsnItem::appendOid(const Oid &oid)
{
    if (!get_seq() || oid.get_Count() == 0)
        return false;
    AsnItem *c = createNewObject();
    if (!c)
        return false;
    if (!c->copy_oid2(oid.getLongs(), (unsigned)oid.get_Count()) || !appendChild(c)) {
        delete c;
        return false;
    }
    return true;
}

bool AsnItem::appendOidStr(const char *dotted)
{
    Oid oid;
    if (!oid.setByString(dotted))
        return false;
    return appendOid(oid);
}

bool AsnItem::appendUnsignedBytes(const unsigned char *magnitude, unsigned n)
{
    if (!get_seq())
        return false;
    while (n > 0 && magnitude && magnitude[0] == 0) {
        ++magnitude;
        --n;
    }
    DataBuffer content;
    if (n == 0 || !magnitude || magnitude[0] >= 0x80)
        content.appendChar(0);
    if (n && magnitude)
        content.append(magnitude, n);
    AsnItem *c = createNewObject();
    if (!c)
        return false;
    if (!c->copy_int(content.getData2(), content.getSize()) || !appendChild(c)) {
        delete c;
        return false;
    }
    return true;
}

} // namespace velmora
