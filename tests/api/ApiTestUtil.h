// Helpers of the API frame tests: a scratch directory, whole-file reads and writes, peer tools
// run over bytes, and guards that restore process-wide settings.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/TestTools.h"
#include "api/ClsBase.h"
#include "api/VmSettings.h"
#include "encoding/Utf.h"
#include "system/Psdk.h"

namespace apitest {

inline bool haveTool(const char *path) { return access(path, X_OK) == 0; }

// A fresh directory under /tmp, removed with its files at scope end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vmapitestXXXXXX";
        const char *d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + m_path + "'";
        if (m_path != "/tmp" && system(cmd.c_str()) != 0) {
        }
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

using testcommon::writeFile;

using testcommon::readFile;

inline bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs "cmd < file-with-input" and returns its standard output (standard error dropped);
// status receives the exit status.
inline std::string runTool(const std::string &cmd, const std::string &input, int *status = nullptr)
{
    std::string out;
    int st = testcommon::runTool(cmd, input, out);
    if (status)
        *status = st;
    return out;
}

inline std::string trimNl(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

inline std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

// Restores the process-wide settings the tests change.
class SettingsGuard {
public:
    SettingsGuard()
        : m_ansi(velmora::Psdk::getAnsiCodePage()), m_progLang(velmora::ClsBase::getProgLang()),
          m_utf8(VmSettings::m_utf8), m_allow4(velmora::g_allow_4byte_utf8), m_single(velmora::LogBase::m_singleThreaded)
    {
    }
    ~SettingsGuard()
    {
        velmora::Psdk::setAnsiCodePage(m_ansi);
        velmora::ClsBase::setProgLang(m_progLang);
        VmSettings::m_utf8 = m_utf8;
        velmora::g_allow_4byte_utf8 = m_allow4;
        velmora::LogBase::m_singleThreaded = m_single;
    }

private:
    unsigned m_ansi;
    int m_progLang;
    bool m_utf8;
    bool m_allow4;
    bool m_single;
};

} // namespace apitest
