// Rsa2 encryption and decryption: PKCS#1 v1.5 (block type 2) and OAEP around the raw RSA
// primitive, with the 4-byte-group byte order some callers write, and the two conveniences
// that take the key as DER.
//
// Decryption keeps to one rule: a padding failure is reported by one error of its own,
// whatever is wrong with the block, and the decrypted block never reaches the log (it is the
// plaintext, or an oracle for it).
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace velmora {

// Turns the numeric hash id into its name first, so the log shows which algorithm is meant rather
// than a bare number.
static void logHashName(LogBase &log, const char *name, int hashId)
{
    StringBuffer s;
    _vmHash::hashName(hashId, s);
    log.LogData(name, s.getString());
}

// Pads the message to a block sized by the modulus, then runs the public operation over it. A
// padding value of 2 selects OAEP and any other value PKCS#1 v1.5; the label and the two hash ids
// matter for OAEP alone. The ciphertext is appended to `out` in the last step, so a failure before
// that leaves `out` as it was.
bool Rsa2::padAndEncrypt(const unsigned char *msg, unsigned msgLen, const unsigned char *label, unsigned labelLen,
                         int oaepHash, int mgfHash, int padding, rsa_key &key, int keyChoice, bool bigEndian,
                         DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "padAndEncrypt");
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    if (log.m_verboseLogging) {
        log.LogDataLong("modulus_bitlen", (long)modBits);
        log.LogDataBool("bigEndian", bigEndian);
    }
    DataBuffer block;
    // The encoded block contains the plaintext, so its buffer is marked secret before anything is
    // written to it.
    block.m_secure = true;
    if (padding == 2) {
        if (log.m_verboseLogging) log.LogData("padding", "OAEP");
        if (!Pkcs1::oaep_encode(msg, msgLen, label, labelLen, modBits, oaepHash, mgfHash, block, log)) return false;
    } else {
        if (log.m_verboseLogging) log.LogData("padding", "PKCS 1.5");
        // Type 2 padding takes at least 11 bytes of the block, so a 2048-bit key (256 bytes) has
        // room for at most 245 message bytes.
        if (!Pkcs1::v1_5_encode(msg, msgLen, 2, modBits, block, log)) return false;
    }
    DataBuffer result;
    const unsigned k = key.get_ModulusByteLen();
    bool ok = exptmod(block.getData2(), block.getSize(), keyChoice, key, true, result, log);
    // An RSA ciphertext is a fixed k bytes, leading zeros included, so a result of another length
    // is refused just like a failed exponentiation. For a 2048-bit modulus k is (2048 + 7) / 8 =
    // 256.
    if (!ok || result.getSize() != k) {
        log.LogError("Output of RSA encryption not equal to modulus size.");
        log.LogDataUint32("modulus_bytelen", k);
        log.LogDataUint32("InLength", block.getSize());
        log.LogDataUint32("OutputLength", result.getSize());
        return false;
    }
    // The swap reverses the bytes within each 4-byte group (01 02 03 04 becomes 04 03 02 01); it
    // does not reverse the whole block. decryptAndUnpad applies the same swap before its
    // exponentiation, which undoes this one.
    if (!bigEndian) {
        if (log.m_verboseLogging) log.LogInfo("Byte swapping from big-endian to little-endian");
        result.byteSwap4321();
    }
    return out.append(result);
}

// Brings the ciphertext to exactly k big-endian bytes, runs the private operation, and then either
// hands back the bare result (`raw`) or restores the full block and removes the padding. Plaintext
// is appended to `out` only once the padding has been accepted.
bool Rsa2::decryptAndUnpad(const unsigned char *ct, unsigned ctLen, const unsigned char *label, unsigned labelLen,
                           int oaepHash, int mgfHash, int padding, bool raw, rsa_key &key, int keyChoice,
                           bool bigEndian, bool &flag, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "decryptAndUnpad");
    // No ciphertext is no message: RSA decryption always takes a block of the modulus' size.
    if (!ct || ctLen == 0) {
        log.LogError("Nothing to RSA decrypt.");
        return false;
    }
    // This runs before `raw` is looked at, so a caller that wants the bare block must still pass 1
    // or 2.
    if (padding != 1 && padding != 2) {
        log.LogError("Invalid padding selection.");
        log.LogDataLong("padding", padding);
        return false;
    }
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    const unsigned k = key.get_ModulusByteLen();
    if (log.m_verboseLogging) {
        log.LogDataLong("modulus_bitlen", (long)modBits);
        log.LogDataBool("bigEndian", bigEndian);
    }
    // A ciphertext that lost one or two leading zero bytes is taken as if they were there.
    DataBuffer input;
    // With k = 256, an input of 254 bytes gets two zeros in front and one of 255 gets one, while
    // 253 bytes gets none and fails the size check below. The additions avoid a subtraction that
    // would wrap when ctLen is larger than k.
    if (ctLen + 2 == k || ctLen + 1 == k) {
        for (unsigned i = ctLen; i < k; ++i) input.appendChar(0);
    }
    input.append(ct, ctLen);
    if (input.getSize() != k) {
        log.LogError("Input length not equal to modulus length");
        log.LogDataUint32("ModulusLen", k);
        log.LogDataUint32("InputLen", ctLen);
        return false;
    }
    // Must come before the exponentiation, which reads its input as a big-endian number.
    if (!bigEndian) {
        if (log.m_verboseLogging) log.LogInfo("Byte swapping from big-endian to little-endian");
        input.byteSwap4321();
    }
    DataBuffer block;
    block.m_secure = true;
    if (!exptmod(input.getData2(), input.getSize(), keyChoice, key, false, block, log)) return false;
    // The raw result goes out as exptmod left it, without the zero fill below, so it can be
    // shorter than k bytes.
    if (raw) return out.append(block);

    // The block as k bytes (the integer conversion drops leading zeros).
    DataBuffer full;
    full.m_secure = true;
    // Both paddings start with a zero byte, so a valid block comes back at least one byte short:
    // for k = 256, 255 bytes arrive and one zero is put back. The decoders find their fields by
    // position and need it there.
    for (unsigned i = block.getSize(); i < k; ++i) full.appendChar(0);
    full.append(block);
    block.secureClear();

    if (padding == 2) {
        if (log.m_verboseLogging) log.LogData("padding", "OAEP");
        // The padding checks write nothing: their one verdict is logged below.
        LogNull quiet;
        DataBuffer msg;
        msg.m_secure = true;
        bool ok = Pkcs1::oaep_decode(full.getData2(), full.getSize(), label, labelLen, modBits, oaepHash, mgfHash,
                                     msg, quiet);
        // When the caller's hash pair fails, the pairs formed from these four ids are tried in
        // turn, so a message made with other hashes than those named can still be opened. That is
        // up to 16 further attempts, or 15 when the caller's pair is itself among them.
        static const int kTry[] = {7, 1, 3, 2};
        for (int hi = 0; !ok && hi < 4; ++hi) {
            for (int mi = 0; !ok && mi < 4; ++mi) {
                // This pair was already tried before the loops.
                if (kTry[hi] == oaepHash && kTry[mi] == mgfHash) continue;
                if (log.m_verboseLogging) {
                    logHashName(log, "try_oaepHash", kTry[hi]);
                    logHashName(log, "try_oaepMgfHash", kTry[mi]);
                }
                // Wipes anything the failed attempt may have left, so it cannot mix with the next
                // result.
                msg.secureClear();
                ok = Pkcs1::oaep_decode(full.getData2(), full.getSize(), label, labelLen, modBits, kTry[hi],
                                        kTry[mi], msg, quiet);
            }
        }
        // Wiped before the verdict is examined, so the success and failure paths both leave no
        // copy here.
        full.secureClear();
        if (!ok) {
            log.LogError("OAEP decoding failed.");
            return false;
        }
        return out.append(msg);
    }

    flag = false;
    if (log.m_verboseLogging) log.LogData("padding", "PKCS 1.5");
    LogNull quiet;
    DataBuffer msg;
    msg.m_secure = true;
    bool good = false, spare = false;
    // The block type 2 must match the one padAndEncrypt passes to v1_5_encode.
    bool ok = Pkcs1::v1_5_decode(full.getData2(), full.getSize(), 2, modBits, msg, good, spare, quiet);
    full.secureClear();
    if (!ok) {
        log.LogError("Invalid PKCS v1.5 padding");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("sizeAfterPkcs15_decode", msg.getSize());
    return out.append(msg);
}

// Encrypts with an empty OAEP label and big-endian output, so the other side must decrypt with an
// empty label too.
bool Rsa2::simpleRsaEncrypt(DataBuffer &keyDer, int oaepHash, int mgfHash, bool usePkcs15, DataBuffer &in,
                            DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "simpleEncrypt");
    _vmPublicKey holder;
    if (!holder.loadAnyDer(keyDer, log)) {
        log.LogError("Invalid public key.");
        return false;
    }
    rsa_key *key = holder.getRsaKey_careful();
    if (!key) {
        log.LogError("Not an RSA key.");
        return false;
    }
    if (!usePkcs15 && log.m_verboseLogging) {
        logHashName(log, "oaepHashAlg", oaepHash);
        logHashName(log, "oaepMgfHashAlg", mgfHash);
    }
    return padAndEncrypt(in.getData2(), in.getSize(), nullptr, 0, oaepHash, mgfHash, usePkcs15 ? 1 : 2, *key, 0, true,
                         out, log);
}

// The label must equal the one used for encryption, or OAEP decoding fails under every hash pair.
// Note that `useOaep` has the opposite sense of `usePkcs15` in simpleRsaEncrypt: true gives
// padding 2 here, but 1 there.
bool Rsa2::simpleRsaDecrypt(DataBuffer &keyDer, bool useOaep, int oaepHash, int mgfHash, const unsigned char *label,
                            unsigned labelLen, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    rsa_key key;
    if (!key.loadRsaDer(keyDer, log)) return false;
    bool flag = true;
    return decryptAndUnpad(in.getData2(), in.getSize(), label, labelLen, oaepHash, mgfHash, useOaep ? 2 : 1, false,
                           key, 1, true, flag, out, log);
}

} // namespace velmora
