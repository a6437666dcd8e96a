// PeakMemory: how much the resident memory of this process grew at its peak while a call ran,
// for the tests that show a transfer of gigabytes runs in constant memory. The kernel's peak
// mark (VmHWM) is set back to the current size at the start (clear_refs 5), so what earlier
// tests of the program used does not count.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testcommon {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long long procStatusKb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long kb = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = atoll(line + n + 1);
            break;
        }
    fclose(f);
    return kb;
}

class PeakMemory {
public:
    // Starts the measure: the peak mark becomes the current resident size.
    PeakMemory()
    {
        int fd = open("/proc/self/clear_refs", O_WRONLY);
        if (fd >= 0) {
            m_reset = write(fd, "5", 1) == 1;
            close(fd);
        }
        m_start = procStatusKb("VmRSS");
    }
    // False when the peak mark could not be set back (the growth then cannot be told).
    bool usable() const { return m_reset && m_start >= 0; }
    // The peak's growth over the start, in MiB.
    long long growthMb() const { return (procStatusKb("VmHWM") - m_start) / 1024; }

private:
    bool m_reset = false;
    long long m_start = -1;
};

} // namespace testcommon
