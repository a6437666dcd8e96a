// Rfc2231Params: gathers the RFC 2231 forms of header parameters and gives each parameter's
// value decoded. The forms (RFC 2231 sections 3 and 4):
//   name*=charset'language'percent-encoded    one extended value
//   name*0=text; name*1=text                  continuations, taken as they stand
//   name*0*=charset'lang'enc; name*1*=enc      encoded continuations (only section 0 holds
//                                              the charset and language; any section may be
//                                              encoded or not)
// Sections are put in order of their numbers whatever order they came in; a repeated number
// keeps its first value. The result is UTF-8 (the charset converted; the language dropped).
// At most kMaxParams names and kMaxSections sections each are kept, so a header cannot make
// the gathering grow without bound.
#pragma once

#include <vector>

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class Rfc2231Params {
public:
    static constexpr unsigned kMaxParams = 64;
    static constexpr unsigned kMaxSections = 1000;

    // Takes the parameter when its name is one of the RFC 2231 forms above (true); false for
    // any other name, which the caller handles itself.
    bool offer(const StringBuffer &name, const StringBuffer &value);
    unsigned count() const { return (unsigned)m_params.size(); }
    // The base name (lower case) of the i-th gathered parameter and its decoded value.
    bool decoded(unsigned i, StringBuffer &baseName, StringBuffer &value, LogBase &log) const;
    // The decoded value of the named parameter (base name, case ignored); false when absent.
    bool decodedByName(const char *baseName, StringBuffer &value, LogBase &log) const;

private:
    struct Section {
        unsigned number;
        bool encoded;
        StringBuffer text;
    };
    struct Param {
        StringBuffer name;
        std::vector<Section> sections;
    };
    std::vector<Param> m_params;
};

} // namespace velmora
