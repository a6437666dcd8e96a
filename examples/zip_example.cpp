// Example: a zip archive with WinZip AES-256 encryption and a progress callback (VmZip,
// VmZipProgress).
//
// Uses only the installed public headers. Build it with the small project in examples/zip/
// (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 zip_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with a scratch directory (default /tmp). It writes a few files there, zips them with
// AES-256 (Encryption 4: a password alone, without Encryption, writes an unencrypted archive),
// counting the files through the progress object, then unzips the archive with the password
// into another directory and compares the contents. When 7-Zip (7zz) is installed it also
// tests the archive with it. The last line is "zip example ok" when every step went right.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <velmora/api/VmZipProgress.h>
#include <velmora/zip/VmZip.h>

namespace {

int g_failures = 0;

void check(bool ok, const char *what, VmZip *zip)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n%s\n", what, zip ? zip->lastErrorText() : "");
}

// Counts what the archive object reports while it writes and extracts.
class CountingProgress : public VmZipProgress {
public:
    int zipped = 0;
    int unzipped = 0;
    long long bytesIn = 0;
    // Returning true from an event would abort the operation.
    bool FileZipped(const char *path, long long fileSize, long long compressedSize) override
    {
        std::printf("zipped   %s (%lld bytes, %lld compressed)\n", path, fileSize, compressedSize);
        ++zipped;
        bytesIn += fileSize;
        return false;
    }
    bool FileUnzipped(const char *path, long long compressedSize, long long fileSize, bool isDir) override
    {
        (void)compressedSize;
        if (!isDir) {
            std::printf("unzipped %s (%lld bytes)\n", path, fileSize);
            ++unzipped;
        }
        return false;
    }
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string src = dir + "/zip-src", out = dir + "/zip-out", archive = dir + "/secret.zip";
    std::system(("rm -rf '" + src + "' '" + out + "' && mkdir -p '" + src + "/docs' '" + out + "'").c_str());

    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i) + " of a compressible text file\n";
    writeFile(src + "/readme.txt", "Hello from the zip example.\n");
    writeFile(src + "/docs/big.txt", big);

    const char *password = "correct horse battery staple";
    CountingProgress progress;
    {
        VmZip zip;
        zip.put_EventCallbackObject(&progress);
        check(zip.NewZip(archive.c_str()), "NewZip", &zip);
        zip.put_Encryption(4);         // 4: WinZip AES
        zip.put_EncryptKeyLength(256); // 128, 192 or 256 bits
        zip.put_EncryptPassword(password);
        // AppendFiles only lists the files; WriteZipAndClose compresses and writes them.
        check(zip.AppendFiles((src + "/*").c_str(), true), "AppendFiles", &zip);
        check(zip.WriteZipAndClose(), "WriteZipAndClose", &zip);
    }
    std::printf("files zipped: %d (%lld bytes)\n", progress.zipped, progress.bytesIn);
    check(progress.zipped == 2, "two FileZipped events", nullptr);

    {
        VmZip zip;
        zip.put_EventCallbackObject(&progress);
        check(zip.OpenZip(archive.c_str()), "OpenZip", &zip);
        zip.put_DecryptPassword("wrong password");
        check(!zip.VerifyPassword(), "a wrong password is refused", &zip);
        zip.put_DecryptPassword(password);
        check(zip.VerifyPassword(), "VerifyPassword", &zip);
        int n = zip.Unzip(out.c_str()); // the number of files written, or -1
        std::printf("Unzip wrote %d files\n", n);
        check(n == 2, "Unzip", &zip);
    }
    check(progress.unzipped == 2, "two FileUnzipped events", nullptr);
    check(readFile(out + "/readme.txt") == "Hello from the zip example.\n", "readme.txt round trip", nullptr);
    check(readFile(out + "/docs/big.txt") == big, "docs/big.txt round trip", nullptr);

    // 7-Zip reads WinZip AES archives; Info-ZIP's unzip does not.
    if (std::system("command -v 7zz > /dev/null 2>&1") == 0) {
        std::string cmd = "7zz t -p'" + std::string(password) + "' '" + archive + "' > /dev/null 2>&1";
        bool ok = std::system(cmd.c_str()) == 0;
        std::printf("7zz test of the archive: %s\n", ok ? "Everything is Ok" : "failed");
        check(ok, "7zz t", nullptr);
    }

    if (g_failures)
        return 1;
    std::printf("zip example ok\n");
    return 0;
}
