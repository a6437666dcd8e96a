// FtpPutTree: one run of ClsFtp2::putTree2 (PutTree, SyncRemoteTree, SyncRemoteTree2 and
// CreatePlan) as named steps over the state of the walk. run() takes them in this order:
//
//   begin       the mode lines and warnings, WS_FTP relative paths, the passive rule for HTTP
//               proxies, the busy check, the arguments logged
//   sizeTree    with a progress event and AutoGetSizeForProgress: the local tree's total size
//               becomes the progress total
//   findRoots   the local root (it must be a directory), the remote base (PWD)
//   then, for each local directory of the depth-first walk:
//     enterDir      the plan's "c," line, or CWD to the mirrored remote directory (a preview does
//                   not enter one known to be missing) and its listing
//     putFiles      per file: the plan's "p," line, or the mode's choice, the preview line or the
//                   upload (a refused file is counted and passed over)
//     queueSubdirs  per subdirectory: queued; the plan's "d," line, the preview's note of a
//                   missing directory, or MKD
//   finish      the plan handed out, the remote base restored, the progress completed, the list
//               pattern restored
//
// A step answers false when the walk stops there (the reason logged). The steps are public so
// that a test can reach one.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileMatchingSpec.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class ClsFtp2;
class LogBase;
class ProgressEvent;
class ProgressMonitorPtr;
class SocketParams;

class FtpPutTree {
public:
    FtpPutTree(ClsFtp2 &ftp, XString &localRoot, XString &planOut, bool planOnly, int mode, bool previewOnly,
               bool recursive, int &refusedCount, ProgressEvent *ev, LogBase &log);
    bool run();

    bool begin();
    bool sizeTree();
    bool findRoots();
    // remoteExists: false when the directory is not on the server (a preview); skip: the
    // application's callback passed over this directory.
    bool enterDir(const StringBuffer &dir, const StringBuffer &remoteDir, bool &remoteExists, bool &skip);
    // CWD to remoteDir (want is remoteDir with a trailing "/"), relative to the tracked current
    // directory in relative mode. cwdOk: the server took the CWD.
    bool changeToRemoteDir(const StringBuffer &remoteDir, const StringBuffer &want, bool &cwdOk);
    // The application's verdict on a directory (true: pass over it), asked with the local path
    // (backslashes) when a plan is made, else with the remote one; a plan gets the line
    // planKind ("c," or "d,") with the remote directory unless passed over.
    bool verifyUploadDir(const StringBuffer &localDir, const StringBuffer &remoteDir, const char *planKind);
    bool putFiles(const StringBuffer &dir, bool remoteExists);
    // step for each local file (or, with subdirs, each subdirectory) of dir that the file-match pattern lets
    // through (none when dir cannot be read), until one answers false (then false).
    bool eachLocal(const StringBuffer &dir, bool subdirs, const std::function<bool(StringBuffer &)> &step);
    void planFile(const StringBuffer &full, const StringBuffer &name);
    // The application's verdict before a file's upload or plan line (true: pass over it), asked
    // with the local path as the application can open it ("/" separators).
    bool beginUploadSkipped(const StringBuffer &path);
    bool putFile(const StringBuffer &full, const StringBuffer &name, bool remoteExists);
    bool queueSubdirs(const StringBuffer &dir, bool remoteExists);
    bool queueSubdir(StringBuffer &sub, bool remoteExists);
    // MKD of remoteSub, in relative mode below the tracked current directory.
    bool makeRemoteDir(const StringBuffer &remoteSub);
    bool finish();

    ClsFtp2 &m_obj;
    XString &m_localRoot;
    XString &m_planOut;
    bool m_planOnly;
    int m_mode;
    bool m_previewOnly;
    bool m_recursive;
    int &m_refusedCount;
    ProgressEvent *m_ev;
    LogBase &m_log;
    ProgressMonitorPtr *m_pmp = nullptr;
    SocketParams *m_sp = nullptr;

    FileMatchingSpec m_spec;
    bool m_relativeMode = false;
    StringBuffer m_savedPattern;
    StringBuffer m_plan;
    // The local root with "/" separators and a final "/".
    StringBuffer m_rootDir;
    // The remote current directory at the start, and the one the walk is in (final "/").
    StringBuffer m_remoteBase;
    StringBuffer m_tracked;
    // The text that relative SyncedFiles lines are taken from.
    StringBuffer m_syncedPrefix;
    bool m_ok = true;
    // A listing failed with a non-timeout error: the closing steps are left out.
    bool m_skipClosing = false;
    std::vector<StringBuffer> m_pending;
    // Preview: remote directories known to be missing (never entered, never created).
    std::set<std::string> m_missingRemote;
};

} // namespace velmora
