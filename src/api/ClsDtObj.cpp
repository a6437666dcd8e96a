/*
 * Keeps calendar fields exactly as they are given and brings them into range only when they are
 * written as text. Each accessor locks for a single read or write, so several calls in a row are
 * not one atomic step, while Serialize and DeSerialize hold the lock across all the fields. The
 * StructTm accessors are shifted views of the same m_year and m_month, not separate storage.
 */
#include "api/ClsDtObj.h"

#include <new>

#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "foundation/vmStdio.h"

namespace velmora {

ClsDtObj::ClsDtObj() : m_month(1), m_day(1), m_year(1900), m_hour(0), m_minute(0), m_second(0), m_utc(false)
{
    setClsObjType(kClsDtObj);
}

ClsDtObj *ClsDtObj::createNewCls()
{
    return new (std::nothrow) ClsDtObj();
}

// Defines a locked getter and setter pair for one int field. The setter checks no range, so
// out-of-range values can be read back until Serialize clamps them.
#define VM_DTOBJ_FIELD(Name, field)                                                                \
    int ClsDtObj::get_##Name()                                                                     \
    {                                                                                              \
        CritSecExitor cs(this);                                                                    \
        return field;                                                                              \
    }                                                                                              \
    void ClsDtObj::put_##Name(int v)                                                               \
    {                                                                                              \
        CritSecExitor cs(this);                                                                    \
        field = v;                                                                                 \
    }

VM_DTOBJ_FIELD(Year, m_year)
VM_DTOBJ_FIELD(Month, m_month)
VM_DTOBJ_FIELD(Day, m_day)
VM_DTOBJ_FIELD(Hour, m_hour)
VM_DTOBJ_FIELD(Minute, m_minute)
VM_DTOBJ_FIELD(Second, m_second)
#undef VM_DTOBJ_FIELD

bool ClsDtObj::get_Utc()
{
    CritSecExitor cs(this);
    return m_utc;
}

void ClsDtObj::put_Utc(bool b)
{
    CritSecExitor cs(this);
    m_utc = b;
}

// The offsets are applied in 64 bits and stored back modulo 2^32, so that no value given by
// the application overflows a signed int.
int ClsDtObj::get_StructTmYear()
{
    CritSecExitor cs(this);
    // 2021 gives 121. The lowest int, -2147483648, wraps round to 2147481748.
    return (int)(unsigned)((long long)m_year - 1900);
}

void ClsDtObj::put_StructTmYear(int v)
{
    CritSecExitor cs(this);
    m_year = (int)(unsigned)((long long)v + 1900);
}

int ClsDtObj::get_StructTmMonth()
{
    CritSecExitor cs(this);
    return (int)(unsigned)((long long)m_month - 1);
}

void ClsDtObj::put_StructTmMonth(int v)
{
    CritSecExitor cs(this);
    // Takes the zero-based month, so 11 is stored as 12.
    m_month = (int)(unsigned)((long long)v + 1);
}

bool ClsDtObj::Serialize(XString &out)
{
    CritSecExitor cs(this);
    // The clamps write to the members, so getters called afterwards see the adjusted values: year
    // 0 becomes 1 and 12000 becomes 9999.
    if (m_year > 9999)
        m_year = 9999;
    else if (m_year <= 0)
        m_year = 1;
    if (m_month > 12)
        m_month = 12;
    else if (m_month <= 0)
        m_month = 1;
    // The limit is 31 whatever the month, so February 31 passes unchanged.
    if (m_day >= 32)
        m_day = 31;
    else if (m_day <= 0)
        m_day = 1;
    if (m_hour > 23)
        m_hour = 23;
    else if (m_hour < 0)
        m_hour = 0;
    if (m_minute >= 60)
        m_minute = 59;
    else if (m_minute < 0)
        m_minute = 0;
    if (m_second >= 60)
        m_second = 59;
    else if (m_second < 0)
        m_second = 0;
    // The formatter reads each %d through an address, so the bool has to be copied into a full int
    // first.
    int utc = m_utc ? 1 : 0;
    // After clamping, the longest text is "9999 12 31 23 59 59 1", 21 characters.
    char buf[128];
    _vmStdio::_vmSprintf7(buf, sizeof(buf), "%d %d %d %d %d %d %d", &m_year, &m_month, &m_day, &m_hour, &m_minute,
                          &m_second, &utc);
    out.setFromUtf8(buf);
    return true;
}

bool ClsDtObj::DeSerialize(const char *text)
{
    CritSecExitor cs(this);
    // Null leaves all the fields as they were, including the UTC flag, which a short read would
    // reset.
    if (!text)
        return false;
    int seventh = 0;
    int n = _vmStdio::_vmSscanf7(text, "%d %d %d %d %d %d %d", &m_year, &m_month, &m_day, &m_hour, &m_minute,
                                 &m_second, &seventh);
    // After "2021 5", year and month are new, the other numbers keep their old values and the flag
    // is false. A caller that needs all or nothing should scan into a temporary record, as
    // ClsDateTime does.
    if (n < 7) {
        m_utc = false;
        return false;
    }
    m_utc = seventh != 0;
    return true;
}

} // namespace velmora
