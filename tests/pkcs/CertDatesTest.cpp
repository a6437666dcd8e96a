// A certificate's validity dates in every form the certificate handle gives them, for every
// year X.509 can write: 99991231235959Z (RFC 5280's "no expiration date"), a notAfter in 9966,
// the UTCTime 500101000000Z (1950), the GeneralizedTime years 0001, 0999 and 1600, the first
// GeneralizedTime year 2050, a leap day, and periods that are over or have not begun. Every
// date text has four year digits. The certificates are
// made by openssl ca with those exact dates (data/make_cert_dates.sh); the expected values
// (weekday, Unix seconds, OLE date) were computed with Python's datetime and calendar.timegm,
// and each date is also checked against openssl x509's own reading of the file. Local times
// are checked against glibc's gmtime_r of the instant shifted by a fixed zone offset.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CertObjectTestUtil.h"
#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmString.h"
#include "common/MadeDir.h"
#include "common/TestSkip.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/VmCertChain.h"
#include "system/DateTestUtil.h"

using certobj::ossl;
using certobj::s;

namespace {

const std::string &datesDir()
{
    static std::string d = pkitest::makeDirWith("/tmp/vmcertdatesXXXXXX",
                                                std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_cert_dates.sh");
    return d;
}

std::string datesPath(const std::string &name) { return datesDir() + "/" + name; }

#define NEED_DATE_FILES()                                                                                              \
    do {                                                                                                               \
        if (datesDir().empty())                                                                                        \
            VM_SKIP(peer) << "openssl could not make the test certificates";                                          \
    } while (0)

// One validity bound: the digits as in the file, the fields, the weekday (0 = Sunday), the
// Unix seconds and the OLE date.
struct Moment {
    const char *digits;
    int year, month, day, hour, minute, second, weekday;
    long long unix;
    double ole;
};

struct Case {
    const char *file;
    Moment from, to;
    bool expired;
};

const Case kCases[] = {
    {"noexpiry.pem",
     {"240101000000Z", 2024, 1, 1, 0, 0, 0, 1, 1704067200LL, 45292.0},
     {"99991231235959Z", 9999, 12, 31, 23, 59, 59, 5, 253402300799LL, 2958465.999988426},
     false},
    {"far.pem",
     {"240101000000Z", 2024, 1, 1, 0, 0, 0, 1, 1704067200LL, 45292.0},
     {"99661205083015Z", 9966, 12, 5, 8, 30, 15, 1, 252358619415LL, 2946386.3543402776},
     false},
    {"y1950.pem",
     {"500101000000Z", 1950, 1, 1, 0, 0, 0, 0, -631152000LL, 18264.0},
     {"491231235959Z", 2049, 12, 31, 23, 59, 59, 5, 2524607999LL, 54788.99998842592},
     false},
    {"year1.pem",
     {"00010101000000Z", 1, 1, 1, 0, 0, 0, 1, -62135596800LL, -693593.0},
     {"20500101000000Z", 2050, 1, 1, 0, 0, 0, 6, 2524608000LL, 54789.0},
     false},
    {"y999.pem",
     {"09990704131415Z", 999, 7, 4, 13, 14, 15, 4, -30625814745LL, -328897.5515625},
     {"16001231233000Z", 1600, 12, 31, 23, 30, 0, 0, -11644475400LL, -109206.97916666667},
     true},
    {"leapday.pem",
     {"200229123456Z", 2020, 2, 29, 12, 34, 56, 6, 1582979696LL, 43890.52425925926},
     {"210228235959Z", 2021, 2, 28, 23, 59, 59, 0, 1614556799LL, 44255.99998842592},
     true},
    {"future.pem",
     {"20900101000000Z", 2090, 1, 1, 0, 0, 0, 0, 3786912000LL, 69399.0},
     {"20991231235959Z", 2099, 12, 31, 23, 59, 59, 4, 4102444799LL, 73050.99998842593},
     true},
};

const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...)
{
    char buf[200];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return buf;
}

std::string base64(const std::string &in)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size())
            v |= (unsigned char)in[i + 1] << 8;
        if (i + 2 < in.size())
            v |= (unsigned char)in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// The broken-down fields of a bound, from the table or from gmtime_r.
struct Fields {
    int year, month, day, hour, minute, second, weekday;
};

Fields fieldsOf(const Moment &m) { return {m.year, m.month, m.day, m.hour, m.minute, m.second, m.weekday}; }

// glibc's breakdown of the instant shifted by offset seconds: the local fields in a zone of that
// fixed offset.
Fields shifted(long long unix, long offset)
{
    time_t t = (time_t)(unix + offset);
    struct tm b;
    gmtime_r(&t, &b);
    return {b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec, b.tm_wday};
}

std::string rfc822(const Fields &f, const char *zone)
{
    // Four year digits (RFC 5322 3.3); a local year past 9999 in full.
    return fmt("%s, %02d %s %04d %02d:%02d:%02d %s", kDays[f.weekday], f.day, kMonths[f.month - 1], f.year, f.hour,
               f.minute, f.second, zone);
}

std::string fieldsText(const Fields &f)
{
    return fmt("%04d-%02d-%02d %02d:%02d:%02d wday %d", f.year, f.month, f.day, f.hour, f.minute, f.second, f.weekday);
}

std::string fieldsText(const velmora::SYSTEMTIME &st)
{
    return fmt("%04d-%02d-%02d %02d:%02d:%02d wday %d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
               st.wDayOfWeek);
}

// openssl's "Jan  1 00:00:00 1950 GMT" as "01 Jan 1950 00:00:00 GMT", the RFC 822 text after
// the day name.
std::string opensslAsRfc822Tail(const std::string &text)
{
    char mon[8] = {0}, tz[8] = {0};
    int day = 0, h = 0, mi = 0, sec = 0, year = 0;
    if (std::sscanf(text.c_str(), "%7s %d %d:%d:%d %d %7s", mon, &day, &h, &mi, &sec, &year, tz) != 7)
        return "<unreadable " + text + ">";
    return fmt("%02d %s %04d %02d:%02d:%02d %s", day, mon, year, h, mi, sec, tz);
}

// The value after "name=" in openssl's output.
std::string valueAfter(const std::string &out, const std::string &name)
{
    size_t p = out.find(name + "=");
    if (p == std::string::npos)
        return "<missing " + name + ">";
    size_t e = out.find('\n', p);
    return out.substr(p + name.size() + 1, e == std::string::npos ? std::string::npos : e - p - name.size() - 1);
}

// The zones of the local-time checks and their offsets east of UTC in seconds.
struct Zone {
    const char *tz;
    long offset;
    const char *rfc822Zone, *rfc3339Zone;
};
const Zone kZones[] = {
    {"UTC0", 0, "GMT", "+00:00"},
    {"JST-9", 9 * 3600, "+0900", "+09:00"},
    {"EST5", -5 * 3600, "-0500", "-05:00"},
};

// The OLE date of Unix seconds: days from 1899-12-30, the time of day as the fraction, which a
// date before that day counts away from zero (-1.25 is 1899-12-29 06:00).
double oleOf(long long unix)
{
    long long day = unix / 86400 - (unix % 86400 < 0 ? 1 : 0);
    const double frac = (double)(unix - day * 86400) / 86400.0;
    day += 25569;
    return day >= 0 ? (double)day + frac : (double)day - frac;
}

// The FILETIME the handles answer for Unix seconds: 0 before 1601.
unsigned long long fileTimeOf(long long unix)
{
    long long secs = unix + 11644473600LL;
    return secs < 0 ? 0ULL : (unsigned long long)secs * 10000000ULL;
}

// The UTC forms of one bound: the RFC 822 text, the date handle's every getter.
void checkUtcForms(VmCert &cert, const Moment &m, bool from, const std::string &label)
{
    const Fields f = fieldsOf(m);
    const std::string want822 = rfc822(f, "GMT");
    EXPECT_EQ(want822, s(from ? cert.validFromStr() : cert.validToStr())) << label;

    std::unique_ptr<VmDateTime> dt(from ? cert.GetValidFromDt() : cert.GetValidToDt());
    ASSERT_TRUE(dt) << label;
    velmora::SYSTEMTIME st;
    ASSERT_TRUE(dt->GetAsSystemTime(false, st)) << label;
    EXPECT_EQ(fieldsText(f), fieldsText(st)) << label << " GetAsSystemTime(false)";
    EXPECT_EQ(want822, s(dt->getAsRfc822(false))) << label;
    EXPECT_EQ(fmt("%04d-%02d-%02dT%02d:%02d:%02dZ", m.year, m.month, m.day, m.hour, m.minute, m.second),
              s(dt->getAsTimestamp(false)))
        << label;
    EXPECT_EQ(fmt("%04d-%02d-%02dT%02d:%02d:%02dZ", m.year, m.month, m.day, m.hour, m.minute, m.second),
              s(dt->getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", false)))
        << label;
    EXPECT_EQ(m.unix, dt->GetAsUnixTime64(false)) << label;
    EXPECT_EQ(std::to_string(m.unix), s(dt->getAsUnixTimeStr(false))) << label;
    if (m.unix >= INT32_MIN && m.unix <= INT32_MAX) {
        EXPECT_EQ(m.unix, dt->GetAsUnixTimeInt(false)) << label;
    }
    EXPECT_EQ((m.unix + 62135596800LL) * 10000000LL, dt->GetAsDateTimeTicks(false)) << label;
    velmora::FILETIME ft;
    ASSERT_TRUE(dt->GetAsFileTime(false, ft)) << label;
    EXPECT_EQ(fileTimeOf(m.unix), ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime) << label;
    EXPECT_NEAR(m.ole, dt->GetAsOleDate(false), 1e-9) << label;
    std::unique_ptr<VmDtObj> rec(dt->GetDtObj(false));
    ASSERT_TRUE(rec) << label;
    EXPECT_EQ(fmt("%d %d %d %d %d %d utc %d", m.year, m.month, m.day, m.hour, m.minute, m.second, 1),
              fmt("%d %d %d %d %d %d utc %d", rec->get_Year(), rec->get_Month(), rec->get_Day(), rec->get_Hour(),
                  rec->get_Minute(), rec->get_Second(), rec->get_Utc() ? 1 : 0))
        << label;
    EXPECT_EQ(fmt("%d %d %d %d %d %d 1", m.year, m.month, m.day, m.hour, m.minute, m.second), s(dt->serialize()))
        << label;
}

// The local forms of one bound in the current zone: the handle's SYSTEMTIME, and the date
// handle's local getters.
void checkLocalForms(VmCert &cert, const Moment &m, bool from, const Zone &z, const std::string &label)
{
    const Fields f = shifted(m.unix, z.offset);
    velmora::SYSTEMTIME st;
    if (from)
        cert.get_ValidFrom(st);
    else
        cert.get_ValidTo(st);
    EXPECT_EQ(fieldsText(f), fieldsText(st)) << label << " get_Valid" << (from ? "From" : "To");

    std::unique_ptr<VmDateTime> dt(from ? cert.GetValidFromDt() : cert.GetValidToDt());
    ASSERT_TRUE(dt) << label;
    EXPECT_EQ(m.unix + z.offset, dt->GetAsUnixTime64(true)) << label;
    EXPECT_EQ(rfc822(f, z.rfc822Zone), s(dt->getAsRfc822(true))) << label;
    std::string year = fmt(f.year > 9999 ? "%d" : "%04d", f.year);
    std::string clock = fmt("-%02d-%02dT%02d:%02d:%02d", f.month, f.day, f.hour, f.minute, f.second);
    EXPECT_EQ(year + clock + z.rfc3339Zone, s(dt->getAsTimestamp(true))) << label;
    std::string tzd = z.offset == 0 ? "Z" : z.rfc822Zone;
    EXPECT_EQ(year + clock + tzd, s(dt->getAsIso8601("YYYY-MM-DDThh:mm:ssTZD", true))) << label;
    ASSERT_TRUE(dt->GetAsSystemTime(true, st)) << label;
    EXPECT_EQ(fieldsText(f), fieldsText(st)) << label << " GetAsSystemTime(true)";
    std::unique_ptr<VmDtObj> rec(dt->GetDtObj(true));
    ASSERT_TRUE(rec) << label;
    EXPECT_EQ(fmt("%d %d %d %d %d %d utc 0", f.year, f.month, f.day, f.hour, f.minute, f.second),
              fmt("%d %d %d %d %d %d utc %d", rec->get_Year(), rec->get_Month(), rec->get_Day(), rec->get_Hour(),
                  rec->get_Minute(), rec->get_Second(), rec->get_Utc() ? 1 : 0))
        << label;
    if (f.year >= 1) {
        // OLE dates end with 9999-12-31 23:59:59: a later local time gives that last date.
        double want = f.year > 9999 ? 2958465.999988426 : oleOf(m.unix + z.offset);
        EXPECT_NEAR(want, dt->GetAsOleDate(true), 1e-9) << label;
    }
}

} // namespace

// Every form of every bound, in UTC and in zones east and west of it, against the table and
// against openssl's reading of the same file; Expired as the period says.
TEST(CertDates, EveryFormGivesTheDateInTheFile)
{
    NEED_DATE_FILES();
    for (const Case &k : kCases) {
        const std::string file = datesPath(k.file);
        VmCert cert;
        ASSERT_TRUE(cert.LoadFromFile(file.c_str())) << k.file << "\n" << s(cert.lastErrorText());

        // The table's dates are the file's, as openssl reads them.
        std::string dates = ossl("x509 -in " + file + " -noout -startdate -enddate");
        EXPECT_EQ(opensslAsRfc822Tail(valueAfter(dates, "notBefore")), rfc822(fieldsOf(k.from), "GMT").substr(5))
            << k.file;
        EXPECT_EQ(opensslAsRfc822Tail(valueAfter(dates, "notAfter")), rfc822(fieldsOf(k.to), "GMT").substr(5))
            << k.file;

        for (bool from : {true, false}) {
            const Moment &m = from ? k.from : k.to;
            const std::string label = std::string(k.file) + (from ? " notBefore " : " notAfter ") + m.digits;
            checkUtcForms(cert, m, from, label);
            for (const Zone &z : kZones) {
                datetest::ScopedTz zone(z.tz);
                checkLocalForms(cert, m, from, z, label + " TZ=" + z.tz);
            }
        }
        EXPECT_EQ(k.expired, cert.get_Expired()) << k.file;
    }
}

// The same dates where a certificate reaches the caller through other objects: the vault's
// XML, the chain's members and its count of expired members, and the certificate's own XML
// (which keeps the time as the DER has it).
TEST(CertDates, VaultChainAndXmlCarryTheDates)
{
    NEED_DATE_FILES();
    for (const Case &k : kCases) {
        const std::string file = datesPath(k.file);
        VmCert cert;
        ASSERT_TRUE(cert.LoadFromFile(file.c_str())) << k.file;
        const std::string from822 = rfc822(fieldsOf(k.from), "GMT");
        const std::string to822 = rfc822(fieldsOf(k.to), "GMT");

        VmXmlCertVault vault;
        ASSERT_TRUE(vault.AddCert(cert)) << k.file << "\n" << s(vault.lastErrorText());
        std::string xml = s(vault.getXml());
        EXPECT_NE(std::string::npos, xml.find("<validFromUTC>" + from822 + "</validFromUTC>")) << k.file << "\n" << xml;
        EXPECT_NE(std::string::npos, xml.find("<validToUTC>" + to822 + "</validToUTC>")) << k.file << "\n" << xml;

        std::unique_ptr<VmCertChain> chain(cert.GetCertChain());
        ASSERT_TRUE(chain) << k.file << "\n" << s(cert.lastErrorText());
        std::unique_ptr<VmCert> first(chain->GetCert(0));
        ASSERT_TRUE(first) << k.file;
        EXPECT_EQ(from822, s(first->validFromStr())) << k.file;
        EXPECT_EQ(to822, s(first->validToStr())) << k.file;
        EXPECT_EQ(k.expired, first->get_Expired()) << k.file;
        EXPECT_EQ(k.expired ? 1 : 0, chain->get_NumExpiredCerts()) << k.file;

        std::string certXml = s(cert.exportCertXml());
        for (const Moment *m : {&k.from, &k.to}) {
            std::string digits = m->digits;
            // UTCTime content is text in the XML form, GeneralizedTime content base64.
            std::string want = digits.size() == 13 ? "<utctime>" + digits + "</utctime>" : base64(digits);
            EXPECT_NE(std::string::npos, certXml.find(want)) << k.file << " " << digits << "\n" << certXml;
        }
    }
}

// The instants near the ends of the calendar, spelled out: 9999-12-31 23:59:59 UTC is 10000-01-01
// 08:59:59 (a Saturday) nine hours east, past the last OLE date, which stands for it; 1950-01-01
// 00:00:00 UTC is 1949-12-31 19:00:00 (a Saturday) five hours west.
TEST(CertDates, NoExpirationEastAndUtcTime1950West)
{
    NEED_DATE_FILES();
    VmCert noExpiry, old;
    ASSERT_TRUE(noExpiry.LoadFromFile(datesPath("noexpiry.pem").c_str()));
    ASSERT_TRUE(old.LoadFromFile(datesPath("y1950.pem").c_str()));
    velmora::SYSTEMTIME st;
    {
        datetest::ScopedTz zone("JST-9");
        noExpiry.get_ValidTo(st);
        EXPECT_EQ("10000-01-01 08:59:59 wday 6", fieldsText(st));
        std::unique_ptr<VmDateTime> dt(noExpiry.GetValidToDt());
        ASSERT_TRUE(dt);
        EXPECT_EQ("10000-01-01T08:59:59+09:00", s(dt->getAsTimestamp(true)));
        EXPECT_EQ("Sat, 01 Jan 10000 08:59:59 +0900", s(dt->getAsRfc822(true)));
        EXPECT_NEAR(2958465.999988426, dt->GetAsOleDate(true), 1e-9);
        EXPECT_EQ("Fri, 31 Dec 9999 23:59:59 GMT", s(dt->getAsRfc822(false)));  // and back
        EXPECT_EQ("Fri, 31 Dec 9999 23:59:59 GMT", s(noExpiry.validToStr()));
    }
    {
        datetest::ScopedTz zone("EST5");
        old.get_ValidFrom(st);
        EXPECT_EQ("1949-12-31 19:00:00 wday 6", fieldsText(st));
        EXPECT_EQ("Sun, 01 Jan 1950 00:00:00 GMT", s(old.validFromStr()));
    }
    EXPECT_FALSE(noExpiry.get_Expired());
    EXPECT_FALSE(old.get_Expired());
}
