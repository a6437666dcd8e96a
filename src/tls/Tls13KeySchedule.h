// The TLS 1.3 key schedule (RFC 8446 section 7) on HKDF (RFC 5869).
//
//   early secret      = HKDF-Extract(0, PSK), or HKDF-Extract(0, 0) without a pre-shared key
//   PSK of a ticket   = HKDF-Expand-Label(resumption master secret, "resumption", nonce, Hash.length)
//   binder            = HMAC(finished key of Derive-Secret(early, "res binder", ""),
//                            Hash(transcript + ClientHello up to the binders))
//   handshake secret  = HKDF-Extract(Derive-Secret(early, "derived", ""), (EC)DHE secret)
//   master secret     = HKDF-Extract(Derive-Secret(handshake, "derived", ""), 0)
//   traffic secrets   = Derive-Secret(stage secret, "c hs traffic" / "s hs traffic" /
//                       "c ap traffic" / "s ap traffic", transcript)
//   write key and IV  = HKDF-Expand-Label(traffic secret, "key" / "iv", "", length)
//   finished key      = HKDF-Expand-Label(traffic secret, "finished", "", Hash.length)
//   next secret       = HKDF-Expand-Label(traffic secret, "traffic upd", "", Hash.length)
//
// "0" is Hash.length zero bytes. The hash is the suite's (library ids: 7 SHA-256, 2 SHA-384).
// Every function is static; outputs are wiped buffers and every temporary is wiped.
#pragma once

#include "foundation/DataBuffer.h"

namespace velmora {

class LogBase;

class Tls13KeySchedule {
public:
    // The digest length of the hash (32 for SHA-256, 48 for SHA-384), 0 for an unknown id.
    static unsigned int hashLength(int hashId);

    // HKDF-Extract: HMAC(salt, input). A null or empty salt stands for Hash.length zero
    // bytes; out receives Hash.length bytes (emptied first).
    static bool hkdfExtract(int hashId, const unsigned char *salt, unsigned int saltLen, const unsigned char *input,
                            unsigned int inputLen, DataBuffer &out);
    // HKDF-Expand: T(i) = HMAC(prk, T(i-1) | info | i), truncated to outLen (1 to 255 * Hash.length).
    static bool hkdfExpand(int hashId, const unsigned char *prk, unsigned int prkLen, const unsigned char *info,
                           unsigned int infoLen, unsigned char *out, unsigned int outLen);
    // HKDF-Expand-Label: info = length (2 bytes), "tls13 " + label (1-byte length), context
    // (1-byte length). out receives length bytes (1 to 255; emptied first).
    static bool hkdfExpandLabel(int hashId, const DataBuffer &secret, const char *label, const unsigned char *context,
                                unsigned int contextLen, unsigned int length, DataBuffer &out);
    // Derive-Secret with a transcript hash already made (Hash.length bytes; null: Hash("")).
    static bool deriveSecret(int hashId, const DataBuffer &secret, const char *label, const DataBuffer *transcriptHash,
                             DataBuffer &out);
    // Hash of data into out (appended).
    static bool hashOf(int hashId, const unsigned char *data, unsigned int len, DataBuffer &out);

    // The stage secrets: the early secret from nothing; the next one (handshake or master)
    // from the previous one and the input key (null or empty: Hash.length zero bytes).
    static bool earlySecret(int hashId, DataBuffer &out);
    // The early secret of a pre-shared key (empty: the one without).
    static bool earlySecretFromPsk(int hashId, const DataBuffer &psk, DataBuffer &out);
    // The PSK a NewSessionTicket's nonce stands for (RFC 8446 section 4.6.1).
    static bool resumptionPsk(int hashId, const DataBuffer &resumptionMaster, const DataBuffer &nonce,
                              DataBuffer &out);
    // The binder of a resumption PSK over the hash of the partial ClientHello (RFC 8446 4.2.11.2).
    static bool pskBinder(int hashId, const DataBuffer &psk, const DataBuffer &transcriptHash, DataBuffer &out);
    static bool nextStageSecret(int hashId, const DataBuffer &previous, const DataBuffer *input, DataBuffer &out);
    // Write key and IV of a traffic secret.
    static bool trafficKeys(int hashId, const DataBuffer &trafficSecret, unsigned int keyLen, unsigned int ivLen,
                            DataBuffer &key, DataBuffer &iv);
    // The Finished verify data: HMAC(finished key of the traffic secret, transcript hash).
    static bool finishedVerifyData(int hashId, const DataBuffer &trafficSecret, const DataBuffer &transcriptHash,
                                   DataBuffer &out);
    // KeyUpdate: replaces the traffic secret by the next one.
    static bool updateTrafficSecret(int hashId, DataBuffer &trafficSecret);
};

} // namespace velmora
