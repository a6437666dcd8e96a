// The buffered writer and reader.
#include "system/BufferedStreams.h"

#include <cstring>

#include "foundation/ProgressMonitor.h"
#include "system/DataSource.h"
#include "system/IoParams.h"

namespace velmora {

// ---------------- BufferedOutput ----------------

BufferedOutput::BufferedOutput() : m_stageCount(0), m_threshold(4000), m_target(nullptr), m_total(0), m_error(false)
{
    m_acc.ensureBuffer(5000);
}

BufferedOutput::~BufferedOutput()
{
    // Bytes still held go to a target that can take them; nothing is silently dropped while
    // a target is set.
    if (m_target && !m_error && heldBytes() > 0) {
        _vmIoParams io;
        flush(io, m_nullLog);
    }
    m_target = nullptr;
}

void BufferedOutput::put_Output(_vmOutput *target)
{
    if (target != m_target)
        m_error = false;
    m_target = target;
}

void BufferedOutput::put_BufSize(unsigned n)
{
    m_threshold = n < 100 ? 100 : n;
    m_acc.ensureBuffer(m_threshold + 1000);
}

bool BufferedOutput::moveStage()
{
    if (m_stageCount == 0)
        return true;
    bool ok = m_acc.append(m_stage, m_stageCount);
    m_stageCount = 0;
    if (!ok)
        m_error = true;
    return ok;
}

bool BufferedOutput::putChar(int c, _vmIoParams &io, LogBase &log)
{
    m_stage[m_stageCount++] = (unsigned char)c;
    m_total++;
    if (m_stageCount == kStageSize) {
        moveStage();
        if (m_acc.getSize() > m_threshold && m_target)
            flush(io, log);
    }
    return !m_error;
}

unsigned BufferedOutput::fwrite2(const void *p, unsigned size, unsigned count, _vmIoParams &io, LogBase &log)
{
    if (size == 0 || count == 0 || !p)
        return 0;
    unsigned long long n64 = (unsigned long long)size * count;
    if (n64 > 0xFFFFFFF0ull) {
        m_error = true;
        return 0;
    }
    unsigned n = (unsigned)n64;
    moveStage();
    if (!m_acc.append(p, n))
        m_error = true;
    m_total += n;
    if (m_acc.getSize() > m_threshold && m_target)
        flush(io, log);
    return count;
}

bool BufferedOutput::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (n == 0)
        return true;
    fwrite2(data, 1, n, io, log);
    return true;
}

bool BufferedOutput::flush(_vmIoParams &io, LogBase &log)
{
    if (!m_target) {
        // Keep the bytes for a target set later: dropping them would lose data silently.
        if (!moveStage())
            return false;
        return m_acc.getSize() == 0;
    }
    if (!moveStage()) {
        m_acc.clear();
        m_error = true;
        return false;
    }
    if (m_acc.getSize() > 0) {
        bool ok = m_target->writeDb(m_acc, io, log);
        m_acc.clear();
        if (!ok) {
            m_error = true;
            return false;
        }
    }
    return !m_error;
}

// ---------------- BufferedSource ----------------

BufferedSource::BufferedSource()
    : m_blockSize(4000), m_pos(0), m_src(nullptr), m_end(false), m_error(false), m_count(0)
{
    m_buf.ensureBuffer(5000);
}

BufferedSource::~BufferedSource() { m_src = nullptr; }

void BufferedSource::put_DataSource(_vmDataSource *src)
{
    if (src != m_src) {
        m_error = false;
        m_end = false;
    }
    m_src = src;
}

void BufferedSource::put_BufSize(unsigned n)
{
    m_blockSize = n < 100 ? 100 : n;
    m_buf.ensureBuffer(m_blockSize + 1000);
}

bool BufferedSource::fillBuffer(LogBase &log, ProgressMonitor *pm)
{
    if (!m_src) {
        m_error = true;
        return false;
    }
    m_buf.clear();
    m_pos = 0;
    if (!m_buf.ensureBuffer(m_blockSize + 32)) {
        m_error = true;
        return false;
    }
    unsigned got = 0;
    if (!m_src->readSourcePM(reinterpret_cast<char *>(m_buf.getData2()), m_blockSize, got, pm, log)) {
        m_error = true;
        return false;
    }
    if (got == 0)
        return false;
    m_buf.setDataSize_CAUTION(got);
    return true;
}

int BufferedSource::getChar(LogBase &log, _vmIoParams &io)
{
    if (m_pos >= m_buf.getSize()) {
        if (!m_src) {
            m_error = true;
            m_end = true;
            return -1;
        }
        if (!fillBuffer(log, io.m_pm)) {
            m_end = true;
            return -1;
        }
    }
    m_count++;
    return m_buf.getData2()[m_pos++];
}

bool BufferedSource::readSource2(char *dst, unsigned n, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                                 LogBase &log)
{
    numRead = 0;
    endOfData = false;
    if (!dst)
        return false;
    if (n == 0)
        return true;
    unsigned have = m_buf.getSize() - m_pos;
    if (have >= n) {
        memcpy(dst, m_buf.getData2() + m_pos, n);
        m_pos += n;
        numRead = n;
        return true;
    }
    if (have > 0)
        memcpy(dst, m_buf.getData2() + m_pos, have);
    m_buf.clear();
    m_pos = 0;
    numRead = have;
    if (!m_src)
        return false;
    unsigned k = 0;
    bool ok = m_src->readSource(dst + have, n - have, k, endOfData, io, 0, log);
    numRead = have + k;
    if (!ok)
        m_error = true;
    m_end = endOfData;
    return ok;
}

} // namespace velmora
