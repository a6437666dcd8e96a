// Example: save a web page with its images and style sheets as one MHT file and as an e-mail
// (EML), then unpack the MHT file into an HTML file and its parts again (VmMht).
//
// Build it with the small project in examples/mht/ (find_package(velmora)), or with
// pkg-config:
//   c++ mht_example.cpp -o mht_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   mht_example URL DIR [CA_FILE]
// It writes DIR/page.mht and DIR/page.eml, and unpacks the MHT into DIR/unpacked/ (page.html
// and the parts under DIR/unpacked/parts/). For an https:// URL signed by a private CA, give
// the CA's PEM file: it is trusted process-wide (VmMht has no CA setting of its own). The last
// line is "mht example ok".
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <velmora/mht/VmMht.h>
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
    if (argc != 3 && argc != 4) {
        std::printf("usage: %s URL DIR [CA_FILE]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1], dir = argv[2];
    VmTrustedRoots roots;
    if (argc == 4 && (!roots.LoadCaCertsPem(argv[3]) || !roots.Activate())) {
        std::printf("could not trust %s:\n%s\n", argv[3], roots.lastErrorText());
        return 1;
    }

    VmMht mht;
    mht.put_Utf8(true);
    mht.put_EmbedImages(true); // images go into the archive, not left as links
    mht.put_ReadTimeout(20);   // seconds

    const std::string mhtPath = dir + "/page.mht", emlPath = dir + "/page.eml";
    if (!mht.GetAndSaveMHT(url.c_str(), mhtPath.c_str())) {
        std::printf("GetAndSaveMHT failed:\n%s\n", mht.lastErrorText());
        return 1;
    }
    if (!mht.GetAndSaveEML(url.c_str(), emlPath.c_str())) {
        std::printf("GetAndSaveEML failed:\n%s\n", mht.lastErrorText());
        return 1;
    }
    std::printf("saved %s (%d bytes) and %s (%d bytes)\n", mhtPath.c_str(), (int)readAll(mhtPath).size(),
                emlPath.c_str(), (int)readAll(emlPath).size());

    // Back from the archive: the HTML page, its links pointing at the unpacked parts.
    const std::string unpacked = dir + "/unpacked";
    mkdir(unpacked.c_str(), 0755);
    if (!mht.UnpackMHT(mhtPath.c_str(), unpacked.c_str(), "page.html", "parts")) {
        std::printf("UnpackMHT failed:\n%s\n", mht.lastErrorText());
        return 1;
    }
    const std::string html = readAll(unpacked + "/page.html");
    std::printf("unpacked %s/page.html (%d bytes)\n", unpacked.c_str(), (int)html.size());
    if (html.find("parts/") == std::string::npos) {
        std::printf("the unpacked page does not refer to its parts\n");
        return 1;
    }
    roots.Deactivate();
    std::printf("mht example ok\n");
    return 0;
}
