// SftpTreePipeline: the files of a tree transfer kept in flight together over the one
// channel (the base of SftpTreeUpload and SftpTreeDownload). The next files' requests go out
// while the earlier files' replies are outstanding, up to kFilesInFlight files and
// kBytesInFlight bytes; replies are matched to their file by request id.
//
// The run's results come out as if each file had waited for its replies: entries are
// committed in the order they were added, each with the log lines recorded for it (replayed
// at commit) and what it adds to SyncedFiles. A file that fails in flight (any error status,
// a local file error, a lost connection), or that is too big to be worth keeping in flight,
// is done the waiting way once it is the oldest and every other file in flight has finished:
// its error is found, logged and acted on exactly as in a run without the pipeline. Files
// in flight behind a file that stops the run have been transferred completely, but are not
// reported.
#pragma once

#include <memory>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"

namespace velmora {

struct ClsSFtpFrame;

// A log that keeps the calls made to it, to be replayed into another log later in the same
// order (the texts are copied).
class SftpLogRecorder : public LogBase {
public:
    bool LogError(const char *text) override { return add('E', text, nullptr); }
    bool LogInfo(const char *text) override { return add('I', text, nullptr); }
    bool LogData(const char *name, const char *value) override { return add('D', name, value); }
    bool EnterContext(const char *name, bool timed) override { return add(timed ? 'C' : 'c', name, nullptr); }
    bool LeaveContext() override { return add('L', nullptr, nullptr); }
    bool LogXml(const char *xml) override { return add('X', xml, nullptr); }
    // Replays the first n calls (all of them by default) into log.
    void replay(LogBase &log, size_t n = (size_t)-1) const;
    size_t count() const { return m_lines.size(); }

private:
    struct Line {
        char kind;
        StringBuffer a, b;
    };
    bool add(char kind, const char *a, const char *b);
    std::vector<Line> m_lines;
};

class SftpTreePipeline {
public:
    static const unsigned int kFilesInFlight = 16;
    static const long long kBytesInFlight = 1024 * 1024;
    // Files above this size go the waiting way (their own request window keeps the
    // connection busy).
    static const long long kMaxPipelinedFile = 256 * 1024;

    SftpTreePipeline(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase);
    virtual ~SftpTreePipeline();

    // Whether this session can keep files in flight: not for servers known to lose requests
    // sent ahead, nor those whose OPEN path is rewritten.
    static bool usable(ClsSFtp &s);

    // A new entry at the end of the queue; the caller logs the entry's lines into log() and
    // then says what the entry is.
    void begin(bool withContext);
    LogBase &log();
    // The entry only logs (and may add a SyncedFiles line); stop: it fails the run when
    // committed.
    void logOnly(bool stop);
    // A SyncedFiles line the entry adds when committed.
    void addLine(XString &remotePath, bool isDir);

    // Reads every outstanding reply and drops what is queued, committing nothing (after the
    // run stopped: the session is left with no replies to come).
    void abandon();
    // Reads replies and commits finished entries until fewer than the limits are in flight
    // (all: until every entry is committed). False: the run fails (logged).
    bool pump(bool all);

protected:
    struct Item {
        enum Kind { kLogOnly, kPipelined, kWaiting };
        Kind kind = kLogOnly;
        bool done = false;
        bool failed = false;
        bool stop = false;
        bool withContext = false;
        SftpLogRecorder rec;
        // Calls of rec made before the transfer (replayed before the waiting way).
        size_t pre = 0;
        StringBuffer lines;
        XString remote, local;
        long long size = 0;
        int fd = -1;
        DataBuffer handle;
        unsigned int outstanding = 0;
        virtual ~Item();
    };
    struct Pending {
        unsigned int id;
        Item *item;
        unsigned char type;
        unsigned int len;
        long long offset;
    };

    // The item being added (after begin()).
    Item &current() { return *m_queue.back(); }
    virtual Item *newItem() = 0;
    virtual void takeReply(const Pending &p, const DataBuffer &packet, unsigned char type) = 0;
    // A finished pipelined file that went well: what it counts for.
    virtual void commitDone(Item &it) = 0;
    // The waiting way for the item; stop: the run fails.
    virtual void runWaiting(Item &it, bool &stop) = 0;

    bool sendFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len, long long offset = 0);
    // Frames a request into the batch that sendBatch sends (one channel message).
    void frameFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len, long long offset,
                  DataBuffer &batch);
    bool sendBatch(DataBuffer &batch);
    // Opens the remote file as the waiting way's openRemoteSFtpFile would, logging its lines.
    bool sendOpen(Item &it, const char *access, const char *disposition);
    bool sendClose(Item &it);
    bool handleFromReply(Item &it, const DataBuffer &packet, unsigned char type);
    void broken();

    ClsSFtp &m_s;
    ClsSFtpFrame &m_f;
    XString &m_remoteBase;
    bool m_broken = false;

private:
    bool readOne();
    bool commitHead(bool &progressed);
    bool inFlightFull() const;

    std::vector<std::unique_ptr<Item>> m_queue;
    std::vector<Pending> m_pending;
    DataBuffer m_packet;
};

} // namespace velmora
