// ParseEngine: the cursor-based text scanner of the library's hand-written parsers.
//
// The scanner owns a copy of the text and one cursor (the index of the next unread byte).
// Every operation starts at the cursor and leaves it where it stopped. The first NUL byte is
// the end of the text for every operation, so the cursor never passes it and no operation
// reads beyond the text.
//
// Captured text is appended to the caller's StringBuffer; nothing is removed from it.
// Comparisons are of single bytes; only the seek family ignores case (ASCII letters, and the
// Latin-1 letters 0xC0..0xFE when the text is not UTF-8).
//
// Not locked: a scanner belongs to one parser on one thread.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class DataBuffer;
class LogBase;

class ParseEngine : public NonRefCountedObj {
public:
    ParseEngine();
    explicit ParseEngine(const char *s);
    explicit ParseEngine(const DataBuffer &db);
    // The text of a file (StringBuffer::loadFromFile); ok reports success (ParseEngineFile.cpp).
    ParseEngine(const char *pathUtf8, bool &ok, LogBase *log);
    ~ParseEngine() override;

    // ----- Text -----
    // Replaces the text (s may point into the current text); cursor 0.
    void setString(const char *s);
    // Replaces the text with sb's (nothing when sb is this scanner's own text); cursor 0.
    void setStringSb(StringBuffer &sb);
    // Append to the text; the cursor stays. False for null or n == 0 (or growth failure).
    bool peAppend(const char *s);
    bool appendN(const char *p, unsigned n);
    StringBuffer &getBuffer() { return m_sb; }
    // Removes every c from the cursor on.
    void eliminateChar(char c);

    // ----- Cursor -----
    int getPos() const { return m_pos; }
    // Moves the cursor to pos, clamped to the end of the text.
    void setPos(int pos);
    bool atEnd() const { return cur() == 0; }
    // The byte at the cursor; the cursor moves past it unless it is the end.
    char consumeOneChar();
    void captureChar(StringBuffer &out);
    // Reads a run of decimal digits (no sign) into value (0 first; the value wraps modulo
    // 2^32). True when the cursor was on a digit.
    bool captureInteger(int &value);
    // True when c occurs before the end and before any byte of stops (cursor unchanged).
    bool lookaheadForChar(char c, const char *stops) const;

    // ----- Skipping -----
    void skipChars(const char *set);
    void skipUntilNotChar(char c);
    void skipUntilNotChar4(char a, char b, char c, char d);
    void skipUntil(const char *set);
    void skipUntilChar(char c);
    // To the next c or stop: false when stop comes first (cursor on it).
    bool skipUntilChar2(char c, char stop);
    // To the closing parenthesis of the current level (depth starts at 1): true with the
    // cursor on it, false at the end.
    bool skipUntilCloseParen();

    // ----- Capturing (up to, not including, the stopping byte) -----
    unsigned captureToNext(const char *set, StringBuffer &out);
    bool captureToNext2(const char *set, StringBuffer &out);
    bool captureToNext4(const char *set, StringBuffer &out);
    bool captureToNext5(const char *set, StringBuffer &out);
    bool captureToNext7(const char *set, StringBuffer &out);
    void captureToNextChar(char c, StringBuffer &out);
    // A byte of set stops unless the byte before it is a backslash.
    bool captureToNextSkipBackslash(const char *set, StringBuffer &out);
    // c stops unless escaped by a backslash (a backslash and the byte after it go together).
    bool captureToNextUnescapedChar(char c, StringBuffer &out);
    // c outside single or double quotes stops; without such a c, falls back to the first c.
    void captureToNextUnquotedChar(char c, StringBuffer &out);
    // end outside quoted attribute values stops (ISO-2022-JP two-byte runs are not
    // examined for quotes); without such an end, falls back to the first end.
    void captureToEndOfHtmlTag(char end, StringBuffer &out);

    // ----- Searching (false and cursor unchanged when not found) -----
    bool seek(const char *s);                              // cursor to the match
    bool seekAndSkip(const char *s);                       // cursor past the match
    bool seekAndCopy(const char *s, StringBuffer &out);    // also copies through the match
    bool seekAndSkipExact(const char *s);                  // case-sensitive
    // Copies bytes while counting open/close from depth; true when depth reaches 0 on a
    // close byte (the last byte copied, cursor after it). depth 0: true, nothing done.
    bool seekAndCopyToClosing(char open, char close, int depth, StringBuffer &out);

private:
    // The byte at the cursor (0 at the end).
    char cur() const { return m_p[m_pos]; }
    // Length of the text up to its first NUL.
    unsigned textLen() const;
    // Index of the first case-insensitive match of s at or after the cursor, or -1.
    long findNoCase(const char *s) const;
    unsigned captureToSet(const char *set, unsigned setLen, StringBuffer &out, bool *ok);
    void refresh();

    StringBuffer m_sb;
    const char *m_p;  // the text's first byte
    int m_pos;
    mutable int m_utf8;  // -1 unknown, else whether the text is UTF-8 (for case folding)

    ParseEngine(const ParseEngine &) = delete;
    ParseEngine &operator=(const ParseEngine &) = delete;
};

} // namespace velmora
