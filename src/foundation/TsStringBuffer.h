// _tsStringBuffer: a StringBuffer guarded by its own re-entrant lock, for texts that one
// thread writes while another reads them (session logs that grow during a transfer while the
// application reads them, a last server reply).
//
// Every operation takes the lock for its whole run and does the same-named operation of the
// inner string, so a reader sees a text either before or after a concurrent append, never
// part of one. Readers copy the text out with toSb instead of holding a pointer into it.
// Nothing is called out while the lock is held, so the lock never nests with another.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class _tsStringBuffer : public VelmoraCritSec, public VelmoraObject {
public:
    _tsStringBuffer();
    // Waits for an operation running on another thread, then wipes (when secure) and frees.
    ~_tsStringBuffer() override;

    bool setString(const char *s);
    bool setString(const StringBuffer &s);
    void clear();  // strongClear
    bool append(const char *s);
    // False when s fails the validity test (or is this object's inner string).
    bool append(const StringBuffer &s);
    bool appendN(const char *data, unsigned n);
    bool append(int v);
    bool append(unsigned v);
    bool appendInt64(long long v);
    unsigned trim2();
    void shorten(unsigned n);  // removes n bytes from the end, stopping at empty
    bool endsWith(const char *s);
    // dropOldestLines (SessionLogBound.h) on the inner string.
    bool dropOldestLines(unsigned maxBytes);
    bool equals(const char *s);
    unsigned getSize();
    // Appends the text to out (out is not emptied first); false when out is the inner
    // string or the inner string is not valid.
    bool toSb(StringBuffer &out);

private:
    StringBuffer m_sb;
};

} // namespace velmora
