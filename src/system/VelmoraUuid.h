// VelmoraUuid: random (version 4) UUID text, RFC 4122 section 4.4.
#pragma once

namespace velmora {

class StringBuffer;

class VelmoraUuid {
public:
    virtual ~VelmoraUuid() {}
    // Appends 36 lower-case characters, 8-4-4-4-12 hexadecimal digits separated by "-",
    // with the version nibble 4 and the variant bits 10. False, with nothing appended, when
    // no random bytes can be had: a UUID is never made of predictable bytes.
    static bool appendUuid(StringBuffer &out);
};

} // namespace velmora
