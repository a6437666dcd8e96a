// The locale an application sets, for the tests of text that must not follow it: the
// locales whose rules differ from the C locale's where protocol text is concerned (German:
// ',' as the decimal point and German day and month names; Turkish in UTF-8 and in
// ISO-8859-9: 'i' upper-cases to a dotted capital I and 'I' lower-cases to a dotless i), set
// the two ways an application sets one: setlocale(LC_ALL, "") with LC_ALL in the
// environment, and std::locale::global.
//
// Locales this system does not have are made once with localedef (package locales) into a
// private directory that LOCPATH then names, shared by the test programs: made under a
// temporary name and renamed into place, so that programs running side by side never see half
// of one. With LOCPATH set the C library looks for every locale there only, so all of them are
// made there.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/TestTools.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vmtest {

// glibc's newlocale (std::locale of a name calls it too) leaks the directory list that it
// builds from LOCPATH on every call; that memory is not the library's, and is kept out of the
// leak report of a sanitized build.
class LocpathLeakScope {
public:
    LocpathLeakScope() {}
    ~LocpathLeakScope() {}
    LocpathLeakScope(const LocpathLeakScope &) = delete;
    LocpathLeakScope &operator=(const LocpathLeakScope &) = delete;

private:
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler m_off;
#endif
};

struct AppLocaleName {
    const char *name;     // as LC_ALL names it
    const char *source;   // localedef -i
    const char *charmap;  // localedef -f
};

const AppLocaleName kAppLocales[] = {
    {"de_DE.UTF-8", "de_DE", "UTF-8"},
    {"tr_TR.UTF-8", "tr_TR", "UTF-8"},
    {"tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9"},
};

enum class LocaleWay { setlocaleFromEnv, cxxGlobal };

inline const char *localeWayName(LocaleWay w)
{
    return w == LocaleWay::setlocaleFromEnv ? "setlocale(LC_ALL, \"\")" : "std::locale::global";
}

inline bool haveAllAppLocales()
{
    LocpathLeakScope leaks;
    for (const AppLocaleName &l : kAppLocales) {
        locale_t loc = newlocale(LC_ALL_MASK, l.name, (locale_t)0);
        if (!loc)
            return false;
        freelocale(loc);
    }
    return true;
}

// Makes every locale of kAppLocales loadable, generating them where missing; false with why
// when they cannot be had. Once per process.
inline bool appLocalesReady(std::string &why)
{
    static std::once_flag once;
    static bool ready = false;
    static std::string reason;
    std::call_once(once, [] {
        if (haveAllAppLocales()) {
            ready = true;
            return;
        }
        const std::string dir = "/tmp/velmora-test-locales-" + std::to_string(getuid());
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            if (access("/usr/bin/localedef", X_OK) != 0 || access("/usr/share/i18n/locales/tr_TR", R_OK) != 0) {
                reason = "the locales (de_DE, tr_TR) are missing and package locales is not installed";
                return;
            }
            std::string tmp = dir + ".XXXXXX";
            if (!mkdtemp(&tmp[0])) {
                reason = "no temporary directory for the generated locales";
                return;
            }
            std::string out;
            for (const AppLocaleName &l : kAppLocales) {
                // -c: the locale sources' warnings (exit 1) do not stop the output.
                testcommon::runTool(std::string("localedef -c -i ") + l.source + " -f " + l.charmap + " " + tmp + "/" +
                                        l.name,
                                    nullptr, out);
            }
            chmod(tmp.c_str(), 0755);
            if (rename(tmp.c_str(), dir.c_str()) != 0)
                testcommon::runTool("rm -rf " + tmp, nullptr, out);  // another program was first
        }
        setenv("LOCPATH", dir.c_str(), 1);
        ready = haveAllAppLocales();
        if (!ready)
            reason = "localedef did not make the locales in " + dir;
    });
    why = reason;
    return ready;
}

// Sets one locale the way an application does for the life of the scope; back to the C
// locale (both the C library's and the C++ global one) at its end.
class AppLocaleScope {
public:
    AppLocaleScope(const char *name, LocaleWay way)
    {
        if (way == LocaleWay::setlocaleFromEnv) {
            setenv("LC_ALL", name, 1);
            m_ok = setlocale(LC_ALL, "") != nullptr;
        } else {
            try {
                LocpathLeakScope leaks;
                std::locale::global(std::locale(name));
                m_ok = true;
            } catch (const std::runtime_error &) {
                m_ok = false;
            }
        }
    }
    ~AppLocaleScope()
    {
        std::locale::global(std::locale::classic());
        setlocale(LC_ALL, "C");
        unsetenv("LC_ALL");
    }
    AppLocaleScope(const AppLocaleScope &) = delete;
    AppLocaleScope &operator=(const AppLocaleScope &) = delete;
    // Whether the locale was set.
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// Calls f(name, way) under each locale set each way (the C locale around it).
template <class F>
void forEachAppLocale(F f)
{
    for (const AppLocaleName &l : kAppLocales)
        for (LocaleWay way : {LocaleWay::setlocaleFromEnv, LocaleWay::cxxGlobal})
            f(l.name, way);
}

} // namespace vmtest
