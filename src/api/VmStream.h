#pragma once

#include "VmMultiByteBase.h"

class VmBaseProgress;
class VmBinData;
class VmByteData;
class VmStringBuilder;
class VmTask;

/**
 * VmStream: the public handle of the stream object, a char handle with a
 * progress callback object (VmClassWithCallbacks, text by the Utf8 flag). Like every handle
 * with Async methods it exists in the char family only.
 *
 * A stream has a source its reads take bytes from and a sink its writes put bytes to: a file
 * (SourceFile, SinkFile), another stream (SetSinkStream, SetSourceStream), or, when neither
 * is set, the stream's own buffer, so that one thread can write through one handle while
 * another reads through the same or a joined handle. The own buffer is made by the first
 * read or write (or its Async twin) of a stream that has neither a file nor a joined stream
 * on either side; it serves both sides, so what the stream's writes put, its reads take, on
 * one thread or on two, and a reader that comes first waits up to ReadTimeoutMs for the
 * writer. RunStream pumps the source into the sink.
 *
 * Other handles take a VmStream to write into it or read from it (a zip entry's
 * UnzipToStream, the FTP client's GetFileToStream, the sockets' receive-to-stream forms).
 *
 * The blocking reads and writes, and RunStream, have Async twins that return a new VmTask
 * (the caller owns it; Run starts it on the pool, and LoadTaskCaller adopts its stream). The
 * VmBinData and VmStringBuilder arguments of the Async forms are held by the task until it is
 * deleted; the bytes of a VmByteData argument are copied into the task.
 *
 * LastMethodSuccess: the reads, writes, RunStream and the set-up methods set it to their
 * result; Reset sets it true; the properties and the Async methods leave it (a task records
 * the outcome of its call). A call on a handle without a valid
 * object does nothing and answers false, 0 or null; an Async method then answers null.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmStream.h>
 *
 * VmStream strm;                          // copy a file through a stream
 * strm.put_SourceFile("in.dat");
 * strm.put_SinkFile("out.dat");
 * if (!strm.RunStream())
 *     std::printf("%s\n", strm.lastErrorText());
 * @endcode
 */
class VmStream : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmStream();
    ///@{
    /// A handle without a stream; assignment changes nothing.
    VmStream(const VmStream &);
    VmStream &operator=(const VmStream &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmStream() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStream *createNew();

    ///@{
    /// The progress callback object (events arrive on the calling thread, or on the pool
    /// worker for an Async task); null detaches.
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    // ---------------- Properties ----------------
    ///@{
    /// The file the reads take bytes from; empty by default (the stream's own buffer or a joined stream).
    void get_SourceFile(VmString &out);
    const char *sourceFile();
    void put_SourceFile(const char *path);
    ///@}
    ///@{
    /// The file the writes put bytes to (created, or appended to with SinkFileAppend); empty by default.
    void get_SinkFile(VmString &out);
    const char *sinkFile();
    void put_SinkFile(const char *path);
    ///@}
    ///@{
    /// False by default: the sink file is replaced; true appends to it.
    bool get_SinkFileAppend();
    void put_SinkFileAppend(bool b);
    ///@}
    ///@{
    /// With SourceFilePartSize above 0 the source is only part number SourceFilePart (from 0) of
    /// the source file, cut in pieces of that many bytes as split -b cuts them.
    int get_SourceFilePart();
    void put_SourceFilePart(int part);
    int get_SourceFilePartSize();
    void put_SourceFilePartSize(int size);
    ///@}
    ///@{
    /// How long a read (write) waits for bytes (room) before it fails with reason 1; 30000 ms by
    /// default.
    int get_ReadTimeoutMs();
    void put_ReadTimeoutMs(int ms);
    int get_WriteTimeoutMs();
    void put_WriteTimeoutMs(int ms);
    ///@}
    ///@{
    /// The size of the pieces a read takes at once, 65536 bytes by default.
    int get_DefaultChunkSize();
    void put_DefaultChunkSize(int n);
    ///@}
    ///@{
    /// The charset of the text reads and writes, "utf-8" by default; StringBom (false by default)
    /// puts its byte-order mark in front of every text written.
    void get_StringCharset(VmString &out);
    const char *stringCharset();
    void put_StringCharset(const char *charset);
    bool get_StringBom();
    void put_StringBom(bool b);
    ///@}
    ///@{
    /// The source's length in bytes when known (the source file's or part's size, a length set
    /// here, or one a producer declared), else -1. Length32 is -1 as well for a length that does not fit a signed
    /// 32-bit int (2 GiB and more), never a wrong length; get_Length gives every length whole.
    long long get_Length();
    void put_Length(long long n);
    int get_Length32();
    void put_Length32(int n);
    ///@}
    ///@{
    /// The bytes read from the stream and written to it so far.
    long long get_NumReceived();
    long long get_NumSent();
    ///@}
    ///@{
    /// ReadFailReason and WriteFailReason: why the last read or write failed. ReadFailReason: 0 none, 1 timed out
    /// waiting, 2 aborted, 3 end of stream, 4 the source failed, 5 no source ("No stream source.") or memory ran out.
    /// WriteFailReason: 0 none, 1 timed out, 2 aborted, 3 closed for writing, 4 the sink failed or none exists ("No
    /// stream sink."), 5 a buffer could not be created.
    int get_ReadFailReason();
    int get_WriteFailReason();
    ///@}
    /// True after WriteClose (or when the writing side of a joined stream closed).
    bool get_IsWriteClosed();
    /// True once the reads have taken everything and the writing side is closed or the source ended.
    bool get_EndOfStream();
    /// True when a read would get bytes without waiting.
    bool get_DataAvailable();
    ///@{
    /// Whether reads (writes) can work: true with a source (sink) file or the stream's own buffer; for a joined
    /// stream, what that stream answers.
    bool get_CanRead();
    bool get_CanWrite();
    ///@}
    ///@{
    /// "Length", "NumReceived" or "NumSent" as a decimal integer.
    bool ToDecimalStr(const char *name, VmString &out);
    const char *toDecimalStr(const char *name);
    ///@}

    // ---------------- Writes ----------------
    ///@{
    /// Writes bytes, one byte (0 to 255), or text in StringCharset (with its byte-order mark when StringBom).
    /// Blocks while the reading side has not taken earlier bytes, up to WriteTimeoutMs; false with WriteFailReason
    /// set.
    bool WriteBytes(VmByteData &data);
    bool WriteByte(int byteValue);
    bool WriteString(const char *str);
    ///@}
    ///@{
    /// The ENC forms decode (write) or encode (read) by an encoding name ("base64", "hex", ...);
    /// an unknown name fails with "Unrecognized encoding.".
    /// WriteBd writes the object's bytes, WriteSb the builder's text in StringCharset.
    bool WriteBytesENC(const char *str, const char *encoding);
    bool WriteBd(VmBinData &bd);
    bool WriteSb(VmStringBuilder &sb);
    ///@}
    /// Ends the stream for the reading side: its reads then reach end of stream.
    bool WriteClose();

    // ---------------- Reads ----------------
    ///@{
    /// Reads what is available (waiting up to ReadTimeoutMs for the first bytes): ReadBytes as
    /// bytes (replacing out's), ReadString as text in StringCharset, ReadNBytes exactly numBytes
    /// bytes, ReadToCRLF up to and including the next CRLF, ReadUntilMatch up to and including
    /// the next matchStr; the ENC forms answer the bytes in the named encoding. False with
    /// ReadFailReason set (3: the end of the stream was reached first).
    bool ReadBytes(VmByteData &out);
    bool ReadString(VmString &out);
    const char *readString();
    bool ReadNBytes(int numBytes, VmByteData &out);
    bool ReadToCRLF(VmString &out);
    const char *readToCRLF();
    bool ReadUntilMatch(const char *matchStr, VmString &out);
    const char *readUntilMatch(const char *matchStr);
    bool ReadBytesENC(const char *encoding, VmString &out);
    const char *readBytesENC(const char *encoding);
    bool ReadNBytesENC(int numBytes, const char *encoding, VmString &out);
    const char *readNBytesENC(int numBytes, const char *encoding);
    ///@}
    ///@{
    /// Appended to the object's bytes or the builder's text.
    bool ReadBd(VmBinData &bd);
    bool ReadSb(VmStringBuilder &sb);
    ///@}

    // ---------------- Sources, joining and pumping ----------------
    ///@{
    /// Makes bytes, or text as bytes in the charset, the stream's source (its reads then end after them).
    bool SetSourceBytes(VmByteData &data);
    bool SetSourceString(const char *str, const char *charset);
    ///@}
    ///@{
    /// Joins this stream to another: its writes go to strm (SetSinkStream), or its reads come from strm
    /// (SetSourceStream). The other stream must outlive the use.
    bool SetSinkStream(VmStream &strm);
    bool SetSourceStream(VmStream &strm);
    ///@}
    /// Back to the state of a new stream: no source or sink, pending bytes dropped, counters and fail reasons 0.
    void Reset();
    /// Pumps the source into the sink until the source ends; false with the read or write fail reason set. Only one
    /// RunStream at a time per stream.
    bool RunStream();

    // ---------------- Tasks ----------------
    ///@{
    /// The Async twins of the writes: a new task (the caller deletes it) that runs the write
    /// when started; the task's result is the bool.
    VmTask *WriteBytesAsync(VmByteData &data);
    VmTask *WriteByteAsync(int byteValue);
    VmTask *WriteStringAsync(const char *str);
    VmTask *WriteBytesENCAsync(const char *str, const char *encoding);
    VmTask *WriteBdAsync(VmBinData &bd);
    VmTask *WriteSbAsync(VmStringBuilder &sb);
    ///@}
    ///@{
    /// The bytes or text read are the task's result (GetResultBytes, GetResultString).
    VmTask *ReadBytesAsync();
    VmTask *ReadStringAsync();
    VmTask *ReadNBytesAsync(int numBytes);
    VmTask *ReadToCRLFAsync();
    VmTask *ReadUntilMatchAsync(const char *matchStr);
    VmTask *ReadBytesENCAsync(const char *encoding);
    VmTask *ReadNBytesENCAsync(int numBytes, const char *encoding);
    VmTask *ReadBdAsync(VmBinData &bd);
    VmTask *ReadSbAsync(VmStringBuilder &sb);
    VmTask *RunStreamAsync();
    ///@}
    /// Adopts the stream of a task made by a VmStream.
    bool LoadTaskCaller(VmTask &task);
};
