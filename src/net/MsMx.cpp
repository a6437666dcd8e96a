// MX and TXT lookups over libresolv, and the walk of the reply's answer records.
#include "net/MsMx.h"

#include "foundation/LogBase.h"
#include "net/ScoredStrings.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <resolv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace velmora {

namespace {

std::mutex g_nsLock;
char g_nameserver[64];  // guarded by g_nsLock

// The Windows DNS status numbers the log reports, from the resolver's h_errno.
unsigned int statusFromHerrno(int h)
{
    switch (h) {
    case HOST_NOT_FOUND: return 9003;  // name error
    case NO_DATA: return 9501;         // no records
    case TRY_AGAIN: return 1460;       // timeout
    case NO_RECOVERY: return 9002;     // server failure
    default: return 9002;
    }
}

} // namespace

void MsDnsUtil::setNameserver(const char *addressAndPort)
{
    std::lock_guard<std::mutex> lock(g_nsLock);
    g_nameserver[0] = 0;
    if (addressAndPort)
        snprintf(g_nameserver, sizeof g_nameserver, "%s", addressAndPort);
}

VmDnsRecordList *MsDnsUtil::parseReply(const unsigned char *reply, unsigned int len, int wantedType, LogBase &log)
{
    ns_msg msg;
    if (!reply || ns_initparse(reply, (int)len, &msg) != 0) {
        log.LogError("Malformed DNS reply.");
        return nullptr;
    }
    VmDnsRecordList *list = new (std::nothrow) VmDnsRecordList();
    if (!list)
        return nullptr;
    int count = ns_msg_count(msg, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) {
            log.LogError("Malformed DNS answer record.");
            delete list;
            return nullptr;
        }
        VmDnsRecord *rec = new (std::nothrow) VmDnsRecord();
        if (!rec) {
            delete list;
            return nullptr;
        }
        rec->m_type = ns_rr_type(rr);
        const unsigned char *rd = ns_rr_rdata(rr);
        unsigned int rdlen = ns_rr_rdlen(rr);
        bool bad = false;
        if (rec->m_type == wantedType && rec->m_type == kTypeMx) {
            char name[NS_MAXDNAME];
            if (rdlen < 3 || dn_expand(ns_msg_base(msg), ns_msg_end(msg), rd + 2, name, sizeof name) < 0)
                bad = true;
            else {
                rec->m_preference = ((unsigned int)rd[0] << 8) | rd[1];
                rec->m_name.append(name);
            }
        } else if (rec->m_type == wantedType && rec->m_type == kTypeTxt) {
            unsigned int pos = 0;
            while (pos < rdlen && !bad) {
                unsigned int n = rd[pos];
                if (pos + 1 + n > rdlen) {
                    bad = true;
                    break;
                }
                StringBuffer *sb = new (std::nothrow) StringBuffer();
                if (!sb || !sb->appendN((const char *)rd + pos + 1, n) || !rec->m_strings.appendSb(sb)) {
                    delete sb;
                    bad = true;
                    break;
                }
                pos += 1 + n;
            }
        }
        if (bad) {
            log.LogError("Malformed DNS record data.");
            delete rec;
            delete list;
            return nullptr;
        }
        if (!list->m_records.appendPtr(rec)) {
            delete rec;
            delete list;
            return nullptr;
        }
    }
    return list;
}

VmDnsRecordList *MsDnsUtil::query(const char *domain, int type, LogBase &log)
{
    struct __res_state st;
    memset(&st, 0, sizeof st);
    if (res_ninit(&st) != 0) {
        log.LogError("Failed to initialize the DNS resolver.");
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_nsLock);
        if (g_nameserver[0]) {
            char addr[64];
            snprintf(addr, sizeof addr, "%s", g_nameserver);
            int port = 53;
            char *colon = strrchr(addr, ':');
            if (colon && strchr(addr, ':') == colon) {
                *colon = 0;
                port = atoi(colon + 1);
            }
            struct sockaddr_in sa;
            memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_port = htons((unsigned short)port);
            if (inet_pton(AF_INET, addr, &sa.sin_addr) == 1) {
                st.nsaddr_list[0] = sa;
                st.nscount = 1;
                st.retrans = 1;
                st.retry = 1;
            }
        }
    }
    const int kAnswerSize = 65536;
    unsigned char *answer = new (std::nothrow) unsigned char[kAnswerSize];
    if (!answer) {
        res_nclose(&st);
        return nullptr;
    }
    int n = res_nquery(&st, domain, ns_c_in, type, answer, kAnswerSize);
    int herr = st.res_h_errno;
    res_nclose(&st);
    if (n < 0) {
        unsigned int status = statusFromHerrno(herr);
        log.LogError(type == kTypeMx ? "Failed to lookup MX record" : "Failed to lookup DKIM record");
        log.LogData("domain", domain);
        log.LogHex("dnsQueryError", status);
        if (type == kTypeTxt && status == 9501)
            log.LogError("No records found for DNS query.");
        delete[] answer;
        return nullptr;
    }
    VmDnsRecordList *list = parseReply(answer, (unsigned int)n > (unsigned int)kAnswerSize ? kAnswerSize : (unsigned int)n,
                                       type, log);
    delete[] answer;
    return list;
}

VmDnsRecordList *MsDnsUtil::mxLookupDynamic(const char *domain, LogBase &log)
{
    return query(domain, kTypeMx, log);
}

VmDnsRecordList *MsDnsUtil::dkimQueryDynamic(const char *domain, LogBase &log)
{
    return query(domain, kTypeTxt, log);
}

void MsDnsUtil::freeRecordList(VmDnsRecordList *list, int, LogBase &)
{
    delete list;
}

bool MsDnsUtil::dkimLookupDynamic(const char *domain, StringBuffer &text, LogBase &log)
{
    LogContextExitor ctx(log, "domainKeyDnsLookup");
    log.LogData("domain", domain ? domain : "");
    VmDnsRecordList *list = dkimQueryDynamic(domain ? domain : "", log);
    if (!list)
        return false;
    for (int i = 0; i < list->getSize(); ++i) {
        VmDnsRecord *r = list->recordAt(i);
        if (!r || r->m_type != kTypeTxt)
            continue;
        for (int j = 0; j < r->m_strings.getSize(); ++j)
            if (StringBuffer *s = r->m_strings.sbAt(j))
                text.append(*s);
    }
    freeRecordList(list, 1, log);
    if (text.getSize() == 0)
        return false;
    log.LogDataSb_copyTrim("DnsText", text);
    return true;
}

// ---------------- MX ----------------

namespace {
bool domainOf(const char *emailOrDomain, StringBuffer &domain, LogBase &log)
{
    domain.clear();
    StringBuffer t;
    t.append(emailOrDomain ? emailOrDomain : "");
    if (t.containsChar('@'))
        return MsMx::emailDomain(t.getString(), domain, log) && domain.getSize() != 0;
    t.trim2();
    domain.append(t);
    return domain.getSize() != 0;
}
} // namespace

void MsMx::getBestDnsRecord(const VmDnsRecordList &list, StringBuffer &host)
{
    host.clear();
    bool have = false;
    unsigned int best = 0;
    for (int i = 0; i < list.getSize(); ++i) {
        VmDnsRecord *r = list.recordAt(i);
        if (!r || r->m_type != MsDnsUtil::kTypeMx)
            continue;
        if (!have || r->m_preference < best) {
            host.clear();
            host.append(r->m_name);
            best = r->m_preference;
            have = true;
        }
    }
}

void MsMx::toScoredStrings(const VmDnsRecordList &list, ScoredStrings &hosts)
{
    for (int i = 0; i < list.getSize(); ++i) {
        VmDnsRecord *r = list.recordAt(i);
        if (r && r->m_type == MsDnsUtil::kTypeMx)
            hosts.SetScore((int)r->m_preference, r->m_name.getString());
    }
}

bool MsMx::BestMxLookup(const char *emailOrDomain, StringBuffer &host, LogBase &log)
{
    host.clear();
    StringBuffer domain;
    if (!domainOf(emailOrDomain, domain, log)) {
        log.LogError("Invalid email address, cannot parse domain.");
        return false;
    }
    VmDnsRecordList *list = MsDnsUtil::mxLookupDynamic(domain.getString(), log);
    if (!list) {
        log.LogData("emailOrDomain", emailOrDomain ? emailOrDomain : "");
        return false;
    }
    getBestDnsRecord(*list, host);
    MsDnsUtil::freeRecordList(list, 1, log);
    return true;
}

bool MsMx::MxLookup(const char *emailOrDomain, ScoredStrings &hosts, LogBase &log)
{
    StringBuffer domain;
    if (!domainOf(emailOrDomain, domain, log))
        return false;
    VmDnsRecordList *list = MsDnsUtil::mxLookupDynamic(domain.getString(), log);
    if (!list) {
        log.LogData("emailOrDomain", emailOrDomain ? emailOrDomain : "");
        return false;
    }
    toScoredStrings(*list, hosts);
    MsDnsUtil::freeRecordList(list, 1, log);
    return true;
}

} // namespace velmora
