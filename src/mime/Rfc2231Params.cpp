// RFC 2231 parameter values and continuations: gathering and decoding.
#include "mime/Rfc2231Params.h"

#include <algorithm>
#include <cstring>

#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"

namespace velmora {

bool Rfc2231Params::offer(const StringBuffer &name, const StringBuffer &value)
{
    const char *n = name.getString();
    const char *star = strchr(n, '*');
    if (!star || star == n)
        return false;
    // After the base name: "*", "*N" or "*N*", N decimal without a sign.
    Section sec;
    sec.number = 0;
    sec.encoded = false;
    const char *p = star + 1;
    if (*p == 0) {
        sec.encoded = true;  // name*=: one extended value, section 0
    } else {
        if (*p < '0' || *p > '9')
            return false;
        unsigned num = 0;
        while (*p >= '0' && *p <= '9') {
            num = num * 10 + (unsigned)(*p - '0');
            if (num >= kMaxSections)
                return true;  // taken and dropped: no real value has that many sections
            ++p;
        }
        if (*p == '*') {
            sec.encoded = true;
            ++p;
        }
        if (*p != 0)
            return false;
        sec.number = num;
    }
    StringBuffer base;
    base.appendN(n, (unsigned)(star - n));
    base.toLowerCase();
    Param *param = nullptr;
    for (Param &q : m_params)
        if (q.name.equals(base))
            param = &q;
    if (!param) {
        if (m_params.size() >= kMaxParams)
            return true;
        m_params.emplace_back();
        param = &m_params.back();
        param->name.setString(base);
    }
    for (const Section &s : param->sections)
        if (s.number == sec.number)
            return true;  // a repeated section keeps its first value
    sec.text.setString(value);
    param->sections.push_back(std::move(sec));
    return true;
}

bool Rfc2231Params::decoded(unsigned i, StringBuffer &baseName, StringBuffer &value, LogBase &log) const
{
    value.clear();
    if (i >= m_params.size())
        return false;
    const Param &param = m_params[i];
    baseName.setString(param.name);
    std::vector<const Section *> order;
    for (const Section &s : param.sections)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const Section *a, const Section *b) { return a->number < b->number; });
    bool anyEncoded = false;
    for (const Section *s : order)
        anyEncoded = anyEncoded || s->encoded;
    if (!anyEncoded) {
        for (const Section *s : order)
            value.append(s->text);
        return true;
    }
    // One text for the star decoder: the charset and language of an encoded section 0, then
    // every section with the percent signs of the plain ones escaped, so that only the
    // encoded sections' escapes are decoded.
    StringBuffer all;
    const bool firstEncoded = order[0]->number == 0 && order[0]->encoded;
    if (!firstEncoded)
        all.append("''");
    for (const Section *s : order) {
        if (s->encoded) {
            all.append(s->text);
            continue;
        }
        for (const char *c = s->text.getString(); *c; ++c) {
            if (*c == '%')
                all.append("%25");
            else
                all.appendChar(*c);
        }
    }
    StringBuffer charset;
    return ContentCoding::decodeStarEncoded(all, nullptr, value, charset, log);
}

bool Rfc2231Params::decodedByName(const char *baseName, StringBuffer &value, LogBase &log) const
{
    for (unsigned i = 0; i < m_params.size(); ++i) {
        if (m_params[i].name.equalsIgnoreCase(baseName)) {
            StringBuffer name;
            return decoded(i, name, value, log);
        }
    }
    return false;
}

} // namespace velmora
