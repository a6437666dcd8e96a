// The check of the DNS reply fuzz target, shared with the test that replays its seeds: any
// reply bytes walk without a fault, for MX and for TXT, and whatever the walk accepts gives
// consistent MX results (the best host is one of the listed hosts).
#pragma once

#include <stddef.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/MsMx.h"
#include "net/ScoredStrings.h"

namespace vmfuzz {

inline bool checkDnsReply(const unsigned char *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    unsigned int len = size > 65535 ? 65535u : (unsigned int)size;
    VmDnsRecordList *mx = MsDnsUtil::parseReply(data, len, MsDnsUtil::kTypeMx, log);
    if (mx) {
        StringBuffer best;
        MsMx::getBestDnsRecord(*mx, best);
        ScoredStrings hosts;
        MsMx::toScoredStrings(*mx, hosts);
        bool found = best.getSize() == 0;
        for (int i = 0; i < hosts.getSize(); ++i)
            if (best.equals(hosts.textAt(i)))
                found = true;
        MsDnsUtil::freeRecordList(mx, 1, log);
        if (!found)
            return false;
    }
    VmDnsRecordList *txt = MsDnsUtil::parseReply(data, len, MsDnsUtil::kTypeTxt, log);
    if (txt) {
        for (int i = 0; i < txt->getSize(); ++i) {
            VmDnsRecord *r = txt->recordAt(i);
            if (!r)
                return false;
            for (int j = 0; j < r->m_strings.getSize(); ++j)
                if (!r->m_strings.sbAt(j) || r->m_strings.sbAt(j)->getSize() > 255)
                    return false;
        }
        MsDnsUtil::freeRecordList(txt, 1, log);
    }
    return true;
}

} // namespace vmfuzz
