// The memory-buffer output with its reroute to a file.
#include "system/OutputDataBuffer.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/HugePages.h"
#include "foundation/LogBase.h"
#include "foundation/PagePrefaulter.h"
#include "system/IoParams.h"
#include "system/OutputFile.h"
#include "system/Psdk.h"

namespace velmora {

// The write index takes the target's present size: a target that holds 100 bytes gets its first
// write at offset 100. With a null or invalid target the index stays 0 and _writeBytes refuses
// data.
OutputDataBuffer::OutputDataBuffer(DataBuffer *target)
    : m_target(target), m_idx(0), m_memFailed(false), m_rerouteLimit(0), m_rerouted(false), m_rerouteOut(nullptr),
      m_rerouteFailed(false), m_expectedEnd(0), m_prefaultBlock(nullptr), m_prefaultedTo(0), m_prefaultThreadTried(false), m_prefaulter(nullptr)
{
    m_outputKind = 1;
    if (validTarget())
        m_idx = m_target->getSize();
}

OutputDataBuffer::OutputDataBuffer()
    : m_target(nullptr), m_idx(0), m_memFailed(false), m_rerouteLimit(0), m_rerouted(false), m_rerouteOut(nullptr),
      m_rerouteFailed(false), m_expectedEnd(0), m_prefaultBlock(nullptr), m_prefaultedTo(0), m_prefaultThreadTried(false), m_prefaulter(nullptr)
{
    m_outputKind = 1;
}

// The target belongs to the caller and is only let go. The reroute file is owned, and deleting it
// writes out its gathered bytes and closes its handle.
OutputDataBuffer::~OutputDataBuffer()
{
    delete m_prefaulter;  // ends its thread first
    m_prefaulter = nullptr;
    m_target = nullptr;
    delete m_rerouteOut;
    m_rerouteOut = nullptr;
}

// A failed check clears m_target, so the output stays without a target until setBuffer_BECAREFUL
// gives it another one.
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
    // The sum is taken in 64 bits because it could wrap in 32: index 4294967000 plus 1000 bytes
    // would come out as 704 and pass the limit test.
    unsigned long long end64 = (unsigned long long)m_idx + n;
    if (end64 > maxDataSize()) {
        log.LogError("Output data buffer cannot grow past 4 GB.");
        log.LogDataInt64("sizeNeeded", (long long)end64);
        log.LogDataInt64("memoryLimit", (long long)maxDataSize());
        m_memFailed = true;
        return false;
    }
    // The limit test above makes both casts lossless: end is at most 0xFFFFFFE8, so end plus the
    // slack is at most 0xFFFFFFF0.
    unsigned end = (unsigned)end64;
    unsigned need = (unsigned)roomFor(end);

    // The slack counts towards the limit. With a limit of 1000, a write ending at 992 needs
    // exactly 1000 and stays in memory, while one ending at 993 starts the reroute.
    if (m_rerouteLimit && !m_reroutePath.isEmpty() && !m_rerouteFailed && need > m_rerouteLimit) {
        log.LogInfo("Rerouting in-memory output to file because of size.");
        log.LogDataUint32("rerouteSize", need);
        OutputFile *f = OutputFile::createFileUtf8(m_reroutePath.getUtf8(), log);
        if (!f) {
            // A file that cannot be created does not fail the write. The reroute is given up until
            // closeRerouted clears this mark, and the data goes on into memory.
            m_rerouteFailed = true;
        } else {
            // All that the target holds goes to the file before the target is emptied, so a failed
            // copy leaves the data in memory and the output not rerouted.
            if (!f->_writeBytes(reinterpret_cast<const char *>(m_target->getData2()), m_target->getSize(), io, log)) {
                delete f;
                return false;
            }
            // The thread works on the target's block, so it has to end before that block is
            // released.
            endPrefault();
            m_target->clearWithDeallocate();
            m_idx = 0;
            m_rerouteOut = f;
            m_rerouted = true;
            return f->_writeBytes(data, n, io, log);
        }
    }

    if (!growFor(end, n, log))
        return false;
    // This comes after growFor, which may have put the target into another block.
    prefaultAhead(end, false);

    unsigned size = m_target->getSize();
    // The index lies inside the data after a seek back, so old bytes are overwritten first and
    // only the rest is appended. With size 100, index 90 and n 25, 10 bytes are replaced, 15 are
    // appended and the index ends at 115.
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
        // Size 100 and index 150 put 50 zero bytes in first, so that the data lands at offset 150.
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
    advancePrefault();
    return true;
}

bool OutputDataBuffer::growFor(unsigned end, unsigned n, LogBase &log)
{
    unsigned need = (unsigned)roomFor(end);
    if (m_target->getBufSize() >= need)
        return true;
    endPrefault();  // the block is about to move
    unsigned long long expected = m_expectedEnd ? roomFor(m_expectedEnd) : 0;
    // The expected size counts only if it covers this write. For an end of 1000000, need is
    // 1000008 and the capacity becomes 1500012; with an expected end of 4000000 it becomes 4000008
    // instead.
    unsigned long long cap = (expected >= need) ? expected : (unsigned long long)need + need / 2;
    // Half as much again can pass 32 bits (3 GiB would ask for 4.5 GiB), so the capacity is capped
    // before the cast below.
    if (cap > 0xFFFFFFF0ull)
        cap = 0xFFFFFFF0ull;
    // An empty target has no bytes to carry over, so its old block is given up before a larger one
    // is requested.
    if (m_target->getSize() == 0)
        m_target->clearWithDeallocate();
    // If the generous capacity cannot be had, a second try asks for little more than this write
    // needs; end + 10 still covers the slack.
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
    // The reader can only append, so an index that a seek has moved away from the end sends the
    // bytes through the ordinary write path.
    if (m_rerouted || m_memFailed || m_encoder || n == 0 || !validTarget() || m_idx != m_target->getSize())
        return nullptr;
    unsigned long long end = (unsigned long long)m_idx + n;
    if (end > maxDataSize())
        return nullptr;
    // A reroute that is due is left to _writeBytes, which moves the data to the file.
    if (m_rerouteLimit && !m_reroutePath.isEmpty() && !m_rerouteFailed && roomFor(end) > m_rerouteLimit)
        return nullptr;
    if (!growFor((unsigned)end, n, log))
        return nullptr;
    prefaultAhead((unsigned)end, true);
    return m_target;
}

void OutputDataBuffer::advancePrefault()
{
    if (m_prefaulter && m_prefaulter->running())
        m_prefaulter->advance(m_idx);
}

void OutputDataBuffer::endPrefault()
{
    if (!m_prefaulter || !m_prefaulter->running())
        return;
    // The offset the thread reached means something only for the block it worked on, so it is kept
    // only when that is still the remembered block.
    const bool sameBlock = m_prefaulter->block() == m_prefaultBlock;
    const size_t reached = m_prefaulter->stop();
    if (sameBlock && reached > m_prefaultedTo)
        m_prefaultedTo = (unsigned)reached;
}

void OutputDataBuffer::prefaultAhead(unsigned end, bool mayUseThread)
{
    const unsigned kPrefaultMin = 8u << 20;
    const unsigned kThreadMin = 16u << 20;
    const unsigned cap = m_target->getBufSize();
    if (cap < kPrefaultMin)
        return;
    unsigned char *block = m_target->getData2();
    if (m_prefaulter && m_prefaulter->running()) {
        if (m_prefaulter->block() == block)
            return;
        endPrefault();
    }
    // A changed address means the target has moved. Progress starts over at the write index, and
    // the new block may have a thread of its own.
    if (block != m_prefaultBlock) {
        m_prefaultBlock = block;
        m_prefaultedTo = m_idx;
        m_prefaultThreadTried = false;
    }
    // What is still to be filled: to the expected end when it is known and inside the block.
    const unsigned limit = (m_expectedEnd > m_idx && m_expectedEnd < cap) ? (unsigned)m_expectedEnd : cap;
    const unsigned from = m_prefaultedTo > m_idx ? m_prefaultedTo : m_idx;
    // The comparison comes before the subtraction, which is unsigned and would wrap if from were
    // past limit. From 10 MiB to 30 MiB leaves 20 MiB, enough for a thread.
    if (mayUseThread && !m_prefaultThreadTried && limit > from && limit - from >= kThreadMin) {
        // One thread per block at most: a reader that stops and goes on (the chunks of a
        // chunked body) keeps the one it has.
        m_prefaultThreadTried = true;
        if (!m_prefaulter)
            m_prefaulter = new (std::nothrow) PagePrefaulter;
        // If no thread can be made or started, the stepwise way below takes over.
        if (m_prefaulter && m_prefaulter->start(block, from, limit))
            return;
    }
    if (end <= m_prefaultedTo)
        return;
    // The step is added in 64 bits so that it cannot wrap near 4 GiB. The result is then raised to
    // cover this write and cut to the block's capacity.
    unsigned long long to = (unsigned long long)from + kPrefaultStep;
    if (to < end)
        to = end;
    if (to > cap)
        to = cap;
    if (to > from)
        prefaultForWrite(block + from, (size_t)(to - from));
    m_prefaultedTo = (unsigned)to;
}

bool OutputDataBuffer::commitAppended(unsigned n, _vmIoParams &io, LogBase &log)
{
    // Zero bytes succeed even without a target; bytes reported for a target that is gone are a
    // failure.
    if (n == 0 || !validTarget())
        return n == 0;
    if (m_prefaulter && m_prefaulter->running() && m_prefaulter->block() != m_target->getData2())
        endPrefault();  // the reader's receive moved the block (a TLS record past the room)
    // Taken before the index moves, so it points at the first new byte, and read afresh from the
    // target because the append may have moved the block.
    const char *start = reinterpret_cast<const char *>(m_target->getData2()) + m_idx;
    m_idx += n;
    advancePrefault();
    return accountChunk(start, n, true, io, log);
}

bool OutputDataBuffer::fseekAbsolute64(long long pos, LogBase &log)
{
    if (m_rerouted && m_rerouteOut)
        return m_rerouteOut->fseekAbsolute64(pos, log);
    endPrefault();
    if (m_memFailed || pos < 0 || vm64::TooBigForUnsigned32(pos) || !validTarget())
        return false;
    m_idx = (unsigned)pos;
    // Only capacity is made here, the size stays, and the next write fills the gap. The largest
    // index is left out because adding 1 to it would wrap to 0.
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
    endPrefault();
    // The index and the expected end describe the discarded data, so both go back to 0. The memory
    // failure mark and the reroute settings stay.
    m_idx = 0;
    m_expectedEnd = 0;
    if (validTarget())
        m_target->clear();
    return true;
}

void OutputDataBuffer::setReroute(unsigned limit, const char *pathUtf8)
{
    m_rerouteLimit = limit;
    // A null path is stored as an empty one, which turns the reroute off just as a limit of 0
    // does.
    m_reroutePath.setFromUtf8(pathUtf8 ? pathUtf8 : "");
}

void OutputDataBuffer::closeRerouted()
{
    delete m_rerouteOut;
    m_rerouteOut = nullptr;
    m_rerouted = false;
    m_rerouteFailed = false;
    // With the path empty, the reroute test in _writeBytes cannot succeed, so later writes stay in
    // memory until setReroute is called again.
    m_reroutePath.clear();
}

DataBuffer *OutputDataBuffer::getBuffer_BECAREFUL()
{
    endPrefault();  // the caller may move or free the block
    return validTarget();
}

void OutputDataBuffer::setBuffer_BECAREFUL(DataBuffer *db)
{
    endPrefault();
    m_target = db;
    validTarget();
}

bool OutputDataBuffer::ensureBuffer(unsigned n)
{
    // Without a target there is nothing to reserve, which counts as success.
    if (!m_target)
        return true;
    if (!validTarget())
        return false;
    endPrefault();
    return m_target->ensureBuffer(n);
}

bool OutputDataBuffer::getDataAlreadyWritten(DataBuffer &out)
{
    if (!validTarget())
        return true;
    return out.append(*m_target);
}

bool OutputDataBuffer::remoteFileFits(long long size, unsigned long long held, LogBase &log)
{
    // An unknown size passes here and _writeBytes applies the limit as data arrives. The limit is
    // 4294967272 bytes: a file of that size fits with nothing held and is refused with one byte
    // held.
    if (size <= 0 || (unsigned long long)size + held <= maxDataSize())
        return true;
    log.LogError("The remote file is too large to download into memory.");
    log.LogDataInt64("remoteFileSize", size);
    log.LogDataInt64("memoryLimit", (long long)maxDataSize());
    return false;
}

} // namespace velmora
