// Gzip framing (see Gzip.h).
#include "compress/Gzip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "compress/ByteSink.h"
#include "compress/CompressFiles.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Inflate.h"
#include "compress/ZeeStream.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// Writes and reads gzip data: a header, raw deflate data, then the CRC-32 and length of the plain
// bytes. Reading centres on a resumable state machine that is fed chunks of any size, checks every
// member it completes, and must be told when the input ends so that it can detect truncation.
// Decoded bytes pass through a sink that updates the checksum and counters before handing them on.
// The buffer and file functions supply that reader with input and choose where its output goes;
// the file versions commit their result only after the whole stream has been accepted.
const unsigned char kFlagHcrc = 0x02;
const unsigned char kFlagExtra = 0x04;
const unsigned char kFlagName = 0x08;
const unsigned char kFlagComment = 0x10;
const unsigned char kFlagsReserved = 0xE0;

// Each byte takes two digits and the loop keeps room for the terminator, so at most 31 bytes are
// shown and a longer run is cut short.
void logHexBytes(LogBase &log, const char *name, const unsigned char *p, unsigned n)
{
    char hex[64];
    unsigned k = 0;
    for (unsigned i = 0; i < n && k + 3 < sizeof(hex); ++i)
        k += (unsigned)snprintf(hex + k, sizeof(hex) - k, "%02X", p[i]);
    hex[k] = 0;
    log.LogData(name, hex);
}

// Reads the least significant byte first on any host: 2C 01 00 00 gives 300. The casts come before
// the shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void putLe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Passes decoded bytes on while keeping the member's CRC-32 and length and the overall bound.
class MemberSink : public ByteSink {
public:
    // The counters are references to the reader's fields because a new sink is built for every
    // piece of member data, while the checksum and totals must carry on across those pieces.
    MemberSink(ByteSink &next, uint32_t &crc, unsigned long long &count, unsigned long long &total,
               unsigned long long limit, bool &limitHit)
        : m_next(next), m_crc(crc), m_count(count), m_total(total), m_limit(limit), m_limitHit(limitHit)
    {
    }
    bool sinkBytes(const unsigned char *p, unsigned n, LogBase &log) override
    {
        // A block that would cross the bound is refused whole. With a limit of 1000 and 990 bytes
        // already passed, a block of 20 is rejected and none of it reaches the next sink. A limit
        // of zero turns the test off.
        if (m_limit && m_total + n > m_limit) {
            m_limitHit = true;
            log.LogError("Decompressed data exceeds the output limit.");
            return false;
        }
        m_crc = ZipCRC::crc32Update(m_crc, p, n);
        m_count += n;
        m_total += n;
        return m_next.sinkBytes(p, n, log);
    }

private:
    ByteSink &m_next;
    uint32_t &m_crc;
    unsigned long long &m_count;
    unsigned long long &m_total;
    unsigned long long m_limit;
    bool &m_limitHit;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// GzipReader

GzipReader::GzipReader()
    : m_state(kMagic), m_got(0), m_skip(0), m_flags(0), m_headerLen(0), m_firstHeaderLen(0), m_inflater(nullptr),
      m_crc(0), m_memberOut(0), m_totalOut(0), m_limit(0), m_members(0), m_sawGarbage(false),
      m_limitHit(false)
{
    memset(m_hdr, 0, sizeof(m_hdr));
    memset(m_trailer, 0, sizeof(m_trailer));
}

GzipReader::~GzipReader() { delete m_inflater; }

// Ends the reader for good: later calls to feed and finish return false. It returns false itself
// so that callers can fail in one statement, and takes a null message when the reason has already
// been logged.
bool GzipReader::fail(const char *msg, LogBase &log)
{
    if (msg)
        log.LogError(msg);
    m_state = kFailed;
    delete m_inflater;
    m_inflater = nullptr;
    return false;
}

// Runs again for every chunk that arrives after the garbage began, so the flag keeps the message
// to one per reader.
void GzipReader::noteGarbage(LogBase &log)
{
    m_state = kGarbage;
    if (!m_sawGarbage) {
        m_sawGarbage = true;
        log.LogInfo("Trailing garbage after gzip data ignored.");
    }
}

// Prepares the data state once the header has been read. Each member gets a new inflater and
// starts its checksum and length at zero, whereas m_totalOut runs on, so the output limit covers
// all members together.
bool GzipReader::headerDone(LogBase &log)
{
    // m_members rises only after a trailer has been accepted, so zero here means that this header
    // belongs to the first member.
    if (m_members == 0)
        m_firstHeaderLen = m_headerLen;
    delete m_inflater;
    m_inflater = new (std::nothrow) InflateState();
    if (!m_inflater)
        return fail("Failed to allocate the inflater.", log);
    m_inflater->setRawDeflate();
    if (m_limit) {
        // The member sink enforces the bound exactly; the decoder's own limit keeps a bomb
        // from being expanded far past it first.
        unsigned long long left = m_limit > m_totalOut ? m_limit - m_totalOut : 0;
        // With a limit of 1000 and 400 bytes already out, the decoder gets 600. When nothing is
        // left it gets 1 rather than 0, and the sink still refuses that one byte.
        m_inflater->setOutputLimit(left ? left : 1);
    }
    m_crc = 0;
    m_memberOut = 0;
    m_state = kData;
    return true;
}

// Each pass of the loop handles the current state and then looks at the state again, so a single
// call can cross several fields or members. Whatever a field still lacks when the chunk runs out
// is kept in m_state, m_got and m_skip, which lets the input be split at any byte. True means only
// that nothing was wrong so far; finish decides whether the stream was complete.
bool GzipReader::feed(const unsigned char *data, unsigned len, ByteSink &out, LogBase &log)
{
    if (m_state == kFailed) {
        log.LogError("The gzip stream has already failed.");
        return false;
    }
    // A null pointer counts as an empty chunk: the loop does not run and the state stays as it is.
    if (!data)
        len = 0;
    const unsigned char *p = data;
    const unsigned char *const end = data + len;
    while (p < end) {
        switch (m_state) {
        case kMagic: {
            while (m_got < 10 && p < end)
                m_hdr[m_got++] = *p++;
            // A later member must start with the gzip ID; anything else is trailing garbage.
            if (m_members > 0 && ((m_got >= 1 && m_hdr[0] != 0x1F) || (m_got >= 2 && m_hdr[1] != 0x8B))) {
                noteGarbage(log);
                break;
            }
            if (m_got < 10)
                break;
            if (m_hdr[0] != 0x1F || m_hdr[1] != 0x8B) {
                logHexBytes(log, "initialBytes", m_hdr, 10);
                return fail("Invalid GZip ID", log);
            }
            if (m_hdr[2] != 8)
                return fail("Invalid GZip compression method", log);
            if (!Gzip::checkHeaderFlags(m_hdr[3], log))
                return fail(nullptr, log);
            m_flags = m_hdr[3];
            m_headerLen = 10;
            // m_got counts the bytes collected for whichever field is being read, so it has to be
            // back at zero before the next field begins.
            m_got = 0;
            m_state = kXlen;
            break;
        }
        case kXlen:
            if (!(m_flags & kFlagExtra)) {
                m_state = kName;
                break;
            }
            while (m_got < 2 && p < end)
                m_hdr[m_got++] = *p++;
            if (m_got < 2)
                break;
            // The length of the extra field is stored low byte first, so 2C 01 means 300 bytes to
            // skip.
            m_skip = (unsigned)m_hdr[0] | ((unsigned)m_hdr[1] << 8);
            m_headerLen += 2;
            m_got = 0;
            m_state = kExtra;
            break;
        case kExtra: {
            // Skips what this chunk holds of the extra field. With 300 bytes to go and 120
            // available, 180 remain for the next call. A length of zero passes straight on to the
            // name.
            unsigned n = (unsigned)(end - p) < m_skip ? (unsigned)(end - p) : m_skip;
            p += n;
            m_skip -= n;
            m_headerLen += n;
            if (m_skip == 0)
                m_state = kName;
            break;
        }
        case kName:
        case kComment: {
            // Name and comment are both zero-terminated and both optional, so they share this code
            // and differ in the flag tested and the state that follows.
            unsigned char flag = (m_state == kName) ? kFlagName : kFlagComment;
            if (!(m_flags & flag)) {
                m_state = (m_state == kName) ? kComment : kHcrc;
                break;
            }
            const unsigned char *z = (const unsigned char *)memchr(p, 0, (size_t)(end - p));
            // Without a terminator the text continues in the next chunk. These bytes are counted
            // as header and dropped, and the state stays the same so that the search resumes
            // there.
            if (!z) {
                m_headerLen += (unsigned)(end - p);
                p = end;
                break;
            }
            m_headerLen += (unsigned)(z - p) + 1;
            p = z + 1;
            m_state = (m_state == kName) ? kComment : kHcrc;
            break;
        }
        case kHcrc:
            if (m_flags & kFlagHcrc) {
                // The two bytes are stepped over one at a time because a chunk may end between
                // them.
                while (m_got < 2 && p < end) {
                    ++p;
                    ++m_got;
                }
                if (m_got < 2)
                    break;
                m_headerLen += 2;
                m_got = 0;
            }
            if (!headerDone(log))
                return false;
            break;
        case kData: {
            MemberSink sink(out, m_crc, m_memberOut, m_totalOut, m_limit, m_limitHit);
            unsigned leftover = 0;
            if (!m_inflater->inflateBlock(p, (unsigned)(end - p), leftover, sink, log)) {
                // Error 17 is the decoder's own bound; the sink refuses the bytes past it.
                if (m_limit && m_inflater->getLastError() == 17)
                    m_limitHit = true;
                return fail("Failed to inflate gzip member data.", log);
            }
            // An unfinished member means that the inflater has taken the whole chunk and keeps its
            // own position for the next one.
            if (!m_inflater->isFinished()) {
                p = end;
                break;
            }
            // The inflater usually reads into what follows the deflate data. If 100 bytes were
            // passed and 30 are left over, p moves on by 70 and the trailer starts there.
            p = end - leftover;
            delete m_inflater;
            m_inflater = nullptr;
            m_got = 0;
            m_state = kTrailer;
            break;
        }
        case kTrailer:
            while (m_got < 8 && p < end)
                m_trailer[m_got++] = *p++;
            if (m_got < 8)
                break;
            // The first four trailer bytes are the CRC-32 of the plain data and the next four its
            // length. m_crc and m_memberOut are complete by now, since the inflater has finished.
            if (le32(m_trailer) != m_crc) {
                log.LogHex("expectedCrc", le32(m_trailer));
                log.LogHex("computedCrc", m_crc);
                return fail("Gzip CRC-32 mismatch.", log);
            }
            // The trailer holds the length modulo 2^32, so the count is cut to 32 bits first. A
            // member of 5368709120 bytes is recorded as 1073741824.
            if (le32(m_trailer + 4) != (uint32_t)m_memberOut) {
                log.LogDataUint32("expectedSize", le32(m_trailer + 4));
                log.LogDataUint32("computedSize", (uint32_t)m_memberOut);
                return fail("Gzip uncompressed length mismatch.", log);
            }
            m_members++;
            m_got = 0;
            m_state = kBetween;
            break;
        case kBetween:
            if (*p == 0) {
                ++p; // zero padding after a member
                break;
            }
            m_got = 0;
            // The byte is not consumed here, because the magic state has to collect it as the
            // first of its ten.
            if (*p == 0x1F)
                m_state = kMagic;
            else
                noteGarbage(log);
            break;
        case kGarbage:
            noteGarbage(log);
            p = end;
            break;
        default:
            return fail("Invalid gzip reader state.", log);
        }
    }
    return true;
}

// Must be called after the last chunk, as feed cannot know that no more input will come. Success
// needs at least one complete member and nothing but padding or garbage after it. Ending inside a
// header, the data or a trailer is an error, and so is having received no bytes.
bool GzipReader::finish(LogBase &log)
{
    if (m_state == kFailed)
        return false;
    if (m_members > 0) {
        if (m_state == kBetween || m_state == kGarbage)
            return true;
        // A lone byte after the last member cannot be told from garbage.
        if (m_state == kMagic && m_got <= 1) {
            if (m_got == 1)
                log.LogInfo("Trailing garbage after gzip data ignored.");
            return true;
        }
    } else if (m_state == kMagic && m_got == 0) {
        return fail("No gzip data.", log);
    }
    return fail("Gzip data ended before the end of the member.", log);
}

// ---------------------------------------------------------------------------------------------
// Writing

bool Gzip::writeGzipHeader(DataBuffer &out, const char *fileName, bool includeMtime, uint32_t mtimeUnix,
                           const DataBuffer *extra, const char *comment, LogBase &log)
{
    // The first three bytes are the gzip ID and the deflate method. The flags at index 3 are
    // filled in below, and the time at index 4 stays zero unless the caller supplies one.
    unsigned char h[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 11};
    bool hasExtra = extra && extra->getSize() > 0;
    if (hasExtra && extra->getSize() > 0xFFFF) {
        log.LogError("Gzip extra data is longer than 65535 bytes.");
        return false;
    }
    if (hasExtra)
        h[3] |= kFlagExtra;
    // A null pointer leaves the field out, but an empty string still sets the flag and writes a
    // lone terminator.
    if (fileName)
        h[3] |= kFlagName;
    if (comment)
        h[3] |= kFlagComment;
    if (includeMtime)
        putLe32(h + 4, mtimeUnix);
    else if (log.m_verboseLogging)
        log.LogInfo("Not including file last-mod time in Gzip");
    bool ok = out.append(h, 10);
    if (hasExtra) {
        unsigned n = extra->getSize();
        // The optional fields must follow in the order extra, name, comment, because readers find
        // them by position. The extra length goes low byte first, which is why sizes above 65535
        // were refused earlier.
        ok = ok && out.appendChar2((unsigned char)n, (unsigned char)(n >> 8)) && out.append(*extra);
    }
    if (fileName)
        ok = ok && out.append(fileName, (unsigned)strlen(fileName) + 1);
    if (comment)
        ok = ok && out.append(comment, (unsigned)strlen(comment) + 1);
    if (!ok)
        log.LogError("Failed to append to output buffer.");
    return ok;
}

bool Gzip::writeGzipHeader(DataBuffer &out, XString &fileName, bool includeMtime, uint32_t mtimeUnix,
                           DataBuffer &extra, XString &comment, LogBase &log)
{
    // An empty string is turned into null so that the header carries neither the flag nor a lone
    // terminator.
    const char *name = fileName.isEmpty() ? nullptr : fileName.getAnsi();
    const char *cmt = comment.isEmpty() ? nullptr : comment.getAnsi();
    return writeGzipHeader(out, name, includeMtime, mtimeUnix, &extra, cmt, log);
}

bool Gzip::writeDefaultGzipHeader(DataBuffer &out, LogBase &log)
{
    return writeGzipHeader(out, nullptr, false, 0, nullptr, nullptr, log);
}

bool Gzip::writeGzipTrailer(DataBuffer &out, uint32_t crc, long long size)
{
    unsigned char t[8];
    putLe32(t, crc);
    // Keeps the low 32 bits, which is the value that the length check in the reader expects.
    putLe32(t + 4, (uint32_t)(unsigned long long)size);
    return out.append(t, 8);
}

// Writes a header without name or time, the raw deflate data and the trailer straight to the sink.
// Output already written stays there when a later step fails. Null data is treated as empty and
// still gives a complete gzip member.
bool Gzip::gzipMem(const unsigned char *data, unsigned len, int level, ByteSink &out, LogBase &log)
{
    static const unsigned char hdr[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 11};
    if (!data)
        len = 0;
    if (!out.sinkBytes(hdr, 10, log)) {
        log.LogError("Failed to write gzip header to output");
        return false;
    }
    if (!VelmoraDeflate::deflateMem(false, data, len, out, level, log)) {
        log.LogError("Failed to deflate to output");
        return false;
    }
    unsigned char t[8];
    putLe32(t, ZipCRC::getCRC(data, len, nullptr));
    putLe32(t + 4, len);
    return out.sinkBytes(t, 8, log);
}

bool Gzip::gzipDb(const DataBuffer &in, int level, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    LogContextExitor ctx(log, "gzipDb");
    DataBufferSink sink(out);
    return gzipMem(in.getData2(), in.getSize(), level, sink, log);
}

bool Gzip::gzipFile(const char *inPath, const char *outPath, ProgressMonitor *pm, LogBase &log)
{
    (void)pm;
    LogContextExitor ctx(log, "gzipFile");
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;

    // Header with the input's final name part and modification time.
    const char *name = inPath;
    // Keeps what follows the last separator of either kind, so "dir/sub/a.txt" is stored as
    // "a.txt". A path that ends in a separator leaves an empty name, and the header is then
    // written without one.
    for (const char *q = inPath; *q; ++q)
        if (*q == '/' || *q == '\\')
            name = q + 1;
    struct stat st;
    // The time comes from the open handle, so it belongs to the very file being read. If it cannot
    // be had, the header is written without it and the compression goes on.
    bool haveTime = fstat(fileno(in.file()), &st) == 0;
    // FNAME is written in the ANSI code page, as every name the library writes into gzip data.
    XString xname;
    xname.setFromUtf8(name);
    DataBuffer hdr;
    if (!writeGzipHeader(hdr, *name ? xname.getAnsi() : nullptr, haveTime, haveTime ? (uint32_t)st.st_mtime : 0,
                         nullptr, nullptr, log))
        return false;
    FileByteSink sink(out.file());
    if (!sink.sinkBytes(hdr.getData2(), hdr.getSize(), log)) {
        log.LogError("Failed to write gzip header to output");
        return false;
    }

    ZeeStream z;
    if (!z.zeeStreamInitialize(6, false)) {
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    const unsigned kChunk = 32768;
    unsigned char *inBuf = new (std::nothrow) unsigned char[kChunk * 2];
    if (!inBuf) {
        log.LogError("Failed to allocated deflate buffer");
        return false;
    }
    unsigned char *outBuf = inBuf + kChunk;
    uint32_t crc = 0;
    unsigned long long size = 0;
    bool ok = true;
    for (;;) {
        unsigned n = 0;
        if (!in.read(inBuf, kChunk, n, log)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The checksum and size cover the plain bytes, so they are taken from the input chunk and
        // not from what the engine produces.
        crc = ZipCRC::crc32Update(crc, inBuf, n);
        size += n;
        z.next_in = inBuf;
        z.avail_in = n;
        bool done = false;
        // Empties the output half as often as needed until the engine has taken the whole chunk;
        // inBuf may be overwritten only after that.
        while (ok && z.avail_in) {
            z.next_out = outBuf;
            z.avail_out = kChunk;
            ok = z.NextIteration(false, done) && sink.sinkBytes(outBuf, kChunk - z.avail_out, log);
        }
        if (!ok)
            break;
    }
    bool done = false;
    // Drains what the engine still holds and ends the stream. It is needed for an empty file too,
    // where no earlier call was made.
    while (ok && !done) {
        z.next_out = outBuf;
        z.avail_out = kChunk;
        ok = z.NextIteration(true, done) && sink.sinkBytes(outBuf, kChunk - z.avail_out, log);
    }
    delete[] inBuf;
    if (!ok) {
        log.LogError("Failed to deflate to output");
        return false;
    }
    unsigned char t[8];
    putLe32(t, crc);
    putLe32(t + 4, (uint32_t)size);
    if (!sink.sinkBytes(t, 8, log))
        return false;
    return out.commit(log);
}

// ---------------------------------------------------------------------------------------------
// Reading

bool Gzip::checkHeaderFlags(unsigned char flg, LogBase &log)
{
    // Only the top three bits are tested: 0x08 passes, while 0x28 fails because 0x20 is among
    // them.
    if ((flg & kFlagsReserved) == 0)
        return true;
    log.LogError("Reserved GZip flag bits are set.");
    logHexBytes(log, "flags", &flg, 1);
    return false;
}

// Returns the offset of the first deflate byte, or 0 on failure, which cannot be mistaken for an
// offset because a header has at least ten bytes. With only the name flag set and the name
// "a.txt", the result is 10 + 6 = 16. The whole header must be in memory, unlike with GzipReader.
unsigned Gzip::consumeGzipHeader(const unsigned char *data, unsigned len, LogBase &log)
{
    LogContextExitor ctx(log, "consumeGzipHeader");
    if (!data || len < 10) {
        log.LogError("Failed to read 1st 10 bytes.");
        return 0;
    }
    if (data[0] != 0x1F || data[1] != 0x8B) {
        log.LogError("Invalid GZip ID");
        logHexBytes(log, "initialBytes", data, 10);
        return 0;
    }
    if (data[2] != 8) {
        log.LogError("Invalid GZip compression method");
        return 0;
    }
    unsigned char flags = data[3];
    if (!checkHeaderFlags(flags, log))
        return 0;
    unsigned pos = 10;
    if (flags & kFlagExtra) {
        // Each step leaves pos at or below len, so the unsigned subtraction cannot wrap. The tests
        // compare against the remainder because of that.
        if (len - pos < 2) {
            log.LogError("Failed to read XLEN");
            return 0;
        }
        unsigned xlen = (unsigned)data[pos] | ((unsigned)data[pos + 1] << 8);
        pos += 2;
        if (len - pos < xlen) {
            log.LogError("Failed to read extra field");
            return 0;
        }
        pos += xlen;
    }
    if (flags & kFlagName) {
        const unsigned char *z = (const unsigned char *)memchr(data + pos, 0, len - pos);
        if (!z) {
            log.LogError("Failed to read original filename");
            return 0;
        }
        pos = (unsigned)(z - data) + 1;
    }
    if (flags & kFlagComment) {
        const unsigned char *z = (const unsigned char *)memchr(data + pos, 0, len - pos);
        if (!z) {
            log.LogError("Failed to read comment");
            return 0;
        }
        pos = (unsigned)(z - data) + 1;
    }
    if (flags & kFlagHcrc) {
        if (len - pos < 2) {
            log.LogError("Failed to read CRC");
            return 0;
        }
        pos += 2;
    }
    return pos;
}

namespace {

// Stores decoded bytes in the buffer's current block and never grows it. Bytes that do not fit
// are counted instead (the reader still checks every member's CRC-32 and length over them), so
// a too-small guess of the decoded size costs one more pass, never a second copy of the data.
class FixedBlockSink : public ByteSink {
public:
    explicit FixedBlockSink(DataBuffer &db) : m_db(db), m_total(0), m_overflow(false) {}
    bool sinkBytes(const unsigned char *p, unsigned n, LogBase &log) override
    {
        // Counts before anything else, so the total is exact even for bytes that are not stored.
        m_total += n;
        // Once one block has been dropped, later ones are dropped too, even if they would fit.
        // Otherwise the buffer would hold data with a gap in it.
        if (m_overflow || n == 0)
            return true;
        if ((unsigned long long)m_db.getSize() + n > m_db.getBufSize()) {
            m_overflow = true;
            return true;
        }
        if (!m_db.append(p, n)) {
            log.LogError("Failed to append to output buffer.");
            return false;
        }
        return true;
    }
    bool overflowed() const { return m_overflow; }
    unsigned long long total() const { return m_total; }

private:
    DataBuffer &m_db;
    unsigned long long m_total;
    bool m_overflow;
};

// True means that the stream was valid, not that all of it was stored, so the caller must also ask
// the sink whether it overflowed.
bool gunzipInto(const DataBuffer &in, FixedBlockSink &sink, unsigned long long limit, LogBase &log)
{
    GzipReader r;
    r.setOutputLimit(limit);
    if (!r.feed(in.getData2(), in.getSize(), sink, log))
        return false;
    return r.finish(log);
}

} // namespace

// Replaces the contents of out, which must not be the same buffer as in because it is cleared
// before the input is read. A maxOut of zero, or one that is too large, becomes the highest size
// allowed here. After a failure out may hold part of the data.
bool Gzip::unGzipDataMax(const DataBuffer &in, DataBuffer &out, unsigned long long maxOut, LogBase &log)
{
    LogContextExitor ctx(log, "unGzipData");
    out.clear();
    unsigned long long room = 0xFFFFFFFEull;
    unsigned long long limit = (maxOut == 0 || maxOut > room) ? room : maxOut;
    // The decoded size is decoded into one block of that size. The usual one-member stream
    // states it in its last four bytes (ISIZE); deflate cannot expand data more than 1032 to 1,
    // which bounds what a false ISIZE can make us reserve.
    unsigned long long guess = 0;
    unsigned n = in.getSize();
    // Ten header bytes and eight trailer bytes are the least a member can have; anything shorter
    // is left for the reader to reject.
    if (n >= 18) {
        const unsigned char *t = in.getData2() + n - 4;
        guess = le32(t);
        // For 100 input bytes the most that is believed is 104224, so a stated size of 4000000 is
        // ignored and 50000 is accepted.
        unsigned long long most = (unsigned long long)n * 1032ull + 1024ull;
        if (guess > limit || guess > most)
            guess = 0;
    }
    // A buffer that is already large enough is kept. With a guess of zero it is used at its
    // present size, and the first pass then mostly serves to find the total.
    if (out.getBufSize() < guess) {
        out.clearWithDeallocate();
        if (!out.ensureBuffer((unsigned)guess))
            out.clearWithDeallocate();  // no room for the guess: the exact size is found first
    }
    FixedBlockSink first(out);
    if (!gunzipInto(in, first, limit, log))
        return false;
    if (!first.overflowed())
        return true;
    // The guess was short (several members, data after the stream, a false ISIZE): the first
    // pass checked the whole stream and counted its exact size; decode again into one block
    // of that size. The messages of the stream were logged by the first pass.
    unsigned long long total = first.total();
    // Drops the incomplete output of the first pass, so the second one starts from an empty
    // buffer.
    out.clearWithDeallocate();
    if (total > room || !out.ensureBuffer((unsigned)total)) {
        log.MemoryAllocFailed(1221, (unsigned)(total > room ? room : total));
        return false;
    }
    LogNull quiet;
    FixedBlockSink second(out);
    // With the same input and a block of the counted size, this pass should neither fail nor
    // overflow, so either outcome is reported as changed input.
    if (!gunzipInto(in, second, limit, quiet) || second.overflowed()) {
        log.LogError("The gzip data changed between two passes.");
        return false;
    }
    return true;
}

bool Gzip::unGzipData(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    return unGzipDataMax(in, out, 0, log);
}

namespace {

// Feeds a whole file (from its current position) to a reader.
bool gunzipFromFile(CompressFileIn &in, ByteSink &sink, unsigned long long limit, LogBase &log,
                    bool *overLimit = nullptr)
{
    const unsigned kChunk = 65536;
    unsigned char *buf = new (std::nothrow) unsigned char[kChunk];
    if (!buf) {
        log.MemoryAllocFailed(1220, kChunk);
        return false;
    }
    GzipReader r;
    r.setOutputLimit(limit);
    bool ok = true;
    for (;;) {
        unsigned n = 0;
        if (!in.read(buf, kChunk, n, log)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Stops at the first refused chunk; the reader has logged the reason and would reject
        // anything further.
        if (!r.feed(buf, n, sink, log)) {
            ok = false;
            break;
        }
    }
    delete[] buf;
    // Set on failure as well, because that is when the caller needs to tell an exceeded limit from
    // damaged data.
    if (overLimit)
        *overLimit = r.limitReached();
    // finish runs only if every read and feed succeeded, since a file that was read in part says
    // nothing about where the stream ends.
    return ok && r.finish(log);
}

} // namespace

bool Gzip::unGzipFile(const char *path, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    LogContextExitor ctx(log, "unGzipFile");
    out.clear();
    CompressFileIn in;
    if (!in.open(path, log))
        return false;
    DataBufferSink sink(out);
    // The bound is the same as the largest one used for in-memory input, as the result has to fit
    // one DataBuffer.
    return gunzipFromFile(in, sink, 0xFFFFFFFEull, log);
}

bool Gzip::unGzipFile2(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    LogContextExitor ctx(log, "unGzipFile2");
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    FileByteSink sink(out.file());
    // Zero means no bound here, as the output goes to disk and not into memory.
    if (!gunzipFromFile(in, sink, 0, log))
        return false; // the output's temporary file is removed
    return out.commit(log);
}

bool Gzip::inPlaceUnGzipFile(const char *path, long long prefixLen, LogBase &log, ProgressMonitor *pm)
{
    bool overLimit = false;
    return inPlaceUnGzipFileMax(path, prefixLen, 0, overLimit, log, pm);
}

// Keeps the first prefixLen bytes as they are and replaces the gzip data behind them with its
// decoded form. Input and output share one path, which works because the result is built in a
// temporary file and takes the original's place only at the commit. maxOut limits the decoded
// bytes alone, not the prefix.
bool Gzip::inPlaceUnGzipFileMax(const char *path, long long prefixLen, unsigned long long maxOut, bool &overLimit,
                                LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    overLimit = false;
    LogContextExitor ctx(log, "inPlaceUnGzipFile");
    CompressFileIn in;
    if (!in.open(path, log))
        return false;
    CompressFileOut out;
    if (!out.create(path, log)) {
        log.LogError("Failed to open temp file for ungzip.");
        return false;
    }
    log.LogData("ungzipTempFile", out.tempPath());
    FileByteSink sink(out.file());
    if (prefixLen > 0) {
        log.LogDataInt64("gzBeginIndex", prefixLen);
        unsigned char buf[16384];
        long long left = prefixLen;
        while (left > 0) {
            // Asks for no more than remains, so the file position ends exactly where the gzip data
            // begins. For a prefix of 40000 and full reads, the requests are 16384, 16384 and
            // 7232.
            unsigned want = left < (long long)sizeof(buf) ? (unsigned)left : (unsigned)sizeof(buf);
            unsigned n = 0;
            // End of file is a failure here although the read itself succeeded, because the prefix
            // has to be present in full.
            if (!in.read(buf, want, n, log) || n == 0) {
                log.LogError("The file is shorter than the prefix.");
                return false;
            }
            if (!sink.sinkBytes(buf, n, log))
                return false;
            left -= n;
        }
    }
    // Continues from the position where the prefix copy stopped and appends the decoded bytes to
    // the same sink.
    if (!gunzipFromFile(in, sink, maxOut, log, &overLimit)) {
        log.LogError("Failed to unGzip output file");
        return false;
    }
    in.close();
    // The replacement has had the original's permissions from its creation on.
    if (!out.commit(log)) {
        log.LogError("Failed to move temp file to destination");
        log.LogData("tmpFile", out.tempPath());
        log.LogData("destFile", path);
        return false;
    }
    return true;
}

} // namespace velmora
