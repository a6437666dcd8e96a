// Shared pieces of the POP3 client tests: an engine set up for a loopback server with short
// timeouts and the test CA trusted, and the text of its log.
#pragma once

#include <string>

#include "foundation/Logger.h"
#include "mail/Pop3.h"
#include "net/SocketParams.h"
#include "net/TlsPeers.h"
#include "tls/TlsSettings.h"

namespace pop3test {

inline nettest::TestRootTrust &testTrust()
{
    static nettest::TestRootTrust t;
    return t;
}

struct Client {
    velmora::Pop3 pop;
    velmora::_clsTls &tls;
    velmora::_vmLogger log;
    Client(const char *host, int port) : tls(*new velmora::_clsTls())
    {
        pop.setTrustSource(&testTrust().trust);
        pop.setHostname(host);
        pop.m_port = (unsigned)port;
        pop.m_readTimeoutMs = 5000;
    }
    ~Client()
    {
        pop.closePopSocket();
        tls.decRefCount();
    }
    void login(const char *user, const char *password)
    {
        pop.setUsername(user);
        velmora::XString pw(password);
        pop.setPop3Password(pw, log);
    }
    bool connect()
    {
        velmora::SocketParams sp(nullptr);
        return pop.openPopConnection(tls, sp, log);
    }
    bool ensure()
    {
        velmora::SocketParams sp(nullptr);
        return pop.ensureTransactionState(tls, sp, log);
    }
    bool quit()
    {
        velmora::SocketParams sp(nullptr);
        return pop.popQuit(sp, log);
    }
    std::string logText()
    {
        velmora::StringBuffer t;
        log.getText(t);
        return t.getString();
    }
    std::string sessionLog()
    {
        velmora::XString s;
        pop.get_SessionLog(s);
        return s.getUtf8();
    }
};

} // namespace pop3test
