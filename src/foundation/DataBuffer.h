// DataBuffer: the byte buffer of every engine (protocol records, file contents, cipher input
// and output, encoded text).
//
// A buffer holds one contiguous block with a size (bytes in use, counted from the start) and a
// capacity (bytes in the block). The block is owned by the buffer, or borrowed: foreign memory
// that the buffer reads and edits in place but never frees. A borrowed block becomes an owned
// copy the first time the buffer has to grow; the foreign block is then left unchanged.
//
// Ownership contract:
//  - borrowData: the buffer uses the caller's memory and never frees it; the caller keeps it
//    alive for as long as the buffer holds it.
//  - takeData / setData / takeData2: the caller hands over a block allocated with new[] (as by
//    vmNewUnsignedChar); the buffer frees it with delete[].
//  - removeData: the buffer hands its block to the caller, who frees it with delete[].
//  - the DataBuffer-to-DataBuffer moves (takeData, takeData_kb, swapData) and the hand-overs
//    with StringBuffer never copy bytes.
//
// Wipe flag (m_secure): a buffer that carries secrets zeroes its whole block before freeing it:
// in the destructor, on every reallocation (the old block), and whenever an operation drops an
// owned block. The flag is copied by the copy constructor and exchanged by swapData only.
//
// Growth: single-byte appends grow by 64, 256, 1024 or 10000 bytes depending on the size (from
// 100,000 bytes on they take the bulk step); bulk appends grow by max(n, step) with step taken
// from a size table (20,000 below 50,000 bytes up to 12,000,000 at 12 MB); beyond 12 MB the step
// is the size itself, so very large buffers double (amortised O(1) per appended byte). A failed
// large allocation is retried once with exactly the need plus 400 bytes. The first bulk append
// into a wiping buffer without a block allocates exactly what it needs (a secret is as a rule
// written once, and its block is wiped on every free). A block of 8 MB and more is advised to
// the kernel for transparent huge pages as far as this process freed large blocks a moment
// before (memory still backed, HugePages.h); its own free is counted so.
//
// Every append accepts a source that lies inside this buffer's own block (self-append): the old
// block stays alive until the bytes have been copied.
//
// Validity: the validity byte is 0xDB while the buffer lives; mutating and searching operations
// check it and report a mismatch to Psdk::badObjectFound, then do nothing. Nothing throws; an
// allocation failure is reported as false or null and leaves the buffer unchanged (copy-like
// operations leave it empty). Not locked: one thread at a time.
#pragma once

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBufferView;
class LogBase;
class StringBuffer;
class XString;
class LogBase;
class LogBase;
class XString;

// Observer of every block a DataBuffer allocates or frees, for tests and diagnostics. One
// process-wide hook; install it only while no other thread uses DataBuffers.
class DataBufferMemHook {
public:
    virtual ~DataBufferMemHook() {}
    // Asked before each allocation of n bytes; false makes that allocation fail.
    virtual bool permitAlloc(unsigned n) { (void)n; return true; }
    // A block of n bytes has just been allocated (its contents are indeterminate).
    virtual void blockAllocated(unsigned char *p, unsigned n) { (void)p; (void)n; }
    // An owned block is about to be freed (already wiped when the buffer's wipe flag is set).
    virtual void blockFreeing(unsigned char *p, unsigned capacity) { (void)p; (void)capacity; }
};

class DataBuffer : public VelmoraObject {
public:
    static const unsigned char kValidity = 0xDB;

    DataBuffer();
    // Copies the source's bytes in use into a block of the source's capacity; copies the size
    // and the wipe flag. Empty when the source has no capacity or the allocation fails.
    DataBuffer(const DataBuffer &src);
    ~DataBuffer() override;

    static DataBuffer *createNewObject();
    bool checkValidityDb() const;
    void dumpObject(const char *tag) const { (void)tag; }

    // Wipe-on-free setting (public, plain). See the header comment.
    bool m_secure;
    void setSecure(bool b) { m_secure = b; }
    bool getSecure() const { return m_secure; }

    // ---- ownership ----
    // Uses p (n bytes) as a borrowed block: size = capacity = n; the current block is freed
    // first when owned. A null p just clears the buffer.
    void borrowData(unsigned char *p, unsigned n);
    void borrowData(void *p, unsigned n) { borrowData(static_cast<unsigned char *>(p), n); }
    void borrowData(char *p, unsigned n) { borrowData(reinterpret_cast<unsigned char *>(p), n); }
    // Adopts p (allocated with new[]) as an owned block with size = capacity = n.
    void takeData(unsigned char *p, unsigned n);
    void takeData(void *p, unsigned n) { takeData(static_cast<unsigned char *>(p), n); }
    void setData(unsigned char *p, unsigned n) { takeData(p, n); }
    void setData(char *p, unsigned n) { takeData(reinterpret_cast<unsigned char *>(p), n); }
    // As takeData with separate size and capacity (size is clamped to the capacity).
    void takeData2(unsigned char *p, unsigned size, unsigned capacity);
    // Hands the block to the caller (who frees it with delete[]) and forgets it. Null when
    // there is no block. A borrowed block is returned as it is (the caller must not free it).
    unsigned char *removeData();
    // Forgets the block without freeing it (someone else has taken it).
    void dropData();
    // Moves src's block, size, capacity and borrowed flag here; src is left without a block.
    // When src is empty this buffer is only cleared and src keeps its block.
    void takeData(DataBuffer &src);
    void takeBinaryData(DataBuffer &src) { takeData(src); }
    void takeDataPtr(DataBuffer *src);
    // As takeData(src), but src receives this buffer's former owned block (size 0).
    void takeData_kb(DataBuffer &src);
    // Exchanges size, capacity, borrowed flag, block and wipe flag.
    void swapData(DataBuffer &other);
    // Replaces the contents by a copy of src (block of src's capacity). Empty on failure.
    bool copy(const DataBuffer &src);
    // Replaces the contents by a copy of n bytes at p (block of exactly n bytes). Empty on
    // failure. p may lie inside this buffer's own block.
    bool copyData(const void *p, unsigned n);

    // ---- hand-over with StringBuffer ----
    // Takes the string's block (StringBuffer::extractString2) as an owned block; the string is
    // left empty. No bytes are copied when the string is on the heap.
    bool takeString(StringBuffer &s);
    // Makes the bytes NUL-terminated for StringBuffer::takeFromDb: a trailing run of NULs is cut
    // to one NUL, otherwise one NUL is appended. False only when the append fails.
    bool prepForSbTake();

    // ---- size and capacity ----
    void clear();                      // size 0; owned block kept, borrowed block forgotten
    void secureClear();                // zeroes the bytes in use, size 0, block kept
    void clearWithDeallocate();        // frees an owned block (forgets a borrowed one)
    void secureClearWithDeallocate();  // zeroes the bytes in use, then clearWithDeallocate
    void clearBuffer();                // zeroes the whole capacity; size unchanged
    unsigned shorten(unsigned n);      // size - n (0 when n >= size); returns the new size
    bool resize(unsigned n);           // truncates, or appends zero bytes up to n
    void setDataSize_CAUTION(unsigned n); // size = min(n, capacity)
    bool addToSize(unsigned n);        // size + n when it fits the capacity (false otherwise)
    bool ensureBuffer(unsigned n);     // capacity >= n (reallocates to exactly n when short)
    // Capacity of at least size + n + 1; pointer to the first free byte (null on failure).
    // Write there, then call addToSize.
    unsigned char *getAppendPtr(unsigned n);
    unsigned char *getDataSafe4();     // never null except when allocation fails
    bool reallocate(unsigned n);       // exactly n bytes; false for 0 or n below the size
    void minimizeMemoryUsage();        // capacity > size + 4: reallocate to size + 4
    void minimizeMemoryUsage2(unsigned n); // the same, only when capacity - size > n too
    long long heapUsage() const override { return m_borrowed ? 0 : (long long)m_capacity; }
    long long memoryUsage() const;

    // ---- accessors (no validity check) ----
    unsigned getSize() const { return m_size; }
    unsigned size() const { return m_size; }
    unsigned getBufSize() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    bool isBorrowed() const { return m_borrowed; }
    unsigned char *getData2() { return m_data; }
    const unsigned char *getData2() const { return m_data; }
    unsigned char *getDataAt2(unsigned i) { return (m_data && i < m_size) ? m_data + i : nullptr; }
    const unsigned char *getDataAt2(unsigned i) const { return (m_data && i < m_size) ? m_data + i : nullptr; }
    unsigned char *getBufAt(unsigned i) { return (m_data && i < m_capacity) ? m_data + i : nullptr; }
    unsigned char byteAt(unsigned i) const { return (m_data && i < m_size) ? m_data[i] : 0; }
    unsigned char firstByte() const { return (m_data && m_size) ? m_data[0] : 0; }
    unsigned char lastByte() const { return (m_data && m_size) ? m_data[m_size - 1] : 0; }

    // ---- appending and inserting ----
    // All return true on success; a null source or a length of 0 is a successful no-op.
    bool appendChar(unsigned char b)
    {
        if (m_validity == kValidity && m_data && m_size < m_capacity) {
            m_data[m_size++] = b;
            return true;
        }
        return appendCharGrow(b);
    }
    bool push_back(unsigned char b) { return appendChar(b); }
    bool appendChar2(unsigned char a, unsigned char b);
    bool appendCharN(unsigned char b, unsigned n);
    bool append(const void *p, unsigned n);
    bool append(const StringBuffer &s);
    bool append(const DataBuffer &db);
    bool appendRange(const DataBuffer &src, unsigned off, unsigned n);
    bool appendRange2(const DataBuffer &src, unsigned off, unsigned n);
    bool appendStr(const char *s);
    bool appendSkipNulls(const unsigned char *p, unsigned n);
    bool appendReverse(const void *p, unsigned n, bool reverse);
    bool appendUtf16_le(const unsigned char *p, unsigned n) { return append(p, n); }
    // The 16-bit (32-bit) units of p up to and including the terminating 0 unit.
    bool appendNullTerminatedUtf16_xe(const unsigned char *p);
    bool appendNullTerminatedUtf32_xe(const unsigned char *p);
    bool prepend(const void *p, unsigned n);
    bool insertAt(unsigned i, const void *p, unsigned n);

    // ---- removing and rearranging ----
    void removeHead(unsigned n);
    bool removeChunk(int start, int n);
    void slideTailToFront(unsigned n);
    void reverseBytes();
    void byteSwap21();
    void byteSwap4321();
    bool exclusiveOr(const DataBuffer &a, const DataBuffer &b);

    // ---- replacing ----
    void replaceChar(char from, char to);
    // Replaces every non-overlapping occurrence (left to right); returns the count.
    unsigned replaceAllOccurances(const unsigned char *pat, unsigned patLen,
                                  const unsigned char *rep, unsigned repLen);

    // ---- searching and comparing ----
    bool equals(const DataBuffer &other) const;
    bool equals2(const unsigned char *p, unsigned n) const;
    const unsigned char *findByte(unsigned char b) const;
    bool containsChar(char c) const { return findByte((unsigned char)c) != nullptr; }
    const unsigned char *findBytes(const unsigned char *pat, int n) const;
    unsigned findBytesIdx(const unsigned char *pat, int n, bool &found) const;
    static const unsigned char *findBytes2(const unsigned char *data, unsigned len,
                                           const unsigned char *pat, unsigned n);
    bool beginsWith(const unsigned char *p, int n) const;
    bool endsWithStr(const char *s) const;
    bool containsSubstring2(const char *s, unsigned start, unsigned window, unsigned &idx) const;
    bool containsSubstring(const char *s, unsigned window) const;
    unsigned calcSegmentSize(unsigned off, unsigned n) const;

    // ---- typed values (DataBufferTyped.cpp) ----
    // Integers appended in the given byte order (through append).
    bool appendUint16_le(unsigned short v);
    bool appendUint16_be(unsigned short v);
    bool appendUint32_le(unsigned int v);
    bool appendUint32_be(unsigned int v);
    bool appendInt64_le(long long v);
    bool appendInt64_be(long long v);
    bool appendDouble_le(double d);  // the IEEE 754 bytes, little-endian
    // Cursor reads: on success the cursor moves past what was read; with too few bytes left
    // they fail, leave the cursor and set numeric outputs to 0.
    bool parseByte(unsigned &i, unsigned char &out) const;
    bool expectByte(unsigned &i, unsigned char b) const;
    bool parseUint16(unsigned &i, bool littleEndian, unsigned short &out) const;
    bool parseUint32(unsigned &i, bool littleEndian, unsigned int &out) const;
    bool parseInt64(unsigned &i, bool littleEndian, long long &out) const;
    bool parseString(unsigned &i, unsigned n, StringBuffer &out) const;  // appends n bytes
    bool parseData(unsigned &i, unsigned n, DataBuffer &out) const;      // appends n bytes
    // n (<= 40) bytes at i of a little-endian number into host order (reversed when the host
    // is big-endian). False when n > 40, out is null or the bytes are not all inside.
    bool getLittleEndian40(bool hostIsLittleEndian, unsigned i, unsigned n, unsigned char *out) const;
    // Upper-case hexadecimal, two digits per byte, appended to out.
    bool toHexString(StringBuffer &out) const;
    // The same for any bytes; with colons a ":" goes between bytes.
    static bool toHexString2(const unsigned char *p, unsigned n, bool colons, StringBuffer &out);
    // Unsigned decimals separated by runs of ',', space, tab, CR, LF (one '+' allowed before a
    // number), each appended as one byte. Fails on a value above 255 or any other character;
    // bytes appended before the failure stay. Null succeeds.
    bool appendDecList(const char *text);

    // ---- encodings (DataBufferEncode.cpp) ----
    // Appends the bytes in the named encoding (name trimmed, case ignored except for the
    // "finger"/"thumb" prefixes). An unknown name empties out and returns false.
    static bool encodeDB2(const char *encoding, const unsigned char *p, unsigned n, StringBuffer &out);
    bool encodeDB(const char *encoding, StringBuffer &out) const;
    // min(n, size - start) bytes from start; false when start >= size.
    bool getEncodedRange(const char *encoding, unsigned start, unsigned n, StringBuffer &out) const;
    // Appends the n bytes at the cursor encoded by encodeDB2; succeeds once the bytes are
    // available, even when the name is unknown.
    bool parseDataEnc(unsigned &i, unsigned n, const char *encoding, StringBuffer &out) const;

    // Appends the bytes that text stands for in the named encoding (a binary encoding name,
    // else a charset name taken as a code page). Null or empty text: success, nothing
    // appended; a null encoding fails.
    bool appendEncoded(const char *text, const char *encoding);
    // The same by encoding identifier (1 base64, 3 hex, 7 base32, 10 modified base64, 17
    // base58, 18 fingerprint, 20 base64url, 21 EDA, 22 JSON, 23 decimal list, 24 MIME base64,
    // 25 lower-case hex, 26 Ascii85; 0, 6 and 65001 take the bytes as they stand).
    bool appendEncodedById(const char *text, int id);

    // ---- text forms (DataBufferText.cpp) ----
    // 1200, 1201, 65001, 12001 from a byte-order mark, else 1200/1201 from the zero bytes at
    // odd/even indexes, else -1.
    int detectObviousCodePage() const;
    bool is7bit(unsigned n) const;     // first n bytes (all when n is 0 or >= size)
    bool altBytesNull() const;         // not empty and every odd-index byte is 0
    bool containsBareCRLF() const;     // a CR not followed by LF or an LF not preceded by CR
    // The charset name of an XML declaration ("encoding" ... "=" ... quoted name).
    bool getXmlCharset(StringBuffer &out);
    static bool getXmlCharset2(const char *text, StringBuffer &out);
    // 16-bit units in host order; a trailing odd byte is left alone.
    void replaceCharW(unsigned short a, unsigned short b);  // nothing when a or b is 0
    void removeCharOccurancesW(unsigned short c);          // nothing for c == 0
    // At the first (last) unit c: the unit becomes 0 and the size ends behind it. False, with
    // the size rounded down to even, when absent.
    bool chopAtFirstCharW(unsigned short c);
    bool chopAtLastCharW(unsigned short c);
    void dropNullBytes();              // keeps the bytes at even indexes
    void drop_non_usascii();           // removes 0 and 0x80..0xFF
    void stripTerminalColorCodes();    // ESC [ ... m runs and the cursor-position probe

    // ---- through the charset converter (DataBufferXString.cpp) ----
    // The bytes read in the named charset, as text (out emptied first).
    bool toXString(const char *charset, XString &out);
    // True when some C2/C3 byte is followed by a high byte and the whole buffer does not
    // convert from codePage: text that claims a code page but looks like UTF-8.
    bool isReallyUtf8(int codePage);
    // An XML document in any encoding (byte-order mark, zero-byte pattern or declared
    // encoding) converted to UTF-8 in place; the declaration is left as it is. False only
    // for a buffer without a block.
    bool convertXmlToUtf8(LogBase &log);
    // The buffer as host-order UTF-16 units, case-mapped unit by unit.
    void toUppercaseW();
    void toLowercaseW();
    // Every occurrence of find (UTF-16 units compared ignoring case), left to right without
    // overlap, replaced by rep; the count.
    unsigned replaceAllOccurancesUtf16NoCase(XString &find, XString &rep);
    // find and rep as UTF-16LE bytes, replaced byte-wise (a match may start at an odd index).
    unsigned replaceUnicodeString(XString &find, XString &rep);
    void consumeUtf8CombiningMarks();  // letter + combining accent -> precomposed letter
    // Clears out and appends the bytes read as UTF-16LE converted to UTF-8 (a trailing odd
    // byte is ignored). False when invalid units were replaced or memory ran out.
    bool cvUnicodeToUtf8(StringBuffer &out) const;
    bool cvUnicodeToUtf8_db(DataBuffer &out) const;

    // ---- block padding (DataBufferPadding.cpp) ----
    // Schemes: 0 PKCS#7, 1 FIPS 81 (random bytes, then the count), 2 random, 3 zeros,
    // 4 spaces. B is 8 when blockSize is 8, else 16; r = size mod B. PKCS#7 and FIPS 81 always
    // add B - r bytes (a whole block when r = 0); the others add B - r bytes only when r != 0.
    // Returns the number of bytes appended (0 for an unknown scheme, an invalid buffer or a
    // failed random source, with nothing appended: callers compare with the count they expect).
    unsigned padForEncryption(int scheme, int blockSize);
    // Removes PKCS#7 (0) or FIPS 81 (1) padding. PKCS#7 is checked in constant time over the
    // last B bytes: the last byte c must be 1..B, at most the size, and the last c bytes all c.
    // FIPS 81 needs the last byte c in 1..B and at most the size. A bad padding removes
    // nothing, logs "Invalid padding." and returns false; an empty buffer and the schemes that
    // are never removed (2, 3, 4, others) return true unchanged.
    bool unpadAfterDecryption(int scheme, int blockSize, LogBase &log);
    // TLS CBC padding check without removal, in constant time over the last 256 bytes: the
    // last byte p, and the p bytes before it all p. p = 0 is valid.
    bool verifyTlsPadding(LogBase &log) const;
    // Replaces this buffer by a copy of src with padding appended, allocated at exactly the
    // needed size: PKCS#7 with blockSize as given (1..255), FIPS 81, random, zeros or spaces
    // (schemes 1 to 4 by B as above). False, this buffer unchanged, for an unknown scheme, a
    // PKCS#7 block size outside 1..255, allocation failure or a failed random source.
    bool copyAndPadForEncryption(const DataBuffer &src, int scheme, int blockSize);

    // ---- files (DataBufferFile.cpp) ----
    // Paths as const char* are UTF-8. Every load first frees this buffer's block (wiped when
    // the buffer is secure), reads into a block of its own and leaves the buffer empty when
    // it fails; the reasons are logged as errors. An invalid buffer fails at once.
    // Writes the bytes in use to the file (created or replaced, FileSys::writeFileUtf8).
    bool saveToFileUtf8(const char *path, LogBase *log) const;
    bool loadFileUtf8(const char *path, LogBase *log);
    // The whole file; the block gets 32 zero bytes behind the data (capacity = size + 32).
    // Files of 4 GiB - 32 bytes or more fail.
    bool loadFileX(XString &path, LogBase &log);
    // At most n bytes from offset (size = capacity = the count). Fails for n == 0, a negative
    // offset, an offset at or past the end, or a short read.
    bool loadFileChunk(const char *path, long long offset, unsigned n, LogBase &log);
    // Header-plus-body file: a 32-bit little-endian length H (including its own 4 bytes),
    // H - 4 header bytes, then the body. The body goes into this buffer (with 4 zero bytes
    // behind it), the header bytes into header (replaced only on success). H must lie in
    // 5..maxHeader.
    bool loadFileWithHeaderUtf8(const char *path, DataBuffer &header, unsigned maxHeader, LogBase *log);
    // The H bytes after the length field (header bytes and the first 4 body bytes), H in
    // 1..maxHeader.
    bool loadHeaderUtf8(const char *path, unsigned maxHeader, LogBase *log);
    // Appends the view's unread bytes without consuming them (under the view's lock).
    bool appendView(DataBufferView &v);

    // ---- growth figures (exposed for tests) ----
    static unsigned bulkStep(unsigned size);
    static unsigned smallStep(unsigned size);

    // ---- memory hook (tests) ----
    static void setMemHook(DataBufferMemHook *hook);

    // Zeroes n bytes in a way the compiler may not elide (nothing for null).
    static void secureZero(void *p, unsigned n);

private:
    // The single allocation and release points of every block this class owns.
    static unsigned char *allocBlock(unsigned n);
    static void freeBlock(unsigned char *p, unsigned capacity, bool wipe);
    void releaseOwned();    // frees the block when owned, forgets it either way
    // Reallocates to exactly n bytes, copying min(size, n) bytes. When keepOld is given the
    // old owned block is not freed but handed back (with *keepOldCap) for the caller to free
    // after it has read from it.
    bool reallocTo(unsigned n, unsigned char **keepOld = nullptr, unsigned *keepOldCap = nullptr);
    bool growSmall(unsigned k);
    bool appendCharGrow(unsigned char b);
    bool growBulk(unsigned n, unsigned char **keepOld, unsigned *keepOldCap);
    bool pointsIntoBlock(const void *p) const;
    bool hasBytesAt(unsigned i, unsigned n) const;
    // The encoding names served without a coder (hex forms, declist, ascii); handled tells
    // whether the name was one of them.
    static bool encodeSimple(const char *name, const unsigned char *p, unsigned n,
                             StringBuffer &out, bool &handled);
    bool checkAppend();

    unsigned m_size;
    unsigned m_capacity;
    unsigned char m_validity;
    bool m_borrowed;
    unsigned char *m_data;
};

// The padding bytes for a data length: FIPS 81 (blockSize - r bytes, all random but the last,
// which holds their count; a whole block when r = 0) and random (nothing when r = 0, else
// blockSize - r random bytes). out needs room for blockSize bytes; blockSize 1..255 (other
// values write nothing, padLen 0, false). False with padLen 0 and the reason logged when the
// random source fails.
bool makePadFips81(unsigned char *out, unsigned dataLen, unsigned &padLen, unsigned blockSize, LogBase &log);
bool makeRandomPad(unsigned char *out, unsigned dataLen, unsigned &padLen, unsigned blockSize, LogBase &log);

} // namespace velmora
