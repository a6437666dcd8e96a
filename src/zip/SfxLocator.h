// SfxLocator: finds the simple archive inside a self-extracting executable. The archive
// follows the executable image, so the search starts behind the image's last section (as the
// bounds-checked PE headers give it) and scans from there for the archive marker; a file
// that is not a PE image, or whose headers do not fit the file, is scanned from its start.
// Starting behind the image keeps a stub or housing that happens to hold the marker bytes
// from being taken for the archive. The image end is computed by the stub's own code
// (sfxstub/SfxStubCore.h), so the library and the stub agree on where to look.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class SimpleArchive;
class StringBuffer;
class _vmDataSource;

class SfxLocator {
public:
    // Where the PE image in head (the first n bytes of a file of fileSize bytes) ends; 0 when
    // the headers cannot be read.
    static uint64_t imageEnd(const unsigned char *head, unsigned n, uint64_t fileSize);

    // Gives sa the source and positions it behind the archive head and its arguments. The
    // failure reasons are those of the self-extractor reader ("Failed to find marker in
    // exe.", "ReadHeaderError", "Failed to read internal exe args.").
    static bool openArchive(_vmDataSource &src, uint64_t fileSize, SimpleArchive &sa, LogBase &log);
};

} // namespace velmora
