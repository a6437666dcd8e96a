// VmDateTime getters read without changing the value, date texts with four-digit years that
// read back to the same instant, the failed SetFromTimestamp, the OLE date range, and IsDst
// at the summer-time switch hours (also with the wall clock set by libfaketime).
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "../system/DateTestUtil.h"
#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmString.h"
#include "common/TestSkip.h"
#include "common/TestTools.h"

namespace {

// Three zones: east of Greenwich with DST (and the LMT of early years), far east without DST
// (where 9999-12-31 late UTC is year 10000), and west with DST.
const char *const kZones[] = {"Europe/Berlin", "Asia/Tokyo", "America/New_York"};

struct Instant {
    const char *name;
    long long unixSecs;  // UTC
};

// 0001-01-01 00:00:00 (a certificate's notBefore of 00010101000000Z), 0999-07-04 13:14:15,
// 1600-12-31 23:30:00, 1950-06-15 12:34:56 and 9999-12-31 23:59:59 UTC.
const Instant kInstants[] = {
    {"0001", -62135596800LL},
    {"0999", -30625814745LL},
    {"1600", -11644475400LL},
    {"1950", -616850704LL},
    {"9999", 253402300799LL},
};

std::string str(long long v) { return std::to_string(v); }

std::string systime(VmDateTime &dt, bool local)
{
    velmora::SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    bool ok = dt.GetAsSystemTime(local, st);
    char buf[80];
    snprintf(buf, sizeof(buf), "%d %d-%d-%d %d:%d:%d dow%d", ok ? 1 : 0, st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond, st.wDayOfWeek);
    return buf;
}

std::string tmText(VmDateTime &dt, bool local)
{
    struct tm t;
    memset(&t, 0, sizeof(t));
    dt.GetAsTmStruct(local, t);
    char buf[80];
    snprintf(buf, sizeof(buf), "%d-%d-%d %d:%d:%d", t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string dtObj(VmDateTime &dt, bool local)
{
    VmDtObj *d = dt.GetDtObj(local);
    if (!d)
        return "null";
    std::string s = d->serialize();
    delete d;
    return s;
}

std::string fileTime(VmDateTime &dt, bool local)
{
    velmora::FILETIME ft;
    memset(&ft, 0, sizeof(ft));
    dt.GetAsFileTime(local, ft);
    return str(ft.dwHighDateTime) + ":" + str(ft.dwLowDateTime);
}

std::string ole(VmDateTime &dt, bool local)
{
    char buf[40];
    snprintf(buf, sizeof(buf), "%.6f", dt.GetAsOleDate(local));
    return buf;
}

struct Getter {
    const char *name;
    std::function<std::string(VmDateTime &)> read;
};

// Every getter of the object, in both forms.
const std::vector<Getter> &getters()
{
    static const std::vector<Getter> g = {
        {"GetAsUnixTime64(false)", [](VmDateTime &d) { return str(d.GetAsUnixTime64(false)); }},
        {"GetAsUnixTime64(true)", [](VmDateTime &d) { return str(d.GetAsUnixTime64(true)); }},
        {"GetAsUnixTime(false)", [](VmDateTime &d) { return str(d.GetAsUnixTime(false)); }},
        {"getAsUnixTimeStr(true)", [](VmDateTime &d) { return std::string(d.getAsUnixTimeStr(true)); }},
        {"GetAsTmStruct(false)", [](VmDateTime &d) { return tmText(d, false); }},
        {"GetAsTmStruct(true)", [](VmDateTime &d) { return tmText(d, true); }},
        {"GetAsSystemTime(false)", [](VmDateTime &d) { return systime(d, false); }},
        {"GetAsSystemTime(true)", [](VmDateTime &d) { return systime(d, true); }},
        {"GetAsFileTime(false)", [](VmDateTime &d) { return fileTime(d, false); }},
        {"GetAsFileTime(true)", [](VmDateTime &d) { return fileTime(d, true); }},
        {"GetAsDateTimeTicks(false)", [](VmDateTime &d) { return str(d.GetAsDateTimeTicks(false)); }},
        {"GetAsDateTimeTicks(true)", [](VmDateTime &d) { return str(d.GetAsDateTimeTicks(true)); }},
        {"GetAsOleDate(false)", [](VmDateTime &d) { return ole(d, false); }},
        {"GetAsOleDate(true)", [](VmDateTime &d) { return ole(d, true); }},
        {"GetAsDosDate(false)", [](VmDateTime &d) { return str((long long)d.GetAsDosDate(false)); }},
        {"GetAsDosDate(true)", [](VmDateTime &d) { return str((long long)d.GetAsDosDate(true)); }},
        {"GetDosDateHigh(true)", [](VmDateTime &d) { return str(d.GetDosDateHigh(true)); }},
        {"GetDosDateLow(false)", [](VmDateTime &d) { return str(d.GetDosDateLow(false)); }},
        {"UtcOffset", [](VmDateTime &d) { return str(d.get_UtcOffset()); }},
        {"IsDst", [](VmDateTime &d) { return str(d.get_IsDst() ? 1 : 0); }},
        {"getAsRfc822(false)", [](VmDateTime &d) { return std::string(d.getAsRfc822(false)); }},
        {"getAsRfc822(true)", [](VmDateTime &d) { return std::string(d.getAsRfc822(true)); }},
        {"getAsTimestamp(false)", [](VmDateTime &d) { return std::string(d.getAsTimestamp(false)); }},
        {"getAsTimestamp(true)", [](VmDateTime &d) { return std::string(d.getAsTimestamp(true)); }},
        {"getAsIso8601(false)",
         [](VmDateTime &d) { return std::string(d.getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", false)); }},
        {"getAsIso8601(true)",
         [](VmDateTime &d) { return std::string(d.getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", true)); }},
        {"GetDtObj(false)", [](VmDateTime &d) { return dtObj(d, false); }},
        {"GetDtObj(true)", [](VmDateTime &d) { return dtObj(d, true); }},
        {"serialize", [](VmDateTime &d) { return std::string(d.serialize()); }},
    };
    return g;
}

std::vector<std::string> readAll(VmDateTime &dt)
{
    std::vector<std::string> out;
    for (const Getter &g : getters())
        out.push_back(g.read(dt));
    return out;
}

// The value held as UTC (as a certificate gives it) or as the local fields of the instant.
void setValue(VmDateTime &dt, const Instant &in, bool heldLocal)
{
    ASSERT_TRUE(dt.SetFromUnixTime64(false, in.unixSecs));
    if (heldLocal) {
        velmora::SYSTEMTIME st;
        ASSERT_TRUE(dt.GetAsSystemTime(true, st));
        ASSERT_TRUE(dt.SetFromSystemTime(true, st));
    }
}

// The four-digit (or, past 9999, five-digit) year of each date text.
const std::regex kRfc822Year("^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} (\\d{4,5}) \\d{2}:\\d{2}:\\d{2} .+$");
const std::regex kTimestampYear("^(\\d{4,5})-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$");

// fn for each table zone (as TZ) and instant; a zone that tzdata lacks is left out.
void forEachZoneAndInstant(const std::function<void(const char *zone, const Instant &in)> &fn)
{
    for (const char *zone : kZones) {
        if (!datetest::haveZone(zone)) {
            vmtest::leaveOut(vmtest::SkipKind::package, zone, "tzdata lacks the zone");
            continue;
        }
        datetest::ScopedTz tz(zone);
        for (const Instant &in : kInstants)
            fn(zone, in);
    }
}

} // namespace

TEST(VmDateTimeReadsTest, EveryGetterLeavesEveryOtherAnswer)
{
    forEachZoneAndInstant([](const char *zone, const Instant &in) {
        std::vector<std::string> heldUtc;
        for (bool heldLocal : {false, true}) {
            SCOPED_TRACE(std::string(zone) + " " + in.name + (heldLocal ? " held local" : " held UTC"));
            VmDateTime base;
            setValue(base, in, heldLocal);
            std::vector<std::string> expected = readAll(base);
            // The same instant held as local fields answers as when held as UTC.
            if (heldLocal) {
                for (size_t j = 0; j < expected.size(); j++)
                    EXPECT_EQ(expected[j], heldUtc[j]) << getters()[j].name;
            } else {
                heldUtc = expected;
            }
            // The instant itself, both ways.
            EXPECT_EQ(expected[0], str(in.unixSecs));
            for (size_t i = 0; i < getters().size(); i++) {
                VmDateTime dt;
                setValue(dt, in, heldLocal);
                getters()[i].read(dt);
                std::vector<std::string> after = readAll(dt);
                for (size_t j = 0; j < after.size(); j++)
                    EXPECT_EQ(after[j], expected[j]) << getters()[j].name << " after " << getters()[i].name;
            }
        }
    });
}

TEST(VmDateTimeReadsTest, DateTextsHaveFourDigitsAndReadBack)
{
    forEachZoneAndInstant([](const char *zone, const Instant &in) {
        for (bool local : {false, true}) {
            SCOPED_TRACE(std::string(zone) + " " + in.name + (local ? " local" : " UTC"));
            VmDateTime dt;
            ASSERT_TRUE(dt.SetFromUnixTime64(false, in.unixSecs));
            std::string rfc = dt.getAsRfc822(local);
            std::string stamp = dt.getAsTimestamp(local);
            std::string iso = dt.getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", local);
            std::smatch m;
            EXPECT_TRUE(std::regex_match(rfc, m, kRfc822Year)) << rfc;
            EXPECT_TRUE(std::regex_match(stamp, m, kTimestampYear)) << stamp;
            EXPECT_TRUE(std::regex_match(iso, m, kTimestampYear)) << iso;

            VmDateTime back;
            EXPECT_TRUE(back.SetFromRfc822(rfc.c_str())) << rfc;
            EXPECT_EQ(back.GetAsUnixTime64(false), in.unixSecs) << rfc;
            EXPECT_TRUE(back.SetFromTimestamp(stamp.c_str())) << stamp;
            EXPECT_EQ(back.GetAsUnixTime64(false), in.unixSecs) << stamp;
            EXPECT_TRUE(back.SetFromTimestamp(iso.c_str())) << iso;
            EXPECT_EQ(back.GetAsUnixTime64(false), in.unixSecs) << iso;
        }
    });
    // The writers' own local text of the last second east of Greenwich reads back.
    VmDateTime dt;
    EXPECT_TRUE(dt.SetFromTimestamp("10000-01-01T08:59:59+09:00"));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 253402300799LL);
    EXPECT_TRUE(dt.SetFromRfc822("Sat, 01 Jan 10000 08:59:59 +0900"));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 253402300799LL);
}

TEST(VmDateTimeReadsTest, DosAnswersClampOnlyTheAnswerUpTo2107)
{
    datetest::ScopedTz tz("UTC");
    struct Case {
        long long secs;
        int dosYear;
    } cases[] = {
        {-62135596800LL, 1980},  // 0001: the answer's year is the first DOS year
        {-616850704LL, 1980},    // 1950
        {4102444800LL, 2100},    // 2100-01-01: inside the DOS range, past 2037
        {4354819198LL, 2107},    // 2107-12-31 23:59:58
        {253402300799LL, 2107},  // 9999: the last DOS year
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secs);
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromUnixTime64(false, c.secs));
        unsigned long dos = dt.GetAsDosDate(false);
        EXPECT_EQ((int)((dos >> 16) >> 9) + 1980, c.dosYear);
        EXPECT_EQ((int)(dt.GetDosDateHigh(true) >> 9) + 1980, c.dosYear);
        EXPECT_EQ(dt.GetAsUnixTime64(false), c.secs);
    }
}

TEST(VmDateTimeReadsTest, FailedSetFromTimestampLeavesTheCurrentLocalTime)
{
    datetest::ScopedTz tz("Asia/Tokyo");
    for (const char *bad : {"garbage", "", "2026-13-01T00:00:00Z", "0-01-00T00:00:00Z", "10001-01-01T00:00:00Z"}) {
        SCOPED_TRACE(bad);
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromUnixTime64(false, 0));
        long long before = time(nullptr);
        EXPECT_FALSE(dt.SetFromTimestamp(bad));
        long long got = dt.GetAsUnixTime64(false);
        EXPECT_GE(got, before - 1);
        EXPECT_LE(got, (long long)time(nullptr) + 1);
        velmora::SYSTEMTIME st;
        ASSERT_TRUE(dt.GetAsSystemTime(false, st));
        EXPECT_GE(st.wYear, 2020);
        EXPECT_GE(st.wDay, 1);
    }
}

TEST(VmDateTimeReadsTest, OleDatesHoldWhatGetAsOleDateAnswers)
{
    datetest::ScopedTz tz("UTC");
    // What GetAsOleDate answers at both ends and in the table years sets the same instant.
    const long long secs[] = {-62135596800LL, -62135553600LL, -30625814745LL, -11644475400LL, -616850704LL,
                              253402214400LL, 253402300799LL};
    for (long long s : secs) {
        SCOPED_TRACE(s);
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromUnixTime64(false, s));
        double d = dt.GetAsOleDate(false);
        VmDateTime back;
        EXPECT_TRUE(back.SetFromOleDate(false, d)) << d;
        EXPECT_EQ(back.GetAsUnixTime64(false), s) << d;
    }
    // The last second of 9999-12-31 and the rounding just before the next day.
    VmDateTime dt;
    EXPECT_TRUE(dt.SetFromOleDate(false, 2958465.999988));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 253402300799LL);
    EXPECT_TRUE(dt.SetFromOleDate(false, 2958465.9999999));
    EXPECT_EQ(dt.GetAsUnixTime64(false), 253402300799LL);
    // NaN, infinities and values outside fail and change nothing.
    ASSERT_TRUE(dt.SetFromUnixTime64(false, 1000000000));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 2958466.0, 3e6, -693594.0, -1e9}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(dt.SetFromOleDate(false, bad));
        EXPECT_EQ(dt.GetAsUnixTime64(false), 1000000000);
    }
}

namespace {

struct DstCase {
    const char *utc;  // the instant, as faketime's UTC wall clock
    long long secs;
    bool dst;
};

// Europe/Berlin around the 2027 switches: 03:00:01 and 03:23:20 CEST on 2027-03-28, 02:30:00
// and 03:00:01 CET on 2027-10-31 (the hour after each switch).
const DstCase kDstCases[] = {
    {"2027-03-28 01:00:01", 1806195601LL, true},
    {"2027-03-28 01:23:20", 1806197000LL, true},
    {"2027-03-28 00:59:00", 1806195540LL, false},
    {"2027-10-31 01:30:00", 1824946200LL, false},
    {"2027-10-31 02:00:01", 1824948001LL, false},
    {"2027-10-31 00:30:00", 1824942600LL, true},
};

} // namespace

TEST(VmDateTimeReadsTest, IsDstIsThatOfTheInstant)
{
    if (!datetest::haveZone("Europe/Berlin"))
        VM_SKIP(package) << "tzdata lacks Europe/Berlin";
    datetest::ScopedTz tz("Europe/Berlin");
    for (const DstCase &c : kDstCases) {
        SCOPED_TRACE(c.utc);
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromUnixTime64(false, c.secs));
        EXPECT_EQ(dt.get_IsDst(), c.dst);
        EXPECT_EQ(dt.get_UtcOffset(), c.dst ? 7200 : 3600);
        // Reading it leaves the value: the next reads answer the same.
        EXPECT_EQ(dt.get_IsDst(), c.dst);
        EXPECT_EQ(dt.GetAsUnixTime64(false), c.secs);
    }
}

// Under libfaketime with the wall clock at each case: SetFromCurrentSystemTime, then IsDst.
TEST(VmDateTimeReadsTest, IsDstOfTheCurrentTimeUnderFaketime)
{
    if (const char *probe = getenv("VM_DST_PROBE")) {
        // The child: the clock is faked, TZ is Europe/Berlin.
        VmDateTime dt;
        ASSERT_TRUE(dt.SetFromCurrentSystemTime());
        printf("VMDST=%d offset=%d now=%lld\n", dt.get_IsDst() ? 1 : 0, dt.get_UtcOffset(),
               dt.GetAsUnixTime64(false));
        fflush(stdout);
        (void)probe;
        return;
    }
    if (access("/usr/bin/faketime", X_OK) != 0)
        VM_SKIP(package) << "faketime is not installed";
    if (!datetest::haveZone("Europe/Berlin"))
        VM_SKIP(package) << "tzdata lacks Europe/Berlin";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    for (const DstCase &c : kDstCases) {
        SCOPED_TRACE(c.utc);
        // The wall clock at the UTC instant; the child's zone is Europe/Berlin.
        // A sanitizer runtime must come first among the libraries unless told that faketime's
        // preload is wanted.
        std::string cmd = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                                      "TZ=Europe/Berlin VM_DST_PROBE=1 /usr/bin/faketime '") +
                          c.utc + " UTC' " +
                          testcommon::shellQuote(self) +
                          " --gtest_filter=VmDateTimeReadsTest.IsDstOfTheCurrentTimeUnderFaketime";
        std::string out;
        testcommon::runTool(cmd, "", out);
        size_t p = out.find("VMDST=");
        ASSERT_NE(p, std::string::npos) << out;
        EXPECT_EQ(out[p + 6], c.dst ? '1' : '0') << out;
        EXPECT_NE(out.find(std::string("offset=") + (c.dst ? "7200" : "3600")), std::string::npos) << out;
    }
}
