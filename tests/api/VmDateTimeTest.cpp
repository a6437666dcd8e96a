// The public date/time objects: VmDateTime (and its W and U twins) and VmDtObj.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <time.h>

#include "../system/DateTestUtil.h"
#include "api/ClsDateTime.h"
#include "api/ClsDtObj.h"
#include "api/ClsTask.h"
#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

// Checks the date/time handle and the broken-down date record by putting a value in through one
// form (text, Unix seconds, FILETIME, OLE, DOS, struct tm) and reading it out through another.
// Instants are mostly compared as UTC fields through expectUtcFields, so a failure shows which
// field is off. Tests whose answers depend on the local zone set up a ScopedTz before those reads.
// The expiry tests measure against the real clock, and the last test covers who owns the objects
// behind the handles and in task results.
static_assert(!std::is_copy_constructible<VmDateTime>::value, "date handles are not copyable");
static_assert(!std::is_copy_assignable<VmDtObjW>::value, "record handles are not assignable");

namespace {

// ASSERT_TRUE returns from this helper only, so after a failed read the calling test goes on. It
// still has to come first, since st is not initialised. Weekday and milliseconds are not compared.
void expectUtcFields(VmDateTime &dt, int y, int mo, int d, int h, int mi, int s)
{
    velmora::SYSTEMTIME st;
    ASSERT_TRUE(dt.GetAsSystemTime(false, st));
    EXPECT_EQ(st.wYear, y);
    EXPECT_EQ(st.wMonth, mo);
    EXPECT_EQ(st.wDay, d);
    EXPECT_EQ(st.wHour, h);
    EXPECT_EQ(st.wMinute, mi);
    EXPECT_EQ(st.wSecond, s);
}

velmora::SYSTEMTIME fields(int y, int mo, int d, int h, int mi, int s)
{
    // The third member is the weekday. It stays 0 whatever the date, so a value built here must be
    // judged by its date and time fields alone.
    velmora::SYSTEMTIME st = {(uint16_t)y, (uint16_t)mo, 0, (uint16_t)d, (uint16_t)h, (uint16_t)mi, (uint16_t)s, 0};
    return st;
}

} // namespace

TEST(VmDtObjTest, DefaultsClampAndStructTm)
{
    VmDtObj d;
    EXPECT_STREQ(d.serialize(), "1900 1 1 0 0 0 0");
    d.put_Month(13);
    d.put_Day(0);
    EXPECT_EQ(d.get_Month(), 13);  // no range check until Serialize
    VmString s;
    EXPECT_TRUE(d.Serialize(s));
    EXPECT_STREQ(s.getString(), "1900 12 1 0 0 0 0");
    // Serialize writes the clamped numbers back into the record, so the 13 put in above is now 12
    // for later reads too.
    EXPECT_EQ(d.get_Month(), 12);
    EXPECT_TRUE(d.get_LastMethodSuccess());

    // Each field is clamped by itself to the nearest end of its range: hour 24 becomes 23 and
    // second 60 becomes 59, with no carry into the next field. The last number of the text is the
    // UTC flag, 0 here.
    struct Clamp {
        int y, mo, da, h, mi, se;
        const char *text;
    } clamps[] = {
        {10000, 0, 32, 24, 60, 60, "9999 1 31 23 59 59 0"},
        {0, -5, -1, -1, -1, -1, "1 1 1 0 0 0 0"},
        {2021, 6, 15, 12, 30, 45, "2021 6 15 12 30 45 0"},
    };
    for (const Clamp &c : clamps) {
        d.put_Year(c.y);
        d.put_Month(c.mo);
        d.put_Day(c.da);
        d.put_Hour(c.h);
        d.put_Minute(c.mi);
        d.put_Second(c.se);
        EXPECT_STREQ(d.serialize(), c.text);
    }

    // The StructTm pair counts as struct tm does, years from 1900 and months from 0, over the same
    // stored fields: 121 gives 2021 and 0 gives January.
    d.put_StructTmYear(121);
    d.put_StructTmMonth(0);
    EXPECT_EQ(d.get_Year(), 2021);
    EXPECT_EQ(d.get_Month(), 1);
    EXPECT_EQ(d.get_StructTmYear(), 121);
    EXPECT_EQ(d.get_StructTmMonth(), 0);

    d.DeSerialize("2020 2 29 1 2 3 1");
    EXPECT_TRUE(d.get_Utc());
    EXPECT_EQ(d.get_Day(), 29);
    // A short text: the numbers read are kept, the flag false.
    d.DeSerialize("1999 7");
    EXPECT_EQ(d.get_Year(), 1999);
    EXPECT_EQ(d.get_Month(), 7);
    // Day 29 is left over from the text before; a short text does not reset the fields it lacks.
    EXPECT_EQ(d.get_Day(), 29);
    EXPECT_FALSE(d.get_Utc());
    d.DeSerialize(nullptr);

    VmDtObjW w;
    EXPECT_EQ(std::wstring(w.serialize()), L"1900 1 1 0 0 0 0");
    VmDtObjU u;
    EXPECT_EQ(std::u16string(u.serialize()), u"1900 1 1 0 0 0 0");
}

TEST(VmDateTimeTest, SerializeAndDeSerialize)
{
    VmDateTime dt;
    dt.DeSerialize("2021 1 5 10 20 30 1");
    expectUtcFields(dt, 2021, 1, 5, 10, 20, 30);
    EXPECT_STREQ(dt.serialize(), "2021 1 5 10 20 30 1");
    // Unlike the record, which keeps the numbers it could read from a short text, the date/time
    // object takes nothing from one.
    dt.DeSerialize("2021 1 5");  // unchanged
    expectUtcFields(dt, 2021, 1, 5, 10, 20, 30);
    dt.DeSerialize(nullptr);
    expectUtcFields(dt, 2021, 1, 5, 10, 20, 30);

    {
        // POSIX zone texts count westward, so -1 means one hour east of Greenwich. With a fixed
        // offset the test needs no zone data and meets no DST switch.
        datetest::ScopedTz tz("<+01>-1");
        VmDateTime local;
        velmora::SYSTEMTIME st = fields(2021, 1, 5, 10, 20, 30);
        ASSERT_TRUE(local.SetFromSystemTime(true, st));
        // The text is in UTC with the flag 1 even though the value was set from local fields:
        // 10:20:30 at +01 is 9:20:30.
        EXPECT_STREQ(local.serialize(), "2021 1 5 9 20 30 1");
        EXPECT_EQ(local.get_UtcOffset(), 3600);
        EXPECT_STREQ(local.getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", true), "2021-01-05T10:20:30+0100");

        // A record marked local goes through the zone.
        VmDtObj rec;
        rec.DeSerialize("2021 1 5 10 20 30 0");
        VmDateTime fromRec;
        ASSERT_TRUE(fromRec.SetFromDtObj(rec));
        expectUtcFields(fromRec, 2021, 1, 5, 9, 20, 30);
        // The caller owns the returned record and must delete it. Asked for local fields, it
        // carries the flag 0.
        VmDtObj *back = fromRec.GetDtObj(true);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->serialize(), "2021 1 5 10 20 30 0");
        delete back;
    }
}

TEST(VmDateTimeTest, LocalWallClockNumbers)
{
    // The number is taken as local wall-clock seconds, whatever the zone.
    for (const char *zone : {"<+01>-1", "<-05>5", "UTC"}) {
        datetest::ScopedTz tz(zone);
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromUnixTime(true, 86400));
        velmora::SYSTEMTIME st;
        ASSERT_TRUE(dt.GetAsSystemTime(true, st));
        EXPECT_EQ(st.wYear, 1970);
        EXPECT_EQ(st.wDay, 2);
        EXPECT_EQ(st.wHour, 0);
        EXPECT_EQ(st.wMinute, 0);
        EXPECT_EQ(dt.GetAsUnixTime64(true), 86400);
    }
    datetest::ScopedTz tz("<+01>-1");
    VmDateTime dt;
    dt.SetFromUnixTime(true, 86400);
    // Midnight of January 2 on a clock one hour ahead is 23:00 UTC the day before, 82800 seconds.
    EXPECT_EQ(dt.GetAsUnixTime64(false), 86400 - 3600);
    // DiffSeconds compares local seconds: the same instant in two forms differs by nothing.
    VmDateTime utc;
    utc.SetFromUnixTime(false, 86400 - 3600);
    EXPECT_EQ(dt.DiffSeconds(utc), 0);
}

TEST(VmDateTimeTest, UtcTmStructInsideTheLocalGap)
{
    if (!datetest::haveZone("America/New_York"))
        VM_SKIP(package) << "no zone data";
    datetest::ScopedTz tz("America/New_York");
    // 02:30 on the day the clocks skip from 02:00 to 03:00 does not exist locally; as UTC
    // fields it is an ordinary time.
    VmDateTime dt;
    velmora::SYSTEMTIME st = fields(2021, 3, 14, 2, 30, 0);
    dt.SetFromSystemTime(false, st);
    struct tm t = {};
    // A conversion that went through local time would have to shift 02:30 to an hour that exists,
    // so the exact hour and minute show that none took place.
    ASSERT_TRUE(dt.GetAsTmStruct(false, t));
    EXPECT_EQ(t.tm_hour, 2);
    EXPECT_EQ(t.tm_min, 30);
    EXPECT_EQ(t.tm_mday, 14);
    EXPECT_EQ(t.tm_wday, 0);
    EXPECT_EQ(t.tm_isdst, 0);
    ASSERT_TRUE(dt.GetAsTmStruct(true, t));
    // The clocks switch at 07:00 UTC that day, so 02:30 UTC still has the winter offset of -5
    // hours: 21:30 on the 13th.
    EXPECT_EQ(t.tm_mday, 13);
    EXPECT_EQ(t.tm_hour, 21);
}

TEST(VmDateTimeTest, TextForms)
{
    VmDateTime dt;
    dt.DeSerialize("2021 1 5 10 20 30 1");
    EXPECT_STREQ(dt.getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", false), "2021-01-05T10:20:30Z");
    EXPECT_STREQ(dt.getAsIso8601("DD/MM/YYYY", false), "05/01/2021");
    EXPECT_STREQ(dt.getAsRfc822(false), "Tue, 05 Jan 2021 10:20:30 GMT");
    EXPECT_STREQ(dt.getAsTimestamp(false), "2021-01-05T10:20:30Z");
    EXPECT_STREQ(dt.getAsUnixTimeStr(false), "1609842030");

    ASSERT_TRUE(dt.SetFromTimestamp("210105102030Z"));
    expectUtcFields(dt, 2021, 1, 5, 10, 20, 30);
    // Two-digit years split between 70 and 71: 70 is read as 2070, 71 as 1971.
    ASSERT_TRUE(dt.SetFromTimestamp("700105102030Z"));
    expectUtcFields(dt, 2070, 1, 5, 10, 20, 30);
    ASSERT_TRUE(dt.SetFromTimestamp("710105102030Z"));
    expectUtcFields(dt, 1971, 1, 5, 10, 20, 30);
    ASSERT_TRUE(dt.SetFromTimestamp("2022-03-04T05:06:07Z"));
    expectUtcFields(dt, 2022, 3, 4, 5, 6, 7);
    EXPECT_FALSE(dt.SetFromTimestamp("garbage"));
    EXPECT_FALSE(dt.SetFromTimestamp(nullptr));

    ASSERT_TRUE(dt.SetFromRfc822("Tue, 05 Jan 2021 10:20:30 +0200"));
    expectUtcFields(dt, 2021, 1, 5, 8, 20, 30);
    EXPECT_FALSE(dt.SetFromRfc822("not a date"));
    // A failed parse does not keep the +0200 value set before; the object moves to the current
    // time.
    EXPECT_GE(dt.GetAsUnixTime64(false), 1700000000);  // now, not year 0
    EXPECT_TRUE(std::string(dt.lastErrorText()).find("SetFromRfc822") != std::string::npos);

    VmDateTimeW w;
    w.DeSerialize(L"2021 1 5 10 20 30 1");
    EXPECT_EQ(std::wstring(w.getAsIso8601(L"YYYY-MM-DD", false)), L"2021-01-05");
    VmDateTimeU u;
    u.DeSerialize(u"2021 1 5 10 20 30 1");
    EXPECT_EQ(std::u16string(u.serialize()), u"2021 1 5 10 20 30 1");
}

TEST(VmDateTimeTest, NumbersAndConversions)
{
    datetest::ScopedTz tz("UTC");
    VmDateTime dt;
    // The argument is the 32-bit pattern of 2208988800, the seconds from 1900 to 1970, written as
    // a signed number: 2208988800 - 4294967296 = -2085978496.
    ASSERT_TRUE(dt.SetFromNtpTime(-2085978496));
    expectUtcFields(dt, 1970, 1, 1, 0, 0, 0);
    // SetFromUnixTime uses the low 32 bits only, so 2^32 + 60 sets 60 seconds. Larger values need
    // SetFromUnixTime64.
    ASSERT_TRUE(dt.SetFromUnixTime(false, 4294967296LL + 60));
    expectUtcFields(dt, 1970, 1, 1, 0, 1, 0);
    ASSERT_TRUE(dt.SetFromUnixTime(true, 86400));
    velmora::SYSTEMTIME st;
    dt.GetAsSystemTime(true, st);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 0);
    ASSERT_TRUE(dt.SetFromUnixTime64(false, 5000000000LL));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 5000000000LL);
    EXPECT_EQ(dt.GetAsUnixTime(false), (unsigned)(5000000000LL & 0xFFFFFFFF));
    // The fraction is cut off, not rounded: .9 does not reach the next second.
    ASSERT_TRUE(dt.SetFromUnixTimeDbl(false, 1609842030.9));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 1609842030);
    EXPECT_TRUE(dt.SetFromUnixTimeDbl(false, 1e300));  // nothing happens
    EXPECT_EQ(dt.GetAsUnixTime64(false), 1609842030);
    EXPECT_EQ(dt.GetAsUnixTimeDbl(false), 1609842030.0);

    velmora::FILETIME ft;
    ASSERT_TRUE(dt.GetAsFileTime(false, ft));
    // FILETIME counts 100-nanosecond steps from 1601, which lies 11644473600 seconds before 1970.
    EXPECT_EQ(velmora::WinTime::toU64(ft), (1609842030ULL + 11644473600ULL) * 10000000ULL);
    VmDateTime d2;
    ASSERT_TRUE(d2.SetFromFileTime(false, ft));
    EXPECT_EQ(d2.DiffSeconds(dt), 0);
    // Ticks have the same 100-nanosecond step but start at year 1; 621355968000000000 is the tick
    // count of 1970-01-01.
    EXPECT_EQ(d2.GetAsDateTimeTicks(false), 621355968000000000LL + 1609842030LL * 10000000LL);
    ASSERT_TRUE(d2.SetFromDateTimeTicks(false, 621355968000000000LL));
    EXPECT_EQ(d2.GetAsUnixTime64(false), 0);
    // The result is the receiver minus the argument, so a later receiver gives a positive number.
    EXPECT_EQ(dt.DiffSeconds(d2), 1609842030);
    d2.SetFromUnixTime64(false, 5000000000LL);
    // The difference is 3390157970, above 2147483647, and the answer is then 0. A 0 therefore does
    // not prove that two values are equal.
    EXPECT_EQ(d2.DiffSeconds(dt), 0);  // does not fit in 31 bits

    // OLE: 2021-01-05 10:20:30 is 44201 + 37230/86400.
    double ole = dt.GetAsOleDate(false);
    EXPECT_NEAR(ole, 44201.0 + 37230.0 / 86400.0, 1e-7);
    ASSERT_TRUE(d2.SetFromOleDate(false, 44201.5));
    expectUtcFields(d2, 2021, 1, 5, 12, 0, 0);
    EXPECT_FALSE(d2.SetFromOleDate(false, 1e12));  // out of range: refused, unchanged
    expectUtcFields(d2, 2021, 1, 5, 12, 0, 0);

    // DOS: date (2021-1980)<<9 | 1<<5 | 5, time 10<<11 | 20<<5 | 15.
    unsigned long dos = dt.GetAsDosDate(false);
    // DOS time stores seconds in steps of two, so 30 becomes 15. The value comes back exactly
    // below because its seconds are even.
    EXPECT_EQ(dos >> 16, (41u << 9) | (1u << 5) | 5u);
    EXPECT_EQ(dos & 0xFFFF, (10u << 11) | (20u << 5) | 15u);
    EXPECT_EQ(dt.GetDosDateHigh(false), (int)(dos >> 16));
    EXPECT_EQ(dt.GetDosDateLow(false), (int)(dos & 0xFFFF));
    ASSERT_TRUE(d2.SetFromDosDate(false, dos));
    expectUtcFields(d2, 2021, 1, 5, 10, 20, 30);

    struct tm t = {};
    ASSERT_TRUE(dt.GetAsTmStruct(false, t));
    EXPECT_EQ(t.tm_year, 121);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 5);
    ASSERT_TRUE(d2.SetFromTmStruct(false, t));
    EXPECT_EQ(d2.DiffSeconds(dt), 0);

    ASSERT_TRUE(dt.AddSeconds(30));
    expectUtcFields(dt, 2021, 1, 5, 10, 21, 0);
    // Five days back from January 5 crosses both the month and the year.
    ASSERT_TRUE(dt.AddDays(-5));
    expectUtcFields(dt, 2020, 12, 31, 10, 21, 0);
    EXPECT_FALSE(dt.get_IsDst());
}

TEST(VmDateTimeTest, ExpiresWithinAndOlderThan)
{
    VmDateTime dt;
    dt.SetFromCurrentSystemTime();
    dt.AddSeconds(36 * 3600);
    // Units are matched without regard to case, plural or surrounding white space. The value lies
    // 1.5 days ahead, between the one and two days asked.
    EXPECT_TRUE(dt.ExpiresWithin(2, " Days\r\n"));
    EXPECT_FALSE(dt.ExpiresWithin(1, "day"));
    EXPECT_FALSE(dt.get_LastMethodSuccess());
    // Set to true by hand so that the check after the next call shows the call clearing it,
    // although its answer is true. This flag does not carry the answer.
    dt.put_LastMethodSuccess(true);
    EXPECT_TRUE(dt.ExpiresWithin(37, "HOURS"));
    EXPECT_FALSE(dt.get_LastMethodSuccess());
    // The margins of two minutes here and five seconds below keep the answers steady while the
    // test itself takes time.
    EXPECT_FALSE(dt.ExpiresWithin(36 * 60 - 2, "minutes"));
    EXPECT_TRUE(dt.ExpiresWithin(36 * 3600 + 5, "fortnights"));  // unknown units are seconds

    VmDateTime old;
    old.SetFromCurrentSystemTime();
    old.AddSeconds(-30 * 60);
    EXPECT_FALSE(old.OlderThan(1, "hour"));
    EXPECT_TRUE(old.OlderThan(20, "minute"));
    // A past value expires within any span.
    EXPECT_TRUE(old.ExpiresWithin(0, "seconds"));

    // 30000 days is 2,592,000,000 seconds: beyond a signed 32-bit product, but a value ten
    // years ahead still expires within it.
    VmDateTime far;
    // A new object already holds the current time, which serves as the base here.
    far.SetFromUnixTime64(false, far.GetAsUnixTime64(false) + 10LL * 365 * 86400);
    EXPECT_TRUE(far.ExpiresWithin(30000, "days"));
    // In 32 bits the span would wrap to -1702967296 seconds, putting the limit some 54 years
    // ahead, and this value would wrongly count as older.
    EXPECT_FALSE(far.OlderThan(30000, "days"));
    // 1970 lies about 56 years back: not older than 30000 days (82 years), older than
    // 20000 days (55 years).
    VmDateTime older;
    older.SetFromUnixTime64(false, 1000);
    // Both answers depend on the real clock: they hold while it reads between 20000 and 30000 days
    // after this instant.
    EXPECT_FALSE(older.OlderThan(30000, "days"));
    EXPECT_TRUE(older.OlderThan(20000, "days"));
}

TEST(VmDateTimeTest, HandlesAndTaskResults)
{
    velmora::ClsDateTime *impl = velmora::ClsDateTime::createNewCls();
    impl->SetFromUnixTime64(false, 1234567890);
    // The handle takes over the object, so the test does not release impl itself. A null pointer,
    // as below, gives a handle with the current time.
    VmDateTime adopted(impl);
    EXPECT_EQ(adopted.GetAsUnixTime64(false), 1234567890);
    VmDateTime fresh(nullptr);
    EXPECT_GT(fresh.GetAsUnixTime64(false), 1600000000);
    VmDateTime *made = VmDateTime::createNew();
    ASSERT_NE(made, nullptr);
    delete made;

    // A task whose result is a date/time object.
    VmTask task;
    velmora::ClsDateTime *result = velmora::ClsDateTime::createNewCls();
    result->SetFromUnixTime64(false, 42);
    task.getTask()->setObjectResult(result);
    VmDateTime dt;
    ASSERT_TRUE(dt.LoadTaskResult(task));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 42);
    // Here the object to take is the one already held; letting go of the old one before taking the
    // new could free it in between.
    ASSERT_TRUE(dt.LoadTaskResult(task));  // the same object again
    EXPECT_EQ(dt.GetAsUnixTime64(false), 42);

    VmTask other;
    velmora::ClsDtObj *rec = velmora::ClsDtObj::createNewCls();
    other.getTask()->setObjectResult(rec);
    // A result of another type and a task with no result are both refused, and the 42 loaded
    // earlier stays.
    EXPECT_FALSE(dt.LoadTaskResult(other));
    VmTask empty;
    EXPECT_FALSE(dt.LoadTaskResult(empty));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 42);

    // The object outlives the task handle while the date handle holds it.
    VmDateTimeW w;
    {
        VmTaskW tw;
        velmora::ClsDateTime *r2 = velmora::ClsDateTime::createNewCls();
        r2->SetFromUnixTime64(false, 77);
        tw.getTask()->setObjectResult(r2);
        ASSERT_TRUE(w.LoadTaskResult(tw));
    }
    EXPECT_EQ(w.GetAsUnixTime64(false), 77);

    velmora::XString s;
    velmora::ClsDateTime *t = velmora::ClsDateTime::createNewCls();
    t->SetFromUnixTime64(false, 0);
    datetest::ScopedTz tz("UTC");
    EXPECT_TRUE(t->_toString(s));
    EXPECT_STREQ(s.getUtf8(), "1970-01-01T00:00:00+00:00");
    // No handle or task took this object over, so the test has to release it.
    t->deleteSelf();
}
