/*
 * Converts TLS handshake messages between wire bytes and objects, with full parsers and builders
 * for ClientHello and ServerHello and an opaque-body variant for other types. Parsing goes through
 * a bounds-checked cursor, TlsByteReader; the hello parsers copy the extension block out and then
 * visit its entries with TlsExtensionWalker. Building appends to a caller's buffer: beginMessage
 * writes a header with a zero length and returns its offset, the body follows, and finishMessage
 * must come last to fill in the length. The create and parse functions return null on failure, and
 * on success the caller holds a reference.
 */
#include "tls/TlsHandshakeMessage.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"

namespace velmora {

// ---- TlsByteReader ----

bool TlsByteReader::u8(unsigned int &v)
{
    // The length test comes first in each of these readers, so a failed read leaves both the
    // output value and the position as they were.
    if (remaining() < 1)
        return false;
    v = m_p[m_pos++];
    return true;
}

bool TlsByteReader::u16(unsigned int &v)
{
    if (remaining() < 2)
        return false;
    // Integers on the wire are big-endian: the bytes 03 01 give 0x0301.
    v = ((unsigned int)m_p[m_pos] << 8) | m_p[m_pos + 1];
    m_pos += 2;
    return true;
}

bool TlsByteReader::u24(unsigned int &v)
{
    if (remaining() < 3)
        return false;
    // For example, 00 01 02 gives 258.
    v = ((unsigned int)m_p[m_pos] << 16) | ((unsigned int)m_p[m_pos + 1] << 8) | m_p[m_pos + 2];
    m_pos += 3;
    return true;
}

bool TlsByteReader::u32(unsigned int &v)
{
    if (remaining() < 4)
        return false;
    // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or
    // more shifted by 24 would overflow.
    v = ((unsigned int)m_p[m_pos] << 24) | ((unsigned int)m_p[m_pos + 1] << 16) |
        ((unsigned int)m_p[m_pos + 2] << 8) | m_p[m_pos + 3];
    m_pos += 4;
    return true;
}

// Appends to out rather than replacing its content. The position moves only once the append has
// worked, and n of 0 succeeds without touching out.
bool TlsByteReader::bytes(unsigned int n, DataBuffer &out)
{
    if (remaining() < n)
        return false;
    if (n && !out.append(m_p + m_pos, n))
        return false;
    m_pos += n;
    return true;
}

bool TlsByteReader::skip(unsigned int n)
{
    if (remaining() < n)
        return false;
    m_pos += n;
    return true;
}

// ---- TlsHandshakeMessage ----

TlsHandshakeMessage *TlsHandshakeMessage::createNewObject(int type)
{
    // A failed allocation gives null instead of an exception. The added reference belongs to the
    // caller.
    TlsHandshakeMessage *m = new (std::nothrow) TlsHandshakeMessage(type);
    if (m)
        m->incRefCount();
    return m;
}

bool TlsHandshakeMessage::appendU16(DataBuffer &out, unsigned int v)
{
    return out.appendChar2((unsigned char)(v >> 8), (unsigned char)v);
}

bool TlsHandshakeMessage::appendU24(DataBuffer &out, unsigned int v)
{
    unsigned char b[3] = {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
    return out.append(b, 3);
}

// Returns where the header starts, not where the body starts, so a message can be appended behind
// others already in out. The offset has to be passed unchanged to finishMessage.
unsigned int TlsHandshakeMessage::beginMessage(int type, DataBuffer &out)
{
    unsigned int off = out.getSize();
    unsigned char h[4] = {(unsigned char)type, 0, 0, 0};
    out.append(h, 4);
    return off;
}

bool TlsHandshakeMessage::finishMessage(DataBuffer &out, unsigned int offset)
{
    // Guards the subtraction below, which is unsigned and would wrap if the 4 header bytes were
    // not there.
    if (out.getSize() < offset + 4)
        return false;
    // The length counts the body only. With offset 10 and a buffer size of 60, n is 46 and the
    // three length bytes become 00 00 2E.
    unsigned int n = out.getSize() - offset - 4;
    if (n > 0xFFFFFF)
        return false;
    // The pointer is taken only after the whole body is in place, so no append can come between
    // fetching it and writing through it.
    unsigned char *h = out.getData2() + offset;
    h[1] = (unsigned char)(n >> 16);
    h[2] = (unsigned char)(n >> 8);
    h[3] = (unsigned char)n;
    return true;
}

// Writes n as a big-endian length of lenBytes bytes, followed by the n data bytes. An empty vector
// is just its length field, and p is then not used.
bool TlsHandshakeMessage::appendVector(DataBuffer &out, unsigned int lenBytes, const unsigned char *p, unsigned int n)
{
    // Refuses a length that does not fit its field before anything is written: one length byte
    // allows up to 255, two up to 65535, three up to 0xFFFFFF. Without this the casts below would
    // silently cut the length and the receiver would misread everything after it.
    if (lenBytes == 0 || lenBytes > 3 || (lenBytes < 3 && n >= (1u << (8 * lenBytes))) || n > 0xFFFFFF)
        return false;
    bool ok = lenBytes == 1 ? out.appendChar((unsigned char)n) : lenBytes == 2 ? appendU16(out, n) : appendU24(out, n);
    return ok && (n == 0 || out.append(p, n));
}

// Produces a bare 4-byte header; type 14, for instance, becomes 0E 00 00 00.
bool TlsHandshakeMessage::buildEmptyMessage(DataBuffer &out) const
{
    unsigned int off = beginMessage(m_msgType, out);
    return finishMessage(out, off);
}

// Unlisted types give null, so a caller must test the result before using it as text.
const char *TlsHandshakeMessage::messageTypeName(int type)
{
    switch (type) {
    case 0: return "HelloRequest";
    case 1: return "ClientHello";
    case 2: return "ServerHello";
    case 3: return "HelloVerifyRequest";
    case 4: return "NewSessionTicket";
    case 5: return "EndOfEarlyData";
    case 8: return "EncryptedExtensions";
    case 11: return "Certificate";
    case 12: return "ServerKeyExchange";
    case 13: return "CertificateRequest";
    case 14: return "ServerHelloDone";
    case 15: return "CertificateVerify";
    case 16: return "ClientKeyExchange";
    case 20: return "Finished";
    case 21: return "CertificateUrl";
    case 22: return "CertificateStatus";
    default: return nullptr;
    }
}

// ---- TlsRawHandshakeMessage ----

TlsRawHandshakeMessage *TlsRawHandshakeMessage::createNewObject(int type, const unsigned char *body, unsigned int len)
{
    TlsRawHandshakeMessage *m = new (std::nothrow) TlsRawHandshakeMessage(type);
    if (!m)
        return nullptr;
    // The reference is taken before the body is copied, so that the failure path can give the
    // object up through decRefCount like any other holder.
    m->incRefCount();
    if (len && !m->m_body.append(body, len)) {
        m->decRefCount();
        return nullptr;
    }
    return m;
}

bool TlsRawHandshakeMessage::buildMessage(DataBuffer &out) const
{
    unsigned int off = beginMessage(m_msgType, out);
    return out.append(m_body) && finishMessage(out, off);
}

// ---- TlsExtensionWalker ----

bool TlsExtensionWalker::next(unsigned int &type, const unsigned char *&data, unsigned int &len, bool &truncated)
{
    // Two cases return false: the end of the block, and an entry whose stated length runs past it.
    // Only the second sets truncated, so callers look at the flag once their loop has ended.
    truncated = false;
    if (m_r.remaining() < 4)
        return false;
    // These two reads cannot fail, since 4 bytes were just found to be present.
    m_r.u16(type);
    m_r.u16(len);
    if (len > m_r.remaining()) {
        truncated = true;
        return false;
    }
    // Points into the bytes being walked, not to a copy, so it is usable only while that block
    // stays unchanged.
    data = m_r.cur();
    m_r.skip(len);
    return true;
}

namespace {

bool appendExtension(DataBuffer &block, unsigned int type, const unsigned char *data, unsigned int len)
{
    // The whole block is later written behind a 2-byte length, so its total, including the 4 bytes
    // of type and length per entry, is held to 0xFFFF. In an empty block the largest possible body
    // is therefore 65531 bytes.
    if (type > 0xFFFF || len > 0xFFFF || block.getSize() + 4 + len > 0xFFFF)
        return false;
    return TlsHandshakeMessage::appendU16(block, type) && TlsHandshakeMessage::appendVector(block, 2, data, len);
}

// renegotiation_info body: one length byte and the renegotiated_connection bytes. Keeps them
// when the body's length is the inner length plus 1; otherwise logs the fault.
void readRenegotiationInfo(const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log)
{
    if (len == 0)
        return;
    // A body of the single byte 00 passes (0 + 1 == 1) and yields no bytes; 0C followed by 12
    // bytes passes with len 13 and yields those 12. A mismatch is logged and leaves out untouched,
    // and the caller carries on parsing.
    if ((unsigned int)data[0] + 1 == len)
        out.append(data + 1, len - 1);
    else
        log.LogError("Error in renegotiate extension data.");
}

// Joins three pieces so that both hello parsers can share the same message texts.
void helloError(const char *prefix, const char *hello, const char *suffix, LogBase &log)
{
    StringBuffer text;
    text.append3(prefix, hello, suffix);
    log.LogError(text.getString());
}

// Reads a hello's extension block (2-byte length, more than 3 bytes, within the body) into out.
bool readExtensionBlock(TlsByteReader &r, const char *hello, const char *lenName, bool logLen, DataBuffer &out,
                        LogBase &log)
{
    // Both callers enter with at least 3 bytes remaining, so reading the 2-byte length cannot
    // fail.
    unsigned int extLen = 0;
    r.u16(extLen);
    if (logLen)
        log.LogDataLong(lenName, (long)extLen);
    if (extLen > r.remaining()) {
        helloError("", hello, " extensions length too long.", log);
        return false;
    }
    // An extension needs at least 4 bytes for its type and length, so a block of 4 holding one
    // empty extension is the smallest accepted. A stated length of 0 is refused too.
    if (extLen <= 3) {
        helloError("", hello, " extensions length too short.", log);
        return false;
    }
    return r.bytes(extLen, out);
}

} // namespace

// ---- TlsClientHello ----

TlsClientHello::TlsClientHello()
    : TlsHandshakeMessage(kTlsClientHello), m_majorVersion(3), m_minorVersion(3), m_hasExtensions(false),
      m_clientSentSecp256r1(false), m_clientSentSecp384r1(false), m_clientSentSecp521r1(false),
      m_clientSentSecp256k1(false), m_clientSentStatusRequest(false), m_clientSentRenegotiationInfo(false),
      m_clientSentSignatureAlgorithms(false), m_clientSentEmptyRenegotiationScsv(false),
      m_clientSentExtendedMasterSecret(false)
{
}

TlsClientHello::~TlsClientHello() {}

TlsClientHello *TlsClientHello::createNewObject() { return tlsNewMessage<TlsClientHello>(); }

// Entries go out in the order of the calls. Repeated types are not looked for here, while
// parseClientHello rejects a hello that has them, so add each type once.
bool TlsClientHello::addExtension(unsigned int type, const unsigned char *data, unsigned int len)
{
    m_hasExtensions = true;
    return appendExtension(m_extensions, type, data, len);
}

bool TlsClientHello::offersCipherSuite(unsigned int id) const
{
    return TlsCipherSuites::listContains(m_cipherSuites, id);
}

void TlsClientHello::logCipherSuites(LogBase &log) const
{
    LogContextExitor ctx(log, "clientHelloCipherSuites");
    TlsCipherSuites::logCipherSuites(m_cipherSuites, log);
}

// Takes the body without its 4-byte handshake header and reads the fields strictly in wire order,
// each length checked against what remains. Returns a message whose reference passes to the
// caller, or null after a failure.
TlsClientHello *TlsClientHello::parseClientHello(const unsigned char *body, unsigned int len, LogBase &log,
                                                 int *alert)
{
    LogContextExitor ctx(log, "processClientHello");
    // Preset to illegal_parameter so that the failure returns need not set it. It is written on
    // success as well, so the value means something only when the result is null.
    if (alert)
        *alert = 47;
    if (!body || len == 0) {
        log.LogError("Zero-length ClientHello");
        return nullptr;
    }
    TlsClientHello *ch = createNewObject();
    if (!ch)
        return nullptr;
    // Holds the new message during parsing, so the many early returns need no cleanup of their
    // own.
    RefCountedObjectOwner owner;
    owner.m_obj = ch;

    const bool detail = log.m_verboseSsl;
    TlsByteReader r(body, len);
    unsigned int v = 0, n = 0;
    if (!r.u8(v) || !r.u8(n)) {
        log.LogError("ClientHello too short (1).");
        return nullptr;
    }
    ch->m_majorVersion = (unsigned char)v;
    ch->m_minorVersion = (unsigned char)n;
    if (detail) {
        log.LogDataLong("MajorVersion", (long)v);
        log.LogDataLong("MinorVersion", (long)n);
    }
    if (!r.bytes(32, ch->m_random)) {
        log.LogError("ClientHello too short (1).");
        return nullptr;
    }
    if (r.remaining() == 0) {
        log.LogError("ClientHello too short (2).");
        return nullptr;
    }
    // Cannot fail, because the check above found at least one byte.
    r.u8(n);
    if (detail)
        log.LogDataLong("SessionIdLen", (long)n);
    // Tested before the copy, so an oversized id is reported as such even when the body is also
    // too short to contain it.
    if (n > 32) {
        // RFC 5246 section 7.4.1.2: SessionID <0..32>.
        log.LogError("ClientHello session id longer than 32 bytes.");
        // With detail on, the length has been logged already.
        if (!detail)
            log.LogDataLong("SessionIdLen", (long)n);
        // Replaces the preset value with decode_error for this case alone.
        if (alert)
            *alert = 50;
        return nullptr;
    }
    if (!r.bytes(n, ch->m_sessionId)) {
        log.LogError("ClientHello too short (3).");
        return nullptr;
    }
    if (!r.u16(n)) {
        log.LogError("ClientHello too short (4).");
        return nullptr;
    }
    if (!r.bytes(n, ch->m_cipherSuites)) {
        log.LogError("ClientHello too short (5).");
        return nullptr;
    }
    // This entry in the suite list is a signal rather than a cipher: by RFC 5746 it stands in for
    // an empty renegotiation_info extension.
    if (ch->offersCipherSuite(0x00FF)) {
        ch->m_clientSentEmptyRenegotiationScsv = true;
        log.LogInfo("Client sent TLS_EMPTY_RENEGOTIATION_INFO_SCSV");
    }
    if (!r.u8(n)) {
        log.LogError("ClientHello too short (6).");
        return nullptr;
    }
    if (detail)
        log.LogDataLong("numCompressionMethods", (long)n);
    if (!r.bytes(n, ch->m_compressionMethods)) {
        log.LogError("ClientHello too short (6).");
        return nullptr;
    }
    // A hello may legally end after the compression methods; m_hasExtensions then stays false, and
    // a rebuilt message carries no extension block either.
    if (r.remaining() >= 3) {
        if (!readExtensionBlock(r, "ClientHello", "clientHelloExtensionsLen", log.m_verboseLogging, ch->m_extensions,
                                log))
            return nullptr;
        ch->m_hasExtensions = true;
        TlsExtensionWalker w(ch->m_extensions);
        unsigned int type = 0, dlen = 0;
        const unsigned char *data = nullptr;
        bool truncated = false;
        // RFC 5246 section 7.4.1.4: no two extensions of one type (a bit per type).
        unsigned char seen[65536 / 8];
        memset(seen, 0, sizeof(seen));
        while (w.next(type, data, dlen, truncated)) {
            // The low three bits of the type choose the bit and the rest the byte: type 0xFF01
            // uses mask 0x02 in byte 0x1FE0. Every 16-bit type falls inside the 8192-byte array.
            const unsigned char bit = (unsigned char)(1u << (type & 7));
            if (seen[type >> 3] & bit) {
                log.LogError("ClientHello carries two extensions of one type.");
                log.LogDataLong("extensionType", (long)type);
                return nullptr;
            }
            seen[type >> 3] |= bit;
            switch (type) {
            case 5: ch->m_clientSentStatusRequest = true; break;
            case 13: ch->m_clientSentSignatureAlgorithms = true; break;
            case 23: ch->m_clientSentExtendedMasterSecret = true; break;
            case 0xFF01:
                ch->m_clientSentRenegotiationInfo = true;
                readRenegotiationInfo(data, dlen, ch->m_renegotiatedConnection, log);
                break;
            case 10:
                // The body is a 2-byte list length followed by 2-byte group numbers, so anything
                // shorter has no list to read.
                if (dlen >= 2) {
                    unsigned int listLen = ((unsigned int)data[0] << 8) | data[1];
                    // Bounded by both the real body size and the stated list length, so an
                    // overstated length cannot read past the data. For 00 04 00 17 00 18, i = 2
                    // gives group 23, i = 4 gives group 24, and i = 6 ends the loop.
                    for (unsigned int i = 2; listLen >= 2 && i + 1 < dlen && i + 1 < listLen + 2; i += 2) {
                        unsigned int g = ((unsigned int)data[i] << 8) | data[i + 1];
                        if (g == 23) ch->m_clientSentSecp256r1 = true;
                        if (g == 24) ch->m_clientSentSecp384r1 = true;
                        if (g == 25) ch->m_clientSentSecp521r1 = true;
                        if (g == 22) ch->m_clientSentSecp256k1 = true;
                    }
                }
                break;
            default: break;
            }
        }
        // The loop ends the same way for a finished block and a cut-off entry; this tells them
        // apart.
        if (truncated) {
            helloError("Specific ", "ClientHello", " extension length too long.", log);
            return nullptr;
        }
    }
    if (detail) {
        log.LogInfo("Queueing ClientHello message.");
        log.LogInfo("ClientHello is OK.");
    }
    // Takes the message away from the owner so that its reference goes to the caller; without this
    // the returned object would be released on the way out.
    owner.m_obj = nullptr;
    return ch;
}

// A random that is not exactly 32 bytes is refused before out is touched. Later failures can leave
// a partial message in out, so the caller must not send its content after false.
bool TlsClientHello::buildClientHelloMessage(DataBuffer &out) const
{
    if (m_random.getSize() != 32)
        return false;
    unsigned int off = beginMessage(kTlsClientHello, out);
    bool ok = out.appendChar2(m_majorVersion, m_minorVersion) && out.append(m_random) &&
              appendVector(out, 1, m_sessionId) && appendVector(out, 2, m_cipherSuites) &&
              appendVector(out, 1, m_compressionMethods);
    // The flag, not the block's size, decides whether the length field is written.
    if (ok && m_hasExtensions)
        ok = appendVector(out, 2, m_extensions);
    return ok && finishMessage(out, off);
}

// ---- TlsServerHello ----

const unsigned char TlsServerHello::kHelloRetryRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// Two version pairs are kept: the legacy one is what the hello's version field carries, the other
// is the version actually negotiated. They differ only when a supported_versions extension
// overrides the second.
TlsServerHello::TlsServerHello()
    : TlsHandshakeMessage(kTlsServerHello), m_majorVersion(3), m_minorVersion(3), m_legacyMajor(3), m_legacyMinor(3),
      m_compressionMethod(0), m_extendedMasterSecret(false), m_helloRetryRequest(false), m_renegotiationInfo(false),
      m_hasExtensions(false)
{
    m_cipherSuite[0] = m_cipherSuite[1] = 0;
}

TlsServerHello::~TlsServerHello() {}

TlsServerHello *TlsServerHello::createNewObject() { return tlsNewMessage<TlsServerHello>(); }

bool TlsServerHello::addExtension(unsigned int type, const unsigned char *data, unsigned int len)
{
    m_hasExtensions = true;
    return appendExtension(m_extensions, type, data, len);
}

// Reads two bytes from id2, high byte first as on the wire; null compares as unequal.
bool TlsServerHello::cipherSuiteEquals(const unsigned char *id2) const
{
    return id2 && id2[0] == m_cipherSuite[0] && id2[1] == m_cipherSuite[1];
}

// Works like parseClientHello, but tls13Allowed decides whether the TLS 1.3 meanings of the random
// and of extension 43 are recognised at all.
TlsServerHello *TlsServerHello::parseServerHello(const unsigned char *body, unsigned int len, bool tls13Allowed,
                                                 LogBase &log)
{
    LogContextExitor ctx(log, "processServerHello");
    if (!body || len == 0) {
        log.LogError("Zero-length ServerHello");
        return nullptr;
    }
    TlsServerHello *sh = createNewObject();
    if (!sh)
        return nullptr;
    RefCountedObjectOwner owner;
    owner.m_obj = sh;
    const bool detail = log.m_verboseSsl;
    TlsByteReader r(body, len);
    unsigned int major = 0, minor = 0, n = 0;
    if (!r.u8(major) || !r.u8(minor) || !r.bytes(32, sh->m_random)) {
        log.LogError("ServerHello too short (1).");
        return nullptr;
    }
    sh->m_majorVersion = sh->m_legacyMajor = (unsigned char)major;
    sh->m_minorVersion = sh->m_legacyMinor = (unsigned char)minor;
    const unsigned char *rnd = sh->m_random.getData2();
    // TLS 1.3 sends a HelloRetryRequest as a ServerHello with this fixed random, so the random is
    // the only thing that tells the two apart.
    if (tls13Allowed && memcmp(rnd, kHelloRetryRandom, 32) == 0)
        sh->m_helloRetryRequest = true;
    static const unsigned char downgrade11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};
    if (memcmp(rnd + 24, downgrade11, 8) == 0)
        log.LogInfo("TLS 1.3 server is negotiating TLS 1.1 or below...");
    if (r.remaining() == 0) {
        log.LogError("ServerHello too short (2).");
        return nullptr;
    }
    r.u8(n);
    if (detail)
        log.LogDataLong("SessionIdLen", (long)n);
    if (!r.bytes(n, sh->m_sessionId)) {
        log.LogError("ServerHello too short (3).");
        return nullptr;
    }
    // Covers the two suite bytes and the compression byte, which are then read directly through
    // cur() without further checks.
    if (r.remaining() < 3) {
        log.LogError("ServerHello too short (4).");
        return nullptr;
    }
    sh->m_cipherSuite[0] = r.cur()[0];
    sh->m_cipherSuite[1] = r.cur()[1];
    sh->m_compressionMethod = r.cur()[2];
    r.skip(3);
    if (r.remaining() > 2) {
        if (!readExtensionBlock(r, "ServerHello", "serverHelloExtensionsLen", detail, sh->m_extensions, log))
            return nullptr;
        sh->m_hasExtensions = true;
        TlsExtensionWalker w(sh->m_extensions);
        unsigned int type = 0, dlen = 0;
        const unsigned char *data = nullptr;
        bool truncated = false;
        while (w.next(type, data, dlen, truncated)) {
            if (type == 23) {
                sh->m_extendedMasterSecret = true;
            } else if (type == 0xFF01) {
                sh->m_renegotiationInfo = true;
                readRenegotiationInfo(data, dlen, sh->m_renegotiatedConnection, log);
            } else if (type == 43 && tls13Allowed && dlen == 2) {
                // Only the negotiated pair changes. A hello with 03 03 in its version field and 03
                // 04 here ends up as version 3.4 with legacy 3.3, and buildServerHelloMessage
                // still writes 03 03.
                sh->m_majorVersion = data[0];
                sh->m_minorVersion = data[1];
            }
        }
        if (truncated) {
            helloError("Specific ", "ServerHello", " extension length too long.", log);
            return nullptr;
        }
    }
    // Catches one or two stray bytes, too few to enter the extension branch, as well as anything
    // following the extension block.
    if (r.remaining() != 0) {
        log.LogError("ServerHello too long.");
        return nullptr;
    }
    owner.m_obj = nullptr;
    return sh;
}

// Writes the legacy version, since the negotiated TLS 1.3 version travels in an extension. As in
// the ClientHello builder, a wrong random size leaves out untouched.
bool TlsServerHello::buildServerHelloMessage(DataBuffer &out) const
{
    if (m_random.getSize() != 32)
        return false;
    unsigned int off = beginMessage(kTlsServerHello, out);
    bool ok = out.appendChar2(m_legacyMajor, m_legacyMinor) && out.append(m_random) &&
              appendVector(out, 1, m_sessionId) && out.append(m_cipherSuite, 2) && out.appendChar(m_compressionMethod);
    if (ok && m_hasExtensions)
        ok = appendVector(out, 2, m_extensions);
    return ok && finishMessage(out, off);
}

} // namespace velmora
