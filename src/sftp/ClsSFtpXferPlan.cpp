// How the transfer engines size their requests for one server: the READ size and READs in
// flight of downloads (chosen by the server's identification string, for servers known to
// misbehave with the defaults), and the WRITE size of uploads (chosen by the server's initial
// channel window).
#include "sftp/ClsSFtp.h"

#include <cstring>

#include "foundation/LogBase.h"

namespace velmora {

namespace {

// The major version of an OpenSSH server's identification ("SSH-2.0-OpenSSH_9.2p1 ...",
// "SSH-2.0-OpenSSH_for_Windows_8.1"); 0 for another server.
int openSshMajor(const char *id)
{
    static const char kPrefix[] = "SSH-2.0-OpenSSH_";
    static const char kWindows[] = "for_Windows_";
    if (!id || strncmp(id, kPrefix, sizeof kPrefix - 1) != 0)
        return 0;
    const char *p = id + sizeof kPrefix - 1;
    if (strncmp(p, kWindows, sizeof kWindows - 1) == 0)
        p += sizeof kWindows - 1;
    int major = 0;
    for (; *p >= '0' && *p <= '9' && major < 1000; ++p)
        major = major * 10 + (*p - '0');
    return *p == '.' ? major : 0;
}

} // namespace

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
    } else if (!m_isCoZServer && openSshMajor(id) >= 6) {
        // OpenSSH's sftp-server answers READs of up to 64 KiB or more in full (its own client
        // asks 32 KiB, 64 in flight). A READ of kOpenSshReadSize has a DATA reply of exactly
        // 32768 bytes, one channel packet at our maximum packet size: half the READs and
        // replies for the server to handle and for us to decrypt, parse and MAC, than at
        // kReadSize. The deeper pipeline keeps the server sending while this thread is
        // descheduled on a busy machine.
        p.requestSize = kOpenSshReadSize;
        p.slots = kOpenSshReadsInFlight;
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
