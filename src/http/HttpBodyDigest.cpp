// The digest of a response body as it arrives.
#include "http/HttpBodyDigest.h"

#include <cstring>
#include <new>

#include "compress/Gzip.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/HttpConnection.h"
#include "http/HttpResponseHeader.h"

namespace velmora {

// Hashes a response body chunk by chunk. The first bytes wait in m_head until decide() picks a
// mode, then pass() replays them and takes the rest. Plain bytes go straight into m_ctx, while
// coded bytes go through the gzip reader, which hands its output to this sink and so to the same
// context. finishDigest() closes the context, and writes fail from then on until resetOutput()
// starts it again.
bool HttpBodyDigest::HashSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &)
{
    return ctx->update(data, n);
}

HttpBodyDigest::HttpBodyDigest(int hashId, HttpResult &result, unsigned long long maxDecoded)
    : m_hashId(hashId), m_result(result), m_maxDecoded(maxDecoded), m_decided(false), m_ready(false), m_held(0),
      m_plainCount(0)
{
    // The sink keeps a pointer to m_ctx; resetOutput re-initialises that context in place, so the
    // pointer stays valid for every body.
    m_sink.ctx = &m_ctx;
    m_ready = m_ctx.init(hashId);
}

HttpBodyDigest::~HttpBodyDigest() {}

bool HttpBodyDigest::resetOutput(LogBase &)
{
    m_gzip.reset();
    m_decided = false;
    m_held = 0;
    m_plainCount = 0;
    m_ready = m_ctx.init(m_hashId);
    return m_ready;
}

bool HttpBodyDigest::pass(const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    // A non-null m_gzip is the mode switch. The size limit is then the reader's job, set in
    // decide(), and m_plainCount stays untouched.
    if (m_gzip)
        return m_gzip->feed(data, n, m_sink, log);
    // Checked before hashing: with a limit of 100 and 90 bytes counted, 10 more pass and 11 fail.
    if (m_maxDecoded && m_plainCount + n > m_maxDecoded) {
        log.LogError("The response body is larger than MaxResponseSize.");
        log.LogDataInt64("MaxResponseSize", (long long)m_maxDecoded);
        return false;
    }
    m_plainCount += n;
    return m_ctx.update(data, n);
}

bool HttpBodyDigest::decide(LogBase &log)
{
    m_decided = true;
    if (m_held >= kDecideLen && m_head[0] == 0x1F && m_head[1] == 0x8B && HttpConnection::isGzipCoded(m_result)) {
        log.LogInfo("decompressing GZIP response...");
        m_gzip.reset(new (std::nothrow) GzipReader());
        if (!m_gzip) {
            log.MemoryAllocFailed(1221, sizeof(GzipReader));
            return false;
        }
        m_gzip->setOutputLimit(m_maxDecoded);
    }
    return pass(m_head, m_held, log);
}

bool HttpBodyDigest::_writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &log)
{
    if (!m_ready)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    if (!m_decided) {
        // With 4 bytes held and a chunk of 20, take is 7; the other 13 go to pass() after the
        // decision.
        unsigned take = kDecideLen - m_held < n ? kDecideLen - m_held : n;
        memcpy(m_head + m_held, p, take);
        m_held += take;
        p += take;
        n -= take;
        if (m_held < kDecideLen)
            return true;
        if (!decide(log))
            return false;
    }
    return pass(p, n, log);
}

bool HttpBodyDigest::finishDigest(DataBuffer &out, LogBase &log)
{
    if (!m_ready)
        return false;
    // A body shorter than kDecideLen is still undecided here, so its held bytes are hashed now; an
    // empty body passes zero bytes.
    if (!m_decided && !decide(log))
        return false;
    if (m_gzip && !m_gzip->finish(log)) {
        log.LogError("Failed to ungzip response data.");
        return false;
    }
    // The digest as the one-shot form gives it (a truncated form keeps its leading bytes).
    unsigned char digest[64];
    if (m_ctx.outputLen() > sizeof(digest) || !m_ctx.final(digest))
        return false;
    m_ready = false;
    return out.append(digest, _vmHash::hashLen(m_hashId));
}

} // namespace velmora
