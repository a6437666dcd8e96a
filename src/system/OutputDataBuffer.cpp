// The memory-buffer output with its reroute to a file.
#include "system/OutputDataBuffer.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/IoParams.h"
#include "system/OutputFile.h"
#include "system/Psdk.h"

namespace velmora {

OutputDataBuffer::OutputDataBuffer(DataBuffer *target)
    : m_target(target), m_idx(0), m_memFailed(false), m_rerouteLimit(0), m_rerouted(false), m_rerouteOut(nullptr),
      m_rerouteFailed(false), m_expectedEnd(0)
{
    m_outputKind = 1;
    if (validTarget())
        m_idx = m_target->getSize();
}

OutputDataBuffer::OutputDataBuffer()
    : m_target(nullptr), m_idx(0), m_memFailed(false), m_rerouteLimit(0), m_rerouted(false), m_rerouteOut(nullptr),
      m_rerouteFailed(false), m_expectedEnd(0)
{
    m_outputKind = 1;
}

OutputDataBuffer::~OutputDataBuffer()
{
    m_target = nullptr;
    delete m_rerouteOut;
    m_rerouteOut = nullptr;
}

DataBuffer *OutputDataBuffer::validTarget()
{
    if (m_target && !m_target->checkValidityDb())
        m_target = nullptr;
    return m_target;
}

bool OutputDataBuffer::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!data || n == 0)
        return true;
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->_writeBytes(data, n, io, log);
    if (m_memFailed || !validTarget())
        return false;
    unsigned long long end64 = (unsigned long long)m_idx + n;
    if (roomFor(end64) > 0xFFFFFFFFull) {
        log.LogError("Output data buffer cannot grow past 4 GB.");
        return false;
    }
    unsigned end = (unsigned)end64;
    unsigned need = (unsigned)roomFor(end);

    if (m_rerouteLimit && !m_reroutePath.isEmpty() && !m_rerouteFailed && need > m_rerouteLimit) {
        log.LogInfo("Rerouting in-memory output to file because of size.");
        log.LogDataUint32("rerouteSize", need);
        OutputFile *f = OutputFile::createFileUtf8(m_reroutePath.getUtf8(), log);
        if (!f) {
            m_rerouteFailed = true;
        } else {
            if (!f->_writeBytes(reinterpret_cast<const char *>(m_target->getData2()), m_target->getSize(), io, log)) {
                delete f;
                return false;
            }
            m_target->clearWithDeallocate();
            m_idx = 0;
            m_rerouteOut = f;
            m_rerouted = true;
            return f->_writeBytes(data, n, io, log);
        }
    }

    if (!growFor(end, n, log))
        return false;

    unsigned size = m_target->getSize();
    if (m_idx < size) {
        unsigned overlap = size - m_idx;
        if (overlap >= n) {
            memcpy(m_target->getData2() + m_idx, data, n);
        } else {
            memcpy(m_target->getData2() + m_idx, data, overlap);
            if (!m_target->append(data + overlap, n - overlap)) {
                m_memFailed = true;
                return false;
            }
        }
    } else {
        if (m_idx > size && !m_target->appendCharN(0, m_idx - size)) {
            m_memFailed = true;
            return false;
        }
        if (!m_target->append(data, n)) {
            m_memFailed = true;
            return false;
        }
    }
    m_idx = end;
    return true;
}

bool OutputDataBuffer::growFor(unsigned end, unsigned n, LogBase &log)
{
    unsigned need = (unsigned)roomFor(end);
    if (m_target->getBufSize() >= need)
        return true;
    unsigned long long expected = m_expectedEnd ? roomFor(m_expectedEnd) : 0;
    unsigned long long cap = (expected >= need) ? expected : (unsigned long long)need + need / 2;
    if (cap > 0xFFFFFFF0ull)
        cap = 0xFFFFFFF0ull;
    if (m_target->getSize() == 0)
        m_target->clearWithDeallocate();
    if (!m_target->ensureBuffer((unsigned)cap) && !m_target->ensureBuffer(end + 10)) {
        log.LogError("Failed to allocate memory for output data buffer.");
        log.LogDataUint32("ensureSz0", need);
        log.LogDataInt64("ensureSz", (long long)cap);
        log.LogDataUint32("m_idx", m_idx);
        log.LogDataUint32("size", n);
        m_memFailed = true;
        return false;
    }
    return true;
}

DataBuffer *OutputDataBuffer::appendTarget(unsigned n, LogBase &log)
{
    if (m_rerouted || m_memFailed || m_encoder || n == 0 || !validTarget() || m_idx != m_target->getSize())
        return nullptr;
    unsigned long long end = (unsigned long long)m_idx + n;
    if (roomFor(end) > 0xFFFFFFFFull)
        return nullptr;
    if (m_rerouteLimit && !m_reroutePath.isEmpty() && !m_rerouteFailed && roomFor(end) > m_rerouteLimit)
        return nullptr;
    if (!growFor((unsigned)end, n, log))
        return nullptr;
    return m_target;
}

bool OutputDataBuffer::commitAppended(unsigned n, _vmIoParams &io, LogBase &log)
{
    if (n == 0 || !validTarget())
        return n == 0;
    const char *start = reinterpret_cast<const char *>(m_target->getData2()) + m_idx;
    m_idx += n;
    return accountChunk(start, n, true, io, log);
}

bool OutputDataBuffer::fseekAbsolute64(long long pos, LogBase &log)
{
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->fseekAbsolute64(pos, log);
    if (m_memFailed || pos < 0 || vm64::TooBigForUnsigned32(pos) || !validTarget())
        return false;
    m_idx = (unsigned)pos;
    if (m_idx >= m_target->getSize() && m_idx < 0xFFFFFFFFu)
        m_target->ensureBuffer(m_idx + 1);
    return true;
}

long long OutputDataBuffer::ftell64()
{
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->ftell64();
    return validTarget() ? (long long)m_idx : 0;
}

bool OutputDataBuffer::seekToEnd(LogBase &log)
{
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->seekToEnd(log);
    if (!validTarget())
        return false;
    m_idx = m_target->getSize();
    return true;
}

bool OutputDataBuffer::resetOutput(LogBase &log)
{
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->resetOutput(log);
    m_idx = 0;
    m_expectedEnd = 0;
    if (validTarget())
        m_target->clear();
    return true;
}

void OutputDataBuffer::setReroute(unsigned limit, const char *pathUtf8)
{
    m_rerouteLimit = limit;
    m_reroutePath.setFromUtf8(pathUtf8 ? pathUtf8 : "");
}

void OutputDataBuffer::closeRerouted()
{
    delete m_rerouteOut;
    m_rerouteOut = nullptr;
    m_rerouted = false;
    m_rerouteFailed = false;
    m_reroutePath.clear();
}

DataBuffer *OutputDataBuffer::getBuffer_BECAREFUL() { return validTarget(); }

void OutputDataBuffer::setBuffer_BECAREFUL(DataBuffer *db)
{
    m_target = db;
    validTarget();
}

bool OutputDataBuffer::ensureBuffer(unsigned n)
{
    if (!m_target)
        return true;
    if (!validTarget())
        return false;
    return m_target->ensureBuffer(n);
}

bool OutputDataBuffer::getDataAlreadyWritten(DataBuffer &out)
{
    if (!validTarget())
        return true;
    return out.append(*m_target);
}

} // namespace velmora
