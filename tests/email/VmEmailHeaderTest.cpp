// VmEmail: recipients, sender, header fields, encoded words, dates (against Python's
// email.utils under several TZ values) and identifiers.
#include <gtest/gtest.h>
#include <time.h>

#include <sstream>
#include <string>

#include "email/VmEmailTestUtil.h"
#include "common/TestSkip.h"

using vmtest::text;

namespace {

// One row of the AddTo table. Where ok is false the last two members are null, and the loop must
// leave the row before it compares them.
struct RecipCase {
    const char *name;
    const char *addr;
    bool ok;
    const char *full;     // GetTo(0) after adding
    const char *nameBack; // GetToName(0)
};

TEST(VmEmailHeader, AddToTable)
{
    // The name is adjusted to fit the address. One that equals the address once trimmed is
    // dropped, and one with a comma is put in double quotes when written. Single quotes stay in
    // the full form but are gone from GetToName. A blank address, or one with a line break that
    // would begin another header line, is refused.
    const RecipCase cases[] = {
        {"Bob", "bob@example.com", true, "Bob <bob@example.com>", "Bob"},
        {"  bob@example.com ", "bob@example.com", true, "bob@example.com", ""},
        {"'Quoted'", "q@example.com", true, "'Quoted' <q@example.com>", "Quoted"},
        {"Doe, John", "jd@example.com", true, "\"Doe, John\" <jd@example.com>", "Doe, John"},
        {"X", "   ", false, nullptr, nullptr},
        {"X", "bad\r\nBcc: evil@example.com", false, nullptr, nullptr},
    };
    for (const RecipCase &c : cases) {
        // A fresh e-mail for each row makes index 0 the recipient just added and lets a refused
        // row be checked as a count of zero.
        VmEmail e;
        e.put_Utf8(true);
        EXPECT_EQ(e.AddTo(c.name, c.addr), c.ok) << c.addr;
        EXPECT_EQ(e.get_LastMethodSuccess(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(e.get_NumTo(), 0);
            continue;
        }
        VmString s;
        ASSERT_TRUE(e.GetTo(0, s));
        EXPECT_EQ(text(s), c.full);
        ASSERT_TRUE(e.GetToName(0, s));
        EXPECT_EQ(text(s), c.nameBack);
        ASSERT_TRUE(e.GetToAddr(0, s));
        EXPECT_EQ(text(s), c.addr);
    }
}

TEST(VmEmailHeader, RecipientListsAndIndexes)
{
    VmEmail e;
    e.put_Utf8(true);
    // Semicolons separate the addresses, with or without a blank after them.
    ASSERT_TRUE(e.AddMultipleTo("a@example.com; b@example.com;c@example.com"));
    EXPECT_EQ(e.get_NumTo(), 3);
    EXPECT_FALSE(e.AddMultipleCC("   "));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_NE(std::string(e.lastErrorText()).find("No email addresses."), std::string::npos);
    ASSERT_TRUE(e.AddBcc("hidden@example.com", "hidden@example.com"));
    VmString s;
    // Here a name equal to the address is returned as the name, whereas in the table above
    // GetToName returned an empty string for such a recipient.
    ASSERT_TRUE(e.GetBccName(0, s));
    EXPECT_EQ(text(s), "hidden@example.com");
    EXPECT_FALSE(e.GetTo(7, s));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    // GetTo fails for an index past the end, but GetToAddr succeeds with an empty string. A caller
    // of GetToAddr must therefore test the text, not the result.
    EXPECT_TRUE(e.GetToAddr(7, s));
    EXPECT_EQ(text(s), "");
    ASSERT_TRUE(e.AddCC("'Ann'", "ann@example.com"));
    ASSERT_TRUE(e.GetCcName(0, s));
    // GetCcName keeps the single quotes that GetToName strips.
    EXPECT_EQ(text(s), "'Ann'");
    VmString mime;
    ASSERT_TRUE(e.GetMime(mime));
    // The blind recipient added above is still held by the e-mail, but its address must not appear
    // in the MIME text that goes to the others.
    EXPECT_EQ(text(mime).find("hidden@example.com"), std::string::npos);
    e.ClearTo();
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumTo(), 0);
}

TEST(VmEmailHeader, SenderFields)
{
    VmEmail e;
    e.put_Utf8(true);
    // The comma in this name is not quoted, yet the value is read as a single address and not
    // split into two.
    e.put_From("Doe, John <john@example.com>");
    VmString s;
    e.get_FromAddress(s);
    EXPECT_EQ(text(s), "john@example.com");
    e.get_FromName(s);
    EXPECT_EQ(text(s), "Doe, John");
    // Text that is no address is ignored without changing the sender, so the earlier address is
    // still there.
    e.put_FromAddress("not-an-address");
    e.get_FromAddress(s);
    EXPECT_EQ(text(s), "john@example.com");
    e.put_Sender("bounce@example.com");
    e.get_Sender(s);
    EXPECT_EQ(text(s), "bounce@example.com");
    // The bounce address was not set by itself: it reads back the value given to Sender. The last
    // check makes sure that the VMX-Bounce-Address name is not written into the message.
    e.get_BounceAddress(s);
    EXPECT_EQ(text(s), "bounce@example.com");
    e.put_ReplyTo("Help Desk <help@example.com>");
    e.get_ReplyTo(s);
    EXPECT_EQ(text(s), "\"Help Desk\" <help@example.com>");
    VmByteData mimeBytes;
    ASSERT_TRUE(e.GetMimeBinary(mimeBytes));
    EXPECT_EQ(vmtest::bytes(mimeBytes).find("VMX-Bounce-Address"), std::string::npos);
}

TEST(VmEmailHeader, HeaderFieldsAndPrivateFlags)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText("Subject: =?utf-8?B?w6ljb2xl?=\r\nDisposition-Notification-To: a@example.com\r\n"
                                  "X-Keep: one\r\n\r\nbody\r\n"));
    VmString s;
    e.get_Subject(s);
    // The literal is split because a hexadecimal escape takes in every hex digit after it, and the
    // c of "cole" is one. The encoded word w6ljb2xl decodes to C3 A9 followed by "cole".
    EXPECT_EQ(text(s), "\xC3\xA9"
                       "cole");
    // The receipt flag is read from the Disposition-Notification-To header of the loaded text, and
    // clearing it removes that header, as the failed lookup shows.
    EXPECT_TRUE(e.get_ReturnReceipt());
    e.put_ReturnReceipt(false);
    EXPECT_FALSE(e.get_ReturnReceipt());
    EXPECT_FALSE(e.GetHeaderField("Disposition-Notification-To", s));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    e.AddHeaderField2("X-Keep", "two");
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // The last argument makes the match ignore case: TW* fits the value "two" when it is true and
    // fails when it is false.
    EXPECT_TRUE(e.HasHeaderMatching("x-keep", "TW*", true));
    EXPECT_FALSE(e.HasHeaderMatching("x-keep", "TW*", false));
    e.AddHeaderField("X-Keep", "three");
    ASSERT_TRUE(e.GetHeaderField("X-Keep", s));
    EXPECT_EQ(text(s), "three");
    e.put_FileDistList("  ");
    e.get_FileDistList(s);
    EXPECT_EQ(text(s), "");
    // An e-mail without a Date header has no age, which is reported as -9999. Code that compares
    // ages must check for this value first.
    EXPECT_EQ(e.get_NumDaysOld(), -9999);
    VmByteData mb;
    // An absent field is no failure here: the call succeeds and yields zero bytes, whereas
    // GetHeaderField returns false for one.
    EXPECT_TRUE(e.GetMbHeaderField("X-None", "iso-8859-1", mb));
    EXPECT_EQ(mb.getSize(), 0u);
    EXPECT_TRUE(e.GetMbHeaderField("Subject", "iso-8859-1", mb));
    EXPECT_EQ(vmtest::bytes(mb), "\xE9"
                                 "cole");
    // A header value cannot start a line of its own.
    e.AddHeaderField("X-Inject", "a\r\nBcc: evil@example.com");
    VmString mime;
    ASSERT_TRUE(e.GetMime(mime));
    // The search includes the line break because only a Bcc: at the start of a line would be a
    // header. The same words inside the X-Inject value do no harm to this check.
    EXPECT_EQ(text(mime).find("\r\nBcc:"), std::string::npos);
}

TEST(VmEmailHeader, ImapUid)
{
    struct {
        const char *hdr;
        int uid;
    } cases[] = {
        {"vmx-imap-uid: 42\r\nvmx-imap-isUid: YES\r\n", 42},
        {"vmx-imap-uid: 42\r\nvmx-imap-isUid: no\r\n", -1},
        {"vmx-imap-uid: 42\r\n", -1},
        {"", -1},
    };
    // The number in vmx-imap-uid is used only when vmx-imap-isUid says YES. If that field says no
    // or is absent, the result is -1, the same as with no number at all.
    for (auto &c : cases) {
        VmEmail e;
        ASSERT_TRUE(e.SetFromMimeText((std::string(c.hdr) + "Subject: s\r\n\r\nb\r\n").c_str()));
        EXPECT_EQ(e.GetImapUid(), c.uid) << c.hdr;
    }
    VmEmail a, b;
    // Neither e-mail has been given a UIDL, and two missing ones do not count as equal.
    EXPECT_FALSE(a.UidlEquals(b));
}

TEST(VmEmailHeader, EncodedWords)
{
    VmEmail e;
    e.put_Utf8(true);
    VmString s;
    // The input is UTF-8 and is converted to the named charset before it is encoded: C3 A9 becomes
    // the single byte E9, written =E9. In the utf-8 case below, the five bytes 63 61 66 C3 A9 give
    // eight base64 characters, the last being padding.
    ASSERT_TRUE(e.QEncodeString("caf\xC3\xA9", "iso-8859-1", s));
    EXPECT_EQ(text(s), "=?iso-8859-1?Q?caf=E9?=");
    ASSERT_TRUE(e.BEncodeString("caf\xC3\xA9", "utf-8", s));
    EXPECT_EQ(text(s), "=?utf-8?B?Y2Fmw6k=?=");
}

// ---- dates against Python ----

const char *kPyDates = R"PY(
import sys, time, datetime
from email.utils import parsedate_to_datetime
for line in open(sys.argv[1]):
    line = line.rstrip('\n')
    kind, _, val = line.partition('|')
    if kind == 'D':
        d = parsedate_to_datetime(val)
        l = d.astimezone()
        print(int(d.timestamp()), l.year, l.month, l.day, l.hour, l.minute, l.second)
    else:
        y, mo, da, h, mi, s = map(int, val.split())
        print(int(time.mktime((y, mo, da, h, mi, s, 0, 0, -1))))
)PY";

// Turns a date string into seconds since the epoch by way of the object: the string is set, read
// back as local time and passed to mktime. Both steps use the current zone, so TZ and tzset must
// be set beforehand. With tm_isdst at -1, mktime decides for itself whether summer time applied on
// that date.
long long epochOf(const std::string &rfc822)
{
    VmEmail e;
    e.put_Utf8(true);
    e.put_EmailDateStr(rfc822.c_str());
    velmora::SYSTEMTIME st;
    e.get_EmailDate(st); // local
    struct tm t = {};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_isdst = -1;
    return (long long)mktime(&t);
}

TEST(VmEmailHeader, DatesAgreeWithPythonUnderSeveralZones)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "no /usr/bin/python3";
    // Asia/Kolkata is five and a half hours ahead of UTC, and Australia/Lord_Howe moves its clocks
    // by only half an hour in summer, so arithmetic in whole hours would fail in these zones.
    const char *zones[] = {"UTC", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "Europe/Berlin"};
    // Some dates lie close to a change of clocks or year. 01:30 UTC on 29 March 2020 is half an
    // hour after Berlin went forward, 05:30 UTC on 1 November is half an hour before New York went
    // back, and the 1999 date is already 1 January 2000 in UTC.
    const char *dates[] = {"Tue, 03 Mar 2020 10:20:30 +0100", "Sun, 29 Mar 2020 01:30:00 +0000",
                           "Sun, 01 Nov 2020 05:30:00 +0000", "Fri, 31 Dec 1999 23:59:59 -0800",
                           "Mon, 15 Jul 2024 12:00:00 +0530"};
    const char *oldTz = getenv("TZ");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv;
    // afterwards oldTz serves only to tell whether TZ was set at all.
    std::string saved = oldTz ? oldTz : "";
    for (const char *zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        std::string input;
        for (const char *d : dates)
            input += std::string("D|") + d + "\n";
        input += "L|2021 6 15 8 30 0\nL|2021 1 15 23 0 0\n";
        std::string out;
        ASSERT_TRUE(vmtest::runPython(kPyDates, input, out)) << zone;
        std::istringstream py(out);
        for (const char *d : dates) {
            long long pyEpoch;
            int y, mo, da, h, mi, s;
            // Python answers in the order of its input, seven numbers for each D line and then one
            // for each L line. The loops here must read in that same order, or later values would
            // be compared with the wrong date.
            py >> pyEpoch >> y >> mo >> da >> h >> mi >> s;
            VmEmail e;
            e.put_Utf8(true);
            ASSERT_TRUE(e.SetFromMimeText((std::string("Date: ") + d + "\r\nSubject: x\r\n\r\nb\r\n").c_str()));
            velmora::SYSTEMTIME lt, et;
            e.get_LocalDate(lt);
            e.get_EmailDate(et);
            EXPECT_EQ(lt.wYear, y) << zone << " " << d;
            EXPECT_EQ(lt.wMonth, mo) << zone << " " << d;
            EXPECT_EQ(lt.wDay, da) << zone << " " << d;
            EXPECT_EQ(lt.wHour, h) << zone << " " << d;
            EXPECT_EQ(lt.wMinute, mi) << zone << " " << d;
            EXPECT_EQ(lt.wSecond, s) << zone << " " << d;
            // Both getters return local time, and comparing the whole structure also covers the
            // weekday and the milliseconds, which are not checked above.
            EXPECT_EQ(memcmp(&lt, &et, sizeof lt), 0) << zone << " " << d;
            VmString gmt, local;
            e.get_EmailDateStr(gmt);
            e.get_LocalDateStr(local);
            EXPECT_NE(text(gmt).find("GMT"), std::string::npos) << text(gmt);
            EXPECT_EQ(epochOf(text(gmt)), pyEpoch) << zone << " " << d;
            EXPECT_EQ(epochOf(text(local)), pyEpoch) << zone << " " << d << " " << text(local);
        }
        // The LocalDate setter takes local time.
        const velmora::SYSTEMTIME locals[] = {{2021, 6, 0, 15, 8, 30, 0, 0}, {2021, 1, 0, 15, 23, 0, 0, 0}};
        // The third member, the weekday, is 0 in both inputs although 15 June 2021 was a Tuesday
        // and 15 January a Friday, so the setter has to manage without it.
        for (const velmora::SYSTEMTIME &lst : locals) {
            long long pyEpoch;
            py >> pyEpoch;
            VmEmail e;
            e.put_Utf8(true);
            velmora::SYSTEMTIME in = lst;
            e.put_LocalDate(in);
            VmString gmt;
            e.get_EmailDateStr(gmt);
            EXPECT_EQ(epochOf(text(gmt)), pyEpoch) << zone;
            velmora::SYSTEMTIME back;
            e.get_LocalDate(back);
            EXPECT_EQ(back.wHour, lst.wHour) << zone;
            EXPECT_EQ(back.wDay, lst.wDay) << zone;
        }
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Setter and getter use different zones: put_EmailDate takes UTC and get_EmailDate returns local
// time, so 12:00 comes back as 17:30 in Kolkata. Passing a value just read back to the setter
// would move the date by the zone's offset.
TEST(VmEmailHeader, EmailDateSetterIsUtc)
{
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    VmEmail e;
    e.put_Utf8(true);
    velmora::SYSTEMTIME st = {2022, 2, 0, 10, 12, 0, 0, 0};
    e.put_EmailDate(st);
    VmString gmt;
    e.get_EmailDateStr(gmt);
    EXPECT_NE(text(gmt).find("10 Feb 2022 12:00:00"), std::string::npos) << text(gmt);
    velmora::SYSTEMTIME back;
    e.get_EmailDate(back);
    EXPECT_EQ(back.wHour, 17);
    EXPECT_EQ(back.wMinute, 30);
    // A string that cannot be read as a date leaves the earlier date in place.
    e.put_EmailDateStr("not a date");
    e.get_EmailDateStr(gmt);
    EXPECT_NE(text(gmt).find("10 Feb 2022 12:00:00"), std::string::npos);
    unsetenv("TZ");
    tzset();
}

} // namespace

namespace {

// Under faketime "now" is fixed: a new e-mail is dated then, and the age of an e-mail counts
// from then. The test runs itself again under faketime with VM_EMAIL_FAKETIME_CHILD set.
TEST(VmEmailHeader, NowUnderFaketime)
{
    // This branch runs in the child process and must come first, or the child would start a child
    // of its own.
    if (getenv("VM_EMAIL_FAKETIME_CHILD")) {
        VmEmail fresh;
        fresh.put_Utf8(true);
        VmString now;
        fresh.get_EmailDateStr(now);
        EXPECT_EQ(text(now), "Tue, 15 Jun 2021 08:30:00 GMT");
        VmEmail old;
        ASSERT_TRUE(old.SetFromMimeText("Date: Sat, 05 Jun 2021 08:29:00 +0000\r\nSubject: s\r\n\r\nb\r\n"));
        EXPECT_EQ(old.get_NumDaysOld(), 10);
        return;
    }
    if (access("/usr/bin/faketime", X_OK) != 0)
        VM_SKIP(package) << "faketime is not installed";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not end the text with a zero byte, which is why one byte of the buffer was
    // held back for it.
    self[n] = 0;
    std::string out;
    // The filter names this very test, so a renamed test needs a new filter. TZ=UTC makes faketime
    // read the given time as UTC. Its library is preloaded, and AddressSanitizer would refuse to
    // start behind it unless the link order check is off.
    std::string cmd = std::string("VM_EMAIL_FAKETIME_CHILD=1 ASAN_OPTIONS=verify_asan_link_order=0 TZ=UTC faketime -f "
                                  "'@2021-06-15 08:30:00' ") +
                      self + " --gtest_filter=VmEmailHeader.NowUnderFaketime 2>&1";
    EXPECT_EQ(testcommon::runTool(cmd, nullptr, out), 0) << out;
    // The exit status alone is not enough, because a filter that matches no test also ends with 0.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
