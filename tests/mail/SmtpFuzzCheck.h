// The checks of the SMTP fuzz targets, shared with their seed replay: the reply line reader
// over arbitrary server bytes (split into lines as the connection reads them, with the
// line and reply limits), and the EHLO capability parser.
#pragma once

#include <cstddef>
#include <cstring>

#include "foundation/LogBase.h"
#include "mail/SmtpConnImpl.h"

namespace vmfuzz {

inline bool checkSmtpReply(const unsigned char *data, size_t size)
{
    using velmora::SmtpConnImpl;
    if (size > 2000000)
        return true;
    const char *p = (const char *)data;
    size_t i = 0;
    unsigned lines = 0;
    while (i < size) {
        const void *nl = memchr(p + i, '\n', size - i);
        size_t end = nl ? (size_t)((const char *)nl - p) + 1 : size;
        size_t len = end - i;
        if (len > SmtpConnImpl::kMaxReplyLine + 2)
            return true; // the reader refuses it before classifying
        int status = -1;
        int kind = SmtpConnImpl::replyLineKind(p + i, (unsigned)len, status);
        if (kind == SmtpConnImpl::kReplyFinal && (status < 1 || status > 999))
            return false;
        if (kind != SmtpConnImpl::kReplyFinal && status != 0)
            return false;
        if (kind != SmtpConnImpl::kReplyContinues) {
            lines = 0;
            if (kind == SmtpConnImpl::kReplyBad)
                return true; // the connection is closed here
        } else if (++lines > SmtpConnImpl::kMaxReplyLines) {
            return true;
        }
        i = end;
    }
    return true;
}

inline bool checkSmtpEhlo(const unsigned char *data, size_t size)
{
    if (size > 200000)
        return true;
    velmora::StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    velmora::SmtpConnImpl smtp;
    velmora::LogNull log;
    smtp.recordEhloCapabilities(text.getString(), log);
    // A capability is only ever learnt from a line that names it.
    if (smtp.m_capPipelining && !text.containsSubstringNoCase("PIPELINING"))
        return false;
    if (smtp.m_authXoauth2 && !text.containsSubstringNoCase("XOAUTH2"))
        return false;
    return true;
}

} // namespace vmfuzz
