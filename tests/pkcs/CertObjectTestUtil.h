// What the certificate-object tests share: the directory of certificates, keys and PFX files
// that data/make_cert_object.sh makes with openssl (once per test program), and openssl's
// output for a command.
#pragma once

#include <string>

#include "common/MadeDir.h"
#include "common/TestTools.h"
#include "common/TestSkip.h"

namespace certobj {

inline const std::string &dir()
{
    static std::string d = pkitest::makeDirWith("/tmp/vmcertobjXXXXXX",
                                                std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_cert_object.sh");
    return d;
}

inline std::string path(const std::string &name) { return dir() + "/" + name; }

// openssl's output for the arguments, trailing white space removed.
inline std::string ossl(const std::string &args)
{
    std::string out;
    if (testcommon::runTool("openssl " + args, nullptr, out) != 0)
        return "<openssl failed>";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline std::string s(const char *p) { return p ? p : "<null>"; }

} // namespace certobj

#define NEED_FILES()                                                                                                   \
    do {                                                                                                               \
        if (certobj::dir().empty())                                                                                    \
            VM_SKIP(peer) << "openssl could not make the test certificates";                                          \
    } while (0)
