// PeVersionInfo: the version resource (VS_VERSIONINFO, resource type 16) as a tree of blocks
// (length, value length, type, UTF-16 key, value, children, each on a 4-byte boundary), so
// that the texts of its StringFileInfo tables can be read and set and the resource written
// back with every length recomputed. Parsing is bounds-checked; a block that does not fit
// its parent fails the parse.
#pragma once

#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class ExeResource;
class LogBase;

class PeVersionInfo {
public:
    struct Block {
        DataBuffer key;    // UTF-16LE, without the terminator
        DataBuffer value;  // raw value bytes
        unsigned type;     // 1 = text, 0 = binary
        std::vector<Block> children;
    };

    bool parse(const unsigned char *p, unsigned n, LogBase &log);
    void serialize(DataBuffer &out) const;
    // The text under key in the first string table; false when missing.
    bool getString(const char *key, StringBuffer &valueUtf8) const;
    // Sets (or adds to the first string table) the text under key.
    bool setString(const char *key, const char *valueUtf8);

    // The first version resource of a tree: loads it, sets key = value, stores it back.
    static bool setVersionString(ExeResource &root, const char *key, const char *valueUtf8, LogBase &log);
    static bool getVersionString(ExeResource &root, const char *key, StringBuffer &valueUtf8, LogBase &log);

private:
    Block m_root;
};

} // namespace velmora
