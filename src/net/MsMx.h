// MX and TXT record lookups through the system resolver library (libresolv).
//
// MsDnsUtil sends the query (res_nquery on a resolver state of its own, so lookups on several
// threads do not share state) and walks the answer section of the reply into a list of
// records; MsMx turns an e-mail address or a domain into its mail exchangers. The walk checks
// every length against the reply, so any reply bytes are safe to hand it.
//
// The lookups block the calling thread for the resolver's own time-outs; they have no abort
// check. The nameserver setting (empty: the system's resolv.conf) exists so that tests can
// aim the lookups at a server of their own.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class ScoredStrings;

// One answer record: the type (15 MX, 16 TXT), for MX the preference and the exchanger, for
// TXT its character-strings.
class VmDnsRecord : public NonRefCountedObj {
public:
    VmDnsRecord() : m_type(0), m_preference(0) { m_strings.setOwnsObjects(true); }
    ~VmDnsRecord() override {}
    int m_type;
    unsigned int m_preference;
    StringBuffer m_name;
    ExtPtrArraySb m_strings;
};

// A reply's answer records, in the order of the reply. Owns its records.
class VmDnsRecordList : public NonRefCountedObj {
public:
    VmDnsRecordList() { m_records.setOwnsObjects(true); }
    ~VmDnsRecordList() override {}
    int getSize() const { return m_records.getSize(); }
    VmDnsRecord *recordAt(int i) const { return (VmDnsRecord *)m_records.elementAt(i); }
    ExtPtrArray m_records;
};

class MsDnsUtil {
public:
    static const int kTypeMx = 15;
    static const int kTypeTxt = 16;

    MsDnsUtil() {}
    virtual ~MsDnsUtil() {}

    static VmDnsRecordList *mxLookupDynamic(const char *domain, LogBase &log);
    static VmDnsRecordList *dkimQueryDynamic(const char *domain, LogBase &log);
    // The concatenated TXT strings of a domain, appended to text (not cleared first).
    static bool dkimLookupDynamic(const char *domain, StringBuffer &text, LogBase &log);
    static void freeRecordList(VmDnsRecordList *list, int freeType, LogBase &log);

    // Walks the answer section of a DNS reply; records of other types than wantedType are
    // kept with their type only. Null (with the reason in the log) for a malformed reply.
    static VmDnsRecordList *parseReply(const unsigned char *reply, unsigned int len, int wantedType, LogBase &log);

    // "address" or "address:port" of the nameserver to ask; empty restores the system's.
    static void setNameserver(const char *addressAndPort);

private:
    static VmDnsRecordList *query(const char *domain, int type, LogBase &log);
};

class MsMx {
public:
    MsMx() {}
    virtual ~MsMx() {}

    static bool BestMxLookup(const char *emailOrDomain, StringBuffer &host, LogBase &log);
    static bool MxLookup(const char *emailOrDomain, ScoredStrings &hosts, LogBase &log);
    static void getBestDnsRecord(const VmDnsRecordList &list, StringBuffer &host);
    static void toScoredStrings(const VmDnsRecordList &list, ScoredStrings &hosts);

    // The domain of an e-mail address, through the MIME layer's address parser (which stands
    // above this one): defined in mime/EmailAddress.cpp and bound when the library is linked.
    // Same contract as _vmEmailToDomain.
    static bool emailDomain(const char *text, StringBuffer &domain, LogBase &log);
};

} // namespace velmora
