// SshMatcher: one prepared until-match pattern and its search state in a channel's two
// buffers (0 stdout, 1 stderr). A wildcard pattern (one with '*', wrapped in '*' at both ends)
// matches when its literal pieces appear in the data in order; a literal pattern when its
// bytes appear. The case flag folds ASCII letters. search() may be called again after the
// buffer has grown (never shrunk): each piece is looked for only where a new occurrence can
// start, so a buffer that grows in small pieces is not scanned again and again, and the
// answer is the one a full scan of the whole buffer would give.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"

namespace velmora {

// One prepared pattern and its search state in a channel's two buffers.
struct SshMatcher {
    DataBuffer bytes;
    bool wildcard = false;
    bool caseSensitive = true;
    // The literal pieces: offsets and lengths into bytes.
    ExtIntArray segOff, segLen;
    int seg[2] = {0, 0};
    unsigned int from[2] = {0, 0};

    void split()
    {
        segOff.clear();
        segLen.clear();
        const unsigned char *p = bytes.getData2();
        const unsigned int n = bytes.getSize();
        if (!wildcard) {
            segOff.append(0);
            segLen.append((int)n);
            return;
        }
        unsigned int start = 0;
        for (unsigned int i = 0; i <= n; ++i) {
            if (i == n || p[i] == '*') {
                if (i > start) {
                    segOff.append((int)start);
                    segLen.append((int)(i - start));
                }
                start = i + 1;
            }
        }
    }

    static unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

    // Index of the first occurrence of pat in d[start..n), or -1.
    long find(const unsigned char *d, unsigned int n, unsigned int start, const unsigned char *pat,
              unsigned int len) const
    {
        if (len == 0)
            return start <= n ? (long)start : -1;
        if (start >= n || n - start < len)
            return -1;
        if (caseSensitive) {
            const unsigned char *hit = DataBuffer::findBytes2(d + start, n - start, pat, len);
            return hit ? (long)(hit - d) : -1;
        }
        const unsigned char first = fold(pat[0]);
        for (unsigned int i = start; i + len <= n; ++i) {
            if (fold(d[i]) != first)
                continue;
            unsigned int k = 1;
            while (k < len && fold(d[i + k]) == fold(pat[k]))
                ++k;
            if (k == len)
                return (long)i;
        }
        return -1;
    }

    // Whether the buffer (which only grows during one call) holds a match now.
    bool search(const DataBuffer &buf, int which)
    {
        const unsigned int n = buf.getSize();
        if (n == 0)
            return false;
        const unsigned char *d = buf.getData2();
        while (seg[which] < segOff.getSize()) {
            const unsigned int len = (unsigned int)segLen.elementAt(seg[which]);
            const unsigned char *pat = bytes.getData2() + segOff.elementAt(seg[which]);
            const long idx = find(d, n, from[which], pat, len);
            if (idx < 0) {
                // A later arrival can complete a match that starts in the last len-1 bytes.
                const unsigned int next = n + 1 > len ? n + 1 - len : 0;
                if (next > from[which])
                    from[which] = next;
                return false;
            }
            from[which] = (unsigned int)idx + len;
            ++seg[which];
        }
        return true;
    }
};

} // namespace velmora
