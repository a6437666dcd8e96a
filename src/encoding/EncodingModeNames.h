// The canonical names of the encoding modes ("base64", "hex", "url", ...) by their numeric
// ids 1 to 26. The ids share one number space with code pages: 1 to 99 stand for encoding
// modes wherever a charset is expected, so charset naming uses this table too.
#pragma once

namespace velmora {

class EncodingModeNames {
public:
    virtual ~EncodingModeNames() {}
    // The canonical name of a mode id; "base64" for any id without a name of its own (0, 5,
    // 9, negative, 27 and above).
    static const char *encodingIdToName(int id);
    // True for the ids that have a name of their own.
    static bool isNamedId(int id);
};

} // namespace velmora
