// The checks of the POP3 fuzz targets, shared with their seed replay: the STAT, LIST and
// UIDL parsers and the multi-line terminator test over arbitrary server bytes, and the making
// of an e-mail object from an arbitrary RETR or TOP transfer.
#pragma once

#include <cstddef>
#include <cstring>

#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "foundation/LogBase.h"
#include "mail/Pop3.h"

namespace vmfuzz {

inline bool checkPop3Reply(const unsigned char *data, size_t size)
{
    using velmora::Pop3;
    if (size > 2000000)
        return true;
    velmora::StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    velmora::LogNull log;
    int count = 0;
    unsigned total = 0;
    if (Pop3::parseStatReply(text, count, total) && count < 0)
        return false;
    // The terminator test agrees with its definition.
    bool ends = Pop3::endsMultiLine(data, (unsigned)size);
    bool expected = size >= 3 && memcmp(data + size - 3, ".\r\n", 3) == 0 &&
                    (size == 3 || (size >= 5 && data[size - 5] == '\r' && data[size - 4] == '\n'));
    if (ends != expected)
        return false;
    Pop3 pop;
    pop.parseListAllResponse(text, log);
    if (pop.get_NeedsSizes())
        return false;
    // Every cached size belongs to a number below the limit and is not negative.
    for (int n = 0; n < 64; ++n)
        if (pop.lookupSize(n) < -1)
            return false;
    if (pop.lookupSize(5000000) != -1)
        return false;
    velmora::StringBuffer collected;
    if (pop.parseUidlResponse(text, &collected, log)) {
        // Every collected UIDL maps back to a message whose cached UIDL is the same text.
        const char *p = collected.getString();
        while (*p) {
            const char *e = strstr(p, "\r\n");
            if (!e)
                return false;
            velmora::StringBuffer u;
            u.appendN(p, (unsigned)(e - p));
            int n = pop.lookupMsgNum(u.getString());
            if (n < 0)
                return false;
            p = e + 2;
        }
    }
    return true;
}

inline bool checkPop3Mime(const unsigned char *data, size_t size)
{
    if (size > 1000000)
        return true;
    velmora::DataBuffer transfer;
    transfer.append(data, (unsigned)size);
    velmora::DataBuffer unstuffed;
    unstuffed.append(data, (unsigned)size);
    velmora::Pop3::processRawPopMime(unstuffed);
    if (unstuffed.getSize() > size)
        return false;
    velmora::Pop3 pop;
    velmora::LogNull log;
    bool headerOnly = size > 0 && (data[0] & 1);
    velmora::ClsEmail *e = pop.rawMimeToEmail(transfer, headerOnly, 3, false, nullptr, log);
    if (e) {
        velmora::Email2 *tree = e->get_email2_careful();
        if (tree && tree->getIdOnServer() != 3) {
            e->deleteSelf();
            return false;
        }
        e->deleteSelf();
    }
    return true;
}

} // namespace vmfuzz
