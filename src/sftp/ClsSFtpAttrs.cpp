// ClsSFtp's attribute queries and changes: STAT, LSTAT and FSTAT with the optional cache of
// the last 20 records, the public queries over them, SETSTAT and FSETSTAT for times, owners
// and permissions, and the attributes of a local file that OPEN and CopyFileAttr send.
//
// Where this goes beyond the plain reading of the attribute operations:
//   - cached records are keyed on the path and the follow-links choice; a record from a
//     size-only request answers only size-only requests; every change this object makes
//     (remove, rename, create, link, setstat) drops the records of the paths it touches;
//   - a time getter whose reply carries no such time fails instead of answering 1970;
//   - version 3 carries the access and modification times together, so the setter of one
//     fetches the other first and sends it back unchanged;
//   - version 3 has no create time and no owner names: SetCreateTime fails there, and
//     SetOwnerAndGroup fails unless both are decimal ids (sent as UIDGID).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/ClsDateTime.h"
#include "foundation/LogBase.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "system/FileMatchingSpec.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

const char *const kNotInV3 = "not supported by SFTP protocol version 3";

// The attribute flag of each time: 0x8 access, 0x10 create, 0x20 modify (version 4 and
// later); version 3 has the one flag 0x8 for access and modify and no create time.
bool hasTime(const SFtpFileAttr &a, int which, unsigned int version)
{
    // Up to version 3 the access and modify queries test the same single flag, so they succeed or
    // fail together, and a create query fails whatever the reply holds.
    if (version <= 3)
        return which != 0x10 && (a.m_validFlags & kSftpAttrAcModTime) != 0;
    // From version 4 on, the selector doubles as the flag bit. With valid flags 0x28, a query for
    // 0x8 or 0x20 passes and one for 0x10 fails.
    return (a.m_validFlags & (unsigned int)which) != 0;
}

// Guards the strtoul calls in SetOwnerAndGroup, which would read "12ab" as 12 and accept a sign or
// leading blanks. Null, empty, "-1" and " 5" are refused here.
bool isDecimal(const char *s)
{
    if (!s || !*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- cache

void ClsSFtp::cacheInsert(SftpCachedAttr *rec)
{
    // The first record of an empty cache goes to slot 0 without advancing the index. The cache
    // owns the record from this call on.
    if (m_attrCache.getSize() == 0) {
        m_attrCacheIdx = 0;
        if (!m_attrCache.appendPtr(rec))
            delete rec;
        return;
    }
    // The records form a ring, and m_attrCacheIdx is the slot written last. With 3 records and
    // index 2 the next slot is 3, which doesn't exist yet, so the record is appended. Once the
    // ring is full, the index wraps from the last slot to 0 and the oldest slot is reused.
    m_attrCacheIdx = (m_attrCacheIdx + 1) % SftpAttrCache::kMaxRecords;
    if (m_attrCacheIdx < m_attrCache.getSize()) {
        // The slot may hold null after dropCachedPath has emptied it; deleting null does nothing,
        // so the hole is simply filled.
        delete m_attrCache.elementAt(m_attrCacheIdx);
        m_attrCache.setAt(m_attrCacheIdx, rec);
    } else if (!m_attrCache.appendPtr(rec)) {
        delete rec;
    }
}

// Finds a record by exact comparison of the path text, so two spellings of the same remote file
// are separate entries. The result still belongs to the cache and is valid until its slot is
// reused or dropped.
SftpCachedAttr *ClsSFtp::cacheLookup(const char *key, bool followLinks, bool sizeQuery)
{
    const int n = m_attrCache.getSize();
    // The pass with k at -1 probes the newest slot, since repeated queries on one file are the
    // likely hit, and the later passes walk the slots in order. With 3 records and index 2 the
    // order is 2, 0, 1.
    for (int k = -1; k < n; ++k) {
        const int i = k < 0 ? m_attrCacheIdx : k;
        // The newest slot was already tried in the first pass.
        if (k == m_attrCacheIdx)
            continue;
        SftpCachedAttr *r = static_cast<SftpCachedAttr *>(m_attrCache.elementAt(i));
        // Null slots are holes left by dropCachedPath. A full record may answer a size-only
        // request, but a size-only record can't answer a full one, because its times, owner and
        // permissions were not requested.
        if (!r || r->m_attr.m_isHandle || r->m_followLinks != followLinks || (r->m_sizeOnly && !sizeQuery))
            continue;
        if (r->m_attr.m_pathOrHandle.m_str && std::strcmp(r->m_attr.m_pathOrHandle.m_str, key) == 0)
            return r;
    }
    return nullptr;
}

// Forgets the path itself and whatever lies beneath it, because renaming or removing a directory
// makes the records of its contents stale too. Records for both follow-links choices go, as that
// flag isn't compared.
void ClsSFtp::dropCachedPath(const char *pathUtf8)
{
    if (!pathUtf8)
        return;
    StringBuffer below;
    below.append(pathUtf8);
    // The closing slash confines the prefix test to whole path components: for "/a/b" it matches
    // "/a/b/c" but leaves "/a/bc" alone. A path that already ends in a slash is used as it is.
    if (below.lastChar() != '/')
        below.appendChar('/');
    for (int i = 0; i < m_attrCache.getSize(); ++i) {
        SftpCachedAttr *r = static_cast<SftpCachedAttr *>(m_attrCache.elementAt(i));
        if (!r)
            continue;
        const char *k = r->m_attr.m_pathOrHandle.m_str ? r->m_attr.m_pathOrHandle.m_str : "";
        if (std::strcmp(k, pathUtf8) == 0 ||
            std::strncmp(k, below.getString(), below.getSize()) == 0) {
            delete r;
            // The slot is set to null, not removed, so the other records keep their positions and
            // m_attrCacheIdx still points at the slot written last.
            m_attrCache.zeroAt(i);
        }
    }
}

// Called once a change request has been sent, so that later queries go back to the server for the
// touched path.
void ClsSFtp::afterChange(XString &pathOrHandle, bool isHandle)
{
    if (!isHandle) {
        dropCachedPath(pathOrHandle.getUtf8());
        return;
    }
    // The cache is keyed on paths, so a handle has to be traced back to the path it was opened
    // with. If there is no record for the handle or its path is empty, nothing is dropped.
    SftpLastRead *rec = handleRecord(pathOrHandle);
    if (rec && rec->m_openPath.getSize())
        dropCachedPath(rec->m_openPath.getString());
}

void ClsSFtp::ClearCache()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "ClearCache");
    m_attrCache.removeAllObjects();
    // Reset together with the emptying, because cacheLookup probes this slot before the others.
    m_attrCacheIdx = 0;
}

// ---------------------------------------------------------------- fetching

SFtpFileAttr *ClsSFtp::fetchAttributes(bool quiet, XString &pathOrHandle, bool followLinks, bool isHandle,
                                       bool sizeOnly, bool &ownedByCaller, SocketParams &sp, LogBase &log)
{
    // Returns null on failure. Otherwise ownedByCaller tells who frees the result: when true, the
    // caller must delete it; when false, it points into the cache and must not be deleted, nor
    // kept across a call that may insert or drop records. FetchedAttr below applies this rule for
    // the callers in this file.
    LogContextExitor ctx(log, "fetchAttributes");
    ownedByCaller = false;
    if (log.m_verboseLogging) {
        log.LogDataBool("bFollowLinks", followLinks);
        log.LogDataBool("bIsHandle", isHandle);
        log.LogDataBool("bSizeOnly", sizeOnly);
    }
    const char *key = pathOrHandle.getUtf8();
    // Handle queries bypass the cache on both sides: they are not looked up here, and their
    // replies are not stored at the end.
    if (m_enableCache && !isHandle) {
        SftpCachedAttr *hit = cacheLookup(key, followLinks, sizeOnly);
        if (hit) {
            log.LogInfo("Using cached file information.");
            return &hit->m_attr;
        }
    }
    unsigned int flags = 0;
    // The request names the wanted attributes only from version 4 on. Both full masks include the
    // size bit 0x1 and the time bits 0x8, 0x10 and 0x20, so one full record can serve the size and
    // time queries alike.
    if (m_protocolVersion >= 4) {
        if (sizeOnly) {
            flags = 0x1;
            log.LogInfo("Fetching size-only.");
        } else {
            flags = m_protocolVersion == 4 ? 0xFD : 0x8000FFFD;
        }
    }
    DataBuffer payload;
    packHandleOrFilename(pathOrHandle, isHandle, payload);
    if (!quiet)
        log.LogDataX(isHandle ? "handle" : "filename", pathOrHandle);
    // The flags word must follow the path or handle, and must be left out for version 3, whose
    // request ends with the path or handle.
    if (m_protocolVersion >= 4) {
        SshMessage::pack_uint32(flags, payload);
        if (!quiet)
            log.LogHex("flags", flags);
    }
    unsigned char reqType;
    const char *reqName;
    if (isHandle) {
        reqType = kFxpFstat;
        reqName = "FXP_FSTAT";
        log.LogInfo("Using FXP_FSTAT");
    } else if (followLinks) {
        reqType = kFxpStat;
        reqName = "FXP_STAT";
        log.LogInfo("Using FXP_STAT");
    } else {
        reqType = kFxpLstat;
        reqName = "FXP_LSTAT";
        log.LogInfo("Using FXP_LSTAT");
    }
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, reqType, payload, reqId, sp, log)) {
        log.LogError("Failed to send message to fetch attributes.");
        return nullptr;
    }
    if (!quiet)
        log.LogInfo("Sent message to fetch attributes.");
    DataBuffer packet;
    unsigned char type = 0;
    // The id filled in by the send ties the reply to this request.
    if (!readReply(reqId, packet, type, sp, log)) {
        log.LogError("Failed to read response to fetch attributes.");
        return nullptr;
    }
    // A status packet in place of attributes is the server's refusal, for instance when the file
    // doesn't exist. The code is kept in m_lastStatusCode, and the null returned looks the same as
    // a transport failure, so a caller that must tell them apart has to check the socket state, as
    // FileExists does.
    if (type == kFxpStatus) {
        StringBuffer msg;
        SftpPacket::parseStatus(packet, m_lastStatusCode, msg);
        if (!quiet)
            logStatusResponse2(reqName, packet, log);
        return nullptr;
    }
    if (type != kFxpAttrs) {
        log.LogError("Unexpected response.");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        return nullptr;
    }
    if (!quiet)
        log.LogInfo("Received SSH_FXP_ATTRS");
    SftpCachedAttr *rec = new (std::nothrow) SftpCachedAttr();
    if (!rec)
        return nullptr;
    // The attributes begin after the packet header: 4 bytes of length, 1 of type and 4 of request
    // id make 9.
    unsigned int pos = 9;
    if (!rec->m_attr.unpackFileAttr(m_protocolVersion, pos, packet, log)) {
        log.LogError("Failed to unpack ATTRS");
        delete rec;
        return nullptr;
    }
    StringBuffer keySb;
    keySb.append(key);
    rec->m_attr.m_pathOrHandle.copyUtf8String(keySb);
    rec->m_attr.m_isHandle = isHandle;
    rec->m_followLinks = followLinks;
    // Version 3 can't be asked for the size alone, so its reply is complete even when sizeOnly was
    // set. Marking such a record size-only would needlessly stop it from answering full requests.
    rec->m_sizeOnly = sizeOnly && m_protocolVersion >= 4;
    // A result that isn't cached is handed over as a separate SFtpFileAttr. The attributes inside
    // rec are a member of a larger object and could not be deleted on their own by the caller.
    if (isHandle || !m_enableCache) {
        SFtpFileAttr *own = new (std::nothrow) SFtpFileAttr();
        if (own) {
            own->copyAttrs(rec->m_attr);
            own->m_pathOrHandle.copyUtf8String(keySb);
            own->m_isHandle = isHandle;
            // Set only once the copy exists; if the allocation fails, the caller gets null and
            // nothing to free.
            ownedByCaller = true;
        }
        delete rec;
        return own;
    }
    cacheInsert(rec);
    return &rec->m_attr;
}

namespace {

// Owns a fetched record when the caller owns it.
struct FetchedAttr {
    SFtpFileAttr *a = nullptr;
    // Filled through fetchAttributes' out parameter. It stays false for a pointer into the cache,
    // which the destructor must leave alone. An owning instance must not be copied, or the record
    // would be deleted twice.
    bool owned = false;
    ~FetchedAttr()
    {
        if (owned)
            delete a;
    }
};

} // namespace

// ---------------------------------------------------------------- queries

int ClsSFtp::FileExists(XString &remotePath, bool followLinks, ProgressEvent *ev)
{
    // Returns the file type when the attributes were fetched, 0 when the request brought none
    // although the connection still stands, and -1 when the channel isn't ready or the connection
    // failed.
    ClsSFtpFrame f(*this, "FileExists", ev);
    if (!checkChannel(f.log) || !checkInitialized(f.log)) {
        logSuccessFailure(false);
        return -1;
    }
    if (f.log.m_verboseLogging) {
        f.log.LogDataX("remotePath", remotePath);
        f.log.LogDataBool("followLinks", followLinks);
    }
    FetchedAttr r;
    r.a = fetchAttributes(false, remotePath, followLinks, false, false, r.owned, f.sp, f.log);
    int result;
    if (r.a) {
        result = r.a->m_fileType;
        if (f.log.m_verboseLogging)
            f.log.LogDataLong("fileType", result);
    } else {
        // A null record alone doesn't prove absence. A socket error or a lost transport leaves the
        // question open and gives -1; otherwise the answer is 0.
        result = f.sp.hasAnyError() || !m_transport ? -1 : 0;
    }
    // A result of 0 counts as success, because the question was answered.
    logSuccessFailure(result >= 0);
    return result;
}

// The size lookup for use inside other operations: it works with the caller's socket parameters
// and log and opens no call frame. It returns -1 both when the fetch fails and when the reply has
// no size.
long long ClsSFtp::getFileSize(bool quiet, XString &pathOrHandle, bool followLinks, bool isHandle, SocketParams &sp,
                               LogBase &log)
{
    FetchedAttr r;
    // Requests the full record although only the size is read, so a cached copy can also answer
    // later time, owner or permission queries.
    r.a = fetchAttributes(quiet, pathOrHandle, followLinks, isHandle, false, r.owned, sp, log);
    if (!r.a)
        return -1;
    if (!r.a->m_hasSize) {
        log.LogError("SFTP server did not provide the file size.");
        return -1;
    }
    return r.a->m_size;
}

long long ClsSFtp::GetFileSize64(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "GetFileSize64", ev);
    // Stays -1 through every failure path, and the sign of n alone decides the logged outcome.
    long long n = -1;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX(isHandle ? "handle" : "filename", pathOrHandle);
        f.log.LogDataBool("followLinks", followLinks);
        f.log.LogDataBool("isHandle", isHandle);
        FetchedAttr r;
        r.a = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, r.owned, f.sp, f.log);
        if (r.a && r.a->m_hasSize) {
            n = r.a->m_size;
            f.log.LogDataInt64("fileSize", n);
        } else if (r.a) {
            f.log.LogError("SFTP server is not providing the file size upon request.");
        }
    }
    logSuccessFailure(n >= 0);
    return n;
}

// Sizes beyond 2,147,483,647 don't fit the return type and come back as -1, the same as a failure.
// A 3,000,000,000 byte file therefore gives -1 here while the log shows the size and a success.
int ClsSFtp::GetFileSize32(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev)
{
    const long long n = GetFileSize64(pathOrHandle, followLinks, isHandle, ev);
    return (n < 0 || n > 0x7FFFFFFFLL) ? -1 : (int)n;
}

// On failure the text is "-1" and the return value false, so callers should test the return value
// before using the text.
bool ClsSFtp::GetFileSizeStr(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out, ProgressEvent *ev)
{
    const long long n = GetFileSize64(pathOrHandle, followLinks, isHandle, ev);
    StringBuffer sb;
    sb.appendInt64(n);
    out.setFromSbUtf8(sb);
    return n >= 0;
}

// The selector is 0x8 for access, 0x10 for create and 0x20 for modify, and it is handed down
// unchanged from the public getters. The result is UTC or local time according to m_utcMode.
bool ClsSFtp::fetchTime(int which, XString &pathOrHandle, bool followLinks, bool isHandle, VelmoraSysTime &out,
                        SocketParams &sp, LogBase &log)
{
    log.LogDataX("filename", pathOrHandle);
    log.LogDataBool("followLinks", followLinks);
    log.LogDataBool("isHandle", isHandle);
    log.LogDataBool("utcMode", m_utcMode);
    FetchedAttr r;
    r.a = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, r.owned, sp, log);
    if (!r.a)
        return false;
    // This test has to come before the fields are read, since a field whose flag is missing holds
    // no time from the server.
    if (!hasTime(*r.a, which, m_protocolVersion)) {
        log.LogError(which == 0x10 && m_protocolVersion <= 3 ? "SFTP protocol version 3 carries no create time."
                                                             : "The server's reply holds no such time.");
        return false;
    }
    if (m_protocolVersion >= 4) {
        const long long t = which == 0x8 ? r.a->get_atime() : which == 0x10 ? r.a->get_createTime() : r.a->get_mtime();
        if (!out.fromUnixTime64(false, t))
            return false;
    } else {
        // Only access and modify can arrive here, because hasTime has already turned away the
        // create time for version 3.
        SFtpFileAttr::getSysTimeUTC32(which == 0x8 ? r.a->m_lastAccessTime32 : r.a->m_lastModifiedTime32, out);
    }
    // Both branches above yield UTC, so the shift to local time is done once, here. The create
    // time is converted like the others; the test on 0x10 inside affects only the log line.
    if (!m_utcMode) {
        if (which != 0x10)
            log.LogInfo("Converting to local time...");
        out.toLocalSysTime();
    }
    if (which != 0x10)
        out.logSysTime("dateTime", log);
    return true;
}

bool ClsSFtp::getTimeCall(const char *name, int which, XString &pathOrHandle, bool followLinks, bool isHandle,
                          VelmoraSysTime &out, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    // The checks short-circuit, so nothing is sent unless the channel is open and initialized. The
    // time in out has meaning only when true is returned.
    const bool ok = checkChannel(f.log) && checkInitialized(f.log) &&
                    fetchTime(which, pathOrHandle, followLinks, isHandle, out, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::GetFileCreateTime(XString &p, bool follow, bool isHandle, VelmoraSysTime &out, ProgressEvent *ev)
{
    return getTimeCall("GetFileCreateTime", 0x10, p, follow, isHandle, out, ev);
}

bool ClsSFtp::GetFileLastModified(XString &p, bool follow, bool isHandle, VelmoraSysTime &out, ProgressEvent *ev)
{
    return getTimeCall("GetFileLastModified", 0x20, p, follow, isHandle, out, ev);
}

bool ClsSFtp::GetFileLastAccess(XString &p, bool follow, bool isHandle, VelmoraSysTime &out, ProgressEvent *ev)
{
    return getTimeCall("GetFileLastAccess", 0x8, p, follow, isHandle, out, ev);
}

ClsDateTime *ClsSFtp::getTimeDt(const char *name, int which, XString &p, bool follow, bool isHandle,
                                ProgressEvent *ev)
{
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (!dt)
        return nullptr;
    // The time is written straight into the new object, in place, so no copy is needed on success.
    const bool ok = getTimeCall(name, which, p, follow, isHandle, dt->getVelmoraSysTime(), ev);
    m_lastMethodSuccess.store(ok);
    // A time that could not be read gives no object (the reason is in the call's log), so
    // that a caller never takes an empty time for the file's.
    if (!ok) {
        // The object is released through its own deleteSelf, the counterpart of createNewCls, and
        // not with a plain delete.
        dt->deleteSelf();
        return nullptr;
    }
    return dt;
}

ClsDateTime *ClsSFtp::GetFileCreateDt(XString &p, bool follow, bool isHandle, ProgressEvent *ev)
{
    return getTimeDt("GetFileCreateDt", 0x10, p, follow, isHandle, ev);
}

ClsDateTime *ClsSFtp::GetFileLastModifiedDt(XString &p, bool follow, bool isHandle, ProgressEvent *ev)
{
    return getTimeDt("GetFileLastModifiedDt", 0x20, p, follow, isHandle, ev);
}

ClsDateTime *ClsSFtp::GetFileLastAccessDt(XString &p, bool follow, bool isHandle, ProgressEvent *ev)
{
    return getTimeDt("GetFileLastAccessDt", 0x8, p, follow, isHandle, ev);
}

bool ClsSFtp::getTimeStr(const char *name, int which, XString &p, bool follow, bool isHandle, XString &out,
                         ProgressEvent *ev)
{
    // Cleared first, so that a failed call leaves an empty string and not the text of an earlier
    // one.
    out.clear();
    VelmoraSysTime t;
    if (!getTimeCall(name, which, p, follow, isHandle, t, ev))
        return false;
    t.getRfc822StringX(out);
    return true;
}

bool ClsSFtp::GetFileCreateTimeStr(XString &p, bool follow, bool isHandle, XString &out, ProgressEvent *ev)
{
    return getTimeStr("GetFileCreateTimeStr", 0x10, p, follow, isHandle, out, ev);
}

bool ClsSFtp::GetFileLastModifiedStr(XString &p, bool follow, bool isHandle, XString &out, ProgressEvent *ev)
{
    return getTimeStr("GetFileLastModifiedStr", 0x20, p, follow, isHandle, out, ev);
}

bool ClsSFtp::GetFileLastAccessStr(XString &p, bool follow, bool isHandle, XString &out, ProgressEvent *ev)
{
    return getTimeStr("GetFileLastAccessStr", 0x8, p, follow, isHandle, out, ev);
}

bool ClsSFtp::getOwnerOrGroup(const char *name, bool group, XString &p, bool follow, bool isHandle, XString &out,
                              ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    out.clear();
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        FetchedAttr r;
        r.a = fetchAttributes(false, p, follow, isHandle, false, r.owned, f.sp, f.log);
        if (r.a) {
            ok = true;
            // From version 4 on, owner and group are names. Version 3 has numeric ids only, which
            // are returned as decimal text: uid 1000 becomes "1000", a form SetOwnerAndGroup
            // accepts back under version 3.
            if (m_protocolVersion >= 4) {
                if (group)
                    r.a->getGroup(out);
                else
                    r.a->getOwner(out);
            } else {
                StringBuffer sb;
                sb.appendInt64((long long)(group ? r.a->m_gid : r.a->m_uid));
                out.setFromSbUtf8(sb);
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::GetFileOwner(XString &p, bool follow, bool isHandle, XString &out, ProgressEvent *ev)
{
    return getOwnerOrGroup("GetFileOwner", false, p, follow, isHandle, out, ev);
}

bool ClsSFtp::GetFileGroup(XString &p, bool follow, bool isHandle, XString &out, ProgressEvent *ev)
{
    return getOwnerOrGroup("GetFileGroup", true, p, follow, isHandle, out, ev);
}

// The two failures differ: 0 when the channel isn't ready, -1 when the attributes could not be
// fetched. Only the second can't be mistaken for permission bits of zero.
int ClsSFtp::GetFilePermissions(XString &p, bool follow, bool isHandle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "GetFilePermissions", ev);
    if (!checkChannel(f.log) || !checkInitialized(f.log)) {
        logSuccessFailure(false);
        return 0;
    }
    FetchedAttr r;
    r.a = fetchAttributes(false, p, follow, isHandle, false, r.owned, f.sp, f.log);
    const int perms = r.a ? (int)r.a->m_permissions : -1;
    logSuccessFailure(r.a != nullptr);
    return perms;
}

// ---------------------------------------------------------------- changes

bool ClsSFtp::sendSetstat(const char *name, XString &pathOrHandle, bool isHandle, SFtpFileAttr &attr, bool quiet,
                          SocketParams &sp, LogBase &log)
{
    // The path or handle comes first in the request and the attribute block directly after it;
    // packFileAttr appends to the same buffer.
    DataBuffer payload;
    packHandleOrFilename(pathOrHandle, isHandle, payload);
    // A quiet call changes only where the packing is logged; the bytes sent are the same.
    if (quiet) {
        LogNull nl;
        attr.packFileAttr(m_protocolVersion, payload, nl);
    } else {
        attr.packFileAttr(m_protocolVersion, payload, log);
    }
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, isHandle ? kFxpFsetstat : kFxpSetstat, payload, reqId, sp, log))
        return false;
    // The cached records are dropped before the status is read. Once the request is out, the
    // server may have applied the change even if the reply is lost or reports an error, so the old
    // records can no longer be relied on.
    afterChange(pathOrHandle, isHandle);
    return readStatusResponse(name, reqId, quiet, sp, log);
}

bool ClsSFtp::setTime(const char *name, int which, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t,
                      SocketParams &sp, LogBase &log)
{
    SFtpFileAttr a;
    a.m_fileType = 5;
    if (m_protocolVersion >= 4) {
        // The selector is also the valid flag, so the request carries this one time and the server
        // leaves the others as they are.
        a.m_validFlags = (unsigned int)which;
        a.setFromSysTime(which, t);
        return sendSetstat(name, pathOrHandle, isHandle, a, false, sp, log);
    }
    if (which == 0x10) {
        log.LogError("SetCreateTime is not supported by SFTP protocol version 3");
        return false;
    }
    // Version 3 sets both times at once: resend the one not being changed as it stands.
    FetchedAttr cur;
    const bool cacheWas = m_enableCache;
    // The other time must be the server's current one, not a cached one that may be out of date.
    // With the cache off, the fetch goes to the server and returns a private copy. The setting is
    // restored right after the call, before any return.
    m_enableCache = false;
    cur.a = fetchAttributes(true, pathOrHandle, true, isHandle, false, cur.owned, sp, log);
    m_enableCache = cacheWas;
    // Without this flag the fetched fields hold no times, and sending them back would overwrite
    // the time that was meant to stay.
    if (!cur.a || !(cur.a->m_validFlags & kSftpAttrAcModTime)) {
        log.LogError("Could not fetch the current times to keep the other one unchanged.");
        return false;
    }
    VelmoraFileTime ft;
    t.toFileTime_gmt(ft);
    const unsigned int secs = (unsigned int)ft.toUnixTime32();
    a.m_validFlags = kSftpAttrAcModTime;
    // The time not selected is copied from the fetched record. Setting modify to 1700000000 on a
    // file last accessed at 1600000000 sends access 1600000000 and modify 1700000000.
    a.m_lastAccessTime32 = which == 0x8 ? secs : cur.a->m_lastAccessTime32;
    a.m_lastModifiedTime32 = which == 0x20 ? secs : cur.a->m_lastModifiedTime32;
    return sendSetstat(name, pathOrHandle, isHandle, a, false, sp, log);
}

bool ClsSFtp::setTimeCall(const char *name, int which, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t,
                          ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("filename", pathOrHandle);
        f.log.LogDataBool("isHandle", isHandle);
        t.logSysTime("DateTime", f.log);
        // The modify time takes the route through setLastModifiedTime, which adds its own log
        // context and then ends in the same setTime.
        ok = which == 0x20 ? setLastModifiedTime(false, pathOrHandle, isHandle, t, f.sp, f.log)
                           : setTime(name, which, pathOrHandle, isHandle, t, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::setLastModifiedTime(bool quiet, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t,
                                  SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setLastModifiedTime");
    if (!quiet) {
        log.LogDataX("remotePathOrHandle", pathOrHandle);
        log.LogDataBool("bIsHandle", isHandle);
    }
    if (!quiet)
        return setTime("SetLastModifiedTime", 0x20, pathOrHandle, isHandle, t, sp, log);
    // Silences the whole exchange by giving setTime a log that discards its entries; the return
    // value is then the only sign of failure.
    LogNull nl;
    return setTime("SetLastModifiedTime", 0x20, pathOrHandle, isHandle, t, sp, nl);
}

bool ClsSFtp::SetCreateTime(XString &p, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev)
{
    return setTimeCall("SetCreateTime", 0x10, p, isHandle, t, ev);
}

bool ClsSFtp::SetLastModifiedTime(XString &p, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev)
{
    return setTimeCall("SetLastModifiedTime", 0x20, p, isHandle, t, ev);
}

bool ClsSFtp::SetLastAccessTime(XString &p, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev)
{
    return setTimeCall("SetLastAccessTime", 0x8, p, isHandle, t, ev);
}

// The setters taking a ClsDateTime pass on its inner time and log under the same names as the
// plain time setters.
bool ClsSFtp::SetCreateDt(XString &p, bool isHandle, ClsDateTime &dt, ProgressEvent *ev)
{
    return setTimeCall("SetCreateTime", 0x10, p, isHandle, dt.getVelmoraSysTime(), ev);
}

bool ClsSFtp::SetLastModifiedDt(XString &p, bool isHandle, ClsDateTime &dt, ProgressEvent *ev)
{
    return setTimeCall("SetLastModifiedTime", 0x20, p, isHandle, dt.getVelmoraSysTime(), ev);
}

bool ClsSFtp::SetLastAccessDt(XString &p, bool isHandle, ClsDateTime &dt, ProgressEvent *ev)
{
    return setTimeCall("SetLastAccessTime", 0x8, p, isHandle, dt.getVelmoraSysTime(), ev);
}

bool ClsSFtp::setTimeStr(const char *name, int which, XString &p, bool isHandle, XString &rfc822, ProgressEvent *ev)
{
    VelmoraSysTime t;
    {
        // The lock and log context cover only the parsing and end with this block, before
        // setTimeCall opens a frame of its own. A string that can't be parsed fails here, with no
        // request sent.
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, name);
        if (!t.setFromRfc822String(rfc822.getUtf8(), m_log)) {
            m_log.LogError("Not a valid RFC 822 date/time.");
            logSuccessFailure(false);
            return false;
        }
    }
    return setTimeCall(which == 0x10 ? "SetCreateTime" : which == 0x8 ? "SetLastAccessTime" : "SetLastModifiedTime",
                       which, p, isHandle, t, ev);
}

bool ClsSFtp::SetCreateTimeStr(XString &p, bool isHandle, XString &s, ProgressEvent *ev)
{
    return setTimeStr("SetCreateTimeStr", 0x10, p, isHandle, s, ev);
}

bool ClsSFtp::SetLastModifiedTimeStr(XString &p, bool isHandle, XString &s, ProgressEvent *ev)
{
    return setTimeStr("SetLastModifiedTimeStr", 0x20, p, isHandle, s, ev);
}

bool ClsSFtp::SetLastAccessTimeStr(XString &p, bool isHandle, XString &s, ProgressEvent *ev)
{
    return setTimeStr("SetLastAccessTimeStr", 0x8, p, isHandle, s, ev);
}

bool ClsSFtp::SetOwnerAndGroup(XString &p, bool isHandle, XString &owner, XString &group, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SetOwnerAndGroup", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("filename", p);
        f.log.LogDataBool("isHandle", isHandle);
        SFtpFileAttr a;
        a.m_fileType = 5;
        // Names go out as given from version 4 on; a decimal string is sent as text there and
        // isn't turned into an id.
        if (m_protocolVersion >= 4) {
            a.m_validFlags = kSftpAttrOwnerGroup;
            a.setOwner(owner.getUtf8());
            a.setGroup(group.getUtf8());
            ok = sendSetstat("SetOwnerAndGroup", p, isHandle, a, false, f.sp, f.log);
        } else if (isDecimal(owner.getUtf8()) && isDecimal(group.getUtf8())) {
            // Version 3 knows numeric ids only.
            a.m_validFlags = kSftpAttrUidGid;
            // isDecimal has already accepted both strings, so the conversion meets digits only:
            // "1000" and "100" become uid 1000 and gid 100. Both must pass, because the single
            // flag covers the pair.
            a.m_uid = (unsigned int)std::strtoul(owner.getUtf8(), nullptr, 10);
            a.m_gid = (unsigned int)std::strtoul(group.getUtf8(), nullptr, 10);
            ok = sendSetstat("SetOwnerAndGroup", p, isHandle, a, false, f.sp, f.log);
        } else {
            f.log.LogError("Owner and group names are not supported by SFTP protocol version 3");
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::SetPermissions(XString &p, bool isHandle, unsigned int perms, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SetPermissions", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("filename", p);
        f.log.LogDataBool("isHandle", isHandle);
        // The value is logged in octal, so 420 appears as "644". The largest 32-bit value takes 11
        // octal digits plus the terminator, which fits the buffer.
        char octBuf[16];
        std::snprintf(octBuf, sizeof octBuf, "%o", perms);
        StringBuffer oct;
        oct.append(octBuf);
        f.log.LogDataSb("octalPermissions", oct);
        SFtpFileAttr a;
        a.m_fileType = 5;
        // With only this flag set, the request leaves size, times and owner out.
        a.m_validFlags = kSftpAttrPermissions;
        a.m_permissions = perms;
        ok = sendSetstat("SetPermissions", p, isHandle, a, false, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- local attributes

bool ClsSFtp::packAttrs(XString &localPath, DataBuffer &out, LogBase &log)
{
    // With no local file an attribute block is still required, so an empty one is written: a flags
    // word of zero and, from version 4 on, the type byte that follows the flags even when no
    // attribute does.
    if (localPath.isEmpty()) {
        SshMessage::pack_uint32(0, out);
        if (m_protocolVersion >= 4)
            out.appendChar(1);
        return true;
    }
    vmFileInfo fi;
    // The file is read before anything is appended, so a failure leaves out as it was.
    if (!fi.loadFileInfoUtf8(localPath.getUtf8(), &log))
        return false;
    const long long at = fi.m_lastAccess.toUnixTime32(), mt = fi.m_lastModified.toUnixTime32(),
                    ct = fi.m_created.toUnixTime32();
    // Version 3 has one flag for the pair and takes 32-bit seconds, access before modify.
    if (m_protocolVersion <= 3) {
        SshMessage::pack_uint32(kSftpAttrAcModTime, out);
        SshMessage::pack_uint32((unsigned int)at, out);
        SshMessage::pack_uint32((unsigned int)mt, out);
        return true;
    }
    if (m_protocolVersion == 4) {
        // 0x38 is 0x8, 0x10 and 0x20 together. The times must follow in the order access, create,
        // modify, because the reader finds them by position.
        SshMessage::pack_uint32(0x38, out);
        out.appendChar(1);
        SshMessage::pack_int64(at, out);
        SshMessage::pack_int64(ct, out);
        SshMessage::pack_int64(mt, out);
        return true;
    }
    // Adds two flags to 0x38: 0x100 for the nanoseconds word after each time and 0x200 for the
    // word of file attribute bits at the end. Flags and fields must be changed together, or the
    // server misreads what follows.
    SshMessage::pack_uint32(0x338, out);
    out.appendChar(1);
    for (long long t : {at, ct, mt}) {
        SshMessage::pack_int64(t, out);
        // The times are taken in whole seconds, so the nanoseconds are zero.
        SshMessage::pack_uint32(0, out);
    }
    // Collects the local file's attributes as bits; a read-only file with the archive mark gives
    // 0x1 + 0x10 = 0x11.
    unsigned int bits = 0;
    if (fi.isReadOnly())
        bits |= 0x1;
    if (fi.isHidden())
        bits |= 0x4;
    if (fi.isArchive())
        bits |= 0x10;
    if (fi.isCompressed())
        bits |= 0x40;
    if (fi.isEncrypted())
        bits |= 0x20;
    SshMessage::pack_uint32(bits, out);
    // Version 6 adds a word telling which of the bits are meaningful. 0x75 is the sum of the five
    // used above (0x1, 0x4, 0x10, 0x20, 0x40), so a zero among them means the attribute is off,
    // not unknown. A bit added above needs adding here too.
    if (m_protocolVersion >= 6)
        SshMessage::pack_uint32(0x75, out);
    return true;
}

bool ClsSFtp::copyFileAttr(XString &localPath, XString &remotePathOrHandle, bool isHandle, SocketParams &sp,
                           LogBase &log)
{
    DataBuffer payload;
    packHandleOrFilename(remotePathOrHandle, isHandle, payload);
    // The attribute block is appended directly behind the path or handle. If the local file can't
    // be read, the call ends here and the remote file is untouched.
    if (!packAttrs(localPath, payload, log))
        return false;
    unsigned int reqId = 0;
    if (!sendFxpPacket(false, isHandle ? kFxpFsetstat : kFxpSetstat, payload, reqId, sp, log))
        return false;
    // Done before the status is read, for the same reason as in sendSetstat.
    afterChange(remotePathOrHandle, isHandle);
    return readStatusResponse("copyFileAttr", reqId, false, sp, log);
}

bool ClsSFtp::CopyFileAttr(XString &localPath, XString &remotePathOrHandle, bool isHandle, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "CopyFileAttr", ev);
    bool ok = false;
    if (checkChannel(f.log) && checkInitialized(f.log)) {
        f.log.LogDataX("localFilenameOrHandle", localPath);
        f.log.LogDataBool("isHandle", isHandle);
        f.log.LogDataX("remoteFilename", remotePathOrHandle);
        ok = copyFileAttr(localPath, remotePathOrHandle, isHandle, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::Add64(XString &a, XString &b, XString &out)
{
    LogContextExitor ctx(m_log, "Add64");
    // Text that doesn't start with a number counts as 0, and values outside the 64-bit range are
    // clamped to its limits by strtoll.
    const long long x = std::strtoll(a.getUtf8(), nullptr, 10), y = std::strtoll(b.getUtf8(), nullptr, 10);
    StringBuffer sb;
    // The sum is formed in unsigned arithmetic, where overflow wraps and isn't undefined:
    // 9223372036854775807 plus 1 gives -9223372036854775808. The method returns true in that case
    // too.
    sb.appendInt64((long long)((unsigned long long)x + (unsigned long long)y));
    out.appendSbUtf8(sb);
    return true;
}

} // namespace velmora
