// FtpTransferRun: one transfer of the engine (a download, an upload or the data of a listing)
// as a sequence of named steps over the state they share. _vmFtp2::runTransferIo builds one
// and calls run(), which takes the steps in this order:
//
//   begin         the connection check, TYPE, PBSZ/PROT
//   openData      the passive connection or the listening socket (PASV/EPSV, PORT/EPRT)
//   sendCommand   REST, the command, and in passive mode its first reply (125/150)
//   completeData  the data connection taken (accepted in active mode), in active mode the
//                 first reply when it had not come while accepting
//   sizeFromReply downloads: the byte count the data must reach, the progress total (a size
//                 a memory buffer cannot hold: the data connection closed unread, the final
//                 reply read, the transfer failed)
//   prepareData   TLS on the data connection, the bandwidth limits, the preliminary callback
//   receive/send  the data itself, then the data connection closed
//   finalReply    the final reply (226/250) and the replies to keep-alive NOOPs
//
// A step that can end the transfer answers kGo to go on, or kDone (true) or kFail (false) as
// the transfer's result; the reasons are in the log. The steps are public so that a test can
// set up the state one step reads and check what it leaves.
#pragma once

#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "ftp/Ftp2.h"

namespace velmora {

class FtpCountingOutput;

class FtpTransferRun {
public:
    enum Step { kGo, kDone, kFail };

    FtpTransferRun(_vmFtp2 &ftp, const char *cmd, const char *arg, int direction, _clsTls &settings,
                   _vmFtp2::TransferIo &io, SocketParams &sp, LogBase &log);
    bool run();

    Step begin();
    Step openData();
    Step sendCommand();
    Step completeData();
    // The first reply in m_code and m_reply: a final one ends the transfer (kDone for a 2xx when
    // an empty transfer is fine, else kFail with the reason; sayEnded words a 2xx as the end
    // of the transfer without data), a 1xx goes on.
    Step firstReplyVerdict(bool sayEnded);
    // Only for a RETR download; sets zeroLength, readToEnd, expected, progressTotal and meterTotal
    // from m_reply and the engine's facts, resets the progress monitor and grows a memory buffer.
    // A size the memory buffer cannot hold fails the transfer (m_ok false) before any data.
    void sizeFromReply();
    // The data connection of a transfer refused before its data: closed unread.
    void closeRefusedData();
    Step prepareData();
    void receive();
    void send();
    bool finalReply();

    // The pieces of receive: the read that fits the transfer, the large-file read with its
    // keep-alive NOOPs, and the verdict on what arrived (sets m_ok).
    void readData(FtpCountingOutput &counted, bool &outputFailed);
    void readLargeFile(FtpCountingOutput &counted, bool &outputFailed);
    void judgeReceived(const FtpCountingOutput &counted, bool outputFailed);

    _vmFtp2 &m_ftp;
    const char *m_cmd;
    const char *m_arg;
    int m_direction; // 1 upload, 2 download or listing
    _clsTls &m_settings;
    _vmFtp2::TransferIo &m_io;
    SocketParams &m_sp;
    LogBase &m_log;

    bool m_isRetr;
    bool m_protect = false;
    RefCountedObjectOwner m_owner; // the data connection
    Socket2 *m_data = nullptr;
    // The restart offset of this transfer (REST right before the command).
    long long m_restartOffset = 0;
    bool m_restartSent = false;
    int m_code = 0;
    StringBuffer m_reply;
    bool m_have1xx = false;
    FtpDataConnWait m_wait;
    // The size the server announced (downloads). expected is the byte count the data must
    // reach; progressTotal, the total of the percent events, is the same size or, when the
    // server announced none, the application's ProgressMonSize64.
    bool m_zeroLength = false;
    bool m_readToEnd;
    long long m_expected = 0;
    long long m_progressTotal = 0;
    long long m_meterTotal = 0;
    bool m_ok = true;
    bool m_inflateFailed = false;
};

} // namespace velmora
