// Helpers of the key-holder tests: whole files into buffers, lower-case hex of buffers, and the
// SSH public-key blob of a key or of a public key line as base64.
#pragma once

#include <string>

#include "common/TestFiles.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SshMessage.h"

namespace keyholdertest {

inline bool readBin(const std::string &path, velmora::DataBuffer &out)
{
    std::string s;
    out.clear();
    if (!testcommon::readFile(path, s)) return false;
    return out.append(s.data(), (unsigned)s.size());
}

inline bool readText(const std::string &path, std::string &out) { return testcommon::readFile(path, out); }

inline std::string hexOf(const velmora::DataBuffer &db)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < db.getSize(); ++i) {
        s += d[db.getData2()[i] >> 4];
        s += d[db.getData2()[i] & 15];
    }
    return s;
}

// The second field (the base64 key blob) of an OpenSSH public key line.
inline std::string blobField(const std::string &line)
{
    size_t a = line.find(' ');
    if (a == std::string::npos) return "";
    size_t b = line.find_first_of(" \r\n", a + 1);
    return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The base64 of the held key's SSH public-key blob ("" when it has none).
inline std::string pubBlobB64(velmora::_vmPublicKey &k)
{
    velmora::DataBuffer blob;
    velmora::LogNull log;
    if (!velmora::SshMessage::keyToPuttyPublicKeyBlob(k, blob, log)) return "";
    velmora::StringBuffer b64;
    velmora::ContentCoding::encodeBase64_noCrLf(blob.getData2(), blob.getSize(), b64);
    return b64.getString();
}

} // namespace keyholdertest
