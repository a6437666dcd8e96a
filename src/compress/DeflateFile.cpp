// The file forms of the deflate codec (see Deflate.h).
#include <cstdio>
#include <new>

#include "compress/ByteSink.h"
#include "compress/CompressFiles.h"
#include "compress/Deflate.h"
#include "compress/Inflate.h"
#include "compress/ZeeStream.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

// Converts whole files between plain data and deflate or zlib data in 32 KB chunks, and can also
// turn a file into C source holding its deflated bytes. Each conversion reads through a
// CompressFileIn, pushes the codec's output through a sink onto a CompressFileOut, and commits
// only after the last check or trailer. An early return therefore leaves the destination as it
// was. For zlib, the two header bytes go out before any deflate data and the Adler-32 after the
// stream has ended, so that order must hold.
bool VelmoraDeflate::deflateFileUtf8(bool zlib, const char *inPath, const char *outPath, int level, bool reserved,
                                     ProgressMonitor *pm, LogBase &log)
{
    (void)reserved;
    (void)pm;
    LogContextExitor ctx(log, "deflateFile");
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    FileByteSink sink(out.file());
    ZeeStream z;
    if (!z.zeeStreamInitialize(level, zlib)) {
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    // One allocation serves both directions: the first 32 KB takes file input and the second takes
    // engine output, so a single delete[] frees both.
    unsigned char *buf = new (std::nothrow) unsigned char[2 * kChunkSize];
    if (!buf) {
        log.LogError("Failed to allocated deflate buffer");
        return false;
    }
    unsigned char *obuf = buf + kChunkSize;
    static const unsigned char hdr[2] = {0x78, 0x9C};
    bool ok = !zlib || sink.sinkBytes(hdr, 2, log);
    bool done = false;
    while (ok) {
        unsigned n = 0;
        if (!in.read(buf, kChunkSize, n, log)) {
            log.LogError("Failed to read Nth chunk for file deflate");
            ok = false;
            break;
        }
        if (n == 0)
            break;
        z.next_in = buf;
        z.avail_in = n;
        // One input chunk may need several output rounds, because incompressible data can fill
        // obuf before avail_in reaches zero. buf must not be refilled until the engine has taken
        // all of it.
        while (ok && z.avail_in) {
            z.next_out = obuf;
            z.avail_out = kChunkSize;
            ok = z.NextIteration(false, done) && sink.sinkBytes(obuf, kChunkSize - z.avail_out, log);
        }
    }
    // The engine can still hold data after the last read, so it is called in finishing mode until
    // it reports done. An empty input file also comes through here, which gives it a valid, empty
    // deflate stream.
    while (ok && !done) {
        z.next_out = obuf;
        z.avail_out = kChunkSize;
        ok = z.NextIteration(true, done) && sink.sinkBytes(obuf, kChunkSize - z.avail_out, log);
    }
    delete[] buf;
    if (!ok) {
        log.LogError("Failed to write compressed data to output file.");
        return false;
    }
    if (zlib) {
        // The shifts put the most significant byte first whatever the host's byte order:
        // 0x11E60398 is written as 11 E6 03 98.
        uint32_t a = z.getAdler32();
        unsigned char t[4] = {(unsigned char)(a >> 24), (unsigned char)(a >> 16), (unsigned char)(a >> 8), (unsigned char)a};
        if (!sink.sinkBytes(t, 4, log)) {
            log.LogError("Failed to write adler checksum.");
            return false;
        }
    }
    return out.commit(log);
}

// Decodes until the inflater reports the end of the stream or the file runs out. Both the end of
// the stream and, for zlib, the checksum are tested before the commit, so a truncated or damaged
// input never replaces the output file.
bool VelmoraDeflate::inflateFileUtf8(bool zlib, const char *inPath, const char *outPath, bool deflate64,
                                     ProgressMonitor *pm, LogBase &log)
{
    (void)pm;
    LogContextExitor ctx(log, "inflateFile");
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    FileByteSink sink(out.file());
    InflateState st;
    st.setWindowSize(deflate64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    unsigned char *buf = new (std::nothrow) unsigned char[kChunkSize];
    if (!buf) {
        log.MemoryAllocFailed(1230, kChunkSize);
        return false;
    }
    bool ok = true;
    while (ok && !st.isFinished()) {
        unsigned n = 0;
        if (!in.read(buf, kChunkSize, n, log)) {
            log.LogError("Data source read failed.");
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Bytes behind the end of the stream are reported here and ignored, since the loop stops
        // once the stream has finished.
        unsigned leftover = 0;
        if (!st.inflateBlock(buf, n, leftover, sink, log)) {
            log.LogError("inflateBlock failed.");
            ok = false;
        }
    }
    delete[] buf;
    if (!ok)
        return false;
    if (!st.isFinished()) {
        log.LogError("Compressed data ended before the end of the deflate stream.");
        return false;
    }
    // The received trailer can be compared only now, because it arrives after the last decoded
    // byte.
    if (zlib && st.getTrailerChecksum() != st.getOutputAdler32()) {
        log.LogError("Computed and received Adler checksums do NOT match.");
        return false;
    }
    return out.commit(log);
}

bool VelmoraDeflate::deflateFile(bool zlib, XString &inPath, XString &outPath, int level, bool reserved,
                                 ProgressMonitor *pm, LogBase &log)
{
    return deflateFileUtf8(zlib, inPath.getUtf8(), outPath.getUtf8(), level, reserved, pm, log);
}

bool VelmoraDeflate::inflateFile(bool zlib, XString &inPath, XString &outPath, bool deflate64, ProgressMonitor *pm,
                                 LogBase &log)
{
    return inflateFileUtf8(zlib, inPath.getUtf8(), outPath.getUtf8(), deflate64, pm, log);
}

// Loads the file, deflates it in memory and prints each byte as a decimal number, splitting the
// list over numbered arrays.
bool VelmoraDeflate::createCodeBinary(const char *inPath, const char *outPath)
{
    LogNull log;
    DataBuffer raw;
    {
        CompressFileIn in;
        if (!in.open(inPath, log))
            return false;
        unsigned char buf[65536];
        unsigned n = 0;
        while (in.read(buf, sizeof(buf), n, log) && n)
            if (!raw.append(buf, n))
                return false;
    }
    DataBuffer comp;
    if (!deflateDb(false, raw, comp, 6, false, nullptr, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    FILE *f = out.file();
    const unsigned char *p = comp.getData2();
    unsigned size = comp.getSize();
    int arrays = 0;
    unsigned inArray = 0;
    for (unsigned i = 0; i < size; ++i) {
        if (inArray == 0)
            fprintf(f, "\tstatic unsigned char g_saPayload_%d[] = {\n", arrays++);
        fprintf(f, "%u", p[i]);
        ++inArray;
        // The final value of an array takes no comma and closes the brace; the next byte, if there
        // is one, opens another array. Otherwise a line break follows every 80th value, so 200
        // values print as lines of 80, 80 and 40.
        bool last = (i + 1 == size) || inArray > 50000;
        if (last) {
            fprintf(f, "\n\t };\n");
            inArray = 0;
        } else {
            fputc(',', f);
            if (inArray % 80 == 0)
                fprintf(f, "\n\t");
        }
    }
    // The counter was raised as each array was opened, so it equals the number of arrays and the
    // last index is one less.
    fprintf(f, "static int g_saCount = %d;\n", arrays);
    return out.commit(log);
}

} // namespace velmora
