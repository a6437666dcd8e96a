// SftpTreeDownload: the files of a download run in flight together (SftpTreePipeline). Each
// file goes OPEN, FSTAT (its size and times, as the waiting way asks them), then the READs
// that cover the size and the one READ at the size that finds the end, framed into one
// channel message, then CLOSE. A file that turns out shorter or longer than its FSTAT said,
// or that fails in any way, is done again the waiting way.
#pragma once

#include "sftp/SftpTreePipeline.h"

namespace velmora {

class SftpTreeDownload : public SftpTreePipeline {
public:
    SftpTreeDownload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase);

    // Whether downloads of this session can be kept in flight (usable(), and a server read
    // the default way: no read-until-EOF quirks, sizes trusted).
    static bool usableForDownload(ClsSFtp &s);

    // The entry is a file to download (listedSize: the listing's size, -1 when none).
    bool download(XString &remotePath, XString &localPath, long long listedSize);

protected:
    struct DownItem : Item {
        enum State { kOpening, kAttrWait, kReading, kClosing };
        State state = kOpening;
        long long mtime = 0, atime = 0;
        unsigned int readsLeft = 0;
        DataBuffer data;
    };
    Item *newItem() override { return new DownItem(); }
    void takeReply(const Pending &p, const DataBuffer &packet, unsigned char type) override;
    void commitDone(Item &it) override;
    void runWaiting(Item &it, bool &stop) override;

private:
    void gotAttrs(DownItem &it, const DataBuffer &packet, unsigned char type);
    void finishData(DownItem &it);
    void failAndClose(DownItem &it);

    unsigned int m_requestSize;
};

} // namespace velmora
