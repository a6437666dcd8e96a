// VelmoraRand: the process-wide random source. Every random byte and number of the library
// comes from here: keys, IVs and nonces of TLS, SSH and PKCS, salts, random paddings,
// multipart boundaries, message identifiers, temporary names, listening ports.
//
// Every draw comes from a cryptographically secure generator: one process-wide Fortuna
// generator (Fortuna.h) seeded from the operating system's entropy (Entropy.h) when the
// source starts, refreshed with fresh operating-system entropy every 1024 draws or 16 MiB of
// output, and reseeded from fresh entropy in a child process after fork() (a page marked
// wipe-on-fork tells the child apart; where the kernel lacks that, the process id). Nothing
// of the generator's state is ever handed out.
//
// No weak fallback, ever: when the operating system delivers no entropy, the source does not
// start and every request fails (bytes: false; numbers: 0 or the lower bound); a later
// request tries again. After cleanupMemory the generator is gone for good and requests are
// served straight from the operating system, failing the same way when it delivers nothing.
//
// Starting: the first request starts the source (several threads may race to it: one starts
// it and the others wait on a mutex). VmSettings::initializeMultithreaded starts it early.
//
// Locks: one process-wide lock over the generator and the unique counter.
//
// _vmPrngR250 is the generator interface (GeneratorInterface.h) over this source, for the
// callers that take a _vmPrng& (key generation, signing). Its name is historical: no linear
// generator remains behind it.
#pragma once

#include "crypto/GeneratorInterface.h"
#include "foundation/DataBuffer.h"

namespace velmora {

class LogBase;
class StringBuffer;

class VelmoraRand {
public:
    virtual ~VelmoraRand() {}

    // Starts the source if needed. False, with the reason logged, when it is finalized
    // ("Random number generator already finalized.") or the operating system gives no seed.
    static bool checkInitialize2(LogBase &log);
    static bool checkInitialize();

    // 32 random bits (little-endian bytes of one draw); 0 when no random bytes can be had.
    static unsigned int randomUnsignedLong();
    // The same with the outcome: false when no random bytes could be had (out is then 0).
    static bool randomUnsignedLong2(unsigned int &out);
    // Uniform in lo..hi inclusive (no modulo bias). lo when lo >= hi or when no random bytes
    // can be had.
    static int randomInt(int lo, int hi);

    // Fills n bytes. out null: false; n 0: true. On failure the bytes are zeroed.
    static bool randomBytes(unsigned int n, unsigned char *out);
    // Appends n bytes; n 0: true with nothing appended; false (nothing appended) when room
    // cannot be had or no random bytes can be had.
    static bool randomBytes(unsigned int n, DataBuffer &buf);
    // The same; a failure logs LogError "Failed to generate random bytes.".
    static bool randomBytes2(unsigned int n, DataBuffer &buf, LogBase &log);
    // Appends n random bytes as text in the named encoding ("base64", "hex", "hexlower",
    // "base64url", "base32", "base58", ...). False, out unchanged, when drawing fails or the
    // encoding name is unknown.
    static bool randomEncoded(unsigned int n, const char *encoding, StringBuffer &out);
    // Appends n random bytes none of which is zero (each uniform over 1..255). On failure
    // nothing is appended.
    static bool randomNonZeroBytes2(unsigned int n, DataBuffer &buf, LogBase &log);

    // Next value of the process-wide counter: 1, 2, ..., 4294967295, 1, ... and never 0
    // while the source runs; 0 when it is finalized or cannot start.
    static unsigned int getUniqueCounter32();

    // Mixes seed material into the generator together with 32 fresh bytes of operating-system
    // entropy; the existing state is kept and extended, never replaced. False when the
    // source is finalized or cannot start, or when no fresh entropy can be had (the caller's
    // material is mixed in all the same).
    static bool prngReseed(const DataBuffer &seed);
    // Decodes base64 (failure: LogError "Failed to import base64 entropy for R250" and false)
    // and reseeds with the bytes as prngReseed does.
    static bool prngImportEntropy(const StringBuffer &base64, LogBase &log);
    // Replaces out by 32 fresh generator bytes in base64 (44 characters), suitable for a seed
    // file that a later run imports; they reveal nothing of the generator's state. False
    // (out empty) when the source is finalized or cannot start.
    static bool prngExportEntropy(StringBuffer &out, LogBase &log);
    // The reseed step with the lock held: seed (may be empty) and fresh entropy mixed into
    // the generator.
    static bool reseed(const DataBuffer &seed);

    // Finalizes the source: the generator state is wiped and freed, and it never starts
    // again in this process. Nothing happens when it never started or is already finalized.
    static void cleanupMemory();

    // Test support: whether the source is finalized, whether it runs, and a return to the
    // not-started state (the generator wiped; the finalized flag cleared).
    static bool isFinalized();
    static bool isStarted();
    static void resetForTesting();
    // Draws since the last refresh from operating-system entropy.
    static unsigned int drawsSinceRefreshForTesting();
};

// The generator interface over the process-wide source.
class _vmPrngR250 : public _vmPrng {
public:
    _vmPrngR250();
    ~_vmPrngR250() override;
    static _vmPrngR250 *createNewObject();

    // True.
    bool prng_start(LogBase &log) override;
    // Collects the bytes for the next prng_ready (false only when the append fails).
    bool prng_addEntropy(const unsigned char *data, unsigned int n, LogBase &log) override;
    // VelmoraRand::prngReseed with the collected bytes (which are then wiped).
    bool prng_ready(LogBase &log) override;
    // VelmoraRand::randomBytes2.
    bool prng_read(unsigned int n, DataBuffer &out, LogBase &log) override;
    bool prng_importEntropy(const StringBuffer &base64, LogBase &log) override;
    bool prng_exportEntropy(StringBuffer &out, LogBase &log) override;

private:
    DataBuffer m_entropy;
};

} // namespace velmora
