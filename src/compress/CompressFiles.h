// Small file helpers of the codecs' file operations (UTF-8 paths, C stdio underneath).
//
// CompressFileOut never writes the destination in place: it writes a temporary file created
// beside the destination (same directory, unique name) and renames it over the destination in
// commit(). Until then the destination is untouched; an output that is not committed removes
// its temporary file when destroyed, so a failed operation leaves nothing behind.
#pragma once

#include <cstdio>

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class CompressFileIn {
public:
    CompressFileIn() : m_f(nullptr) {}
    ~CompressFileIn() { close(); }
    // False (logged) when the file cannot be opened.
    bool open(const char *path, LogBase &log);
    // Reads up to `max` bytes; n = 0 at the end. False on a read error.
    bool read(unsigned char *buf, unsigned max, unsigned &n, LogBase &log);
    void close();
    FILE *file() const { return m_f; }

private:
    FILE *m_f;
    CompressFileIn(const CompressFileIn &) = delete;
    CompressFileIn &operator=(const CompressFileIn &) = delete;
};

class CompressFileOut {
public:
    CompressFileOut() : m_f(nullptr), m_committed(false) {}
    ~CompressFileOut();
    // Creates the temporary file beside `destPath`, with the mode of an existing `destPath`
    // (else 0666 under the umask) before anything is written to it. False (logged) on failure.
    bool create(const char *destPath, LogBase &log);
    FILE *file() const { return m_f; }
    const char *tempPath() const { return m_temp.getString(); }
    // Gives the temporary file the permission bits of an existing file (best effort).
    void copyModeFrom(const char *path);
    // Flushes, closes and renames the temporary file over the destination.
    bool commit(LogBase &log);

private:
    FILE *m_f;
    bool m_committed;
    StringBuffer m_dest;
    StringBuffer m_temp;
    CompressFileOut(const CompressFileOut &) = delete;
    CompressFileOut &operator=(const CompressFileOut &) = delete;
};

} // namespace velmora
