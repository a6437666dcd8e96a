// The line-ending filter.
#include "system/OutputPipeCrlf.h"

#include <new>

#include "foundation/LogBase.h"
#include "system/IoParams.h"

namespace velmora {

namespace {
const unsigned char kCR = 13;
const unsigned char kLF = 10;

// Holds the output block of one _writeBytes call and frees it on every return path. m_p is null
// when memory ran out, and copying is barred because two owners would free the same block.
class CrlfWorkBuf {
public:
    explicit CrlfWorkBuf(unsigned n) : m_p(new (std::nothrow) unsigned char[n]) {}
    ~CrlfWorkBuf() { delete[] m_p; }
    unsigned char *m_p;

private:
    CrlfWorkBuf(const CrlfWorkBuf &) = delete;
    CrlfWorkBuf &operator=(const CrlfWorkBuf &) = delete;
};
} // namespace

OutputPipeCrlf::OutputPipeCrlf() : m_next(nullptr), m_mode(1), m_lastByte(0) { m_outputKind = 3; }

OutputPipeCrlf::~OutputPipeCrlf()
{
    // In mode 2 a final CR is held back as a line feed still owed. It is written here if
    // _finishOutput has not done so; that method clears m_lastByte, so it is not written twice.
    if (m_next && m_mode == 2 && m_lastByte == kCR) {
        LogNull nlog;
        _vmIoParams io;
        char lf = (char)kLF;
        m_next->_writeBytes(&lf, 1, io, nlog);
    }
    m_next = nullptr;
}

bool OutputPipeCrlf::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!m_next)
        return false;
    if (!data || n == 0)
        return true;
    if (m_mode == 0)
        return m_next->_writeBytes(data, n, io, log);

    // An eighth is spare room, not the worst case, since mode 1 can double the data. The block is
    // passed on once k exceeds limit, and a step adds at most 2 bytes, which the 8 extra bytes
    // hold.
    const unsigned limit = n + n / 8;
    CrlfWorkBuf work(limit + 8);
    if (!work.m_p)
        return false;
    unsigned char *out = work.m_p;
    unsigned k = 0;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(data);
    unsigned char prev = m_lastByte;
    for (unsigned i = 0; i < n; ++i) {
        if (k > limit) {
            if (!m_next->_writeBytes(reinterpret_cast<const char *>(out), k, io, log)) {
                m_lastByte = prev;
                return false;
            }
            k = 0;
        }
        unsigned char b = in[i];
        switch (m_mode) {
        // Mode 1 makes every line end CR LF: a LF b CR c becomes a CR LF b CR LF c.
        case 1:
            if (prev == kCR && b != kLF)
                out[k++] = kLF;  // complete a bare CR
            if (b == kLF && prev != kCR)
                out[k++] = kCR;
            out[k++] = b;
            break;
        // Mode 2 makes line ends a single LF: a CR LF b CR CR c becomes a LF b LF LF c.
        case 2:
            if (prev == kCR) {
                out[k++] = kLF;  // the held CR, alone or as the pair's LF
                if (b == kLF)
                    break;
            }
            if (b != kCR)
                out[k++] = b;
            break;
        default:  // 3
            // Mode 3 leaves a single CR: a CR LF b LF becomes a CR b CR.
            if (b == kLF) {
                if (prev != kCR)
                    out[k++] = kCR;
            } else {
                out[k++] = b;
            }
            break;
        }
        prev = b;
    }
    // Kept between calls, so a CR ending one chunk and an LF starting the next are still one pair.
    m_lastByte = prev;
    // Nothing may be left to send, as when mode 2 receives a lone CR.
    if (k == 0)
        return true;
    return m_next->_writeBytes(reinterpret_cast<const char *>(out), k, io, log);
}

bool OutputPipeCrlf::_finishOutput(_vmIoParams &io, LogBase &log)
{
    if (!m_next)
        return true;
    if (m_mode == 2 && m_lastByte == kCR) {
        char lf = (char)kLF;
        if (!m_next->_writeBytes(&lf, 1, io, log))
            return false;
    }
    m_lastByte = 0;
    return m_next->finishOutput(io, log);
}

// Without a next output, seeks and resets succeed and the position is 0, whereas _writeBytes
// fails.
bool OutputPipeCrlf::seekToEnd(LogBase &log) { return m_next ? m_next->seekToEnd(log) : true; }

bool OutputPipeCrlf::fseekAbsolute64(long long pos, LogBase &log)
{
    return m_next ? m_next->fseekAbsolute64(pos, log) : true;
}

long long OutputPipeCrlf::ftell64() { return m_next ? m_next->ftell64() : 0; }

bool OutputPipeCrlf::resetOutput(LogBase &log) { return m_next ? m_next->resetOutput(log) : true; }

} // namespace velmora
