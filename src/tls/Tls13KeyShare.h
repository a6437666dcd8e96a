// TLS 1.3 key shares (RFC 8446 section 4.2.8) for the groups the client offers in
// supported_groups: x25519 (29), secp256r1 (23), secp384r1 (24) and secp521r1 (25).
//
// An X25519 share is the 32-byte public value; an ECDHE share is the uncompressed point
// (65, 97 or 133 bytes). The shared secret is the 32-byte X25519 result (all zero refused)
// or the x coordinate of the ECDH point, padded to the field size; the server's point must
// lie on the curve.
//
// Tls13TestSeam lets a test fix the hello random and the private keys, so that a handshake
// can be reproduced from a published trace; without it everything comes from the random
// source.
#pragma once

#include "foundation/DataBuffer.h"

namespace velmora {

class LogBase;
class _vmEccKey;

struct Tls13TestSeam {
    DataBuffer m_clientRandom;     // 32 bytes, or empty for a fresh random
    DataBuffer m_privateKey;       // the first share's private key (X25519 scalar or EC scalar)
    DataBuffer m_privateKey2;      // the share made after a HelloRetryRequest
    // A published trace's ClientHello messages (type and length included) sent in place of
    // the ones built (the shares are still made from the keys above); empty: the built one.
    DataBuffer m_clientHello;
    DataBuffer m_clientHello2;
    // The age in ms a ticket offer states (before the age add); negative: its real age.
    long long m_ticketAgeMs = -1;
};

class Tls13KeyShare {
public:
    // True for the four groups above.
    static bool isSupportedGroup(unsigned int group);
    // "x25519", "secp256r1", "secp384r1", "secp521r1", or null.
    static const char *groupName(unsigned int group);
    // Length of a share of the group (0 for an unsupported group).
    static unsigned int shareLength(unsigned int group);

    // A new key pair of the group: the X25519 private key goes to x25519Private, an EC key
    // replaces *ecKey (the old one deleted); the public share goes to pub. privateKey, when
    // given and not empty, is used instead of fresh random bytes.
    static bool makeShare(unsigned int group, const DataBuffer *privateKey, DataBuffer &x25519Private,
                          _vmEccKey *&ecKey, DataBuffer &pub, LogBase &log);
    // The shared secret with the server's share (into out, a wiped buffer).
    static bool sharedSecret(unsigned int group, const DataBuffer &x25519Private, _vmEccKey *ecKey,
                             const unsigned char *peer, unsigned int peerLen, DataBuffer &out, LogBase &log);
};

} // namespace velmora
