// The TLS 1.3 key schedule on HKDF.
#include "tls/Tls13KeySchedule.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Hmac.h"

namespace velmora {

namespace {

// Serves as the default salt and as the zero input of stages that have no secret. Its 64 bytes
// match the largest hash that hashLength lets through.
const unsigned char kZeros[64] = {0};

} // namespace

// Returns 0 for an unsupported hash and for one longer than 64 bytes. The fixed 64-byte buffers in
// this class rely on that limit, and callers take 0 as failure.
unsigned int Tls13KeySchedule::hashLength(int hashId)
{
    if (!_vmHash::isSupported(hashId))
        return 0;
    const unsigned int n = _vmHash::hashLen(hashId);
    return n <= 64 ? n : 0;
}

bool Tls13KeySchedule::hkdfExtract(int hashId, const unsigned char *salt, unsigned int saltLen,
                                   const unsigned char *input, unsigned int inputLen, DataBuffer &out)
{
    out.secureClear();
    out.setSecure(true);
    const unsigned int hl = hashLength(hashId);
    if (hl == 0 || (!input && inputLen))
        return false;
    // HKDF replaces a missing salt with as many zero bytes as the hash is long.
    if (!salt || saltLen == 0) {
        salt = kZeros;
        saltLen = hl;
    }
    unsigned char prk[64];
    const bool ok = Hmac::doHMAC(input, (int)inputLen, salt, (int)saltLen, hashId, prk) && out.append(prk, hl);
    DataBuffer::secureZero(prk, sizeof(prk));
    return ok;
}

// Builds the output block by block: each block is the HMAC, keyed with prk, of the previous block,
// info and a counter that starts at 1. For 48 bytes from a 32-byte hash it takes 32 bytes from the
// first round and 16 from the second.
bool Tls13KeySchedule::hkdfExpand(int hashId, const unsigned char *prk, unsigned int prkLen,
                                  const unsigned char *info, unsigned int infoLen, unsigned char *out,
                                  unsigned int outLen)
{
    const unsigned int hl = hashLength(hashId);
    // The limit of 255 blocks keeps the counter within its single byte, so no counter value
    // repeats.
    if (hl == 0 || !out || outLen == 0 || outLen > 255 * hl || !prk || prkLen == 0 || (!info && infoLen))
        return false;
    unsigned char t[64];
    // tLen is 0 in the first round, as there is no previous block to feed in.
    unsigned int tLen = 0, done = 0;
    bool ok = true;
    for (unsigned int i = 1; ok && done < outLen; ++i) {
        const unsigned char counter = (unsigned char)i;
        const unsigned char *pieces[3] = {t, info, &counter};
        const unsigned int lens[3] = {tLen, infoLen, 1};
        ok = Hmac::doHMAC_pieces(pieces, lens, 3, prk, (int)prkLen, hashId, t);
        tLen = hl;
        const unsigned int take = outLen - done < hl ? outLen - done : hl;
        if (ok)
            memcpy(out + done, t, take);
        done += take;
    }
    DataBuffer::secureZero(t, sizeof(t));
    // A failure in a later round would leave earlier blocks in out, so the whole output is wiped.
    if (!ok)
        DataBuffer::secureZero(out, outLen);
    return ok;
}

bool Tls13KeySchedule::hkdfExpandLabel(int hashId, const DataBuffer &secret, const char *label,
                                       const unsigned char *context, unsigned int contextLen, unsigned int length,
                                       DataBuffer &out)
{
    out.secureClear();
    out.setSecure(true);
    if (!label || contextLen > 255 || length == 0 || length > 255 || (!context && contextLen))
        return false;
    const unsigned int labelLen = (unsigned int)strlen(label);
    if (6 + labelLen > 255)
        return false;
    // HkdfLabel: uint16 length, opaque label<7..255> = "tls13 " + label, opaque context<0..255>.
    unsigned char info[2 + 1 + 255 + 1 + 255];
    unsigned int n = 0;
    // For the label "key", 16 bytes of output and no context, info becomes 00 10, 09, the nine
    // characters "tls13 key" and 00, 13 bytes in all. The length is part of the input, so asking
    // for another length gives unrelated bytes and not a shorter or longer version of the same
    // ones.
    info[n++] = (unsigned char)(length >> 8);
    info[n++] = (unsigned char)length;
    info[n++] = (unsigned char)(6 + labelLen);
    memcpy(info + n, "tls13 ", 6);
    n += 6;
    memcpy(info + n, label, labelLen);
    n += labelLen;
    info[n++] = (unsigned char)contextLen;
    if (contextLen)
        memcpy(info + n, context, contextLen);
    n += contextLen;
    unsigned char buf[255];
    const bool ok = length <= sizeof(buf) &&
                    hkdfExpand(hashId, secret.getData2(), secret.getSize(), info, n, buf, length) &&
                    out.append(buf, length);
    DataBuffer::secureZero(info, sizeof(info));
    DataBuffer::secureZero(buf, sizeof(buf));
    if (!ok)
        out.secureClear();
    return ok;
}

bool Tls13KeySchedule::hashOf(int hashId, const unsigned char *data, unsigned int len, DataBuffer &out)
{
    return hashLength(hashId) != 0 && _vmHash::doHash(data, len, hashId, out);
}

bool Tls13KeySchedule::deriveSecret(int hashId, const DataBuffer &secret, const char *label,
                                    const DataBuffer *transcriptHash, DataBuffer &out)
{
    const unsigned int hl = hashLength(hashId);
    DataBuffer empty;
    // A null transcript hash means the hash of an empty message, as the "derived" and "res binder"
    // steps need. It is not the same as passing an empty buffer, which fails the size test below.
    if (!transcriptHash) {
        if (!hashOf(hashId, nullptr, 0, empty))
            return false;
        transcriptHash = &empty;
    }
    if (hl == 0 || transcriptHash->getSize() != hl)
        return false;
    return hkdfExpandLabel(hashId, secret, label, transcriptHash->getData2(), hl, hl, out);
}

bool Tls13KeySchedule::earlySecret(int hashId, DataBuffer &out)
{
    const unsigned int hl = hashLength(hashId);
    return hl != 0 && hkdfExtract(hashId, nullptr, 0, kZeros, hl, out);
}

// An empty PSK gives the same secret as earlySecret, the case of a handshake without a ticket.
bool Tls13KeySchedule::earlySecretFromPsk(int hashId, const DataBuffer &psk, DataBuffer &out)
{
    if (psk.getSize() == 0)
        return earlySecret(hashId, out);
    return hashLength(hashId) != 0 && hkdfExtract(hashId, nullptr, 0, psk.getData2(), psk.getSize(), out);
}

// The ticket's nonce is the context, so tickets from one connection get different PSKs when their
// nonces differ. The result is as long as the hash.
bool Tls13KeySchedule::resumptionPsk(int hashId, const DataBuffer &resumptionMaster, const DataBuffer &nonce,
                                     DataBuffer &out)
{
    const unsigned int hl = hashLength(hashId);
    return hl != 0 && resumptionMaster.getSize() == hl && nonce.getSize() <= 255 &&
           hkdfExpandLabel(hashId, resumptionMaster, "resumption", nonce.getData2(), nonce.getSize(), hl, out);
}

bool Tls13KeySchedule::pskBinder(int hashId, const DataBuffer &psk, const DataBuffer &transcriptHash, DataBuffer &out)
{
    DataBuffer early, binderKey;
    early.setSecure(true);
    binderKey.setSecure(true);
    // An empty PSK has to be refused here, since earlySecretFromPsk would accept it and produce a
    // binder that proves nothing. The binder is then computed like a Finished MAC, with the binder
    // key in place of a traffic secret.
    return psk.getSize() != 0 && earlySecretFromPsk(hashId, psk, early) &&
           deriveSecret(hashId, early, "res binder", nullptr, binderKey) &&
           finishedVerifyData(hashId, binderKey, transcriptHash, out);
}

// Moves from one stage secret to the next: the previous secret, put through "derived", becomes the
// salt, and input is the new key material. The handshake secret takes the shared secret as input;
// the master secret passes null and gets hl zero bytes.
bool Tls13KeySchedule::nextStageSecret(int hashId, const DataBuffer &previous, const DataBuffer *input,
                                       DataBuffer &out)
{
    const unsigned int hl = hashLength(hashId);
    DataBuffer derived;
    derived.setSecure(true);
    if (hl == 0 || previous.getSize() != hl || !deriveSecret(hashId, previous, "derived", nullptr, derived))
        return false;
    if (input && input->getSize())
        return hkdfExtract(hashId, derived.getData2(), hl, input->getData2(), input->getSize(), out);
    return hkdfExtract(hashId, derived.getData2(), hl, kZeros, hl, out);
}

// Key and IV come from the same secret under different labels. If the first step fails the second
// is not run and iv is left as it was, so neither may be used after false.
bool Tls13KeySchedule::trafficKeys(int hashId, const DataBuffer &trafficSecret, unsigned int keyLen,
                                   unsigned int ivLen, DataBuffer &key, DataBuffer &iv)
{
    return hkdfExpandLabel(hashId, trafficSecret, "key", nullptr, 0, keyLen, key) &&
           hkdfExpandLabel(hashId, trafficSecret, "iv", nullptr, 0, ivLen, iv);
}

bool Tls13KeySchedule::finishedVerifyData(int hashId, const DataBuffer &trafficSecret,
                                          const DataBuffer &transcriptHash, DataBuffer &out)
{
    out.secureClear();
    out.setSecure(true);
    const unsigned int hl = hashLength(hashId);
    DataBuffer fk;
    fk.setSecure(true);
    // The MAC key is derived from the traffic secret under its own label, so the secret itself is
    // not used as an HMAC key for the Finished.
    if (hl == 0 || transcriptHash.getSize() != hl ||
        !hkdfExpandLabel(hashId, trafficSecret, "finished", nullptr, 0, hl, fk))
        return false;
    unsigned char mac[64];
    const bool ok = Hmac::doHMAC(transcriptHash.getData2(), (int)hl, fk.getData2(), (int)hl, hashId, mac) &&
                    out.append(mac, hl);
    DataBuffer::secureZero(mac, sizeof(mac));
    return ok;
}

// Replaces the secret with its successor for a key update. The new value is computed in a separate
// buffer, so a failed derivation leaves the old secret intact. Keys and IVs already installed
// don't change; they have to be derived again from the new secret.
bool Tls13KeySchedule::updateTrafficSecret(int hashId, DataBuffer &trafficSecret)
{
    const unsigned int hl = hashLength(hashId);
    DataBuffer next;
    next.setSecure(true);
    if (hl == 0 || trafficSecret.getSize() != hl ||
        !hkdfExpandLabel(hashId, trafficSecret, "traffic upd", nullptr, 0, hl, next))
        return false;
    trafficSecret.secureClear();
    trafficSecret.setSecure(true);
    return trafficSecret.append(next);
}

} // namespace velmora
