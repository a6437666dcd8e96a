// Rsa2: signatures over a hash (v1.5 with DigestInfo, PSS, the TLS 1.0/1.1 and SSH forms, the
// raw forms) and the verifiers' retry of byte-reversed CryptoAPI signatures.
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

namespace {

// The DER of an OBJECT IDENTIFIER from its arcs.
void appendOid(const unsigned *arcs, int count, DataBuffer &out)
{
    // The content is collected apart from the output because its length has to be written in front
    // of it.
    DataBuffer content;
    for (int i = 1; i < count; ++i) {
        // The loop starts at 1 because the first two arcs share one number, 40 times the first
        // plus the second: arcs 1 and 2 give 42, the byte 2A. The sum is formed in 64 bits so that
        // it cannot wrap.
        unsigned long long v = i == 1 ? (unsigned long long)arcs[0] * 40 + arcs[1] : arcs[i];
        unsigned char tmp[10];
        int n = 0;
        do {
            // Cuts the value into 7-bit groups, lowest first; they are then written highest first,
            // with bit 0x80 on all but the last. 840 is 6 * 128 + 72, so tmp holds 48 06 and the
            // output is 86 48. The do-while makes a zero arc still yield one byte.
            tmp[n++] = (unsigned char)(v & 0x7F);
            v >>= 7;
        } while (v);
        while (n > 1) content.appendChar((unsigned char)(tmp[--n] | 0x80));
        content.appendChar(tmp[0]);
    }
    out.appendChar(0x06);
    // A single length byte is the DER short form, which holds only below 128. The one caller has
    // room for nine arcs, whose encoding stays well under that.
    out.appendChar((unsigned char)content.getSize());
    out.append(content);
}

// The signature result (minimal bytes) widened to the modulus length.
bool toModulusLength(DataBuffer &sig, unsigned k, LogBase &log)
{
    // A result longer than the modulus is refused, never cut down.
    if (sig.getSize() > k) return false;
    if (sig.getSize() < k) {
        const unsigned pad = k - sig.getSize();
        if (log.m_verboseLogging) log.LogDataUint32("numNullsPrepended", pad);
        // The number is big-endian, so zeros in front leave its value unchanged: with k = 256, a
        // 254-byte result gets two of them.
        DataBuffer z;
        z.appendCharN(0, pad);
        if (!sig.prepend(z.getData2(), pad)) return false;
    }
    return true;
}

// The public-key result of a signature as exactly k bytes; false when it does not fit. A
// signature longer than the modulus is refused before any arithmetic (RFC 8017 sections 8.1.2
// and 8.2.2, step 1), even when its extra leading bytes are zero and its value would fit: the
// signed value must have one encoding. A shorter one (a signer that dropped leading zeros) is
// read as its value.
bool publicBlock(const unsigned char *sig, unsigned sigLen, rsa_key &key, int keyChoice, DataBuffer &block,
                 LogBase &log)
{
    if (sigLen > key.get_ModulusByteLen()) {
        log.LogError("The signature is longer than the modulus.");
        log.LogDataUint32("signatureLen", sigLen);
        log.LogDataUint32("modulusLen", key.get_ModulusByteLen());
        return false;
    }
    // exptmod appends its result, so it gets a fresh buffer. It is asked for no padding;
    // toModulusLength then restores the leading zeros, which the padding checks need because they
    // read the block by position.
    DataBuffer y;
    if (!Rsa2::exptmod(sig, sigLen, keyChoice, key, false, y, log)) return false;
    block.clear();
    if (!toModulusLength(y, key.get_ModulusByteLen(), log)) return false;
    block.takeData(y);
    return true;
}

// Keeps "not a proper signature block" apart from "a proper block over another digest".
// verifyHashExt tries the reversed byte order only after the first, and both callers turn the
// second into a true return with verified left false.
enum V15Result { kV15Malformed, kV15Mismatch, kV15Match };

// Unpads a type-1 block; the DigestInfo must be exactly the one of the caller's hash id
// (with or without NULL parameters). A DigestInfo of that form over other digest bytes is a
// mismatch; anything else is malformed.
V15Result checkV15(const DataBuffer &block, const unsigned char *hash, unsigned hashLen, int hashId, unsigned modBits,
                   bool viaOid, LogBase &log)
{
    DataBuffer t;
    bool ok = false, spare = false;
    if (!Pkcs1::v1_5_decode(block.getData2(), block.getSize(), 1, modBits, t, ok, spare, log)) return kV15Malformed;
    if (viaOid) {
        // The SSH form names its hash in the DigestInfo: take the id from the OID and require
        // the caller's digest length.
        hashId = 0;
        // The candidate hash ids. Those with another digest length are skipped; among ids that
        // share a length, the OID bytes decide. Once hashId is set, the inner loop no longer runs,
        // so the first match stands.
        static const int ids[] = {1, 7, 2, 3, 19, 20, 21, 22, 5};
        for (int id : ids) {
            DataBuffer di;
            if (_vmHash::hashLen(id) != hashLen) continue;
            for (int withNull = 1; withNull >= 0 && !hashId; --withNull) {
                di.clear();
                Rsa2::buildDigestInfo(id, hash, hashLen, withNull == 1, di);
                // prefix counts the bytes before the digest. For a 32-byte SHA-256 digest the
                // DigestInfo has 51 bytes with NULL and 49 without, so prefix is 19 or 17. Only
                // these bytes and the total size are compared here; the digest itself is left to
                // the loop below, so that a wrong digest still ends as a mismatch.
                const unsigned prefix = di.getSize() - hashLen;
                if (t.getSize() == di.getSize() && t.beginsWith(di.getData2(), (int)prefix)) hashId = id;
            }
        }
        if (!hashId) {
            log.LogError("The DigestInfo does not name a hash of the signed digest's length.");
            return kV15Malformed;
        }
    }
    // The expected DigestInfo is rebuilt and compared instead of parsing the received one. Equal
    // size and equal prefix leave no room for extra bytes or another length encoding. Some signers
    // omit the NULL, hence two rounds.
    for (int withNull = 1; withNull >= 0; --withNull) {
        DataBuffer di;
        if (!Rsa2::buildDigestInfo(hashId, hash, hashLen, withNull == 1, di)) {
            log.LogError("No OID available for selected hash algorithm");
            return kV15Malformed;
        }
        const unsigned prefix = di.getSize() - hashLen;
        if (t.getSize() != di.getSize() || !t.beginsWith(di.getData2(), (int)prefix)) continue;
        // Differences are gathered over the whole digest, without stopping at the first unequal
        // byte.
        unsigned diff = 0;
        const unsigned char *a = t.getData2() + prefix;
        for (unsigned i = 0; i < hashLen; ++i) diff |= (unsigned)(a[i] ^ hash[i]);
        if (diff == 0) return kV15Match;
        log.LogDataHex("hash", hash, hashLen);
        log.LogDataHex("asnHash", a, hashLen);
        // The prefix has already settled which form the signer used, so the other form is not
        // tried after a digest mismatch.
        return kV15Mismatch;
    }
    // Reached only when neither form had the right size and prefix.
    log.LogError("The DigestInfo is not the one of the hash algorithm.");
    StringBuffer name;
    _vmHash::hashName(hashId, name);
    log.LogDataSb("HashAlg", name);
    return kV15Malformed;
}

} // namespace

// Builds the structure from the inside out, since each DER length precedes its content: the
// algorithm (OID and optional NULL), then that sequence with the digest as an OCTET STRING, then
// the outer sequence. For SHA-256 with NULL the three parts have 13, 49 and 51 bytes. The result
// is appended; out is not cleared.
bool Rsa2::buildDigestInfo(int hashId, const unsigned char *hash, unsigned hashLen, bool withNull, DataBuffer &out)
{
    unsigned arcs[9];
    int count = 0;
    // All checks come before the first write, so a refusal leaves out as it was. The digest length
    // must match the hash id, because checkV15 finds the digest by subtracting hashLen from the
    // total size.
    if (!_vmHash::getPkcs1OidArcs(hashId, arcs, count) || !hash || hashLen != _vmHash::hashLen(hashId)) return false;
    DataBuffer alg;
    appendOid(arcs, count, alg);
    if (withNull) alg.appendChar2(0x05, 0x00);
    DataBuffer inner;
    inner.appendChar(0x30);
    // One-byte lengths suffice here too: even a 64-byte digest with a 9-byte OID body gives an
    // inner part of 81 bytes, below the limit of 128.
    inner.appendChar((unsigned char)alg.getSize());
    inner.append(alg);
    inner.appendChar(0x04);
    inner.appendChar((unsigned char)hashLen);
    inner.append(hash, hashLen);
    out.appendChar(0x30);
    out.appendChar((unsigned char)inner.getSize());
    return out.append(inner);
}

// Encodes the digest into a padded block, applies the chosen key exponent to it and widens the
// result to the modulus length. The caller's out is cleared first, so an old signature does not
// survive a failed call.
bool Rsa2::padAndSignHash(const unsigned char *hash, unsigned hashLen, int padding, int hashId, int saltLen,
                          rsa_key &key, int keyChoice, bool zeroExtend, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "padAndSignHash");
    out.clear();
    if (log.m_verboseLogging) {
        log.LogData("keyType", keyChoice == 1 ? "Private" : "Public");
        log.LogDataUint32("hashInSize", hashLen);
    }
    if (!hash || hashLen == 0) {
        log.LogError("Null or empty input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selection");
        return false;
    }
    // The encoders take the length in bits, not bytes, because the PSS block size depends on the
    // exact bit count.
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    DataBuffer block;
    if (padding == 3) {
        if (!Pkcs1::pss_encode(hash, hashLen, hashId, saltLen, modBits, block, log)) {
            log.LogError("PSS encoding failed.");
            return false;
        }
    } else {
        DataBuffer di;
        // Signing uses the form with NULL parameters; checkV15 accepts both forms.
        if (!buildDigestInfo(hashId, hash, hashLen, true, di)) {
            log.LogError("No OID available for selected hash algorithm");
            StringBuffer name;
            _vmHash::hashName(hashId, name);
            log.LogDataSb("HashAlg", name);
            return false;
        }
        if (!Pkcs1::v1_5_encode(di.getData2(), di.getSize(), 1, modBits, block, log)) {
            log.LogError("PKCS_v1_5 failed.");
            return false;
        }
    }
    // The result goes straight into out, so it is cleared again if the operation fails part way.
    if (!exptmod(block.getData2(), block.getSize(), keyChoice, key, zeroExtend, out, log)) {
        log.LogError("exptmod failed.");
        out.clear();
        return false;
    }
    // Needed whatever zeroExtend says: without it, a result with leading zero bytes would come out
    // shorter than the modulus.
    return toModulusLength(out, key.get_ModulusByteLen(), log);
}

// Tries the signature as given and then byte-reversed, stopping at the first attempt that gives a
// decision. With quiet set only the given order is tried, and softFailure reports that it did not
// decode; for bad arguments softFailure stays false. For PSS, a wrong digest and a broken encoding
// both end in a false return.
bool Rsa2::verifyHashExt(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                         int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int keyChoice,
                         bool quiet, bool &softFailure, LogBase &log)
{
    LogContextExitor ctx(log, "verifyHash");
    // Both flags are set before any check, so the early returns leave them defined.
    verified = false;
    softFailure = false;
    if (log.m_verboseLogging) {
        log.LogData("keyType", keyChoice == 1 ? "Private" : "Public");
        log.LogDataUint32("hashInSize", hashLen);
        if (padding == 1) log.LogData("padding", "PKCS v1.5");
    }
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selector");
        return false;
    }
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    // The signature as given first, then byte-reversed (CryptoAPI writes it little-endian).
    DataBuffer reversedSig;
    // The input is const, so the reversal works on a copy.
    reversedSig.append(sig, sigLen);
    reversedSig.reverseBytes();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const unsigned char *s = attempt == 0 ? sig : reversedSig.getData2();
        LogNull quietLog;
        // Quiet mode sends the messages of the helpers to a null log; the digest mismatch message
        // below still goes to the caller's log.
        LogBase &alog = quiet ? (LogBase &)quietLog : log;
        DataBuffer block;
        if (!publicBlock(s, sigLen, key, keyChoice, block, alog)) {
            if (attempt == 0) {
                // Leaves before the reversed attempt, so a quiet caller that wants it has to call
                // again without quiet.
                if (quiet) { softFailure = true; return false; }
                log.LogInfo("Retry with reversed bytes to handle CryptoAPI produced signatures.");
                continue;
            }
            log.LogError(padding == 1 ? "PKCS v1.5 decode failed" : "PSS decode failed");
            return false;
        }
        if (padding == 1) {
            const V15Result r = checkV15(block, hash, hashLen, hashId, modBits, false, alog);
            if (r == kV15Match) {
                verified = true;
                return true;
            }
            // A mismatch ends the search: padding and DigestInfo were well formed, so the byte
            // order was right and reversing could not help.
            if (r == kV15Mismatch) {
                log.LogError("Hashes do not match!");
                return true;
            }
        } else {
            DataBuffer em;
            // PSS encodes into one bit less than the modulus, so its block can be one byte
            // shorter. A 2048-bit modulus gives 256 bytes for both; a 2049-bit one gives a
            // 257-byte block and a 256-byte encoding.
            const unsigned emLen = Pkcs1::pss_emLen(modBits);
            if (block.getSize() > emLen) {
                // The leading byte beyond the encoded length must be zero.
                if (block.firstByte() == 0) em.append(block.getData2() + 1, emLen);
            } else {
                em.append(block);
            }
            bool ok = false;
            // Both the return value and ok must be true; either one alone does not make the
            // signature valid.
            if (em.getSize() == emLen &&
                Pkcs1::pss_decode(hash, hashLen, hashId, em.getData2(), emLen, mgfHashId, modBits, ok, alog) && ok) {
                verified = true;
                return true;
            }
        }
        if (attempt == 0) {
            if (quiet) { softFailure = true; return false; }
            log.LogInfo("Retry with reversed bytes to handle CryptoAPI produced signatures.");
        }
    }
    // Only the second attempt gets here, since a failed first one either returned or went round
    // the loop again.
    log.LogError(padding == 1 ? "PKCS v1.5 decoding failed after reversing bytes" : "PSS decode failed");
    return false;
}

// Runs verifyHashExt with quiet off. softFailure is set only in quiet mode, so dropping it loses
// nothing.
bool Rsa2::verifyHash(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                      int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int keyChoice,
                      LogBase &log)
{
    bool soft = false;
    return verifyHashExt(sig, sigLen, hash, hashLen, hashId, padding, mgfHashId, verified, key, keyChoice, false,
                         soft, log);
}

// Signs with the private key, whatever the caller's other settings. The final widening matters
// even though zero extension is requested: that applies only to input of the modulus length, and
// for a 2049-bit key the encoded block is one byte shorter.
bool Rsa2::signPss(const unsigned char *hash, unsigned hashLen, rsa_key &key, int hashId, int saltLen,
                   DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "signPss");
    out.clear();
    if (!hash || hashLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer block;
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    if (!Pkcs1::pss_encode(hash, hashLen, hashId, saltLen, modBits, block, log)) return false;
    if (!exptmod(block.getData2(), block.getSize(), 1, key, true, out, log)) return false;
    return toModulusLength(out, key.get_ModulusByteLen(), log);
}

// Uses the public exponent and reads the signature only in the given byte order, unlike
// verifyHashExt. There is no separate flag, so the return value is the verdict itself.
bool Rsa2::verifyRsaPss(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                        int hashId, int mgfHashId, rsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verifyRsaPss");
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer block;
    if (!publicBlock(sig, sigLen, key, 0, block, log)) {
        log.LogError("exptmod failed.");
        return false;
    }
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    const unsigned emLen = Pkcs1::pss_emLen(modBits);
    DataBuffer em;
    // The block has the modulus length. When the PSS encoding is a byte shorter, that leading byte
    // carries no data and has to be zero before it is dropped.
    if (block.getSize() > emLen) {
        if (block.firstByte() != 0) {
            log.LogError("Invalid PSS padding.");
            return false;
        }
        em.append(block.getData2() + 1, emLen);
    } else {
        em.append(block);
    }
    // Every PSS encoding ends in the trailer byte BC, so a block without it is rejected before the
    // mask is computed.
    if (em.lastByte() != 0xBC) {
        log.LogError("Invalid PSS padding.");
        return false;
    }
    bool verified = false;
    if (!Pkcs1::pss_decode(hash, hashLen, hashId, em.getData2(), emLen, mgfHashId, modBits, verified, log)) {
        log.LogError("PSS decode failed");
        return false;
    }
    // A completed decode is not yet a match; the verdict is in the flag it filled.
    return verified;
}

// Pads the data exactly as given, with no DigestInfo around it, because the TLS 1.0 and 1.1 form
// signs the bare joined digests. verifySslSig therefore compares the unpadded bytes directly with
// the data.
bool Rsa2::signSslSig(const unsigned char *data, unsigned dataLen, rsa_key &key, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "signSslSig");
    out.clear();
    if (!data || dataLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer block;
    if (!Pkcs1::v1_5_encode(data, dataLen, 1, (unsigned)key.get_ModulusBitLen(), block, log)) return false;
    if (!exptmod(block.getData2(), block.getSize(), 1, key, true, out, log)) return false;
    return toModulusLength(out, key.get_ModulusByteLen(), log);
}

// Unpads the type-1 block of a signature: as given, then byte-reversed.
static bool unpadType1(const unsigned char *sig, unsigned sigLen, rsa_key &key, int keyChoice, DataBuffer &out,
                       bool allowReversed, LogBase &log)
{
    const unsigned modBits = (unsigned)key.get_ModulusBitLen();
    // One pass, or two when the reversed order is allowed.
    for (int attempt = 0; attempt < (allowReversed ? 2 : 1); ++attempt) {
        DataBuffer s;
        // Each pass starts from a fresh copy of the signature, so the reversal applies to the
        // original bytes.
        s.append(sig, sigLen);
        if (attempt == 1) {
            s.reverseBytes();
            log.LogInfo("Retry with reversed bytes to handle CryptoAPI produced signatures.");
        }
        LogNull quiet;
        // Only the last permitted pass writes to the caller's log. With reversal allowed, the
        // first pass is silent, since its failure is not final; without it, the single pass logs.
        LogBase &alog = attempt + 1 < (allowReversed ? 2 : 1) ? (LogBase &)quiet : log;
        DataBuffer block;
        if (!publicBlock(s.getData2(), s.getSize(), key, keyChoice, block, alog)) continue;
        bool ok = false, spare = false;
        // Drops whatever a failed earlier decode may have left, so the result comes from one pass
        // only.
        out.clear();
        if (Pkcs1::v1_5_decode(block.getData2(), block.getSize(), 1, modBits, out, ok, spare, alog)) return true;
    }
    out.clear();
    return false;
}

// Recovers the signed bytes with the public exponent, in either byte order, and compares them with
// data. A different length counts as malformed and returns false; equal length with different
// content returns true with verified false.
bool Rsa2::verifySslSig(const unsigned char *sig, unsigned sigLen, const unsigned char *data, unsigned dataLen,
                        bool &verified, rsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verifySslSig");
    verified = false;
    if (!sig || sigLen == 0 || !data || dataLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer t;
    if (!unpadType1(sig, sigLen, key, 0, t, true, log)) {
        log.LogError("PKCS v1.5 decoding failed");
        return false;
    }
    if (t.getSize() != dataLen) {
        log.LogError("Decoded length is incorrect.");
        log.LogDataUint32("decodedLength", t.getSize());
        log.LogDataUint32("originalLength", dataLen);
        return false;
    }
    if (!t.equals2(data, dataLen)) {
        log.LogDataHex("originalData", data, dataLen);
        log.LogDataHexDb("decoded", t);
        log.LogError("Decoded result does not match!");
        return true;
    }
    verified = true;
    return true;
}

// The two paddings give different results. With padding 1 the recovered bytes go to out and are
// not compared with hash, so true means only that the padding was right and the caller must
// compare. With any other value the signature is verified as PSS, out stays empty, and hashId
// serves for both the digest and the mask generation.
bool Rsa2::unsignSslSig(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                        rsa_key &key, int padding, int hashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "unsignSslSig");
    out.clear();
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    if (padding == 1) {
        if (!unpadType1(sig, sigLen, key, 0, out, false, log)) {
            log.LogError("Failed to PKCS 1.5 decode.");
            return false;
        }
        return true;
    }
    return verifyRsaPss(sig, sigLen, hash, hashLen, hashId, hashId, key, log);
}

// Makes a single attempt in the given byte order. The hash algorithm is not passed in: checkV15
// reads it from the DigestInfo, and the digest length limits which ones can match.
bool Rsa2::verifyHashSsh(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                         bool &verified, rsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verifyHashSsh");
    verified = false;
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    DataBuffer block;
    if (!publicBlock(sig, sigLen, key, 0, block, log)) {
        log.LogError("exptMod failed.");
        return false;
    }
    // The 0 is only a placeholder for the hash id; the true after the bit length makes checkV15
    // work it out from the OID.
    const V15Result r = checkV15(block, hash, hashLen, 0, (unsigned)key.get_ModulusBitLen(), true, log);
    if (r == kV15Malformed) {
        log.LogError("PKCS v1.5 decoding failed.");
        return false;
    }
    if (r == kV15Mismatch) {
        log.LogError("Hashes do not match.");
        log.LogDataUint32("hashLen", hashLen);
        return true;
    }
    verified = true;
    return true;
}

// Like signSslSig, it pads the bytes without adding a DigestInfo, but the caller picks the
// exponent. A caller that needs a DigestInfo has to put it into data.
bool Rsa2::openSslPadAndSignHash(const unsigned char *data, unsigned dataLen, rsa_key &key, int keyChoice,
                                 bool zeroExtend, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "rsa_pad_and_sign");
    out.clear();
    if (log.m_verboseLogging) {
        log.LogData("KeyType", keyChoice == 1 ? "Private" : "Public");
        log.LogDataUint32("HashInSize", dataLen);
    }
    if (!data || dataLen == 0) {
        log.LogError("Null or empty input");
        return false;
    }
    DataBuffer block;
    if (!Pkcs1::v1_5_encode(data, dataLen, 1, (unsigned)key.get_ModulusBitLen(), block, log)) return false;
    if (!exptmod(block.getData2(), block.getSize(), keyChoice, key, zeroExtend, out, log)) return false;
    return toModulusLength(out, key.get_ModulusByteLen(), log);
}

// Returns the bytes recovered from the type-1 block, trying the reversed order second. Nothing is
// compared here, so true says only that the padding decoded; checking the content is up to the
// caller. On failure out is empty.
bool Rsa2::openSslUnsign(const unsigned char *sig, unsigned sigLen, DataBuffer &out, rsa_key &key, int keyChoice,
                         LogBase &log)
{
    LogContextExitor ctx(log, "rsa_unsign");
    out.clear();
    log.LogData("KeyType", keyChoice == 1 ? "Private" : "Public");
    if (!sig || sigLen == 0) {
        log.LogError("Null or zero-length input");
        return false;
    }
    if (!unpadType1(sig, sigLen, key, keyChoice, out, true, log)) {
        log.LogError("PKCS v1.5 decoding failed after reversing bytes");
        return false;
    }
    return true;
}

} // namespace velmora
