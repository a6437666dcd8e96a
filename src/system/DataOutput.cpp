// The write path of data outputs: encoder, Adler-32, byte count, failure flag, progress and
// abort, throughput meter; and the null output and the output owner.
#include "system/DataOutput.h"

#include <cstring>

#include "compress/Adler32.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PerformanceMon.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/DataTransform.h"
#include "system/IoParams.h"
#include "system/Psdk.h"

namespace velmora {

_vmOutput::_vmOutput()
    : m_encoder(nullptr), m_outputKind(0), m_failed(false), m_byteCount(0), m_computeAdler32(false),
      m_adler32(1), m_reportProgress(false), m_rtStartTick(0), m_rtBytesPerSec(nullptr), m_rtByteCount(nullptr),
      m_rtPerfMon(nullptr), m_rtPercentDone(nullptr), m_rtExpectedTotal(0)
{
}

_vmOutput::~_vmOutput()
{
    delete m_encoder;
    m_encoder = nullptr;
}

bool _vmOutput::_writeBytes(const char *, unsigned, _vmIoParams &, LogBase &) { return true; }
bool _vmOutput::seekToEnd(LogBase &) { return true; }
bool _vmOutput::fseekAbsolute64(long long, LogBase &) { return true; }
long long _vmOutput::ftell64() { return 0; }
bool _vmOutput::resetOutput(LogBase &) { return true; }
bool _vmOutput::_finishOutput(_vmIoParams &, LogBase &) { return true; }
bool _vmOutput::_bulkWriteEnd(LogBase &) { return true; }

void _vmOutput::setEncoder(DataTransform *t)
{
    if (t == m_encoder)
        return;
    delete m_encoder;
    m_encoder = t;
}

bool _vmOutput::writeChunk(const char *data, unsigned n, bool checkMonitor, bool logSinkFailure, _vmIoParams &io,
                           LogBase &log)
{
    if (!_writeBytes(data, n, io, log)) {
        if (logSinkFailure)
            log.LogError("Failed to write bytes.");
        m_failed = true;
        return false;
    }
    return accountChunk(data, n, checkMonitor, io, log);
}

bool _vmOutput::accountChunk(const char *data, unsigned n, bool checkMonitor, _vmIoParams &io, LogBase &log)
{
    rtPerfMonUpdate(n, io.m_pm, log);
    if (m_computeAdler32)
        m_adler32 = Adler32::update_adler32(m_adler32, reinterpret_cast<const unsigned char *>(data), n);
    m_byteCount += n;
    if (checkMonitor && io.m_pm) {
        bool stop = m_reportProgress ? io.m_pm->consumeProgress(n, log) : io.m_pm->abortCheck(log);
        if (stop) {
            log.LogError("Output aborted by application callback.");
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool _vmOutput::writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!data || n == 0)
        return true;
    if (!m_encoder)
        return writeChunk(data, n, true, true, io, log);

    unsigned char buf[kEncodeChunk];
    while (n > 0) {
        unsigned len = n < kEncodeChunk ? n : kEncodeChunk;
        memcpy(buf, data, len);
        if (!m_encoder->_transformEncode(buf, len, log)) {
            log.LogError("transform/encode failed.");
            m_failed = true;
            return false;
        }
        if (!writeChunk(reinterpret_cast<const char *>(buf), len, true, false, io, log)) {
            log.LogError("Failed to write encoded bytes.");
            return false;
        }
        if (io.m_pm && io.m_pm->get_Aborted(log)) {
            log.LogError("Output aborted by application callback.");
            m_failed = true;
            return false;
        }
        data += len;
        n -= len;
    }
    return true;
}

bool _vmOutput::writeUBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    return writeBytes(reinterpret_cast<const char *>(data), n, io, log);
}

bool _vmOutput::writeStringN(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    return writeBytes(data, n, io, log);
}

bool _vmOutput::writeString(const char *s, _vmIoParams &io, LogBase &log)
{
    if (!s || !*s)
        return true;
    return writeBytes(s, (unsigned)strlen(s), io, log);
}

bool _vmOutput::writeSb(const StringBuffer &sb, _vmIoParams &io, LogBase &log)
{
    if (sb.getSize() == 0)
        return true;
    return writeBytes(sb.getString(), sb.getSize(), io, log);
}

bool _vmOutput::writeDb(const DataBuffer &db, _vmIoParams &io, LogBase &log)
{
    if (db.getSize() == 0)
        return true;
    return writeBytes(reinterpret_cast<const char *>(db.getData2()), db.getSize(), io, log);
}

bool _vmOutput::writeEncodedBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!data || n == 0)
        return true;
    return writeChunk(data, n, true, true, io, log);
}

bool _vmOutput::putChar(int c, _vmIoParams &io, LogBase &log)
{
    char b = (char)(unsigned char)c;
    return writeChunk(&b, 1, false, false, io, log);
}

bool _vmOutput::writeSmallEncoded(const unsigned char *p, unsigned n, _vmIoParams &io, LogBase &log)
{
    unsigned char buf[8];
    memcpy(buf, p, n);
    if (m_encoder && !m_encoder->_transformEncode(buf, n, log)) {
        log.LogError("transform/encode failed.");
        m_failed = true;
        return false;
    }
    return writeChunk(reinterpret_cast<const char *>(buf), n, false, false, io, log);
}

bool _vmOutput::writeLittleEndianUInt16(unsigned short v, _vmIoParams &io, LogBase &log)
{
    unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)(v >> 8)};
    return writeSmallEncoded(b, 2, io, log);
}

bool _vmOutput::writeLittleEndianUInt32(unsigned v, _vmIoParams &io, LogBase &log)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(v >> (8 * i));
    return writeSmallEncoded(b, 4, io, log);
}

bool _vmOutput::writeLittleEndianInt64(long long v, _vmIoParams &io, LogBase &log)
{
    unsigned long long u = (unsigned long long)v;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char)(u >> (8 * i));
    return writeSmallEncoded(b, 8, io, log);
}

bool _vmOutput::writeBytesPM(const char *data, unsigned n, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeBytes(data, n, io, log);
}

bool _vmOutput::writeUBytesPM(const unsigned char *data, unsigned n, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeUBytes(data, n, io, log);
}

bool _vmOutput::writeStringNPM(const char *data, unsigned n, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeStringN(data, n, io, log);
}

bool _vmOutput::writeStringPM(const char *s, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeString(s, io, log);
}

bool _vmOutput::writeSbPM(const StringBuffer &sb, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeSb(sb, io, log);
}

bool _vmOutput::writeDbPM(const DataBuffer &db, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeDb(db, io, log);
}

bool _vmOutput::writeLittleEndianUInt16PM(unsigned short v, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeLittleEndianUInt16(v, io, log);
}

bool _vmOutput::writeLittleEndianUInt32PM(unsigned v, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeLittleEndianUInt32(v, io, log);
}

bool _vmOutput::writeLittleEndianInt64PM(long long v, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return writeLittleEndianInt64(v, io, log);
}

bool _vmOutput::finishOutputPM(ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return finishOutput(io, log);
}

void _vmOutput::rtPerfMonBegin(ProgressMonitor *pm, LogBase &log)
{
    m_rtStartTick = Psdk::getTickCount();
    if (m_rtPerfMon && pm)
        m_rtPerfMon->beginPerformanceChunk(log);
    if (m_rtByteCount)
        *m_rtByteCount = 0;
    if (m_rtBytesPerSec)
        *m_rtBytesPerSec = 0;
    if (m_rtPercentDone)
        *m_rtPercentDone = 0;
}

void _vmOutput::rtPerfMonUpdate(unsigned n, ProgressMonitor *pm, LogBase &log)
{
    if (m_rtByteCount)
        *m_rtByteCount += n;
    if (m_rtPerfMon && pm)
        m_rtPerfMon->updatePerformance32(n, pm, log);
    if (!m_rtByteCount || !m_rtBytesPerSec)
        return;
    unsigned now = Psdk::getTickCount();
    if (now <= m_rtStartTick)
        return;
    double rate = (double)*m_rtByteCount / (double)(now - m_rtStartTick) * 1000.0;
    *m_rtBytesPerSec = rate >= 4294967295.0 ? 0xFFFFFFFFu : (unsigned)rate;
    if (m_rtPercentDone) {
        long long total = m_rtExpectedTotal;
        long long count = *m_rtByteCount;
        if (total <= 0) {
            *m_rtPercentDone = 0;
        } else {
            while (total > 1000000) {
                total /= 10;
                count /= 10;
            }
            *m_rtPercentDone = total > 0 ? (unsigned)(count * 100 / total) : 0;
        }
    }
}

void _vmOutput::rtPerfMonEnd(ProgressMonitor *pm, LogBase &log)
{
    if (m_rtPerfMon && pm)
        m_rtPerfMon->endPerformanceChunk(pm, log);
}

// ---------------- OutputNull ----------------

bool OutputNull::_writeBytes(const char *, unsigned n, _vmIoParams &, LogBase &)
{
    m_pos += n;
    return true;
}

bool OutputNull::fseekAbsolute64(long long pos, LogBase &)
{
    m_pos = pos;
    return true;
}

bool OutputNull::resetOutput(LogBase &)
{
    m_pos = 0;
    return true;
}

// ---------------- OutputOwner ----------------

OutputOwner::~OutputOwner()
{
    delete m_output;
    m_output = nullptr;
}

void OutputOwner::set(_vmOutput *o)
{
    if (o == m_output)
        return;
    delete m_output;
    m_output = o;
}

_vmOutput *OutputOwner::release()
{
    _vmOutput *o = m_output;
    m_output = nullptr;
    return o;
}

} // namespace velmora
