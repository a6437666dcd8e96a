// The constant tables behind CharsetNaming (see CharsetNaming.h).
#pragma once

namespace velmora {

struct CharsetCanonical {
    int codePage;
    const char *name;
};

struct CharsetAlias {
    const char *name;   // normalised: lower case, "-" for "_"
    int codePage;
};

extern const CharsetCanonical kCharsetCanonical[];
extern const unsigned kCharsetCanonicalCount;
extern const CharsetAlias kCharsetAliases[];
extern const unsigned kCharsetAliasCount;

} // namespace velmora
