// python3-httpbin on loopback, started once per test process; port stays 0 when it (or
// curl, its reference client) is not available.
#pragma once

#include <memory>
#include <string>

#include "common/TestTools.h"
#include "net/NetTestUtil.h"

namespace httptest {

struct Httpbin {
    int port = 0;
    std::unique_ptr<nettest::Peer> peer;
    Httpbin()
    {
        std::string probe;
        if (!nettest::haveTool("python3") || !nettest::haveTool("curl") ||
            testcommon::runTool("/usr/bin/python3 -c 'import httpbin'", nullptr, probe) != 0)
            return;
        port = nettest::freePort();
        std::string code =
            "import httpbin; httpbin.app.run(host='127.0.0.1', port=" + std::to_string(port) + ", threaded=True)";
        peer.reset(new nettest::Peer({"/usr/bin/python3", "-c", code}));
        if (!nettest::waitForTcp(port, AF_INET, 15000))
            port = 0;
    }
};

inline Httpbin &httpbin()
{
    static Httpbin h;
    return h;
}

} // namespace httptest
