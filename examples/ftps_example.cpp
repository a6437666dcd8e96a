// Example: FTP over TLS (explicit, AUTH TLS): upload, download and a parsed directory listing
// (VmFtp2).
//
// Build it with the small project in examples/ftps/ (find_package(velmora)), or with
// pkg-config:
//   c++ ftps_example.cpp -o ftps_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   ftps_example HOST PORT USER PASSWORD CA_FILE DIR
// It logs in after AUTH TLS (the password never goes in clear), with the data connections
// protected too, uploads a file made in DIR, lists the login directory, downloads the file again
// and deletes it on the server. CA_FILE is the PEM file of the CA that signed the server's
// certificate, trusted process-wide with VmTrustedRoots (VmFtp2 has no CA setting of its own).
// The last line is "ftps example ok".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <velmora/ftp/VmFtp2.h>
#include <velmora/pkcs/VmTrustedRoots.h>

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::printf("usage: %s HOST PORT USER PASSWORD CA_FILE DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[6];
    VmTrustedRoots roots;
    if (!roots.LoadCaCertsPem(argv[5]) || !roots.Activate()) {
        std::printf("could not trust %s:\n%s\n", argv[5], roots.lastErrorText());
        return 1;
    }

    VmFtp2 ftp;
    ftp.put_Utf8(true);
    ftp.put_Hostname(argv[1]);
    ftp.put_Port(std::atoi(argv[2]));
    ftp.put_Username(argv[3]);
    ftp.put_Password(argv[4]);
    ftp.put_AuthTls(true);            // explicit TLS on the control connection before USER/PASS
    ftp.put_RequireSslCertVerify(true);
    ftp.put_Passive(true);            // the client opens the data connections
    // Servers that require the data connections to resume the control connection's TLS
    // session (vsftpd's require_ssl_reuse) are met most reliably over TLS 1.2.
    ftp.put_SslProtocol("TLS 1.2");
    if (!ftp.Connect()) {
        std::printf("Connect failed (reason %d):\n%s\n", ftp.get_ConnectFailReason(), ftp.lastErrorText());
        return 1;
    }
    std::printf("logged in over %s\n", ftp.tlsVersion());

    // Upload.
    const std::string local = dir + "/ledger.txt", back = dir + "/ledger-back.txt";
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += "entry " + std::to_string(i) + "\n";
    std::ofstream(local, std::ios::binary) << content;
    if (!ftp.PutFile(local.c_str(), "ledger.txt")) {
        std::printf("PutFile failed:\n%s\n", ftp.lastErrorText());
        return 1;
    }

    // The listing, parsed: name, size, type and time of each entry.
    const int n = ftp.GetDirCount();
    if (n < 0) {
        std::printf("the listing failed:\n%s\n", ftp.lastErrorText());
        return 1;
    }
    bool listed = false;
    for (int i = 0; i < n; ++i) {
        std::printf("  %-14s %8lld %s  %s\n", ftp.getFilename(i), ftp.GetSize64(i),
                    ftp.GetIsDirectory(i) ? "dir " : "file", ftp.getLastModifiedTimeStr(i));
        if (std::string(ftp.getFilename(i)) == "ledger.txt" && ftp.GetSize64(i) == (long long)content.size())
            listed = true;
    }
    if (!listed) {
        std::printf("the uploaded file is not in the listing with its size\n");
        return 1;
    }

    // Download, compare, clean up.
    if (!ftp.GetFile("ledger.txt", back.c_str())) {
        std::printf("GetFile failed:\n%s\n", ftp.lastErrorText());
        return 1;
    }
    if (readAll(back) != content) {
        std::printf("the downloaded file differs from the uploaded one\n");
        return 1;
    }
    ftp.DeleteRemoteFile("ledger.txt");
    ftp.Disconnect();
    roots.Deactivate();
    std::printf("ftps example ok\n");
    return 0;
}
