// The scripted mail peers of the SMTP and POP3 tests (tests/mail/data/*_script_peer.py): one
// Python process per test process, one loopback listener per scenario. The scenarios go to the
// peer as one JSON object {"name": [steps...], ...}; the peer writes "name port" lines to
// ports.txt in its directory once it listens, and each connection's verdict and received bytes
// to name.txt there.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SmtpTestUtil.h"
#include "net/NetTestUtil.h"

namespace mailtest {

// The JSON object of a table of cases with a name and a script (JSON steps) each.
template <class Case, size_t N>
std::string scenariosJson(const Case (&cases)[N])
{
    std::string j = "{";
    for (const Case &c : cases) {
        if (j.size() > 1)
            j += ",";
        j += std::string("\"") + c.name + "\":[" + c.script + "]";
    }
    return j + "}";
}

struct ScriptPeer {
    std::string dir;
    std::map<std::string, int> ports;
    std::unique_ptr<nettest::Peer> peer;
    // script: the peer's path; extraArgs follow the scenario file and the directory.
    ScriptPeer(const char *tempPrefix, const std::string &script, const std::string &json,
               const std::vector<std::string> &extraArgs = {})
    {
        dir = smtptest::makeTempDir(tempPrefix);
        if (dir.empty())
            return;
        std::ofstream(dir + "/scen.json") << json;
        std::vector<std::string> argv = {"/usr/bin/python3", script, dir + "/scen.json", dir};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        peer.reset(new nettest::Peer(argv));
        std::istringstream in(smtptest::waitForFile(dir + "/ports.txt"));
        std::string name;
        int port;
        while (in >> name >> port)
            ports[name] = port;
    }
    ~ScriptPeer()
    {
        peer.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
};

} // namespace mailtest
