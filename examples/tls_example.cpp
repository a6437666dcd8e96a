// Example: a TLS client that trusts a private certificate authority (VmSocket,
// VmTrustedRoots, VmCert).
//
// Uses only the installed public headers. Build it with the small project in examples/tls/
// (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 tls_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with a scratch directory (default /tmp). It makes a private CA and a server
// certificate for localhost with openssl, starts `openssl s_server -www` on a free loopback
// port, and connects to it:
// - first trusting only the system's CA bundle: the server's certificate is refused, since
//   RequireSslCertVerify is true by default;
// - then trusting the private CA alone (VmTrustedRoots::Activate): the handshake succeeds, an
//   HTTP request goes through and the negotiated version and the server's certificate are read.
// The last line is "tls example ok" when every step went right.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/net/VmSocket.h>
#include <velmora/pkcs/VmCert.h>
#include <velmora/pkcs/VmTrustedRoots.h>

namespace {

int g_failures = 0;
std::string g_dir;

template <class H>
void check(bool ok, const char *what, H *h)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n%s\n", what, h ? h->lastErrorText() : "");
}

bool sh(const std::string &cmd) { return std::system(("cd '" + g_dir + "' && " + cmd + " > /dev/null 2>&1").c_str()) == 0; }

// A loopback port that is free at the moment of asking.
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool listening(int port)
{
    for (int i = 0; i < 500; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((unsigned short)port);
        bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    g_dir = argc > 1 ? argv[1] : "/tmp";
    if (std::system("command -v openssl > /dev/null 2>&1") != 0) {
        std::printf("openssl is not installed: nothing to connect to\n");
        return 1;
    }
    // The private CA and a server certificate for localhost signed by it.
    bool made =
        sh("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Example Private CA' -keyout ca.key -out ca.pem"
           " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") &&
        sh("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr") &&
        sh("printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > server.ext") &&
        sh("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile server.ext"
           " -out server.pem");
    if (!made) {
        std::printf("openssl could not make the certificates\n");
        return 1;
    }

    int port = freePort();
    pid_t server = fork();
    if (server == 0) {
        if (chdir(g_dir.c_str()) != 0)
            _exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::string accept = "127.0.0.1:" + std::to_string(port);
        execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", "server.pem", "-key",
               "server.key", "-www", (char *)nullptr);
        _exit(127);
    }
    if (!listening(port)) {
        std::printf("openssl s_server did not start\n");
        kill(server, SIGTERM);
        return 1;
    }

    // 1. The system's roots do not include the private CA: the certificate is refused.
    {
        VmSocket sock;
        bool ok = sock.Connect("localhost", port, true, 5000);
        std::printf("without the private CA: %s (ConnectFailReason %d)\n", ok ? "connected" : "refused",
                    sock.get_ConnectFailReason());
        check(!ok, "an unknown CA is refused", &sock);
    }

    // 2. Trust the private CA alone, for every TLS connection of this process.
    VmTrustedRoots roots;
    roots.put_TrustSystemCaRoots(false);
    check(roots.LoadCaCertsPem((g_dir + "/ca.pem").c_str()), "LoadCaCertsPem", &roots);
    check(roots.Activate(), "Activate", &roots);
    {
        VmSocket sock;
        sock.put_MaxReadIdleMs(5000);
        bool ok = sock.Connect("localhost", port, true, 5000);
        check(ok, "Connect with the private CA trusted", &sock);
        if (ok) {
            std::printf("connected with %s\n", sock.tlsVersion());
            check(std::string(sock.tlsVersion()).rfind("TLS 1.", 0) == 0, "TlsVersion after the handshake", &sock);
            VmCert *cert = sock.GetSslServerCert();
            if (cert) {
                std::printf("server certificate: %s, issued by %s\n", cert->subjectCN(), cert->issuerCN());
                delete cert;
            }
            check(sock.SendString("GET / HTTP/1.0\r\n\r\n"), "SendString", &sock);
            VmString reply;
            check(sock.ReceiveUntilMatch("\r\n", reply), "ReceiveUntilMatch", &sock);
            std::printf("server answered: %s", reply.getString());
            check(std::string(reply.getString()).rfind("HTTP/1.0 200", 0) == 0, "HTTP 200", &sock);
            sock.Close(1000);
        }
    }
    roots.Deactivate();

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (g_failures)
        return 1;
    std::printf("tls example ok\n");
    return 0;
}
