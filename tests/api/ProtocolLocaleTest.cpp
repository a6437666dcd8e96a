// Text that must not follow the application's locale, under German and Turkish locales set
// the ways an application sets them, each result compared with the C locale's: numbers read
// with '.' as the decimal point, ASCII case mapping (no dotted or dotless I), an e-mail's
// header look-up by a name of other case, and an upper-case quoted-printable transfer encoding.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "common/AppLocale.h"
#include "common/TestSkip.h"
#include "email/VmEmail.h"

namespace {

// Every probe's answers as one text per probe.
using Probe = std::function<std::string()>;

struct NamedProbe {
    const char *name;
    Probe run;
    const char *expected;  // the C locale's answer
};

std::string doubleText(const char *s)
{
    VmString v;
    v.setStringUtf8(s);
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
    // The test's own formatting runs under the application's locale too: '.' back.
    std::string t = buf;
    for (char &c : t)
        if (c == ',')
            c = '.';
    return t;
}

std::string caseMapped(const char *s, bool upper)
{
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append(s);
    if (upper)
        sb.ToUppercase();
    else
        sb.ToLowercase();
    return sb.getAsString();
}

const char kMime[] = "MIME-Version: 1.0\r\n"
                     "SUBJECT: probe\r\n"
                     "X-FIELD-WITH-I: insist\r\n"
                     "CONTENT-TYPE: TEXT/PLAIN; CHARSET=US-ASCII\r\n"
                     "CONTENT-TRANSFER-ENCODING: QUOTED-PRINTABLE\r\n"
                     "\r\n"
                     "a=3Db soft=\r\n"
                     "break\r\n";

std::string emailHeader(const char *name)
{
    VmEmail e;
    e.put_Utf8(true);
    if (!e.SetFromMimeText(kMime))
        return "(not parsed)";
    const char *v = e.getHeaderField(name);
    return v ? v : "(null)";
}

std::string emailBody()
{
    VmEmail e;
    e.put_Utf8(true);
    if (!e.SetFromMimeText(kMime))
        return "(not parsed)";
    const char *b = e.body();
    return b ? b : "(null)";
}

const std::vector<NamedProbe> &probes()
{
    static const std::vector<NamedProbe> p = {
        {"doubleValue 1.5", [] { return doubleText("1.5"); }, "1.5"},
        {"doubleValue 2,5", [] { return doubleText("2,5"); }, "2"},
        {"doubleValue -1.25e3", [] { return doubleText("-1.25e3"); }, "-1250"},
        {"ToUppercase", [] { return caseMapped("TiTLE: MiXED i I", true); }, "TITLE: MIXED I I"},
        {"ToLowercase", [] { return caseMapped("TiTLE: MiXED i I", false); }, "title: mixed i i"},
        {"email header x-field-with-i", [] { return emailHeader("x-field-with-i"); }, "insist"},
        {"email header Subject", [] { return emailHeader("Subject"); }, "probe"},
        {"quoted-printable body", [] { return emailBody(); }, "a=b softbreak\r\n"},
    };
    return p;
}

} // namespace

TEST(ProtocolLocale, TextAsInTheCLocaleUnderEveryLocale)
{
    std::string why;
    if (!vmtest::appLocalesReady(why))
        VM_SKIP(package) << why;
    for (const NamedProbe &p : probes())
        EXPECT_EQ(p.expected, p.run()) << "C locale: " << p.name;
    vmtest::forEachAppLocale([](const char *name, vmtest::LocaleWay way) {
        SCOPED_TRACE(std::string(name) + " by " + vmtest::localeWayName(way));
        vmtest::AppLocaleScope scope(name, way);
        ASSERT_TRUE(scope.ok());
        for (const NamedProbe &p : probes())
            EXPECT_EQ(p.expected, p.run()) << p.name;
    });
}
