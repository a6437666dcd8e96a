// Fuzz target for the charset converter and the encoding-aware string reading outside bytes.
// The first two bytes choose the source and destination code pages; the rest is the input
// (at most 64 KiB). Checks: conversion to UTF-8 gives valid UTF-8; a second pass over
// converted Unicode text is clean and changes nothing; the forms of an XString agree.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

using namespace velmora;

static const int kCodePages[] = {65001, 1200, 1201, 12000, 12001, 1252, 28591, 437, 20127, 0, 932};

static bool sameBytes(const DataBuffer &a, const DataBuffer &b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const unsigned nCp = sizeof(kCodePages) / sizeof(kCodePages[0]);
    int from = kCodePages[data[0] % nCp];
    int to = kCodePages[data[1] % nCp];
    const unsigned char *p = data + 2;
    unsigned n = (unsigned)(size - 2);
    LogNull log;

    EncodingConvert ec;
    DataBuffer out;
    ec.EncConvert(from, to, p, n, out, log);

    // From any supported code page, UTF-8 output is valid UTF-8.
    DataBuffer utf8;
    ec.EncConvert(from, 65001, p, n, utf8, log);
    bool unicodeSource = from == 1200 || from == 1201 || from == 12000 || from == 12001;
    bool copied = from == 0 || from == 65001 || (n > 6 && memcmp(p, "%PDF-1", 6) == 0);
    if (!copied && !_vmUtf::isValidUtf8(utf8.getData2(), utf8.getSize(), 0xFFFFFFFF))
        abort();

    // UTF-8 -> UTF-16 -> UTF-8 of converted text is clean and loses nothing.
    if (unicodeSource && !copied) {
        // A leading U+FEFF, or U+FFFE (whose little-endian bytes read as a big-endian mark),
        // is taken for a mark on the way back in: such texts only have to survive.
        const unsigned char *q = utf8.getData2();
        unsigned m = utf8.getSize();
        bool markLike = m >= 3 && q[0] == 0xEF &&
                        ((q[1] == 0xBB && q[2] == 0xBF) || (q[1] == 0xBF && q[2] == 0xBE));
        DataBuffer u16, back;
        if (!ec.EncConvert(65001, 1200, utf8.getData2(), utf8.getSize(), u16, log))
            abort();
        bool clean = ec.EncConvert(1200, 65001, u16.getData2(), u16.getSize(), back, log);
        // (UTF-16 whose bytes begin with "%PDF-1" is passed through unconverted.)
        bool pdf = u16.getSize() > 6 && memcmp(u16.getData2(), "%PDF-1", 6) == 0;
        if (!markLike && !pdf && (!clean || !sameBytes(utf8, back)))
            abort();
    }

    // The string's forms agree with each other whatever the input.
    DataBuffer db;
    db.append(p, n);
    XString x;
    x.setFromDb_cp(from ? from : 65001, db, &log);
    XString wide;
    wide.setFromUtf16_xe(x.getUtf16_xe());
    XString wide32;
    wide32.setFromWideStr(x.getWideStr());
    // (Setters take a leading U+FEFF, and in UTF-16 a leading U+FFFE, for a mark.)
    unsigned first = x.utf32CharAt(0);
    if (first != 0xFEFF && first != 0xFFFE && !wide.equalsX(wide32))
        abort();
    x.getAnsi();
    x.toUpperCase();
    x.getUtf8();
    XString sub;
    x.getSubstring((int)(n % 7), (int)(n % 13), sub);
    x.removeChunk(1, 2);
    x.getConverted_cp(to, out);
    return 0;
}
