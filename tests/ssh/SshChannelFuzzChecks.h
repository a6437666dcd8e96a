// The property the channel-message fuzz target checks (its seeds replay in the normal suite):
// processChannelMsg fed any channel payloads (types 91 to 100) on a table of two open
// channels never crashes, never lets a receive window grow past its initial size, and stops
// the connection at the first protocol error.
//
// Input: records of [type selector][channel selector][length hi][length lo][body]. The type
// is 91 + selector % 10; channel selector 0 and 1 pick the two channels (100, 101), others a
// channel nobody has; the payload is the type byte, the uint32 channel and the body.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "ssh/SshChannel.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace sshchanfuzz {

inline bool checkChannelMessages(const uint8_t *data, size_t size)
{
    using namespace velmora;
    DataBuffer in, out;
    SshTransport *t = SshTransport::createNewSshTransport();
    t->useMemoryPipe(&in, &out);
    const unsigned int initialWindow = 65536;
    for (unsigned int i = 0; i < 2; ++i) {
        SshChannel *ch = SshChannel::createNewObject();
        ch->m_clientChannelNum = 100 + i;
        ch->m_serverChannelNum = 7 + i;
        ch->m_clientInitialWindowSize = initialWindow;
        ch->m_clientWinSize = initialWindow;
        ch->m_serverWinSize = 0;
        ch->m_serverMaxPacketSize = 32768;
        t->m_channelPool.insertNewChannel(ch);
    }
    LogNull log;
    SocketParams sp(nullptr);
    bool ok = true;
    size_t pos = 0;
    DataBuffer extOut;
    while (ok && pos + 4 <= size) {
        const unsigned int type = 91 + data[pos] % 10;
        const unsigned int sel = data[pos + 1];
        const unsigned int len = ((unsigned)data[pos + 2] << 8) | data[pos + 3];
        pos += 4;
        const size_t n = len < size - pos ? len : size - pos;
        const unsigned int channel = sel < 2 ? 100 + sel : 1000 + sel;
        DataBuffer payload;
        payload.appendChar((unsigned char)type);
        SshMessage::pack_uint32(channel, payload);
        payload.append(data + pos, (unsigned)n);
        pos += n;
        SshReadParams rp;
        rp.m_channelNum = 100;
        rp.m_stderrToStdout = (sel & 4) != 0;
        if (sel & 8)
            rp.m_stderrOut = &extOut;
        const bool handled = t->processChannelMsg(type, channel, payload, rp, sp, log);
        for (unsigned int i = 0; i < 2; ++i) {
            SshChannel *ch = t->m_channelPool.chkoutChannel(100 + i);
            if (!ch)
                continue;
            if (ch->m_clientWinSize > initialWindow)
                ok = false;
            t->m_channelPool.returnSshChannel(ch);
        }
        if (!handled && (rp.m_protocolError || sp.hasNonTimeoutError()))
            break;
    }
    t->useMemoryPipe(nullptr, nullptr);
    t->decRefCount();
    return ok;
}

} // namespace sshchanfuzz
