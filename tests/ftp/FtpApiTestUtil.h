// Helpers of the tests of the FTP object's settings detection, background transfer and public
// handle: a chain of scripted sessions (one transcript each), a bounded wait for a
// condition, and an object pointed at the scripted peer without the automatic SYST and FEAT.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "FtpObjectLiveHelpers.h"
#include "FtpTestUtil.h"

namespace ftpapitest {

using ftptest::Steps;

// Arms the scripted peer for consecutive sessions; the transcript paths in session order.
inline std::vector<std::string> armChain(const std::vector<Steps> &sessions)
{
    ftptest::ScriptPeer &p = ftptest::ScriptPeer::get();
    std::vector<std::string> outs;
    std::string json;
    for (size_t k = sessions.size(); k-- > 0;) {
        std::string out = p.dir + "/c" + std::to_string(++p.n) + ".txt";
        outs.insert(outs.begin(), out);
        std::string j = "{\"out\": " + ftptest::jsonEscape(out) + ", \"steps\": [";
        const Steps &steps = sessions[k];
        for (size_t i = 0; i < steps.size(); ++i)
            j += (i ? ", [" : "[") + ftptest::jsonEscape(steps[i].first) + ", " +
                 ftptest::jsonEscape(steps[i].second) + "]";
        j += "]";
        if (!json.empty())
            j += ", \"then\": " + json;
        j += "}";
        json = j;
    }
    ftptest::writeFile(p.dir + "/next.tmp", json);
    rename((p.dir + "/next.tmp").c_str(), (p.dir + "/next.json").c_str());
    return outs;
}

// Polls cond every 5 ms for up to limitMs; true once it holds.
inline bool waitFor(const std::function<bool()> &cond, int limitMs = 15000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (cond())
            return true;
        usleep(5000);
    }
    return cond();
}

// The object at the scripted peer, logging in as u/p, without SYST, FEAT and OPTS.
inline bool atPeer(ftpobjtest::Obj &o)
{
    ftptest::ScriptPeer &p = ftptest::ScriptPeer::get();
    if (!p.ready)
        return false;
    ftpobjtest::XS h("127.0.0.1"), u("u"), pw("p");
    o.f.put_Hostname(h);
    o.f.put_Port(p.port);
    o.f.put_Username(u);
    o.f.put_Password(pw);
    o.f.put_AutoSyst(false);
    o.f.put_AutoFeat(false);
    return true;
}

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace ftpapitest
