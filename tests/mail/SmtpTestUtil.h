// Shared pieces of the SMTP client tests: a client object set up for a loopback server, the
// polling read of a peer's result file, and a temporary directory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Logger.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"
#include "tls/TlsSettings.h"

namespace smtptest {

// The text of a file, waiting up to limitMs for it to appear ("" when it does not).
inline std::string waitForFile(const std::string &path, int limitMs = 10000)
{
    for (int i = 0; i < limitMs / 10; ++i) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
        usleep(10000);
    }
    return "";
}

inline std::string makeTempDir(const char *prefix)
{
    std::string t = std::string("/tmp/") + prefix + "-XXXXXX";
    char buf[128];
    snprintf(buf, sizeof buf, "%s", t.c_str());
    if (!mkdtemp(buf))
        return "";
    chmod(buf, 0755);
    return buf;
}

// A client for 127.0.0.1:port with the name "testhost" in EHLO and short timeouts.
struct Client {
    velmora::SmtpConnImpl smtp;
    velmora::_clsTls &tls;
    velmora::_vmLogger log;
    Client(int port) : tls(*new velmora::_clsTls())
    {
        smtp.m_host.setFromUtf8("127.0.0.1");
        smtp.m_port = port;
        smtp.m_heloHostname.setFromUtf8("testhost");
        smtp.m_readTimeoutMs = 5000;
        smtp.m_startTlsIfPossible = false;
    }
    ~Client()
    {
        smtp.closeSmtpConnection2();
        tls.decRefCount();
    }
    void login(const char *user, const char *password)
    {
        smtp.m_username.setFromUtf8(user);
        velmora::XString pw(password);
        smtp.setSmtpPasswordX(pw, log);
    }
    bool connect()
    {
        velmora::SocketParams sp(nullptr);
        return smtp.smtpConnect(tls, sp, log);
    }
    bool connectAndAuth()
    {
        velmora::SocketParams sp(nullptr);
        return smtp.smtpConnectAndAuthenticate(false, tls, sp, log);
    }
    bool send(velmora::SmtpSend &job)
    {
        velmora::SocketParams sp(nullptr);
        return smtp.sendSmtpEmail(job, sp, log);
    }
    void quit()
    {
        velmora::SocketParams sp(nullptr);
        velmora::LogNull nolog;
        if (smtp.isConnected2(nolog))
            smtp.smtpQuit(sp, log);
        smtp.closeSmtpConnection2();
    }
    std::string reason() { return smtp.m_failReason.getUtf8(); }
    std::string logText()
    {
        velmora::StringBuffer t;
        log.getText(t);
        return t.getString();
    }
};

} // namespace smtptest
