// The stream object: construction, properties, the ends of the stream and their set-up,
// joining two streams, output-driven mode and the OutputStream producer output.
#include "api/ClsStream.h"

#include <new>

#include "encoding/CharsetNaming.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/Psdk.h"

namespace velmora {

// Enters two streams' locks in one global order (by address) and leaves them at scope end.
class ClsStreamLockPair {
public:
    // Two threads joining the same two streams in opposite directions enter the locks in the same
    // order, so neither ends up holding the lock the other waits for.
    ClsStreamLockPair(ClsStream &a, ClsStream &b)
    {
        ClsStream *first = &a < &b ? &a : &b;
        ClsStream *second = &a < &b ? &b : &a;
        m_first = first->enterCriticalSection() ? first : nullptr;
        // When both arguments are one stream, its lock is entered once. A null member records a
        // lock that was not entered, and the destructor leaves only those that were.
        m_second = (second != first && second->enterCriticalSection()) ? second : nullptr;
    }
    ~ClsStreamLockPair()
    {
        // The locks are left in the reverse of the order in which they were entered.
        if (m_second)
            m_second->leaveCriticalSection();
        if (m_first)
            m_first->leaveCriticalSection();
    }

private:
    ClsStream *m_first;
    ClsStream *m_second;
};

ClsStream::ClsStream()
    : m_numReceived(0),
      m_numSent(0),
      m_sourceFilePart(0),
      m_sourceFilePartSize(0),
      m_length(-1),
      m_sourceReader(nullptr),
      m_remainingPart(0),
      m_sourcePartPrepared(false),
      m_sinkWriter(nullptr),
      m_sourceIo(nullptr),
      m_sinkIo(nullptr),
      m_sinkClosed(false),
      m_isWriteClosed(false),
      m_sourceEnded(false),
      m_readFailReason(0),
      m_writeFailReason(0),
      m_stringCodePage(65001),
      m_running(false),
      m_outputDriven(false),
      m_sinkFileAppend(false),
      m_readTimeoutMs(30000),
      m_writeTimeoutMs(30000),
      m_stringBom(false),
      m_haveSourceFile(false),
      m_haveSinkFile(false),
      m_haveSourceIo(false),
      m_haveSinkIo(false),
      m_defaultChunkSize(kDefaultChunk)
{
    // This name and the code page 65001 set above both mean UTF-8; put_StringCharset likewise
    // changes the two together.
    m_stringCharset.setFromUtf8("utf-8");
    setClsObjType(kClsStream);
}

ClsStream::~ClsStream()
{
    if (checkObjectValidity() && m_sinkHolder.isValidHolder()) {
        CritSecExitor cs(this);
        clearStreamSource();
        clearStreamSink();
    }
    // After the clearing calls above these pointers are already null and the rest does nothing. It
    // does the releasing when the validity test skipped those calls.
    delete m_sourceReader;
    m_sourceReader = nullptr;
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
    if (m_sourceIo)
        m_sourceIo->decRefCount();
    if (m_sinkIo)
        m_sinkIo->decRefCount();
    m_sourceIo = m_sinkIo = nullptr;
}

ClsStream *ClsStream::createNewCls() { return new (std::nothrow) ClsStream(); }

// ---------------------------------------------------------------- ClsBase overrides

void ClsStream::put_VerboseLogging(bool b)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    // Reads and writes log to their own loggers, which returnFromRead and returnFromWrite hand
    // over to m_log. All three get the setting, so messages follow it whichever logger they start
    // in.
    m_log.m_verboseLogging = b;
    m_readLog.m_verboseLogging = b;
    m_writeLog.m_verboseLogging = b;
}

void ClsStream::put_DebugLogFilePath(XString &path)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_log.put_DebugLogFilePathUtf8(path.getUtf8());
    m_readLog.put_DebugLogFilePathUtf8(path.getUtf8());
    m_writeLog.put_DebugLogFilePathUtf8(path.getUtf8());
}

// ---------------------------------------------------------------- properties

void ClsStream::get_SourceFile(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_sourceFile);
}

void ClsStream::put_SourceFile(XString &path)
{
    CritSecExitor cs(this);
    m_sourceFile.copyFromX(path);
    // The flag mirrors the path so that hasSource can answer without the object's lock. Code that
    // changes m_sourceFile has to update the flag with it.
    m_haveSourceFile = !m_sourceFile.isEmpty();
}

void ClsStream::get_SinkFile(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_sinkFile);
}

void ClsStream::put_SinkFile(XString &path)
{
    CritSecExitor cs(this);
    m_sinkFile.copyFromX(path);
    // As for the source, hasSink reads this flag and not the path.
    m_haveSinkFile = !m_sinkFile.isEmpty();
}

void ClsStream::get_StringCharset(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_stringCharset);
}

void ClsStream::put_StringCharset(XString &name)
{
    CritSecExitor cs(this);
    m_stringCharset.copyFromX(name);
    _vmCharset cs2;
    cs2.setByName(name.getUtf8());
    m_stringCodePage = cs2.getCodePage();
}

void ClsStream::put_Length(long long v)
{
    CritSecExitor cs(this);
    // Any negative length becomes -1, the value the constructor starts with: -7 is stored as -1.
    m_length = v < 0 ? -1 : v;
}

long long ClsStream::get_Length()
{
    CritSecExitor cs(this);
    return getStreamLength64();
}

int ClsStream::get_Length32() { return int32OrMinusOne(get_Length()); }

bool ClsStream::ToDecimalStr(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "ToInt32");
    logVelmoraVersion(m_log);
    out.clear();
    // The name is trimmed in a copy, so the caller's string is not altered. " length " matches
    // Length; an unknown name returns false and leaves out empty.
    XString n;
    n.copyFromX(name);
    n.trim2();
    long long v;
    if (n.equalsIgnoreCaseUtf8("Length"))
        v = getStreamLength64();
    else if (n.equalsIgnoreCaseUtf8("NumReceived"))
        v = get_NumReceived();
    else if (n.equalsIgnoreCaseUtf8("NumSent"))
        v = get_NumSent();
    else
        return false;
    StringBuffer sb;
    sb.appendInt64(v);
    out.appendSbUtf8(sb);
    return true;
}

bool ClsStream::get_CanRead()
{
    CritSecExitor cs(this);
    // A file path takes precedence over an endpoint object, which is not asked while a path is
    // set. A stream with neither reports true.
    if (!m_sourceFile.isEmpty())
        return true;
    if (m_sourceIo)
        return m_sourceIo->sio_canRead();
    return true;
}

bool ClsStream::get_CanWrite()
{
    CritSecExitor cs(this);
    if (!m_sinkFile.isEmpty())
        return true;
    if (m_sinkIo)
        return m_sinkIo->sio_canWrite();
    return true;
}

// Lock-free (the flags are atomics, the holders lock themselves): a producer's every write
// asks this, and must not wait while a reader holds the object's lock (_readSource waits for
// bytes under it).
bool ClsStream::hasSink()
{
    return m_haveSinkIo.load() || m_haveSinkFile.load() || m_sinkHolder.hasStreamBuf();
}

bool ClsStream::hasSource()
{
    return m_haveSourceIo.load() || m_haveSourceFile.load() || m_sourceHolder.hasStreamBuf();
}

void ClsStream::countRead(unsigned n)
{
    // Outside RunStream a read also hands the bytes to the caller, so 10 bytes read count as 10
    // received and 10 sent. During a run the pump's write reports the sent half through
    // countWrite; counting it here as well would make 20.
    m_numReceived += n;
    if (!isRunning())
        m_numSent += n;
}

void ClsStream::countWrite(unsigned n)
{
    // The mirror of countRead: a direct write counts as received too, while in a run the read has
    // already counted those bytes.
    m_numSent += n;
    if (!isRunning())
        m_numReceived += n;
}

bool ClsStream::endOfIncoming()
{
    // The closing of the sink marks the end in two cases: output-driven with a sink, and not
    // output-driven while running. In the other cases, such as a plain read outside a run, the end
    // of the source decides.
    if (isOutputDriven() ? hasSink() : isRunning())
        return m_sinkClosed.load();
    return m_sourceEnded.load();
}

// The hand-over needs only the two loggers' own locks (takeLogger). It does not wait for the
// object's lock: a writer feeding a running RunStream (which holds that lock for its whole
// run) must not block until the pump ends, since the pump waits for the writer's bytes.
// While RunStream runs, the object's log is the pump's and the direction log keeps its own.
bool ClsStream::returnFromRead(bool r)
{
    if (!isRunning())
        m_log.takeLogger(m_readLog);
    return r;
}

bool ClsStream::returnFromWrite(bool r)
{
    if (!isRunning())
        m_log.takeLogger(m_writeLog);
    return r;
}

// ---------------------------------------------------------------- ends and their set-up

// The endpoint pointers change under their side's holder lock (held only for the change), so
// the moving operations can take a reference without the object's lock.
_vmStreamIo *ClsStream::grabSinkIo()
{
    // The reference is added under the holder lock, so dropSinkIo cannot release the endpoint
    // between the reading of the pointer and the increment. The caller owns that reference and
    // gives it back with decRefCount; null means there is no endpoint.
    CritSecExitor h(m_sinkHolder);
    if (m_sinkIo)
        m_sinkIo->incRefCount();
    return m_sinkIo;
}

_vmStreamIo *ClsStream::grabSourceIo()
{
    CritSecExitor h(m_sourceHolder);
    if (m_sourceIo)
        m_sourceIo->incRefCount();
    return m_sourceIo;
}

void ClsStream::dropSinkIo()
{
    _vmStreamIo *io;
    {
        CritSecExitor h(m_sinkHolder);
        io = m_sinkIo;
        m_sinkIo = nullptr;
        m_haveSinkIo = false;
    }
    // Giving up the reference may destroy the endpoint, so it happens after the holder lock is
    // left. By then the pointer is null and no new caller can pick the endpoint up.
    if (io)
        io->decRefCount();
}

void ClsStream::dropSourceIo()
{
    _vmStreamIo *io;
    {
        CritSecExitor h(m_sourceHolder);
        io = m_sourceIo;
        m_sourceIo = nullptr;
        m_haveSourceIo = false;
    }
    if (io)
        io->decRefCount();
}

bool ClsStream::ensureStreamSink(LogBase &log)
{
    CritSecExitor cs(this);
    // The endpoint and the file writer go first, so that the buffer takes their place. A buffer
    // that already exists is kept, and a stream sharing it stays joined.
    dropSinkIo();
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
    if (m_sinkHolder.hasStreamBuf())
        return true;
    _vmStreamBuf *b = m_sinkHolder.newStreamBuf(log);
    if (!b)
        return false;
    // newStreamBuf hands the buffer over held, as lockStreamBuf does, so each successful call is
    // paired with a release. The buffer itself remains in the holder.
    m_sinkHolder.releaseStreamBuf(b);
    return true;
}

bool ClsStream::ensureStreamSource(LogBase &log)
{
    CritSecExitor cs(this);
    dropSourceIo();
    delete m_sourceReader;
    m_sourceReader = nullptr;
    // The prepared state belongs to the reader just deleted; left true, it would make the next
    // reader appear to be set up already.
    m_sourcePartPrepared = false;
    if (m_sourceHolder.hasStreamBuf())
        return true;
    _vmStreamBuf *b = m_sourceHolder.newStreamBuf(log);
    if (!b)
        return false;
    m_sourceHolder.releaseStreamBuf(b);
    return true;
}

void ClsStream::clearStreamSink()
{
    if (!m_sinkHolder.isValidHolder())
        return;
    CritSecExitor cs(this);
    m_sinkHolder.delStreamBuf();
    dropSinkIo();
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
}

void ClsStream::clearStreamSource()
{
    CritSecExitor cs(this);
    m_sourceHolder.delStreamBuf();
    dropSourceIo();
    delete m_sourceReader;
    m_sourceReader = nullptr;
    m_sourcePartPrepared = false;
}

void ClsStream::cls_closeSink(LogBase &log)
{
    CritSecExitor cs(this);
    // The flag is set before the ends are touched, so endOfIncoming can report the close while the
    // rest is still under way.
    m_sinkClosed = true;
    _vmStreamBuf *b = m_sinkHolder.lockStreamBuf();
    if (b) {
        // The buffer is marked as ended and stays in the holder, so a stream that shares it learns
        // of the end through the buffer.
        b->setEndOfStream(log);
        m_sinkHolder.releaseStreamBuf(b);
    }
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
    // The extra reference keeps the endpoint alive through sio_close, which runs without the
    // holder lock. dropSinkIo then gives up the object's own reference.
    _vmStreamIo *io = grabSinkIo();
    if (io) {
        io->sio_close(log);
        io->decRefCount();
    }
    dropSinkIo();
}

void ClsStream::closeSinkIfFile(LogBase &)
{
    CritSecExitor cs(this);
    // Only the open writer goes. The path and its flag stay, so hasSink still reports a sink.
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
}

void ClsStream::closeSourceIfFile(LogBase &)
{
    CritSecExitor cs(this);
    delete m_sourceReader;
    m_sourceReader = nullptr;
    m_sourcePartPrepared = false;
}

bool ClsStream::cls_checkCreateSrcSnk(LogBase &log)
{
    CritSecExitor cs(this);
    // The two sides are judged separately: a failure on the sink does not keep the source from
    // getting its buffer, but the result is then false. The buffers made here are independent of
    // each other, unlike the single one in useOwnBuffer.
    bool ok = true;
    if (!m_sinkHolder.hasStreamBuf() && !m_sinkIo && m_sinkFile.isEmpty()) {
        _vmStreamBuf *b = m_sinkHolder.newStreamBuf(log);
        if (b)
            m_sinkHolder.releaseStreamBuf(b);
        else
            ok = false;
    }
    if (!m_sourceHolder.hasStreamBuf() && !m_sourceIo && m_sourceFile.isEmpty()) {
        _vmStreamBuf *b = m_sourceHolder.newStreamBuf(log);
        if (b)
            m_sourceHolder.releaseStreamBuf(b);
        else
            ok = false;
    }
    return ok;
}

bool ClsStream::useOwnBuffer()
{
    CritSecExitor cs(this);
    // One end set on either side is enough to leave the stream as it is, and that counts as
    // success.
    if (m_sinkHolder.hasStreamBuf() || m_sinkIo || m_sinkWriter || !m_sinkFile.isEmpty() ||
        m_sourceHolder.hasStreamBuf() || m_sourceIo || m_sourceReader || !m_sourceFile.isEmpty())
        return true;
    LogNull quiet;
    _vmStreamBuf *b = m_sinkHolder.newStreamBuf(quiet);
    if (!b)
        return false;
    // Both holders refer to the same buffer, so what is written to this stream is what it reads
    // back.
    bool ok = m_sourceHolder.shareStreamBuf(b);
    // The hold from newStreamBuf is given up whether or not the sharing worked.
    m_sinkHolder.releaseStreamBuf(b);
    return ok;
}

bool ClsStream::SetSinkIo(_vmStreamIo *io)
{
    if (!io)
        return false;
    CritSecExitor cs(this);
    clearStreamSink();
    // The object takes a reference of its own, which dropSinkIo later returns; the caller's
    // reference remains the caller's.
    io->incRefCount();
    // Pointer and flag change under the lock that grabSinkIo takes, so a mover on another thread
    // sees either no endpoint or the complete new one.
    CritSecExitor h(m_sinkHolder);
    m_sinkIo = io;
    m_haveSinkIo = true;
    return true;
}

bool ClsStream::SetSourceIo(_vmStreamIo *io)
{
    if (!io)
        return false;
    CritSecExitor cs(this);
    // The previous buffer, endpoint and reader go first, so the source has one kind of end at a
    // time apart from a file path, which stays set.
    clearStreamSource();
    io->incRefCount();
    CritSecExitor h(m_sourceHolder);
    m_sourceIo = io;
    m_haveSourceIo = true;
    return true;
}

void ClsStream::Reset()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "Reset");
    logVelmoraVersion(m_log);
    // The ends and the state of a transfer are dropped, but settings such as the file paths,
    // length, charset and time limits keep their values. A stream with a SourceFile therefore
    // still has a source afterwards.
    clearStreamSource();
    clearStreamSink();
    m_pending.clear();
    m_readFailReason = 0;
    m_writeFailReason = 0;
    m_sinkClosed = false;
    m_isWriteClosed = false;
    m_sourceEnded = false;
    m_remainingPart = 0;
    m_numReceived = 0;
    m_numSent = 0;
    m_running = false;
}

// ---------------------------------------------------------------- joining

bool ClsStream::joinStreams(ClsStream &other, bool otherIsSink, const char *ctxName)
{
    if (!other.checkObjectValidity())
        return false;
    // Both locks are held from here to the return, so the ends of the two streams are set up and
    // linked as one step for other users of those locks.
    ClsStreamLockPair locks(*this, other);
    LogContextExitor ctx(m_log, ctxName);
    logVelmoraVersion(m_log);
    if (otherIsSink) {
        // What this object reads from its source, other wrote to its sink.
        if (!other.ensureStreamSink(m_log)) {
            m_log.LogError("Failed to create stream buf.");
            return false;
        }
        // This object's source is cleared only once the other's sink buffer exists, so a failure
        // to create that buffer leaves the current source untouched.
        clearStreamSource();
        _vmStreamBuf *b = other.m_sinkHolder.lockStreamBuf();
        if (!b)
            return false;
        bool ok = m_sourceHolder.shareStreamBuf(b);
        other.m_sinkHolder.releaseStreamBuf(b);
        return ok;
    }
    // The mirrored case: what this object writes to its sink, the other reads from its source, so
    // the other's source buffer is the one shared.
    if (!other.ensureStreamSource(m_log)) {
        m_log.LogError("Failed to create stream buf.");
        return false;
    }
    clearStreamSink();
    _vmStreamBuf *b = other.m_sourceHolder.lockStreamBuf();
    if (!b)
        return false;
    bool ok = m_sinkHolder.shareStreamBuf(b);
    other.m_sourceHolder.releaseStreamBuf(b);
    return ok;
}

// The flag names the end of the other stream that is used. a.SetSourceStream(b) and
// b.SetSinkStream(a) both link b to a, but the first keeps b's sink buffer and the second keeps
// a's source buffer.
bool ClsStream::SetSourceStream(ClsStream &other) { return joinStreams(other, true, "SetSourceStream"); }

bool ClsStream::SetSinkStream(ClsStream &other) { return joinStreams(other, false, "SetSinkStream"); }

// ---------------------------------------------------------------- output-driven mode

bool ClsStream::setupForOutputDriven(bool flowControl, LogBase &log)
{
    CritSecExitor cs(this);
    m_outputDriven = true;
    // With a sink the produced bytes have somewhere to go and no buffer is needed. Without one
    // they collect in the source buffer, from which the consumer pulls them.
    if (hasSink())
        return true;
    // A buffer already present is reused, and the flow control setting is applied to it just as to
    // a new one.
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (!b)
        b = m_sourceHolder.newStreamBuf(log);
    if (!b)
        return false;
    b->setFlowControl(flowControl);
    m_sourceHolder.releaseStreamBuf(b);
    return true;
}

// Without the object's lock: a consumer pulling through _readSource holds that lock while it
// waits for bytes, and must see this end mark rather than wait out its time limit.
bool ClsStream::finalizeOutputDriven(LogBase &log)
{
    if (hasSink())
        return true;
    // Only the source buffer used in the case without a sink needs the mark. If there is no
    // buffer, nothing is left to end and the call still succeeds.
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (b) {
        b->setEndOfStream(log);
        m_sourceHolder.releaseStreamBuf(b);
    }
    return true;
}

// ---------------------------------------------------------------- OutputStream

OutputStream::OutputStream() : m_stream(nullptr) {}

OutputStream::OutputStream(ClsStream *stream) : m_stream(stream)
{
    // The reference keeps the stream alive for as long as this output exists, even if its creator
    // lets go earlier; the destructor returns it.
    if (m_stream)
        m_stream->incRefCount();
}

OutputStream::~OutputStream()
{
    if (m_stream)
        m_stream->decRefCount();
    m_stream = nullptr;
}

bool OutputStream::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    // An output made without a stream refuses each write, including one of zero bytes.
    if (!m_stream)
        return false;
    return m_stream->appWriteBytes(reinterpret_cast<const unsigned char *>(data), n, io, log);
}

} // namespace velmora
