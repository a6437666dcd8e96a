// Uu: the classic uuencoded form (as written by the Unix uuencode tool and carried by older
// e-mail): a "begin" line with an octal file mode and a file name, data lines of up to 45
// bytes, a zero-length line and "end".
//
// Written layout: "begin " mode " " name CR LF; each data line is a length character (byte
// count + 32, "M" for 45) and, per group of 3 bytes (the last one zero-padded), four characters
// of 6-bit value + 32, then CR LF; the value 0 is written "`" except as the first character of
// a group, where it is a space; then "`" CR LF and "end" CR LF.
//
// Reading: lines end at LF, CR is ignored. A line's length is (first character - 32) AND 63;
// 0 (a "`" or a space line), an empty line, a line beginning with "end" and the end of the text
// end the data. A data line shorter than its groups need (mailers strip trailing blanks) reads
// the missing characters as the value 0; nothing past a line's end or the text's end is read.
//
// The file name read from a "begin" line is returned as text only: it comes from outside data
// and may hold "/", "..", drive letters or control characters. This class never uses it as a
// path; a caller that saves the file must sanitise it as a path first.
//
// Contract: decoders append to their output. Nothing is logged (the log arguments are kept for
// the callers' sake); false means no acceptable "begin" line (when one is required) or memory
// exhaustion. One object per thread; it keeps the name of the last "begin" line read.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class Uu {
public:
    Uu() {}
    virtual ~Uu() {}

    // Appends the whole encoded text; nothing at all for empty data. Mode and name are trimmed;
    // empty ones become "644" and "file.dat".
    static bool uu_encode(const DataBuffer &data, const char *mode, const char *fileName, StringBuffer &out);

    // uu_decode2 with the "begin" line required.
    bool uu_decode(const StringBuffer &text, DataBuffer &out, LogBase &log);
    // Decodes one file of the NUL-terminated text. With findBegin set, or when the text starts
    // with "begin " (any case), the first line starting with "begin " (any case) must read as
    // "begin", an octal mode and a non-empty name; otherwise decoding starts at the first line.
    bool uu_decode2(const char *text, bool findBegin, DataBuffer &out, LogBase &log);
    // The name of the last "begin" line read by uu_decode2 (empty when none).
    const char *uu_getFilename() const { return m_filename.getString(); }

    // Decodes the file whose "begin" line comes first in the text; the mode goes to modeOut as
    // octal text, the name (up to NUL, CR or LF) to nameOut (both appended).
    static bool uu_decode2aa(const char *text, DataBuffer &out, StringBuffer &modeOut, StringBuffer &nameOut,
                             LogBase &log);
    // Every uuencoded file of the text: a new DataBuffer appended to dataList and a new
    // StringBuffer name to nameList per file, in order (the lists' owner deletes them). A
    // "begin " whose line does not read is skipped. Returns the number of files appended.
    static int uu_decodeMultiple(const char *text, ExtPtrArray &dataList, ExtPtrArray &nameList, LogBase &log);
    // The same over a byte buffer (a NUL is appended for the run and removed again).
    static int uu_decodeMultipleDb(DataBuffer &text, ExtPtrArray &dataList, ExtPtrArray &nameList, LogBase &log);

    // Appends the offset of every "begin " (exact case, anywhere); returns their number.
    static int getBeginPoints(const char *text, ExtIntArray &offsets);
    // Sets line to the text up to the next LF without any CR (or the rest without CR and LF);
    // returns the position after the line, null for a null or empty text.
    static const char *getLine(const char *text, StringBuffer &line);
    // Sets line to the first line that starts with "begin " (any case); returns the position
    // after it, null when there is none.
    static const char *getBegin(const char *text, StringBuffer &line);

private:
    StringBuffer m_filename;

    Uu(const Uu &) = delete;
    Uu &operator=(const Uu &) = delete;
};

} // namespace velmora
