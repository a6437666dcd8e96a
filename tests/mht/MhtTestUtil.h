// Shared helpers of the MHT tests: the fixtures written once per process by the Python
// script in data/, and running the unpacker over a file or a text.
#pragma once

#include <string>

#include "email/VmEmailTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "mht/MhtmlUnpack.h"

namespace mhttest {

// The directory holding the fixtures (empty when python3 could not write them).
inline const std::string &fixtureDir()
{
    static const std::string dir = [] {
        std::string d = vmtest::makeTempDir();
        std::string out;
        int rc = testcommon::runTool("/usr/bin/python3 " VELMORA_TEST_DATA_DIR "/make_mht.py " +
                                         testcommon::shellQuote(d),
                                     nullptr, out);
        if (rc != 0) {
            vmtest::removeTree(d);
            return std::string();
        }
        return d;
    }();
    return dir;
}

inline std::string readFixture(const std::string &name)
{
    std::string s;
    testcommon::readFile(fixtureDir() + "/" + name, s);
    return s;
}

struct UnpackRun {
    bool ok = false;
    std::string html;      // the HTML handed back
    std::string logText;   // the log of the run
};

// Unpacks the text with the unpacker as configured.
inline UnpackRun unpackText(velmora::MhtmlUnpack &u, const std::string &mime)
{
    UnpackRun r;
    velmora::_vmLogger log;
    velmora::StringBuffer sb;
    sb.appendN(mime.data(), (unsigned)mime.size());
    velmora::DataBuffer out;
    r.ok = u.unpackMhtStrUtf8(sb, &out, log);
    r.html.assign((const char *)out.getData2(), out.getSize());
    velmora::StringBuffer t;
    log.getText(t);
    r.logText = t.getString();
    return r;
}

// Unpacks the MHT file into dir as index.html with its parts in dir/parts (referred to as
// "parts/..."); false with the log's text in logText when the unpacker refused.
inline bool unpackFileToParts(const std::string &mhtPath, const std::string &dir, std::string &logText)
{
    velmora::MhtmlUnpack u;
    u.m_unpackDir.appendUtf8(dir.c_str());
    u.m_htmlFilename.appendUtf8("index.html");
    u.m_partsSubdir.appendUtf8("parts");
    u.m_partsUrlPath.appendUtf8("parts");
    velmora::_vmLogger log;
    velmora::XString path;
    path.appendUtf8(mhtPath.c_str());
    bool ok = u.unpackMhtUtf8(path, log);
    velmora::StringBuffer t;
    log.getText(t);
    logText = t.getString();
    return ok;
}

} // namespace mhttest
