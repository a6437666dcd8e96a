// The C-locale helpers (number parsing, date text, floating-point formatting, ASCII classes
// and case mapping) give the C locale's answers under German and Turkish locales set the ways
// an application sets them, on this thread and on one started while the locale is set.
#include "foundation/StringHelpers.h"

#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <thread>

#include "common/AppLocale.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Every helper's answers as one text.
std::string answers()
{
    std::string out;
    char buf[128];
    const char *end = nullptr;
    double d = vm_strtod("1.5e1x", &end);
    vm_snprintf(buf, sizeof buf, "strtod=%.3f end=%s;", d, end);
    out += buf;
    d = vm_strtod(" 2,5", &end);
    vm_snprintf(buf, sizeof buf, "strtod=%g end=%s;", d, end);
    out += buf;
    vm_snprintf(buf, sizeof buf, "printf=%.2f %e %g %a;", 1234.5, 0.25, 1e-5, 0.5);
    out += buf;
    struct tm t = {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_wday = 4;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    size_t n = vm_strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT|%A %B|%c|%x|%X|%p", &t);
    out += "strftime=" + std::string(buf, n) + ";";
    out += "small buffer=" + std::to_string(vm_strftime(buf, 4, "%A", &t)) + ";";
    std::string cls;
    const int bytes[] = {'i', 'I', 0xDD, 0xFD, 0xE7, '5', 'f', 'G', ' ', '\v'};
    for (int c : bytes) {
        cls += (char)vmAsciiToUpper(c);
        cls += (char)vmAsciiToLower(c);
        cls += vmAsciiIsAlpha(c) ? 'a' : '-';
        cls += vmAsciiIsAlnum(c) ? 'n' : '-';
        cls += vmAsciiIsXDigit(c) ? 'x' : '-';
        cls += vmAsciiIsSpace(c) ? 's' : '-';
    }
    out += "classes=" + cls + ";";
    out += "icmp=" + std::to_string(vmStrICmp("TITLE", "title")) + std::to_string(vmStrNICmp("iI", "Ii", 2));
    return out;
}

} // namespace

TEST(StringHelpersLocale, CLocaleAnswersUnderEveryLocale)
{
    std::string why;
    if (!vmtest::appLocalesReady(why))
        VM_SKIP(package) << why;
    const std::string inC = answers();
    EXPECT_NE(std::string::npos, inC.find("strtod=15.000 end=x;strtod=2 end=,5;")) << inC;
    EXPECT_NE(std::string::npos, inC.find("printf=1234.50 2.500000e-01 1e-05 0x1p-1;")) << inC;
    EXPECT_NE(std::string::npos,
              inC.find("strftime=Thu, 31 Dec 2026 23:59:58 GMT|Thursday December|Thu Dec 31 23:59:58 2026|12/31/26|"
                       "23:59:58|PM;small buffer=0;"))
        << inC;
    vmtest::forEachAppLocale([&](const char *name, vmtest::LocaleWay way) {
        SCOPED_TRACE(std::string(name) + " by " + vmtest::localeWayName(way));
        vmtest::AppLocaleScope scope(name, way);
        ASSERT_TRUE(scope.ok());
        EXPECT_EQ(inC, answers());
        std::string onThread;
        std::thread([&] { onThread = answers(); }).join();
        EXPECT_EQ(inC, onThread);
    });
}
