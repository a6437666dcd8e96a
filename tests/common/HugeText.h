// HugeText: a NUL-terminated text longer than 2 GiB that costs about 1 MiB of memory: one
// 1 MiB block of the same character mapped again and again over a reserved address range, the
// last page ending in NUL. For the paths that must refuse a text too long to convert.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace testcommon {

class HugeText {
public:
    // length: the text's length in bytes (rounded up to whole blocks, minus the NUL).
    explicit HugeText(char fill, size_t length = (size_t(1) << 31) + kBlock)
    {
#if defined(__SANITIZE_THREAD__)
        // Reading 2 GiB under ThreadSanitizer makes some 10 GB of shadow memory, and the paths
        // that refuse such a text run on one thread: the release and ASan runs check them.
        (void)fill;
        (void)length;
        return;
#endif
        size_t blocks = (length + 1 + kBlock - 1) / kBlock;
        m_size = blocks * kBlock;
        int fd = memfd_create("hugetext", 0);
        int tail = memfd_create("hugetext-tail", 0);
        if (fd < 0 || tail < 0 || ftruncate(fd, kBlock) != 0 || ftruncate(tail, kBlock) != 0) {
            closeBoth(fd, tail);
            return;
        }
        void *region = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) {
            closeBoth(fd, tail);
            return;
        }
        m_base = static_cast<char *>(region);
        if (!fillBlock(fd, fill, false) || !fillBlock(tail, fill, true)) {
            closeBoth(fd, tail);
            release();
            return;
        }
        for (size_t i = 0; i < blocks; ++i) {
            int src = (i + 1 == blocks) ? tail : fd;
            if (mmap(m_base + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, src, 0) == MAP_FAILED) {
                closeBoth(fd, tail);
                release();
                return;
            }
        }
        closeBoth(fd, tail);
    }
    ~HugeText() { release(); }
    HugeText(const HugeText &) = delete;
    HugeText &operator=(const HugeText &) = delete;

    // The text, or null when the mapping could not be made (always null under ThreadSanitizer).
    const char *c_str() const { return m_base; }
    size_t size() const { return m_base ? m_size - 1 : 0; }

private:
    static const size_t kBlock = size_t(1) << 20;

    static bool fillBlock(int fd, char fill, bool last)
    {
        void *p = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return false;
        memset(p, fill, kBlock);
        if (last)
            static_cast<char *>(p)[kBlock - 1] = '\0';
        munmap(p, kBlock);
        return true;
    }
    static void closeBoth(int a, int b)
    {
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
    }
    void release()
    {
        if (m_base)
            munmap(m_base, m_size);
        m_base = nullptr;
    }

    char *m_base = nullptr;
    size_t m_size = 0;
};

} // namespace testcommon
