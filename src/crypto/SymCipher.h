// The symmetric cipher framework: the abstract cipher _vmCrypt that every cipher of the
// library derives from, the null cipher, and the declarations of the operations that run any
// cipher in any mode.
//
// A cipher object holds only what its key set-up computes; what an operation is asked to do
// travels in a _vmSymSettings (mode, padding, key, IV, AAD, tag), and what persists between
// pieces of data lives in a _vmCryptContext (CryptSettings.h).
//
// Where the operations live:
//   BlockModes.cpp   CBC, ECB, CFB, OFB, CTR and the zip counter mode (SP 800-38A)
//   Gcm.cpp          GCM (SP 800-38D) over any 16-byte block cipher
//   SymEncrypt.cpp   segment dispatch and whole-buffer encryption/decryption
//   SymChunks.cpp    chunked encryption/decryption
//   AesKeyWrap.cpp   RFC 3394 key wrap and the one-shot AES-GCM calls
//   CipherFactory.cpp  cipher objects from identifiers and names
//
// Calling order of an incremental user (a TLS or SSH direction): create the cipher; fill the
// settings (mode, setKeyLength, key, setIV/setIV2); construct a context; loadInitialIv;
// _initCrypt; then encryptSegment/decryptSegment per record. For GCM: gcm_*_setup before each
// message, the segment calls, then gcm_*_finalize.
//
// Every operation returns bool and writes its reasons to the LogBase passed last; outputs are
// appended to, never cleared (except where noted). Nothing throws. No locks: a cipher object,
// its settings and contexts are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/CryptSettings.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class LogBase;

class _vmCrypt : public NonRefCountedObj {
public:
    _vmCrypt();
    ~_vmCrypt() override;

    // ---- factory (CipherFactory.cpp) ----

    // A new cipher object for the identifier (2 AES, 5 none; the other ciphers of the library
    // register here as they are added), with m_cryptAlgorithm = id; null for an identifier
    // without a cipher or when memory runs out. The caller deletes it.
    static _vmCrypt *createNewCrypt(int id);
    // Cipher identifier of a name by CryptDefs::encryptAlg_strToInt, except that a name it
    // does not know is an error here: LogError "Unknown symmetric cipher name." and 0.
    static int cipherIdFromName(const char *name, LogBase &log);
    // createNewCrypt(cipherIdFromName(name)); null (with the reason logged) for an unknown
    // name or an identifier without a cipher.
    static _vmCrypt *createNewCryptByName(const char *name, LogBase &log);

    // ---- the cipher interface ----

    // Generic CBC encryption over encryptOneBlock (BlockModes.cpp); AES overrides it.
    virtual bool cbc_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                             LogBase &log);
    // Keys the object (and, when given, the context). Base: true, nothing done.
    virtual bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log);
    // One block of m_blockSize bytes; in and out may be the same block. Base: nothing.
    virtual void encryptOneBlock(const unsigned char *in, unsigned char *out);
    virtual void decryptOneBlock(const unsigned char *in, unsigned char *out);
    // Stream ciphers. Base: false.
    virtual bool streamEncrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                               LogBase &log);
    virtual bool streamDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                               LogBase &log);
    virtual void logExpandedKey(LogBase &log);
    // AEAD of stream ciphers (mode 7). Base: false.
    virtual bool aead_encrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    virtual bool aead_encrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    virtual bool aead_decrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    virtual bool aead_decrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);

    // Bulk block operations a cipher may accelerate (AES does). chain is the 16-byte
    // chaining value or counter, updated as the mode requires. Base: false (not handled: the
    // generic code loops over the one-block functions with identical results).
    enum BulkOp {
        kBulkEcbEncrypt,
        kBulkEcbDecrypt,
        kBulkCbcEncrypt,
        kBulkCbcDecrypt,
        kBulkCfbEncrypt,
        kBulkCfbDecrypt,
        kBulkOfb,
        kBulkCtr128,
        kBulkCtr32
    };
    virtual bool bulkBlocks(BulkOp op, unsigned char *chain, const unsigned char *in, unsigned char *out,
                            size_t nblocks);
    // GCM over whole blocks with the state in g (counter, GHASH accumulator, m_buf the
    // keystream of the current counter on return). Base: false (Gcm.cpp does it generically).
    virtual bool gcmBlocks(bool encrypt, _vmGcmContext &g, const unsigned char *in, unsigned char *out,
                           size_t nblocks);

    // ---- block cipher modes (BlockModes.cpp) ----

    bool cbc_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool ecb_encrypt(const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool ecb_decrypt(const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool cfb_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool cfb_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool ofb_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    bool ofb_decrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    // CTR with the whole block as a big-endian counter, any length, both directions; the
    // keystream position survives between calls (SSH aesNNN-ctr, RFC 4344).
    bool sshCtrEncryptOrDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                LogBase &log);
    // WinZip AES counter mode, in place: little-endian counter over its first counterLen
    // bytes, incremented before each keystream block; pos is the next keystream byte (16:
    // a new block is due). Nothing happens for a null buffer, counter or keystream, n 0, or a
    // counterLen above 16.
    void inPlaceZipCtrEncryptOrDecrypt(unsigned char *buf, unsigned int n, unsigned char *counter,
                                       unsigned int counterLen, unsigned char *keystream, unsigned int &pos,
                                       LogBase &log);

    // ---- GCM (Gcm.cpp) ----

    // Setup of one message: IV (12 zero bytes when none is set) and the whole of m_aad.
    // Encryption empties m_authTag first; decryption keeps it as the expected tag.
    bool gcm_encrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_decrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    // Text: called by the segment operations in mode 6, once per piece (at least once).
    static bool gcm_process(bool encrypt, _vmCrypt &cipher, _vmCryptContext &ctx, _vmSymSettings &settings,
                            const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log);
    // Encryption: m_authTag = the 16-byte tag. Decryption: true only when m_authTag (12 to 16
    // bytes) equals the tag over its length, compared in constant time; on a mismatch LogError
    // "GCM decrypt authentication tag not equal to the expected value." (the computed tag is
    // never logged) and false — the caller must discard (and wipe) the plaintext.
    bool gcm_encrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_decrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_init(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_add_iv(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_add_aad(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool gcm_done(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);

    // ---- AES one-shots (AesKeyWrap.cpp) ----

    // RFC 3394 key wrap with the default initial value under a 16-, 24- or 32-byte KEK (any
    // other KEK length is refused). out is emptied first. Key data must be a multiple of 8
    // bytes and at least 16 (the wrapped form at least 24).
    static bool aesKeyWrap(DataBuffer &kek, const DataBuffer &keyData, DataBuffer &out, LogBase &log);
    // RFC 3394 unwrap with its integrity check. On any failure (a wrong KEK included) out is
    // wiped and left empty: unauthenticated key bytes are never returned.
    static bool aesKeyUnwrap(DataBuffer &kek, const DataBuffer &wrapped, DataBuffer &out, LogBase &log);
    // One-shot AES-GCM; out and tag are emptied at entry; tag receives 16 bytes.
    static bool aesGcmEncrypt(DataBuffer &key, DataBuffer &iv, DataBuffer &aad, DataBuffer &in, DataBuffer &out,
                              DataBuffer &tag, LogBase &log);
    // out is emptied at entry; on any failure (a tag mismatch included) it is wiped and left
    // empty. expectedTag must be 12 to 16 bytes to match.
    static bool aesGcmDecrypt(DataBuffer &key, DataBuffer &iv, DataBuffer &aad, DataBuffer &in,
                              DataBuffer &expectedTag, DataBuffer &out, LogBase &log);

    // ---- drivers (SymEncrypt.cpp, SymChunks.cpp) ----

    // One piece in the settings' mode, continuing from ctx (ECB needs none).
    bool encryptSegment(_vmCryptContext *ctx, _vmSymSettings &settings, const unsigned char *in, unsigned int n,
                        DataBuffer &out, LogBase &log);
    bool decryptSegment(_vmCryptContext *ctx, _vmSymSettings &settings, const unsigned char *in, unsigned int n,
                        DataBuffer &out, LogBase &log);
    // One buffer in one call with a fresh context; in is unchanged on return. GCM leaves the
    // tag in m_authTag. decryptAll fails, with what it appended wiped and removed, when a GCM
    // tag does not match or when PKCS#7 padding (scheme 0) does not check out.
    bool encryptAll(_vmSymSettings &settings, const DataBuffer &in, DataBuffer &out, LogBase &log);
    bool decryptAll(_vmSymSettings &settings, const DataBuffer &in, DataBuffer &out, LogBase &log);
    // True for block ciphers other than none/ARC4/ChaCha20 in modes other than 2, 3, 4, 5.
    bool usesPadding(const _vmSymSettings &settings) const;
    // PKCS#7 padding always adds a block, so an empty ciphertext under it is no ciphertext:
    // true (LogError "no padding block") when the settings pad that way.
    bool emptyWithoutPaddingBlock(const _vmSymSettings &settings, LogBase &log) const;
    // Chunked processing: the caller keys ctx first (loadInitialIv, _initCrypt, and the GCM
    // setup), then calls once per piece with final true exactly on the last one. Pieces are
    // held back in ctx.m_pending to multiples of m_chunkSize.
    bool encryptChunk(_vmCryptContext &ctx, _vmSymSettings &settings, bool final, DataBuffer &in, DataBuffer &out,
                      LogBase &log);
    bool encryptFinalChunk(_vmCryptContext &ctx, _vmSymSettings &settings, DataBuffer &in, DataBuffer &out,
                           LogBase &log);
    bool decryptChunk(_vmCryptContext &ctx, _vmSymSettings &settings, bool final, DataBuffer &in, DataBuffer &out,
                      LogBase &log);
    bool decryptFinalChunk(_vmCryptContext &ctx, _vmSymSettings &settings, DataBuffer &in, DataBuffer &out,
                           LogBase &log);

    // A process-unique, never-zero serial for a key set-up (GCM keeps its H material per
    // serial so that it is built once per key).
    static uint64_t newKeySerial();

    int m_cryptAlgorithm;
    StringBuffer m_cryptName;
    unsigned int m_blockSize;
    unsigned int m_chunkSize;
    // Serial of the current key (0: not keyed). Set by the block ciphers' _initCrypt.
    uint64_t m_keySerial;

private:
    bool blockModeCommon(const char *lenMsg, const char *allocMsg, bool logLens, unsigned int n, DataBuffer &out,
                         bool &done, LogBase &log);
    void runBlocks(BulkOp op, unsigned char *chain, const unsigned char *in, unsigned char *out, size_t nblocks);
    bool segmentWithFill(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, const unsigned char *p,
                         unsigned int len, DataBuffer &out, LogBase &log);
    bool finalDecryptUnpad(_vmSymSettings &settings, unsigned int pb, DataBuffer &out, unsigned int outStart,
                           LogBase &log);

    _vmCrypt(const _vmCrypt &) = delete;
    _vmCrypt &operator=(const _vmCrypt &) = delete;
};

// The "none" cipher (identifier 5): every operation passes data through unchanged.
class _vmCryptNone : public _vmCrypt {
public:
    _vmCryptNone();
    ~_vmCryptNone() override {}
};

} // namespace velmora
