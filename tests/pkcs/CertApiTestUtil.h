// What the vault-object, trusted-roots and smart-card tests share: the directory that
// data/make_cert_api.sh fills with openssl (and keytool) once per test program, and a few
// accessors.
#pragma once

#include <unistd.h>

#include <string>

#include "CertObjectTestUtil.h"
#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestSkip.h"

namespace certapi {

inline const std::string &dir()
{
    static std::string d =
        pkitest::makeDirWith("/tmp/vmcertapiXXXXXX", std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_cert_api.sh");
    return d;
}

inline std::string path(const std::string &name) { return dir() + "/" + name; }

inline bool exists(const std::string &name) { return access(path(name).c_str(), R_OK) == 0; }

// Whether text contains part.
inline bool has(const char *text, const std::string &part) { return text && std::string(text).find(part) != std::string::npos; }

} // namespace certapi

#define NEED_API_FILES()                                                                                               \
    do {                                                                                                               \
        if (certapi::dir().empty())                                                                                    \
            VM_SKIP(peer) << "openssl could not make the test certificates";                                          \
    } while (0)
