// The SFTP packet layer's wire pieces (draft-ietf-secsh-filexfer-02 section 3, -13 section 4):
// message and status names for the log, framing of requests, reassembly of packets from the
// channel's data stream, and the parsers of SSH_FXP_VERSION and SSH_FXP_STATUS. Stateless:
// the session (ClsSFtp) owns the buffers and does the channel I/O.
//
// Packet: uint32 length of the rest, byte type, uint32 request id (SSH_FXP_INIT and
// SSH_FXP_VERSION carry the version there instead), payload. A packet announcing more than
// kMaxSftpPacket bytes is refused: the stream cannot be resynchronised after it, so the
// session drops the connection. 4,000,000 bytes is also the bound of the pipelined download.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

enum SftpMsgType : unsigned char {
    kFxpInit = 1,
    kFxpVersion = 2,
    kFxpOpen = 3,
    kFxpClose = 4,
    kFxpRead = 5,
    kFxpWrite = 6,
    kFxpLstat = 7,
    kFxpFstat = 8,
    kFxpSetstat = 9,
    kFxpFsetstat = 10,
    kFxpOpendir = 11,
    kFxpReaddir = 12,
    kFxpRemove = 13,
    kFxpMkdir = 14,
    kFxpRmdir = 15,
    kFxpRealpath = 16,
    kFxpStat = 17,
    kFxpRename = 18,
    kFxpReadlink = 19,
    kFxpLink = 21,
    kFxpBlock = 22,
    kFxpUnblock = 23,
    kFxpStatus = 101,
    kFxpHandle = 102,
    kFxpData = 103,
    kFxpName = 104,
    kFxpAttrs = 105,
    kFxpExtended = 200,
    kFxpExtendedReply = 201
};

struct SftpPacket {
    // Largest length field accepted in an incoming packet.
    static const unsigned int kMaxSftpPacket = 4000000;

    // "SSH_FXP_OPEN", ...; "UNKNOWN" for any type not in the table (20 included).
    static const char *fxpMsgName(unsigned int type);
    // "SSH_FX_OK", ...; null for a code not in the table.
    static const char *fxStatusName(unsigned int code);
    // Logs the code under "fx_status": its name, or its number when it has none.
    static void logFxStatus(unsigned int code, LogBase &log);

    // Appends one framed packet to out. INIT: length, type, payload (reqId unused); others:
    // length, type, request id, payload.
    static void frame(unsigned char type, unsigned int reqId, const DataBuffer &payload, DataBuffer &out);

    // Result of takePacket.
    enum Take { kNeedMore = 0, kGotPacket = 1, kTooLarge = 2 };
    // Moves the first whole packet of pending (bytes received, in order) into out, leaving any
    // bytes beyond it in pending. kNeedMore: pending holds no whole packet yet (out emptied);
    // kTooLarge: the announced length exceeds kMaxSftpPacket (lengthOut holds it).
    static Take takePacket(DataBuffer &pending, DataBuffer &out, unsigned int &lengthOut);

    // Type and request id of a whole packet; false for a packet of 8 bytes or fewer (the type
    // is still given when 5 or more bytes are there, else 0).
    static bool typeAndId(const DataBuffer &packet, unsigned char &type, unsigned int &reqId);

    // SSH_FXP_STATUS: code at offset 9, then the message string (the language tag is not read).
    static bool parseStatus(const DataBuffer &packet, unsigned int &code, StringBuffer &message);

    // SSH_FXP_VERSION: the version at offset 5 and the (name, data) extension pairs after it,
    // appended to names and datas. False when the packet is not a VERSION or too short, or an
    // allocation fails; a malformed or empty extension name ends the list (logged), as does
    // a name whose data cannot be read (that pair is dropped).
    static bool parseVersion(const DataBuffer &packet, unsigned int &version, ExtPtrArraySb &names,
                             ExtPtrArraySb &datas, LogBase &log);
};

} // namespace velmora
