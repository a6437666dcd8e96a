// The check of the SFTP fuzz target, shared with the test that replays its seeds. The first
// byte picks the parser, the rest is its input:
//   0  packet reassembly: the input as a stream, fed whole and in pieces whose sizes come
//      from the input itself, must give the same packets and the same verdict;
//   1  SSH_FXP_VERSION and its extensions;
//   2  SSH_FXP_STATUS and the type and request id;
//   3  ATTRS of versions 3 to 6 (second byte): what decodes encodes, and decoding that
//      encoding gives the same bytes again; the text form round-trips;
//   4  the attribute text form (base64).
#pragma once

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpPacket.h"

namespace vmfuzz {

inline std::vector<std::string> sftpPackets(const unsigned char *data, size_t size, size_t piece, bool &tooLarge)
{
    std::vector<std::string> out;
    velmora::DataBuffer pending, pkt;
    tooLarge = false;
    size_t at = 0;
    while (at < size && !tooLarge) {
        const size_t n = piece == 0 ? size - at : std::min(piece + (at % 7), size - at);
        pending.append(data + at, (unsigned)n);
        at += n;
        unsigned len = 0;
        for (;;) {
            const velmora::SftpPacket::Take t = velmora::SftpPacket::takePacket(pending, pkt, len);
            if (t == velmora::SftpPacket::kTooLarge)
                tooLarge = true;
            if (t != velmora::SftpPacket::kGotPacket)
                break;
            out.push_back(std::string((const char *)pkt.getData2(), pkt.getSize()));
        }
    }
    return out;
}

inline bool checkSftpInput(const unsigned char *data, size_t size)
{
    if (size < 1 || size > 65536)
        return true;
    const unsigned mode = data[0] % 5;
    ++data;
    --size;
    velmora::LogNull log;
    velmora::DataBuffer in;
    in.append(data, (unsigned)size);
    switch (mode) {
    case 0: {
        bool big1 = false, big2 = false;
        const std::vector<std::string> whole = sftpPackets(data, size, 0, big1);
        const std::vector<std::string> parts = sftpPackets(data, size, size ? 1 + data[0] % 13 : 1, big2);
        if (big1 != big2)
            return false;
        // Reading stops at an oversized packet; up to there both readings agree.
        if (!big1 && whole != parts)
            return false;
        for (const std::string &p : whole) {
            unsigned char t = 0;
            unsigned id = 0;
            velmora::DataBuffer d;
            d.append(p.data(), (unsigned)p.size());
            velmora::SftpPacket::typeAndId(d, t, id);
            velmora::SftpPacket::fxpMsgName(t);
        }
        return true;
    }
    case 1: {
        velmora::ExtPtrArraySb names, datas;
        names.setOwnsObjects(true);
        datas.setOwnsObjects(true);
        unsigned v = 0;
        const bool ok = velmora::SftpPacket::parseVersion(in, v, names, datas, log);
        return (ok || names.getSize() == 0) && names.getSize() == datas.getSize();
    }
    case 2: {
        unsigned code = 0, id = 0;
        unsigned char t = 0;
        velmora::StringBuffer msg;
        velmora::SftpPacket::parseStatus(in, code, msg);
        velmora::SftpPacket::fxStatusName(code);
        velmora::SftpPacket::typeAndId(in, t, id);
        return true;
    }
    case 3: {
        if (size < 1)
            return true;
        const unsigned version = 3 + data[0] % 4;
        velmora::SFtpFileAttr a;
        unsigned pos = 1;
        if (!a.unpackFileAttr(version, pos, in, log))
            return true;
        if (pos > in.getSize())
            return false;
        velmora::DataBuffer enc1, enc2;
        a.packFileAttr(version, enc1, log);
        velmora::SFtpFileAttr b;
        unsigned p2 = 0;
        if (!b.unpackFileAttr(version, p2, enc1, log) || p2 != enc1.getSize())
            return false;
        b.packFileAttr(version, enc2, log);
        if (!(enc1.getSize() == enc2.getSize() && (enc1.getSize() == 0 || memcmp(enc1.getData2(), enc2.getData2(), enc1.getSize()) == 0)))
            return false;
        velmora::StringBuffer t1, t2;
        a.serialize(t1);
        velmora::SFtpFileAttr c;
        if (!c.unserialize(t1, log))
            return false;
        c.serialize(t2);
        return t1.equals(t2);
    }
    default: {
        velmora::StringBuffer text;
        text.appendN((const char *)data, (unsigned)size);
        velmora::SFtpFileAttr a;
        a.unserialize(text, log);
        velmora::StringBuffer again;
        a.serialize(again);
        return true;
    }
    }
}

} // namespace vmfuzz
