// Block cipher modes (NIST SP 800-38A): CBC, ECB, CFB with full-block feedback, OFB, CTR with
// the whole block as a big-endian counter, and the WinZip AES counter mode. They use only the
// cipher's block functions (or its bulk hook, which gives the same bytes), so every block
// cipher gets every mode. CBC, CFB, OFB and CTR continue from the context; ECB keeps no state.
//
// A failing call appends nothing and leaves the context as it was.
#include <cstring>

#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// When the input lies inside the output's block, growing the output could move it: such
// input is copied first.
class InputGuard {
public:
    // Takes the input pointer by reference and redirects it to the private copy. The guard must
    // therefore stay in scope until the blocks have been processed, which is why callers hold it
    // as a named local.
    InputGuard(const unsigned char *&in, unsigned n, DataBuffer &out)
    {
        const unsigned char *b = out.getData2();
        // The test covers the whole allocated block, not just its used part, since all of it moves
        // when the buffer grows.
        if (in && b && in >= b && in < b + out.getBufSize()) {
            m_copy.setSecure(true);
            if (m_copy.append(in, n)) in = m_copy.getData2();
        }
    }

private:
    DataBuffer m_copy;
};

} // namespace

// Shared checks of CBC, CFB and OFB after the stream-cipher forwarding: done is set when the
// call is finished (result returned).
bool _vmCrypt::blockModeCommon(const char *lenMsg, const char *allocMsg, bool logLens, unsigned int n,
                               DataBuffer &out, bool &done, LogBase &log)
{
    // Set first so that each early return counts as finished; only the path through all checks
    // clears it.
    done = true;
    if (m_blockSize != 8 && m_blockSize != 16) {
        log.LogError("Unsupported cipher block size.");
        log.LogDataUint32("cipherBlockSize", m_blockSize);
        return false;
    }
    // The block size check above has to come first, as it also rules out a division by zero here.
    if (n % m_blockSize) {
        log.LogError(lenMsg);
        if (logLens) {
            log.LogDataUint32("inputLen", n);
            log.LogDataUint32("cipherBlockSize", m_blockSize);
        }
        return false;
    }
    // Space is obtained before the caller lets runBlocks work on the chaining value, so a failed
    // allocation leaves the context alone. The size of out does not change here; that happens
    // through addToSize.
    if (!out.getAppendPtr(n + 32)) {
        log.LogError(allocMsg);
        return false;
    }
    done = false;
    return true;
}

// Empty input succeeds before the null check, so a null pointer with n = 0 is no error. The
// pattern of forwarding, guard, common checks, runBlocks and addToSize is the same in the CBC, CFB
// and OFB methods.
bool _vmCrypt::cbc_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CBC encryptor");
        return false;
    }
    // A block size below 2 marks a stream cipher. It is forwarded before the common checks, which
    // would refuse its block size.
    if (m_blockSize < 2) return streamEncrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r = blockModeCommon("CBC input not a multiple of the cipher block size.",
                                   "Unable to allocate CBC encrypt output buffer.", false, n, out, done, log);
    if (done) return r;
    // ctx.m_chainIv carries the chain from one call to the next, so splitting a message at block
    // boundaries gives the same bytes as one call, provided the calls are made in order.
    runBlocks(kBulkCbcEncrypt, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    // The output counts as part of out only from here on.
    out.addToSize(n);
    return true;
}

// The one caller that passes true for logLens, so a bad length here also logs the input length and
// block size.
bool _vmCrypt::cbc_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CBC decryptor");
        return false;
    }
    if (m_blockSize < 2) return streamDecrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r =
        blockModeCommon("CBC decrypt input not a multiple of the cipher block size.",
                        "Unable to allocate CBC decrypt output buffer.", true, n, out, done, log);
    if (done) return r;
    runBlocks(kBulkCbcDecrypt, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    out.addToSize(n);
    return true;
}

// The feedback is the ciphertext, which is the output when encrypting and the input when
// decrypting. That is why CFB needs two bulk operations.
bool _vmCrypt::cfb_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CFB encryptor");
        return false;
    }
    if (m_blockSize < 2) return streamEncrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r = blockModeCommon("CFB input not a multiple of the cipher block size.",
                                   "Unable to allocate CFB encrypt output buffer.", false, n, out, done, log);
    if (done) return r;
    runBlocks(kBulkCfbEncrypt, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    out.addToSize(n);
    return true;
}

// CFB decryption runs the block cipher in its forward direction too; the ciphertext read becomes
// the feedback for the next block.
bool _vmCrypt::cfb_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CFB decryptor");
        return false;
    }
    if (m_blockSize < 2) return streamDecrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r =
        blockModeCommon("CFB decrypt input not a multiple of the cipher block size.",
                        "Unable to allocate CFB decrypt output buffer.", false, n, out, done, log);
    if (done) return r;
    runBlocks(kBulkCfbDecrypt, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    out.addToSize(n);
    return true;
}

// The OFB keystream depends on the key and the chaining value alone, never on the data.
bool _vmCrypt::ofb_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to OFB encryptor");
        return false;
    }
    if (m_blockSize < 2) return streamEncrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r = blockModeCommon("OFB input not a multiple of the cipher block size.",
                                   "Unable to allocate OFB encrypt output buffer.", false, n, out, done, log);
    if (done) return r;
    runBlocks(kBulkOfb, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    out.addToSize(n);
    return true;
}

// XOR with the same keystream undoes itself, so this uses the same kBulkOfb operation as
// ofb_encrypt. The methods differ in their messages and in the direction used for stream ciphers.
bool _vmCrypt::ofb_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                           LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to OFB decryptor");
        return false;
    }
    if (m_blockSize < 2) return streamDecrypt(ctx, in, n, out, log);
    InputGuard g(in, n, out);
    bool done;
    const bool r =
        blockModeCommon("OFB decrypt input not a multiple of the cipher block size.",
                        "Unable to allocate OFB decrypt output buffer.", false, n, out, done, log);
    if (done) return r;
    runBlocks(kBulkOfb, ctx.m_chainIv, in, out.getAppendPtr(n), n / m_blockSize);
    out.addToSize(n);
    return true;
}

// There is no context parameter and runBlocks gets a null chain, so equal input blocks give equal
// output blocks. A stream cipher is refused here, not forwarded as in the chained modes.
bool _vmCrypt::ecb_encrypt(const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to ECB encryptor");
        return false;
    }
    if (m_blockSize != 8 && m_blockSize != 16) {
        log.LogError("ECB mode needs a block cipher.");
        return false;
    }
    if (n % m_blockSize) {
        log.LogError("ECB input not a multiple of the cipher block size.");
        return false;
    }
    InputGuard g(in, n, out);
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Unable to allocate ECB encrypt output buffer.");
        return false;
    }
    runBlocks(kBulkEcbEncrypt, nullptr, in, dst, n / m_blockSize);
    out.addToSize(n);
    return true;
}

bool _vmCrypt::ecb_decrypt(const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log)
{
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to ECB decryptor");
        return false;
    }
    // Comes before the modulo below, which would otherwise divide by a block size of zero.
    if (m_blockSize != 8 && m_blockSize != 16) {
        log.LogError("ECB mode needs a block cipher.");
        return false;
    }
    if (n % m_blockSize) {
        log.LogError("ECB decrypt input not a multiple of the cipher block size.");
        return false;
    }
    InputGuard g(in, n, out);
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Unable to allocate ECB decrypt output buffer.");
        return false;
    }
    runBlocks(kBulkEcbDecrypt, nullptr, in, dst, n / m_blockSize);
    out.addToSize(n);
    return true;
}

// Serves both directions and takes any length, because an unfinished keystream block is kept in
// the context. With 16-byte blocks, a first call of 20 bytes does one whole block and 4 single
// bytes, leaving m_ctrPos at 4. A second call of 30 bytes uses the 12 kept bytes, then one whole
// block, then 2 bytes of a new one.
bool _vmCrypt::sshCtrEncryptOrDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                      LogBase &log)
{
    // Unlike the other modes, null input counts as success here and leaves the output and the
    // context alone.
    if (!in || n == 0) return true;
    const unsigned bs = m_blockSize;
    if (bs != 8 && bs != 16) {
        log.LogError("Unsupported cipher block size.");
        return false;
    }
    InputGuard g(in, n, out);
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Unable to allocate CTR mode output buffer.");
        return false;
    }
    CtrModeContext &c = ctx.m_ctr;
    if (c.m_ctrPos >= bs) c.m_ctrPos = 0;
    unsigned i = 0;
    while (i < n) {
        // Whole blocks may be taken only at a block boundary; otherwise the rest of the kept
        // keystream would be skipped and both sides would fall out of step.
        if (c.m_ctrPos == 0 && n - i >= bs) {
            // Whole blocks at once; the keystream buffer is refreshed by the next partial use.
            const unsigned nb = (n - i) / bs;
            runBlocks(kBulkCtr128, c.m_ctrBlock, in + i, dst + i, nb);
            i += nb * bs;
            continue;
        }
        if (c.m_ctrPos == 0) {
            // The counter is encrypted first and stepped afterwards, so m_ctrBlock holds the value
            // for the next block. The carry runs from the last byte to the first: a tail of 00 FF
            // becomes 01 00.
            encryptOneBlock(c.m_ctrBlock, c.m_ctrKeystream);
            for (int j = (int)bs - 1; j >= 0; --j)
                if (++c.m_ctrBlock[j] != 0) break;
        }
        dst[i] = (unsigned char)(in[i] ^ c.m_ctrKeystream[c.m_ctrPos]);
        // Returns to 0 after the last byte of a block, which makes the next pass either take whole
        // blocks or produce a new keystream block.
        c.m_ctrPos = (c.m_ctrPos + 1) % bs;
        ++i;
    }
    out.addToSize(n);
    return true;
}

// Works in place, with the state held by the caller: counter, keystream and pos must be passed on
// unchanged from call to call. A pos of 16 or more means that no keystream is left, so a new
// stream has to start with such a value.
void _vmCrypt::inPlaceZipCtrEncryptOrDecrypt(unsigned char *buf, unsigned int n, unsigned char *counter,
                                             unsigned int counterLen, unsigned char *keystream, unsigned int &pos,
                                             LogBase &log)
{
    (void)log;
    // Both counter and keystream must be 16-byte buffers even if counterLen is smaller, since a
    // whole block is encrypted.
    if (!buf || !counter || !keystream || n == 0 || counterLen > 16 || m_blockSize != 16) return;
    for (unsigned i = 0; i < n; ++i) {
        if (pos >= 16) {
            // Opposite to sshCtrEncryptOrDecrypt in two ways: the counter is stepped before it is
            // used, and the carry runs from the first byte up. FF 00 becomes 00 01, and a counter
            // starting at zero encrypts its first block with the value 1.
            for (unsigned j = 0; j < counterLen; ++j)
                if (++counter[j] != 0) break;
            encryptOneBlock(counter, keystream);
            buf[i] ^= keystream[0];
            pos = 1;
        } else {
            buf[i] ^= keystream[pos];
            ++pos;
        }
    }
}

} // namespace velmora
