// Key derivation and Finished verify data of TlsHandshakeState (SSL 3.0 to TLS 1.2).
#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "tls/TlsHandshakeState.h"
#include "tls/TlsPrf.h"
#include "tls/TlsSecurityParams.h"

namespace velmora {

namespace {

// Numbers that _vmHash::doHash expects. The PRF hash of a suite is numbered separately, so
// m_prfHash is translated to one of these two and not passed on directly.
const int kSha256 = 7;
const int kSha384 = 2;

} // namespace

TlsKeyMaterial::TlsKeyMaterial()
{
    // All six parts are marked before any key is copied into them.
    DataBuffer *parts[6] = {&m_clientMacKey, &m_serverMacKey, &m_clientKey, &m_serverKey, &m_clientIv, &m_serverIv};
    for (DataBuffer *p : parts)
        p->setSecure(true);
}

// Wipes the keys on each way out of derive_keys, including the early returns.
TlsKeyMaterial::~TlsKeyMaterial() { clear(); }

// Also run at the start of computeKeyMaterial: the parts are filled by appending, so leftovers
// would end up in front of the new keys.
void TlsKeyMaterial::clear()
{
    DataBuffer *parts[6] = {&m_clientMacKey, &m_serverMacKey, &m_clientKey, &m_serverKey, &m_clientIv, &m_serverIv};
    for (DataBuffer *p : parts)
        p->secureClear();
}

bool TlsHandshakeState::tls1_prf(const unsigned char *secret, unsigned int secretLen, const char *label,
                                 const unsigned char *seed, unsigned int seedLen, unsigned char *out,
                                 unsigned int outLen) const
{
    // From TLS 1.2 on the suite decides the PRF hash; before that it is the fixed MD5 and SHA-1
    // combination. SSL 3.0 has its own functions, and the callers here branch off before reaching
    // this.
    if (m_minorVersion >= 3)
        return tls12_prf(secret, secretLen, label, seed, seedLen, out, outLen);
    return TlsPrf::tls1Prf(secret, secretLen, label, seed, seedLen, out, outLen);
}

bool TlsHandshakeState::tls12_prf(const unsigned char *secret, unsigned int secretLen, const char *label,
                                  const unsigned char *seed, unsigned int seedLen, unsigned char *out,
                                  unsigned int outLen) const
{
    // Reads the hash from m_suite, so the negotiated suite must be set before anything is derived.
    return TlsPrf::tls12Prf(m_suite.m_prfHash, secret, secretLen, label, seed, seedLen, out, outLen);
}

bool TlsHandshakeState::computeSessionHash(bool isClient, DataBuffer &out, LogBase &log)
{
    (void)log;
    // Hashes the transcript as it stands at the moment of the call. For the extended master secret
    // it must therefore end with the ClientKeyExchange, or the two sides get different secrets.
    const unsigned char *t = m_transcript.getData2();
    const unsigned int n = m_transcript.getSize();
    if (m_minorVersion >= 3)
        return _vmHash::doHash(t, n, m_suite.m_prfHash == TlsPrf::kPrfSha384 ? kSha384 : kSha256, out);
    // The SSL 3.0 hash mixes in the master secret, so it needs the full 48 bytes. The role matters
    // only in this version, where it picks the label.
    if (m_minorVersion == 0 && m_masterSecret.getSize() != 48)
        return false;
    unsigned char h[36];
    bool ok = m_minorVersion == 0 ? TlsPrf::ssl3FinishedHash(t, n, isClient ? "CLNT" : "SRVR",
                                                              m_masterSecret.getData2(), h)
                                  : TlsPrf::md5Sha1(t, n, h);
    // 36 bytes are 16 of MD5 followed by 20 of SHA-1. The local copy is wiped whether or not the
    // append succeeded.
    ok = ok && out.append(h, 36);
    DataBuffer::secureZero(h, sizeof(h));
    return ok;
}

bool TlsHandshakeState::computeMasterSecret(LogBase &log)
{
    if (!m_serverHello) {
        log.LogError("Cannot compute master secret without ServerHello.");
        return false;
    }
    if (!m_clientHello) {
        log.LogError("Cannot compute master secret without ClientHello.");
        return false;
    }
    // Both randoms are later read as exactly 32 bytes without another check.
    if (m_clientHello->m_random.getSize() != 32) {
        log.LogError("Failed to get client random data for computing master secret.");
        return false;
    }
    if (m_serverHello->m_random.getSize() != 32) {
        log.LogError("Failed to get server random data for computing master secret.");
        return false;
    }
    // A resumed session brings its master secret along, so there is no pre-master secret to turn
    // into one.
    if (m_sessionReused)
        return true;

    // The first two bytes must repeat the version in the ClientHello, not the negotiated one: a
    // client that offered 3.3 and ended up with 3.1 still sends 3,3.
    if (m_rsaPreMaster) {
        const unsigned char chMajor = m_clientHello->m_majorVersion, chMinor = m_clientHello->m_minorVersion;
        const unsigned char *pre = m_preMasterSecret.getData2();
        if (m_preMasterSecret.getSize() >= 2 && pre[0] == chMajor && pre[1] == chMinor) {
            if (log.m_verboseSsl)
                log.LogInfo("PreMasterSecret version number correctly matches what was in the ClientHello.");
        } else {
            // RFC 5246 section 7.4.7.1: go on with a random pre-master secret so that the
            // handshake fails at the Finished check, not observably here.
            log.LogInfo("PreMasterSecret version number does not match what was in the ClientHello.");
            StringBuffer s;
            s.append("clientHello(");
            s.append((int)chMajor);
            s.appendChar(',');
            s.append((int)chMinor);
            s.append(") != premaster(");
            // The secret may be shorter than two bytes. A missing byte is logged as -1 and not
            // read.
            s.append(m_preMasterSecret.getSize() >= 1 ? (int)pre[0] : -1);
            s.appendChar(',');
            s.append(m_preMasterSecret.getSize() >= 2 ? (int)pre[1] : -1);
            s.appendChar(')');
            log.LogInfo(s.getString());
            // Cleared first so that the two version bytes and the 46 random ones make exactly 48.
            m_preMasterSecret.secureClear();
            m_preMasterSecret.appendChar2(chMajor, chMinor);
            if (!VelmoraRand::randomBytes(46, m_preMasterSecret)) {
                log.LogError("Failed to generate random bytes.");
                m_preMasterSecret.secureClear();
                return false;
            }
            log.LogInfo("Proceeding as described in section 7.4.7.1 of RFC 5256.");
        }
    }

    const unsigned char *cr = m_clientHello->m_random.getData2();
    const unsigned char *sr = m_serverHello->m_random.getData2();
    // Fetched again, because the replacement above may have given the buffer other storage and
    // another length.
    const unsigned char *pre = m_preMasterSecret.getData2();
    const unsigned int preLen = m_preMasterSecret.getSize();
    unsigned char master[48];
    TlsWipeOnExit w(master, sizeof(master));
    bool ok;
    if (m_minorVersion == 0) {
        ok = TlsPrf::ssl3MasterSecret(pre, preLen, cr, sr, master);
    } else if (m_serverHello->m_extendedMasterSecret) {
        DataBuffer sessionHash;
        sessionHash.setSecure(true);
        // The session hash takes the place of the two randoms as the seed. It is computed first,
        // and a failure there skips the PRF.
        ok = computeSessionHash(!m_isServer, sessionHash, log) &&
             tls1_prf(pre, preLen, "extended master secret", sessionHash.getData2(), sessionHash.getSize(), master,
                      48);
        if (log.m_verboseSsl)
            log.LogInfo("Using the extended master secret.");
    } else {
        // Client random first here. The key block below uses the opposite order, and swapping
        // either one would give keys the peer does not have.
        unsigned char seed[64];
        memcpy(seed, cr, 32);
        memcpy(seed + 32, sr, 32);
        ok = tls1_prf(pre, preLen, "master secret", seed, 64, master, 48);
    }
    // Wiped on success and failure alike, so a second call needs a new pre-master secret.
    m_preMasterSecret.secureClear();
    if (!ok) {
        log.LogError("Failed to compute master secret.");
        return false;
    }
    // The append must start from empty: later steps accept a master secret of exactly 48 bytes
    // only.
    m_masterSecret.secureClear();
    return m_masterSecret.append(master, 48);
}

bool TlsHandshakeState::computeKeyMaterial(TlsKeyMaterial &out, LogBase &log)
{
    LogContextExitor ctx(log, "derive_keys");
    // An early failure then leaves the caller with empty parts and no old keys.
    out.clear();
    if (!m_clientHello || m_clientHello->m_random.getSize() != 32) {
        log.LogError("Failed to get client random data for deriving keys.");
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    if (!m_serverHello || m_serverHello->m_random.getSize() != 32) {
        log.LogError("Failed to get server random data for deriving keys.");
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret not set.");
        sendHandshakeAlert(kAlertFatal, kAlertIllegalParameter, log);
        return false;
    }
    const unsigned char *cr = m_clientHello->m_random.getData2();
    const unsigned char *sr = m_serverHello->m_random.getData2();
    const unsigned int macLen = (unsigned int)m_suite.m_macKeyLen;
    const unsigned int keyLen = (unsigned int)m_suite.m_keyLen;
    const unsigned int ivLen = (unsigned int)m_suite.m_fixedIvLen;
    // Both directions need a MAC key, a key and an IV. With lengths 20, 16 and 16 that is 2 * 52 =
    // 104 bytes.
    const unsigned int need = 2 * (macLen + keyLen + ivLen);
    unsigned char block[256];
    TlsWipeOnExit w(block, sizeof(block));
    // Checked before anything is copied, since the loop below takes its pieces from the block
    // without a bounds check of its own.
    if (need > sizeof(block)) {
        log.LogError("Key block too large for the cipher suite.");
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    bool ok;
    if (m_minorVersion == 0) {
        ok = TlsPrf::ssl3KeyBlock(m_masterSecret.getData2(), sr, cr, block, sizeof(block));
    } else {
        // Server random first, the reverse of the master secret seed.
        unsigned char seed[64];
        memcpy(seed, sr, 32);
        memcpy(seed + 32, cr, 32);
        // The whole block is filled even if less is needed. The PRF produces its output front to
        // back, so the extra length does not change the bytes that are used.
        ok = tls1_prf(m_masterSecret.getData2(), 48, "key expansion", seed, 64, block, sizeof(block));
    }
    if (!ok) {
        log.LogError("Failed to compute the key block.");
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    unsigned int at = 0;
    // The order is fixed by the protocol. With lengths 20, 16 and 16 the parts start at 0, 20, 40,
    // 56, 72 and 88.
    DataBuffer *parts[6] = {&out.m_clientMacKey, &out.m_serverMacKey, &out.m_clientKey,
                            &out.m_serverKey,    &out.m_clientIv,     &out.m_serverIv};
    const unsigned int lens[6] = {macLen, macLen, keyLen, keyLen, ivLen, ivLen};
    for (int i = 0; i < 6; ++i) {
        // A length of zero leaves the part empty, as for the MAC keys of an AEAD suite. If an
        // append fails, the parts already filled are wiped so that no half set is returned.
        if (lens[i] && !parts[i]->append(block + at, lens[i])) {
            out.clear();
            return false;
        }
        at += lens[i];
    }
    return true;
}

bool TlsHandshakeState::derive_keys(TlsSecurityParams *pendingOut, TlsSecurityParams *pendingIn, bool isClient,
                                    LogBase &log)
{
    TlsKeyMaterial km;
    if (!computeKeyMaterial(km, log))
        return false;
    if (!pendingOut || !pendingIn) {
        log.LogError("Pending security parameters are missing.");
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    // Each side writes with the keys named after its own role and reads with the other's. A client
    // sends with the client key and receives with the server key; for a server it is the reverse.
    const DataBuffer &outMac = isClient ? km.m_clientMacKey : km.m_serverMacKey;
    const DataBuffer &outKey = isClient ? km.m_clientKey : km.m_serverKey;
    const DataBuffer &outIv = isClient ? km.m_clientIv : km.m_serverIv;
    const DataBuffer &inMac = isClient ? km.m_serverMacKey : km.m_clientMacKey;
    const DataBuffer &inKey = isClient ? km.m_serverKey : km.m_clientKey;
    const DataBuffer &inIv = isClient ? km.m_serverIv : km.m_clientIv;
    bool ok = pendingOut->installKeys(m_suite, outMac.getData2(), outMac.getSize(), outKey.getData2(), outKey.getSize(),
                                      outIv.getData2(), outIv.getSize(), true, log);
    // The call stands to the left of the && so that it runs even when the outgoing keys failed;
    // the result is true only if both worked.
    ok = pendingIn->installKeys(m_suite, inMac.getData2(), inMac.getSize(), inKey.getData2(), inKey.getSize(),
                                inIv.getData2(), inIv.getSize(), false, log) && ok;
    km.clear();
    return ok;
}

unsigned int TlsHandshakeState::verifiedLength(bool whole) const
{
    // A received Finished cannot cover itself. If the transcript is 500 bytes and the mark 484, a
    // message of 16 bytes (4 of header, 12 of data) is left out. A negative mark, or one past the
    // end, selects the whole transcript.
    if (!whole && m_markFinished >= 0 && (unsigned int)m_markFinished <= m_transcript.getSize())
        return (unsigned int)m_markFinished;
    return m_transcript.getSize();
}

bool TlsHandshakeState::calc_verify_sslv3(bool whole, bool isClient, LogBase &log, unsigned char *out,
                                          unsigned int &outLen)
{
    (void)log;
    outLen = 0;
    if (!out || m_masterSecret.getSize() != 48)
        return false;
    // The result is a full 36 bytes, for which out must have room. outLen is meaningful only when
    // the method returns true.
    outLen = 36;
    return TlsPrf::ssl3FinishedHash(m_transcript.getData2(), verifiedLength(whole), isClient ? "CLNT" : "SRVR",
                                    m_masterSecret.getData2(), out);
}

bool TlsHandshakeState::calc_verify_tls1(bool whole, bool isClient, LogBase &log, unsigned char *out,
                                         unsigned int &outLen)
{
    (void)log;
    outLen = 0;
    if (!out || m_masterSecret.getSize() != 48)
        return false;
    unsigned char h[36];
    TlsWipeOnExit w(h, sizeof(h));
    // The 36-byte hash of the transcript becomes the PRF seed; the value sent is only 12 bytes
    // long, whatever the suite.
    TlsPrf::md5Sha1(m_transcript.getData2(), verifiedLength(whole), h);
    outLen = 12;
    return TlsPrf::tls1Prf(m_masterSecret.getData2(), 48, isClient ? "client finished" : "server finished", h, 36,
                           out, 12);
}

bool TlsHandshakeState::calc_verify_tls12(bool whole, bool isClient, LogBase &log, unsigned char *out,
                                          unsigned int &outLen)
{
    (void)log;
    outLen = 0;
    if (!out || m_masterSecret.getSize() != 48)
        return false;
    const bool sha384 = m_suite.m_prfHash == TlsPrf::kPrfSha384;
    // Sized for SHA-384; with SHA-256 only the first 32 bytes are filled and used.
    unsigned char h[48];
    TlsWipeOnExit w(h, sizeof(h));
    _vmHash::doHash(m_transcript.getData2(), verifiedLength(whole), sha384 ? kSha384 : kSha256, h);
    // A suite may set its own length from 1 to 64. Zero or anything outside that range falls back
    // to the usual 12.
    unsigned int n = m_suite.m_verifyDataLen > 0 && m_suite.m_verifyDataLen <= 64 ? (unsigned)m_suite.m_verifyDataLen
                                                                                   : 12;
    outLen = n;
    return TlsPrf::tls12Prf(m_suite.m_prfHash, m_masterSecret.getData2(), 48,
                            isClient ? "client finished" : "server finished", h, sha384 ? 48 : 32, out, n);
}

bool TlsHandshakeState::calc_verify(bool whole, bool isClient, LogBase &log, unsigned char *out, unsigned int &outLen)
{
    LogContextExitor ctx(log, "calc_finished");
    outLen = 0;
    if (!out) {
        sendHandshakeAlert(kAlertFatal, kAlertInternalError, log);
        return false;
    }
    // The version-specific methods repeat this test silently; here a missing secret is also logged
    // and answered with an alert.
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret is not ready.");
        sendHandshakeAlert(kAlertFatal, kAlertIllegalParameter, log);
        return false;
    }
    // Minor 0 is SSL 3.0, 1 and 2 share the MD5 and SHA-1 form, and 3 takes the hash of the suite.
    if (m_minorVersion == 0)
        return calc_verify_sslv3(whole, isClient, log, out, outLen);
    if (m_minorVersion < 3)
        return calc_verify_tls1(whole, isClient, log, out, outLen);
    return calc_verify_tls12(whole, isClient, log, out, outLen);
}

bool TlsHandshakeState::buildFinished(bool isClient, LogBase &log)
{
    unsigned char vd[TlsFinished::kMaxVerifyData];
    TlsWipeOnExit w(vd, sizeof(vd));
    unsigned int n = 0;
    // Covers the whole transcript, so it has to run before this side's own Finished is added to
    // it.
    if (!calc_verify(true, isClient, log, vd, n))
        return false;
    TlsFinished *f = TlsFinished::createNewObject();
    if (!f)
        return false;
    if (!f->setVerifyData(vd, n)) {
        // Nobody else holds the object yet, so dropping this reference is what releases it on
        // failure. On success it passes to the slot through hold.
        f->decRefCount();
        return false;
    }
    hold(isClient ? m_clientFinished : m_serverFinished, f);
    return true;
}

bool TlsHandshakeState::buildFinishedForResume(bool isClient, const DataBuffer &verifyData, LogBase &log)
{
    // Takes the verify data as given and does not compute it. Lengths from 1 to 36 are accepted,
    // 36 being the size of an SSL 3.0 value.
    if (verifyData.getSize() > 36) {
        log.LogError("Verify data too large.");
        return false;
    }
    if (verifyData.getSize() == 0) {
        log.LogError("Verify data is missing.");
        return false;
    }
    TlsFinished *f = TlsFinished::createNewObject();
    if (!f)
        return false;
    f->setVerifyData(verifyData.getData2(), verifyData.getSize());
    hold(isClient ? m_clientFinished : m_serverFinished, f);
    return true;
}

bool TlsHandshakeState::checkPeerFinished(const TlsFinished &received, bool isClient, LogBase &log)
{
    unsigned char vd[TlsFinished::kMaxVerifyData];
    TlsWipeOnExit w(vd, sizeof(vd));
    unsigned int n = 0;
    // Here isClient is the role of the peer that sent the message, not of this side. Passing false
    // for whole stops the hash at the mark set for the peer's Finished.
    if (!calc_verify(false, isClient, log, vd, n))
        return false;
    // The comparison takes the same time wherever the bytes differ, so timing does not show how
    // much of a forged value was right. Both lengths are passed as well, so a shortened value
    // cannot match.
    if (!constantTimeEqual(received.m_verifyData, received.m_verifyDataLen, vd, n)) {
        log.LogError("Finished verify data does not match.");
        return false;
    }
    return true;
}

} // namespace velmora
