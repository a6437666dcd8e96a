// Key exchange: Diffie-Hellman with fixed groups (RFC 4253 section 8, RFC 8268), group
// exchange (RFC 4419), ECDH on the NIST curves (RFC 5656) and Curve25519 (RFC 8731); the
// exchange hash, the key derivation (RFC 4253 section 7.2), NEWKEYS, and rekeying started by
// either side.
//
// State machine of one exchange (m_kexInProgress from this side's KEXINIT to the server's
// NEWKEYS):
//   idle --KEXINIT sent/received--> negotiating --request sent--> awaiting group (GEX only)
//        --init sent--> awaiting reply --reply verified, NEWKEYS sent--> awaiting NEWKEYS
//        --server NEWKEYS, keys installed--> idle
// Checks beyond the message formats: an all-zero X25519 secret, an ECDH point off the curve
// and f outside 1 < f < p-1 are refused; a group-exchange group outside the bounds asked for
// is refused (the bounds sent enter the hash); the host key of a rekey must be the first
// exchange's; a failed key derivation fails the exchange.
#include "ssh/SshTransport.h"

#include <string.h>

#include "crypto/Entropy.h"
#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "pubkey/Curve25519.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {
// m_keyAlg holds the key exchange method as a number, and these three predicates sort it into
// families. 25519 belongs to none of them and is compared directly wherever it matters. A new
// method number must be added to the right predicate, or runKexMethodStart ends with "Unexpected
// key exchange algorithm".
bool isDhFixed(int k) { return k == 1 || k == 14 || k == 14256 || k == 16512 || k == 18512; }
bool isGex(int k) { return k == 256 || k == 160; }
bool isEcdh(int k) { return k == 1256 || k == 1384 || k == 1521; }

// Maps m_kexHashAlg (1 to 4) to the ids that _vmHash::doHash takes, which are numbered
// differently: 1 is SHA-1 with id 1, 2 is SHA-256 with id 7, 3 is SHA-384 with id 2, 4 is SHA-512
// with id 3. Any other value falls back to SHA-1. The exchange hash and calculateKey both go
// through this, so they agree on the hash.
int kexHashId(int h)
{
    switch (h) {
    case 2: return 7;
    case 3: return 2;
    case 4: return 3;
    default: return 1;
    }
}

// Group-exchange bounds: at least 2048 bits asked for (RFC 8270), at most 8192.
const unsigned int kGexMin = 2048;
const unsigned int kGexMax = 8192;
} // namespace

// Derives two sizes from the client-to-server cipher and the exchange hash: numBits scales the
// private DH exponent in sendDhInit, and pbits is the group size asked for in a group exchange. It
// reads m_chosenCryptCS, m_kexHashAlg and m_keyAlg, so the negotiation must have finished before
// it is called.
void SshTransport::calcKeyExchangeNumBits(unsigned int &numBits, unsigned int &pbits)
{
    const int c = m_chosenCryptCS;
    const int h = m_kexHashAlg;
    if (c == 1 || c == 3 || c == 8 || c == 9) {
        numBits = h == 1 ? 160 : 256;
        pbits = h == 1 ? 2048 : 4096;
    } else if (c == 13) {
        // Both tables are indexed by m_kexHashAlg - 1, and a value outside 1 to 4 uses the first
        // column. With hash 3 this gives 384 and 16384, and the clamp below then brings the second
        // figure down to 8192.
        static const unsigned int nb[] = {160, 256, 384, 512};
        static const unsigned int pb[] = {2048, 4096, 16384, 65536};
        const int i = (h >= 1 && h <= 4) ? h - 1 : 0;
        numBits = nb[i];
        pbits = pb[i];
    } else if (c == 6) {
        numBits = h == 1 ? 160 : 192;
        pbits = 2048;
    } else {
        numBits = 128;
        pbits = 1024;
    }
    // The clamp keeps pbits within the bounds that sendGexRequest announces, so the preferred size
    // never lies outside its own minimum and maximum. The 1024 of the default branch becomes 2048,
    // and 65536 becomes 8192.
    if (pbits < kGexMin)
        pbits = kGexMin;
    if (pbits > kGexMax)
        pbits = kGexMax;
    // The fixed groups of RFC 8268 want exponents of twice the security level.
    if (m_keyAlg == 16512 || m_keyAlg == 18512)
        numBits = numBits < 512 ? 512 : numBits;
}

// Serves both ends of the ECDH exchange: sendEcDhInit generates the client key on this curve and
// parseKexReply loads the server's point on it. The two must name the same curve or no shared
// secret can be formed. Any m_keyAlg other than 1384 and 1521 gives P-256, so callers test isEcdh
// first.
const char *SshTransport::getEcDhCurveName()
{
    if (m_keyAlg == 1384)
        return "secp384r1";
    if (m_keyAlg == 1521)
        return "secp521r1";
    return "secp256r1";
}

// Seeds m_prng once per object with 32 bytes of system entropy. m_prngReady is set only after
// every step has succeeded, so a failed attempt is repeated in full by the next call. The seed is
// zeroed on both paths out.
bool SshTransport::checkInitializePrng(LogBase &log)
{
    if (m_prngReady)
        return true;
    unsigned char seed[32];
    if (!m_prng.prng_start(log) || !_vmEntropy::getEntropy(32, seed) || !m_prng.prng_addEntropy(seed, 32, log) ||
        !m_prng.prng_ready(log)) {
        memset(seed, 0, sizeof(seed));
        return false;
    }
    memset(seed, 0, sizeof(seed));
    m_prngReady = true;
    return true;
}

// ---------------------------------------------------------------- client values

bool SshTransport::sendDhInit(unsigned int msgNum, unsigned int numBits, const char *name, SocketParams &sp,
                              LogBase &log)
{
    LogContextExitor ctx(log, "sendDhInit");
    if (numBits < 1 || numBits > 10000) {
        log.LogError("Invalid number of bits for e.");
        log.LogDataUint32("numBits", numBits);
        return false;
    }
    // create_E works in the group that m_dh currently holds, so the group must be in place first:
    // through useOakleyGroup or useKnownPrime for the fixed methods, through replacePG in
    // loadGexGroup for group exchange. The resulting m_dh.m_e is both sent here and hashed later,
    // so nothing may regenerate it in between.
    if (!m_dh.create_E(numBits * 8, log))
        return false;
    DataBuffer msg;
    msg.appendChar((unsigned char)msgNum);
    if (!SshMessage::pack_bignum(m_dh.m_e, msg))
        return false;
    if (!sendMessage(name, nullptr, msg, sp, log)) {
        log.LogData("Error_Sending", name);
        return false;
    }
    if (log.m_verboseLogging)
        log.LogData("Sent", name);
    return true;
}

// The key pair is left in m_x25519Pub and m_x25519Priv until the reply arrives: parseKexReply
// needs the private half for the shared secret, and computeExchangeHash needs the public half
// exactly as it was sent.
bool SshTransport::sendCurve25519Init(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendCurve25519Init");
    unsigned char rnd[32];
    if (!VelmoraRand::randomBytes(32, rnd)) {
        log.LogError("Failed to generate 32 random bytes.");
        return false;
    }
    const bool ok = _vmCurve25519b::genKeyAgreePair(rnd, m_x25519Pub, m_x25519Priv, log);
    memset(rnd, 0, sizeof(rnd));
    if (!ok)
        return false;
    DataBuffer msg;
    msg.appendChar(30);
    SshMessage::pack_bytes(m_x25519Pub, 32, msg);
    return sendMessage("SSH2_MSG_KEX_ECDH_INIT", nullptr, msg, sp, log);
}

bool SshTransport::sendEcDhInit(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendEcDhInit");
    if (!checkInitializePrng(log)) {
        log.LogError("PRNG initialization failed.");
        return false;
    }
    StringBuffer curve;
    curve.append(getEcDhCurveName());
    if (!m_ecdhKey.generateNewKey(curve, m_prng, log)) {
        log.LogError("Failed to generate ECDH key.");
        return false;
    }
    // The encoded point is kept as bytes because the exchange hash covers the same encoding that
    // goes on the wire. Sending from m_ecdhClientPoint and hashing it later rules out a difference
    // between the two.
    m_ecdhClientPoint.clear();
    if (!m_ecdhKey.exportEccPoint(m_ecdhClientPoint, log)) {
        log.LogError("Failed to export ECDH public key.");
        return false;
    }
    DataBuffer msg;
    msg.appendChar(30);
    SshMessage::pack_db(m_ecdhClientPoint, msg);
    return sendMessage("SSH2_MSG_KEX_ECDH_INIT", nullptr, msg, sp, log);
}

// Asks the server for a group. The new form (message 34) carries minimum, preferred and maximum
// size; the old form (message 30) carries the preferred size alone. The form and the three numbers
// are stored before sending because loadGexGroup checks the answer against them and
// computeExchangeHash must hash exactly what was sent.
bool SshTransport::sendGexRequest(unsigned int pbits, SocketParams &sp, LogBase &log)
{
    DataBuffer msg;
    // The form is copied for this exchange, so a later change of m_useOldGexRequest, as for a
    // second attempt, cannot alter how the request already sent is hashed.
    m_gexOldForm = m_useOldGexRequest;
    m_gexMin = kGexMin;
    m_gexMax = kGexMax;
    m_gexN = pbits;
    if (m_gexOldForm) {
        msg.appendChar(30);
        SshMessage::pack_uint32(m_gexN, msg);
    } else {
        if (pbits < 1024 || pbits > 8192) {
            log.LogError("group bit size is out of range.");
            log.LogDataUint32("pbits", pbits);
            return false;
        }
        msg.appendChar(34);
        SshMessage::pack_uint32(m_gexMin, msg);
        SshMessage::pack_uint32(m_gexN, msg);
        SshMessage::pack_uint32(m_gexMax, msg);
    }
    if (log.m_verboseLogging) {
        log.LogInfo("Sending KEX_DH_GEX_REQUEST...");
        log.LogDataUint32("pbits", pbits);
    }
    if (!sendMessage("KEX_DH_GEX_REQUEST", nullptr, msg, sp, log)) {
        log.LogError("Error sending KEX_DH_GEX_REQUEST message to server");
        return false;
    }
    return true;
}

// Checks the prime and generator the server proposes and makes them the group of m_dh. It must run
// before sendDhInit, which computes the client's value in that group. Every check comes before
// replacePG, so a refused group never reaches m_dh.
bool SshTransport::loadGexGroup(DataBuffer &payload, LogBase &log)
{
    unsigned int pos = 1;
    VelmoraBignum p, g;
    if (msgType(payload) != 31 || !parseBignum(payload, pos, p, log) || !parseBignum(payload, pos, g, log)) {
        log.LogError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    const unsigned int bits = p.bitcount();
    // The old request form does not tell the server any bounds, so the client's own limits apply
    // to its answer. In either form a 1024-bit prime is refused and a 2048-bit one is accepted.
    const unsigned int lo = m_gexOldForm ? kGexMin : m_gexMin;
    const unsigned int hi = m_gexOldForm ? kGexMax : m_gexMax;
    if (bits < lo || bits > hi) {
        log.LogError("DH GEX group out of range");
        log.LogDataUint32("groupBits", bits);
        log.LogDataUint32("min", lo);
        log.LogDataUint32("max", hi);
        return false;
    }
    VelmoraBignum two;
    two.bignum_from_uint32(2);
    // g must lie in 2 .. p-2 (p odd, so p-1 is above 2 whenever g = p-1 is possible).
    if (VelmoraBignum::cmp(g, two) < 0 || VelmoraBignum::cmp(g, p) >= 0 || (p.getBignumByte(0) & 1) == 0) {
        log.LogError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    if (!m_dh.replacePG(p, g) || !m_dh.dhInit()) {
        log.LogError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    log.LogInfo("Received GEX Group.");
    return true;
}

// Starts the method chosen by the negotiation: the group request or the client's value.
bool SshTransport::runKexMethodStart(bool first, SocketParams &sp, LogBase &log)
{
    // The sizes are stored as members because in a rekey the rest of the exchange runs from later
    // packets: rekeyKexDhGexGroup reads m_rekexNumBits once the group has arrived, and finishReply
    // passes m_rekex_pbits on. The parameter "first" changes only log texts and message names
    // here, not the protocol.
    unsigned int numBits = 0, pbits = 0;
    calcKeyExchangeNumBits(numBits, pbits);
    m_rekexNumBits = numBits;
    m_rekex_pbits = pbits;
    m_awaitingGexGroup = false;
    log.updateLastJsonData("keyExchangeAlg", m_keyAlgName.getString());
    const char *dhName = first ? "SSH_MSG_KEXDH_INIT" : "SSH2_MSG_KEXDH_INIT";
    if (isDhFixed(m_keyAlg)) {
        // m_rekexReplyType is the message number accepted as the server's reply: 31 for fixed
        // groups, ECDH and Curve25519, 33 for group exchange. It also tells computeExchangeHash
        // whether the group parameters belong in the hash.
        m_rekexReplyType = 31;
        bool ok;
        if (m_keyAlg == 1) {
            log.LogInfo(first ? "Using Oakley Group 2." : "Using Oakley Group 2");
            ok = m_dh.useOakleyGroup(2, log);
        } else if (m_keyAlg == 16512) {
            ok = m_dh.useKnownPrime(6, log);
        } else if (m_keyAlg == 18512) {
            ok = m_dh.useKnownPrime(8, log);
        } else {
            log.LogInfo(first ? "Using Oakley Group 14." : "Using Oakley Group 14");
            ok = m_dh.useOakleyGroup(14, log);
        }
        return ok && sendDhInit(30, numBits, dhName, sp, log);
    }
    if (m_keyAlg == 25519) {
        if (log.m_verboseLogging)
            log.LogInfo("Using Curve25519.");
        m_rekexReplyType = 31;
        return sendCurve25519Init(sp, log);
    }
    if (isEcdh(m_keyAlg)) {
        if (log.m_verboseLogging)
            log.LogInfo("Using ECDH.");
        m_rekexReplyType = 31;
        return sendEcDhInit(sp, log);
    }
    if (isGex(m_keyAlg)) {
        log.LogInfo(first ? "Using GEX Group." : "Using GEX Group");
        m_rekexReplyType = 33;
        if (!sendGexRequest(pbits, sp, log))
            return false;
        // Message 31 has two meanings: the group in a group exchange, the reply in the other
        // methods. This flag tells them apart. It is set after the request has gone out and
        // cleared once the group has been loaded.
        m_awaitingGexGroup = true;
        return true;
    }
    log.LogError("Unexpected key exchange algorithm.");
    return false;
}

// ---------------------------------------------------------------- the server's reply

bool SshTransport::parseKexReply(DataBuffer &payload, LogBase &log)
{
    // Position 1 skips the message number. The reply has the same layout for types 31 and 33: the
    // host key blob, the server's public value, then the signature. The public value is an mpint
    // for the DH methods and a string for the curve methods.
    unsigned int pos = 1;
    // From here on m_hostKey holds an unverified key, even in a rekey where it held the accepted
    // one before. finishReply decides on it, and refuseRekeyHostKey puts the first key back when a
    // rekey presents another.
    m_hostKey.clear();
    m_sigH.clear();
    if (!SshMessage::parseBinaryString(payload, pos, m_hostKey, log)) {
        log.LogError("Failed to parse server host key.");
        return false;
    }
    if (m_keyAlg == 25519) {
        DataBuffer q;
        if (!SshMessage::parseBinaryString(payload, pos, q, log) || q.getSize() != 32) {
            log.LogError("Invalid server public key.");
            return false;
        }
        memcpy(m_x25519ServerPub, q.getData2(), 32);
        // RFC 8731 section 3: an all-zero shared secret must be refused.
        if (!_vmCurve25519b::genSharedSecret(m_x25519Priv, m_x25519ServerPub, m_x25519Secret, log)) {
            log.LogError("invalid elliptic curve value");
            log.LogError("The Curve25519 shared secret is all zero.");
            return false;
        }
    } else if (isEcdh(m_keyAlg)) {
        m_ecdhServerPoint.clear();
        if (!SshMessage::parseBinaryString(payload, pos, m_ecdhServerPoint, log) || m_ecdhServerPoint.getSize() == 0) {
            log.LogError("Invalid server public key.");
            return false;
        }
        // The server's bytes are loaded as a point on the curve the client used, and only then
        // combined with the client's private key. m_ecdhServerPoint keeps the received encoding,
        // since the hash must cover the bytes as the server sent them.
        _vmEccKey peer;
        if (!peer.loadSshPubKey(getEcDhCurveName(), m_ecdhServerPoint, log)) {
            log.LogError("invalid format");
            log.LogError("Failed to load SSH server's ECDH KEX public key.");
            return false;
        }
        if (!m_ecdhKey.sharedSecret(peer, m_ecdhSharedSecret, log)) {
            log.LogError("invalid elliptic curve value");
            log.LogError("Failed to generate the ECDH shared secret.");
            return false;
        }
    } else {
        if (!parseBignum(payload, pos, m_dhF, log)) {
            log.LogError("Failed to parse F.");
            return false;
        }
        // The values 0 and 1 are refused before the exponentiation because they would make K equal
        // to 0 or 1 whatever the private exponent is. The upper bound is left to find_K, whose
        // failure is reported as a value of p-1 or more.
        VelmoraBignum one;
        one.bignum_from_uint32(1);
        if (VelmoraBignum::cmp(m_dhF, one) <= 0) {
            log.LogError("invalid public DH value: <= 1");
            return false;
        }
        if (!m_dh.find_K(m_dhF, log)) {
            log.LogError("invalid public DH value: >= p-1");
            log.LogError("Failed to find K.");
            return false;
        }
    }
    if (!SshMessage::parseBinaryString(payload, pos, m_sigH, log) || m_sigH.getSize() == 0) {
        log.LogError("Failed to parse server host key.");
        return false;
    }
    return true;
}

// K as the mpint that the exchange hash and the key derivation use.
static bool sharedSecretMpint(SshTransport &t, DataBuffer &out)
{
    // Each method leaves its secret in a different member, and this picks the right one. As an
    // mpint the length follows the value: a 32-byte secret starting with 0x80 gets a leading zero
    // byte and takes 4 + 33 bytes, one starting with 0x7f takes 4 + 32. Both sides must encode it
    // alike or every derived key differs. The buffer is marked secure because it holds K.
    out.m_secure = true;
    out.secureClear();
    if (t.m_keyAlg == 25519)
        return SshMessage::pack_bignumBytes(t.m_x25519Secret, 32, out);
    if (t.m_keyAlg == 1256 || t.m_keyAlg == 1384 || t.m_keyAlg == 1521)
        return SshMessage::pack_bignumBytes(t.m_ecdhSharedSecret.getData2(), t.m_ecdhSharedSecret.getSize(), out);
    return SshMessage::pack_bignum(t.m_dh.m_k, out);
}

// Builds the string the server has signed: both version lines, both KEXINIT payloads, the host
// key, the method's public values and last K. Order and encoding are fixed by the protocol, and
// one byte of difference makes the signature check fail. Curve points are hashed as strings, DH
// values as mpints. parseKexReply must have succeeded first, as it supplies the host key, the
// server's value and the secret.
bool SshTransport::computeExchangeHash(unsigned int replyType, unsigned int pbits, LogBase &log)
{
    (void)pbits;
    DataBuffer h;
    h.m_secure = true;
    SshMessage::pack_sb(m_clientVersion, h);
    SshMessage::pack_sb(m_serverVersion, h);
    SshMessage::pack_db(m_clientKexInit, h);
    SshMessage::pack_db(m_serverKexInit, h);
    SshMessage::pack_db(m_hostKey, h);
    if (m_keyAlg == 25519) {
        SshMessage::pack_bytes(m_x25519Pub, 32, h);
        SshMessage::pack_bytes(m_x25519ServerPub, 32, h);
    } else if (isEcdh(m_keyAlg)) {
        SshMessage::pack_db(m_ecdhClientPoint, h);
        SshMessage::pack_db(m_ecdhServerPoint, h);
    } else {
        // A group exchange also hashes the request and the group. The new form gives min, n, max,
        // p, g, e, f; the old form gives n, p, g, e, f. For a request of 4096 bits the new form
        // therefore starts with 2048, 4096, 8192.
        if (replyType == 33) {
            if (!m_gexOldForm)
                SshMessage::pack_uint32(m_gexMin, h);
            SshMessage::pack_uint32(m_gexN, h);
            if (!m_gexOldForm)
                SshMessage::pack_uint32(m_gexMax, h);
            SshMessage::pack_bignum(m_dh.m_p, h);
            SshMessage::pack_bignum(m_dh.m_g, h);
        }
        SshMessage::pack_bignum(m_dh.m_e, h);
        SshMessage::pack_bignum(m_dhF, h);
    }
    DataBuffer k;
    if (!sharedSecretMpint(*this, k) || !h.append(k))
        return false;
    const int id = kexHashId(m_kexHashAlg);
    static const char *const kNames[] = {"Using SHA-1 for Key Exchange Hash", "Using SHA256 for Key Exchange Hash",
                                         "Using SHA384 for Key Exchange Hash", "Using SHA512 for Key Exchange Hash"};
    if (log.m_verboseLogging)
        log.LogInfo(kNames[(m_kexHashAlg >= 1 && m_kexHashAlg <= 4) ? m_kexHashAlg - 1 : 0]);
    // The previous exchange's hash is dropped first, so that m_exchangeHash holds this exchange's
    // value alone. The session id is a separate copy and stays unchanged.
    m_exchangeHash.clear();
    return _vmHash::doHash(h.getData2(), h.getSize(), id, m_exchangeHash);
}

// Derives one key of "size" bytes: HASH(K, H, letter, session id) gives the first block, and each
// further block is HASH(K, H, all output so far). The letter separates the six keys made from the
// same secret. A size of zero or less gives an empty key and counts as success, which suits
// algorithms that need no such value.
bool SshTransport::calculateKey(int size, unsigned char letter, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "calculateKey");
    out.m_secure = true;
    out.secureClear();
    if (size <= 0)
        return true;
    DataBuffer k;
    if (!sharedSecretMpint(*this, k))
        return false;
    const int id = kexHashId(m_kexHashAlg);
    DataBuffer in;
    in.m_secure = true;
    in.append(k);
    in.append(m_exchangeHash);
    in.appendChar(letter);
    in.append(m_sessionId);
    if (!_vmHash::doHash(in.getData2(), in.getSize(), id, out))
        return false;
    // The loop relies on doHash adding each block to the end of out. For 32 bytes with SHA-1 the
    // first hash gives 20, one pass makes 40, and the surplus 8 bytes are cut off below. The limit
    // of eight blocks in total ends the loop if a size is too large for the hash.
    for (int blocks = 1; (int)out.getSize() < size; ++blocks) {
        if (blocks >= 8) {
            log.LogError("Failed to calculate key.");
            return false;
        }
        in.secureClear();
        in.append(k);
        in.append(m_exchangeHash);
        in.append(out);
        if (!_vmHash::doHash(in.getData2(), in.getSize(), id, out))
            return false;
    }
    out.shorten(out.getSize() - (unsigned)size);
    return true;
}

bool SshTransport::calculateKeys(LogBase &log)
{
    // The letters are fixed by the protocol: A and B are the IVs, C and D the encryption keys, E
    // and F the MAC keys, client to server first in each pair. Swapping two of them would leave
    // the sides with different keys. The first failure stops the chain.
    int ivCS, ivSC, keyCS, keySC, macCS, macSC;
    getKeySizes(ivCS, ivSC, keyCS, keySC, macCS, macSC);
    const bool ok = calculateKey(ivCS, 'A', m_keyIvCS, log) && calculateKey(ivSC, 'B', m_keyIvSC, log) &&
                    calculateKey(keyCS, 'C', m_keyEncCS, log) && calculateKey(keySC, 'D', m_keyEncSC, log) &&
                    calculateKey(macCS, 'E', m_keyMacCS, log) && calculateKey(macSC, 'F', m_keyMacSC, log);
    if (!ok)
        log.LogError("Failed to calculate keys.");
    return ok;
}

// Verifies the reply just parsed, derives the keys and sends NEWKEYS.
static bool finishReply(SshTransport &t, bool first, SocketParams &sp, LogBase &log)
{
    // The order matters: the hash has to exist before the signature over it can be checked, the
    // signature before the key is compared with known hosts or with the first key, and the keys
    // must be derived before NEWKEYS commits this side to them.
    if (!t.computeExchangeHash(t.m_rekexReplyType, t.m_rekex_pbits, log))
        return false;
    // The session id is the exchange hash of the first exchange and stays the same for the
    // connection. Later exchanges mix it into their keys through calculateKey, so a rekey must not
    // replace it.
    if (first && t.m_sessionId.getSize() == 0)
        t.m_sessionId.append(t.m_exchangeHash);
    if (!t.verifyHostKey(log)) {
        // Marks failures of verifyHostKey apart from a known-hosts refusal. runFirstKeyExchange
        // uses the flag to ask for another group-exchange attempt, which would be pointless for a
        // host key that was refused by policy.
        t.m_hostKeySigFailed = true;
        return false;
    }
    if (first) {
        if (!t.checkKnownHosts(log))
            return false;
        // Only a key that passed both the signature check and the known-hosts decision becomes the
        // reference for rekeys. In a rekey the comparison is by exact blob, so even another key
        // listed for the same host is refused.
        t.m_firstHostKey.clear();
        t.m_firstHostKey.append(t.m_hostKey);
    } else if (!t.m_hostKey.equals(t.m_firstHostKey)) {
        log.LogError("The server presented a different host key in a key re-exchange.");
        t.refuseRekeyHostKey(log);
        return false;
    }
    if (!t.calculateKeys(log))
        return false;
    log.LogInfo("[SSH] Sending newkeys to server...");
    DataBuffer nk;
    nk.appendChar(21);
    if (!t.sendMessage("NEWKEYS", nullptr, nk, sp, log)) {
        log.LogError("Error sending newkeys to server");
        return false;
    }
    log.LogInfo("Expecting newkeys from server...");
    return true;
}

bool SshTransport::readNextPayload(DataBuffer &payload, const char *ctxName, unsigned int &type, SocketParams &sp,
                                   LogBase &log)
{
    // Empty payloads are skipped, so msgType below has at least one byte to read and callers never
    // see an empty message.
    do {
        if (!readRawPacket(payload, false, 0, sp, log)) {
            sp.logSocketResults(ctxName, log);
            TimeoutReason::logIfTimedOut(sp, log, idleWaitMs(), "the server's key exchange message", m_idleTimeoutName);
            return false;
        }
    } while (payload.getSize() == 0);
    type = msgType(payload);
    char nb[16];
    toSessionLog("TRAN< ", msgTypeName((int)type, nb, sizeof(nb)), "\r\n");
    return true;
}

// Reads the next key-exchange packet of the first exchange: IGNORE and DEBUG are skipped
// (refused under strict key exchange), anything else but key-exchange messages is fatal.
bool SshTransport::readKexMessage(DataBuffer &payload, const char *ctxName, SocketParams &sp, LogBase &log)
{
    for (;;) {
        unsigned int t = 0;
        if (!readNextPayload(payload, ctxName, t, sp, log))
            return false;
        if (t == 1) {
            noteDisconnect(payload, sp, log);
            return false;
        }
        if (t == 2 || t == 4) {
            // Strict key exchange allows no optional messages before the first NEWKEYS, because
            // extra unauthenticated packets would shift the sequence numbers. Without it, or later
            // on, they are harmless here and skipped.
            if (m_strictKex && !m_gotFirstNewKeys) {
                log.LogError("strict KEX violation: unexpected message during the initial key exchange");
                sp.m_fatalError = true;
                return false;
            }
            if (log.m_verboseLogging)
                log.LogInfo("Received IGNORE while waiting for KEX init response.");
            continue;
        }
        // The flag covers a single packet, so it is cleared on the first match; the next method
        // message is the real one. Numbers 30 to 49 are those specific to the exchange method, so
        // a NEWKEYS (21) would not be swallowed.
        if (m_skipGuessedPacket && t >= 30 && t <= 49) {
            // The server guessed the method wrongly: its guessed packet is dropped.
            m_skipGuessedPacket = false;
            log.LogInfo("Ignoring the server's guessed key exchange packet.");
            continue;
        }
        if (t < 20 || t > 49) {
            log.LogError("Unexpected message received during the key exchange.");
            log.LogDataUint32("msgType", t);
            if (m_strictKex)
                log.LogError("strict KEX violation: unexpected message during the initial key exchange");
            sp.m_fatalError = true;
            return false;
        }
        return true;
    }
}

// Runs the whole first exchange in a blocking way, after the KEXINITs have been negotiated: client
// value, group if needed, reply, verification, NEWKEYS. retryGex is not set on every path, so the
// caller must initialise it; true tells the caller that another attempt may help.
bool SshTransport::runFirstKeyExchange(bool &retryGex, SocketParams &sp, LogBase &log)
{
    unsigned int numBits = 0, pbits = 0;
    calcKeyExchangeNumBits(numBits, pbits);
    if (log.m_verboseLogging) {
        log.LogDataUint32("numBits", numBits);
        log.LogDataUint32("pbits", pbits);
    }
    if (!runKexMethodStart(true, sp, log))
        return false;
    DataBuffer payload;
    if (m_awaitingGexGroup) {
        if (!readKexMessage(payload, "sshDhGex", sp, log)) {
            log.LogError("Failed to read KEX_DH_GEX_REQUEST response");
            // A fatal error, such as a strict key exchange violation, rules out a retry. Any other
            // failed read leaves it open, since a server may not understand the request form that
            // was used.
            retryGex = !sp.m_fatalError;
            return false;
        }
        if (msgType(payload) != 31) {
            log.LogError("Unexpected message received.  Expected KEX_DH_GEX_GROUP/KEXDH_REPLY.");
            log.LogDataUint32("msgType", msgType(payload));
            retryGex = true;
            return false;
        }
        if (!loadGexGroup(payload, log))
            return false;
        m_awaitingGexGroup = false;
        if (!sendDhInit(32, numBits, "SSH2_MSG_KEX_DH_GEX_INIT", sp, log))
            return false;
    }
    if (!readKexMessage(payload, "sshKexInitResponse", sp, log)) {
        if (sp.m_closed)
            m_lostConnectionDuringKex = true;
        log.LogError("Failed to read KEX init response");
        retryGex = !sp.m_fatalError;
        return false;
    }
    if (msgType(payload) != m_rekexReplyType) {
        char a[16], b[16];
        log.LogError("Unexpected message received.");
        log.LogData("expected", msgTypeName((int)m_rekexReplyType, a, sizeof(a)));
        log.LogData("msgType", msgTypeName((int)msgType(payload), b, sizeof(b)));
        return false;
    }
    if (!parseKexReply(payload, log))
        return false;
    // Cleared just before finishReply so that the test below sees this exchange's result and not
    // one left by an earlier attempt.
    m_hostKeySigFailed = false;
    if (!finishReply(*this, true, sp, log)) {
        // A group-exchange server that hashes the other request form fails the signature:
        // the set-up tries once more with that form.
        if (m_hostKeySigFailed && isGex(m_keyAlg))
            retryGex = true;
        return false;
    }
    for (;;) {
        if (!readKexMessage(payload, "sshNewKeys", sp, log)) {
            log.LogError("Failed to read newkeys response");
            return false;
        }
        if (msgType(payload) == 21)
            break;
        log.LogError("Expected newkeys message");
        log.LogDataUint32("received", msgType(payload));
        return false;
    }
    // The first exchange ends through the same function as a rekey, so key installation, counters
    // and state flags are handled in one place. The read parameters are a mere placeholder, as
    // rekeyNewKeys does not use them.
    SshReadParams rp;
    return rekeyNewKeys(payload, rp, sp, log);
}

// ---------------------------------------------------------------- rekeying

bool SshTransport::rekeyStart(DataBuffer &payload, SshReadParams &, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyStart");
    m_isRekey = true;
    m_awaitingGexGroup = false;
    if (m_serverInitiatedKex && !sendKexInit(sp, log))
        return false;
    int reason = 0;
    if (!parseKexInit(payload, reason, log)) {
        log.LogError("Failed to parse KEX_INIT");
        return false;
    }
    if (!runKexMethodStart(false, sp, log))
        return false;
    if (log.m_verboseLogging) {
        log.LogDataUint32("numBits", m_rekexNumBits);
        log.LogDataUint32("pbits", m_rekex_pbits);
        log.LogDataLong("m_keyAlg", m_keyAlg);
    }
    log.LogInfo("rekey procedure successfully started...");
    return true;
}

bool SshTransport::rekeyKexDhGexGroup(DataBuffer &payload, SshReadParams &, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyKexDhGexGroup");
    // A group is accepted once per request. The flag is cleared after loading, so a second group
    // message cannot replace the group while the client's value is already on its way.
    if (!m_awaitingGexGroup) {
        log.LogError("Received unsolicited KEX_DH_GEX_GROUP.");
        return false;
    }
    if (!loadGexGroup(payload, log))
        return false;
    m_awaitingGexGroup = false;
    return sendDhInit(32, m_rekexNumBits, "SSH2_MSG_KEX_DH_GEX_INIT", sp, log);
}

bool SshTransport::rekeyKexDhReply(DataBuffer &payload, SshReadParams &, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyKexDhReply");
    // In a group exchange a second message 31, arriving after the group was loaded, ends up here
    // and fails, because the expected type is 33.
    if (!m_kexInProgress || msgType(payload) != m_rekexReplyType) {
        log.LogError("Unexpected key exchange reply.");
        return false;
    }
    return parseKexReply(payload, log) && finishReply(*this, false, sp, log);
}

// Completes an exchange on the server's NEWKEYS: the new keys are installed first, and the state
// changes only if that worked. Clearing m_kexInProgress is what lets the loop in
// finishKexBeforeSend end.
bool SshTransport::rekeyNewKeys(DataBuffer &, SshReadParams &, SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyNewKeys");
    if (!m_kexInProgress) {
        log.LogError("Unexpected NEWKEYS.");
        return false;
    }
    toSessionLog("TRAN* ", "SSH Key Exchange Success.", "\r\n");
    log.LogInfo("SSH Key Exchange Success.");
    if (!installNewKeys(log))
        return false;
    // Strict key exchange restarts the receive sequence number after every NEWKEYS, not just the
    // first. The MAC and some ciphers depend on that number, so both sides must restart at the
    // same packet.
    if (m_strictKex)
        m_inSeqNum = 0;
    // From here on readKexMessage tolerates IGNORE and DEBUG again, and maybeStartVolumeRekey may
    // act. The counters restart at zero because the limits apply to the amount of data under one
    // set of keys.
    m_gotFirstNewKeys = true;
    m_kexInProgress = false;
    ++m_numKex;
    m_outPacketsSinceKex = m_inPacketsSinceKex = 0;
    m_outBytesSinceKex = m_inBytesSinceKex = 0;
    return true;
}

// Called once the user is authenticated. With delayed compression both directions switch from
// plain to zlib at this point, each only if it was negotiated, and both streams start fresh.
// Without it only m_userAuthDone changes. The lock keeps other users of the object from seeing a
// half-made switch.
void SshTransport::startDelayedCompression(LogBase &log)
{
    CritSecExitor cs(this);
    m_userAuthDone = true;
    if (!m_delayedCompression)
        return;
    m_compOut = m_chosenCompCS ? 1 : 0;
    m_compIn = m_chosenCompSC ? 1 : 0;
    m_compressorMustStart = m_decompressorMustStart = true;
    m_storedBlocksLeft = 0;
    log.LogInfo(m_compOut ? "Outgoing compression is now zlib." : "No outgoing compression.");
    log.LogInfo(m_compIn ? "Incoming compression is now zlib." : "No incoming compression.");
}

// Performs a rekey and returns when it is complete. If an exchange is already running, whoever
// started it, no second KEXINIT is sent; that exchange is finished instead, and its new keys serve
// the purpose.
bool SshTransport::reKey(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "reKey");
    sp.initFlags();
    if (m_kexInProgress)
        return finishKexBeforeSend(sp, log);
    m_serverInitiatedKex = false;
    if (!sendKexInit(sp, log))
        return false;
    return finishKexBeforeSend(sp, log);
}

// Sends a KEXINIT when any of the four counters, packets or bytes in either direction, has reached
// its limit. It returns without waiting for the exchange to finish, and true also means that
// nothing was due. Before the first NEWKEYS, or during an exchange, it does nothing.
bool SshTransport::maybeStartVolumeRekey(SocketParams &sp, LogBase &log)
{
    if (m_kexInProgress || !m_gotFirstNewKeys)
        return true;
    if (m_outPacketsSinceKex < m_rekeyPacketLimit && m_inPacketsSinceKex < m_rekeyPacketLimit &&
        m_outBytesSinceKex < m_rekeyByteLimit && m_inBytesSinceKex < m_rekeyByteLimit)
        return true;
    log.LogInfo("Starting a key re-exchange: the data limit of the current keys is reached.");
    m_serverInitiatedKex = false;
    return sendKexInit(sp, log);
}

// Reads until the running exchange completes; messages that are not part of it wait in the
// deferred queue for the next read.
bool SshTransport::finishKexBeforeSend(SocketParams &sp, LogBase &log)
{
    SshReadParams rp;
    DataBuffer payload;
    while (m_kexInProgress) {
        if (!readRawPacket(payload, false, 0, sp, log)) {
            log.LogError("Error reading channel response.");
            TimeoutReason::logIfTimedOut(sp, log, idleWaitMs(), "the server's key exchange message", m_idleTimeoutName);
            return false;
        }
        if (payload.getSize() == 0)
            continue;
        const unsigned int t = msgType(payload);
        bool ok = true;
        switch (t) {
        case 20:
            // Our KEXINIT is out; this is the server's answer to it.
            ok = rekeyStart(payload, rp, sp, log);
            break;
        case 31:
            // The flag decides between the two meanings of message 31 described at
            // runKexMethodStart; rekeyKexDhReply then still checks the type against the expected
            // one.
            ok = m_awaitingGexGroup ? rekeyKexDhGexGroup(payload, rp, sp, log) : rekeyKexDhReply(payload, rp, sp, log);
            break;
        case 33: ok = rekeyKexDhReply(payload, rp, sp, log); break;
        case 21:
            ok = rekeyNewKeys(payload, rp, sp, log);
            // Back to the resting value: a KEXINIT that arrives unasked after this comes from the
            // server, and rekeyStart must then answer with one of its own. Paths that start an
            // exchange themselves set it to false first.
            m_serverInitiatedKex = true;
            break;
        case 2:
        case 4: break;
        case 3:
            // sshd answers a KEXINIT before authentication with UNIMPLEMENTED.
            log.LogError("The server refused the key re-exchange (UNIMPLEMENTED).");
            return false;
        case 1: noteDisconnect(payload, sp, log); return false;
        default:
            if (t >= 20 && t <= 49) {
                log.LogError("Unexpected key exchange message.");
                return false;
            }
            // Channel data may still arrive while an exchange runs, since the server can have sent
            // it before seeing the KEXINIT. It is kept in arrival order instead of being dropped,
            // and a full queue fails the exchange.
            ok = pushDeferred(payload);
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Stores each payload with a 4-byte length in front, so a 10-byte message takes 14 bytes;
// popDeferred depends on that layout. The size is tested before adding, so the queue can pass 64
// MiB by one message.
bool SshTransport::pushDeferred(const DataBuffer &payload)
{
    if (m_deferredIn.getSize() > 64u * 1024 * 1024)
        return false;
    return SshMessage::pack_db(payload, m_deferredIn);
}

// Takes the oldest message off the front, so messages come out in the order they arrived. False
// means the queue is empty, and payload is then left as it was.
bool SshTransport::popDeferred(DataBuffer &payload)
{
    if (m_deferredIn.getSize() == 0)
        return false;
    unsigned int pos = 0, n = 0;
    SshMessage::parseUint32(m_deferredIn, pos, n);
    payload.clear();
    payload.append(m_deferredIn.getData2() + 4, n);
    m_deferredIn.removeChunk(0, (int)(4 + n));
    return true;
}

} // namespace velmora
