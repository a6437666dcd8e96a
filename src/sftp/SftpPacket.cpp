// SFTP packet framing, reassembly and the VERSION and STATUS parsers.
#include "sftp/SftpPacket.h"

#include "foundation/LogBase.h"
#include "pubkey/SshMessage.h"

namespace velmora {

// The index into low is the message type itself, so the null entries at 0 and 20 keep the later
// names in step and must stay. Types above 23 go through the range tests: 103 gives high[2],
// "SSH_FXP_DATA". Null entries and unmatched numbers both end up at the final test.
const char *SftpPacket::fxpMsgName(unsigned int type)
{
    static const char *const low[] = {
        nullptr,           "SSH_FXP_INIT",    "SSH_FXP_VERSION", "SSH_FXP_OPEN",     "SSH_FXP_CLOSE",
        "SSH_FXP_READ",    "SSH_FXP_WRITE",   "SSH_FXP_LSTAT",   "SSH_FXP_FSTAT",    "SSH_FXP_SETSTAT",
        "SSH_FXP_FSETSTAT", "SSH_FXP_OPENDIR", "SSH_FXP_READDIR", "SSH_FXP_REMOVE",  "SSH_FXP_MKDIR",
        "SSH_FXP_RMDIR",   "SSH_FXP_REALPATH", "SSH_FXP_STAT",   "SSH_FXP_RENAME",   "SSH_FXP_READLINK",
        nullptr,           "SSH_FXP_LINK",    "SSH_FXP_BLOCK",   "SSH_FXP_UNBLOCK"};
    static const char *const high[] = {"SSH_FXP_STATUS", "SSH_FXP_HANDLE", "SSH_FXP_DATA", "SSH_FXP_NAME",
                                       "SSH_FXP_ATTRS"};
    const char *n = nullptr;
    if (type < sizeof(low) / sizeof(low[0]))
        n = low[type];
    else if (type >= 101 && type <= 105)
        n = high[type - 101];
    else if (type == 200)
        n = "SSH_FXP_EXTENDED";
    else if (type == 201)
        n = "SSH_FXP_EXTENDED_REPLY";
    return n ? n : "UNKNOWN";
}

const char *SftpPacket::fxStatusName(unsigned int code)
{
    // The position in this array is the status code: 4 is SSH_FX_FAILURE and 31 the last entry.
    // Reordering or dropping a name would mislabel the codes after it. Code 32 and up gives null,
    // which logFxStatus turns into a plain number.
    static const char *const names[] = {"SSH_FX_OK",
                                        "SSH_FX_EOF",
                                        "SSH_FX_NO_SUCH_FILE",
                                        "SSH_FX_PERMISSION_DENIED",
                                        "SSH_FX_FAILURE",
                                        "SSH_FX_BAD_MESSAGE",
                                        "SSH_FX_NO_CONNECTION",
                                        "SSH_FX_CONNECTION_LOST",
                                        "SSH_FX_OP_UNSUPPORTED",
                                        "SSH_FX_INVALID_HANDLE",
                                        "SSH_FX_NO_SUCH_PATH",
                                        "SSH_FX_FILE_ALREADY_EXISTS",
                                        "SSH_FX_WRITE_PROTECT",
                                        "SSH_FX_NO_MEDIA",
                                        "SSH_FX_NO_SPACE_ON_FILESYSTEM",
                                        "SSH_FX_QUOTA_EXCEEDED",
                                        "SSH_FX_UNKNOWN_PRINCIPAL",
                                        "SSH_FX_LOCK_CONFLICT",
                                        "SSH_FX_DIR_NOT_EMPTY",
                                        "SSH_FX_NOT_A_DIRECTORY",
                                        "SSH_FX_INVALID_FILENAME",
                                        "SSH_FX_LINK_LOOP",
                                        "SSH_FX_CANNOT_DELETE",
                                        "SSH_FX_INVALID_PARAMETER",
                                        "SSH_FX_FILE_IS_A_DIRECTORY",
                                        "SSH_FX_BYTE_RANGE_LOCK_CONFLICT",
                                        "SSH_FX_BYTE_RANGE_LOCK_REFUSED",
                                        "SSH_FX_DELETE_PENDING",
                                        "SSH_FX_FILE_CORRUPT",
                                        "SSH_FX_OWNER_INVALID",
                                        "SSH_FX_GROUP_INVALID",
                                        "SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK"};
    return code < sizeof(names) / sizeof(names[0]) ? names[code] : nullptr;
}

void SftpPacket::logFxStatus(unsigned int code, LogBase &log)
{
    if (const char *n = fxStatusName(code))
        log.LogData("fx_status", n);
    else
        log.LogDataUint32("fx_status", code);
}

// Nothing is cleared first, so several requests can be framed one after another into the same out
// buffer.
void SftpPacket::frame(unsigned char type, unsigned int reqId, const DataBuffer &payload, DataBuffer &out)
{
    const bool init = type == kFxpInit;
    // The length field does not count its own 4 bytes. It covers the type byte, the 4-byte request
    // id when there is one, and the payload: an OPEN with a 12-byte payload announces 17 and takes
    // 21 bytes in out.
    SshMessage::pack_uint32(payload.getSize() + (init ? 1 : 5), out);
    out.appendChar(type);
    if (!init)
        SshMessage::pack_uint32(reqId, out);
    out.append(payload);
}

SftpPacket::Take SftpPacket::takePacket(DataBuffer &pending, DataBuffer &out, unsigned int &lengthOut)
{
    out.clear();
    lengthOut = 0;
    const unsigned int have = pending.getSize();
    if (have < 4)
        return kNeedMore;
    unsigned int pos = 0, len = 0;
    SshMessage::parseUint32(pending, pos, len);
    // Set before the size checks, so the caller can read the announced length for kNeedMore and
    // kTooLarge too. It stays 0 while fewer than 4 bytes are there.
    lengthOut = len;
    // Tested before waiting for the body; otherwise an oversized announcement would keep the
    // caller collecting bytes for a packet that is going to be refused. The bound also keeps len +
    // 4 from overflowing below.
    if (len > kMaxSftpPacket)
        return kTooLarge;
    // Subtracting from have cannot wrap, since at least 4 bytes are present here.
    if (have - 4 < len)
        return kNeedMore;
    // When pending ends exactly at the packet's end there is no tail to keep, so the whole buffer
    // changes hands.
    if (have - 4 == len) {
        out.takeData(pending);
        return kGotPacket;
    }
    if (!out.appendRange(pending, 0, len + 4))
        return kNeedMore;
    // Removed only after the copy succeeded. With 30 bytes pending and len 17, out gets 21 bytes
    // and 9 stay as the start of the next packet.
    pending.removeChunk(0, (int)(len + 4));
    return kGotPacket;
}

bool SftpPacket::typeAndId(const DataBuffer &packet, unsigned char &type, unsigned int &reqId)
{
    type = 0;
    reqId = 0;
    if (packet.getSize() > 4)
        type = packet.byteAt(4);
    // The id fills bytes 5 to 8, so 9 bytes are the least that hold it. For a VERSION packet the
    // value returned as reqId is the version number.
    if (packet.getSize() <= 8)
        return false;
    unsigned int pos = 5;
    return SshMessage::parseUint32(packet, pos, reqId);
}

bool SftpPacket::parseStatus(const DataBuffer &packet, unsigned int &code, StringBuffer &message)
{
    code = 0;
    message.clear();
    // 13 bytes are length, type, request id and code. On false, code is 0, the same value as
    // SSH_FX_OK, so the return value has to be looked at to tell them apart.
    if (packet.getSize() < 13 || packet.byteAt(4) != kFxpStatus)
        return false;
    unsigned int pos = 9;
    if (!SshMessage::parseUint32(packet, pos, code))
        return false;
    // Version 3 servers may leave out the message and language (draft-02 has them, some do not).
    if (pos < packet.getSize())
        SshMessage::parseString(packet, pos, message);
    // An unreadable message does not fail the parse, because the code has already been taken.
    return true;
}

bool SftpPacket::parseVersion(const DataBuffer &packet, unsigned int &version, ExtPtrArraySb &names,
                              ExtPtrArraySb &datas, LogBase &log)
{
    version = 0;
    if (packet.getSize() < 9 || packet.byteAt(4) != kFxpVersion)
        return false;
    unsigned int pos = 5;
    SshMessage::parseUint32(packet, pos, version);
    StringBuffer name, data;
    // Each round takes one name and its data. Leaving the loop by break still returns true, since
    // the version and the pairs before the bad one remain usable.
    while (pos < packet.getSize()) {
        if (!SshMessage::parseString(packet, pos, name)) {
            log.LogError("Unable to parse extension name.");
            break;
        }
        if (name.getSize() == 0) {
            log.LogError("Extension name is empty.");
            break;
        }
        log.LogDataSb("extensionName", name);
        if (!SshMessage::parseString(packet, pos, data))
            break;
        // Both arrays grow together, so a name and its data share an index. The name is added only
        // after its data has been read, which keeps a half-read pair out of both.
        if (!names.appendString(name.getString()) || !datas.appendString(data.getString()))
            return false;
        log.LogDataSb("extensionData", data);
    }
    return true;
}

} // namespace velmora
