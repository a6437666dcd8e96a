// SimpleArchive: the library's own forward-only archive stream, written in one pass to any
// output and read in one pass from any data source (a self-extractor carries its files in one).
//
// Layout (little-endian): the 8-byte marker 07 D2 6C BF 21 59 AB AA, a u32 version (1), an
// encrypted byte, a key code (0 = 128, 1 = 192, else 256 bits), the argument list (counted
// u16 strings, ended by a u16 0), the password check block when encrypted (u8 length and the
// ciphertext of a fixed 4-byte text), then entries: u32 marker 0x6D27E59B, type (0 end,
// 1 directory, 2 file), a counted name (ciphertext when encrypted), an 8-byte FILETIME of local
// time, u32 attributes, and for a file its chunks (u32 header: bit 31 stored, bits 0-30 the
// length) ended by a u32 0. Each deflated chunk is one complete raw deflate stream; when
// encrypted each name and chunk is its own AES-CBC run from a zero IV with PKCS#7 padding.
//
// The key is MD5(password), followed for 192 bits by the first 8 and for 256 bits by all 16
// bytes of MD5(password + a fixed digit). Both ends of the format are ours, so the MD5 key,
// the zero IV and the absence of a MAC are kept as they are: the password check block only
// tells a wrong password, it does not authenticate the data.
//
// Writer failures are returned by every step (a failed write is never reported as success).
// Extraction goes through ZipExtractDir, so a stored name that climbs out of the target
// directory is refused; a directory entry naming the target itself ("./") is passed over.
//
// Not locked: one object serves one write or one read on one thread.
#pragma once

#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/CryptSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

class LogBase;
class ProgressMonitor;
class _vmDataSource;
class _vmOutput;

class SimpleArchive {
public:
    static constexpr uint64_t kArchiveMarker = 0xAAAB5921BF6CD207ULL;
    static constexpr uint32_t kEntryMarker = 0x6D27E59BU;
    static constexpr unsigned kWorkBufSize = 2048576;
    static constexpr unsigned kMaxChunkSource = 1048576;
    static constexpr unsigned kFirstChunkSize = 90000;
    static constexpr unsigned kMaxChunkData = 2048575;
    static constexpr int kMaxArgs = 200;

    SimpleArchive();
    virtual ~SimpleArchive();

    // ---- writing ----
    void SetOutput(_vmOutput *out) { m_output = out; }
    // The password's bytes are used as given (UTF-8, nothing trimmed), as every reader does.
    void SetEncryption(bool encrypt, int keyLengthBits, const char *password);
    bool WriteMarker(LogBase &log);
    bool HasRequiredPassword() const { return !m_encrypted || m_password.getSize() != 0; }
    bool BeginOutput(LogBase &log);
    bool AppendArg(const char *name, const char *value, LogBase &log);
    bool AppendArgsDone(LogBase &log);
    bool WritePasswordTestData(LogBase &log);
    bool AppendDir(const char *name, LogBase &log);
    bool AppendDir2(const char *name, VelmoraFileTime &time, unsigned attributes, LogBase &log);
    bool AppendFile(const char *localPath, const char *name, ProgressMonitor *pm, LogBase &log);
    bool AppendData(const char *name, const unsigned char *bytes, unsigned length, LogBase &log);
    bool AppendData2(const char *name, const unsigned char *bytes, unsigned length, VelmoraFileTime &time,
                     unsigned attributes, ProgressMonitor *pm, LogBase &log);
    bool AppendFromSource(const char *name, _vmDataSource &source, VelmoraFileTime &time, unsigned attributes,
                          ProgressMonitor *pm, LogBase &log);
    bool EndOutput(LogBase &log);

    // ---- reading ----
    void SetInput(_vmDataSource *in) { m_input = in; }
    // The monitor the reads of the input report to (their bytes when the source reports
    // progress, else an abort check); null for none.
    void SetReadProgress(ProgressMonitor *pm) { m_readPm = pm; }
    bool FindMarker(LogBase &log, ProgressMonitor *pm);
    bool ReadHeader(StringBuffer &errorText, LogBase &log, ProgressMonitor *pm);
    bool ReadArgs(LogBase &log, ProgressMonitor *pm);
    bool GetArg(const char *name, StringBuffer &value);
    bool GetArgX(const char *name, XString &value);
    bool get_Encrypted() const { return m_encrypted; }
    int get_KeyLength() const { return m_keyLength; }
    // The password's UTF-8 bytes, as given.
    void setSimpleArchivePassword(XString &password);
    bool PrepareDecryptor(LogBase &log, DataBuffer &checkBlock);
    // One entry per call until atEnd. destDir null: relative to the current directory.
    bool UnzipToFile(bool checkOnly, bool &atEnd, XString *destDir, StringBuffer &path, bool &isDirectory,
                     ExtPtrArraySb *createdDirs, bool &skipped, ProgressMonitor *pm, LogBase &log);

    // The key bytes for a password and key length (for tests and the stub writer).
    static void deriveKey(const StringBuffer &password, int keyBits, DataBuffer &key);

private:
    bool writeBytes(const void *p, unsigned n, LogBase &log);
    bool writeU16(unsigned v, LogBase &log);
    bool writeU32(uint32_t v, LogBase &log);
    bool writeCounted(const char *s, LogBase &log);
    bool writeEntryHead(int type, const char *name, VelmoraFileTime &time, unsigned attributes, LogBase &log);
    bool writeChunks(_vmDataSource &source, bool compress, ProgressMonitor *pm, LogBase &log);
    void prepareCipher();
    bool encrypt(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);
    bool decrypt(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);
    bool readExact(void *p, unsigned n, LogBase &log);
    bool readU16(unsigned &v, LogBase &log);
    bool readU32(uint32_t &v, LogBase &log);
    static bool noCompression(const char *lowerName);

    _vmSymSettings m_settings;
    _vmCryptAes2 m_aes;
    ExtPtrArraySb m_argNames;   // arguments read, in order (a later one of a name wins)
    ExtPtrArraySb m_argValues;
    _vmOutput *m_output;
    _vmDataSource *m_input;
    ProgressMonitor *m_readPm;
    bool m_encrypted;
    int m_keyLength;
    StringBuffer m_password;
    unsigned char *m_work;

    SimpleArchive(const SimpleArchive &) = delete;
    SimpleArchive &operator=(const SimpleArchive &) = delete;
};

} // namespace velmora
