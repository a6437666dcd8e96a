// The property the DN text fuzz target checks, shared with the replay test: arbitrary text
// converts to a Name whose DER reads back as a SEQUENCE of SETs, renders back to text, and the
// other DN text functions terminate on it. Returns false when the property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace vmfuzz {

inline bool checkDnText(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the parser reads NUL-terminated text
    DataBuffer der;
    if (!DistinguishedName::stringToDer(text.c_str(), der, log))
        return false;
    DerTlv name;
    if (!name.parseDeep(der.getData2(), der.getSize(), 8) || !name.isSequence())
        return false;
    DerTlv set;
    if (name.child(0, set)) {
        do {
            if (!set.isSet())
                return false;
        } while (name.nextChild(set, set));
    }
    XString out;
    DistinguishedName::appendNameDer(name, true, 0, false, 101, out, log);
    StringBuffer sb;
    DistinguishedName::getDnPart(text.c_str(), "CN", sb, log);
    DistinguishedName::toVmCanonHashKey(text.c_str(), sb, log);
    XString in, stripped;
    in.appendUtf8(text.c_str());
    DistinguishedName::removeDnTags(in, stripped);
    return true;
}

} // namespace vmfuzz
