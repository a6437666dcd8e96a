// ClsSFtp's path operations: OPEN with its access and disposition words, CLOSE and the table
// of open handles, REMOVE, RMDIR, MKDIR, RENAME, links, READLINK, REALPATH, fsync, OPENDIR and
// READDIR.
//
// Retries after a failed open or remove may change only the spelling of a path, never the
// file it names: a relative path may be retried with "./" before it (and "./x" as "x" on one
// server), backslashes may become slashes; an absolute path is never retried as a relative
// one nor a relative one as absolute, since that would name another file (one in the home
// directory) which the caller might then read, overwrite or delete.
//
// Every change made here (remove, rename, create, link) drops the cached attributes of the
// paths it touches.
#include <cctype>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringArrays.h"
#include "foundation/StringHelpers.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace velmora {

namespace {

// Extension names sent as the first string of an SSH_FXP_EXTENDED body; the server picks the
// operation by this exact text, so the spelling and the part after the @ must stay as they are.
const char *const kHardLinkExt = "hardlink@openssh.com";
const char *const kFsyncExt = "fsync@openssh.com";

// Pairs a word that may occur in the disposition argument with the bit it sets in the flags field
// sent from version 5 on.
struct OpenWord {
    const char *word;
    unsigned int bit;
};

// The low bits 0x1 to 0x8 are missing because buildOpenPayload sets them itself: values 0 to 4 for
// the disposition and 0x8 for appendData. That word can't be listed here, as these entries are
// matched as plain substrings and appendDataAtomic would match it too.
const OpenWord kOpenWords[] = {
    {"appendDataAtomic", 0x10}, {"textMode", 0x20},        {"blockRead", 0x40},
    {"blockWrite", 0x80},       {"blockDelete", 0x100},    {"blockAdvisory", 0x200},
    {"noFollow", 0x400},        {"deleteOnClose", 0x800},  {"accessAuditAlarmInfo", 0x1000},
    {"accessBackup", 0x2000},   {"backupStream", 0x4000},  {"overrideOwner", 0x8000},
};

// The underscore counts as part of a word, so a name joined by underscores is not split into
// several words.
bool isWordChar(char c) { return vmAsciiIsAlnum((unsigned char)c) || c == '_'; }

// word occurs in text (case ignored) not directly followed or preceded by a letter or digit.
bool containsWholeWordNoCase(const char *text, const char *word)
{
    // Looking for appendData (10 characters) in "appendDataAtomic" matches at 0, but the next
    // character is A, so it is refused; in "openOrCreate,appendData" the comma before and the end
    // after let it through. Testing i + n <= len, not i <= len - n, keeps the unsigned sizes from
    // wrapping when the word is longer than the text.
    const size_t n = std::strlen(word), len = std::strlen(text);
    for (size_t i = 0; i + n <= len; ++i) {
        if (vmStrNICmp(text + i, word, n) != 0)
            continue;
        if ((i == 0 || !isWordChar(text[i - 1])) && (i + n == len || !isWordChar(text[i + n])))
            return true;
    }
    return false;
}

bool containsNoCase(XString &x, const char *s) { return x.containsSubstringNoCaseUtf8(s); }

// Reads the HANDLE reply's string into bytes.
bool parseHandle(const DataBuffer &packet, DataBuffer &handle)
{
    // An SFTP reply starts with a 4-byte length, a 1-byte type and a 4-byte request id, so its
    // body begins at offset 9.
    unsigned int pos = 9;
    handle.clear();
    LogNull nl;
    // A handle of zero bytes counts as a parse failure: its hex text would be empty, and
    // closeHandle refuses an empty handle.
    return SshMessage::parseBinaryString(packet, pos, handle, nl) && handle.getSize() != 0;
}

// The retry spelling of a path for the "./" retry: "./" before a relative path. An absolute
// path, or one already starting with "./", gets none.
bool dotSlashRetryPath(XString &path, XString &retry)
{
    // "a/b" becomes "./a/b" and "../x" becomes "./../x", while "/a", "./a" and an empty path are
    // turned down. The second character is read only after the first proved to be a dot, so an
    // empty string is not read past its end.
    const char *p = path.getUtf8();
    if (p[0] == '/' || (p[0] == '.' && p[1] == '/') || p[0] == '\0')
        return false;
    retry.setFromUtf8("./");
    retry.appendUtf8(p);
    return true;
}

} // namespace

// ---------------------------------------------------------------- handle table

SftpLastRead *ClsSFtp::handleRecord(XString &handle)
{
    // The key is the hex text that insertHandle gave out, not the raw handle bytes, so the
    // caller's handle string is looked up as it stands. Callers must test for null, as readDir
    // does.
    return static_cast<SftpLastRead *>(m_handleRecords.hashLookup(handle.getUtf8()));
}

// Files the server's handle under its hex text and gives that text to the caller. Hex is used
// because handle bytes are arbitrary binary and could hold a zero byte; closeHandle decodes the
// same text to get the bytes back.
bool ClsSFtp::insertHandle(const DataBuffer &handleBytes, const char *openedPath, bool isDir, XString &handleOut,
                           bool quiet, LogBase &log)
{
    StringBuffer hex;
    hex.appendHexDataNoWS(handleBytes.getData2(), handleBytes.getSize(), false);
    if (!quiet)
        log.LogDataSb("handle", hex);
    SftpLastRead *rec = new (std::nothrow) SftpLastRead();
    if (!rec)
        return false;
    // The path goes to a different field for each kind of handle: readDir later takes m_path as
    // the listing's original path, while a file's path is kept in m_openPath.
    if (isDir)
        rec->m_path.append(openedPath);
    else
        rec->m_openPath.append(openedPath);
    // The table takes over the record only when the insert succeeds, so a refused record must be
    // deleted here.
    if (!m_handleRecords.hashInsertSb(hex, rec)) {
        delete rec;
        return false;
    }
    // This appends rather than replaces, so it depends on openFileInner and openDir having cleared
    // handleOut beforehand.
    handleOut.appendSbUtf8(hex);
    return true;
}

// ---------------------------------------------------------------- open

bool ClsSFtp::buildOpenPayload(bool quiet, XString &remotePath, XString &access, XString &disposition,
                               XString &localPathForAttrs, DataBuffer &payload, LogBase &log)
{
    // Working copies, so that swapping the two arguments below leaves the caller's strings
    // untouched for a retry.
    XString acc, disp;
    acc.copyFromX(access);
    disp.copyFromX(disposition);
    // An access word inside the disposition is taken as a sign that the two were swapped: access
    // "openExisting" with disposition "readOnly" is handled as readOnly plus openExisting.
    if (containsNoCase(disp, "readOnly") || containsNoCase(disp, "writeOnly") || containsNoCase(disp, "readWrite")) {
        log.LogInfo("Looks like the access and disposition args were passed in the wrong order...");
        acc.copyFromX(disposition);
        disp.copyFromX(access);
    }

    // Both encodings are built side by side and one is packed at the end: v3Flags for versions up
    // to 4, desiredAccess with flags from 5 on. A change to an access or disposition word has to
    // be made in both.
    unsigned int v3Flags, desiredAccess;
    if (containsNoCase(acc, "readOnly")) {
        v3Flags = 0x1;
        desiredAccess = 0x81;
    } else if (containsNoCase(acc, "writeOnly")) {
        v3Flags = 0x2;
        desiredAccess = 0x102;
    } else {
        // Reached for readWrite and also for text with none of the known words, such as an empty
        // string. The value joins the two cases above: 0x81 | 0x102 = 0x183, and likewise 0x1 |
        // 0x2 = 0x3.
        v3Flags = 0x3;
        desiredAccess = 0x183;
    }

    // For version 5 and up the disposition is a number from 0 to 4, not a set of bits; for older
    // versions it becomes the bits create 0x8, truncate 0x10 and exclusive 0x20. The first word
    // found wins. Example: writeOnly with createTruncate gives v3Flags 0x2 | 0x18 = 0x1A, or
    // desiredAccess 0x102 with flags 1.
    unsigned int flags = 0;
    if (containsNoCase(disp, "createNew")) {
        flags = 0;
        v3Flags |= 0x28;
    } else if (containsNoCase(disp, "createTruncate")) {
        flags = 1;
        v3Flags |= 0x18;
    } else if (containsNoCase(disp, "openExisting")) {
        flags = 2;
    } else if (containsNoCase(disp, "openOrCreate")) {
        flags = 3;
        v3Flags |= 0x8;
    } else if (containsNoCase(disp, "truncateExisting")) {
        flags = 4;
        v3Flags |= 0x10;
    }

    const bool oldVersion = m_protocolVersion < 5;
    // Needs the whole-word test, or appendDataAtomic would set this bit as well. In the old
    // encoding 0x6 is append 0x4 plus write 0x2, so readOnly with appendData gives 0x1 | 0x6 =
    // 0x7.
    if (containsWholeWordNoCase(disp.getUtf8(), "appendData")) {
        flags |= 0x8;
        v3Flags |= 0x6;
    }
    // Several words may be combined in one disposition, so the loop doesn't stop at the first
    // match. For an old version the bit still lands in flags, but that field isn't sent then,
    // hence the log message.
    for (const OpenWord &w : kOpenWords) {
        if (!containsNoCase(disp, w.word))
            continue;
        flags |= w.bit;
        if (oldVersion) {
            StringBuffer msg;
            msg.append(w.word);
            msg.append(" ignored because SFTP protocol version is too old.");
            log.LogInfo(msg.getString());
        }
        if (w.bit == 0x20 && !quiet)
            log.LogInfo("Setting SSH_FXF_TEXT_MODE bit flag...");
    }

    // The field order is fixed by the protocol: filename, then the access fields, then the
    // attributes.
    packHandleOrFilename(remotePath, false, payload);
    // Version 5 replaced the single flags word with two, so a server would misread all that
    // follows if the wrong form were sent.
    if (m_protocolVersion > 4) {
        SshMessage::pack_uint32(desiredAccess, payload);
        SshMessage::pack_uint32(flags, payload);
        log.LogHex("access", desiredAccess);
        log.LogHex("flags", flags);
    } else {
        SshMessage::pack_uint32(v3Flags, payload);
        log.LogHex("v3Flags", v3Flags);
    }
    if (!packAttrs(localPathForAttrs, payload, log))
        return false;
    return true;
}

// Does one OPEN exchange without retries. It returns the status code and message of this attempt,
// and openRemoteSFtpFile picks its next step from the message text.
bool ClsSFtp::openFileInner(bool quiet, XString &remotePath, XString &access, XString &disposition,
                            XString &handleOut, XString &localPathForAttrs, unsigned int &statusCode,
                            XString &statusMessage, SocketParams &sp, LogBase &log)
{
    // Cleared at the start of each attempt, so a retry can't be judged by an earlier answer. If no
    // status reply comes, the message stays empty and none of the text-based retries fires.
    handleOut.clear();
    statusCode = 0;
    statusMessage.clear();
    if (log.m_verboseLogging)
        log.LogDataUint32("sftpProtocolVersion", m_protocolVersion);

    // On these servers a drive path is respelled: "C:/dir/a.txt" or "C:\dir/a.txt" becomes
    // "/C/dir/a.txt". Only the colon and the first separator are replaced; later backslashes stay.
    // A bare "C:/" is left alone, as more than 3 characters are required. The caller's remotePath
    // is changed in place, and the new spelling is what gets packed and recorded with the handle.
    if (m_transport && (m_transport->isBitvise() || m_transport->isWeOnlyDo())) {
        const char *p = remotePath.getUtf8();
        if (std::strlen(p) > 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\')) {
            StringBuffer np;
            np.appendChar('/');
            np.appendChar(p[0]);
            np.appendChar('/');
            np.append(p + 3);
            remotePath.setFromSbUtf8(np);
            log.LogDataX("UpdatedFilename", remotePath);
        }
    }

    DataBuffer payload;
    if (!buildOpenPayload(quiet, remotePath, access, disposition, localPathForAttrs, payload, log))
        return false;

    unsigned int reqId = 0;
    if (!sendFxpPacket(false, kFxpOpen, payload, reqId, sp, log)) {
        log.LogError("Failed to send SSH_FXP_OPEN message.");
        return false;
    }
    if (!quiet)
        log.LogInfo("Sent FXP_OPEN");

    // Some answers come before the handle, so reading goes on under the same request id; the OPEN
    // itself is not sent again.
    for (;;) {
        DataBuffer packet;
        unsigned char type = 0;
        // Without a reply it is unknown what the server did or what would arrive next, so the
        // session is dropped. A refusal by status, in contrast, leaves the connection up for a
        // retry.
        if (!readReply(reqId, packet, type, sp, log)) {
            log.LogError("Failed to receive response to FXP_OPEN, disconnecting...");
            sftp_disconnect(log);
            return false;
        }
        if (type == kFxpHandle) {
            DataBuffer h;
            if (!parseHandle(packet, h)) {
                log.LogError("Failed to parse HANDLE message.");
                return false;
            }
            return insertHandle(h, remotePath.getUtf8(), false, handleOut, quiet, log);
        }
        if (type == kFxpStatus) {
            logStatusResponse2("FXP_OPEN", packet, log);
            StringBuffer msg;
            SftpPacket::parseStatus(packet, statusCode, msg);
            statusMessage.setFromSbUtf8(msg);
            m_lastStatusCode = statusCode;
            // An OK status carries no handle and so can't finish an open; the loop waits for the
            // HANDLE message after it.
            if (statusCode == 0) {
                log.LogInfo("Received OK status.  Continuing to read for FXP_HANDLE response...");
                continue;
            }
            return false;
        }
        // The attributes are unpacked into a local object and dropped; even a failed unpack is
        // merely logged, because the handle is what the caller needs.
        if (type == kFxpAttrs) {
            SFtpFileAttr a;
            unsigned int pos = 9;
            if (!a.unpackFileAttr(m_protocolVersion, pos, packet, log))
                log.LogError("Failed to unpack ATTRS");
            log.LogInfo("Received SSH_FXP_ATTRS.  Continuing to read for FXP_HANDLE response...");
            continue;
        }
        log.LogError("Unexpected response to FXP_OPEN");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        return false;
    }
}

// Tries the path as given, then up to three variations, each chosen by the server's error text and
// partly by its identification string. The status code is that of the last attempt, and pathUsed
// is the spelling that attempt used when it succeeded through a changed path.
bool ClsSFtp::openRemoteSFtpFile(bool quiet, XString &remotePath, XString &access, XString &disposition,
                                 XString &handleOut, XString &localPathForAttrs, unsigned int &statusCode,
                                 XString &pathUsed, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sftpOpenFile");
    pathUsed.copyFromX(remotePath);
    statusCode = 0;
    // noAttrs stays empty throughout and stands for an open without a local file to take
    // attributes from; localPath is empty as well once m_openWithNoAttrs is set.
    XString localPath, noAttrs;
    if (m_openWithNoAttrs) {
        if (!quiet)
            log.LogInfo("open with no attrs...");
    } else {
        localPath.copyFromX(localPathForAttrs);
    }
    XString msg;
    if (openFileInner(quiet, remotePath, access, disposition, handleOut, localPath, statusCode, msg, sp, log))
        return true;
    // The failed attempt may have ended in sftp_disconnect, so the transport is tested before its
    // version string is used.
    if (!m_transport)
        return false;
    const StringBuffer &ident = m_transport->m_serverVersion;

    // Here "./x" is retried as "x", which is the same file. If this fails too, msg now holds the
    // answer to the retry, and the tests below judge that one.
    if (containsNoCase(msg, "Permission denied") && ident.containsSubstring("CoreFTP") &&
        remotePath.beginsWithUtf8("./", false)) {
        LogContextExitor rctx(log, "retryWithoutDotSlash");
        XString p;
        p.setFromUtf8(remotePath.getUtf8() + 2);
        if (openFileInner(quiet, p, access, disposition, handleOut, localPath, statusCode, msg, sp, log)) {
            pathUsed.copyFromX(p);
            return true;
        }
    }
    // The denial may concern the attributes and not the file, so the same path is opened again
    // without them. The flag is set only after this worked, and later opens on this object then
    // leave the attributes out at once.
    if (!m_openWithNoAttrs && containsNoCase(msg, "denied") && ident.containsSubstring("mod_sftp")) {
        if (openFileInner(quiet, remotePath, access, disposition, handleOut, noAttrs, statusCode, msg, sp, log)) {
            m_openWithNoAttrs = true;
            return true;
        }
    }
    if (log.m_verboseLogging && msg.containsSubstringUtf8("Bad message"))
        log.LogInfo("Some SFTP servers, such as Connect:Enterprise, give a misleading error message (\"Bad "
                    "message\") when the error is actually an \"access denied\" for the remote directory.");
    // Last resort, the "./" spelling: "a.txt" is tried as "./a.txt". The transport is tested again
    // because a retry above may have disconnected, and a path that has no such spelling ends the
    // attempts here.
    if (containsNoCase(msg, "not found") || containsNoCase(msg, "bad message") || containsNoCase(msg, "denied") ||
        containsNoCase(msg, "No such file")) {
        XString retry;
        if (!m_transport || !dotSlashRetryPath(remotePath, retry))
            return false;
        log.LogDataX("retryFilepath", retry);
        // Set before the outcome is known, so after a failure pathUsed names the retried spelling,
        // not the one passed in.
        pathUsed.copyFromX(retry);
        return openFileInner(quiet, retry, access, disposition, handleOut, localPath, statusCode, msg, sp, log);
    }
    return false;
}

bool ClsSFtp::OpenFile(XString &remotePath, XString &access, XString &createDisposition, XString &handleOut,
                       ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "OpenFile", ev);
    handleOut.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log)) {
        logSuccessFailure(false);
        return false;
    }
    XString noLocal, used;
    unsigned int code = 0;
    bool ok = openRemoteSFtpFile(false, remotePath, access, createDisposition, handleOut, noLocal, code, used, f.sp,
                                 f.log);
    // "create" matches createNew, createTruncate and openOrCreate, and "truncate" adds
    // truncateExisting: the dispositions that can make a file or change its size. The path dropped
    // is the spelling that finally worked, which may differ from remotePath after a retry.
    if (ok && (containsNoCase(createDisposition, "create") || containsNoCase(createDisposition, "truncate")))
        dropCachedPath(used.getUtf8());
    // The hint needs the disposition to be exactly openOrCreate apart from case; combined with
    // another word, as in "openOrCreate,appendData", it isn't logged.
    if (!ok && m_serverIdentifier.equalsUtf8("SSH-2.0-2.0") && createDisposition.equalsIgnoreCaseUtf8("openOrCreate"))
        f.log.LogError("Note: This particular SSH server version (SSH-2.0-2.0) may have a bug where openOrCreate does "
                       "not automatically create the remote file if it does not yet exist.  Try createTruncate "
                       "instead.");
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- close

bool ClsSFtp::closeHandle(bool quiet, XString &handle, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sftpCloseHandle");
    if (handle.isEmpty()) {
        log.LogError("handle is empty.");
        return false;
    }
    // The caller holds hex text while the server expects the original bytes, so "0a1b" is sent as
    // two bytes. Text that decodes to nothing is refused as if it were empty.
    DataBuffer bytes;
    bytes.appendEncoded(handle.getUtf8(), "hex");
    if (bytes.getSize() == 0) {
        log.LogError("handle is empty..");
        return false;
    }
    if (!quiet)
        log.LogDataX("handle", handle);
    DataBuffer payload;
    SshMessage::pack_db(bytes, payload);
    unsigned int reqId = 0;
    // A failed send returns before the record is removed from the table, so the handle stays known
    // on this side.
    if (!sendFxpPacket(false, kFxpClose, payload, reqId, sp, log)) {
        log.LogError("Failed to send FXP_CLOSE message.");
        return false;
    }
    if (!quiet)
        log.LogInfo("Sent FXP_CLOSE");
    // The server forgets the handle whatever it answers.
    m_handleRecords.hashDelete(handle.getUtf8());

    DataBuffer packet;
    unsigned char type = 0;
    if (!readReply(reqId, packet, type, sp, log)) {
        log.LogError("Failed to receive response to FXP_CLOSE, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    // A status is the one valid answer to CLOSE, and only code 0 counts as success. The code is
    // kept in m_lastStatusCode either way.
    if (type == kFxpStatus) {
        if (!quiet)
            logStatusResponse2("FXP_CLOSE", packet, log);
        unsigned int code = 0;
        StringBuffer msg;
        if (!SftpPacket::parseStatus(packet, code, msg)) {
            log.LogError("Failed to parse CLOSE response.");
            return false;
        }
        m_lastStatusCode = code;
        if (code == 0)
            return true;
        log.LogError("Received a failed status response.");
        return false;
    }
    log.LogError("Unexpected response to FXP_CLOSE");
    if (type == kFxpData)
        log.LogData("packetType", "SSH_FXP_DATA");
    else
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
    return false;
}

bool ClsSFtp::CloseHandle(XString &handle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "CloseHandle", ev);
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return true;
    f.log.LogDataX("handle", handle);
    const bool ok = closeHandle(false, handle, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- remove, directories, rename

bool ClsSFtp::removeFile2(bool quiet, XString &remotePath, XString &statusMessage, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "removeFile");
    if (!quiet)
        log.LogDataX("remotePath", remotePath);
    DataBuffer payload;
    packHandleOrFilename(remotePath, false, payload);
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, kFxpRemove, payload, reqId, sp, log)) {
        log.LogError("Failed to send FXP_REMOVE message.");
        return false;
    }
    // Dropped once the request is out, without waiting for the answer: if the reply is lost the
    // file may be gone all the same, and a cached entry would still show it.
    dropCachedPath(remotePath.getUtf8());
    return readStatusResponse2("FXP_REMOVE", reqId, statusMessage, sp, log, !quiet || log.m_verboseLogging);
}

// Retries at most once, with another spelling of the same path; which one depends on the server.
bool ClsSFtp::removeFile1(XString &remotePath, SocketParams &sp, LogBase &log)
{
    XString msg;
    if (removeFile2(false, remotePath, msg, sp, log))
        return true;
    if (!m_transport)
        return false;
    if (m_transport->m_serverVersion.containsSubstring("GlobalScape")) {
        // Backslashes as slashes name the same file; a leading "/" would not.
        XString p;
        p.copyFromX(remotePath);
        // With no backslash in the path the retry would repeat the same request, so the failure
        // stands. For this server the "./" retry below is not tried in any case.
        if (p.replaceAllOccurancesUtf8("\\", "/", false) == 0)
            return false;
        LogContextExitor rctx(log, "retryWithLeadingSlash");
        return removeFile2(false, p, msg, sp, log);
    }
    // The retry is meant for a server that couldn't find the name. A denial isn't retried here,
    // unlike in openRemoteSFtpFile.
    if (!containsNoCase(msg, "not found") && !containsNoCase(msg, "No such file"))
        return false;
    XString retry;
    if (!dotSlashRetryPath(remotePath, retry))
        return false;
    log.LogDataX("retryFilepath", retry);
    return removeFile2(false, retry, msg, sp, log);
}

bool ClsSFtp::RemoveFile(XString &remotePath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "RemoveFile", ev);
    // The checks run left to right and the first failure stops the chain, so nothing is sent
    // without an initialized channel.
    const bool ok = checkChannel(f.log) && checkInitialized(f.log) && removeFile1(remotePath, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

// Serves requests whose body is a single path and whose answer is a plain status. It makes no
// channel checks, so callers must do them first, and it drops the cached path whatever the type,
// so it suits requests that change the path.
bool ClsSFtp::sendPathRequest(const char *name, unsigned char type, XString &path, SocketParams &sp, LogBase &log)
{
    DataBuffer payload;
    packHandleOrFilename(path, false, payload);
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, type, payload, reqId, sp, log))
        return false;
    dropCachedPath(path.getUtf8());
    return readStatusResponse(name, reqId, false, sp, log);
}

bool ClsSFtp::RemoveDir(XString &remotePath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "RemoveDir", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("path", remotePath);
        ok = sendPathRequest("FXP_RMDIR", kFxpRmdir, remotePath, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::createDir(XString &remotePath, bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "createDir");
    log.LogDataX("path", remotePath);
    DataBuffer payload;
    packHandleOrFilename(remotePath, false, payload);
    // MKDIR must carry an attribute block. Type 2 is the protocol's value for a directory, and
    // m_validFlags = 0 declares no optional attributes, which leaves permissions and times to the
    // server.
    SFtpFileAttr a;
    a.m_fileType = 2;
    a.m_validFlags = 0;
    a.packFileAttr(m_protocolVersion, payload, log);
    unsigned int reqId = 0;
    bool ok = sendFxpPacket(false, kFxpMkdir, payload, reqId, sp, log);
    if (ok) {
        dropCachedPath(remotePath.getUtf8());
        ok = readStatusResponse("FXP_MKDIR", reqId, quiet, sp, log);
    }
    // These notes follow every kind of failure, a failed send included, so they are hints and not
    // a diagnosis.
    if (!ok) {
        log.LogInfo("Note 1: CreateDir can fail if the directory already exists.");
        log.LogInfo("Note 2: Some SFTP servers require the path of the directory to be created to end in a \"/\" "
                    "char.");
    }
    return ok;
}

bool ClsSFtp::CreateDir(XString &remotePath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "CreateDir", ev);
    const bool ok = checkChannel(f.log) && checkInitialized(f.log) && createDir(remotePath, false, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

namespace {

// Two filenames in the object's charset, as RENAME, SYMLINK and the hard-link request carry them.
void packTwoPaths(ClsSFtp &s, XString &a, XString &b, DataBuffer &payload)
{
    // The order of these calls is the order on the wire, so swapping them would turn a rename or
    // link around.
    s.packHandleOrFilename(a, false, payload);
    s.packHandleOrFilename(b, false, payload);
}

} // namespace

bool ClsSFtp::RenameFileOrDir(XString &oldPath, XString &newPath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "RenameFile", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("oldPath", oldPath);
        f.log.LogDataX("newPath", newPath);
        DataBuffer payload;
        packTwoPaths(*this, oldPath, newPath, payload);
        // RENAME gained a flags field in version 5; 0 requests none of the special behaviours such
        // as overwriting. Older servers don't expect the field, so it must be left out for them.
        if (m_protocolVersion > 4)
            SshMessage::pack_uint32(0, payload);
        unsigned int reqId = 0;
        if (sendFxpPacket(false, kFxpRename, payload, reqId, f.sp, f.log)) {
            // Both names are affected: the old one stops existing and the new one now stands for a
            // different file, so cached attributes of either would be wrong.
            dropCachedPath(oldPath.getUtf8());
            dropCachedPath(newPath.getUtf8());
            ok = readStatusResponse("FXP_RENAME", reqId, false, f.sp, f.log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// Both kinds of link share this code because their bodies differ in one thing: the hard link is an
// extension request and has the extension's name before the two paths.
bool ClsSFtp::linkRequest(const char *method, bool hard, XString &oldPath, XString &newPath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, method, ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("oldPath", oldPath);
        f.log.LogDataX("newPath", newPath);
        DataBuffer payload;
        if (hard)
            SshMessage::pack_string(kHardLinkExt, payload);
        packTwoPaths(*this, oldPath, newPath, payload);
        unsigned int reqId = 0;
        // SSH_FXP_SYMLINK is 20 at every version; the first argument goes first, as
        // OpenSSH's server reads it (the target), whatever the draft's order.
        if (sendFxpPacket(false, hard ? (unsigned char)kFxpExtended : (unsigned char)20, payload, reqId, f.sp,
                          f.log)) {
            // newPath is the name the request creates, so an entry cached for it no longer holds.
            dropCachedPath(newPath.getUtf8());
            ok = readStatusResponse(hard ? "FXP_EXTENDED" : "FXP_SYMLINK", reqId, false, f.sp, f.log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::HardLink(XString &oldPath, XString &newPath, ProgressEvent *ev)
{
    return linkRequest("HardLink", true, oldPath, newPath, ev);
}

bool ClsSFtp::SymLink(XString &oldPath, XString &newPath, ProgressEvent *ev)
{
    return linkRequest("SymLink", false, oldPath, newPath, ev);
}

bool ClsSFtp::Fsync(XString &handle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "Fsync", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        DataBuffer payload;
        SshMessage::pack_string(kFsyncExt, payload);
        // The true argument says that the string is a handle and not a filename; path requests
        // pass false. No cached path is dropped, since a flush changes no name.
        packHandleOrFilename(handle, true, payload);
        unsigned int reqId = 0;
        if (sendFxpPacket(false, kFxpExtended, payload, reqId, f.sp, f.log))
            ok = readStatusResponse("FXP_EXTENDED", reqId, false, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- READLINK, REALPATH

bool ClsSFtp::ReadLink(XString &path, XString &targetOut, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "ReadLink", ev);
    targetOut.clear();
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("path", path);
        DataBuffer payload, packet;
        packHandleOrFilename(path, false, payload);
        unsigned int reqId = 0;
        unsigned char type = 0;
        // A failed send needs no action of its own: ok is still false and the reply must not be
        // waited for. The later branches depend on this chain, as packet and type are filled only
        // by a successful readReply.
        if (!sendFxpPacket(false, kFxpReadlink, payload, reqId, f.sp, f.log)) {
        } else if (!readReply(reqId, packet, type, f.sp, f.log)) {
            f.log.LogError("Failed to read response, disconnecting...");
            sftp_disconnect(f.log);
        } else if (type == kFxpName) {
            // After the 9 header bytes a NAME reply holds a count and then the entries; pos moves
            // on with each parse, so the count has to be read first. Only the first filename is
            // used.
            unsigned int pos = 9, count = 0;
            StringBuffer name;
            if (!SshMessage::parseUint32(packet, pos, count)) {
                f.log.LogError("Failed to parse count in FXP Name message.");
            } else if (!SshMessage::parseString(packet, pos, name)) {
                f.log.LogError("Failed to parse filename in FXP Name message");
            } else {
                XString cs;
                cs.copyFromX(m_filenameCharset);
                // Code page 65001 is UTF-8, which is also assumed when no charset is set. The name
                // goes through a conversion only for another, known code page; if the charset is
                // unknown or the conversion fails, the bytes are taken as UTF-8, so a reply with a
                // name still gives a result.
                const int cp = cs.isEmpty() ? 65001 : XString::charsetToCodePage(cs);
                DataBuffer raw;
                raw.append(name.getString(), name.getSize());
                if (cp == 65001 || cp <= 0 || !targetOut.setFromDb_cp(cp, raw, nullptr))
                    targetOut.setFromSbUtf8(name);
                ok = true;
            }
        } else if (type == kFxpStatus) {
            // Any status is a failure here, even one with code 0, because it brings no target.
            logStatusResponse2("FXP_READLINK", packet, f.log);
        } else {
            f.log.LogError("Unexpected response.");
            f.log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::RealPath(XString &originalPath, XString &composePath, XString &absPathOut, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "RealPath", ev);
    absPathOut.clear();
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("originalPath", originalPath);
        f.log.LogDataX("composePath", composePath);
        DataBuffer payload, packet;
        packHandleOrFilename(originalPath, false, payload);
        // The control byte and compose path belong to version 6's REALPATH only.
        if (!composePath.isEmpty() && m_protocolVersion >= 6) {
            // The value 1 is the version 6 draft's no-check control: the path is resolved without
            // having to exist. The byte must come before the compose path.
            payload.appendChar(1);
            packHandleOrFilename(composePath, false, payload);
        }
        unsigned int reqId = 0;
        unsigned char type = 0;
        if (!sendFxpPacket(false, kFxpRealpath, payload, reqId, f.sp, f.log)) {
        } else if (!readReply(reqId, packet, type, f.sp, f.log)) {
            f.log.LogError("Failed to read response to RealPath, disconnecting...");
            sftp_disconnect(f.log);
        } else if (type == kFxpName) {
            f.log.LogInfo("Received FXP_NAME response.");
            // A temporary listing object serves as the parser, since the reply has the same NAME
            // format that READDIR returns. The two empty arrays mean that no name filters apply.
            ClsSFtpDir *dir = ClsSFtpDir::createNewCls();
            ExtPtrArraySb none;
            StringBuffer cs;
            cs.append(m_filenameCharset.getUtf8());
            unsigned int count = 0;
            if (!dir) {
            } else if (!dir->loadSshFxpName(false, false, m_protocolVersion, cs, packet, none, none, count, f.log)) {
                f.log.LogError("Failed to parse FXP_NAME response..");
            } else if (dir->get_NumFilesAndDirs() == 0) {
                // A reply without names counts as success and leaves absPathOut empty, so a caller
                // must look at the text as well as the result.
                f.log.LogInfo("No filenames in response.");
                ok = true;
            } else {
                dir->GetFilename(0, absPathOut);
                ok = true;
            }
            // Released after a failed parse as well as a good one; by now the name has been
            // fetched into absPathOut.
            if (dir)
                dir->deleteSelf();
        } else if (type == kFxpStatus) {
            logStatusResponse2("FXP_REALPATH", packet, f.log);
        } else {
            f.log.LogError("Unexpected response.");
            f.log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- directories

bool ClsSFtp::openDir(bool quiet, XString &remotePath, XString &handleOut, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "openDir");
    handleOut.clear();
    if (!quiet) {
        log.LogDataX("path", remotePath);
        if (log.m_verboseLogging)
            log.LogDataQP("pathUtf8_QP", remotePath.getUtf8());
    }
    StringBuffer p;
    p.append(remotePath.getUtf8());
    // Brings the path to one form: "dir\sub//" becomes "dir/sub". A path made only of slashes
    // shrinks to nothing and is put back as "/". An empty path stays empty, because removed is
    // still false, and so isn't turned into the root.
    p.replaceCharUtf8('\\', '/');
    bool removed = false;
    while (p.getSize() && p.lastChar() == '/') {
        p.shorten(1);
        removed = true;
    }
    if (removed && p.getSize() == 0)
        p.append("/");
    XString np;
    np.setFromSbUtf8(p);
    if (!quiet && !p.equals(remotePath.getUtf8()))
        log.LogDataSb("autoAdjustedPath", p);

    // For this exact version string the directory's attributes are requested first, and a failure
    // there is reported as a missing directory without sending OPENDIR.
    if (m_transport && m_transport->m_serverVersion.equals("SSH-2.0-mod_sftp/0.9.9")) {
        bool owned = false;
        SFtpFileAttr *a = fetchAttributes(quiet, np, false, false, true, owned, sp, log);
        if (!a) {
            log.LogError("Directory does not exist.");
            return false;
        }
        // The attributes may belong to someone else, so they are deleted only if owned says they
        // were handed over.
        if (owned)
            delete a;
    }

    DataBuffer payload, packet;
    packHandleOrFilename(np, false, payload);
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, kFxpOpendir, payload, reqId, sp, log)) {
        log.LogError("Failed to send FXP_OPENDIR message.");
        return false;
    }
    if (!quiet)
        log.LogInfo("Sent FXP_OPENDIR");
    unsigned char type = 0;
    if (!readReply(reqId, packet, type, sp, log)) {
        log.LogError("Failed to receive response to FXP_OPENDIR, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    // Unlike a file open, this doesn't read on after a status: any status ends the attempt,
    // whatever its code.
    if (type == kFxpStatus) {
        logStatusResponse2("FXP_OPENDIR", packet, log);
        return false;
    }
    if (type != kFxpHandle) {
        log.LogError("Unexpected response to FXP_OPENDIR");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        return false;
    }
    DataBuffer h;
    if (!parseHandle(packet, h)) {
        log.LogError("Failed to parse HANDLE message.");
        return false;
    }
    // Records the adjusted path, without trailing slashes; readDir later gives it to the listing
    // as its original path.
    return insertHandle(h, p.getString(), true, handleOut, quiet, log);
}

bool ClsSFtp::OpenDir(XString &remotePath, XString &handleOut, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "OpenDir", ev);
    handleOut.clear();
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        // Has to be set before the request goes out. Nothing here resets it, so it stays on for
        // later calls on this object.
        if (remotePath.containsSubstringUtf8("+mode=binary"))
            m_isCoZServer = true;
        ok = openDir(false, remotePath, handleOut, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsSFtp::get_ReadDirMustMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_readDirMustMatch);
}

// The value is a list separated by semicolons. readDir splits its own copy at the start, so a
// change takes effect with the next listing and not in one already running.
void ClsSFtp::put_ReadDirMustMatch(XString &v)
{
    CritSecExitor cs(this);
    m_readDirMustMatch.copyFromX(v);
}

void ClsSFtp::get_ReadDirMustNotMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_readDirMustNotMatch);
}

void ClsSFtp::put_ReadDirMustNotMatch(XString &v)
{
    CritSecExitor cs(this);
    m_readDirMustNotMatch.copyFromX(v);
}

ClsSFtpDir *ClsSFtp::readDir(bool quiet, XString &handle, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readDir");
    if (!quiet) {
        log.LogDataX("handle", handle);
        if (!m_filenameCharset.isEmpty())
            log.LogDataX("FilenameCharset", m_filenameCharset);
    }
    // A handle missing from the table is refused without asking the server. The record is used
    // again after the loop, so nothing in the loop that goes on to succeed may delete it.
    SftpLastRead *rec = handleRecord(handle);
    if (!rec) {
        log.LogError("Invalid handle.");
        log.LogDataX("handle", handle);
        return nullptr;
    }
    ExtPtrArraySb mustMatch, mustNotMatch;
    // The arrays own the pieces they are filled with, so these are freed on every return. A value
    // such as "*.txt; *.csv" gives two patterns.
    mustMatch.setOwnsObjects(true);
    mustNotMatch.setOwnsObjects(true);
    StringBuffer mm, mnm, cs;
    mm.append(m_readDirMustMatch.getUtf8());
    mnm.append(m_readDirMustNotMatch.getUtf8());
    mm.splitAndTrim(mustMatch, ';', true, true);
    mnm.splitAndTrim(mustNotMatch, ';', true, true);
    cs.append(m_filenameCharset.getUtf8());

    ClsSFtpDir *dir = ClsSFtpDir::createNewCls();
    if (!dir)
        return nullptr;
    DataBuffer payload;
    // The body is the same for each READDIR, so it is built once; each round sends it under a new
    // request id.
    packHandleOrFilename(handle, true, payload);
    int emptyReplies = 0;
    bool ok = false;
    for (;;) {
        unsigned int reqId = 0;
        if (!sendFxpPacket(false, kFxpReaddir, payload, reqId, sp, log)) {
            log.LogError("Failed to send READDIR message.");
            break;
        }
        LogContextExitor rctx(log, "getReadDirResponse");
        DataBuffer packet;
        unsigned char type = 0;
        if (!readReply(reqId, packet, type, sp, log)) {
            log.LogError("Failed to read response to READDIR, disconnecting...");
            sftp_disconnect(log);
            break;
        }
        if (type == kFxpName) {
            unsigned int count = 0;
            if (!dir->loadSshFxpName(quiet, m_includeDotDirs, m_protocolVersion, cs, packet, mustMatch, mustNotMatch,
                                     count, log)) {
                log.LogError("Failed to parse FXP_NAME response.");
                break;
            }
            // Guards against a server that keeps sending empty lists and never an end status.
            // Counts of 5, 0, 0, 3, 0, 0, 0, 0 take emptyReplies through 0, 1, 2, 0, 1, 2, 3, 4,
            // and the fourth empty reply in a row ends the listing as a success.
            emptyReplies = count == 0 ? emptyReplies + 1 : 0;
            if (emptyReplies >= 4) {
                ok = true;
                break;
            }
            continue;
        }
        if (type == kFxpStatus) {
            unsigned int code = 0;
            StringBuffer msg;
            SftpPacket::parseStatus(packet, code, msg);
            m_lastStatusCode = code;
            // Code 1 is the protocol's end-of-file status and the normal way for a listing to end.
            // Any other code, 0 included, makes it fail.
            if (code == 1) {
                if (!quiet)
                    log.LogInfo("Received end-of-dir status.");
                ok = true;
            } else {
                logStatusResponse2("FXP_READDIR", packet, log);
            }
            break;
        }
        log.LogError("Unexpected response.");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        break;
    }
    // Entries gathered before an error are thrown away, so a caller gets a complete listing or
    // null, never part of one.
    if (!ok) {
        dir->deleteSelf();
        return nullptr;
    }
    dir->setOriginalPath(rec->m_path);
    return dir;
}

ClsSFtpDir *ClsSFtp::ReadDir(XString &handle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "ReadDir", ev);
    ClsSFtpDir *d = nullptr;
    if (checkChannel(f.log) && checkInitialized(f.log))
        d = readDir(false, handle, f.sp, f.log);
    // An empty directory still gives an object, so null means failure and not "no files". The
    // caller has to release the returned object.
    logSuccessFailure(d != nullptr);
    return d;
}

} // namespace velmora
