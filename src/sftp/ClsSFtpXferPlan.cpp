// How the transfer engines size their requests for one server: the READ size and READs in
// flight of downloads (chosen by the server's identification string, for servers known to
// misbehave with the defaults), and the WRITE size of uploads (chosen by the server's initial
// channel window).
#include "sftp/ClsSFtp.h"

#include "foundation/LogBase.h"

namespace velmora {

ClsSFtp::ReadPlan ClsSFtp::readPlan(LogBase &log)
{
    ReadPlan p;
    const char *id = m_serverIdentifier.getUtf8();
    StringBuffer ids(id);
    const bool verbose = log.m_verboseLogging;
    // Servers that report sizes they do not keep to, or cut DATA short.
    if (m_isCoZServer || ids.containsSubstringNoCase("SSHD-CORE-1") || ids.containsSubstringNoCase("Cleo VLProxy") ||
        ids.containsSubstring("SSH-2.0-1.82_sshlib GlobalSCAPE"))
        p.forceToEof = true;
    if (m_isCoZServer) {
        // z/OS (Co:Z): few, large requests.
        p.requestSize = 32755;
        p.slots = 3;
        if (verbose)
            log.LogInfo("Using larger max FXP request size (32755) for IBM mainframe.");
    }
    if (ids.beginsWith("SSH-2.0-WS_FTP-SSH_8") || ids.beginsWith("SSH-2.0-WS_FTP-SSH_7")) {
        if (verbose)
            log.LogInfo("Using special settings for problematic IPSwitch server...");
        p.requestSize = 7279;
        p.slots = 3;
    } else if (ids.beginsWith("SSH-2.0-1.8") && ids.containsSubstring("GlobalSCAPE")) {
        if (verbose)
            log.LogInfo("Using special settings for problematic GlobalSCAPE server...");
        p.requestSize = m_isCoZServer ? 32755 : 7279;
        p.slots = 3;
        p.forceToEof = true;
    } else if (!m_isCoZServer && ids.beginsWith("SSH-2.0-OpenSSH_5.")) {
        p.requestSize = 7279;
    }
    if (verbose) {
        log.LogDataUint32("maxRequestSize", p.requestSize);
        log.LogDataUint32("numReadSlots", p.slots);
    }
    return p;
}

unsigned int ClsSFtp::uploadChunkFor(unsigned int chunkSize, unsigned int serverInitialWindow)
{
    if (serverInitialWindow == 0)
        return chunkSize;
    unsigned int most = 0;
    if (serverInitialWindow < 36000)
        most = 3600;
    else if (serverInitialWindow < 80000)
        most = 8000;
    else if (serverInitialWindow < 120000)
        most = 12000;
    return most && chunkSize > most ? most : chunkSize;
}

} // namespace velmora
