// FtpDownloadDir: one level of ClsFtp2::downloadDir (DownloadTree, SyncLocalTree, SyncLocalDir,
// SyncDeleteRemote and DirTreeXml) as named steps over its state. run() takes them in order:
//
//   listLevel   the remote listing of the current directory, copied before any command
//   filePass    per file entry: fileXml (mode 4), or chooseFile (the mode's decision from the
//               local file) and transferFile (download, or DELE in mode 99)
//   subdirPass  (recursive) per subdirectory, collected from the same listing: the XML element,
//               the local directory and its time, then the level below through CWD and back
//
// A step answers false when the run stops there (the reason logged). The steps are public so
// that a test can reach one.
#pragma once

#include "foundation/StringBuffer.h"
#include "system/VelmoraFileTime.h"

#include <vector>

namespace velmora {

class ClsFtp2;
class FileMatchingSpec;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class SocketParams;
class XString;
class _vmFtp2;

// What downloadDir needs of one listing entry, copied before any command changes the cache.
struct FtpListedEntry {
    StringBuffer name;
    bool isDir = false;
    bool isLink = false;
    long long size = -1;
    bool hasTime = false;
    VelmoraFileTime modified;
};

// The entries of the engine's current listing, in out (cleared first).
void ftpSnapshotListing(_vmFtp2 &ftp, std::vector<FtpListedEntry> &out, LogBase &log);

class FtpDownloadDir {
public:
    FtpDownloadDir(ClsFtp2 &obj, XString &localRoot, const char *relDir, int mode, bool recursive,
                   FileMatchingSpec &spec, ProgressEvent *ev, StringBuffer *xml, LogBase &log);
    bool run();

    bool listLevel(SocketParams &sp);
    bool filePass(SocketParams &sp);
    void fileXml(const FtpListedEntry &e);
    // The mode's decision for one remote file against the local file at localPath (logged in
    // "decisionLogic" when verbose): true to download it (mode 99: to delete it).
    bool chooseFile(const FtpListedEntry &e, const StringBuffer &remotePath, const StringBuffer &localPath,
                    XString &localX);
    // false stops the run; a file passed over for missing access goes on.
    bool transferFile(const FtpListedEntry &e, const StringBuffer &remotePath, const StringBuffer &localPath,
                      XString &localX, SocketParams &sp);
    bool subdirPass(SocketParams &sp);
    bool subdir(const FtpListedEntry &e, SocketParams &sp);

    ClsFtp2 &m_obj;
    XString &m_localRoot;
    const char *m_relDir;
    int m_mode;
    bool m_recursive;
    FileMatchingSpec &m_spec;
    ProgressEvent *m_ev;
    StringBuffer *m_xml;
    LogBase &m_log;
    ProgressMonitor *m_pm = nullptr;
    unsigned m_heartbeat = 0;
    std::vector<FtpListedEntry> m_entries;
    bool m_nonExclusive = false;
    bool m_haveOldest = false;
    VelmoraFileTime m_oldest;
    StringBuffer m_rootText;
};

} // namespace velmora
