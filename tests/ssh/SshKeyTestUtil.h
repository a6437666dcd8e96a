// Helpers of the SSH key object tests: the key types the object generates (each generated
// once per process and kept), the tools that check our files, and the blob field of a public
// key line, which the tests compare across tools.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crypto/ToolRunner.h"
#include "ssh/VmSshKey.h"
#include "api/VmString.h"

namespace sshkeytest {

struct KeyKind {
    const char *name;       // for traces
    const char *keygenArgs; // ssh-keygen / puttygen -t ... -b ...
    int generate;           // 0 rsa, 1 dsa, 2 ecdsa, 3 ed25519
    int bits;               // rsa / dsa bits
    const char *curve;      // ecdsa curve
    const char *sshType;    // type name of the public key line
    const char *keyType;    // KeyType
    int fingerprintBits;    // the size in GenFingerprint's text (ssh-keygen -l's)
};

inline const std::vector<KeyKind> &kinds()
{
    static const std::vector<KeyKind> k = {
        {"rsa2048", "-t rsa -b 2048", 0, 2048, nullptr, "ssh-rsa", "rsa", 2048},
        {"rsa4096", "-t rsa -b 4096", 0, 4096, nullptr, "ssh-rsa", "rsa", 4096},
        {"dsa1024", "-t dsa -b 1024", 1, 1024, nullptr, "ssh-dss", "dsa", 1024},
        {"p256", "-t ecdsa -b 256", 2, 0, "secp256r1", "ecdsa-sha2-nistp256", "ecdsa", 256},
        {"p384", "-t ecdsa -b 384", 2, 0, "secp384r1", "ecdsa-sha2-nistp384", "ecdsa", 384},
        {"p521", "-t ecdsa -b 521", 2, 0, "secp521r1", "ecdsa-sha2-nistp521", "ecdsa", 521},
        {"ed25519", "-t ed25519", 3, 0, nullptr, "ssh-ed25519", "ed25519", 256},
    };
    return k;
}

inline bool generate(VmSshKey &key, const KeyKind &k)
{
    switch (k.generate) {
    case 0: return key.GenerateRsaKey(k.bits, 65537);
    case 1: return key.GenerateDsaKey(k.bits);
    case 2: return key.GenerateEcdsaKey(k.curve);
    default: return key.GenerateEd25519Key();
    }
}

// The key of kind i, generated on first use with the comment "made by velmora".
inline VmSshKey &generated(size_t i)
{
    static std::vector<std::unique_ptr<VmSshKey>> keys(kinds().size());
    if (!keys[i]) {
        keys[i].reset(new VmSshKey());
        keys[i]->put_Utf8(true);
        generate(*keys[i], kinds()[i]);
        keys[i]->put_Comment("made by velmora");
    }
    return *keys[i];
}

inline bool haveKeygen() { return tools::executable("/usr/bin/ssh-keygen"); }
inline bool havePuttygen() { return tools::executable("/usr/bin/puttygen"); }
inline bool haveOpenssl() { return tools::executable("/usr/bin/openssl"); }

// The second field (the base64 blob) of a public key line; "" when there is none.
inline std::string blobField(const std::string &line)
{
    size_t a = line.find(' ');
    if (a == std::string::npos) return "";
    size_t b = line.find_first_of(" \r\n", a + 1);
    return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The third field onward (the comment) of a public key line, line end removed.
inline std::string commentField(const std::string &line)
{
    size_t a = line.find(' ');
    if (a == std::string::npos) return "";
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) return "";
    std::string c = line.substr(b + 1);
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    return c;
}

inline std::string str(VmString &s) { return s.getUtf8() ? s.getUtf8() : ""; }

// The blob of the key's own one-line public key ("" on failure).
inline std::string ourBlob(VmSshKey &key)
{
    VmString line;
    if (!key.ToOpenSshPublicKey(line)) return "";
    return blobField(str(line));
}

// The file holding the password (for puttygen's passphrase options), written in dir.
inline std::string passFile(const std::string &dir, const std::string &pw)
{
    tools::writeText(dir + "/pw.txt", pw);
    return dir + "/pw.txt";
}

} // namespace sshkeytest
