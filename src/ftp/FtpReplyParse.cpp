// Reading the text forms of FTP replies (see FtpReplyParse.h).
#include "ftp/FtpReplyParse.h"

#include <string.h>

namespace velmora {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A decimal number as "%d" reads it: blanks skipped, an optional sign, at least one digit.
// Values beyond 9 digits saturate so that no overflow happens; the caller range-checks.
bool readInt(const char *&p, const char *end, long long &v)
{
    while (p < end && isBlank(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    if (p >= end || !isDigit(*p))
        return false;
    long long n = 0;
    while (p < end && isDigit(*p)) {
        if (n < 1000000000LL)
            n = n * 10 + (*p - '0');
        ++p;
    }
    v = neg ? -n : n;
    return true;
}

// A word as "%s" reads it: blanks skipped, then bytes up to the next blank (a NUL ends the
// text as it would for "%s").
bool readWord(const char *&p, const char *end, StringBuffer &out)
{
    while (p < end && isBlank(*p))
        ++p;
    const char *s = p;
    while (p < end && *p && !isBlank(*p))
        ++p;
    if (p == s)
        return false;
    out.appendN(s, (unsigned)(p - s));
    return true;
}

} // namespace

int ftpClassifyReplyLine(const char *line, unsigned int n, bool firstLine, int firstCode, int &code)
{
    if (n <= 4) {
        if (firstLine)
            return kFtpLineTooShort;
        return kFtpLineText;
    }
    bool status = isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && (line[3] == ' ' || line[3] == '-');
    if (!status)
        return firstLine ? kFtpLineNoCode : kFtpLineText;
    if (!firstLine && line[3] == '-')
        return kFtpLineText;
    int c = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (firstLine) {
        code = c;
        return line[3] == '-' ? kFtpLineFirstMulti : kFtpLineFinal;
    }
    if (c != firstCode)
        return kFtpLineMismatch;
    return kFtpLineFinal;
}

bool ftpParsePasvReply(const StringBuffer &reply, int h[4], int &port, int &err)
{
    err = 0;
    port = 0;
    const char *s = reply.getString();
    const char *end = s + reply.getSize();
    const char *p = strchr(s, '(');
    if (p) {
        ++p;
    } else if ((p = strstr(s, "MODE ")) != nullptr) {
        p += 5;
    } else if (reply.beginsWith("227 ")) {
        p = s + 4;
        while (p < end && !isDigit(*p))
            ++p;
    } else {
        err = 3;
        return false;
    }
    long long v[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (p >= end || *p != ',') {
                err = 4;
                return false;
            }
            ++p;
        }
        if (!readInt(p, end, v[i])) {
            err = 4;
            return false;
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (v[i] < 0 || v[i] > 255) {
            err = 5;
            return false;
        }
    }
    for (int i = 0; i < 4; ++i)
        h[i] = (int)v[i];
    port = (int)(v[4] * 256 + v[5]);
    return true;
}

bool ftpParseEpsvReply(const StringBuffer &reply, int &port, int &err)
{
    err = 0;
    port = 0;
    const char *s = reply.getString();
    const char *end = s + reply.getSize();
    const char *open = strchr(s, '(');
    if (!open) {
        err = 1;
        return false;
    }
    const char *close = strchr(open, ')');
    if (!close || close - open <= 4) {
        err = 2;
        return false;
    }
    char delim = open[1];
    const char *p = open + 2;
    for (int i = 0; i < 2; ++i) {
        while (p < end && *p != delim)
            ++p;
        if (p >= end) {
            err = 4;
            return false;
        }
        ++p;
    }
    if (p >= end || !isDigit(*p)) {
        err = 3;
        return false;
    }
    long long v = 0;
    if (!readInt(p, end, v) || v < 1 || v > 65535) {
        err = 3;
        return false;
    }
    port = (int)v;
    return true;
}

bool ftpParsePortOnlyTo(const StringBuffer &reply, StringBuffer &address)
{
    address.clear();
    int i = reply.indexOf("(only to");
    if (i < 0)
        return false;
    const char *p = reply.getString() + i + 8;
    if (*p == ' ')
        ++p;
    address.append(p);
    address.replaceAllOccurances(")", "");
    address.trim2();
    unsigned dots = 0;
    for (unsigned k = 0; k < address.getSize(); ++k) {
        char c = address.charAt(k);
        if (c == '.')
            ++dots;
        else if (!isDigit(c))
            dots = 99;
    }
    if (dots != 3) {
        address.clear();
        return false;
    }
    return true;
}

void ftpReplyValue(const StringBuffer &reply, StringBuffer &value)
{
    value.clear();
    StringBuffer t;
    // A multi-line reply (proftpd answers XCRC with "250-CRC32 DIGEST" first) gives its
    // value on the last line.
    StringBuffer whole(reply);
    whole.trim2();
    const char *wl = whole.findLastChar('\n');
    t.append(wl ? wl + 1 : whole.getString());
    t.trim2();
    const char *sp = strchr(t.getString(), ' ');
    if (!sp)
        return;
    while (*sp == ' ')
        ++sp;
    value.append(sp);
    value.trim2();
}

bool ftpParsePwdReply(const StringBuffer &reply, StringBuffer &path)
{
    path.clear();
    const char *s = reply.getString();
    const char *q = strchr(s, '"');
    if (!q)
        return false;
    const char *p = q + 1;
    while (*p) {
        if (*p == '"') {
            if (p[1] == '"') {
                path.appendChar('"');
                p += 2;
                continue;
            }
            return true;
        }
        path.appendChar(*p);
        ++p;
    }
    path.clear();
    return false;
}

int ftpParseMdtmReply(const StringBuffer &reply, int f[6])
{
    static const int widths[6] = {4, 2, 2, 2, 2, 2};
    if (reply.getSize() < 4)
        return 0;
    const char *p = reply.getString() + 4;
    int n = 0;
    for (int i = 0; i < 6; ++i) {
        // "%04d" style: blanks skipped first, then at most width digits.
        if (i == 0)
            while (isBlank(*p))
                ++p;
        int v = 0, k = 0;
        while (k < widths[i] && isDigit(*p)) {
            v = v * 10 + (*p - '0');
            ++p;
            ++k;
        }
        if (k == 0)
            break;
        f[i] = v;
        ++n;
    }
    return n;
}

bool ftpParseOtpChallenge(const StringBuffer &reply, StringBuffer &algorithm, int &count, StringBuffer &seed)
{
    algorithm.clear();
    seed.clear();
    count = 0;
    if (!reply.containsSubstringNoCase("otp-md") && !reply.containsSubstringNoCase("otp-sha1"))
        return false;
    if (!reply.containsSubstringNoCase("required for skey"))
        return false;
    const char *s = reply.getString();
    const char *p = strstr(s, "otp-md");
    if (!p)
        p = strstr(s, "otp-sha1");
    if (!p)
        return false;
    const char *end = s + reply.getSize();
    long long v = 0;
    if (!readWord(p, end, algorithm) || !readInt(p, end, v) || !readWord(p, end, seed) || v < 0 || v > 100000) {
        algorithm.clear();
        seed.clear();
        return false;
    }
    count = (int)v;
    return true;
}

namespace {

// The decimal number right after the last "(" of the n bytes at s; false without a "(".
bool sizeAfterLastParen(const char *s, unsigned n, long long &size)
{
    size = 0;
    const char *open = nullptr;
    for (unsigned i = 0; i < n; ++i)
        if (s[i] == '(')
            open = s + i;
    if (!open)
        return false;
    const char *p = open + 1;
    while (*p == ' ')
        ++p;
    long long v = 0;
    while (isDigit(*p)) {
        if (v < 100000000000000000LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    size = v;
    return true;
}

} // namespace

void ftpParseRetrReply(const StringBuffer &reply, bool ignoreRetrSize, bool modeZ, bool openVms,
                       const StringBuffer &greeting, const StringBuffer &syst, FtpRetrSize &out)
{
    out = FtpRetrSize();
    if (ignoreRetrSize || modeZ)
        out.readToEnd = true;
    const char *s = reply.getString();
    int odc = reply.indexOfNoCase("Opening data connection for");
    if (odc >= 0 && reply.containsChar(';')) {
        const char *p = s + odc + 27;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char *w = p;
        while (*p && *p != ' ')
            ++p;
        for (const char *q = w; q < p; ++q)
            if (*q == ';')
                out.readToEnd = true;
    }
    if (reply.containsSubstring("_ bytes") || reply.containsSubstring("( 0 : "))
        out.readToEnd = true;
    if (greeting.containsSubstringNoCase("One Communications FTP Server") ||
        greeting.containsSubstringNoCase("EdiBasic FTP Server") || greeting.containsSubstringNoCase("Oracle Internet") ||
        greeting.containsSubstringNoCase(" EC/FTP server") || syst.containsSubstringNoCase("UNIX TCPware"))
        out.readToEnd = true;
    if (out.readToEnd)
        return;
    bool sized = false;
    long long size = 0;
    int i;
    if ((i = reply.indexOf("Bytes)")) >= 0 || (i = reply.indexOf("bytes)")) >= 0) {
        sized = sizeAfterLastParen(s, (unsigned)i, size);
        out.patternFound = sized;
    } else if ((i = reply.indexOf("kbytes to")) >= 0) {
        const char *k = s + i;
        const char *e = k;
        while (e > s && e[-1] == ' ')
            --e;
        const char *b = e;
        while (b > s && b[-1] != ' ')
            --b;
        double v = 0, scale = 0;
        for (const char *q = b; q < e; ++q) {
            if (isDigit(*q)) {
                if (scale == 0) {
                    v = v * 10 + (*q - '0');
                } else {
                    v += (*q - '0') * scale;
                    scale /= 10;
                }
            } else if (*q == '.' && scale == 0) {
                scale = 0.1;
            } else {
                break;
            }
        }
        if (v > 1e15)
            v = 1e15;
        size = (long long)(v * 1000);
        sized = true;
        out.patternFound = true;
        out.readToEnd = true;
    } else if (reply.lastChar() == ')') {
        const char *open = reply.findLastChar('(');
        if (open) {
            bool plain = true;
            for (const char *q = open; *q; ++q)
                if (*q == '.' || *q == ',')
                    plain = false;
            if (plain) {
                sized = sizeAfterLastParen(s, reply.getSize(), size);
                out.patternFound = sized;
            }
        }
    }
    if (sized) {
        if (size <= 0)
            out.zeroLength = true;
        else
            out.size = size;
    }
    if (openVms || (!out.readToEnd && reply.containsSubstring("IMAGE retrieve of")))
        out.readToEnd = true;
}

bool ftpHasLineBreak(const char *text, unsigned int n)
{
    if (!text)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n' || c == 0)
            return true;
    }
    return false;
}

} // namespace velmora
