// Invariants of the FTP reply parsers for any input, shared by the fuzz target
// fuzz/ftpreply_fuzz.cpp and the seed replay of the test program: the reply grammar over the
// input split into lines, the PASV, EPSV and "(only to" parsers, the SIZE/MDTM/PWD values and
// the one-time-password challenge, the size of a 1xx reply to RETR. False names a broken
// invariant.
#pragma once

#include <string.h>

#include "foundation/StringBuffer.h"
#include "ftp/FtpReplyParse.h"

namespace vmfuzz {

inline bool checkFtpReply(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 70000)
        size = 70000;
    const char *p = (const char *)data;
    // The reply grammar: lines up to LF, as the control-connection reader takes them.
    bool first = true;
    int firstCode = 0;
    size_t pos = 0;
    while (pos < size) {
        const void *lf = memchr(p + pos, '\n', size - pos);
        size_t end = lf ? (size_t)((const char *)lf - p) + 1 : size;
        int code = 0;
        int kind = ftpClassifyReplyLine(p + pos, (unsigned)(end - pos), first, firstCode, code);
        if (kind < kFtpLineTooShort || kind > kFtpLineMismatch)
            return false;
        if (first) {
            if (kind == kFtpLineTooShort || kind == kFtpLineNoCode)
                break;
            if (code < 0 || code > 999)
                return false;
            firstCode = code;
            first = false;
            if (kind == kFtpLineFinal)
                break;
        } else if (kind == kFtpLineFinal || kind == kFtpLineMismatch) {
            break;
        }
        pos = end;
    }
    StringBuffer text;
    text.appendN(p, (unsigned)size);
    int h[4] = {0, 0, 0, 0};
    int port = -1, err = 0;
    if (ftpParsePasvReply(text, h, port, err)) {
        for (int v : h)
            if (v < 0 || v > 255)
                return false;
        if (port < 0 || port > 65535)
            return false;
    } else if (err < 3 || err > 5) {
        return false;
    }
    if (ftpParseEpsvReply(text, port, err)) {
        if (port < 1 || port > 65535)
            return false;
    } else if (err < 1 || err > 4) {
        return false;
    }
    StringBuffer addr;
    if (ftpParsePortOnlyTo(text, addr)) {
        unsigned dots = 0;
        for (unsigned i = 0; i < addr.getSize(); ++i) {
            char c = addr.charAt(i);
            if (c == '.')
                ++dots;
            else if (c < '0' || c > '9')
                return false;
        }
        if (dots != 3)
            return false;
    } else if (addr.getSize()) {
        return false;
    }
    StringBuffer v;
    ftpReplyValue(text, v);
    if (v.getSize() && (v.charAt(0) == ' ' || v.lastChar() == ' '))
        return false;
    ftpParsePwdReply(text, v);
    int f[6];
    int n = ftpParseMdtmReply(text, f);
    if (n < 0 || n > 6)
        return false;
    for (int i = 0; i < n; ++i)
        if (f[i] < 0 || f[i] > 9999)
            return false;
    StringBuffer alg, seed;
    int count = -1;
    if (ftpParseOtpChallenge(text, alg, count, seed)) {
        if (count < 0 || alg.getSize() == 0 || seed.getSize() == 0)
            return false;
    }
    // The size of a 1xx reply to RETR.
    FtpRetrSize rs;
    ftpParseRetrReply(text, false, false, false, text, text, rs);
    if (rs.size < 0 || (rs.zeroLength && rs.size != 0))
        return false;
    ftpParseRetrReply(text, false, true, false, StringBuffer(""), StringBuffer(""), rs);
    if (!rs.readToEnd || rs.size != 0)
        return false;
    bool brk = ftpHasLineBreak(p, (unsigned)size);
    bool want = memchr(p, '\r', size) || memchr(p, '\n', size) || memchr(p, 0, size);
    return brk == want;
}

} // namespace vmfuzz
