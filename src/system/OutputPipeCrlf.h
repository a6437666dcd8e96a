// OutputPipeCrlf: a data output (kind 3) that rewrites line endings on their way to another
// output (not owned), for ASCII-mode transfers. Modes: 0 pass through; 1 to CR LF (a bare LF
// becomes CR LF, a bare CR becomes CR LF, pairs pass); 2 to LF (CR LF and bare CR become LF);
// 3 to CR (CR LF and bare LF become CR). A pair split across two writes is handled as one:
// the last byte of each write is remembered.
//
// In mode 2 a CR that ends a write is held back until the next byte tells whether it starts a
// pair. finishOutput (and destruction, while a next output is set) writes the held CR out as
// its LF, so a text ending in a bare CR loses nothing; finishOutput then finishes the next
// output too. The next output must outlive the pipe, or be unset before the pipe is
// destroyed. The next output's _writeBytes is the raw sink: its own encoder, checksum and
// progress do not apply to the converted bytes.
#pragma once

#include "system/DataOutput.h"

namespace velmora {

class OutputPipeCrlf : public _vmOutput {
public:
    OutputPipeCrlf();
    ~OutputPipeCrlf() override;

    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool fseekAbsolute64(long long pos, LogBase &log) override;
    long long ftell64() override;
    bool resetOutput(LogBase &log) override;
    bool _finishOutput(_vmIoParams &io, LogBase &log) override;

    void setNextOutput(_vmOutput *next) { m_next = next; }
    void setMode(int mode) { m_mode = mode; }

    _vmOutput *m_next;
    int m_mode;
    unsigned char m_lastByte;
};

} // namespace velmora
