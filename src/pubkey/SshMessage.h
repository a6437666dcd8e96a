// SshMessage: the SSH wire encodings (RFC 4251 section 5) of uint32, string and mpint,
// packed and parsed, that the key readers and writers share (the raw cursor form is
// Psdk::getSshString). The SSH transport builds its packets from the same functions.
// Text strings parse to at most kMaxTextString bytes, binary strings to at most
// kMaxBinaryString; a longer length field fails the parse. The parse operations read at pos
// and advance it only on success.
// The key blobs: the SSH public-key blob of RFC 4253 / RFC 5656 / RFC 8709, the private-key
// entry of OpenSSH's key files, and PuTTY's private blob, to and from a key holder.
// They live with the key holder, whose SSH, OpenSSH and PuTTY key forms are built on them;
// the SSH and SFTP clients include them from here.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class mp_int;
class VelmoraBignum;
class _vmPublicKey;
class XString;

class SshMessage {
public:
    static const unsigned kMaxTextString = 65000;
    static const unsigned kMaxBinaryString = 99000000;

    virtual ~SshMessage() {}

    // ---- packing: each appends, false only when the buffer cannot grow ----
    static bool pack_bool(bool b, DataBuffer &out);
    static bool pack_uint32(unsigned v, DataBuffer &out);
    static bool pack_int64(long long v, DataBuffer &out);
    // A null pointer packs as the empty string.
    static bool pack_string(const char *s, DataBuffer &out);
    static bool pack_sb(const StringBuffer &s, DataBuffer &out);
    static bool pack_db(const DataBuffer &data, DataBuffer &out);
    static bool pack_bytes(const unsigned char *p, unsigned n, DataBuffer &out);
    static bool pack_binString(const unsigned char *p, unsigned n, DataBuffer &out) { return pack_bytes(p, n, out); }
    // The canonical mpint of an unsigned big-endian magnitude: leading zeros dropped, a 0x00
    // byte added before a first byte with its top bit set, length 0 for zero.
    static bool pack_bignumBytes(const unsigned char *p, unsigned n, DataBuffer &out);
    // The name in the character set: UTF-8 for "" or "utf-8", the ANSI code page for "ansi",
    // otherwise converted to the named charset.
    static bool pack_filename(XString &name, StringBuffer &charset, DataBuffer &out);

    // ---- parsing: false, pos unchanged, when the item does not fit ----
    static bool parseByte(const DataBuffer &in, unsigned &pos, unsigned char &v);
    // Any nonzero octet is true.
    static bool parseBool(const DataBuffer &in, unsigned &pos, bool &v);
    static bool parseUint32(const DataBuffer &in, unsigned &pos, unsigned &v);
    static bool parseInt64(const DataBuffer &in, unsigned &pos, long long &v);
    // out is cleared and receives exactly n bytes.
    static bool parseBytes(const DataBuffer &in, unsigned &pos, int n, DataBuffer &out);
    // A text string (at most kMaxTextString) into out, which is cleared first. No error logged.
    static bool parseString(const DataBuffer &in, unsigned &pos, StringBuffer &out);
    static bool parseUtf8(const DataBuffer &in, unsigned &pos, XString &out);
    // A binary string (at most kMaxBinaryString) appended to out; the errors are logged as
    // "Error 1..4 parsing binary string".
    static bool parseBinaryString(const DataBuffer &in, unsigned &pos, DataBuffer &out, LogBase &log);
    static bool skipBinaryString(const DataBuffer &in, unsigned &pos, LogBase &log);
    // A string whose bytes are an unsigned big-endian number.
    static bool parseMpInt(const DataBuffer &in, unsigned &pos, mp_int &out, LogBase &log);
    // The length of the number's SSH-2 mpint body and the body; false for an empty body (after
    // the length is written).
    static bool pack_bignum(VelmoraBignum &num, DataBuffer &out);

    // ---- key blobs (SshKeyBlob.cpp) ----

    // blob is replaced by the SSH public-key blob of the held key: ssh-rsa (e, n), ssh-dss
    // (p, q, g, y), ecdsa-sha2-<curve> (curve, point), ssh-ed25519 (32 bytes). False when empty.
    static bool keyToPuttyPublicKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log);
    // Appends the private-key entry of an OpenSSH key file: the type string, then RSA n, e, d,
    // iqmp, p, q; DSA p, q, g, y, x; EC curve, point, scalar; Ed25519 the public key and the
    // 64-byte seed || public key that OpenSSH expects. False for a public key.
    static bool openSshKeyToPrivateKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log);
    // Reads one such entry at pos into the holder (emptied first) and advances pos past it. The
    // numbers must make a consistent key (an RSA key's primes give its modulus, a DSA or EC
    // private key gives its public key, an Ed25519 seed its public key).
    static bool openSShPrivKeyBlobToKey(const DataBuffer &blob, unsigned &pos, _vmPublicKey &key, LogBase &log);
    // The same from the start of blob; what follows the entry is ignored.
    static bool openSShPrivKeyBlobToKey(DataBuffer &blob, _vmPublicKey &key, LogBase &log);
    // blob is replaced by PuTTY's private blob of a held private key: RSA d, p, q, iqmp; DSA x;
    // EC the scalar (mpints); Ed25519 the seed as a little-endian unsigned number in a string.
    static bool keyToPuttyPrivateKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log);
    // A key from an SSH public-key blob and, unless publicOnly, PuTTY's private blob; the
    // private numbers must belong to the public key.
    static bool puttyKeyBlobsToKey(DataBuffer &pubBlob, DataBuffer &privBlob, bool publicOnly, _vmPublicKey &key,
                                   LogBase &log);
};

// Cursor readers of an mpint (the string reader is Psdk::getSshString): false when fewer than
// 4 bytes remain or the string runs past the end; value gets the unsigned big-endian number,
// length its byte count, and cursor and remaining move past it. dss_getmp also refuses a
// negative mpint (first byte with its top bit set).
bool rsa_getmp(const unsigned char **cursor, unsigned int *remaining, VelmoraBignum &value, unsigned int &length);
bool dss_getmp(const unsigned char **cursor, unsigned int *remaining, VelmoraBignum &value, unsigned int &length);

} // namespace velmora
