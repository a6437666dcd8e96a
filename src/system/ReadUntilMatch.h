// ReadUntilMatchSrc: the interface of connection-like readers (network connections, the
// socket object, the stream object) and the shared routines that protocol code uses to
// receive from them: exactly n bytes, whatever is available, everything up to the end, or
// everything up to and including a terminator such as "\r\n" or "\r\n.\r\n".
//
// A reader keeps a pending-bytes buffer (rumGetBuffer): bytes received beyond what a routine
// needed are pushed back there, and every routine consumes pending bytes before it receives.
// The until-match search is incremental (only the last `longest` old bytes plus the new ones
// are searched each round), the receive size grows with the amount received up to 65,536
// bytes, and receives past 1 MB are spilled into pieces that are joined once at the end. The
// until-match routine never loses received bytes on a failure path: they go back to the
// pending buffer (and stay in out).
//
// Bounds and results:
//  - Time limits: waitMs 0 means six hours (21,600,000 ms); kNoWait (0xBEDA3570) means do not
//    wait and reaches the reader as 0.
//  - rumReceiveUntilMatchDb stops with a failure ("Exceeded the maximum size while receiving
//    until a match.") once more than a size cap arrived without the terminator: the process
//    default m_defaultMatchCap (512 MB) or the cap given to rumReceiveUntilMatchDb2.
//  - rumReceiveToEnd and rumRcvToStreamToEnd tell a clean end from a failure: they succeed
//    only when the data ended (the reader reported the end, or a receive added nothing) and
//    the I/O parameters report no time-out, no abort and no error other than the end of the
//    stream itself; a failed receive succeeds only when the parameters report the end of
//    the stream.
//
// _vmStreamSink is the stream object's write side as these routines see it (ClsStream
// implements cls_writeBytes).
#pragma once

#include <atomic>

#include "foundation/DataBuffer.h"

namespace velmora {

class DataBufferView;
class LogBase;
class StringBuffer;
class _vmIoParams;

class _vmStreamSink {
public:
    virtual ~_vmStreamSink() {}
    // Appends n bytes to the stream's sink; false when refused or no sink is set.
    virtual bool cls_writeBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log) = 0;
};

class ReadUntilMatchSrc {
public:
    static const unsigned kNoWait = 0xBEDA3570u;
    static const unsigned kDefaultWaitMs = 21600000u;
    static const unsigned kSpillSize = 1048600u;
    // Size cap of rumReceiveUntilMatchDb / Sb (bytes received without the terminator).
    static std::atomic<unsigned> m_defaultMatchCap;

    ReadUntilMatchSrc() {}
    virtual ~ReadUntilMatchSrc() {}

    // The pending-bytes buffer; null when the reader keeps none.
    virtual DataBufferView *rumGetBuffer() { return nullptr; }
    // Appends newly received bytes to out (maxBytes: the size of one low-level read). endOfData
    // reports that the data ended or the connection failed. Base: false, no end.
    virtual bool rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData,
                                 _vmIoParams &io, LogBase &log);
    virtual bool rumIsConnected(LogBase &log);

    // Pending bytes if any, else one receive.
    static bool rumReceive(ReadUntilMatchSrc &src, DataBuffer &out, unsigned maxBytes, unsigned waitMs,
                           _vmIoParams &io, LogBase &log);
    // Exactly n bytes appended to out; a surplus stays pending.
    static bool rumReceiveN(ReadUntilMatchSrc &src, unsigned n, DataBuffer &out, unsigned maxBytes, unsigned waitMs,
                            _vmIoParams &io, LogBase &log);
    // Everything until the data ends (see the header comment for the result).
    static bool rumReceiveToEnd(ReadUntilMatchSrc &src, DataBuffer &out, unsigned maxBytes, unsigned waitMs,
                                _vmIoParams &io, LogBase &log);
    static bool rumRcvToStreamN(ReadUntilMatchSrc &src, long long n, _vmStreamSink &stream, unsigned maxBytes,
                                unsigned waitMs, _vmIoParams &io, LogBase &log);
    static bool rumRcvToStreamToEnd(ReadUntilMatchSrc &src, _vmStreamSink &stream, unsigned maxBytes,
                                    unsigned waitMs, _vmIoParams &io, LogBase &log);
    // out = the bytes up to and including the first match1, or match2 when match1 does not
    // occur (match2 may be null). When the data ends without a match: endedWithoutMatch, and
    // the result is false for mode 2, true (with everything in out) for other modes.
    static bool rumReceiveUntilMatchDb(ReadUntilMatchSrc &src, const char *match1, unsigned len1,
                                       const char *match2, unsigned len2, DataBuffer &out, unsigned maxBytes,
                                       unsigned waitMs, int mode, bool &endedWithoutMatch, _vmIoParams &io,
                                       LogBase &log);
    // The same with an explicit size cap (0: the process default).
    static bool rumReceiveUntilMatchDb2(ReadUntilMatchSrc &src, const char *match1, unsigned len1,
                                        const char *match2, unsigned len2, DataBuffer &out, unsigned maxBytes,
                                        unsigned waitMs, int mode, bool &endedWithoutMatch, unsigned sizeCap,
                                        _vmIoParams &io, LogBase &log);
    static bool rumReceiveUntilMatchSb(ReadUntilMatchSrc &src, StringBuffer &match, StringBuffer &out,
                                       unsigned maxBytes, unsigned waitMs, int mode, bool &endedWithoutMatch,
                                       _vmIoParams &io, LogBase &log);

    // The caller's time limit as the reader gets it.
    static unsigned effectiveWait(unsigned waitMs)
    {
        return waitMs == 0 ? kDefaultWaitMs : (waitMs == kNoWait ? 0 : waitMs);
    }
};

} // namespace velmora
