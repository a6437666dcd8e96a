// OutputDataBuffer: a data output (kind 1) that writes into a caller's DataBuffer (not
// owned; its validity mark is checked before every use and an invalid target is forgotten).
// The write index starts at the target's size, so writing appends; seeking past the end and
// writing fills the gap with zero bytes. With a reroute limit and path set, the output moves
// itself to a new file (OutputFile, owned) once the data would pass the limit; from then on
// everything goes to the file. A memory failure is sticky: every later write fails too.
// The capacity grows geometrically with a factor that shrinks as the data grows (1.5 up to
// 12 MB, 1.25, 1.125, 1.0625 and about 1.03 above 99 MB).
#pragma once

#include "foundation/XString.h"
#include "system/DataOutput.h"

namespace velmora {

class DataBuffer;
class OutputFile;

class OutputDataBuffer : public _vmOutput {
public:
    explicit OutputDataBuffer(DataBuffer *target);
    OutputDataBuffer();
    ~OutputDataBuffer() override;

    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool fseekAbsolute64(long long pos, LogBase &log) override;
    long long ftell64() override;
    bool seekToEnd(LogBase &log) override;
    bool resetOutput(LogBase &log) override;

    void setReroute(unsigned limit, const char *pathUtf8);
    bool wasRerouted() const { return m_rerouted; }
    void closeRerouted();
    DataBuffer *getBuffer_BECAREFUL();
    void setBuffer_BECAREFUL(DataBuffer *db);
    bool ensureBuffer(unsigned n);
    bool getDataAlreadyWritten(DataBuffer &out);
    bool memoryFailed() const { return m_memFailed; }

private:
    DataBuffer *validTarget();

    DataBuffer *m_target;
    unsigned m_idx;
    bool m_memFailed;
    unsigned m_rerouteLimit;
    XString m_reroutePath;
    bool m_rerouted;
    OutputFile *m_rerouteOut;
    bool m_rerouteFailed;
};

} // namespace velmora
