// SftpTreeUpload: the files of an upload run in flight together (SftpTreePipeline). Each
// file goes OPEN, then its WRITEs with the requests that set its times and its CLOSE sent
// right behind them, without waiting in between; in SFTP version 3 without PreserveDate an
// FSTAT goes with the WRITEs first, for the access time the times request must resend as the
// server has it (version 3 sets both times at once). The remote file ends with the same
// data, times and SyncedFiles line as the waiting way's upload and SETSTAT give it.
#pragma once

#include "sftp/SftpTreePipeline.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

class SftpTreeUpload : public SftpTreePipeline {
public:
    SftpTreeUpload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase, bool ignoreOpenFailures,
                   long long &numUploaded);

    // The entry is a file to upload (tree size given; the file is read to its end).
    bool upload(XString &fullPath, XString &remotePath, VelmoraFileTime &localTime, long long size);

protected:
    struct UpItem : Item {
        enum State { kOpening, kAttrWait, kClosing };
        State state = kOpening;
        VelmoraFileTime localTime;
        long long sent = 0;
    };
    Item *newItem() override { return new UpItem(); }
    void takeReply(const Pending &p, const DataBuffer &packet, unsigned char type) override;
    void commitDone(Item &it) override;
    void runWaiting(Item &it, bool &stop) override;

private:
    bool sendData(UpItem &it, DataBuffer &batch);
    bool sendTimesAndClose(UpItem &it, unsigned int atime, DataBuffer &batch);

    bool m_ignoreOpenFailures;
    long long &m_numUploaded;
    unsigned int m_chunk;
};

} // namespace velmora
