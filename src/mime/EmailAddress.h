// _vmEmailAddress: one e-mail address (display name and address, both UTF-8), together with
// the library's lenient parser of address lists and single addresses and its writer of
// address lists as header text. _vmEmailToDomain takes the domain of an address (used by MX
// lookups). It lives in the MIME layer, whose header fields parse and write their address
// fields with it; the e-mail objects include it from here.
//
// The parser accepts the usual forms (a display name followed by an address in angle
// brackets, a bare address, quoted names with backslash escapes, RFC 2047 encoded words,
// X.400 addresses in quotes) and several malformed forms seen in practice. It never rejects
// odd text: what is not an address ends up as a display name or as an address without "@",
// stray "," and ">" and broken encoded words are dropped. It fails only on null input, on
// nesting deeper than 32 re-parses, and when memory runs out.
//
// Name parts are joined by one space (the decoder drops the space between two adjacent
// encoded words). A broken encoded word loses only its "=?"; the rest is read on.
//
// Known departures from RFC 5322 readers (kept because stored mail and callers rely on them):
// group names become the display name of the first member, the ";" that ends a group stays
// on the last address, and a parenthesised comment after an address becomes an entry of its
// own (a lone word is taken as an address, e.g. an alias).
//
// The writer quotes display names that hold specials (escaping '"' and '\' inside the
// quotes) and writes non-ASCII names as encoded words; items are joined by ", " and folded
// before column 69. It never fails.
//
// No lock: an address belongs to one e-mail or one call.
#pragma once

#include <stdint.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"

namespace velmora {

class ClsXml;

class _vmEmailAddress : public VelmoraObject {
public:
    static const uint32_t kAddrMagic = 0x5E3A77C1;
    static const int kMaxDepth = 32;

    // Token kinds of parseNextToken.
    enum TokenKind {
        kTokWord = 1,        // a run up to NUL, TAB, space, '"', ',', '<' or '>'
        kTokQuoted = 2,      // the content of a quoted string, escapes resolved
        kTokEncoded = 3,     // a whole "=?charset?B|Q?text?=" word
        kTokLt = 4,
        kTokGt = 5,
        kTokComma = 6,
        kTokEnd = 7,
        kTokBroken = 8       // starts "=?" but is not a complete encoded word; no text
    };

    _vmEmailAddress();
    ~_vmEmailAddress() override;
    static _vmEmailAddress *createNewObject();

    bool isValidAddr() const { return m_addrMagic == kAddrMagic; }

    void clearEmailAddress();
    void copyEmailAddress(const _vmEmailAddress &other);
    // Replaces every occurrence in the address, then in the name; true when anything changed.
    bool replaceString(const char *find, const char *repl);

    // Parses one address into this object (only the first address of a list is taken); false
    // when nothing could be parsed or the nesting limit is passed. Callers pass depth 0.
    bool loadSingleEmailAddr(const char *text, int depth, LogBase &log);

    // Appends every address found in text to list (new _vmEmailAddress objects, which the
    // list's owner deletes). False for null text, depth above 32, or an allocation failure
    // (the entries appended so far stay). Callers pass depth 0.
    static bool parseAndLoadList(const char *text, ExtPtrArray &list, int depth, LogBase &log);

    // Reads the token at *cursor, advances the cursor and returns its kind; out gets its text.
    static int parseNextToken(const char **cursor, StringBuffer &out, LogBase &log);

    // Appends the list as one header value. codePage 0 means 65001. Names that are not 7-bit
    // (or hold TAB, CR, LF) become encoded words when encodeNames is set (Q when useQ, with
    // commas encoded too; else B); 7-bit names holding specials are quoted when quoteSpecials
    // is set.
    static bool emitAsMimeField(ExtPtrArray &list, int codePage, bool quoteSpecials, bool encodeNames, bool useQ,
                                StringBuffer &out, LogBase &log);
    bool emitSelfAsMimeField(int codePage, bool quoteSpecials, bool encodeNames, bool useQ, StringBuffer &out,
                             LogBase &log);

    // Adds a child "address" with the children "addr" and "name"; true when both were added.
    bool toAddrXml(ClsXml &xml, LogBase &log);
    // Appends a copy of each entry's address, in order.
    static bool toExtPtrArraySb(ExtPtrArray &list, ExtPtrArraySb &out);

    XString m_name;
    XString m_addr;

private:
    // loadSingleEmailAddr; listFailed tells a failed inner parse from an empty result.
    bool loadSingle(const char *text, int depth, bool &listFailed, LogBase &log);
    // The header text of one entry (without separators).
    bool emitItem(int codePage, bool quoteSpecials, bool encodeNames, bool useQ, StringBuffer &out,
                  LogBase &log);

    uint32_t m_addrMagic;
};

// The domain of an address: when text holds "@", the part after the first "@" of the parsed
// address (false, logged, when the parsed address has none); otherwise the trimmed text
// itself, taken as a domain. out is cleared first.
bool _vmEmailToDomain(const char *text, StringBuffer &out, LogBase &log);

} // namespace velmora
