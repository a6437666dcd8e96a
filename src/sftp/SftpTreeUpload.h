// SftpTreeUpload: the files of an upload run kept in flight together over the one channel.
// Each file goes OPEN, then its WRITEs with the requests that set its times and the CLOSE
// sent right behind them (in SFTP version 3 without PreserveDate an FSTAT first brings the
// access time the times request must resend); the next files' OPENs go out while the earlier
// files' replies are outstanding, up to kFilesInFlight files and kBytesInFlight bytes.
//
// The run's results come out as if each file had waited for its replies: the files are
// committed in the order they were added (their SyncedFiles line, percent done, and the log
// lines of the entry, recorded per file and replayed at commit). A file that fails in flight
// (any error status, a local read error, a lost connection) or that is too big to be worth
// keeping in flight is done the waiting way (ClsSFtp::syncUploadOne) once it is the oldest
// and every other file in flight has finished: its error is found, logged and acted on
// exactly as a run without this pipeline would. Files in flight behind a file that stops
// the run have been written completely, but are not reported.
#pragma once

#include <memory>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtp.h"
#include "system/VelmoraFileTime.h"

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

class SftpTreeUpload {
public:
    static const unsigned int kFilesInFlight = 16;
    static const long long kBytesInFlight = 1024 * 1024;
    // Files above this size are sent the waiting way (their own WRITE window keeps the
    // connection busy).
    static const long long kMaxPipelinedFile = 256 * 1024;

    SftpTreeUpload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase, bool ignoreOpenFailures,
                   long long &numUploaded);
    ~SftpTreeUpload();

    // Whether this session can keep files in flight: not for servers whose uploads must go
    // one WRITE at a time, nor those whose OPEN path is rewritten.
    static bool usable(ClsSFtp &s);

    // A new entry at the end of the queue; the caller logs the entry's lines into log() and
    // then calls one of the three below.
    void begin();
    LogBase &log();
    // The entry only logs (a file passed over); stop: it fails the run when committed.
    void logOnly(bool stop);
    // The entry is a file to upload.
    bool upload(XString &fullPath, XString &remotePath, VelmoraFileTime &localTime, long long size);

    // Reads replies and commits finished files until fewer than the limits are in flight
    // (all: until every file is committed). False: the run fails (logged).
    bool pump(bool all);

private:
    struct Item;
    struct Pending {
        unsigned int id;
        Item *item;
        unsigned char type;
        unsigned int len;
    };

    bool sendFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len);
    bool sendData(Item &it);
    bool sendTimesAndClose(Item &it, unsigned int atime);
    void itemFailed(Item &it);
    bool readOne();
    void takeReply(Pending p, const DataBuffer &packet, unsigned char type);
    bool commitHead(bool &progressed);
    bool inFlightFull() const;
    void broken();

    ClsSFtp &m_s;
    ClsSFtpFrame &m_f;
    XString &m_remoteBase;
    bool m_ignoreOpenFailures;
    long long &m_numUploaded;
    std::vector<std::unique_ptr<Item>> m_queue;
    std::vector<Pending> m_pending;
    unsigned int m_chunk;
    bool m_broken = false;
    DataBuffer m_packet;
};

} // namespace velmora
