// Public-key user authentication (RFC 4252 section 7): the query whether the server takes a
// key, the signature over the session-bound request, and the password that a server asking for
// "publickey,password" wants after the key.
//
// RSA keys are offered as rsa-sha2-512, then rsa-sha2-256 (RFC 8332), then ssh-rsa, each by a
// query, and signed with the first one the server accepts: current OpenSSH refuses ssh-rsa
// (SHA-1) by default. EC keys must be on a curve with an SSH name (nistp256/384/521).
#include "ssh/SshTransport.h"

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/Curve25519.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "ssh/SshAuthShared.h"
#include "pubkey/SshMessage.h"

namespace velmora {

using namespace sshauth;

namespace {

// The "publickey" request up to the blob: with the signature flag, the algorithm and the blob.
void buildPkRequest(const char *user, bool withSig, const char *alg, const DataBuffer &blob, DataBuffer &msg)
{
    // The query and the signed request are both built here and differ only in the flag and, for
    // the latter, in the signature field that the caller appends afterwards.
    beginUserAuthRequest(user, "publickey", msg);
    SshMessage::pack_bool(withSig, msg);
    SshMessage::pack_string(alg, msg);
    SshMessage::pack_db(blob, msg);
}

// The hash of an algorithm name: 1 SHA-1, 7 SHA-256, 2 SHA-384, 3 SHA-512.
int hashOfAlg(const char *alg)
{
    // The result must agree with the algorithm name sent to the server, which picks its own hash
    // from that name. The default of 1 serves "ssh-rsa" and "ssh-dss"; for "ssh-ed25519" the value
    // is not used, since that branch signs the data itself and not a digest.
    const StringBuffer a(alg);
    if (a.equals("rsa-sha2-512") || a.equals("ecdsa-sha2-nistp521"))
        return 3;
    if (a.equals("rsa-sha2-256") || a.equals("ecdsa-sha2-nistp256"))
        return 7;
    if (a.equals("ecdsa-sha2-nistp384"))
        return 2;
    return 1;
}

// The inner signature over data with the key, for the algorithm: r||s (DSA), the PKCS#1 v1.5
// block (RSA), the 64 bytes (Ed25519), or mpint r, mpint s (ECDSA). code receives 2 for a
// signature that cannot be made, 0 for the failures the caller leaves uncoded.
bool signForAlg(_vmPublicKey &key, const char *alg, const DataBuffer &data, DataBuffer &sig, int &code, LogBase &log)
{
    // The form of key that is present selects the branch. code is set to 2 up front, so a branch
    // only has to change it for a failure that should be reported as 0. The caller copies it to
    // failReason when the result is false.
    sig.clear();
    code = 2;
    // 64 bytes hold the longest digest used here, that of SHA-512.
    unsigned char digest[64];
    const int hid = hashOfAlg(alg);
    if (dsa_key *dk = key.getDsaKey_careful()) {
        log.updateLastJsonData("public_key_type", "dsa");
        // DSA is tied to SHA-1 by its SSH algorithm, hence the fixed hash 1 and the 20 bytes of
        // its digest.
        if (!_vmHash::doHash(data.getData2(), data.getSize(), 1, digest) ||
            !_vmDsa::sign_hash_for_ssh(digest, 20, *dk, sig, log)) {
            log.LogError("Failed to create DSA signature.");
            return false;
        }
        log.LogDataUint32("dssSigLen", sig.getSize());
        return true;
    }
    if (rsa_key *rk = key.getRsaKey_careful()) {
        log.updateLastJsonData("public_key_type", "rsa");
        // The same hid picks the digest, its length and the padding. For "rsa-sha2-256" it is 7 in
        // all three places; a mixture would give a block that the server cannot verify.
        if (!_vmHash::doHash(data.getData2(), data.getSize(), hid, digest) ||
            !Rsa2::padAndSignHash(digest, _vmHash::hashLen(hid), 1, hid, 0, *rk, 1, true, sig, log)) {
            log.LogError("Failed to create RSA signature.");
            return false;
        }
        log.LogDataUint32("rsaSigLen", sig.getSize());
        return true;
    }
    if (_vmEd25519 *ed = key.getEd25519Key_careful()) {
        log.updateLastJsonData("public_key_type", "ed25519");
        // Data of up to 336 bytes is accepted (336 + 64 = 400) and 337 is refused. For a given key
        // the user name is the part of the data that varies most, which explains the log text.
        if (data.getSize() + 64 > 400) {
            log.LogError("username too long.");
            code = 0;
            return false;
        }
        // Both halves must be exactly 32 bytes, as the two copies below read that many from each
        // and together fill the 64-byte key: private part first, public part second.
        if (ed->privateKey.getSize() != 32 || ed->publicKey.getSize() != 32) {
            log.LogError("Not an Ed25519 private key.");
            return false;
        }
        unsigned char sk[64];
        memcpy(sk, ed->privateKey.getData2(), 32);
        memcpy(sk + 32, ed->publicKey.getData2(), 32);
        unsigned char out[64];
        const bool ok = _vmSignEd25519::signDetached(out, data.getData2(), data.getSize(), sk);
        memset(sk, 0, sizeof sk);
        if (!ok) {
            log.LogError("Failed to create Ed25519 signature.");
            return false;
        }
        return sig.append(out, 64);
    }
    if (_vmEccKey *ek = key.getEccKey_careful()) {
        log.updateLastJsonData("public_key_type", alg);
        _vmPrngR250 prng;
        if (!_vmHash::doHash(data.getData2(), data.getSize(), hid, digest) ||
            !ek->eccSignHash_forSsh(digest, _vmHash::hashLen(hid), prng, sig, log)) {
            log.LogError("Failed to create ECDSA signature.");
            return false;
        }
        return true;
    }
    code = 0;
    return false;
}

} // namespace

// Logs in with a key: offer it by query, sign the request, and go on to the password if the server
// wants one. failReason is 1 for a failed send or read, 2 for an unusable key, 3 if the server
// does not take public keys, 4 for an unexpected reply and 5 for a refusal. A signing failure
// passes on the code of signForAlg, which can be 0.
bool SshTransport::sshAuthenticatePk(XString &user, const char *password, _vmPublicKey &key, int &failReason,
                                     SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshAuthenticatePk");
    failReason = 0;
    {
        // The fingerprint is for the log alone; if it cannot be computed the login still goes on.
        StringBuffer fp;
        if (key.calc_fingerprint(fp, log))
            log.LogDataSb("keyFingerprint", fp);
    }
    if (!requestUserAuthService(sp, log)) {
        failReason = 1;
        return false;
    }

    // The algorithms to offer, in order.
    ExtPtrArraySb algs;
    algs.setOwnsObjects(true);
    if (key.isDsa()) {
        log.LogInfo("Using a DSA key.");
        algs.appendString("ssh-dss");
    } else if (key.isRsa()) {
        log.LogInfo("Using an RSA key.");
        algs.appendString("rsa-sha2-512");
        algs.appendString("rsa-sha2-256");
        algs.appendString("ssh-rsa");
    } else if (key.isEd25519()) {
        log.LogInfo("Using an Ed25519 key.");
        algs.appendString("ssh-ed25519");
    } else if (_vmEccKey *ek = key.getEccKey_careful()) {
        // The algorithm name is built from the curve's SSH name, for example "ecdsa-sha2-" plus
        // "nistp256". Without such a name there is nothing to offer to the server.
        const char *curve = ek->m_curve.sshCurveName();
        if (!curve) {
            log.LogError("The key's curve has no SSH name.");
            failReason = 2;
            return false;
        }
        StringBuffer name("ecdsa-sha2-");
        name.append(curve);
        StringBuffer info("Using an ");
        info.append(name);
        info.append(" key.");
        log.LogInfo(info.getString());
        algs.appendString(name.getString());
    } else {
        log.LogError("Must be a DSA or RSA key.");
        failReason = 2;
        return false;
    }
    // The queries need just the public half, so without this check a public key could be accepted
    // by the server and fail only at the signing step.
    if (!key.isPrivateKey()) {
        log.LogError("The key is not a private key.");
        failReason = 2;
        return false;
    }

    DataBuffer blob;
    if (!SshMessage::keyToPuttyPublicKeyBlob(key, blob, log)) {
        log.LogError("Failed to get public key blob.");
        failReason = 2;
        return false;
    }
    log.LogDataQP2("dbPkBlob_qp", blob.getData2(), blob.getSize());

    // Step 3 and 4: the query, algorithm by algorithm, until the server accepts one.
    const char *alg = nullptr;
    // Each refusal that still lists publickey moves on to the next name. An RSA key on a server
    // that takes only "ssh-rsa" thus needs three queries, while the other key types have a single
    // name to try.
    for (int i = 0; i < algs.getSize() && !alg; ++i) {
        DataBuffer q;
        buildPkRequest(user.getUtf8(), false, algs.strAt(i), blob, q);
        if (!sendMessage("USERAUTH_REQUEST (publickey)", nullptr, q, sp, log)) {
            log.LogError("Error sending public-key check");
            failReason = 1;
            return false;
        }
        log.LogInfo("Sent public-key request.");
        log.LogData("algorithm", algs.strAt(i));
        SshReadParams rp;
        if (!readReply(*this, rp, "Error reading public key auth response.", sp, log)) {
            failReason = 1;
            return false;
        }
        if (rp.m_msgType == kUserAuth60) {
            log.LogInfo("OK to proceed with publickey authentication.");
            // alg points into a string owned by algs, so algs must stay alive and unchanged until
            // the signed request has been built.
            alg = algs.strAt(i);
            break;
        }
        if (rp.m_msgType != kUserAuthFailure) {
            log.LogError("Unable to proceed with publickey authentication.");
            failReason = 4;
            recordFailure(log, "Publickey authentication not supported by the server");
            return false;
        }
        bool partial = false;
        StringBuffer list;
        if (!logFailureList(*this, rp.m_dbReturnPayload, "PartialSuccess3", list, partial, log)) {
            failReason = 3;
            recordFailure(log, "Publickey authentication not supported by the server");
            return false;
        }
        // Once publickey is gone from the list, other algorithm names for the same key have no
        // chance, so the loop gives up instead of trying them.
        if (!list.containsSubstringNoCase("publickey")) {
            log.LogError("Authentication failed or partial success. (3)");
            failReason = 3;
            recordFailure(log, "Publickey authentication not supported by the server");
            return false;
        }
    }
    if (!alg) {
        // No query was accepted, yet the server still lists publickey: the signed request goes
        // out with the first algorithm, and the server's answer to it decides.
        log.LogInfo("Proceeding with publickey authentication...");
        alg = algs.strAt(0);
    }

    // Step 5: the signed data (RFC 4252 section 7).
    DataBuffer toSign;
    toSign.m_secure = true;
    // The session id comes first and ties the signature to this connection: the same signature
    // does not verify in another session.
    SshMessage::pack_db(m_sessionId, toSign);
    DataBuffer req;
    // The request is built once and used twice: its bytes are signed here and then sent with the
    // signature appended. A field added or changed in req between signing and sending would make
    // the server's check fail.
    buildPkRequest(user.getUtf8(), true, alg, blob, req);
    toSign.append(req);
    DataBuffer inner;
    int code = 2;
    const bool signedOk = signForAlg(key, alg, toSign, inner, code, log);
    toSign.secureClear();
    if (!signedOk) {
        failReason = code;
        return false;
    }
    DataBuffer sigBlob;
    // The signature field is itself a packed pair, the algorithm name and the raw signature,
    // wrapped as one string. The name must be the one already given in the request.
    SshMessage::pack_string(alg, sigBlob);
    SshMessage::pack_db(inner, sigBlob);
    SshMessage::pack_db(sigBlob, req);

    // Step 6.
    if (!sendMessage("USERAUTH_REQUEST (publickey)", nullptr, req, sp, log)) {
        log.LogError("Error sending public-key with signature");
        failReason = 1;
        return false;
    }
    log.LogInfo("Sent public-key request with signature.");
    SshReadParams rp;
    SshNameList methods;
    bool partial = false;
    StringBuffer list;
    for (;;) {
        setDefaultSshReadParamsTimeouts(rp);
        // rp is reused on each pass, so its timeouts and start tick are reset before every read.
        // This loop does not use readReply because a late SERVICE_ACCEPT has to be skipped without
        // ending the login.
        rp.m_startTick = 0;
        if (!readExpectedMessage(rp, true, sp, log)) {
            log.LogError("Error reading final public key auth response.");
            failReason = 1;
            return false;
        }
        if (rp.m_msgType == kServiceAccept) {
            log.LogInfo("Received unexpected SERVICE_ACCEPT.");
            continue;
        }
        if (rp.m_msgType == kUserAuthSuccess) {
            log.LogInfo("Public-key authentication succeeded.");
            recordSuccess(log, "Key is correct");
            startDelayedCompression(log);
            return true;
        }
        if (rp.m_msgType == kUserAuthFailure) {
            // The first parse separates an unreadable message, reported as reason 4, from a real
            // refusal. The call to logFailureList then parses it again to log it and to fill list,
            // which the password step below relies on.
            if (!SshTransport::parseUserAuthFailMsg(rp.m_dbReturnPayload, methods, partial, log)) {
                log.LogError("Failed to parse user auth failure message.");
                failReason = 4;
                recordFailure(log, "Protocol error");
                return false;
            }
            log.LogError("Authentication failed or partial success. (4)");
            logFailureList(*this, rp.m_dbReturnPayload, "PartialSuccess4", list, partial, log);
            break;
        }
        char nb[16];
        log.LogError("Publickey authentication failed.");
        log.LogData("msgType", msgTypeName((int)rp.m_msgType, nb, sizeof nb));
        failReason = 4;
        recordFailure(log, "Protocol error");
        return false;
    }

    // Step 7: the password after the key.
    bool proceed = partial;
    // Partial success means that the key was accepted but another method is required. With this
    // option the password is tried even after the key was refused.
    if (!partial && log.m_uncommonOptions.containsSubstringNoCase("PubkeyOrPassword")) {
        log.LogInfo("publickey not accepted, but continuing to authenticate the password...");
        proceed = true;
    }
    // Three things are needed to go on: leave to proceed, a password from the caller, and a server
    // that lists "password". If the server lists only "keyboard-interactive" after accepting the
    // key, the login ends here with reason 5.
    if (!proceed || !password || !list.containsSubstringNoCase("password")) {
        log.LogError("Publickey authentication failed..");
        failReason = 5;
        recordFailure(log, "Key or username is incorrect");
        return false;
    }
    log.updateLastJsonData("partialAuthResult", partial ? "publickey success. continue to authenticate with password..."
                                                        : "publickey failed. continue to authenticate with password...");
    log.LogInfo("Continuing to authenticate with the password...");
    // The password is sent as it stands in the plain form; text shaped like "|old|new|" is not
    // split on this path.
    if (!sendPasswordRequest(*this, user.getUtf8(), password, nullptr, nullptr, sp, log)) {
        log.LogError("Error sending login/password");
        failReason = 1;
        return false;
    }
    log.LogInfo("Sent login/password");
    SshReadParams rp2;
    if (!readReply(*this, rp2, "Error reading PWPK user auth response.", sp, log)) {
        failReason = 1;
        return false;
    }
    if (rp2.m_msgType == kUserAuthSuccess) {
        log.LogInfo("Password authentication successful..");
        recordSuccess(log, "Key and password are both correct");
        startDelayedCompression(log);
        return true;
    }
    if (rp2.m_msgType == kUserAuthFailure) {
        log.LogError("Received SSH2_MSG_USERAUTH_FAILURE response.");
        // A failure with partial success means that yet another method is wanted: the user is
        // not authenticated.
        logUserAuthFailure(rp2.m_dbReturnPayload, log);
        failReason = 5;
        recordFailure(log, "Password is incorrect");
        return false;
    }
    // Any reply other than success or failure ends here as a protocol error, a password change
    // request included.
    log.LogError("Password authentication failed.");
    failReason = 4;
    recordFailure(log, "Protocol error");
    return false;
}

} // namespace velmora
