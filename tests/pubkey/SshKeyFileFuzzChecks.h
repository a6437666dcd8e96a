// The properties the OpenSSH and PuTTY key-file fuzz targets check, shared with the seed-replay
// test. Each check returns false when a property is violated; refusing the input is never one.
//
// openssh-key-v1 bytes and PuTTY key files, read with the fixed password "123456": no crash, no
// hang; a key that loads is private and has a type, and its file written again (unencrypted)
// reads back to the same public key blob. Inputs whose key derivation would be expensive (bcrypt
// rounds above 4, Argon2 above 16 MiB-passes) are read with an empty password, which fails
// before the derivation, so the fuzzer spends its time on the parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "pubkey/PuttyKeyFile.h"
#include "pubkey/SshMessage.h"

namespace sshkeyfilefuzz {

using namespace velmora;

// The bcrypt rounds of an openssh-key-v1 header (0 when there are none).
inline unsigned openSshRounds(const DataBuffer &d)
{
    unsigned pos = 15, rounds = 0;
    StringBuffer s;
    DataBuffer opts, salt;
    LogNull log;
    if (d.getSize() <= 15 || !SshMessage::parseString(d, pos, s) || !SshMessage::parseString(d, pos, s) ||
        !SshMessage::parseBinaryString(d, pos, opts, log))
        return 0;
    unsigned op = 0;
    if (!SshMessage::parseBinaryString(opts, op, salt, log) || !SshMessage::parseUint32(opts, op, rounds)) return 0;
    return rounds;
}

// The cost of a PuTTY file's Argon2 (memory KiB times passes), from its header lines.
inline unsigned long long puttyArgonCost(const std::string &text)
{
    auto number = [&](const char *name) -> unsigned long long {
        size_t at = text.find(name);
        if (at == std::string::npos) return 0;
        return strtoull(text.c_str() + at + strlen(name), nullptr, 10);
    };
    return number("Argon2-Memory: ") * (number("Argon2-Passes: ") + 1);
}

inline bool sameBlob(_vmPublicKey &a, _vmPublicKey &b)
{
    LogNull log;
    DataBuffer x, y;
    return SshMessage::keyToPuttyPublicKeyBlob(a, x, log) && SshMessage::keyToPuttyPublicKeyBlob(b, y, log) &&
           x.equals(y);
}

inline bool checkOpenSshKeyV1(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer in;
    in.append(data, (unsigned)size);
    XString pw;
    if (openSshRounds(in) <= 4) pw.appendUtf8("123456");
    _vmPublicKey k;
    if (!k.loadOpenSshKeyV1(in, pw, log)) return k.isEmpty();
    if (k.isEmpty() || !k.isPrivateKey()) return false;
    StringBuffer cipher;
    cipher.append("none");
    XString none;
    DataBuffer out;
    if (!k.toOpenSshKeyV1(out, cipher, none, log)) return false;
    _vmPublicKey again;
    return again.loadOpenSshKeyV1(out, none, log) && sameBlob(k, again);
}

inline bool checkPuttyKey(const uint8_t *data, size_t size)
{
    LogNull log;
    std::string text((const char *)data, size);
    if (text.find('\0') != std::string::npos) return true;  // not text
    XString xt, pw, comment;
    xt.appendUtf8(text.c_str());
    if (puttyArgonCost(text) <= 16384) pw.appendUtf8("123456");
    _vmPublicKey k;
    if (!PuttyKeyFile::fromPuttyPrivateKey(xt, pw, k, comment, log)) return k.isEmpty();
    if (k.isEmpty() || !k.isPrivateKey()) return false;
    XString none;
    StringBuffer out;
    if (!PuttyKeyFile::toPuttyPrivateKey(k, 2, none, comment, out, log)) return false;
    XString again;
    again.appendUtf8(out.getString());
    _vmPublicKey k2;
    XString c2;
    return PuttyKeyFile::fromPuttyPrivateKey(again, none, k2, c2, log) && sameBlob(k, k2);
}

} // namespace sshkeyfilefuzz
