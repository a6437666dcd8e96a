// PublicSuffix: whether a domain is a public suffix (a "co.uk", "com" or "github.io" under
// which unrelated parties register names), from the rules of the public suffix list, made
// into a sorted table (PublicSuffixData.cpp) by tools/gen_public_suffix.py. Cookies may not be
// set for such a domain (RFC 6265 section 5.3 step 5).
#pragma once

namespace velmora {

class PublicSuffix {
public:
    // domain in lower case without a leading or trailing "."; a single label is always a
    // public suffix (the list's implicit "*" rule). False for null or empty text.
    static bool isPublicSuffix(const char *domain);

    static const char *const kRules[];
    static const unsigned kNumRules;

private:
    static bool hasRule(const char *rule);
};

} // namespace velmora
