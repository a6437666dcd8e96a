// Channel requests that need no reply and the readers of the channel-open replies (RFC 4254
// sections 5.1 and 6): the terminal-mode encoding of "pty-req" (section 8), "signal",
// "window-change", the success or failure reply to a server's request, and the parsers of
// CHANNEL_OPEN_CONFIRMATION and CHANNEL_OPEN_FAILURE.
#include "ssh/SshTransport.h"

#include "foundation/ExtIntArray.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "ssh/SshMessage.h"

namespace velmora {

namespace {

struct TtyMode {
    const char *name;
    unsigned char opcode;
};

// The 55 modes of RFC 4254 section 8.
const TtyMode kTtyModes[] = {
    {"VINTR", 1},     {"VQUIT", 2},     {"VERASE", 3},    {"VKILL", 4},     {"VEOF", 5},
    {"VEOL", 6},      {"VEOL2", 7},     {"VSTART", 8},    {"VSTOP", 9},     {"VSUSP", 10},
    {"VDSUSP", 11},   {"VREPRINT", 12}, {"VWERASE", 13},  {"VLNEXT", 14},   {"VFLUSH", 15},
    {"VSWTCH", 16},   {"VSTATUS", 17},  {"VDISCARD", 18}, {"IGNPAR", 30},   {"PARMRK", 31},
    {"INPCK", 32},    {"ISTRIP", 33},   {"INLCR", 34},    {"IGNCR", 35},    {"ICRNL", 36},
    {"IUCLC", 37},    {"IXON", 38},     {"IXANY", 39},    {"IXOFF", 40},    {"IMAXBEL", 41},
    {"ISIG", 50},     {"ICANON", 51},   {"XCASE", 52},    {"ECHO", 53},     {"ECHOE", 54},
    {"ECHOK", 55},    {"ECHONL", 56},   {"NOFLSH", 57},   {"TOSTOP", 58},   {"IEXTEN", 59},
    {"ECHOCTL", 60},  {"ECHOKE", 61},   {"PENDIN", 62},   {"OPOST", 70},    {"OLCUC", 71},
    {"ONLCR", 72},    {"OCRNL", 73},    {"ONOCR", 74},    {"ONLRET", 75},   {"CS7", 90},
    {"CS8", 91},      {"PARENB", 92},   {"PARODD", 93},   {"TTY_OP_ISPEED", 128},
    {"TTY_OP_OSPEED", 129},
};

const TtyMode *findTtyMode(const StringBuffer &name)
{
    for (const TtyMode &m : kTtyModes)
        if (name.equalsIgnoreCase(m.name))
            return &m;
    return nullptr;
}

} // namespace

unsigned int SshTransport::numTtyModes() { return sizeof kTtyModes / sizeof kTtyModes[0]; }

bool SshTransport::isValidTtyMode(const StringBuffer &name) { return findTtyMode(name) != nullptr; }

void SshTransport::encodeTerminalModes(const ExtPtrArraySb &names, const ExtIntArray &values, DataBuffer &out)
{
    out.clear();
    for (int i = 0; i < names.getSize(); ++i) {
        StringBuffer *name = names.sbAt(i);
        if (!name || name->getSize() == 0)
            continue;
        const TtyMode *m = findTtyMode(*name);
        if (!m)
            continue;
        out.appendChar(m->opcode);
        SshMessage::pack_uint32((unsigned)(i < values.getSize() ? values.elementAt(i) : 0), out);
    }
    out.appendChar(0);
}

bool SshTransport::sendReqSignal(int, int serverChannelNum, XString &signalName, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqSignal");
    DataBuffer msg;
    msg.appendChar(98);
    SshMessage::pack_uint32((unsigned)serverChannelNum, msg);
    SshMessage::pack_string("signal", msg);
    SshMessage::pack_bool(false, msg);
    SshMessage::pack_string(signalName.getAnsi(), msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("signal ");
        detail.appendNameValue("name", signalName.getAnsi());
    }
    if (!sendMessage("CHANNEL_REQUEST", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending signal");
        return false;
    }
    log.LogInfo("Sent signal...");
    return true;
}

bool SshTransport::sendReqWindowChange(int, int serverChannelNum, int widthChars, int heightRows, int widthPixels,
                                       int heightPixels, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqWindowChange");
    DataBuffer msg;
    msg.appendChar(98);
    SshMessage::pack_uint32((unsigned)serverChannelNum, msg);
    SshMessage::pack_string("window-change", msg);
    SshMessage::pack_bool(false, msg);
    for (int v : {widthChars, heightRows, widthPixels, heightPixels})
        SshMessage::pack_uint32((unsigned)v, msg);
    if (!sendMessage("CHANNEL_REQUEST: window-change", nullptr, msg, sp, log)) {
        log.LogError("Error sending window-change request");
        return false;
    }
    log.LogInfo("Sent window-change request");
    return true;
}

bool SshTransport::sendChannelReply(bool success, SshChannel &channel, SocketParams &sp, LogBase &log)
{
    DataBuffer msg;
    msg.appendChar(success ? 99 : 100);
    SshMessage::pack_uint32(channel.m_serverChannelNum, msg);
    if (!sendMessage(success ? "CHANNEL_SUCCESS" : "CHANNEL_FAILURE", nullptr, msg, sp, log)) {
        log.LogError("Error sending channel reply message");
        return false;
    }
    return true;
}

bool SshTransport::parseChannelOpenSuccess(const DataBuffer &msg, SshChannel &channel, LogBase &log)
{
    // All five fields are read before the channel changes: a confirmation cut short leaves the
    // channel as it was, and the open fails.
    unsigned int pos = 0;
    unsigned char t = 0;
    unsigned int recipient = 0, sender = 0, window = 0, maxPacket = 0;
    const char *error = nullptr;
    if (!SshMessage::parseByte(msg, pos, t) || t != 91)
        error = "Error parsing channel open response (1)";
    else if (!SshMessage::parseUint32(msg, pos, recipient))
        error = "Error parsing channel open response (2)";
    else if (!SshMessage::parseUint32(msg, pos, sender))
        error = "Error parsing channel open response (3)";
    else if (!SshMessage::parseUint32(msg, pos, window))
        error = "Error parsing channel open response (4)";
    else if (!SshMessage::parseUint32(msg, pos, maxPacket))
        error = "Error parsing channel open response (5)";
    if (error) {
        log.LogError(error);
        return false;
    }
    channel.m_serverChannelNum = sender;
    channel.m_serverInitialWindowSize = window;
    channel.m_serverWinSize = window;
    channel.m_serverMaxPacketSize = maxPacket;
    return true;
}

bool SshTransport::parseChannelOpenFailure(const DataBuffer &msg, unsigned int &reasonCode,
                                           StringBuffer &description, LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    unsigned int recipient = 0;
    reasonCode = 0;
    description.clear();
    if (!SshMessage::parseByte(msg, pos, t) || t != 92) {
        log.LogError("Error parsing channel open failure (1)");
        return false;
    }
    if (!SshMessage::parseUint32(msg, pos, recipient)) {
        log.LogError("Error parsing channel open failure (2)");
        return false;
    }
    if (!SshMessage::parseUint32(msg, pos, reasonCode)) {
        log.LogError("Error parsing channel open failure (3)");
        return false;
    }
    if (!SshMessage::parseString(msg, pos, description)) {
        log.LogError("Error parsing channel open failure (4)");
        return false;
    }
    return true;
}

const char *SshTransport::channelOpenReasonMeaning(unsigned int code)
{
    switch (code) {
    case 1: return "Server says it is administratively prohibited.";
    case 2: return "Server says the connect failed (no further details provided by the server).";
    case 3: return "Server says it is an unknown channel type.";
    case 4: return "Server says it has a resource shortage.";
    default: return nullptr;
    }
}

} // namespace velmora
