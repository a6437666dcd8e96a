// Date texts: the RFC 822 / RFC 5322 and RFC 3339 readers against Python's email.utils and
// datetime.fromisoformat and GNU date, under four time zones; the writers against Python's
// email.utils.format_datetime, isoformat and strftime; the any-format loader; robustness on
// random input.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DateTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using datetest::RecordingLog;
using datetest::ScopedTz;

namespace {

// Renders only the six calendar and clock fields. Milliseconds, day of week and m_isLocal do not
// show in the text, so a test that cares about them has to check them separately.
std::string fields(const VelmoraSysTime &t)
{
    // Six unsigned values of at most ten digits, five separators and the terminator need 66 bytes,
    // so even absurd field values are not cut off in a failure message.
    char buf[80];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour,
             t.m_minute, t.m_second);
    return buf;
}

// clear() runs first and the weekday is computed last. A test that wants a local time,
// milliseconds or a deliberately wrong weekday therefore has to set them after this call, not
// before.
void setUtc(VelmoraSysTime &t, int y, int mo, int d, int h, int mi, int s)
{
    t.clear();
    t.m_year = (uint16_t)y;
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_hour = (uint16_t)h;
    t.m_minute = (uint16_t)mi;
    t.m_second = (uint16_t)s;
    // Derived from the int arguments, not from the stored fields. The repair tests pass impossible
    // dates such as month 13 and then overwrite the result with a weekday of their own.
    t.m_dayOfWeek = (uint16_t)_vmDateParser::DayOfWeek(y, mo, d);
}

// Reference: a UTC value that failed parsers must leave alone.
void setMarker(VelmoraSysTime &t)
{
    // None of the test inputs denotes 2000-06-06 06:06:06, so a reader that stores even one field
    // before giving up changes the text that fields() returns.
    setUtc(t, 2000, 6, 6, 6, 6, 6);
}

// A line marked false is never compared with Python, so its expected instant rests on GNU date
// alone. The flag has no influence on whether our own reader must accept the line.
struct CorpusLine {
    const char *text;
    bool pythonAgrees;  // Python's email.utils reads "+hh:mm" offsets as no offset at all
};

// Mail and HTTP dates: RFC 5322 forms, obsolete forms of RFC 822 and common variants.
const CorpusLine kRfc822Corpus[] = {
    {"Tue, 05 Jan 2021 10:20:30 +0100", true},
    {"Tue, 5 Jan 2021 10:20:30 +0100", true},
    {"Tue,05 Jan 2021 10:20:30 +0100", true},
    {"5 Jan 21 10:20 EST", true},
    {"05-Jan-2021 10:20:30 GMT", true},
    {"Tue, 05 Jan 2021 10:20:30 +05:30", false},
    {"Wed, 31 Dec 1969 23:59:59 +0000", true},
    {"Thu, 01 Jan 1970 00:00:00 GMT", true},
    {"Sat, 29 Feb 2020 12:00:00 -0800", true},
    {"Sun, 07 Feb 2106 06:28:16 +0000", true},
    {"Fri, 31 Dec 9999 23:59:59 +0000", true},
    {"Mon, 01 Jan 1900 00:00:00 +0000", true},
    {"Tue, 05 Jan 2021 10:20:30 -0000", true},
    {"Tue, 05 Jan 2021 10:20:30 UT", true},
    {"Tue, 05 Jan 2021 10:20:30 EDT", true},
    {"Tue, 05 Jan 2021 10:20:30 CST", true},
    {"Tue, 05 Jan 2021 10:20:30 CDT", true},
    {"Tue, 05 Jan 2021 10:20:30 MST", true},
    {"Tue, 05 Jan 2021 10:20:30 MDT", true},
    {"Tue, 05 Jan 2021 10:20:30 PST", true},
    {"Tue, 05 Jan 2021 10:20:30 PDT", true},
    {"Tue, 05 Jan 2021 10:20:30 Z", true},
    {"Tue, 05 Jan 2021 10:20:30 +0000 (UTC)", true},
    {"Tue, 05 Jan 2021 10:20:30 -0930", true},
    {"Tue, 05 Jan 2021 10:20:30 +1245", true},
    {"Tue, 05 Jan 2021 10:20:30 +1400", true},
    {"Tue, 05 Jan 2021 10:20:30 -1200", true},
    {"  Tue, 05 Jan 2021 10:20:30 +0100", true},
    {"Tue, 05 Jan 99 10:20:30 +0100", true},
    {"Tue, 05 Jan 49 10:20:30 +0100", true},
    {"Tue, 05 Jan 2021 1:2:3 +0100", true},
    {"Tue, 05 Jan 2021 10:20 +0100", true},
    {"TUE, 05 JAN 2021 10:20:30 +0100", true},
    {"tue, 05 jan 2021 10:20:30 +0100", true},
    {"Tuesday, 05 Jan 2021 10:20:30 +0100", true},
    {"Tue, 05 Jan 2021 10:20:30", true},
    {"Jan 5 2021 10:20:30 GMT", true},
    {"Tue, 05 Jan 2021 10:20:30 +0100 (CET)", true},
    {"Tue, 05 Jan 2021 10:20:30 gmt", true},
    {"Mon, 14 Mar 2022 02:30:00 -0400", true},
    {"Sun, 03 Apr 2022 02:00:00 +1100", true},
    {"Fri, 30 Jun 2023 23:00:00 +0530", true},
    {"Mon, 1 Jul 2024 00:00:00 -0000", true},
    {"Sun, 06 Nov 1994 08:49:37 GMT", true},
    {"Tue, 01 Jan 1850 00:00:00 +0000", true},
    {"Sat, 01 Jan 1000 12:00:00 +0000", true},
};

// RFC 3339 timestamps and the ISO 8601 forms around them.
const char *const kAtomCorpus[] = {
    "2021-01-05T10:20:30Z",         "2021-01-05T10:20:30+01:00",        "2021-01-05T23:30:00-05:00",
    "2021-01-05T10:20:30.123Z",     "2021-01-05T10:20:30.123456+05:30", "2021-01-05T10:20:30+0530",
    "2021-01-05T10:20:30+05",       "2021-01-05T10:20Z",                "20210105T103000Z",
    "20210105T103000+0100",         "1969-12-31T23:59:59Z",             "2106-02-07T06:28:16Z",
    "9999-12-31T23:59:59Z",         "0001-01-01T00:00:00Z",             "2020-02-29T00:00:00-14:00",
    "2020-12-31T23:00:00-01:00",    "2021-01-01T00:30:00+01:00",        "2021-03-14T02:30:00-04:00",
    "1985-04-12T23:20:50.52Z",      "1996-12-19T16:39:57-08:00",        "1937-01-01T12:00:27.87+00:20",
};

// Seconds of each line by a peer: a script reading lines and printing seconds or ERR.
std::vector<std::string> peerSeconds(const std::string &script, const std::vector<std::string> &lines)
{
    // The script has to print exactly one line for each line it reads, even when it cannot parse
    // it. Callers pair answers with inputs by index and ignore the peer if the number of lines
    // differs.
    std::string in;
    for (const std::string &l : lines)
        in += l + "\n";
    return datetest::python(script, in);
}

// GNU date as the second peer, with the same contract as peerSeconds: one line of seconds or ERR
// per input, in input order. One date process is started per line, so a refused text cannot
// disturb the ones after it.
std::vector<std::string> dateSeconds(const std::vector<std::string> &lines)
{
    std::string in;
    for (const std::string &l : lines)
        in += l + "\n";
    int status;
    // IFS= and read -r hand leading blanks and backslashes to date unchanged, which matters for
    // the corpus line that starts with spaces. TZ=UTC makes a text without a zone count as UTC.
    // The exit status is not looked at; a missing or failing tool shows as a result of the wrong
    // length.
    std::string out = datetest::runWithInput(
        "env TZ=UTC LC_ALL=C sh -c 'while IFS= read -r l; do date -u -d \"$l\" +%s 2>/dev/null || echo ERR; done'", in,
        status);
    std::vector<std::string> v;
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line))
        v.push_back(line);
    return v;
}

// Seconds as decimal text, so that they compare directly with the lines the peers print, minus
// sign included for dates before 1970. The 64-bit count is needed because the corpora reach the
// year 9999.
std::string ourSeconds(const VelmoraSysTime &t)
{
    return std::to_string(t.toUnixTime_gmt64());
}

} // namespace

// Goes through the setFromRfc822String member, whereas the failure and corpus tests call the
// parser directly. The same table runs under several zones because the result is UTC and may not
// depend on TZ.
TEST(DateTexts, Rfc822EdgeCases)
{
    // Offsets are subtracted to reach UTC: 10:20:30 pm eastern standard time is 22:20:30 at -0500,
    // hence 03:20:30 the next day. A bare "-5" counts hours, the single letter N is one hour
    // ahead, and an unknown name such as XYZ reads as GMT. Second 60 rolls over into the next
    // minute, here into the next day.
    struct Case {
        const char *text;
        // The year depends on the number of digits written: 5 becomes 2005 and 21 becomes 2021,
        // three digits have 1900 added (999 gives 2899, 099 gives 1999), and four digits are taken
        // literally, so 0021 stays the year 21.
        const char *expect;
    } cases[] = {
        {"Tue, 05 Jan 2021 10:20:30 +0100", "2021-01-05 09:20:30"},
        {"5 Jan 21 10:20 EST", "2021-01-05 15:20:00"},
        {"05-Jan-2021 10:20:30 GMT", "2021-01-05 10:20:30"},
        {"Jan 5 2021 10:20:30 pm eastern standard time", "2021-01-06 03:20:30"},
        {"Jan 5 2021 10:20:30 pm Pacific Daylight Time", "2021-01-06 05:20:30"},
        {"Jan 5 2021 10:20:30 pm eastern", "2021-01-05 22:20:30"},  // no whole phrase: GMT
        {"Tue, 05 Jan 2021 10:20:30 +05:30", "2021-01-05 04:50:30"},
        {"5 mai 2021 10:00:00 GMT", "2021-05-05 10:00:00"},
        {"5 dez 2021 10:00:00 GMT", "2021-12-05 10:00:00"},
        {"\"Tue, 05 Jan 2021 10:20:30 GMT\"", "2021-01-05 10:20:30"},
        {"2021-01-05T10:20:30+01:00", "2021-01-05 09:20:30"},
        {"Tue, 05 Jan 2021 12:20:30 am GMT", "2021-01-05 00:20:30"},
        {"Tue, 05 Jan 2021 12:20:30 pm", "2021-01-05 12:20:30"},
        {"Tue, 05 Jan 2021 10:20:30+0100", "2021-01-05 09:20:30"},
        {"Tue, 05 Jan 2021 10:20:30 -5", "2021-01-05 15:20:30"},
        {"Tue, 05 Jan 2021 10:20:30 N", "2021-01-05 09:20:30"},
        {"Tue, 05 Jan 2021 10:20:30 XYZ", "2021-01-05 10:20:30"},
        {"5 Jan 2021 23:59:60 +0000", "2021-01-06 00:00:00"},
        {"Jan 5, 2021 10:20:30 GMT", "2021-01-05 10:20:30"},
        {"5 Jan 999 10:20:30 GMT", "2899-01-05 10:20:30"},
        {"5 Jan 099 10:20:30 GMT", "1999-01-05 10:20:30"},
        {"5 Jan 1850 10:20:30 GMT", "1850-01-05 10:20:30"},
        {"5 Jan 0021 10:20:30 GMT", "0021-01-05 10:20:30"},
        {"5 Jan 5 10:20:30 GMT", "2005-01-05 10:20:30"},
    };
    for (const std::string &zone : datetest::zones()) {
        // The C library quietly falls back to UTC when it has no data for a zone, so running
        // without the file would repeat the UTC pass under another name.
        if (!datetest::haveZone(zone))
            continue;
        // Lives for one pass of the loop. Its destructor restores the former TZ before the next
        // zone is set, and also when a failing ASSERT returns from the test early.
        ScopedTz tz(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.text);
            RecordingLog log;
            VelmoraSysTime t;
            setMarker(t);
            // Starts from the opposite of the expected flag, so the check below proves that the
            // reader clears it and not merely that it was never set.
            t.m_isLocal = true;
            ASSERT_TRUE(t.setFromRfc822String(c.text, log)) << log.text;
            EXPECT_EQ(fields(t), c.expect);
            EXPECT_FALSE(t.m_isLocal);
            // The weekday has to belong to the UTC date, not to the date or day name in the text:
            // Jan 5 at 10:20:30 pm eastern standard time ends on 2021-01-06, a Wednesday, so 3 is
            // expected.
            EXPECT_EQ(t.m_dayOfWeek, _vmDateParser::DayOfWeek(t.m_year, t.m_month, t.m_day));
        }
    }
}

// The marker has to survive late failures too. With "+2500" the date and the time are already read
// when the zone is refused, so the parser may not store fields into the caller's value as it goes
// along.
TEST(DateTexts, Rfc822FailuresLeaveTheValueAlone)
{
    // Similar mistakes have different messages because they are found at different steps. "32 Jan"
    // fails the plain 1-31 check, while "31 Feb" can only be refused once month and year are
    // known. A seven-digit year is too long, a six-digit one is out of range. A null text is
    // logged, but an empty or blank one fails silently.
    struct Case {
        const char *text;
        const char *error;  // null: fails without logging
    } cases[] = {
        {nullptr, "parseRfc822Date: empty string"},
        {"", nullptr},
        {" \t ", nullptr},
        {"Tue, ", nullptr},
        {"5 August 2021 10:00", "parseRfc822Date: month string is too long"},
        {"32 Jan 2021 10:00", "parseRfc822Date: day out of range (1-31)"},
        {"0 Jan 2021 10:00", "parseRfc822Date: day out of range (1-31)"},
        {"Tue, 05 Jan 2021", "parseRfc822Date: HH:MM:SS not found"},
        {"Tue, 05 Jan 2021 10", "parseRfc822Date: HH:MM:SS not found"},
        {"5 Foo 2021 10:00", "parseRfc822Date: invalid month abbreviation"},
        {"1234 Jan 2021 10:00", "parseRfc822Date: day part contains non-numeric chars"},
        {"Jan 1234 2021 10:00", "parseRfc822Date: day part contains non-numeric chars"},
        {"5 Jan 2021123 10:00", "parseRfc822Date: year string is too long"},
        {"5 Jan 202112 10:00", "parseRfc822Date: year out of range"},
        {"31 Feb 2021 10:00", "parseRfc822Date: day out of range for the month"},
        {"Jan 0 2021 10:00", "parseRfc822Date: day out of range for the month"},
        {"05 Jan 2021 25:00", "parseRfc822Date: time out of range"},
        {"05 Jan 2021 10:61", "parseRfc822Date: time out of range"},
        {"05 Jan 2021 10:00 +2500", "parseRfc822Date: invalid timezone"},
        {"05 Jan 2021 10:00 +0190", "parseRfc822Date: invalid timezone"},
        {"05 Jan 2021 10:00 -x", "parseRfc822Date: invalid timezone"},
        {"2021-01-05T10:20:30+xx", "parseRfc822Date: invalid RFC 3339 date"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        RecordingLog log;
        VelmoraSysTime t;
        setMarker(t);
        EXPECT_FALSE(_vmDateParser::parseRFC822Date(c.text, t, log));
        EXPECT_EQ(fields(t), "2000-06-06 06:06:06");
        // For the silent failures the log has to be entirely empty; looking for the absence of one
        // particular message would let another one slip through.
        if (c.error)
            EXPECT_TRUE(log.has(std::string("E=") + c.error)) << log.text;
        else
            EXPECT_EQ(log.text, "");
        // A refused date is not to be reported as replaced by the current time, since the caller's
        // value is left as it was.
        EXPECT_EQ(log.text.find("Returning current"), std::string::npos);
    }
    RecordingLog log;
    VelmoraSysTime t;
    // The return value does not matter here, only the extra log entry. It shows the month as the
    // parser compares it, in lower case: "Foo" is logged as "foo".
    _vmDateParser::parseRFC822Date("5 Foo 2021 10:00", t, log);
    EXPECT_TRUE(log.has("monthAbbrev=foo"));
}

TEST(DateTexts, Rfc822VerboseMimeLogsTheText)
{
    RecordingLog log;
    // Has to be set before parsing. Without the flag a successful parse is not expected to log
    // these entries.
    log.m_verboseMime = true;
    VelmoraSysTime t;
    ASSERT_TRUE(_vmDateParser::parseRFC822Date("Tue, 05 Jan 2021 10:20:30 +0100", t, log));
    EXPECT_TRUE(log.has("parseRfc822Date=Tue, 05 Jan 2021 10:20:30 +0100"));
    // The zone is logged as its digits only; the plus sign of "+0100" is not part of the entry.
    EXPECT_TRUE(log.has("zoneStr=0100"));
}

// The corpus against Python's email.utils and GNU date, in every zone (the result is UTC and
// must not depend on the zone).
TEST(DateTexts, Rfc822CorpusAgreesWithPeers)
{
    std::vector<std::string> lines;
    for (const CorpusLine &c : kRfc822Corpus)
        lines.push_back(c.text);
    // Both stay empty when their tool is missing. From here on the size of each vector, not the
    // tool check, decides whether its answers are usable.
    std::vector<std::string> py, gnu;
    // Python returns a datetime without tzinfo for a text that has no zone, and for "-0000" as
    // well. The script then takes it as UTC, in line with our reader; calling timestamp() on it
    // directly would apply the zone of the machine. Only the newline is stripped, so leading
    // blanks reach Python too.
    if (datetest::havePython())
        py = peerSeconds("import sys, email.utils\n"
                         "for l in sys.stdin:\n"
                         "    l = l.rstrip('\\n')\n"
                         "    try:\n"
                         "        d = email.utils.parsedate_to_datetime(l)\n"
                         "        print(int(d.timestamp()) if d.tzinfo else int(d.replace(tzinfo=__import__('datetime').timezone.utc).timestamp()))\n"
                         "    except Exception:\n"
                         "        print('ERR')\n",
                         lines);
    if (datetest::haveDate())
        gnu = dateSeconds(lines);
    // One working peer is enough to go on; the test is skipped only when neither gave one answer
    // per line.
    if (py.size() != lines.size() && gnu.size() != lines.size())
        VM_SKIP(package) << "neither python3 nor date available";
    // The peers were asked once, before any zone was set, and their answers serve for each zone.
    // Only our own reader runs under the changed TZ.
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        ScopedTz tz(zone);
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(zone + ": " + lines[i]);
            RecordingLog log;
            VelmoraSysTime t;
            ASSERT_TRUE(_vmDateParser::parseRFC822Date(lines[i].c_str(), t, log)) << log.text;
            // Counts the peers that really judged this line. ERR means that a peer cannot read the
            // form, which says nothing against our reader.
            int peers = 0;
            if (py.size() == lines.size() && kRfc822Corpus[i].pythonAgrees && py[i] != "ERR") {
                EXPECT_EQ(ourSeconds(t), py[i]) << "python";
                peers++;
            }
            if (gnu.size() == lines.size() && gnu[i] != "ERR") {
                EXPECT_EQ(ourSeconds(t), gnu[i]) << "date";
                peers++;
            }
            // A line that no peer could read would otherwise pass without having been compared
            // with anything.
            EXPECT_GT(peers, 0) << "no peer reads this line";
            // Written back and read again: the same instant.
            StringBuffer written;
            t.getRfc822String(written);
            VelmoraSysTime again;
            ASSERT_TRUE(_vmDateParser::parseRFC822Date(written.getString(), again, log)) << written.getString();
            EXPECT_EQ(again.toUnixTime_gmt64(), t.toUnixTime_gmt64());
        }
    }
}

// Checks the RFC 3339 reader's result, its failure code and its handling of a null code pointer.
// On failure the fields of t are deliberately not compared inside the loop, because this reader
// may already have stored the date by then.
TEST(DateTexts, AtomReader)
{
    // The offsets are chosen to cross day, month and year ends: 00:10 on 1 March 2021 at +01:00 is
    // 23:10 on 28 February, and 23:30 on 31 December at -01:00 is 00:30 on 1 January. A fraction
    // is dropped, not rounded, so 30.999 seconds stay 30.
    struct Case {
        const char *text;
        // The code tells how far the reader got: 1 for an unreadable or impossible date, 2 for a
        // text that ends after the date, 3 for a bad time and 4 for a bad offset. Success stores
        // 0.
        int fail;
        const char *expect;
    } cases[] = {
        {"2021-01-05T23:30:00-05:00", 0, "2021-01-06 04:30:00"},
        {"20210105T103000Z", 0, "2021-01-05 10:30:00"},
        {"2021-01-05T00:10:00+01:00", 0, "2021-01-04 23:10:00"},
        {"2021-03-01T00:10:00+01:00", 0, "2021-02-28 23:10:00"},
        {"2020-12-31T23:30:00-01:00", 0, "2021-01-01 00:30:00"},
        {"2021-01-05T10:20:30.999Z", 0, "2021-01-05 10:20:30"},
        {"2021-01-05T10:20Z", 0, "2021-01-05 10:20:00"},
        {"2021-01-05", 2, nullptr},
        {"xx", 1, nullptr},
        {"", 1, nullptr},
        {"2021-13-05T10:20:30Z", 1, nullptr},
        {"2021-02-29T10:20:30Z", 1, nullptr},
        {"2021-01-05Tab", 3, nullptr},
        {"2021-01-05T25:00:00Z", 3, nullptr},
        {"2021-01-05T10:20:30+ab", 4, nullptr},
        {"2021-01-05T10:20:30+24:00", 4, nullptr},
    };
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        ScopedTz tz(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(zone + ": " + c.text);
            VelmoraSysTime t;
            setMarker(t);
            t.m_isLocal = true;
            // Not a code the table expects, so a reader that forgets to store 0 on success is
            // noticed.
            int fc = -1;
            StringBuffer sb(c.text);
            EXPECT_EQ(_vmDateParser::AtomDateToSysTime(sb, t, &fc), c.fail == 0);
            EXPECT_EQ(fc, c.fail);
            if (c.fail == 0) {
                EXPECT_EQ(fields(t), c.expect);
                EXPECT_FALSE(t.m_isLocal);
                EXPECT_EQ(t.m_dayOfWeek, _vmDateParser::DayOfWeek(t.m_year, t.m_month, t.m_day));
            }
            // The failure code is optional. Passing null must give the same verdict, and t already
            // holds the outcome of the first call, so a used value has to be acceptable as the
            // target.
            EXPECT_EQ(_vmDateParser::AtomDateToSysTime(sb, t, nullptr), c.fail == 0);
        }
    }
    // Date fields read before a failure stay stored.
    VelmoraSysTime t;
    setMarker(t);
    StringBuffer sb("2021-01-05");
    int fc;
    _vmDateParser::AtomDateToSysTime(sb, t, &fc);
    // The date is the one from the text and the time is still the marker's. This differs from the
    // mail reader, which changes nothing on failure, so callers of this one may not rely on the
    // old value after false.
    EXPECT_EQ(fields(t), "2021-01-05 06:06:06");
}

TEST(DateTexts, AtomCorpusAgreesWithPeers)
{
    std::vector<std::string> lines(std::begin(kAtomCorpus), std::end(kAtomCorpus));
    std::vector<std::string> py, gnu;
    // Dividing by a one-second timedelta with // rounds down, which matches dropping the fraction
    // before 1970 as well. For 1937-01-01T12:00:27.87+00:20 it gives the second ending in :27,
    // while int() on the negative count would round towards zero and give :28.
    if (datetest::havePython())
        py = peerSeconds("import sys, datetime\n"
                         "u = datetime.timezone.utc\n"
                         "for l in sys.stdin:\n"
                         "    try:\n"
                         "        d = datetime.datetime.fromisoformat(l.strip())\n"
                         "        d = d if d.tzinfo else d.replace(tzinfo=u)\n"
                         "        print((d - datetime.datetime(1970, 1, 1, tzinfo=u)) // datetime.timedelta(seconds=1))\n"
                         "    except Exception:\n"
                         "        print('ERR')\n",
                         lines);
    if (datetest::haveDate())
        gnu = dateSeconds(lines);
    if (py.size() != lines.size() && gnu.size() != lines.size())
        VM_SKIP(package) << "neither python3 nor date available";
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        ScopedTz tz(zone);
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(zone + ": " + lines[i]);
            VelmoraSysTime t;
            StringBuffer sb(lines[i].c_str());
            ASSERT_TRUE(_vmDateParser::AtomDateToSysTime(sb, t, nullptr));
            int peers = 0;
            if (py.size() == lines.size() && py[i] != "ERR") {
                EXPECT_EQ(ourSeconds(t), py[i]) << "python";
                peers++;
            }
            // Forms that one peer does not know come back as ERR and are left to the other peer;
            // the count below makes sure that at least one has answered.
            if (gnu.size() == lines.size() && gnu[i] != "ERR") {
                EXPECT_EQ(ourSeconds(t), gnu[i]) << "date";
                peers++;
            }
            EXPECT_GT(peers, 0);
            // Through the any-format loader and the mail-date reader as well.
            VelmoraSysTime a;
            // The same buffer is read a second time, so the first reader must have left its text
            // intact. The false asks for a UTC result.
            ASSERT_TRUE(a.loadAnyFormat(false, sb));
            EXPECT_EQ(a.toUnixTime_gmt64(), t.toUnixTime_gmt64());
        }
    }
}

// Local values written as RFC 822 and RFC 3339 dates, against Python in every zone.
TEST(DateTexts, WritersAgreeWithPython)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    // Unix seconds around awkward moments. 1615705200 is 07:00 UTC on 14 March 2021, when New York
    // moves from -0500 to -0400, and 1633188600 is 15:30 UTC on 2 October 2021, when Lord Howe
    // moves from +1030 to +1100. 2147483648 is the first second beyond a signed 32-bit count, and
    // negative values lie before 1970.
    std::vector<long long> inst = {0, 1609842030LL, 1615705200LL, 1636264800LL, 1617463800LL, 1633188600LL,
                                   951782400LL, 4102444800LL, 7258118400LL, -631152000LL, 2147483648LL};
    // From 1950 on: earlier offsets of these zones have seconds, which the writers (minutes
    // only, as the formats allow) cannot show.
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<long long> dist(-631152000LL, 7258118400LL);
    // The generator is seeded with a constant, so a failing instant turns up again on the next run
    // with the same standard library.
    for (int i = 0; i < 100; i++)
        inst.push_back(dist(rng));
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        SCOPED_TRACE(zone);
        std::string in;
        for (long long s : inst)
            in += std::to_string(s) + "\n";
        // Adding a timedelta to 1970 copes with negative and very large counts without the
        // platform's time functions. For a zero offset the last five characters, "+0000", are
        // replaced by GMT, because that is what our RFC 822 writer puts there.
        std::vector<std::string> py = datetest::python(
            "import sys, datetime, zoneinfo, email.utils\n"
            "z = zoneinfo.ZoneInfo('" + zone + "')\n"
            "u = datetime.timezone.utc\n"
            "for l in sys.stdin:\n"
            "    d = (datetime.datetime(1970, 1, 1, tzinfo=u) + datetime.timedelta(seconds=int(l))).astimezone(z)\n"
            "    r = email.utils.format_datetime(d)\n"
            "    if d.utcoffset() // datetime.timedelta(minutes=1) == 0: r = r[:-5] + 'GMT'\n"
            "    print(r + '|' + d.isoformat(timespec='seconds') + '|' + d.isoformat(timespec='milliseconds'))\n",
            in);
        // A missing zoneinfo module or a script error shows up as too few lines. Stopping here
        // keeps the loop below from reading past the end of py.
        ASSERT_EQ(py.size(), inst.size());
        ScopedTz tz(zone);
        for (size_t i = 0; i < inst.size(); i++) {
            SCOPED_TRACE(inst[i]);
            VelmoraSysTime t;
            ASSERT_TRUE(t.fromUnixTime64(false, inst[i]));
            // The milliseconds have to be zero for the third form to match, since Python prints
            // .000 for these whole-second instants.
            t.m_milliseconds = 0;
            VelmoraSysTime local;
            // Each writer gets its own copy. SysTimeToRfc3339 with a true second argument turns
            // the value it is given into local time, so sharing one object would let an earlier
            // call change the input of a later one.
            local.copyFrom(t);
            local.toLocalSysTime();
            StringBuffer rfc, iso, isoMs;
            local.getRfc822String(rfc);
            VelmoraSysTime a, b;
            a.copyFrom(t);
            b.copyFrom(t);
            _vmDateParser::SysTimeToRfc3339(a, true, false, iso);
            _vmDateParser::SysTimeToRfc3339(b, true, true, isoMs);
            EXPECT_TRUE(a.m_isLocal);
            std::string mine = std::string(rfc.getString()) + "|" + iso.getString() + "|" + isoMs.getString();
            EXPECT_EQ(mine, py[i]);
        }
    }
}

// The writers differ in how they treat the output buffer. Where a used buffer is passed without
// clear(), the exact match proves that the writer replaces the contents; getRfc822StringX and
// getIso8601Timestamp are shown to append instead.
TEST(DateTexts, WriterEdgeCases)
{
    VelmoraSysTime t;
    setUtc(t, 2021, 1, 5, 10, 20, 30);
    StringBuffer sb;
    _vmDateParser::generateDateRFC822(t, sb);
    EXPECT_STREQ(sb.getString(), "Tue, 05 Jan 2021 10:20:30 GMT");
    XString x;
    x.appendUtf8("Date: ");
    t.getRfc822StringX(x);
    EXPECT_STREQ(x.getUtf8(), "Date: Tue, 05 Jan 2021 10:20:30 GMT");
    // Both fields are out of range on purpose. The writer falls back to weekday 0 and month 1 and
    // stores these in t, as the checks below show. It does not work out the true weekday: 5
    // January 2021 is a Tuesday, yet Sun is written.
    t.m_dayOfWeek = 9;
    t.m_month = 0;
    _vmDateParser::generateDateRFC822(t, sb);
    EXPECT_STREQ(sb.getString(), "Sun, 05 Jan 2021 10:20:30 GMT");
    EXPECT_EQ(t.m_dayOfWeek, 0);
    EXPECT_EQ(t.m_month, 1);

    sb.clear();
    // The bias is in minutes: 330 is 5 hours and 30 minutes, and the sign is written once in front
    // of both parts. toRfc3339Offset takes the same unit but puts a colon between them.
    _vmDateParser::toBiasStr(-330, sb);
    EXPECT_STREQ(sb.getString(), "-0530");
    sb.clear();
    _vmDateParser::toBiasStr(0, sb);
    EXPECT_STREQ(sb.getString(), "+0000");
    sb.clear();
    _vmDateParser::toRfc3339Offset(60, sb);
    EXPECT_STREQ(sb.getString(), "+01:00");
    sb.clear();
    _vmDateParser::toRfc3339Offset(-630, sb);
    EXPECT_STREQ(sb.getString(), "-10:30");
    // The index counts from 1, so 5 is May. Values outside 1 to 12 are held to the nearest end: 0
    // gives Jan and 13 gives Dec.
    EXPECT_STREQ(_vmDateParser::monthName(0), "Jan");
    EXPECT_STREQ(_vmDateParser::monthName(5), "May");
    EXPECT_STREQ(_vmDateParser::monthName(13), "Dec");

    setUtc(t, 999, 3, 4, 5, 6, 7);
    // Milliseconds are asked for, yet the expected UTC text has no fraction for a value with none.
    // The local form differs: it writes .000, as the comparison with Python requires.
    _vmDateParser::SysTimeToRfc3339(t, false, true, sb);
    EXPECT_STREQ(sb.getString(), "0999-03-04T05:06:07Z");  // four year digits (RFC 3339 5.6)

    // Stays in force to the end of the test, so the local values below are 5 hours 30 minutes
    // ahead of UTC, with no DST to consider.
    ScopedTz tz("Asia/Kolkata");
    setUtc(t, 2021, 1, 5, 10, 20, 30);
    t.m_isLocal = true;  // 04:50:30 UTC
    _vmDateParser::SysTimeToAtomDate(t, sb);
    EXPECT_STREQ(sb.getString(), "2021-01-05T04:50:30Z");
    // SysTimeToAtomDate converts its argument in place, so t now holds UTC fields. That is why t
    // is built afresh before the next writer.
    EXPECT_FALSE(t.m_isLocal);
    setUtc(t, 2021, 1, 5, 10, 20, 30);
    t.m_isLocal = true;
    sb.setString("x");
    t.getIso8601Timestamp(sb);
    EXPECT_STREQ(sb.getString(), "x20210105T045030Z");
    EXPECT_TRUE(t.m_isLocal);  // converted on a copy
    sb.clear();
    t.getAsnUtcDateTime(sb);
    EXPECT_STREQ(sb.getString(), "210105045030Z");
    // Unlike getIso8601Timestamp, this member converts the object itself: reading t after the call
    // gives UTC, not the local time that was put in.
    EXPECT_FALSE(t.m_isLocal);
    setUtc(t, 2021, 1, 5, 10, 20, 30);
    t.m_isLocal = true;
    t.m_milliseconds = 7;
    _vmDateParser::SysTimeToRfc3339(t, true, true, sb);
    EXPECT_STREQ(sb.getString(), "2021-01-05T10:20:30.007+05:30");
    t.m_isLocal = true;
    t.getRfc822String(sb);
    EXPECT_STREQ(sb.getString(), "Tue, 05 Jan 2021 10:20:30 +0530");

    VelmoraFileTime ft;
    // The same instant as 10:20:30 UTC on 5 January 2021. The zone is still Asia/Kolkata here, so
    // the expected text also shows that this writer ignores TZ. It puts the month first.
    ft.m_unixTime = 1609842030LL;
    sb.clear();
    _vmDateParser::FileTimeToStringGmt(ft, sb);
    EXPECT_STREQ(sb.getString(), "01/05/2021 10:20:30");

    DataBuffer db;
    db.appendStr("junk");
    _vmDateParser::AppendCurrentUtcFileTime(db);
    // Eight bytes, not twelve: in spite of the Append in its name the function discards the four
    // bytes of "junk" and leaves just the file time.
    ASSERT_EQ(db.getSize(), 8u);
    unsigned lo = 0, hi = 0, i = 0;
    // The low half is stored first. Both calls share i, which moves on from the first half to the
    // second, so their order matters; setFileTime then takes the halves the other way round.
    db.parseUint32(i, true, lo);
    db.parseUint32(i, true, hi);
    VelmoraFileTime back;
    back.setFileTime(hi, lo);
    EXPECT_LE(std::llabs(back.m_unixTime - (long long)time(nullptr)), 2);
    // A file time counts units of 100 nanoseconds, 10,000,000 to the second, so a remainder of 0
    // means no fraction. The cast comes before the shift because a 32-bit value cannot be shifted
    // by 32.
    EXPECT_EQ(((unsigned long long)hi << 32 | lo) % 10000000ULL, 0u);  // whole seconds
}

TEST(DateTexts, CurrentTimeWriters)
{
    for (const std::string &zone : datetest::zones()) {
        if (!datetest::haveZone(zone))
            continue;
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        // Read before the writers run, so their results may be slightly later. The tolerance of
        // two seconds below absorbs a clock that ticks in between.
        long long now = (long long)time(nullptr);
        StringBuffer a, b, c, d;
        LogNull nl;
        _vmDateParser::generateCurrentDateRFC822(a);
        _vmDateParser::generateCurrentGmtDateRFC822(b, nl);
        _vmDateParser::generateCurrentDateJscript(c);
        _vmDateParser::generateCurrentDateAtom(true, d);
        EXPECT_TRUE(b.endsWith(" +0000")) << b.getString();
        // The sign is the fifth character from the end of a zone such as "+0530". It is required
        // under UTC as well, so this writer gives a numeric zone there and not the word GMT.
        char sign = a.getString()[a.getSize() - 5];
        EXPECT_TRUE(sign == '+' || sign == '-') << a.getString();
        EXPECT_EQ(d.getSize(), 24u) << d.getString();
        // These three go back through the mail-date reader, including the one from the Jscript
        // writer; d is read by the RFC 3339 reader instead. All four have to denote the present
        // instant, whatever the zone.
        for (StringBuffer *s : {&a, &b, &c}) {
            RecordingLog log;
            VelmoraSysTime t;
            ASSERT_TRUE(t.setFromRfc822String(s->getString(), log)) << s->getString() << log.text;
            EXPECT_LE(std::llabs(t.toUnixTime_gmt64() - now), 2) << s->getString();
        }
        VelmoraSysTime t;
        ASSERT_TRUE(_vmDateParser::AtomDateToSysTime(d, t, nullptr)) << d.getString();
        EXPECT_LE(std::llabs(t.toUnixTime_gmt64() - now), 2) << d.getString();
    }
}

// The formatter against the C library's strftime as Python calls it, for conversions whose
// output has no blank padding or locale words.
TEST(DateTexts, FormatterAgreesWithStrftime)
{
    if (!datetest::havePython())
        VM_SKIP(package) << "python3 missing";
    // The bars keep neighbouring conversions apart, so a digit too many in one cannot be made up
    // for by one too few in the next. The string is also pasted between single quotes in the
    // Python script and so may not contain any.
    const char *fmt = "%a|%A|%b|%B|%C|%d|%D|%F|%G|%g|%V|%H|%I|%j|%m|%M|%S|%T|%u|%w|%U|%W|%y|%Y|%h|%R|%x|%X|%n|%t|%%|%e|%k|%l|%c|%p|%r";
    std::mt19937 rng(5);
    std::string in;
    for (int i = 0; i < 300; i++) {
        int y = 1900 + (int)(rng() % 300), m = 1 + (int)(rng() % 12);
        int d = 1 + (int)(rng() % WinTime::daysInMonth(y, (unsigned)m));
        // Even i give 1 to 7 January and odd i give 25 to 31 December: i = 6 is 7 January, i = 13
        // is 31 December. These are the days on which %G and %V can belong to a different year
        // than %Y.
        if (i < 40) {  // the ends of years, where ISO weeks change year
            m = (i % 2) ? 12 : 1;
            d = (i % 2) ? 25 + (i % 7) : 1 + (i % 7);
        }
        in += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d) + " " +
              std::to_string(rng() % 24) + " " + std::to_string(rng() % 60) + " " + std::to_string(rng() % 60) + "\n";
    }
    // The script also returns the fields needed to fill a struct tm. Python counts weekdays from
    // Monday as 0 and days of the year from 1, so both are shifted to C's Sunday as 0 and first
    // day as 0. Newlines and tabs become markers, because the result is read back line by line.
    std::vector<std::string> py = datetest::python(
        "import sys, time, datetime\n"
        "f = '" + std::string(fmt) + "'\n"
        "for l in sys.stdin:\n"
        "    y, m, d, H, M, S = map(int, l.split())\n"
        "    t = datetime.datetime(y, m, d, H, M, S).timetuple()\n"
        "    s = time.strftime(f, t).replace('\\n', '<n>').replace('\\t', '<t>')\n"
        "    s = ' '.join(s.split(' '))\n"
        "    print('%d %d %d %d %d %d %d %d|%s' % (y, m, d, H, M, S, (t.tm_wday + 1) % 7, t.tm_yday - 1, s))\n",
        in);
    ASSERT_EQ(py.size(), 300u);
    for (const std::string &line : py) {
        // The first bar ends the numbers. The formatted text contains bars of its own, so
        // searching from the end would cut in the wrong place.
        size_t bar = line.find('|');
        std::istringstream is(line.substr(0, bar));
        struct tm t = {};
        int y, m;
        is >> y >> m >> t.tm_mday >> t.tm_hour >> t.tm_min >> t.tm_sec >> t.tm_wday >> t.tm_yday;
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        char buf[600];
        size_t n = _vmDateParser::strFtime(buf, sizeof(buf), fmt, &t);
        ASSERT_GT(n, 0u);
        std::string mine(buf, n);
        std::string expect = line.substr(bar + 1);
        // Our formatter pads nothing with blanks and writes am/pm in lower case.
        auto normalise = [](std::string s) {
            std::string r;
            for (char ch : s) {
                if (ch == ' ' && (r.empty() || r.back() == ' ' || r.back() == '|'))
                    continue;
                r += (char)tolower((unsigned char)ch);
            }
            return r;
        };
        // Our output gets the same <n> and <t> markers as Python's, and before normalising, so
        // that %n and %t are really compared.
        std::string m2;
        for (char ch : mine)
            m2 += ch == '\n' ? std::string("<n>") : ch == '\t' ? std::string("<t>") : std::string(1, ch);
        EXPECT_EQ(normalise(m2), normalise(expect)) << line;
    }
}

TEST(DateTexts, FormatterBoundsAndOddFields)
{
    // The weekday and month lie just beyond their name tables. The formatter has to write "?" for
    // them instead of indexing past the end; the negative values further down test the other side.
    struct tm t = {};
    t.tm_wday = 9;
    t.tm_mon = 12;
    t.tm_year = 121;
    char buf[64];
    // An unknown conversion such as %q yields its letter alone, and a lone % at the end of the
    // format is kept as it is.
    ASSERT_GT(_vmDateParser::strFtime(buf, sizeof(buf), "%a %A %b %B %Z %q %", &t), 0u);
    EXPECT_STREQ(buf, "? ? ? ? ? q %");
    t.tm_wday = -3;
    t.tm_mon = -1;
    _vmDateParser::strFtime(buf, sizeof(buf), "%a%b", &t);
    EXPECT_STREQ(buf, "??");
    // Exactly filling the buffer gives 0; one byte more gives the length.
    t.tm_year = 121;
    EXPECT_EQ(_vmDateParser::strFtime(buf, 4, "%Y", &t), 0u);
    EXPECT_EQ(_vmDateParser::strFtime(buf, 5, "%Y", &t), 4u);
    EXPECT_STREQ(buf, "2021");
    // With no room at all the result is 0 as well, so a caller cannot tell an empty buffer from
    // one that is too small by the return value.
    EXPECT_EQ(_vmDateParser::strFtime(buf, 0, "%Y", &t), 0u);
    EXPECT_GT(_vmDateParser::strFtime(buf, sizeof(buf), nullptr, &t), 0u);  // "%c"
    char small[3] = {'x', 'x', 'x'};
    // _fmt works on a begin and a limit pointer. When the text is longer it stops at the limit,
    // returns it, and does not put a terminator there, which is why the third byte must still be
    // 'x'.
    char *e = _vmDateParser::_fmt("%c", &t, small, small + 2);
    EXPECT_EQ(e, small + 2);
    EXPECT_EQ(small[2], 'x');
    {
        // %s reads the fields as local time, so the result depends on TZ. The zone is fixed for
        // this block only, and 10:20:30 on 5 January 2021 then gives 1609842030.
        ScopedTz tz("UTC");
        struct tm u = {};
        u.tm_year = 121;
        u.tm_mday = 5;
        u.tm_hour = 10;
        u.tm_min = 20;
        u.tm_sec = 30;
        _vmDateParser::strFtime(buf, sizeof(buf), "%s", &u);
        EXPECT_STREQ(buf, "1609842030");
    }
}

TEST(DateTexts, AnyFormatLoader)
{
    // The number in /Date(...)/ counts milliseconds, and an offset behind it is subtracted:
    // 2021-01-01 00:00 with +0100 becomes 23:00 the day before. Bare numbers count seconds, while
    // twelve or fourteen digits followed by Z are read as a date.
    struct Case {
        const char *text;
        bool ok;
        const char *expect;
        // Negative counts are rounded down to the second, leaving a positive remainder: -1 is
        // 23:59:59 with 999 ms on 31 December 1969, not second 0 with -1 ms. The fraction of a
        // bare number is dropped, so 1609459200.75 gives 0.
        int ms;
    } cases[] = {
        {"/Date(1609459200000)/", true, "2021-01-01 00:00:00", 0},
        {"/Date(1609459200000+0100)/", true, "2020-12-31 23:00:00", 0},
        {"/Date(1609459200000+0530)/", true, "2020-12-31 18:30:00", 0},
        {"/Date(1609459200000-0530)/", true, "2021-01-01 05:30:00", 0},
        {"/Date(1609459200000+01)/", true, "2020-12-31 23:00:00", 0},
        {" /Date( 1609459200000 )/ ", true, "2021-01-01 00:00:00", 0},
        {"/Date(-86400000)/", true, "1969-12-31 00:00:00", 0},
        {"/Date(-1)/", true, "1969-12-31 23:59:59", 999},
        {"/Date(1500)/", true, "1970-01-01 00:00:01", 500},
        {"/Date(4294967296000)/", true, "2106-02-07 06:28:16", 0},
        {"/Date(253402300799000)/", true, "9999-12-31 23:59:59", 0},
        {"/Date(abc)/", false, nullptr, 0},
        {"/Date(123+)/", false, nullptr, 0},
        {"/Date(99999999999999999999)/", false, nullptr, 0},
        {"1609459200", true, "2021-01-01 00:00:00", 0},
        {"1609459200.75", true, "2021-01-01 00:00:00", 0},
        {"4294967296", true, "2106-02-07 06:28:16", 0},
        {"210105102030Z", true, "2021-01-05 10:20:30", 0},
        {"20210105102030Z", true, "2021-01-05 10:20:30", 0},
        {"21a105102030Z", false, nullptr, 0},
        {"2021-01-05T10:20:30Z", true, "2021-01-05 10:20:30", 0},
        {"20210105T103000Z", true, "2021-01-05 10:30:00", 0},
        {"2021-01-05T10:20:30+01:00", true, "2021-01-05 09:20:30", 0},
        {"Tue, 05 Jan 2021 10:20:30 GMT", true, "2021-01-05 10:20:30", 0},
        {"garbage", false, nullptr, 0},
        {"", false, nullptr, 0},
        {".", false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        VelmoraSysTime t;
        setMarker(t);
        StringBuffer sb(c.text);
        EXPECT_EQ(t.loadAnyFormat(false, sb), c.ok);
        if (c.ok) {
            EXPECT_EQ(fields(t), c.expect);
            EXPECT_EQ(t.m_milliseconds, c.ms);
            EXPECT_FALSE(t.m_isLocal);
        } else {
            EXPECT_EQ(fields(t), "2000-06-06 06:06:06");
        }
    }
    VelmoraSysTime t;
    StringBuffer sb("1609459200");
    // Asks for a local result. This test sets no zone; it expects the same fields as in the UTC
    // reading above, now with the local flag on.
    ASSERT_TRUE(t.loadAnyFormat(true, sb));
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_EQ(fields(t), "2021-01-01 00:00:00");
}

// An impossible field is replaced and the others are kept: 29 February 2021 becomes day 1, not 28
// February or 1 March, and its hour stays 10. The valid 29 February 2024 at the end has to pass
// unchanged.
TEST(DateTexts, FieldRepair)
{
    VelmoraSysTime now;
    now.getCurrentGmt();
    VelmoraSysTime t;
    setUtc(t, 2021, 2, 29, 10, 0, 0);
    _vmDateParser::checkFixSystemTime(t);
    EXPECT_EQ(fields(t), "2021-02-01 10:00:00");
    setUtc(t, 2021, 13, 5, 24, 60, 60);
    t.m_dayOfWeek = 7;
    t.m_milliseconds = 5000;
    _vmDateParser::checkFixSystemTime(t);
    // The month may turn between reading now and the repair, so the next month is accepted too;
    // the remainder makes December wrap round to 1.
    EXPECT_EQ(t.m_month == now.m_month || t.m_month == (now.m_month % 12) + 1, true);
    EXPECT_LE(t.m_hour, 23);
    EXPECT_LE(t.m_minute, 59);
    EXPECT_LE(t.m_second, 59);
    EXPECT_LE(t.m_dayOfWeek, 6);
    EXPECT_EQ(t.m_milliseconds, 5000);  // up to 9999 is kept
    // Two faults in one value: 1959 is below the accepted years and becomes the current one, and
    // day 0 becomes 1. The year is compared with >= because it may turn during the test.
    setUtc(t, 1959, 1, 0, 0, 0, 0);
    _vmDateParser::checkFixSystemTime(t);
    EXPECT_GE(t.m_year, now.m_year);
    EXPECT_EQ(t.m_day, 1);
    setUtc(t, 2024, 2, 29, 0, 0, 0);
    _vmDateParser::checkFixSystemTime(t);
    EXPECT_EQ(fields(t), "2024-02-29 00:00:00");
}

// The two repairs side by side, on the same fields. The repair of certificate validity times
// keeps every year a certificate can write (0001 to 9999: 99991231235959Z is RFC 5280's "no
// expiration date", 500101000000Z is 1950) and gives the day of week of the date; the repair
// of the other sources (mail, HTTP and file dates) still replaces a year outside 1960 to 5000
// by the current one. Both replace impossible fields (month 13, hour 25, minute and second 60)
// by the current ones and a day beyond the month (February 31) by 1. In the expected texts Y,
// M, h, m and s stand for the current UTC year, month, hour, minute and second; the weekdays
// of fixed dates are Python's.
TEST(DateTexts, CertificateRepairKeepsTheYear)
{
    struct Case {
        // wday is the weekday stored before the repair and is mostly wrong on purpose, so a repair
        // that merely keeps it is found out.
        int y, mo, d, h, mi, s, wday;
        // Case matters in these patterns: M is the current month and m the current minute. A " w"
        // with a digit is the weekday expected from the certificate repair; a pattern without it
        // depends on the current date and is checked against the C library instead.
        const char *cert, *other;
    };
    const Case cases[] = {
        {9999, 12, 31, 23, 59, 59, 0, "9999-12-31 23:59:59 w5", "Y-12-31 23:59:59"},
        {9966, 12, 5, 8, 30, 15, 3, "9966-12-05 08:30:15 w1", "Y-12-05 08:30:15"},
        {1950, 1, 1, 0, 0, 0, 3, "1950-01-01 00:00:00 w0", "Y-01-01 00:00:00"},
        {1959, 12, 31, 12, 0, 0, 0, "1959-12-31 12:00:00 w4", "Y-12-31 12:00:00"},
        {1, 1, 1, 0, 0, 0, 0, "0001-01-01 00:00:00 w1", "Y-01-01 00:00:00"},
        {5001, 6, 1, 0, 0, 0, 0, "5001-06-01 00:00:00 w1", "Y-06-01 00:00:00"},
        {5000, 6, 1, 0, 0, 0, 0, "5000-06-01 00:00:00 w0", "5000-06-01 00:00:00"},
        {2024, 2, 29, 0, 0, 0, 0, "2024-02-29 00:00:00 w4", "2024-02-29 00:00:00"},
        {2021, 2, 31, 10, 0, 0, 0, "2021-02-01 10:00:00 w1", "2021-02-01 10:00:00"},
        {2021, 13, 5, 25, 60, 60, 0, "2021-M-05 h:m:s", "2021-M-05 h:m:s"},
        {0, 3, 1, 0, 0, 0, 0, "Y-03-01 00:00:00", "Y-03-01 00:00:00"},
    };
    // The expected text with the current fields put in; the weekday of a date taken partly
    // from now is glibc's for the repaired fields.
    auto expected = [](const char *pattern, const VelmoraSysTime &now) {
        std::string out;
        char buf[8];
        for (const char *p = pattern; *p; ++p) {
            unsigned v = 0;
            bool field = true;
            switch (*p) {
            case 'Y': v = now.m_year; break;
            case 'M': v = now.m_month; break;
            case 'h': v = now.m_hour; break;
            case 'm': v = now.m_minute; break;
            case 's': v = now.m_second; break;
            default: field = false;
            }
            if (!field) {
                out += *p;
                continue;
            }
            snprintf(buf, sizeof(buf), *p == 'Y' ? "%04u" : "%02u", v);
            out += buf;
        }
        return out;
    };
    // Works at noon and with timegm, which takes the fields as UTC, so neither TZ nor a DST change
    // can move the date. gmtime_r then fills in the weekday independently of our own DayOfWeek.
    auto glibcWeekday = [](const VelmoraSysTime &t) {
        struct tm b = {};
        b.tm_year = t.m_year - 1900;
        b.tm_mon = t.m_month - 1;
        b.tm_mday = t.m_day;
        b.tm_hour = 12;
        time_t secs = timegm(&b);
        gmtime_r(&secs, &b);
        return b.tm_wday;
    };
    for (const Case &c : cases) {
        for (bool cert : {true, false}) {
            // The current time is read both before and after the repair, and a result that matches
            // either is accepted. A second, month or year that turns in between does not fail the
            // test.
            VelmoraSysTime before, after, t;
            before.getCurrentGmt();
            setUtc(t, c.y, c.mo, c.d, c.h, c.mi, c.s);
            // Has to follow setUtc, which stores a weekday of its own.
            t.m_dayOfWeek = (uint16_t)c.wday;
            if (cert)
                _vmDateParser::checkFixCertTime(t);
            else
                _vmDateParser::checkFixSystemTime(t);
            after.getCurrentGmt();
            std::string got = fields(t);
            const char *pattern = cert ? c.cert : c.other;
            if (cert && strstr(pattern, " w")) {
                got += " w" + std::to_string(t.m_dayOfWeek);
            } else if (cert) {
                EXPECT_EQ(glibcWeekday(t), t.m_dayOfWeek) << got;
            }
            EXPECT_TRUE(got == expected(pattern, before) || got == expected(pattern, after))
                << (cert ? "certificate: " : "other: ") << got << " for " << pattern;
        }
    }
}

// Writes a date into an XString and reads it back, then reads one with an offset: 10:20:30 at
// -01:00 is 11:20:30 UTC. After the failed read only the return value is checked, not what is left
// in back.
TEST(DateTexts, XStringDateMembers)
{
    VelmoraSysTime t;
    setUtc(t, 2021, 1, 5, 10, 20, 30);
    XString x;
    ASSERT_TRUE(x.loadSystemTime(t));
    EXPECT_STREQ(x.getUtf8(), "2021-01-05T10:20:30Z");
    VelmoraSysTime back;
    ASSERT_TRUE(x.getSystemTime(back));
    EXPECT_EQ(fields(back), "2021-01-05 10:20:30");
    XString y;
    y.setFromAnsi("2021-01-05T10:20:30-01:00");
    ASSERT_TRUE(y.getSystemTime(back));
    EXPECT_EQ(fields(back), "2021-01-05 11:20:30");
    y.setFromUtf8("nonsense");
    EXPECT_FALSE(y.getSystemTime(back));
}

// Random and mutated input: the readers must neither crash nor read out of bounds (run under
// the sanitizers), and whatever they accept must be a valid calendar date.
TEST(DateTexts, ReadersSurviveRandomInput)
{
    // The seed is a constant and the output of mt19937 is fixed by the C++ standard, so a failing
    // iteration can be repeated.
    std::mt19937 rng(12345);
    std::vector<std::string> seeds;
    for (const CorpusLine &c : kRfc822Corpus)
        seeds.push_back(c.text);
    for (const char *c : kAtomCorpus)
        seeds.push_back(c);
    seeds.push_back("/Date(1609459200000+0100)/");
    seeds.push_back("Jan 5 2021 10:20:30 pm eastern standard time");
    // Made mostly of characters the date grammars use, so that edits often give almost valid texts
    // that get deep into the readers, plus control and non-ASCII bytes. sizeof - 1 in the edits
    // below leaves out the terminator.
    const char alphabet[] = "0123456789:+-TZ ,./()DateJanFebtuepmameastern\t\"\n\r\x01\xff";
    LogNull quiet;
    for (int i = 0; i < 30000; i++) {
        std::string s;
        // One text in three is up to 299 random bytes, zero bytes included. The others are valid
        // dates with one to six small edits, since pure noise would seldom get past the first
        // check.
        if (i % 3 == 0) {
            size_t n = rng() % 300;
            for (size_t k = 0; k < n; k++)
                s += (char)(rng() % 256);
        } else {
            s = seeds[rng() % seeds.size()];
            int edits = 1 + (int)(rng() % 6);
            // An erase can empty the string; going on would then take a remainder by zero.
            for (int e = 0; e < edits && !s.empty(); e++) {
                size_t pos = rng() % s.size();
                switch (rng() % 3) {
                case 0: s[pos] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
                case 1: s.erase(pos, 1 + rng() % 4); break;
                default: s.insert(pos, 1 + rng() % 8, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
                }
            }
        }
        VelmoraSysTime t;
        // This reader gets a C string, so a zero byte ends the text early. The buffer below takes
        // the full length, so the other readers also see what comes after it.
        if (_vmDateParser::parseRFC822Date(s.c_str(), t, quiet)) {
            // The month is checked first because daysInMonth is called with it further down;
            // ASSERT leaves the test before a bad month gets there.
            ASSERT_GE(t.m_month, 1) << s;
            ASSERT_LE(t.m_month, 12) << s;
            ASSERT_GE(t.m_day, 1) << s;
            ASSERT_LE(t.m_day, WinTime::daysInMonth(t.m_year, t.m_month)) << s;
            ASSERT_LE(t.m_hour, 23) << s;
        }
        StringBuffer sb;
        sb.appendN(s.data(), (unsigned)s.size());
        int fc;
        if (_vmDateParser::AtomDateToSysTime(sb, t, &fc)) {
            ASSERT_GE(t.m_month, 1) << s;
            ASSERT_LE(t.m_day, WinTime::daysInMonth(t.m_year, t.m_month)) << s;
        }
        // The results of the last two calls are ignored on purpose: they only have to return
        // without touching memory out of bounds. The parity of i runs them with both values of the
        // flag.
        t.loadAnyFormat(i % 2 == 0, sb);
        t.fromX509(s.c_str(), i % 2 == 0, quiet);
    }
}
