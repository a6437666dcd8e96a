// ClsFtp2: replaying an upload plan (PutPlan). The plan's "c," lines change directory, "d,"
// lines create directories and "p," lines upload files; with a done list each carried-out
// line is appended to it at once, so that a replay cut short resumes where it stopped.
//
// A line counts as done when its recorded form (every "\" as "/") is in the done list, so
// lines whose fields hold escaped commas, or a hand-written "\", are passed over on resume
// like every other line.
#include "ftp/ClsFtp2.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "ftp/FtpPlan.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

bool ClsFtp2::PutPlan(XString &planText, XString &doneListPath, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PutPlan");
    if (!busyCheck(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);

    std::unordered_set<std::string> done;
    done.reserve(5000);
    StringBuffer donePath(doneListPath.getUtf8());
    donePath.trim2();
    bool recording = donePath.getSize() != 0;
    if (recording) {
        DataBuffer bytes;
        if (FileSys::fileExistsUtf8(donePath.getString(), nullptr) && bytes.loadFileUtf8(donePath.getString(), nullptr))
            FtpPlan::readDoneList(bytes, done);
        m_log.LogDataLong("numAlreadyDone", (long)done.size());
    }

    StringBuffer plan(planText.getUtf8());
    std::vector<StringBuffer> lines;
    FtpPlan::splitLines(plan, lines);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(),
                           (long long)lines.size());
    SocketParams sp(pmp.getPm());
    ProgressMonitor *pm = pmp.getPm();
    // The monitor counts lines: the bytes of each upload move no percent-done.
    if (pm)
        pm->m_suppressPercentDone = true;

    bool ok = true;
    for (size_t i = 0; ok && i < lines.size(); ++i) {
        StringBuffer &line = lines[i];
        StringBuffer recorded;
        FtpPlan::doneForm(line, recorded);
        bool isCwd = line.beginsWith("c,");
        bool isMkd = line.beginsWith("d,");
        bool isPut = line.beginsWith("p,");
        if (recording && !isCwd && done.count(std::string(recorded.getString(), recorded.getSize()))) {
            if (pm && pm->consumeProgressA(1, m_log)) {
                m_log.LogError("Aborted by application");
                ok = false;
            }
            continue;
        }
        if (isCwd) {
            if (!m_ftp.changeWorkingDirUtf8(line.getString() + 2, false, sp, m_log) || sp.spAbortCheck(m_log)) {
                ok = false;
                break;
            }
        } else if (isMkd) {
            LogNull muted;
            m_ftp.createRemoteDirUtf8(line.getString() + 2, sp, muted);
            if (sp.spAbortCheck(m_log)) {
                ok = false;
                break;
            }
        } else if (isPut) {
            StringBuffer localPath, remoteName;
            if (!FtpPlan::splitPutLine(line.getString() + 2, localPath, remoteName)) {
                m_log.LogError("Plan line without a local path and a remote name.");
                m_log.LogDataSb("line", line);
            } else {
                bool skip = false;
                if (ev)
                    ev->pevFtpBeginUpload(localPath.getString(), skip);
                if (!skip) {
                    m_ftp.m_asyncBytesSent64 = 0;
                    LogContextExitor uctx(m_log, "uploadFile");
                    bool refused = false;
                    if (uploadOneFile(remoteName.getString(), localPath.getString(), "retry_uploadFile", false,
                                      refused, sp, m_log)) {
                        bool sizeOk = false;
                        long long size = FileSys::fileSizeUtf8_64(localPath.getString(), nullptr, sizeOk);
                        if (ev)
                            ev->pevFtpEndUpload(localPath.getString(), sizeOk ? size : 0);
                    } else if (!refused) {
                        ok = false;
                        break;
                    }
                }
            }
            if (sp.spAbortCheck(m_log)) {
                ok = false;
                break;
            }
        } else {
            // Anything else, empty lines included, is passed over and not recorded.
            if (pm && pm->consumeProgressA(1, m_log)) {
                m_log.LogError("Aborted by application");
                ok = false;
            }
            continue;
        }
        if (recording) {
            recorded.append("\r\n");
            LogNull quiet;
            FileSys::appendStringToFile(donePath.getString(), recorded.getString(), &quiet);
        }
        if (pm && pm->consumeProgressA(1, m_log)) {
            m_log.LogError("Aborted by application");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
