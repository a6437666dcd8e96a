// Properties that the SSH fuzz targets check (their seeds replay in the normal suite):
// readRawPacket over any byte stream (no cipher, and chacha20-poly1305 under a fixed key),
// the identification-line reader and KEXINIT negotiation, the key-exchange reply and group
// parsers, host-key and signature blobs, the reader's banner, global-request and disconnect
// parsers, and known-hosts text. None may crash; payloads stay within the packet limit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace sshfuzz {

struct Ref {
    velmora::SshTransport *t;
    Ref() : t(velmora::SshTransport::createNewSshTransport()) {}
    ~Ref() { t->decRefCount(); }
};

// First byte: 0 packets without cipher, 1 packets under chacha20-poly1305, 2 identification
// and KEXINIT. The rest is what the server sent.
inline bool checkPacketStream(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    const int mode = data[0] % 3;
    DataBuffer in;
    in.append(data + 1, (unsigned)(size - 1));
    DataBuffer out;
    Ref r;
    r.t->useMemoryPipe(&in, &out);
    LogNull log;
    SocketParams sp(nullptr);
    if (mode == 2) {
        r.t->sshNegotiateOnly(sp, log);
        return true;
    }
    if (mode == 1) {
        r.t->m_chosenCryptCS = r.t->m_chosenCryptSC = 13;
        for (int i = 0; i < 64; ++i)
            r.t->m_keyEncSC.appendChar((unsigned char)i);
        r.t->m_keyEncCS.append(r.t->m_keyEncSC);
        if (!r.t->installNewKeys(log))
            return false;
    }
    DataBuffer payload;
    for (int i = 0; i < 64; ++i) {
        if (!r.t->readRawPacket(payload, false, 0, sp, log))
            break;
        if (payload.getSize() > velmora::SshTransport::kMaxPacketLen)
            return false;
    }
    return true;
}

// First byte picks the parser; the rest is its input.
inline bool checkKexParsers(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    const int mode = data[0] % 9;
    DataBuffer in;
    in.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    Ref r;
    SshTransport &t = *r.t;
    switch (mode) {
    case 0: {
        int reason = 0;
        t.parseKexInit(in, reason, log);
        break;
    }
    case 1:
    case 2:
    case 3: {
        static const int kAlgs[] = {25519, 1256, 14};
        t.m_keyAlg = kAlgs[mode - 1];
        if (t.m_keyAlg == 14) {
            t.m_dh.useOakleyGroup(14, log);
            t.m_dh.create_E(32, log);
        } else if (t.m_keyAlg == 1256) {
            t.checkInitializePrng(log);
            velmora::StringBuffer c;
            c.append("secp256r1");
            t.m_ecdhKey.generateNewKey(c, t.m_prng, log);
        }
        if (t.parseKexReply(in, log)) {
            t.m_exchangeHash.append("0123456789abcdef0123456789abcdef", 32);
            for (int alg = 1; alg <= 8; ++alg) {
                t.m_hostKeyAlg = alg;
                t.verifyHostKey(log);
            }
        }
        break;
    }
    case 4: {
        t.m_gexMin = 2048;
        t.m_gexMax = 8192;
        in.prepend("\x1f", 1);
        t.loadGexGroup(in, log);
        break;
    }
    case 5: {
        XString a, b;
        SshTransport::parseBannerMsg(in, a, b, log);
        bool w = false;
        SshTransport::parseGlobalRequest(in, a, w, log);
        unsigned int code = 0;
        StringBuffer s;
        SshTransport::parseDisconnect(in, code, s, log);
        break;
    }
    case 6: {
        StringBuffer md5, sha;
        SshTransport::hostKeyFingerprints(in, md5, sha, log);
        break;
    }
    case 7: {
        StringBuffer text;
        text.appendN((const char *)in.getData2(), in.getSize());
        SshNameList types;
        DataBuffer blob;
        blob.append("key", 3);
        SshTransport::lookupKnownHosts(text, "127.0.0.1", 2222, blob, types, log);
        break;
    }
    default: {
        // Host-key and signature blobs: the first string of the input is the key blob, the
        // rest the signature blob.
        unsigned int pos = 0;
        DataBuffer key;
        if (!SshMessage::parseBinaryString(in, pos, key, log))
            break;
        t.m_hostKey.append(key);
        t.m_sigH.append(in.getData2() + pos, in.getSize() - pos);
        t.m_exchangeHash.append("0123456789abcdef0123456789abcdef", 32);
        for (int alg = 1; alg <= 8; ++alg) {
            t.m_hostKeyAlg = alg;
            t.verifyHostKey(log);
        }
        break;
    }
    }
    return true;
}

} // namespace sshfuzz
