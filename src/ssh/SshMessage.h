// SshMessage: the SSH wire encodings (RFC 4251 section 5) of uint32, string and mpint,
// packed and parsed, that the key readers and writers share (the raw cursor form is
// Psdk::getSshString). The SSH transport builds its packets from the same functions.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class mp_int;

class SshMessage {
public:
    static const unsigned kMaxBinaryString = 99000000;

    static bool pack_uint32(unsigned v, DataBuffer &out);
    static bool pack_string(const char *s, DataBuffer &out);
    static bool pack_db(const DataBuffer &data, DataBuffer &out);
    static bool pack_bytes(const unsigned char *p, unsigned n, DataBuffer &out);

    static bool parseUint32(const DataBuffer &in, unsigned &pos, unsigned &v);
    static bool parseString(const DataBuffer &in, unsigned &pos, StringBuffer &out);
    // A string into bytes (at most kMaxBinaryString).
    static bool parseBinaryString(const DataBuffer &in, unsigned &pos, DataBuffer &out, LogBase &log);
    // A string whose bytes are an unsigned big-endian number.
    static bool parseMpInt(const DataBuffer &in, unsigned &pos, mp_int &out, LogBase &log);
};

} // namespace velmora
