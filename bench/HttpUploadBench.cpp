// Uploads of the HTTP object against libcurl on one nginx on loopback
// (client_max_body_size 0), in alternating rounds:
// - a 1 GiB file PUT (PFile) to a dav_methods PUT location (nginx writes the body to disk)
//   against CURLOPT_UPLOAD reading the same file;
// - a 1 GiB multipart/form-data file upload (SynchronousRequest with a file item) against
//   curl_mime, to a location that passes the request to a server block answering
//   "return 204" (nginx's static handler refuses POST).
// In the quick mode (VELMORA_BENCH_QUICK set) the file is 64 MiB. nginx is started by the
// benchmark in a temporary directory (skipped when it cannot run).
#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchNet.h"
#include "BenchRounds.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"

using namespace velmora;

namespace {

using benchnet::connects;
using benchnet::freePort;

// The written file, the upload length declared to libcurl and the MB figures all take their size
// from here, so they agree only while it returns the same value on each call.
long long fileSize() { return benchnet::transferFileSize(); }

// One nginx with two server blocks: `port` takes the uploads, `backPort` answers what /form passes
// on. The constructor prepares directories, file, ports and configuration before starting it.
struct Server {
    std::string dir, file;
    int port = 0, backPort = 0;
    pid_t pid = -1;
    // Set only by the constructor's last step, so an early return leaves it false and both
    // benchmarks skip.
    bool up = false;
    Server()
    {
        dir = benchnet::makeNginxDir("vm_uploadbench_");
        if (dir.empty())
            return;
        // The workers may run as another user: they write the uploads and their temporary files.
        mkdir((dir + "/www/put").c_str(), 0777);
        // mkdir's mode is reduced by the umask (0777 under 022 becomes 0755), so chmod sets the
        // full bits again.
        chmod((dir + "/www/put").c_str(), 0777);
        mkdir((dir + "/tb").c_str(), 0777);
        chmod((dir + "/tb").c_str(), 0777);
        file = dir + "/upload.bin";
        benchnet::writePatternFile(file, fileSize());
        port = freePort();
        backPort = freePort();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // nginx reads the file. A PUT to /put/ours.bin lands in www/put/ours.bin under the root.
        // proxy_pass has no path of its own, so the back server receives /form unchanged and its
        // "location /" matches.
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; worker_processes 2; pid " << dir << "/nginx.pid; error_log " << dir << "/error.log;\n"
            << "events { worker_connections 256; }\nhttp { access_log off; client_max_body_size 0;\n"
            << benchnet::nginxTempPaths(dir)
            << "  server { listen 127.0.0.1:" << port << "; root " << dir << "/www;\n"
            << "    location /put/ { dav_methods PUT; create_full_put_path on; }\n"
            << "    location /form { proxy_pass http://127.0.0.1:" << backPort
            << "; proxy_http_version 1.1; } }\n"
            << "  server { listen 127.0.0.1:" << backPort << "; location / { return 204; } } }\n";
        pid = benchnet::startNginx(dir);
        up = benchnet::waitUntilListening(port, backPort);
    }
    // Runs at process exit, and also after an early return, when pid is still -1 and dir may be
    // empty.
    ~Server() { benchnet::stopAndRemove(pid, dir); }
    std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

Server &server()
{
    // Built on first use and shared by both benchmarks: the file is written and nginx started
    // once, and a failed start is not retried.
    static Server s;
    return s;
}

// Returns the full byte count, because libcurl aborts the transfer on a smaller one; without a
// callback it would write the body to stdout.
size_t discard(char *, size_t size, size_t n, void *) { return size * n; }

// fread returns items, which equal bytes for the item size of 1 that libcurl passes; 0 at end of
// file ends the body.
size_t readFromFile(char *buf, size_t size, size_t n, void *f) { return fread(buf, size, n, (FILE *)f); }

void report(const char *what, ClsHttp &h)
{
    XString err;
    h.get_LastErrorText(err);
    fprintf(stderr, "%s failed:\n%s\n", what, err.getUtf8());
}

void filePut(benchmark::State &state)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    // Decimal megabytes: 1 GiB is 1073741824 / 1e6, about 1073.7.
    const double mb = (double)fileSize() / 1e6;
    BenchRounds br;
    ClsHttp *h = ClsHttp::createNewCls();
    XString verb, url, path, ct;
    verb.setFromUtf8("PUT");
    url.setFromUtf8(s.url("/put/ours.bin").c_str());
    path.setFromUtf8(s.file.c_str());
    ct.setFromUtf8("application/octet-stream");
    CURL *c = curl_easy_init();
    // Its own target name, so neither side replaces the other's upload.
    curl_easy_setopt(c, CURLOPT_URL, s.url("/put/curl.bin").c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readFromFile);
    // With the size known, libcurl sends a Content-Length instead of a chunked body. The cast
    // matters: this variadic option reads a curl_off_t.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, (curl_off_t)fileSize());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    for (auto _ : state) {
        bool ok = br.round(
            state, mb,
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                ClsHttpResponse *r = h->PFile(verb, url, path, ct, false, false, nullptr);
                // nginx answers 201 when a PUT creates the file and 204 when a later round
                // replaces it, so any status below 300 passes; a null response counts as failure.
                bool good = r && r->get_StatusCode() < 300;
                if (r)
                    r->decRefCount();
                if (!good)
                    report("PFile", *h);
                // A negative time marks a failed run.
                return good ? BenchRounds::seconds(t0) : -1.0;
            },
            [&] {
                // Opened anew each round, since the previous upload left the last handle at end of
                // file and closed it. This happens before the clock starts.
                FILE *f = fopen(s.file.c_str(), "rb");
                curl_easy_setopt(c, CURLOPT_READDATA, f);
                auto t0 = std::chrono::steady_clock::now();
                bool good = curl_easy_perform(c) == CURLE_OK;
                fclose(f);
                return good ? BenchRounds::seconds(t0) : -1.0;
            });
        if (!ok)
            break;
    }
    curl_easy_cleanup(c);
    h->decRefCount();
    br.report(state, "libcurl");
}

void multipartUpload(benchmark::State &state)
{
    Server &s = server();
    if (!s.up) {
        state.SkipWithError("nginx could not start");
        return;
    }
    const double mb = (double)fileSize() / 1e6;
    BenchRounds br;
    ClsHttp *h = ClsHttp::createNewCls();
    ClsHttpRequest *req = ClsHttpRequest::createNewCls();
    req->UsePostMultipartForm();
    XString p, name, file, domain;
    p.setFromUtf8("/form");
    // The request carries only the path; host and port go to SynchronousRequest separately.
    req->put_Path(p);
    name.setFromUtf8("file");
    file.setFromUtf8(s.file.c_str());
    req->AddFileForUpload(name, file);
    domain.setFromUtf8("127.0.0.1");
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, s.url("/form").c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_mime *mime = curl_mime_init(c);
    curl_mimepart *part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    // libcurl reads the file during the transfer rather than here, so one mime structure serves
    // all rounds.
    curl_mime_filedata(part, s.file.c_str());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    for (auto _ : state) {
        bool ok = br.round(
            state, mb,
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                ClsHttpResponse *r = h->SynchronousRequest(domain, s.port, false, *req, nullptr);
                // Exactly 204 shows that the back server answered; a proxy error such as 502 fails
                // the round.
                bool good = r && r->get_StatusCode() == 204;
                if (r)
                    r->decRefCount();
                if (!good)
                    report("SynchronousRequest", *h);
                return good ? BenchRounds::seconds(t0) : -1.0;
            },
            [&] {
                auto t0 = std::chrono::steady_clock::now();
                bool good = curl_easy_perform(c) == CURLE_OK;
                return good ? BenchRounds::seconds(t0) : -1.0;
            });
        if (!ok)
            break;
    }
    // CURLOPT_MIMEPOST does not copy the structure, so it has to live until the last transfer is
    // done.
    curl_mime_free(mime);
    curl_easy_cleanup(c);
    req->decRefCount();
    h->decRefCount();
    br.report(state, "libcurl");
}

} // namespace

// Real time, because much of the work happens in nginx, outside this process's CPU time.
BENCHMARK(filePut)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(multipartUpload)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
