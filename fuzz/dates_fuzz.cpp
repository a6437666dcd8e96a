// libFuzzer target of the date-text readers: the input is read as an RFC 822 date, an
// RFC 3339 timestamp, X.509 digits and through the any-format loader; whatever reads must be
// a real calendar date, and written back as RFC 822 it must read again as the same instant
// (for years of four digits).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"
#include "system/WinTime.h"

using namespace velmora;

namespace {

void checkDate(const VelmoraSysTime &t)
{
    if (t.m_month < 1 || t.m_month > 12 || t.m_day < 1 || t.m_day > WinTime::daysInMonth(t.m_year, t.m_month) ||
        t.m_hour > 23 || t.m_minute > 59 || t.m_second > 59)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StringBuffer sb;
    sb.appendN((const char *)data, (unsigned)size);
    LogNull log;
    VelmoraSysTime t;
    if (_vmDateParser::parseRFC822Date(sb.getString(), t, log)) {
        checkDate(t);
    }
    // The writer gives the year unpadded: years from 1000 on read back as the same year.
    if (_vmDateParser::parseRFC822Date(sb.getString(), t, log) && t.m_year >= 1000) {
        StringBuffer w;
        t.getRfc822String(w);
        VelmoraSysTime again;
        if (!_vmDateParser::parseRFC822Date(w.getString(), again, log) ||
            again.toUnixTime_gmt64() != t.toUnixTime_gmt64())
            abort();
    }
    int fc = 0;
    if (_vmDateParser::AtomDateToSysTime(sb, t, &fc))
        checkDate(t);
    VelmoraSysTime a;
    if (a.loadAnyFormat(size % 2 == 0, sb) && !a.m_isLocal)
        checkDate(a);
    a.fromX509(sb.getString(), size % 3 == 0, log);
    return 0;
}
