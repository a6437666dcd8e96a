// The LZMA entry points over data sources, buffered readers and outputs (see Lzma.h).
#include "compress/Lzma.h"

#include "compress/SourceAdapters.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/BufferedStreams.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/IoParams.h"

namespace velmora {

namespace {

// Writes the decoder's runs into a buffered writer and reports the writer's sticky error at
// once, so that a target that refused its bytes stops the decoding instead of the flush at
// the end. A target that refused because the monitor asked to stop is left to the decoder's
// own abort check (see SourceAdapters.h).
class LzmaBufferedOutSink : public ByteSink {
public:
    LzmaBufferedOutSink(BufferedOutput &out, _vmIoParams &io) : m_write(out, io), m_out(out), m_io(io) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override
    {
        if (!m_write.sinkBytes(data, n, log))
            return false;
        if (!m_out.hasError())
            return true;
        return m_io.m_pm && m_io.m_pm->get_Aborted(log);
    }

private:
    _vmOutputCodecSink m_write;
    BufferedOutput &m_out;
    _vmIoParams &m_io;
};

const unsigned kLzmaEncodeReadWaitMs = 30000;

} // namespace

bool LzmaCodec::_vmLzmaEncode(_vmDataSource &src, _vmOutput &out, long long size, LogBase &log)
{
    _vmIoParams io;
    _vmSourceByteSource in(src, io, kLzmaEncodeReadWaitMs);
    _vmOutputCodecSink sink(out, io);
    return lzmaEncode(in, sink, size, log);
}

bool LzmaCodec::LzmaDecode(BufferedOutput &out, BufferedSource &src, bool sizeFollows, long long size,
                           _vmIoParams &io, LogBase &log)
{
    BufferedSourceByteSource in(src, io);
    LzmaBufferedOutSink sink(out, io);
    bool ok = LzmaDecode(sink, in, sizeFollows, size, io.m_pm, log);
    // Bytes decoded before a failure are written too: they stay in the output.
    bool flushed = out.flush(io, log);
    if (ok && !flushed) {
        log.LogError("Failed to write the LZMA output.");
        ok = false;
    }
    return ok;
}

bool LzmaCodec::LzmaDecodeSrcOut(_vmOutput &out, _vmDataSource &src, bool sizeFollows, long long size,
                                 _vmIoParams &io, LogBase &log)
{
    BufferedSource in;
    in.put_DataSource(&src);
    in.put_BufSize(kInputChunk);
    BufferedOutput buffered;
    buffered.put_Output(&out);
    buffered.put_BufSize(kInputChunk);
    bool ok = LzmaDecode(buffered, in, sizeFollows, size, io, log);
    buffered.put_Output(nullptr);
    in.put_DataSource(nullptr);
    return ok;
}

bool LzmaCodec::LzmaDecodeMem(const unsigned char *data, unsigned len, bool sizeFollows, long long size,
                              DataBuffer &out, _vmIoParams &io, LogBase &log)
{
    return LzmaDecodeMem(data, len, sizeFollows, size, out, io.m_pm, log);
}

} // namespace velmora
