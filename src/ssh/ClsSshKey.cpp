#include "ssh/ClsSshKey.h"

#include <string.h>

#include <new>

#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/Random.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "pkcs/ClsMethodFrame.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/PuttyKeyFile.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

const char *const kPuttyTag = "PuTTY-User-Key-File";
const char *const kNeedPassword = "A password is required for encryption.";
const unsigned kBase64LineLen = 64;

// The bytes that hold numBits bits (numBits > 0), rounded up without the overflow that
// numBits + 7 gives near INT_MAX; the generators then refuse a count outside their range.
int bytesForBits(int numBits) { return numBits / 8 + (numBits % 8 != 0 ? 1 : 0); }

// LF line ends as CR LF (CR LF already there stays as it is).
void lfToCrlf(const StringBuffer &in, StringBuffer &out)
{
    const char *p = in.getString();
    for (unsigned i = 0; i < in.getSize(); ++i) {
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) out.appendChar('\r');
        out.appendChar(p[i]);
    }
}

// The comment a PuTTY file gets when the object has none: "<kind>-key-YYYYMMDD" (UTC).
void madePuttyComment(_vmPublicKey &key, XString &out)
{
    const char *kind = key.isRsa() ? "rsa" : key.isEd25519() ? "ed25519" : key.isEcc() ? "ecdsa" : "dss";
    VelmoraSysTime now;
    now.getCurrentGmt();
    StringBuffer stamp;
    now.getAsnUtcDateTime(stamp);
    StringBuffer c;
    c.append3(kind, "-key-", "");
    c.appendN(stamp.getString(), stamp.getSize() < 8 ? stamp.getSize() : 8);
    out.setFromUtf8(c.getString());
}

// The bytes inside the first "OPENSSH PRIVATE KEY" armour of the text; false when there is
// none or its base64 does not decode.
bool openSshV1Bytes(XString &text, DataBuffer &out)
{
    static const char *const kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const char *t = text.getUtf8();
    const char *b = strstr(t, kBegin);
    if (!b) return false;
    b += strlen(kBegin);
    const char *e = strstr(b, "-----END OPENSSH PRIVATE KEY-----");
    if (!e) return false;
    return ContentCoding::decodeBase64ToDb(b, (unsigned)(e - b), out) && out.getSize() != 0;
}

// The upper-case method frame with a message of its own in place of "Failed.".
template <class Work>
bool frameWithFailText(ClsSshKey &obj, const char *name, const char *failText, Work work)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    const bool ok = work(obj.mlog());
    if (ok) obj.logSuccessFailure(true);
    else obj.mlog().LogError(failText);
    return ok;
}

} // namespace

ClsSshKey::ClsSshKey() { setClsObjType(kClsSshKey); }

ClsSshKey::~ClsSshKey()
{
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_comment.secureClear();
    m_key.clearPublicKey();
}

ClsSshKey *ClsSshKey::createNewCls() { return new (std::nothrow) ClsSshKey(); }

// ============================================================================ properties

void ClsSshKey::get_Comment(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_comment);
}

void ClsSshKey::put_Comment(XString &text)
{
    CritSecExitor cs(this);
    m_comment.copyFromX(text);
}

void ClsSshKey::password(XString &out, LogBase &log)
{
    out.setSecureX(true);
    out.clear();
    if (!m_password.isEmpty()) m_password.getSecStringX(m_passwordKey, out, log);
}

void ClsSshKey::get_Password(XString &out)
{
    CritSecExitor cs(this);
    LogNull quiet;
    password(out, quiet);
}

void ClsSshKey::put_Password(XString &text)
{
    CritSecExitor cs(this);
    text.setSecureX(true);
    LogNull quiet;
    m_password.setSecString(m_passwordKey, text.getUtf8(), quiet);
}

void ClsSshKey::get_KeyType(XString &out)
{
    CritSecExitor cs(this);
    const char *t = m_key.isRsa() ? "rsa" : m_key.isEcc() ? "ecdsa" : m_key.isEd25519() ? "ed25519" : m_key.isDsa() ? "dsa" : "none";
    out.setFromUtf8(t);
}

bool ClsSshKey::requirePrivateKey(LogBase &log)
{
    if (get_IsPrivateKey())
        return true;
    XString type;
    get_KeyType(type);
    if (type.equalsUtf8("none") || type.isEmpty())
        log.LogError("The SSH key object did not contain a loaded private key.");
    else
        log.LogError("Requires a private key, not a public key.");
    return false;
}

bool ClsSshKey::get_IsPrivateKey()
{
    CritSecExitor cs(this);
    return !m_key.isEmpty() && m_key.isPrivateKey();
}

bool ClsSshKey::get_IsRsaKey()
{
    CritSecExitor cs(this);
    return m_key.isRsa();
}

bool ClsSshKey::get_IsDsaKey()
{
    CritSecExitor cs(this);
    return m_key.isDsa();
}

// ============================================================================ generators

bool ClsSshKey::GenerateRsaKey(int numBits, int exponent)
{
    return clsMethod(*this, "GenerateRsaKey", [&](LogBase &log) {
        log.LogDataLong("numBits", numBits);
        log.LogDataLong("e", exponent);
        m_key.clearPublicKey();
        // Every key gets 65537: small exponents such as 3 invite the attacks on low-exponent
        // RSA, and SSH tools expect 65537.
        if (numBits <= 0 || !m_key.initNewKey(_vmPublicKey::kRsa) ||
            !Rsa2::make_key(bytesForBits(numBits), 65537, *m_key.getRsaKey_careful(), log)) {
            if (numBits <= 0) log.LogError("invalid modulus size");
            return failedRead(false);
        }
        return true;
    });
}

bool ClsSshKey::GenerateDsaKey(int numBits)
{
    return clsMethod(*this, "GenerateDsaKey", [&](LogBase &log) {
        log.LogDataLong("numBits", numBits);
        m_key.clearPublicKey();
        if (numBits <= 0 || !m_key.initNewKey(_vmPublicKey::kDsa) ||
            !_vmDsa::make_key(20, bytesForBits(numBits), *m_key.getDsaKey_careful(), log)) {
            if (numBits <= 0) log.LogError("Invalid group size / modulus size");
            return failedRead(false);
        }
        return true;
    });
}

bool ClsSshKey::GenerateEcdsaKey(XString &curveName)
{
    return frameWithFailText(*this, "GenerateEcdsaKey", "Failed to generate new ECDSA key.", [&](LogBase &log) {
        log.LogDataX("curveName", curveName);
        m_key.clearPublicKey();
        StringBuffer name;
        name.append(curveName.getUtf8());
        name.trim2();
        _vmPrngR250 prng;
        if (!m_key.initNewKey(_vmPublicKey::kEcc) || !m_key.getEccKey_careful()->generateNewKey(name, prng, log))
            return failedRead(false);
        return true;
    });
}

bool ClsSshKey::GenerateEd25519Key()
{
    return clsMethod(*this, "GenerateEd25519Key", [&](LogBase &log) {
        m_key.clearPublicKey();
        DataBuffer seed;
        seed.m_secure = true;
        if (!VelmoraRand::randomBytes(32, seed) || seed.getSize() != 32) {
            log.LogError("Failed to generate 32 random bytes!");
            return false;
        }
        if (!m_key.initNewKey(_vmPublicKey::kEd25519) ||
            !m_key.getEd25519Key_careful()->setPrivateSeed(seed.getData2(), false, log))
            return failedRead(false);
        return true;
    });
}

bool ClsSshKey::GenFingerprint(XString &out)
{
    out.clear();
    return clsMethod(*this, "GenFingerprint", [&](LogBase &log) {
        if (m_key.isEmpty()) {
            log.LogError("No key is loaded.");
            return false;
        }
        // The text ssh-keygen -l -E md5 gives, and the one the SSH and SFTP objects give for a
        // host key: type, size in bits, MD5 of the SSH public key blob. A curve without an SSH
        // name has no blob; the key holder names it as PuTTY does.
        DataBuffer blob;
        StringBuffer type, fp, sha;
        LogNull quiet;
        const bool ok = publicBlob(blob, type, quiet)
                            ? SshTransport::fingerprintTexts(blob, type.getString(), m_key.getBitLength(), fp, sha)
                            : m_key.calc_fingerprint(fp, log);
        if (!ok) {
            log.LogError("Failed to compute the fingerprint.");
            return false;
        }
        return out.setFromUtf8(fp.getString());
    });
}

// ============================================================================ XML

bool ClsSshKey::ToXml(XString &out)
{
    out.clear();
    return clsMethod(*this, "ToXml", [&](LogBase &log) {
        StringBuffer xml;
        xml.setSecureBuf(true);
        if (m_key.isEmpty()) {
            log.LogError("No key is loaded.");
            return false;
        }
        const bool ok = m_key.isPrivateKey() ? m_key.toPrivKeyXml(xml, log) : m_key.toPubKeyXml(xml, log);
        if (ok) out.setSecureX(m_key.isPrivateKey());
        return ok && out.setFromUtf8(xml.getString());
    });
}

bool ClsSshKey::FromXml(XString &text)
{
    return clsMethod(*this, "FromXml", [&](LogBase &log) {
        text.setSecureX(true);
        if (text.containsSubstringUtf8(kPuttyTag)) return readPutty(text, log);
        XString pw;
        password(pw, log);
        const bool wantPrivate = text.containsSubstringUtf8("PRIVATE KEY") || text.containsSubstringNoCaseUtf8("KeyValue");
        if (!m_key.loadAnyStringPw(wantPrivate, text, pw, log)) return failedRead(false);
        return true;
    });
}

// ============================================================================ PuTTY

bool ClsSshKey::fromPuttyPrivateKey(XString &text, XString &password, _vmPublicKey &key, XString &comment,
                                    LogBase &log)
{
    LogContextExitor ctx(log, "fromPuttyPrivateKey");
    return PuttyKeyFile::fromPuttyPrivateKey(text, password, key, comment, log);
}

bool ClsSshKey::readPutty(XString &text, LogBase &log)
{
    XString pw;
    password(pw, log);
    XString comment;
    if (!fromPuttyPrivateKey(text, pw, m_key, comment, log)) return failedRead(true);
    m_comment.copyFromX(comment);
    return true;
}

bool ClsSshKey::privateWriterStart(bool encrypt, const char *notPrivate, XString &pw, LogBase &log)
{
    if (m_key.isEmpty() || !m_key.isPrivateKey()) {
        log.LogError(notPrivate);
        return false;
    }
    pw.setSecureX(true);
    pw.clear();
    if (!encrypt) return true;
    password(pw, log);
    if (pw.isEmpty()) {
        // Encryption under an empty password would only look like protection.
        log.LogError(kNeedPassword);
        return false;
    }
    return true;
}

bool ClsSshKey::ToPuttyPrivateKey(bool encrypt, XString &out)
{
    out.setSecureX(true);
    out.clear();
    return clsMethod(*this, "ToPuttyPrivateKey", [&](LogBase &log) {
        XString pw;
        if (!privateWriterStart(encrypt, "Must be a private key.", pw, log)) return false;
        // The made comment names the file only; the object's comment stays empty.
        XString comment;
        comment.copyFromX(m_comment);
        if (comment.isEmpty()) madePuttyComment(m_key, comment);
        StringBuffer lf, crlf;
        lf.setSecureBuf(true);
        crlf.setSecureBuf(true);
        if (!PuttyKeyFile::toPuttyPrivateKey(m_key, 2, pw, comment, lf, log)) return false;
        lfToCrlf(lf, crlf);
        return out.setFromUtf8(crlf.getString());
    });
}

bool ClsSshKey::FromPuttyPrivateKey(XString &text)
{
    return clsMethod(*this, "FromPuttyPrivateKey", [&](LogBase &log) {
        text.setSecureX(true);
        m_key.clearPublicKey();
        m_comment.clear();
        if (text.containsSubstringUtf8(kPuttyTag) || !text.containsSubstringUtf8("BEGIN")) return readPutty(text, log);
        return fromOpenSshPrivateKey(text, log);
    });
}

// ============================================================================ OpenSSH private keys

bool ClsSshKey::ToOpenSshPrivateKey(bool encrypt, XString &out)
{
    out.setSecureX(true);
    out.clear();
    return clsMethod(*this, "ToOpenSshPrivateKey", [&](LogBase &log) {
        XString pw;
        if (!privateWriterStart(encrypt, "This is a public key.  A private key is required.", pw, log)) return false;
        StringBuffer pem;
        pem.setSecureBuf(true);
        if (m_key.isEd25519()) {
            // The envelope carries the comment; its armour has LF line ends, the only form
            // ssh-keygen reads.
            m_key.m_keyComment.setString(m_comment.getUtf8());
            StringBuffer cipher;
            cipher.append(encrypt ? "aes256-ctr" : "none");
            if (!m_key.toOpenSshPrivateKeyPem(pem, cipher, pw, log)) {
                log.LogError("failed to serialize to OpenSSH v1 key format.");
                return false;
            }
        } else if (encrypt) {
            const char *cipher = log.m_uncommonOptions.containsSubstringNoCase("DES-EDE3-CBC") ? "DES-EDE3-CBC" : "AES-128-CBC";
            if (!m_key.toTraditionalEncryptedPem(cipher, pw, pem, log)) return false;
        } else if (!m_key.toPrivateKeyPem(true, pem, log)) {
            return false;
        }
        return out.setFromUtf8(pem.getString());
    });
}

bool ClsSshKey::FromOpenSshPrivateKey(XString &text)
{
    return clsMethod(*this, "FromOpenSshPrivateKey", [&](LogBase &log) { return fromOpenSshPrivateKey(text, log); });
}

bool ClsSshKey::fromOpenSshPrivateKey(XString &text, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "fromOpenSshPrivateKey");
    text.setSecureX(true);
    if (text.containsSubstringUtf8(kPuttyTag)) return readPutty(text, log);
    m_key.clearPublicKey();
    m_comment.clear();
    if (text.containsSubstringUtf8("PUBLIC KEY")) {
        log.LogError("This is actually a public key and not a private key.");
        return false;
    }
    if (!text.containsSubstringUtf8("BEGIN")) {
        // Key text is never taken as a file path; LoadText reads a file.
        log.LogError("Did not find the word BEGIN in the private key content.");
        return false;
    }
    XString pw;
    password(pw, log);
    DataBuffer v1;
    v1.m_secure = true;
    bool ok;
    if (openSshV1Bytes(text, v1)) {
        // Read by the key holder itself, which keeps the envelope's comment.
        ok = m_key.loadOpenSshKeyV1(v1, pw, log);
    } else {
        ok = m_key.loadPem2(true, pw, text, log);
    }
    if (!ok || m_key.isEmpty() || !m_key.isPrivateKey()) {
        log.LogError(pw.isEmpty() ? "Did you forget to set the Password property on this SshKey object prior to "
                                    "loading this private key?"
                                  : "Check the password, it may be incorrect.");
        return failedRead(true);
    }
    // openssh-key-v1 carries a comment; traditional PEM has none.
    m_comment.setFromUtf8(m_key.m_keyComment.getString());
    return true;
}

// ============================================================================ public keys

bool ClsSshKey::publicBlob(DataBuffer &blob, StringBuffer &type, LogBase &log)
{
    if (m_key.isEmpty()) {
        log.LogError("No key is loaded.");
        return false;
    }
    if (!SshMessage::keyToPuttyPublicKeyBlob(m_key, blob, log)) return false;
    unsigned pos = 0;
    return SshMessage::parseString(blob, pos, type);
}

bool ClsSshKey::ToOpenSshPublicKey(XString &out)
{
    out.clear();
    return clsMethod(*this, "ToOpenSshPublicKey", [&](LogBase &log) {
        DataBuffer blob;
        StringBuffer type, line;
        if (!publicBlob(blob, type, log)) return false;
        line.append(type);
        line.appendChar(' ');
        ContentCoding::encodeBase64_noCrLf(blob.getData2(), blob.getSize(), line);
        line.appendChar(' ');
        line.append(m_comment.getUtf8());
        return out.setFromUtf8(line.getString());
    });
}

bool ClsSshKey::ToRfc4716PublicKey(XString &out)
{
    out.clear();
    return clsMethod(*this, "ToRfc4716PublicKey", [&](LogBase &log) {
        DataBuffer blob;
        StringBuffer type, text;
        if (!publicBlob(blob, type, log)) return false;
        text.append("---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"");
        text.append(m_comment.getUtf8());
        text.append("\"\r\n");
        // Lines of 64 characters, each ended by CR LF (a blob of a multiple of 48 bytes ends
        // in an empty line, which readers skip).
        ContentCoding coder;
        coder.setLineLength(kBase64LineLen);
        coder.encodeBase64(blob.getData2(), blob.getSize(), text);
        text.append("---- END SSH2 PUBLIC KEY ----\r\n");
        return out.setFromUtf8(text.getString());
    });
}

bool ClsSshKey::FromOpenSshPublicKey(XString &text)
{
    return clsMethod(*this, "FromOpenSshPublicKey", [&](LogBase &log) { return fromOpenSshPublicKey(text, log); });
}

bool ClsSshKey::fromOpenSshPublicKey(XString &text, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "fromOpenSshPublicKey");
    if (text.containsSubstringUtf8(kPuttyTag)) return readPutty(text, log);
    m_comment.clear();
    XString comment;
    if (!m_key.loadOpenSshPublicKey(text, comment, log)) return failedRead(true);
    m_comment.copyFromX(comment);
    return true;
}

bool ClsSshKey::FromRfc4716PublicKey(XString &text)
{
    return clsMethod(*this, "FromRfc4716PublicKey", [&](LogBase &log) { return fromRfc4716PublicKey(text, log); });
}

bool ClsSshKey::fromRfc4716PublicKey(XString &text, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "fromRfc4716PublicKey");
    if (text.containsSubstringUtf8(kPuttyTag)) return readPutty(text, log);
    m_comment.clear();
    XString comment;
    bool ok;
    if (text.containsSubstringNoCaseUtf8("---- BEGIN")) ok = m_key.loadRfc4716PublicKey(text, comment, log);
    else ok = m_key.loadAnyString(false, text, log) && blobReadsBack(log);
    if (!ok || m_key.isEmpty()) return failedRead(true);
    m_comment.copyFromX(comment);
    return true;
}

bool ClsSshKey::blobReadsBack(LogBase &log)
{
    DataBuffer blob;
    StringBuffer type;
    _vmPublicKey check;
    if (publicBlob(blob, type, log) && check.loadSshPublicKeyBlob(blob, log)) return true;
    log.LogError("The key is not one that an SSH public key blob can carry.");
    return false;
}

// ============================================================================ files and copies

bool ClsSshKey::LoadText(XString &path, XString &out)
{
    out.clear();
    return clsMethod(*this, "LoadText", [&](LogBase &log) {
        log.LogDataX("path", path);
        return out.readFile(path.getUtf8(), "ansi", &log);
    });
}

bool ClsSshKey::SaveText(XString &text, XString &path)
{
    return clsMethod(*this, "SaveText", [&](LogBase &log) {
        log.LogDataX("path", path);
        if (!text.saveToFile2(path.getUtf8(), nullptr, false)) {
            log.LogError("Failed to write the file.");
            return false;
        }
        return true;
    });
}

bool ClsSshKey::toKey(_vmPublicKey &dest, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_key.isEmpty()) {
        log.LogError("No key is loaded.");
        return false;
    }
    m_key.m_keyComment.setString(m_comment.getUtf8());
    return dest.copyFromPubKey(m_key, log);
}

bool ClsSshKey::hasPublicKeyLoaded()
{
    CritSecExitor cs(this);
    return !m_key.isEmpty();
}

bool ClsSshKey::failedRead(bool clearComment)
{
    m_key.clearPublicKey();
    if (clearComment) m_comment.clear();
    return false;
}

} // namespace velmora
