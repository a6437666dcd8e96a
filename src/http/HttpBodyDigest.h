// HttpBodyDigest: an output that digests a response body as it arrives, in constant memory,
// whatever its length: the body is never kept. A body whose Content-Encoding is gzip (or
// x-gzip) and that starts with the gzip magic is digested after its coding is removed, as
// the in-memory requests remove it (a coded body of 10 bytes or fewer, or one without the
// magic, is digested as it came). The decoded bytes are bounded by a limit (MaxResponseSize;
// 0: none). resetOutput starts again (a new response of the same exchange: a 401, a
// redirect); finishDigest ends the body and gives the digest.
#pragma once

#include <memory>

#include "compress/ByteSink.h"
#include "crypto/Hash.h"
#include "system/DataOutput.h"

namespace velmora {

class DataBuffer;
class GzipReader;
class HttpResult;
class LogBase;

class HttpBodyDigest : public _vmOutput {
public:
    // result: the exchange's result, whose response header tells the content coding (read
    // at the first bytes of each body; not owned).
    HttpBodyDigest(int hashId, HttpResult &result, unsigned long long maxDecoded);
    ~HttpBodyDigest() override;

    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool resetOutput(LogBase &log) override;
    // Ends the body: a gzip body must be complete. Appends the digest to out; false (logged)
    // when the coded body is incomplete or corrupt, or the digest fails.
    bool finishDigest(DataBuffer &out, LogBase &log);

private:
    // The gzip magic and at least one byte more: the bytes held before the coding is decided.
    static const unsigned kDecideLen = 11;
    // Hashes decoded bytes.
    struct HashSink : public ByteSink {
        _vmDigestCtx *ctx = nullptr;
        bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override;
    };
    // Decides the coding from the held bytes and passes them on.
    bool decide(LogBase &log);
    bool pass(const unsigned char *data, unsigned n, LogBase &log);

    int m_hashId;
    HttpResult &m_result;
    unsigned long long m_maxDecoded;
    _vmDigestCtx m_ctx;
    HashSink m_sink;
    std::unique_ptr<GzipReader> m_gzip;
    bool m_decided;
    bool m_ready;
    unsigned m_held;
    unsigned char m_head[kDecideLen];
    unsigned long long m_plainCount;
};

} // namespace velmora
