// DataLog: the traffic record of a connection, as a sequence of named chunks (one per send or
// receive operation), rendered with C-style escapes or in hexadecimal.
//
// Escaped form, byte by byte: 0 \0, 7 \a, 8 \b, 10 \n followed by a line break, 11 \v, 12 \f,
// 13 \r, the double quote, apostrophe, question mark and backslash with a backslash before
// them, the other bytes from '!' to '~' as themselves, every other byte (TAB and the space
// among them) as \xHH with upper-case digits. A line break is CR LF TAB; after every byte
// other than LF one is written when the line has reached the width. The hexadecimal form
// writes two upper-case digits per byte with the same line breaks.
//
// The record keeps at most its last kSessionLogMaxBytes (1 MiB) of chunk bytes: past that the
// oldest chunks are dropped (down to 7/8 of it, the newest chunk always kept), so a socket that
// lives for days does not keep every byte it moved. Each chunk is held at its own size.
//
// Every operation of a DataLog object runs under its own lock, so a receive on one thread and
// a rendering on another see whole chunks. The static renderers keep no state.
#pragma once

#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class DataBuffer;
class XString;

class DataLog : public VelmoraCritSec {
public:
    DataLog();
    ~DataLog() override;

    // Records data[startIndex .. len) as a new chunk named name ("unnamed" for null); nothing
    // when startIndex is not below len or data is null. False on allocation failure.
    bool append2(const char *name, const unsigned char *data, unsigned int len, unsigned int startIndex);
    bool append1(const char *name, const DataBuffer &buf, unsigned int startIndex);
    bool append(const char *name, const DataBuffer &buf) { return append1(name, buf, 0); }
    // Removes the chunks; registered names keep their ids.
    void clear();
    int numChunks();
    // The bytes of all chunks together.
    unsigned long long numBytes();

    // Appends CR LF, name, ": " and the chunk (width 80) for each non-empty chunk, then a
    // final CR LF. "hex" (any case) chooses the hexadecimal form, anything else (null: "esc")
    // the escaped form.
    void toString(const char *encoding, XString &out);

    static void toEscapedString(const DataBuffer &data, XString &out, int lineWidth);
    static void toHex(const DataBuffer &data, XString &out, int lineWidth);
    // The escaped form without line breaks, in which TAB, LF, CR, the space and every byte
    // from '!' to '~' pass unchanged.
    static void toEscapedString2(const DataBuffer &data, XString &out);
    // Appends the bytes an escaped text stands for (the escapes above plus \t; CR, LF, TAB and
    // spaces of the text itself are skipped). False at a malformed escape (the bytes decoded
    // before it stay).
    static bool fromEscapedString(XString &text, DataBuffer &out);

private:
    int m_nextId;
    _vmHashMap m_nameToId;   // name -> VelmoraInt
    _vmHashMap m_idToName;   // decimal id -> name
    ExtIntArray m_chunkNameIds;
    ExtPtrArray m_chunks;    // DataBuffers, owned
    unsigned long long m_numBytes;  // bytes of all chunks

    // Drops the oldest chunks (see the file comment).
    void dropOldestChunks();

    DataLog(const DataLog &) = delete;
    DataLog &operator=(const DataLog &) = delete;
};

} // namespace velmora
