// Example: HTTPS with a private certificate authority (VmHttp, VmTrustedRoots): a GET into a
// string, then a download into a file with progress events.
//
// Build it with the small project in examples/https/ (find_package(velmora)), or with
// pkg-config:
//   c++ https_example.cpp -o https_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   https_example BASE_URL CA_FILE DIR
// for instance https_example https://localhost:8443 ca.pem /tmp. It fetches BASE_URL/index.html
// and downloads BASE_URL/bin.dat into DIR/bin.dat. The last line is "https example ok".
//
// Trusting a private CA: VmHttp has no per-object CA setting. The CA is added to the trusted
// roots with VmTrustedRoots::Activate, which holds for every TLS connection of the process
// (every VmHttp, VmMailMan, VmFtp2, VmSocket...), beside the system's CA bundle unless
// put_TrustSystemCaRoots(false) is called. The server's certificate must also carry the host
// name of the URL.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <velmora/api/VmHttpProgress.h>
#include <velmora/api/VmString.h>
#include <velmora/http/VmHttp.h>
#include <velmora/pkcs/VmTrustedRoots.h>

namespace {

// Progress of the download: the percentage (0 to 100, when the server sends the length), and
// now and then the bytes received so far with the current rate.
class Progress : public VmHttpProgress {
public:
    int lastPercent = -1;
    void PercentDone(int pct, bool *abort) override
    {
        if (pct / 25 != lastPercent / 25)
            std::printf("  %d%% done\n", pct);
        lastPercent = pct;
        *abort = false; // true would abort the download
    }
    void ReceiveRate(long long byteCount, unsigned long bytesPerSec) override
    {
        std::printf("  %lld bytes, %lu bytes/s\n", byteCount, bytesPerSec);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::printf("usage: %s BASE_URL CA_FILE DIR\n", argv[0]);
        return 2;
    }
    const std::string base = argv[1], caFile = argv[2], dir = argv[3];

    // The private CA, trusted by the whole process.
    VmTrustedRoots roots;
    if (!roots.LoadCaCertsPem(caFile.c_str()) || !roots.Activate()) {
        std::printf("could not trust %s:\n%s\n", caFile.c_str(), roots.lastErrorText());
        return 1;
    }

    VmHttp http;
    http.put_Utf8(true);
    http.put_ConnectTimeout(10); // seconds
    http.put_ReadTimeout(20);    // seconds

    // 1. A GET whose body is text.
    VmString page;
    if (!http.QuickGetStr((base + "/index.html").c_str(), page)) {
        std::printf("GET failed:\n%s\n", http.lastErrorText());
        return 1;
    }
    std::printf("GET /index.html: HTTP %d, %d bytes\n", http.get_LastStatus(), (int)std::string(page.getUtf8()).size());

    // 2. A download into a file, reporting progress.
    Progress progress;
    http.put_EventCallbackObject(&progress);
    const std::string target = dir + "/bin.dat";
    if (!http.Download((base + "/bin.dat").c_str(), target.c_str())) {
        std::printf("download failed:\n%s\n", http.lastErrorText());
        return 1;
    }
    http.put_EventCallbackObject(nullptr);
    struct stat st {};
    stat(target.c_str(), &st);
    std::printf("downloaded %s: HTTP %d, %lld bytes\n", target.c_str(), http.get_LastStatus(), (long long)st.st_size);
    if (st.st_size <= 0) {
        std::printf("the downloaded file is empty\n");
        return 1;
    }
    if (progress.lastPercent < 0)
        std::printf("  (no percent-done events were reported)\n");
    roots.Deactivate();
    std::printf("https example ok\n");
    return 0;
}
