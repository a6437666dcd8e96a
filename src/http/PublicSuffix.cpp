// Public suffix lookup (see PublicSuffix.h).
#include "http/PublicSuffix.h"

#include <string.h>

#include <algorithm>
#include <string>

namespace velmora {

bool PublicSuffix::hasRule(const char *rule)
{
    const char *const *end = kRules + kNumRules;
    const char *const *it =
        std::lower_bound(kRules, end, rule, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    return it != end && strcmp(*it, rule) == 0;
}

bool PublicSuffix::isPublicSuffix(const char *domain)
{
    if (!domain || !*domain)
        return false;
    std::string d(domain);
    if (hasRule(("!" + d).c_str()))
        return false;
    if (hasRule(d.c_str()))
        return true;
    size_t dot = d.find('.');
    if (dot == std::string::npos)
        return true;
    return hasRule(("*." + d.substr(dot + 1)).c_str());
}

} // namespace velmora
