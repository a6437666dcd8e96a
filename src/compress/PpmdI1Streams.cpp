// PPMd variant I over the library's data sources and outputs (see PpmdI1.h).
#include "compress/PpmdI1.h"

#include "compress/SourceAdapters.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"

namespace velmora {

// Connects the library's sources, outputs and memory buffers to the codec's pull and push
// interfaces. The buffer methods wrap their DataBuffers as a source and an output and call the
// methods here, which wrap those once more as byte source and sink and pass them to the overload
// that does the coding. The adapters hold only references, so they live on the stack for the
// length of the call.
bool PpmdI1Platform::EncodeSourceToOutput(int restoreMethod, int order, int memoryMb, _vmDataSource &src,
                                          _vmOutput &out, _vmIoParams &io, LogBase &log)
{
    _vmSourceByteSource in(src, io);
    _vmOutputCodecSink sink(out, io);
    return EncodeSourceToOutput(restoreMethod, order, memoryMb, in, sink, io.m_pm, log);
}

bool PpmdI1Platform::DecodeSourceToOutput(int restoreMethod, int order, int memoryMb, _vmDataSource &src,
                                          _vmOutput &out, _vmIoParams &io, LogBase &log)
{
    _vmSourceByteSource in(src, io);
    _vmOutputCodecSink sink(out, io);
    return DecodeSourceToOutput(restoreMethod, order, memoryMb, in, sink, io.m_pm, log);
}

// The source is set up on the bytes of in, so in must stay unchanged until the call returns.
bool PpmdI1Platform::EncodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                              _vmIoParams &io, LogBase &log)
{
    _vmMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char *>(in.getData2()), in.getSize());
    OutputDataBuffer dst(&out);
    return EncodeSourceToOutput(restoreMethod, order, memoryMb, src, dst, io, log);
}

// Restore method, order and memory size are passed on as given.
bool PpmdI1Platform::DecodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                              _vmIoParams &io, LogBase &log)
{
    _vmMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char *>(in.getData2()), in.getSize());
    OutputDataBuffer dst(&out);
    return DecodeSourceToOutput(restoreMethod, order, memoryMb, src, dst, io, log);
}

} // namespace velmora
