// Date-text readers: the tolerant RFC 822 / RFC 5322 reader, the RFC 3339 / ISO 8601 reader,
// the any-format loader and the field sanitiser.
//
// Every reader works on a bounded copy of its input (at most 199 characters for RFC 822
// dates, 255 for the others), checks every field it reads, and reports a failure without
// touching the result: a date that does not read never turns into "now".
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/vmStdio.h"
#include "system/DateParser.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// Turns date text into UTC fields. loadAnyFormat judges a text by its shape and passes it to the
// JSON, ISO, Unix-seconds or X.509 branch, with the RFC 822 reader as the last resort; that reader
// in turn hands a text shaped like an RFC 3339 timestamp to AtomDateToSysTime. Both main readers
// scan and check the fields, take the zone offset off a count of Unix seconds and let setUtcFields
// break the count down again, so that day, month and weekday carry correctly over midnight.
// repairFields instead works on fields already stored and replaces those out of range.
const size_t kMaxRfc822 = 199;
// The date, time and offset parts cut from such a copy go into buffers of this same size, so none
// of them needs a length check of its own.
const size_t kMaxOther = 255;

// A plain range test: no locale is involved, and a byte above 127, negative where char is signed,
// is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Separators between the date words of an RFC 822 date.
bool isSep(char c) { return c == ' ' || c == '\t' || c == '-'; }
bool endsWord(char c) { return c == 0 || isSep(c) || c == '\n'; }
// Unlike a date word, a zone word is not ended by '-', so "-0500" stays in one piece.
bool endsZoneWord(char c) { return c == 0 || isBlank(c) || c == '\r' || c == '\n'; }

// An offset is written as the parser reads a numeric one: '-' for west and no sign for east,
// because nextZoneWord has already dropped a '+'.
struct ZoneName {
    const char *name;
    const char *offset;
};

// Names must be lower case, since parseRFC822Date lowers the whole text before it looks one up.
const ZoneName kZones[] = {
    {"ut", "0000"},    {"gmt", "0000"},  {"z", "0000"},     {"est", "-0500"}, {"edt", "-0400"},
    {"cst", "-0600"},  {"cdt", "-0500"}, {"mst", "-0700"},  {"mdt", "-0600"}, {"pst", "-0800"},
    {"pdt", "-0700"},  {"a", "-0100"},   {"m", "-1200"},    {"n", "0100"},    {"y", "1200"},
};

struct LongZone {
    const char *phrase;
    const char *abbrev;
};

// Consulted only after an am/pm word. Each abbreviation must also stand in kZones: the phrase is
// first turned into the short name, and a name missing there would read as UTC.
const LongZone kLongZones[] = {
    {"eastern standard time", "est"}, {"central standard time", "cst"},
    {"mountain standard time", "mst"}, {"pacific standard time", "pst"},
    {"eastern daylight time", "edt"}, {"central daylight time", "cdt"},
    {"mountain daylight time", "mdt"}, {"pacific daylight time", "pdt"},
};

const char *zoneOffsetText(const char *name)
{
    for (const ZoneName &z : kZones)
        if (strcmp(z.name, name) == 0)
            return z.offset;
    // An unknown name counts as UTC instead of failing the date, so "(est)" with its parentheses
    // gives offset 0.
    return "0000";
}

// Copies the run of non-blank characters at p (at most cap - 1) into word; returns the
// position after the run.
const char *takeZoneWord(const char *p, char *word, size_t cap)
{
    size_t n = 0;
    while (!endsZoneWord(*p)) {
        // p moves on even when word is full, so the tail of an overlong word is not taken for the
        // next word.
        if (n + 1 < cap)
            word[n++] = *p;
        p++;
    }
    word[n] = 0;
    return p;
}

// Skips blanks, one '+' and blanks, then reads the zone word ("gmt" when there is none).
const char *nextZoneWord(const char *p, char *word, size_t cap)
{
    while (isBlank(*p))
        p++;
    // Both "+0100" and "+ 0100" end up as "0100"; a '-' is kept, as it is the only sign the offset
    // code looks for.
    if (*p == '+')
        p++;
    while (isBlank(*p))
        p++;
    const char *after = takeZoneWord(p, word, cap);
    // A date without a zone is read as UTC. The default needs four bytes, so cap must be at least
    // 4.
    if (word[0] == 0)
        strcpy(word, "gmt");
    return after;
}

bool rfc822Fail(LogBase &log, const char *msg)
{
    log.LogError(msg);
    return false;
}

// Three-letter month lookup in months, then months2; 0 when none matches.
int monthNumber(const char *word)
{
    if (strlen(word) < 3)
        return 0;
    // Only the first three letters count: "sept" gives 9 through months, while "mai" is not found
    // there and gives 5 through months2.
    for (int i = 0; i < 12; i++)
        if (strncmp(word, _vmDateParser::months[i], 3) == 0)
            return i + 1;
    for (int i = 0; i < 12; i++)
        if (strncmp(word, _vmDateParser::months2[i], 3) == 0)
            return i + 1;
    return 0;
}

// Sets out's eight fields (milliseconds 0) from UTC seconds; false outside years 0-65535.
bool setUtcFields(long long secs, VelmoraSysTime &out)
{
    SYSTEMTIME st;
    // Nothing is stored before the breakdown has succeeded, so a false return leaves out as it
    // was.
    if (!WinTime::unixToFields(secs, st))
        return false;
    out.m_year = st.wYear;
    out.m_month = st.wMonth;
    out.m_day = st.wDay;
    out.m_dayOfWeek = st.wDayOfWeek;
    out.m_hour = st.wHour;
    out.m_minute = st.wMinute;
    out.m_second = st.wSecond;
    out.m_milliseconds = 0;
    out.m_isLocal = false;
    out.m_isDst = -1;
    return true;
}

// Division rounding down, where C++ rounds toward zero: -1500 gives -2, not -1, which leaves a
// remainder of +500 for the milliseconds.
long long floorDiv1000(long long v)
{
    long long q = v / 1000;
    if (v % 1000 != 0 && v < 0)
        q--;
    return q;
}

} // namespace

// ---------------------------------------------------------------------------------------
// RFC 822 / RFC 5322

bool _vmDateParser::parseRFC822Date(const char *s, VelmoraSysTime &out, LogBase &log)
{
    if (!s)
        return rfc822Fail(log, "parseRfc822Date: empty string");
    if (log.m_verboseMime)
        log.LogData("parseRfc822Date", s);

    // A bounded copy, without double quotes when the text begins with one.
    char buf[kMaxRfc822 + 1];
    size_t n = 0;
    bool dropQuotes = s[0] == '"';
    for (const char *q = s; *q && n < kMaxRfc822; q++) {
        if (dropQuotes && *q == '"')
            continue;
        buf[n++] = *q;
    }
    buf[n] = 0;

    // An RFC 3339 timestamp given in place of a mail date.
    if (n > 10 && (buf[10] == 'T' || buf[10] == 't') && buf[4] == '-' && buf[7] == '-') {
        // Read into tmp, because AtomDateToSysTime stores fields as it goes and a late failure
        // would otherwise leave out half changed.
        StringBuffer atom(buf);
        VelmoraSysTime tmp;
        if (!AtomDateToSysTime(atom, tmp, nullptr))
            return rfc822Fail(log, "parseRfc822Date: invalid RFC 3339 date");
        out.copyFrom(tmp);
        return true;
    }

    // The day, month and zone tables hold lower-case names and are compared byte by byte, so the
    // text is lowered once here.
    for (size_t i = 0; i < n; i++)
        if (buf[i] >= 'A' && buf[i] <= 'Z')
            buf[i] = (char)(buf[i] + 32);
    const char *p = buf;
    while (isBlank(*p))
        p++;
    if (*p == 0)
        return false;

    // An optional day name, which has no influence on the result.
    for (int i = 0; i < 7; i++) {
        // Three letters identify the name, then the whole word goes, up to a blank or comma:
        // "tuesday, 5 jan" continues at "5 jan". A text with nothing after the name fails.
        if (strncmp(p, days[i], 3) != 0)
            continue;
        while (*p && !isBlank(*p) && *p != ',')
            p++;
        while (isBlank(*p))
            p++;
        if (*p == ',')
            p++;
        while (isBlank(*p))
            p++;
        if (*p == 0)
            return false;
        break;
    }

    unsigned day = 0, year = 0;
    char monthWord[8];
    size_t mw = 0;
    // Takes at most five characters, which with the terminator fit monthWord: "sept" and "march"
    // pass, "january" is refused.
    auto readMonthWord = [&](const char *&q) -> bool {
        mw = 0;
        while (!endsWord(*q)) {
            if (mw == 5)
                return false;
            monthWord[mw++] = *q++;
        }
        monthWord[mw] = 0;
        return true;
    };
    // Adds digits to the captured day, which must still be 0. A fourth digit fails, so a text
    // beginning with a four-digit year is not read as a day.
    auto readDay = [&](const char *&q) -> bool {
        unsigned k = 0;
        while (isDigit(*q)) {
            if (k == 3)
                return false;
            day = day * 10 + (unsigned)(*q - '0');
            k++;
            q++;
        }
        return true;
    };
    auto skipSeps = [](const char *&q) {
        while (isSep(*q))
            q++;
    };

    // The first character decides the order: a digit means "5 Jan 2021", anything else "Jan 5,
    // 2021".
    if (isDigit(*p)) {
        if (!readDay(p))
            return rfc822Fail(log, "parseRfc822Date: day part contains non-numeric chars");
        if (day < 1 || day > 31)
            return rfc822Fail(log, "parseRfc822Date: day out of range (1-31)");
        skipSeps(p);
        if (!readMonthWord(p))
            return rfc822Fail(log, "parseRfc822Date: month string is too long");
    } else {
        if (!readMonthWord(p))
            return rfc822Fail(log, "parseRfc822Date: month string is too long");
        skipSeps(p);
        if (!readDay(p))
            return rfc822Fail(log, "parseRfc822Date: day part contains non-numeric chars");
        if (*p == ',')  // "Jan 5, 2021"
            p++;
    }
    skipSeps(p);
    unsigned yearDigits = 0;
    // Six digits at most keep the sum far from overflow. The digit count is kept because "21" and
    // "0021" mean different years below.
    while (isDigit(*p)) {
        if (yearDigits == 6)
            return rfc822Fail(log, "parseRfc822Date: year string is too long");
        year = year * 10 + (unsigned)(*p - '0');
        yearDigits++;
        p++;
    }
    if (*p == ',')
        p++;
    while (isBlank(*p))
        p++;

    int month = monthNumber(monthWord);
    if (month == 0) {
        log.LogError("parseRfc822Date: invalid month abbreviation");
        log.LogData("monthAbbrev", monthWord);
        return false;
    }
    // Two-digit years: 00-49 are 20xx, 50-99 19xx; three-digit years count from 1900
    // (RFC 5322 section 4.3). A year written with four digits or more is taken as it stands.
    if (yearDigits <= 2)
        year += year > 49 ? 1900 : 2000;
    else if (yearDigits == 3)
        year += 1900;
    // 10000 is the local year of 9999-12-31 late UTC east of Greenwich, as the writer gives it.
    if (year > 10000)
        return rfc822Fail(log, "parseRfc822Date: year out of range");
    // Has to wait until the century is settled: 29 February passes for "00" (2000) and is refused
    // for "21" (2021).
    if (day < 1 || day > WinTime::daysInMonth(year, (unsigned)month))
        return rfc822Fail(log, "parseRfc822Date: day out of range for the month");

    int hour = 0, minute = 0, second = 0;
    // The scans read from p without moving it; the loop after them steps over the time word. Text
    // with only hh:mm gets 0 seconds.
    if (_vmStdio::_vmSscanf3(p, "%d:%d:%d", &hour, &minute, &second) != 3) {
        second = 0;
        if (_vmStdio::_vmSscanf2(p, "%d:%d", &hour, &minute) != 2)
            return rfc822Fail(log, "parseRfc822Date: HH:MM:SS not found");
    }
    // The time word: digits, colons and a fraction. An offset written against it
    // ("10:20:30+0100") starts the zone word.
    while (isDigit(*p) || *p == ':' || *p == '.')
        p++;

    char zone[kMaxRfc822 + 1];
    const char *after = nextZoneWord(p, zone, sizeof(zone));
    if (log.m_verboseMime)
        log.LogData("zoneStr", zone);

    // An am/pm word stands where the zone is expected, so it is handled first and the zone is then
    // read from the word after it. "1:05 pm" becomes 13:05, and 12 pm stays 12.
    bool pm = strcmp(zone, "pm") == 0, am = strcmp(zone, "am") == 0;
    if (pm || am) {
        if (pm && hour <= 11)
            hour += 12;
        else if (am && hour == 12)
            hour = 0;  // 12 am is midnight
        // Kept because nextZoneWord returns just the first word, "eastern", while the phrase test
        // needs everything from that word on.
        const char *zoneStart = after;
        while (isBlank(*zoneStart))
            zoneStart++;
        after = nextZoneWord(after, zone, sizeof(zone));
        if (strcmp(zone, "eastern") == 0 || strcmp(zone, "central") == 0 || strcmp(zone, "pacific") == 0 ||
            strcmp(zone, "mountain") == 0) {
            // The rest of the text, trailing white space dropped, must be the whole phrase.
            char rest[kMaxRfc822 + 1];
            size_t rn = strlen(zoneStart);
            memcpy(rest, zoneStart, rn + 1);
            while (rn > 0 && (isBlank(rest[rn - 1]) || rest[rn - 1] == '\r' || rest[rn - 1] == '\n'))
                rest[--rn] = 0;
            for (const LongZone &lz : kLongZones)
                if (strcmp(rest, lz.phrase) == 0)
                    strcpy(zone, lz.abbrev);
        }
    }
    // Checked after the am/pm shift, which works on the hour as scanned. A second of 60 passes, as
    // leap seconds are written that way.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return rfc822Fail(log, "parseRfc822Date: time out of range");

    // A zone starting with a digit or '-' is already an offset; any other word is exchanged for
    // one from the table.
    const char *offsetText = zone;
    if (!isDigit(zone[0]) && zone[0] != '-')
        offsetText = zoneOffsetText(zone);
    bool negative = false;
    if (*offsetText == '-') {
        negative = true;
        offsetText++;
    }
    int oh = 0, om = 0;
    // Tries hhmm, then hh:mm, then bare hours: "0530" and "05:30" both give 5 and 30, "5" gives 5
    // and 0. The minutes are reset between tries so that no failed scan leaves a value behind.
    if (_vmStdio::_vmSscanf2(offsetText, "%02d%02d", &oh, &om) != 2) {
        om = 0;
        if (_vmStdio::_vmSscanf2(offsetText, "%02d:%02d", &oh, &om) != 2) {
            om = 0;
            if (_vmStdio::_vmSscanf1(offsetText, "%d", &oh) != 1)
                return rfc822Fail(log, "parseRfc822Date: invalid timezone");
        }
    }
    if (oh < 0 || oh > 23 || om < 0 || om > 59)
        return rfc822Fail(log, "parseRfc822Date: invalid timezone");
    long long o = ((long long)oh * 60 + om) * 60;

    long long secs = WinTime::fieldsToUnix(year, month, day, hour, minute, second);
    // Local time west of Greenwich is behind UTC, so a negative offset is added: 10:20:30 -0500
    // becomes 15:20:30 UTC.
    secs += negative ? o : -o;
    VelmoraSysTime result;
    if (!setUtcFields(secs, result))
        return rfc822Fail(log, "parseRfc822Date: year out of range");
    out.copyFrom(result);  // UTC, day of week recomputed, precision facts at their defaults
    return true;
}

bool VelmoraSysTime::setFromRfc822String(const char *s, LogBase &log)
{
    return _vmDateParser::parseRFC822Date(s, *this, log);
}

// ---------------------------------------------------------------------------------------
// RFC 3339 / ISO 8601

bool _vmDateParser::AtomDateToSysTime(const StringBuffer &s, VelmoraSysTime &out, int *failCode)
{
    int dummy;
    // Lets the code below store a failure code without testing for a null pointer each time.
    int &fc = failCode ? *failCode : dummy;
    fc = 0;
    out.m_milliseconds = 0;
    out.m_dayOfWeek = 0;

    char text[kMaxOther + 1];
    size_t n = s.copyToBuffer(text, sizeof(text));
    text[n] = 0;
    const char *tPos = strchr(text, 'T');
    if (!tPos)
        tPos = strchr(text, 't');

    // Date: the part before the "T", dashes read as spaces.
    char datePart[kMaxOther + 1];
    size_t dn = tPos ? (size_t)(tPos - text) : n;
    memcpy(datePart, text, dn);
    datePart[dn] = 0;
    // With the dashes left in, "%d" would take "-01" as minus one.
    for (size_t i = 0; i < dn; i++)
        if (datePart[i] == '-')
            datePart[i] = ' ';
    int y = 0, m = 0, d = 0;
    // "2021 01 05" gives three numbers. The basic form "20210105" reads as a single one, and is
    // then scanned again by fixed widths into 2021, 1 and 5.
    int got = _vmStdio::_vmSscanf3(datePart, "%d%d%d", &y, &m, &d);
    if (got == 1)
        got = _vmStdio::_vmSscanf3(datePart, "%04d%02d%02d", &y, &m, &d);
    // Year 10000 is the writers' local time of 9999-12-31 late UTC east of Greenwich.
    if (got < 3 || y < 0 || y > 10000 || m < 1 || m > 12 || d < 1 || d > (int)WinTime::daysInMonth(y, (unsigned)m)) {
        fc = 1;
        return false;
    }
    out.m_year = (uint16_t)y;
    out.m_month = (uint16_t)m;
    out.m_day = (uint16_t)d;
    out.m_dayOfWeek = (uint16_t)DayOfWeek(y, m, d);
    // Tested only after the date is stored, so a caller that gets code 2 for "2021-01-05" still
    // finds that date in out.
    if (!tPos) {
        fc = 2;
        return false;
    }

    // Time: after the "T", up to an offset sign, without a final "Z".
    const char *after = tPos + 1;
    char timePart[kMaxOther + 1];
    size_t tn = strlen(after);
    memcpy(timePart, after, tn + 1);
    // Cutting at either sign leaves just the time in timePart; the offset is read later from
    // after, which stays whole.
    char *cut = strchr(timePart, '-');
    if (cut)
        *cut = 0;
    cut = strchr(timePart, '+');
    if (cut)
        *cut = 0;
    tn = strlen(timePart);
    if (tn > 0 && (timePart[tn - 1] == 'Z' || timePart[tn - 1] == 'z'))
        timePart[--tn] = 0;
    // Remembered before the colons are replaced: two numbers count as hh:mm only if a colon stood
    // between them.
    bool hadColon = strchr(timePart, ':') != nullptr;
    for (size_t i = 0; i < tn; i++)
        if (timePart[i] == ':')
            timePart[i] = ' ';
    int hh = 0, mi = 0, ss = 0;
    // The last "%d" stops at a '.', so a fraction is dropped. "102030" scans as one number and
    // falls through to the fixed widths, giving 10:20:30.
    got = _vmStdio::_vmSscanf3(timePart, "%d%d%d", &hh, &mi, &ss);
    if (got == 2 && hadColon) {
        ss = 0;  // hh:mm
    } else if (got != 3) {
        hh = mi = ss = 0;
        if (_vmStdio::_vmSscanf3(timePart, "%02d%02d%02d", &hh, &mi, &ss) != 3) {
            fc = 3;
            return false;
        }
    }
    if (hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 60) {
        fc = 3;
        return false;
    }
    out.m_hour = (uint16_t)hh;
    out.m_minute = (uint16_t)mi;
    // This clamped second is only a partial result; the count below is made from ss itself, and
    // setUtcFields then overwrites the field.
    out.m_second = (uint16_t)(ss > 59 ? 59 : ss);

    // Offset: the first "+" after the "T", else the first "-".
    long long offsetSecs = 0;
    const char *sign = strchr(after, '+');
    if (!sign)
        sign = strchr(after, '-');
    if (sign) {
        char off[kMaxOther + 1];
        size_t on = 0;
        // Dropping ':' and '+' brings "+05:30" to "0530" and "-08:00" to "-0800", so one scan
        // serves both spellings.
        for (const char *q = sign; *q; q++)
            if (*q != ':' && *q != '+')
                off[on++] = *q;
        off[on] = 0;
        const char *q = off;
        bool negative = false;
        if (*q == '-') {
            negative = true;
            q++;
        }
        int oh = 0, om = 0;
        if (!isDigit(*q)) {
            fc = 4;
            return false;
        }
        if (_vmStdio::_vmSscanf2(q, "%02d%02d", &oh, &om) != 2) {
            om = 0;
            if (_vmStdio::_vmSscanf1(q, "%d", &oh) != 1) {
                fc = 4;
                return false;
            }
        }
        if (oh < 0 || oh > 23 || om < 0 || om > 59) {
            fc = 4;
            return false;
        }
        offsetSecs = ((long long)oh * 60 + om) * 60;
        if (negative)
            offsetSecs = -offsetSecs;
    }

    // An offset east of Greenwich is subtracted: 10:20:30+01:00 is 09:20:30 UTC.
    long long secs = WinTime::fieldsToUnix(y, m, d, hh, mi, ss) - offsetSecs;
    if (!setUtcFields(secs, out)) {
        fc = 4;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Any format

namespace {

// The JSON form '/Date(ms[+-hhmm])/': the milliseconds less the offset, in signed 64 bits.
bool loadJsonDate(StringBuffer &s, VelmoraSysTime &out)
{
    StringBuffer c;
    c.append(s);
    c.trim2();
    c.trimInsideSpaces();
    // Strips the wrapper, so that "/Date(1500+0100)/" leaves "1500+0100" for the digit loops.
    c.replaceFirstOccurance("Date", "", false);
    c.removeCharOccurances('/');
    c.removeCharOccurances('(');
    c.removeCharOccurances(')');
    const char *p = c.getString();
    while (isBlank(*p))
        p++;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    if (!isDigit(*p))
        return false;
    long long ms = 0;
    int digits = 0;
    // Eighteen digits always fit a signed 64-bit integer, so the sum cannot overflow.
    while (isDigit(*p)) {
        if (++digits > 18)
            return false;
        ms = ms * 10 + (*p - '0');
        p++;
    }
    if (negative)
        ms = -ms;
    long long offset = 0;
    if (*p == '+' || *p == '-') {
        bool west = *p == '-';
        p++;
        int v = 0, k = 0;
        while (isDigit(*p) && k < 4) {
            v = v * 10 + (*p - '0');
            k++;
            p++;
        }
        if (k == 0)
            return false;
        // One or two digits are whole hours, more are hhmm: "05" is 5 h, "0530" is 5 h 30 min.
        int h = k <= 2 ? v : v / 100;
        int mins = k <= 2 ? 0 : v % 100;
        offset = ((long long)h * 60 + mins) * 60;
        if (west)
            offset = -offset;
    }
    long long secs = floorDiv1000(ms) - offset;
    if (!out.fromUnixTime64(false, secs))
        return false;
    // Rounding down keeps this within 0 to 999 for times before 1970 too: ms = -1 gives second -1
    // and 999 milliseconds.
    out.m_milliseconds = (uint16_t)(ms - floorDiv1000(ms) * 1000);
    return true;
}

unsigned countChar(const StringBuffer &s, char c)
{
    return s.countCharOccurances(c);
}

bool isCompactIso(const char *p)
{
    // The terminator is not a digit, so a short text ends the loop before anything past its end is
    // read.
    for (int i = 0; i < 8; i++)
        if (!isDigit(p[i]))
            return false;
    return p[8] == 'T' || p[8] == 't';
}

} // namespace

// The branches run from the most specific shape to the most tolerant. isLocal matters only for a
// plain number of seconds; the other branches ignore it.
bool VelmoraSysTime::loadAnyFormat(bool isLocal, StringBuffer &s)
{
    if (s.containsSubstring("Date(") && s.containsChar('/'))
        return loadJsonDate(s, *this);

    if ((s.containsChar('T') || s.containsChar('t')) &&
        ((countChar(s, ':') == 2 && countChar(s, '-') > 1) || isCompactIso(s.getString()))) {
        // "Tue, 05-Jan-2021 10:20:30 GMT" also has a 'T', two colons and two dashes. It fails here
        // without touching this object and goes on to the RFC 822 reader.
        VelmoraSysTime tmp;
        if (_vmDateParser::AtomDateToSysTime(s, tmp, nullptr)) {
            copyFrom(tmp);
            return true;
        }
    }

    if (s.getSize() > 0 && s.isDecimalNumber(true)) {
        const char *p = s.getString();
        long long v = 0;
        int digits = 0;
        // Fifteen digits bound the value. A text that does not begin with a digit is refused here,
        // not passed on to the later branches.
        for (; isDigit(*p); p++) {
            if (++digits > 15)
                return false;
            v = v * 10 + (*p - '0');
        }
        if (digits == 0)
            return false;
        return fromUnixTime64(isLocal, v);
    }

    unsigned n = s.getSize();
    // Twelve digits and 'Z' carry a two-digit year, fourteen and 'Z' a four-digit one; the length
    // alone tells them apart.
    if ((n == 13 || n == 15) && s.lastChar() == 'Z' && !s.containsChar(':') && !s.containsChar('-')) {
        LogNull quiet;
        return fromX509(s.getString(), n == 15, quiet);
    }

    LogNull quiet;
    return _vmDateParser::parseRFC822Date(s.getString(), *this, quiet);
}

void _vmDateParser::checkFixSystemTime(VelmoraSysTime &t)
{
    repairFields(t, 1960, 5000);
}

void _vmDateParser::checkFixCertTime(VelmoraSysTime &t)
{
    repairFields(t, 1, 9999);
    // Must follow the repair, since DayOfWeek needs a year above 0 and a month of 1 to 12, and a
    // replaced date has another weekday.
    t.m_dayOfWeek = (uint16_t)DayOfWeek(t.m_year, t.m_month, t.m_day);
}

void _vmDateParser::repairFields(VelmoraSysTime &t, unsigned minYear, unsigned maxYear)
{
    // The clock is read once, so all fields replaced in one call come from the same instant.
    VelmoraSysTime now;
    now.getCurrentGmt();
    if (t.m_year < minYear || t.m_year > maxYear)
        t.m_year = now.m_year;
    if (t.m_month < 1 || t.m_month > 12)
        t.m_month = now.m_month;
    if (t.m_dayOfWeek > 6)
        t.m_dayOfWeek = now.m_dayOfWeek;
    if (t.m_hour > 23)
        t.m_hour = now.m_hour;
    if (t.m_minute > 59)
        t.m_minute = now.m_minute;
    if (t.m_second > 59)
        t.m_second = now.m_second;
    if (t.m_milliseconds > 9999)
        t.m_milliseconds = now.m_milliseconds;
    // Comes last because the length of the month depends on the repaired year and month: 30
    // February 2021 becomes 1 February 2021.
    if (t.m_day == 0 || t.m_day > WinTime::daysInMonth(t.m_year, t.m_month))
        t.m_day = 1;
}

// ---------------------------------------------------------------------------------------
// XString members reading and writing RFC 3339 dates

bool XString::getSystemTime(VelmoraSysTime &t)
{
    if (getAnsiReady() && !getUtf8Ready())
        return _vmDateParser::AtomDateToSysTime(getAnsiSb(), t, nullptr);
    return _vmDateParser::AtomDateToSysTime(getUtf8Sb(), t, nullptr);
}

bool XString::loadSystemTime(VelmoraSysTime &t)
{
    StringBuffer sb;
    // This converts the caller's t to UTC in place, so t may hold other fields after the call.
    _vmDateParser::SysTimeToAtomDate(t, sb);
    return setFromUtf8(sb.getString());
}

} // namespace velmora
