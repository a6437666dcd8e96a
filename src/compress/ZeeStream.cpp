// zlib deflate engine handle (see ZeeStream.h). The only file that drives zlib's deflate.
#include "compress/ZeeStream.h"

#include <zlib.h>

#include <new>

#include "compress/Adler32.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {
// Drives a zlib deflate stream through the public input and output cursors, which are copied into
// the engine before a call and moved on by what it consumed and produced. The engine must be
// initialized first; after that, NextIteration compresses plainly or finishes, while
// NextZlibIteration produces full-flushed chunks. Both share the engine, its current level and the
// status, and once a finish has been requested neither accepts ordinary input again. Levels
// outside 0 to 9 are mapped to 6 here.
int normLevel(int level) { return (level < 0 || level > 9) ? 6 : level; }
} // namespace

ZeeStream::ZeeStream()
    : next_in(nullptr), avail_in(0), total_in(0), next_out(nullptr), avail_out(0), total_out(0),
      m_status(kStatusBusy), m_engine(nullptr), m_zlib(false), m_adler(1), m_level(6), m_engineLevel(6), m_inChunk(false)
{
}

ZeeStream::~ZeeStream()
{
    if (m_engine) {
        z_stream *z = static_cast<z_stream *>(m_engine);
        deflateEnd(z);
        delete z;
    }
}

// Works once per object: a second call returns false and leaves the existing engine as it is.
bool ZeeStream::zeeStreamInitialize(int level, bool zlib)
{
    if (m_engine)
        return false;
    m_zlib = zlib;
    m_level = m_engineLevel = normLevel(level);
    z_stream *z = new (std::nothrow) z_stream;
    if (!z)
        return false;
    // The allocator fields and the input fields have to be set before deflateInit2 reads them;
    // Z_NULL selects zlib's own allocator.
    z->zalloc = Z_NULL;
    z->zfree = Z_NULL;
    z->opaque = Z_NULL;
    z->next_in = Z_NULL;
    z->avail_in = 0;
    if (deflateInit2(z, m_engineLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        return false;
    }
    // The handle is stored only after setup succeeded, so the destructor never ends a stream that
    // was not initialized.
    m_engine = z;
    m_status = kStatusBusy;
    return true;
}

void ZeeStream::put_CLevel(int level) { m_level = normLevel(level); }

bool ZeeStream::applyLevel(int level)
{
    if (level == m_engineLevel)
        return true;
    z_stream *z = static_cast<z_stream *>(m_engine);
    // The previous input has been taken and flushed, so the engine switches at once.
    z->next_out = next_out;
    z->avail_out = avail_out;
    // Input waiting at the public cursor is withheld, because it belongs to the new level.
    z->next_in = Z_NULL;
    z->avail_in = 0;
    int r = deflateParams(z, level, Z_DEFAULT_STRATEGY);
    // deflateParams can write pending compressed data, so its output is accounted before the
    // result is tested; otherwise the cursor would no longer match the bytes written.
    unsigned produced = avail_out - z->avail_out;
    next_out += produced;
    avail_out -= produced;
    total_out += produced;
    if (r != Z_OK)
        return false;
    m_engineLevel = level;
    return true;
}

int ZeeStream::runEngine(int flush)
{
    z_stream *z = static_cast<z_stream *>(m_engine);
    z->next_in = const_cast<unsigned char *>(next_in);
    z->avail_in = avail_in;
    z->next_out = next_out;
    z->avail_out = avail_out;
    int r = deflate(z, flush);
    unsigned taken = avail_in - z->avail_in;
    unsigned produced = avail_out - z->avail_out;
    // The checksum has to run before next_in moves, and covers just the bytes the engine took.
    if (m_zlib && taken)
        m_adler = Adler32::update_adler32(m_adler, next_in, taken);
    next_in += taken;
    avail_in -= taken;
    total_in += taken;
    next_out += produced;
    avail_out -= produced;
    total_out += produced;
    return r;
}

bool ZeeStream::NextIteration(bool finish, bool &done)
{
    done = false;
    if (!m_engine || avail_out == 0)
        return false;
    if (avail_in && !next_in)
        return false;
    if (m_status == kStatusFinished && !finish)
        return false;
    if (!finish && avail_in == 0)
        return false;
    if (m_level != m_engineLevel && !finish && !applyLevel(m_level))
        return false;
    int r = runEngine(finish ? Z_FINISH : Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
        m_status = kStatusFinished;
        done = true;
        return true;
    }
    // The finish is not complete yet, for instance because the output filled up. The status
    // already blocks non-finishing calls, so the caller continues with finish set until done is
    // true.
    if (finish)
        m_status = kStatusFinished;
    // Z_BUF_ERROR only means no progress was possible in this call.
    return r == Z_OK || r == Z_BUF_ERROR;
}

bool ZeeStream::NextZlibIteration(bool forceStored, bool &chunkDone, LogBase &log)
{
    chunkDone = false;
    if (!m_engine || avail_out == 0)
        return false;
    if (m_status == kStatusFinished) {
        log.LogError("Zlib compression stream error (2).");
        return false;
    }
    if (avail_in && !next_in)
        return false;
    if (!m_inChunk) {
        // An empty input at a chunk boundary is complete at once, with no flush marker written.
        if (avail_in == 0) {
            chunkDone = true;
            return true;
        }
        // The level is chosen once per chunk, before any of its input is given.
        if (!applyLevel((avail_in < 64 || forceStored) ? 0 : 3))
            return false;
        m_inChunk = true;
    }
    int r = runEngine(Z_FULL_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR)
        return false;
    // The flush is complete once all input is taken and the engine left output space unused.
    if (avail_in == 0 && avail_out > 0) {
        chunkDone = true;
        m_inChunk = false;
    }
    return true;
}

} // namespace velmora
