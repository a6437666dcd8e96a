// MemoryScan: counts the occurrences of a text in every readable and writable mapping of this
// process. The caller holds the text only masked (each byte XOR 0x5A), so the pattern itself
// is not in memory while the scan runs. For the tests that check that a secret leaves no
// plain copy behind.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testcommon {

inline int countInMemory(const std::vector<unsigned char> &masked)
{
    std::ifstream maps("/proc/self/maps");
    int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0 || !maps) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    std::vector<unsigned char> buf(1 << 20);
    size_t n = masked.size();
    int found = 0;
    std::string line;
    std::vector<std::pair<unsigned long, unsigned long>> ranges;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {0};
        if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) != 3)
            continue;
        if (perms[0] != 'r' || perms[1] != 'w')
            continue;
        if (line.find("[vvar]") != std::string::npos)
            continue;
        // Huge reservations (sanitizer shadow memory) hold nothing of ours.
        if (hi - lo > (1ul << 32))
            continue;
        ranges.push_back({lo, hi});
    }
    for (auto &r : ranges) {
        for (unsigned long at = r.first; at < r.second;) {
            size_t want = std::min<unsigned long>(buf.size(), r.second - at);
            ssize_t got = pread(fd, buf.data(), want, (off_t)at);
            if (got <= 0)
                break;
            for (ssize_t i = 0; i + (ssize_t)n <= got; ++i) {
                if ((unsigned char)(buf[i] ^ 0x5A) != masked[0])
                    continue;
                size_t k = 1;
                while (k < n && (unsigned char)(buf[i + k] ^ 0x5A) == masked[k])
                    k++;
                if (k == n)
                    found++;
            }
            // Overlap the next read so that a text across the boundary is seen.
            at += (unsigned long)got > n ? (unsigned long)got - n : (unsigned long)got;
        }
    }
    std::fill(buf.begin(), buf.end(), 0);
    close(fd);
    return found;
}

// A random lower-case text of n letters, masked.
inline std::vector<unsigned char> maskedRandomText(size_t n)
{
    std::vector<unsigned char> masked(n);
    int fd = open("/dev/urandom", O_RDONLY);
    std::vector<unsigned char> r(n);
    bool ok = fd >= 0 && read(fd, r.data(), n) == (ssize_t)n;
    if (fd >= 0)
        close(fd);
    for (size_t i = 0; i < n; ++i)
        masked[i] = (unsigned char)(('a' + (ok ? r[i] : (unsigned char)(i * 7)) % 26) ^ 0x5A);
    std::fill(r.begin(), r.end(), 0);
    return masked;
}

} // namespace testcommon
