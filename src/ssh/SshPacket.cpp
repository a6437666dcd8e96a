// The SSH binary packet protocol (RFC 4253 section 6): framing and random padding, sequence
// numbers, the block and stream ciphers, the HMACs (compared in constant time), OpenSSH's
// chacha20-poly1305, zlib and delayed zlib compression, and installing the keys of a key
// exchange.
//
// Incoming packet checks: the length field must be at least kMinPacketLen (the padding-length
// byte and RFC 4253's four padding bytes), at most kMaxPacketLen, and the packet must fill
// whole blocks of max(8, cipher block) (the length field left out with chacha20-poly1305).
// Every failure is fatal for the connection: the fatal flag of the I/O parameters is set and
// the sequence number does not advance.
#include "ssh/SshTransport.h"

#include <string.h>

#include "crypto/ChaChaCore.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "system/Psdk.h"

namespace velmora {

// ---------------------------------------------------------------- chacha20-poly1305

bool ChaChaPolyContext::setKey(const unsigned char *key64, LogBase &log)
{
    // The first 32 bytes key the main context (Poly1305 key and packet body), the last 32 the
    // header context, which encrypts only the length field. m_keyed becomes true only if both
    // contexts were initialised.
    m_keyed = m_cipher.ssh_key_init(m_main, key64, log) && m_cipher.ssh_key_init(m_header, key64 + 32, log);
    return m_keyed;
}

// The keystream works in place on the caller's bytes (no copies): one block for the length,
// block 0 of the main context for the Poly1305 key, blocks 1.. for the body.
bool ChaChaPolyContext::cryptLen(unsigned int seq, unsigned char *len4, LogBase &log)
{
    // The sequence number is the IV, so it must be set again for every packet. Both sides have to
    // count packets alike, or the length decodes to garbage.
    if (!m_cipher.ssh_set_iv(m_header, seq, log))
        return false;
    unsigned char ks[64];
    chachacore::keystreamBlock(m_header.m_chachaState, ks);
    // XOR with the keystream is its own inverse, so the same call encrypts when sending and
    // decrypts when receiving. The other 60 bytes of the block are discarded.
    for (int i = 0; i < 4; ++i)
        len4[i] ^= ks[i];
    DataBuffer::secureZero(ks, sizeof(ks));
    return true;
}

// Has to run before cryptBody for each packet: it sets the IV of m_main and uses up block 0, and
// cryptBody simply carries on from the state left here.
bool ChaChaPolyContext::polyKey(unsigned int seq, unsigned char *key32, LogBase &log)
{
    if (!m_cipher.ssh_set_iv(m_main, seq, log))
        return false;
    unsigned char ks[64];
    chachacore::keystreamBlock(m_main.m_chachaState, ks);
    // Only half of the block becomes the key. The other 32 bytes are dropped rather than used for
    // the body, which begins at the next block.
    memcpy(key32, ks, 32);
    DataBuffer::secureZero(ks, sizeof(ks));
    return true;
}

// Sets no IV of its own, so it depends on a polyKey call with the same sequence number just before
// it. The buffer is changed in place, and the same code serves both encryption and decryption.
bool ChaChaPolyContext::cryptBody(unsigned char *p, unsigned int n, LogBase &)
{
    // Whole blocks go through the bulk routine and the tail is done by hand: with n = 150, whole
    // is 2 (128 bytes) and rest is 22, taken from the start of one more keystream block.
    const unsigned int whole = n / 64;
    if (whole)
        chachacore::xorBlocks(m_main.m_chachaState, p, p, whole);
    const unsigned int rest = n - 64 * whole;
    if (rest) {
        unsigned char ks[64];
        chachacore::keystreamBlock(m_main.m_chachaState, ks);
        for (unsigned int i = 0; i < rest; ++i)
            p[64 * whole + i] ^= ks[i];
        DataBuffer::secureZero(ks, sizeof(ks));
    }
    return true;
}

// ---------------------------------------------------------------- tables

namespace {
// One row per negotiated cipher code. It ties the code to the framework's cipher and mode and to
// the amount of key and IV material the key exchange must derive.
struct CipherInfo {
    int code;
    int cryptId; // cipher identifier of the framework
    // The nominal strength handed to setKeyLength, which need not be keyLen * 8: 3DES says 168 but
    // takes 24 bytes, and chacha20 says 256 but takes 64 bytes because it uses two keys.
    int keyBits;
    int mode;
    // Sizes in bytes. An ivLen of 0 means that no IV is derived for the cipher, as with the
    // arcfour and chacha20 rows.
    unsigned int keyLen, ivLen, block;
    // Worded for the outgoing direction, so installNewKeys logs it only for that one.
    const char *logLine;
};

// paddingFor repeats part of this table as code ranges (1 to 4 and 9 to 12 have 16-byte blocks),
// so a new row with a 16-byte block needs a change there too.
const CipherInfo kCiphers[] = {
    {1, 2, 256, CipherMode::kCbc, 32, 16, 16, "Outgoing encryption is now AES 256 CBC"},
    {2, 2, 128, CipherMode::kCbc, 16, 16, 16, "Outgoing encryption is now AES 128 CBC"},
    {3, 4, 256, CipherMode::kCbc, 32, 16, 16, "Outgoing encryption is now Twofish 256"},
    {4, 4, 128, CipherMode::kCbc, 16, 16, 16, "Outgoing encryption is now Twofish 128"},
    {5, 6, 128, CipherMode::kCbc, 16, 8, 8, "Outgoing encryption is now Blowfish 128"},
    {6, 7, 168, CipherMode::kCbc, 24, 8, 8, "Outgoing encryption is now 3DES"},
    {7, 9, 128, CipherMode::kCbc, 16, 0, 8, "Outgoing encryption is now arcfour128"},
    {8, 9, 256, CipherMode::kCbc, 32, 0, 8, "Outgoing encryption is now arcfour256"},
    {9, 2, 256, CipherMode::kCtr, 32, 16, 16, "Outgoing encryption is now AES 256 CTR"},
    {10, 2, 128, CipherMode::kCtr, 16, 16, 16, "Outgoing encryption is now AES 128 CTR"},
    {11, 2, 192, CipherMode::kCtr, 24, 16, 16, "Outgoing encryption is now AES 192 CTR"},
    {12, 2, 192, CipherMode::kCbc, 24, 16, 16, "Outgoing encryption is now AES 192 CBC"},
    {13, 12, 256, CipherMode::kAead, 64, 0, 8, "Outgoing encryption is now chacha20-poly1305@openssh.com"},
};

// Returns null for an unknown code and also for 0 (no cipher). getKeySizes then falls back to
// defaults, while installNewKeys skips 0 beforehand and treats null as an error.
const CipherInfo *cipherInfo(int code)
{
    for (const CipherInfo &c : kCiphers)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Hash identifiers of the MAC codes 1..6.
int macHashIdOf(int code)
{
    // Codes 1 and 6 share a hash; they differ only in how many digest bytes are sent (see
    // macDigestSizeInBytes). A result of 0 means no MAC.
    switch (code) {
    case 1: return 1;
    case 2: return 5;
    case 3: return 7;
    case 4: return 3;
    case 5: return 10;
    case 6: return 1;
    default: return 0;
    }
}

// Must stay equal to the code of the chacha20-poly1305 row in kCiphers. It is tested wherever that
// cipher departs from the usual layout of cipher plus separate MAC.
const int kChaCha = 13;
} // namespace

int SshTransport::macHashId(int code) { return macHashIdOf(code); }

// The length of the key to derive. It also serves as the digest length for every code except 6.
int SshTransport::macKeySizeInBytes(int code)
{
    switch (code) {
    case 1:
    case 5:
    case 6: return 20;
    case 2: return 16;
    case 3: return 32;
    case 4: return 64;
    default: return 0;
    }
}

int SshTransport::macDigestSizeInBytes(int code)
{
    switch (code) {
    // Code 6 is the truncated variant: a 20-byte key and a full digest are used, but only the
    // first 12 bytes travel with the packet.
    case 6: return 12;
    default: return macKeySizeInBytes(code);
    }
}

// Works purely in client-to-server and server-to-client terms, whichever role this side has. The
// mapping to outgoing and incoming is made later, in installNewKeys.
void SshTransport::getKeySizes(int &ivCS, int &ivSC, int &keyCS, int &keySC, int &macCS, int &macSC)
{
    const CipherInfo *cs = cipherInfo(m_chosenCryptCS);
    const CipherInfo *sc = cipherInfo(m_chosenCryptSC);
    // Without a known cipher, 16 bytes are still asked for, both for the IV and for the key.
    ivCS = cs ? (int)cs->ivLen : 16;
    ivSC = sc ? (int)sc->ivLen : 16;
    keyCS = cs ? (int)cs->keyLen : 16;
    keySC = sc ? (int)sc->keyLen : 16;
    // chacha20-poly1305 takes its one-time MAC key from the keystream, so no MAC key is derived
    // even if a MAC was negotiated as well.
    macCS = m_chosenCryptCS == kChaCha ? 0 : macKeySizeInBytes(m_chosenMacCS);
    macSC = m_chosenCryptSC == kChaCha ? 0 : macKeySizeInBytes(m_chosenMacSC);
}

// L is the payload length after compression. The result is at least 4 bytes and fills the packet
// up to a whole number of blocks for the current outgoing cipher.
unsigned int SshTransport::paddingFor(unsigned int L) const
{
    const int c = m_cryptOut;
    // The 8 also covers an unencrypted connection and the stream ciphers, as packets are aligned
    // to at least 8 bytes there too.
    const unsigned int b = ((c >= 1 && c <= 4) || (c >= 9 && c <= 12)) ? 16 : 8;
    // Here the length field stays out of the alignment, so 1 + L + padding is the multiple of 8.
    // With L = 20, (25 % 8) = 1 gives a padding of 4 + 7 = 11, and 1 + 20 + 11 = 32.
    if (c == kChaCha)
        return 4 + ((b - (L + 5) % b) % b);
    // The 9 is the length field (4), the padding-length byte (1) and the minimum padding (4). With
    // L = 20 and b = 16, 29 % 16 = 13 gives a padding of 4 + 3 = 7 and a packet of 32 bytes.
    unsigned int pad = 4 + ((b - (L + 9) % b) % b);
    if (4 + 1 + L + pad <= 15)
        pad += b;
    return pad;
}

// The HMAC of a packet: over the big-endian sequence number and the unencrypted packet.
static bool packetMac(unsigned int seqNum, const unsigned char *pkt, unsigned int n, const DataBuffer &key, int hashId,
                      unsigned char *mac)
{
    // The sequence number is never sent. Mixing it into the MAC makes a dropped, repeated or
    // reordered packet fail the check at the receiver.
    const unsigned char seq[4] = {(unsigned char)(seqNum >> 24), (unsigned char)(seqNum >> 16),
                                  (unsigned char)(seqNum >> 8), (unsigned char)seqNum};
    // Hashing two pieces avoids copying the packet just to put the number in front. The mac buffer
    // must have room for the full digest, since truncation is left to the callers.
    const unsigned char *pieces[2] = {seq, pkt};
    const unsigned int lens[2] = {4, n};
    return Hmac::doHMAC_pieces(pieces, lens, 2, key.getData2(), (int)key.getSize(), hashId, mac);
}

// ---------------------------------------------------------------- sending

bool SshTransport::sendMessage(const char *name, const char *detail, DataBuffer &payload, SocketParams &sp,
                               LogBase &log)
{
    unsigned int len = 0;
    return sendMessageInOnePacket(name, detail, payload, len, sp, log);
}

// The single path by which a payload becomes a packet: key-exchange gating, compression, padding,
// encryption, MAC, send. The order matters, because padding depends on the compressed size and the
// MAC on the finished packet. packetLen receives the packet size without the MAC or tag.
bool SshTransport::sendMessageInOnePacket(const char *name, const char *detail, DataBuffer &payload,
                                          unsigned int &packetLen, SocketParams &sp, LogBase &log)
{
    packetLen = 0;
    // The first payload byte is the message type, on which the decisions below depend, so an empty
    // payload cannot be handled.
    if (payload.getSize() == 0) {
        log.LogError("Empty SSH payload.");
        return false;
    }
    const unsigned int type = payload.getData2()[0];
    if (!isKexMessage(type)) {
        // RFC 4253 section 7.1: between this side's KEXINIT and its NEWKEYS only key-exchange
        // messages go out.
        if (m_kexInProgress && !finishKexBeforeSend(sp, log))
            return false;
    }
    // Type 1 is DISCONNECT and 20 to 49 are the key-exchange messages. Neither may trigger a
    // rekey: the connection is ending, or an exchange is already under way.
    if (type != 1 && (type < 20 || type > 49)) {
        // RFC 4344: a rekey starts before a volume limit is reached. IGNORE and DEBUG may
        // follow the KEXINIT at once; anything else waits for the exchange to complete.
        if (!maybeStartVolumeRekey(sp, log))
            return false;
        // Tested a second time because maybeStartVolumeRekey may just have begun an exchange that
        // was not in progress at the first test.
        if (m_kexInProgress && !isKexMessage(type) && !finishKexBeforeSend(sp, log))
            return false;
    }
    if (m_keepSessionLog && name) {
        if (detail) {
            const size_t n = strlen(detail);
            // A detail text that already ends in CRLF gets no second one, which would leave a
            // blank line in the session log.
            const bool crlf = n >= 2 && detail[n - 2] == '\r' && detail[n - 1] == '\n';
            StringBuffer t;
            t.append(name);
            t.append(": ");
            t.append(detail);
            toSessionLog("TRAN> ", t.getString(), crlf ? nullptr : "\r\n");
        } else {
            toSessionLog("TRAN> ", name, "\r\n");
        }
    }
    // checkSendIgnore measures idle time from here, so any outgoing message postpones the next
    // IGNORE.
    m_lastSendTick = Psdk::getTickCount();

    const unsigned char *body = payload.getData2();
    unsigned int L = payload.getSize();
    if (m_compOut != 0) {
        m_zScratch.clear();
        // The flag is set when keys are installed. Start-up output goes into m_zScratch ahead of
        // the data, so the beginning of the zlib stream travels in the first compressed packet.
        if (m_compressorMustStart) {
            if (!m_deflater.zlibStartCompress(m_zScratch, log))
                return false;
            m_compressorMustStart = false;
        }
        // Stored payloads still pass through the deflater, because the peer inflates one
        // continuous stream across all packets.
        const bool stored = m_storedBlocksLeft > 0;
        if (stored)
            --m_storedBlocksLeft;
        // Taken after any start-up output, so that clen measures only this payload.
        const unsigned int before = m_zScratch.getSize();
        if (!m_deflater.zlibMoreCompressMem(body, L, stored, m_zScratch, log))
            return false;
        const unsigned int clen = m_zScratch.getSize() - before;
        // If compression saves less than about an eighth, the next 16 payloads are stored to spare
        // the effort. With L = 800, L / 8 is 100, so a clen above 700 triggers it. Payloads of up
        // to 64 bytes are too small to judge by.
        if (!stored && L > 64 && L / 8 + clen > L)
            m_storedBlocksLeft = 16;
        // From here on, body and L describe the compressed data, and m_zScratch must not be
        // touched until body has been copied into m_pkt.
        body = m_zScratch.getData2();
        L = m_zScratch.getSize();
    }

    const unsigned int pad = paddingFor(L);
    const unsigned int total = 4 + 1 + L + pad;
    packetLen = total;
    m_pkt.clear();
    // The spare 64 bytes leave room for the 16-byte Poly1305 tag that is appended to this same
    // buffer.
    if (!m_pkt.ensureBuffer(total + 64))
        return false;
    // The length field does not count itself: a 32-byte packet carries the value 28.
    SshMessage::pack_uint32(total - 4, m_pkt);
    m_pkt.appendChar((unsigned char)pad);
    m_pkt.append(body, L);
    // Large enough for any result of paddingFor, which is at most 4 + 15 = 19.
    unsigned char rnd[64];
    VelmoraRand::randomBytes(pad, rnd);
    m_pkt.append(rnd, pad);

    bool ok = true;
    m_pktEnc.clear();
    if (m_cryptOut == kChaCha) {
        unsigned char *p = m_pkt.getData2();
        unsigned char polyKey[32];
        // The order is fixed: polyKey must come directly before cryptBody, which continues its
        // keystream. The && chain stops at the first failure, so a partly encrypted packet is
        // never sent.
        ok = m_outChaCha.cryptLen(m_outSeqNum, p, log) && m_outChaCha.polyKey(m_outSeqNum, polyKey, log) &&
             m_outChaCha.cryptBody(p + 4, total - 4, log);
        unsigned char tag[16];
        // The tag covers the already encrypted length and body, unlike the HMAC below, which
        // covers the plain packet.
        ok = ok && vm_poly1305(polyKey, p, total, tag) && m_pkt.append(tag, 16);
        memset(polyKey, 0, sizeof(polyKey));
        if (!ok)
            log.LogError("Failed to encrypt.");
        else
            ok = rawSend(m_pkt.getData2(), m_pkt.getSize(), sp, log);
    } else {
        if (m_cryptOut != 0) {
            if (!m_outCrypt) {
                log.LogError("No output encryptor!");
                ++m_outSeqNum;
                return false;
            }
            // Encrypts into a separate buffer because packetMac still needs the plain packet in
            // m_pkt. The padding already fills whole blocks, so the size must not change; any
            // other size would break the framing.
            if (!m_outCrypt->encryptSegment(&m_outCryptCtx, m_outSettings, m_pkt.getData2(), total, m_pktEnc, log) ||
                m_pktEnc.getSize() != total) {
                log.LogError("Size of encrypted data changed!");
                log.LogDataUint32("unencryptedPacketSize", total);
                log.LogDataUint32("encryptedPacketSize", m_pktEnc.getSize());
                toSessionLog("TRAN* ", "Failed to encrypt.", "\r\n");
                ++m_outSeqNum;
                return false;
            }
        } else {
            m_pktEnc.append(m_pkt);
        }
        if (m_macOut != 0) {
            // Holds the longest full digest, the 64 bytes of MAC code 4.
            unsigned char mac[64];
            if (!packetMac(m_outSeqNum, m_pkt.getData2(), total, m_outMacKey, m_outHmacHash, mac)) {
                log.LogError("HMAC computation failed.");
                ++m_outSeqNum;
                return false;
            }
            // The MAC follows the packet unencrypted and cut to the negotiated length, for example
            // 12 of 20 bytes for code 6.
            m_pktEnc.append(mac, m_macLenOut);
        }
        ok = rawSend(m_pktEnc.getData2(), m_pktEnc.getSize(), sp, log);
    }
    ++m_outSeqNum;
    ++m_outPacketsSinceKex;
    // Counts the packet as framed, after compression and without the MAC or tag.
    m_outBytesSinceKex += total;
    // Type 21 is NEWKEYS. Under strict key exchange the numbering restarts after it, so the reset
    // has to follow the increment: NEWKEYS itself still uses the old number and the next packet
    // uses 0.
    if (ok && type == 21 && m_strictKex)
        m_outSeqNum = 0;
    return ok;
}

bool SshTransport::sendIgnoreMsg(DataBuffer &data, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    DataBuffer msg;
    msg.appendChar(2);
    SshMessage::pack_db(data, msg);
    if (!sendMessage("IGNORE", nullptr, msg, sp, log)) {
        log.LogError("Error sending IGNORE message");
        return false;
    }
    return true;
}

// A keep-alive: sends an empty IGNORE once nothing has gone out for longer than
// m_ignoreIntervalMs. An interval of 0 turns it off.
bool SshTransport::checkSendIgnore(SocketParams &sp, LogBase &log)
{
    if (m_ignoreIntervalMs == 0)
        return true;
    const unsigned int now = Psdk::getTickCount();
    // With an interval of 20000 and a last send at tick 100000, tick 115000 sends nothing and tick
    // 121000 does. If the tick counter has wrapped, now is below m_lastSendTick and the message
    // goes out at once.
    if (now >= m_lastSendTick && now - m_lastSendTick <= m_ignoreIntervalMs)
        return true;
    DataBuffer empty;
    return sendIgnoreMsg(empty, sp, log);
}

// ---------------------------------------------------------------- receiving

bool SshTransport::inflatePayload(DataBuffer &payload, LogBase &log)
{
    m_zScratch.clear();
    bool ok;
    // The first payload after a key change opens the stream and later ones continue it. The
    // inflater keeps its state between calls, so payloads must arrive here in order and exactly
    // once.
    if (m_decompressorMustStart) {
        ok = m_inflater.beginDecompress2(true, payload.getData2(), payload.getSize(), m_zScratch, log, nullptr);
        if (!ok)
            log.LogError("Failed to begin zlib decompression.");
        else
            m_decompressorMustStart = false;
    } else {
        ok = m_inflater.moreDecompress2(payload.getData2(), payload.getSize(), m_zScratch, log, nullptr);
        if (!ok)
            log.LogError("Failed to continue zlib decompression.");
    }
    if (ok && m_zScratch.getSize() > kMaxInflatedPayload) {
        log.LogError("Decompressed SSH payload exceeds 256 KiB.");
        log.LogDataUint32("inflatedSize", m_zScratch.getSize());
        ok = false;
    }
    // The payload was the input until now, so it is emptied only at this point. After a failure
    // the caller gets an empty payload, not a partial one.
    payload.clear();
    if (ok)
        payload.append(m_zScratch);
    // The scratch buffer holds decrypted data and belongs to the connection, so it is wiped rather
    // than just marked empty.
    m_zScratch.secureClear();
    return ok;
}

// Reads one packet in two steps, since its size is known only once the first block has been
// decrypted. Returns false with only the timeout flag set when nothing arrived, which callers can
// tell apart from a fatal error.
bool SshTransport::readRawPacket(DataBuffer &payload, bool poll, unsigned int timeoutMs, SocketParams &sp, LogBase &log)
{
    sp.initFlags();
    payload.clear();
    // A block cipher can reveal the length field only by decrypting a whole block, so that much is
    // read first, and never less than the 4 bytes of the field.
    unsigned int first = m_inBlockSize < 4 ? 4 : m_inBlockSize;
    // The length has its own keystream here, so exactly 4 bytes are enough.
    if (m_cryptIn == kChaCha)
        first = 4;
    if (first > 32) {
        log.LogError("Invalid first block size.");
        return false;
    }
    // The first block waits timeoutMs (m_idleTimeoutMs when 0; a poll only when bytes are
    // waiting); once a packet has begun, the rest of it waits m_idleTimeoutMs, at least 5 s.
    const unsigned int wait = timeoutMs ? timeoutMs : m_idleTimeoutMs;
    unsigned int restWait = m_idleTimeoutMs;
    // A zero timeout stays zero; only short non-zero values are raised.
    if (restWait >= 1 && restWait < 5000)
        restWait = 5000;
    m_pktIn.clear();
    if (!rawRecv(first, m_pktIn, poll, wait, sp, log)) {
        const unsigned int got = m_pktIn.getSize();
        // A short timeout may expire in the middle of the first block. The bytes already taken
        // cannot be put back, so the missing ones are fetched with the longer wait: with 7 of 16
        // received, 9 more are read.
        if (got != 0 && got < first && sp.hasOnlyTimeout() && wait >= 1 && wait < 5000) {
            if (log.m_verboseLogging)
                log.LogInfo("Retrying because not enough bytes were received.");
            sp.initFlags();
            if (!rawRecv(first - got, m_pktIn, false, restWait, sp, log))
                log.LogError("Failed to read remainder of 1st block..");
        }
        // An incomplete first block ends the connection, because the next packet boundary can no
        // longer be found. With no bytes at all the stream is still intact and a plain timeout is
        // not logged.
        if (m_pktIn.getSize() != first) {
            if (m_pktIn.getSize() != 0) {
                log.LogError("Closing SSH connection because incomplete packet received.");
                if (!m_memIn)
                    m_endpoint.terminateEndpoint(0, nullptr, log, false);
                sp.m_fatalError = true;
                sp.m_closed = true;
            } else if (!sp.hasOnlyTimeout()) {
                sp.logSocketResults("sshRawPacket", log);
            }
            return false;
        }
        // Drops the flags left by the first attempt, so that a successful retry is not reported as
        // a timeout.
        sp.initFlags();
    }

    // The length field.
    unsigned char lenBytes[4];
    m_pktPlain.clear();
    if (m_cryptIn == kChaCha) {
        // The length is decrypted in a copy because the Poly1305 tag covers the encrypted bytes,
        // which must stay unchanged in m_pktIn.
        memcpy(lenBytes, m_pktIn.getData2(), 4);
        if (!m_inChaCha.cryptLen(m_inSeqNum, lenBytes, log))
            return false;
    } else if (m_cryptIn != 0 && m_inCrypt) {
        // Only the first block is decrypted. m_inCryptCtx keeps the chaining state, from which the
        // rest of the packet continues below.
        if (!m_inCrypt->decryptSegment(&m_inCryptCtx, m_inSettings, m_pktIn.getData2(), first, m_pktPlain, log) ||
            m_pktPlain.getSize() != first) {
            log.LogError("Size of decrypted packet length changed!");
            sp.m_fatalError = true;
            return false;
        }
        memcpy(lenBytes, m_pktPlain.getData2(), 4);
    } else {
        m_pktPlain.append(m_pktIn);
        memcpy(lenBytes, m_pktIn.getData2(), 4);
    }
    const unsigned int len =
        ((unsigned)lenBytes[0] << 24) | ((unsigned)lenBytes[1] << 16) | ((unsigned)lenBytes[2] << 8) | lenBytes[3];
    const unsigned int cipherBlock = m_cryptIn == kChaCha ? 8 : (first < 8 ? 8 : first);
    const unsigned int covered = m_cryptIn == kChaCha ? len : len + 4;
    // The length has not been authenticated yet, so it is bounded before anything is read by it.
    // Requiring len + 4 >= first also keeps the subtraction for remaining from wrapping.
    if (len > kMaxPacketLen || len < kMinPacketLen || covered % cipherBlock != 0 || len + 4 < first) {
        log.LogError("Invalid packet length");
        log.LogHex("packetLen", len);
        sp.m_fatalError = true;
        return false;
    }

    const unsigned int macLen = m_cryptIn == kChaCha ? 16 : m_macLenIn;
    // With len = 28, a 16-byte first block and a 20-byte MAC, 28 + 4 + 20 - 16 = 36 bytes are
    // still to come.
    const unsigned int remaining = len + 4 + macLen - first;
    // Over a socket the rest of the packet and its MAC are decrypted and checked where the
    // receive put them (the read-ahead) rather than copied next to the first block first.
    // chacha20-poly1305 decrypts in place in m_pktIn.
    const bool inPlace = remaining > 0 && m_cryptIn != kChaCha && !m_memIn && !m_tunnel;
    if (remaining > 0) {
        // Input from memory or through a tunnel goes through rawRecv and is appended after the
        // first block. Failure here always closes, as part of the packet has been consumed.
        if (inPlace ? !fillReadAhead(remaining, restWait, sp, log) : !rawRecv(remaining, m_pktIn, false, restWait, sp, log)) {
            sp.logSocketResults("readSshPacket", log);
            if (!m_memIn)
                m_endpoint.terminateEndpoint(0, nullptr, log, false);
            sp.m_closed = true;
            log.LogDataUint32("nRemaining", remaining);
            log.LogError("Failed to read the remainder of the SSH packet.");
            return false;
        }
    }

    if (m_cryptIn == kChaCha) {
        unsigned char polyKey[32];
        unsigned char tag[16];
        unsigned char *p = m_pktIn.getData2();
        // The tag is computed over the encrypted length and body, and checked before the body is
        // decrypted. This call also positions the keystream for cryptBody.
        bool ok = m_inChaCha.polyKey(m_inSeqNum, polyKey, log) && vm_poly1305(polyKey, p, len + 4, tag);
        memset(polyKey, 0, sizeof(polyKey));
        if (!ok || !constantTimeEqual(tag, p + len + 4, 16)) {
            log.LogError("Poly1305 mac is invalid.");
            sp.m_fatalError = true;
            sp.m_closed = true;
            return false;
        }
        if (!m_inChaCha.cryptBody(p + 4, len, log))
            return false;
    } else {
        // Packet bytes still to be decrypted, without the MAC. This is 0 if the packet fits into
        // the first block, for example len = 12 with a 16-byte block; then only the MAC remains.
        const unsigned int rest = len + 4 - first;
        // The encrypted rest, then the MAC: in the read-ahead, or after the first block.
        const unsigned char *const src =
            inPlace ? m_readAhead.getData2() + m_readAheadPos : m_pktIn.getData2() + first;
        // Consumed now; the bytes stay in place until the next receive, after this packet.
        if (inPlace)
            m_readAheadPos += remaining;
        // Decryption has to come before the MAC check, because the HMAC covers the plain packet.
        if (rest) {
            if (m_cryptIn != 0 && m_inCrypt) {
                const unsigned int before = m_pktPlain.getSize();
                if (!m_inCrypt->decryptSegment(&m_inCryptCtx, m_inSettings, src, rest, m_pktPlain, log) ||
                    m_pktPlain.getSize() - before != rest) {
                    log.LogError("Size of decrypted packet changed!");
                    sp.m_fatalError = true;
                    return false;
                }
            } else {
                m_pktPlain.append(src, rest);
            }
        }
        // No MAC is expected until a key exchange has installed one.
        if (macLen) {
            unsigned char mac[64];
            const bool ok = packetMac(m_inSeqNum, m_pktPlain.getData2(), len + 4, m_inMacKey, m_inHmacHash, mac);
            // Only the transmitted part of the digest is compared, which is shorter than the full
            // one for MAC code 6.
            if (!ok || !constantTimeEqual(mac, src + rest, macLen)) {
                log.LogError("MAC error");
                sp.m_fatalError = true;
                sp.m_closed = true;
                return false;
            }
        }
    }
    // The plain packet: decrypted in place for chacha20-poly1305, else in m_pktPlain.
    const DataBuffer &plain = m_cryptIn == kChaCha ? m_pktIn : m_pktPlain;
    if (plain.getSize() < len + 4) {
        log.LogError("Did not receive SSH packet correctly.");
        return false;
    }
    // Incremented only now, since both the cipher and the MAC check above needed the number of
    // this packet.
    ++m_inSeqNum;
    ++m_inPacketsSinceKex;
    m_inBytesSinceKex += len + 4;

    const unsigned char *pp = plain.getData2() + 4;
    const unsigned int padLen = pp[0];
    // len counts the padding-length byte, the payload and the padding: len = 28 with padLen = 7
    // leaves 20 payload bytes. The test keeps the subtraction from wrapping when the padding
    // claims the whole packet; the payload then stays empty.
    if (padLen + 1 < len)
        payload.append(pp + 1, len - 1 - padLen);
    if (m_compIn != 0 && payload.getSize()) {
        if (!inflatePayload(payload, log)) {
            sp.m_fatalError = true;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- installing keys

static bool setupCipher(bool encrypt, const CipherInfo &ci, DataBuffer &key, DataBuffer &iv, _vmCrypt *&crypt,
                        _vmSymSettings &settings, _vmCryptContext &ctx, LogBase &log)
{
    // crypt refers to the member pointer, so the old object is freed and replaced in one place,
    // and the member is null if no cipher can be created.
    delete crypt;
    crypt = _vmCrypt::createNewCrypt(ci.cryptId);
    if (!crypt)
        return false;
    settings.m_cipherMode = ci.mode;
    // Packets already fill whole blocks, so the cipher layer has nothing to pad.
    settings.m_paddingScheme = PaddingScheme::kZeros;
    settings.setKeyLength(ci.keyBits, ci.cryptId);
    settings.m_secretKey.secureClear();
    settings.m_secretKey.m_secure = true;
    // Takes only what the cipher needs when more key material was derived, and never reads past
    // the end when there is less.
    settings.m_secretKey.append(key.getData2(), ci.keyLen <= key.getSize() ? ci.keyLen : key.getSize());
    settings.setIV2(iv.getData2(), ci.ivLen <= iv.getSize() ? ci.ivLen : iv.getSize());
    // cryptId 9 is arcfour in its 128 and 256-bit forms, for which RFC 4345 discards the first
    // 1536 keystream bytes.
    settings.m_arc4Drop1536 = ci.cryptId == 9;
    ctx.resetContext();
    // Follows the reset, which would otherwise undo it. Ciphers with a block size of 1 or less
    // have no chaining block to load.
    if (crypt->m_blockSize > 1)
        ctx.loadInitialIv((int)crypt->m_blockSize, settings);
    return crypt->_initCrypt(encrypt, settings, &ctx, log);
}

// Switches both directions to the negotiated algorithms: maps the keys by role, then sets up
// compression, ciphers and MACs. Runs for the first exchange and for every rekey. False means the
// setup stopped part way, so the transport must not be used further.
bool SshTransport::installNewKeys(LogBase &log)
{
    LogContextExitor ctx(log, "installNewKeys");
    log.LogDataBool("m_isRekey", m_isRekey);
    // Both pointers are nulled after the deletes, so a direction without a framework cipher (none,
    // or chacha20) is left with no stale object.
    delete m_outCrypt;
    delete m_inCrypt;
    m_outCrypt = m_inCrypt = nullptr;

    // Directions: the client's outgoing uses the client-to-server keys (the server's half of
    // a loopback pair takes them the other way round).
    const int cryptOut = m_serverRole ? m_chosenCryptSC : m_chosenCryptCS;
    const int cryptIn = m_serverRole ? m_chosenCryptCS : m_chosenCryptSC;
    const int macOut = m_serverRole ? m_chosenMacSC : m_chosenMacCS;
    const int macIn = m_serverRole ? m_chosenMacCS : m_chosenMacSC;
    const int compOut = m_serverRole ? m_chosenCompSC : m_chosenCompCS;
    const int compIn = m_serverRole ? m_chosenCompCS : m_chosenCompSC;
    DataBuffer &keyOut = m_serverRole ? m_keyEncSC : m_keyEncCS;
    DataBuffer &keyIn = m_serverRole ? m_keyEncCS : m_keyEncSC;
    DataBuffer &ivOut = m_serverRole ? m_keyIvSC : m_keyIvCS;
    DataBuffer &ivIn = m_serverRole ? m_keyIvCS : m_keyIvSC;
    DataBuffer &macKeyOut = m_serverRole ? m_keyMacSC : m_keyMacCS;
    DataBuffer &macKeyIn = m_serverRole ? m_keyMacCS : m_keyMacSC;

    m_cryptOut = cryptOut;
    m_cryptIn = cryptIn;
    // chacha20-poly1305 authenticates by itself, so a separately negotiated MAC is ignored for
    // that direction.
    m_macOut = cryptOut == kChaCha ? 0 : macOut;
    m_macIn = cryptIn == kChaCha ? 0 : macIn;
    m_macLenOut = cryptOut == kChaCha ? 16 : (unsigned)macDigestSizeInBytes(m_macOut);
    m_macLenIn = cryptIn == kChaCha ? 16 : (unsigned)macDigestSizeInBytes(m_macIn);

    // Code 2 is the delayed form of zlib. In the first exchange it holds back compression in both
    // directions, even if only one chose it; a rekey does not wait.
    const bool delay = !m_isRekey && (compOut == 2 || compIn == 2);
    if (delay) {
        log.LogInfo("Delay compression until after USERAUTH_SUCCESS");
        m_compOut = m_compIn = 0;
    } else {
        // From here on, codes 1 and 2 are treated alike, as they differ only in when compression
        // starts.
        m_compOut = compOut ? 1 : 0;
        m_compIn = compIn ? 1 : 0;
        log.LogInfo(m_compOut ? "Outgoing compression is now zlib." : "No outgoing compression.");
        log.LogInfo(m_compIn ? "Incoming compression is now zlib." : "No incoming compression.");
        // New keys mean new zlib streams in both directions, so old dictionaries are not carried
        // over a rekey.
        m_compressorMustStart = m_decompressorMustStart = true;
        m_storedBlocksLeft = 0;
    }
    log.updateLastJsonData("outgoingCompression", m_compOut ? "zlib" : "none");
    log.updateLastJsonData("incomingCompression", m_compIn ? "zlib" : "none");

    // Ciphers of both directions.
    struct Direction {
        bool out;
        int code;
        DataBuffer &key, &iv;
        ChaChaPolyContext &chacha;
        _vmCrypt *&crypt;
        _vmSymSettings &settings;
        _vmCryptContext &ctx;
    } dirs[] = {{true, cryptOut, keyOut, ivOut, m_outChaCha, m_outCrypt, m_outSettings, m_outCryptCtx},
                {false, cryptIn, keyIn, ivIn, m_inChaCha, m_inCrypt, m_inSettings, m_inCryptCtx}};
    for (Direction &d : dirs) {
        // Code 0 is no cipher: the pointer stays null, and packets in that direction are passed
        // through as they are.
        if (d.code == 0)
            continue;
        const CipherInfo *ci = cipherInfo(d.code);
        if (!ci) {
            log.LogError("No mutually implemented encryption algorithm is available.");
            return false;
        }
        if (d.out)
            log.LogInfo(ci->logLine);
        else if (d.code == kChaCha)
            log.LogInfo("Incoming encryption is now chacha20-poly1305@openssh.com");
        log.updateLastJsonData(d.out ? "outgoingCryptAlg" : "incomingCryptAlg", cipherName(d.code));
        if (d.code == kChaCha) {
            // setKey reads two 32-byte keys from this buffer without being told its size, so the
            // size is checked here.
            if (d.key.getSize() < 64) {
                log.LogError(d.out ? "chacha20 outgoing key size not equal to 64 bytes."
                                   : "chacha20 incoming key size not equal to 64 bytes.");
                log.LogDataUint32("keySize", d.key.getSize());
                return false;
            }
            if (!d.chacha.setKey(d.key.getData2(), log)) {
                log.LogError(d.out ? "Outgoing chacha20 init failed." : "Incoming chacha20 init failed.");
                return false;
            }
        } else if (!setupCipher(d.out, *ci, d.key, d.iv, d.crypt, d.settings, d.ctx, log)) {
            log.LogError(d.out ? "Outgoing cipher init failed." : "Incoming cipher init failed.");
            return false;
        }
    }
    // Outgoing MAC.
    m_outHmacHash = macHashIdOf(m_macOut);
    log.updateLastJsonData("outgoingMacAlg", macName(m_macOut));
    m_outMacKey.secureClear();
    m_outMacKey.m_secure = true;
    m_outMacKey.append(macKeyOut);
    // Some peers use a shortened key for MAC code 1: the 20 derived bytes become 16. The incoming
    // key below is cut the same way, or every packet would fail its MAC check.
    if (m_macOut == 1 && m_fsecureHmacBug && m_outMacKey.getSize() > 4) {
        m_outMacKey.shorten(4);
        log.LogInfo("Shortened HMAC key by 4 bytes for buggy server.");
        log.LogDataUint32("HMAC_keylen", m_outMacKey.getSize());
    }
    // readRawPacket reads this many bytes first. Without a framework cipher the length field alone
    // is enough.
    if (cryptIn == kChaCha || !m_inCrypt) {
        m_inBlockSize = 4;
    } else {
        m_inBlockSize = m_inCrypt->m_blockSize;
        if (m_inBlockSize == 0) {
            log.LogInfo("Encryption algorithm block size was 0?");
            m_inBlockSize = 4;
        }
        // A stream cipher reports a block size below 8, but SSH packets are still aligned to 8
        // bytes, which the length check in readRawPacket relies on.
        if (m_inBlockSize < 8)
            m_inBlockSize = 8; // stream ciphers: 8-byte packet blocks
    }
    // Incoming MAC.
    m_inHmacHash = macHashIdOf(m_macIn);
    log.updateLastJsonData("incomingMacAlg", macName(m_macIn));
    if (m_macIn == 0 && cryptIn != kChaCha)
        log.LogInfo("No incoming MAC???");
    m_inMacKey.secureClear();
    m_inMacKey.m_secure = true;
    m_inMacKey.append(macKeyIn);
    if (m_macIn == 1 && m_fsecureHmacBug && m_inMacKey.getSize() > 4)
        m_inMacKey.shorten(4);
    return true;
}

// Reports the incoming direction only; the outgoing algorithms may have been negotiated
// differently.
void SshTransport::getCurrentAlgs(StringBuffer &cipher, StringBuffer &mac, StringBuffer &compression)
{
    cipher.clear();
    mac.clear();
    compression.clear();
    cipher.append(m_cryptIn ? cipherName(m_cryptIn) : "none");
    // m_macIn is 0 with this cipher, so without the special case the MAC would be shown as none.
    if (m_cryptIn == kChaCha)
        mac.append("poly1305");
    else
        mac.append(m_macIn ? macName(m_macIn) : "none");
    // Gives the state at this moment: delayed compression shows as no until it is switched on.
    compression.append(m_compIn ? "yes" : "no");
}

} // namespace velmora
