// The certificate object's exports (DER, PEM, XML, PkiPath, files, PFX) and its private key:
// whether there is one, exporting it and the public key as key objects, attaching a key, and
// checking that a key belongs to the certificate (see ClsCert.h).
//
// The key lives in the held Certificate, so clones that share the certificate see a key set
// here. A key kept by a certificate store is touched only when AvoidWindowsPkAccess is off.
#include <new>

#include "api/ClsBinData.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsMethodFrame.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/ClsPrivateKey.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pubkey/PublicKey.h"

namespace velmora {

namespace {

// Whether the certificate's public-key DER equals one of the key's two public-key DER forms.
// False in ok when a form cannot be made.
bool certKeyEquals(Certificate &cert, _vmPublicKey &key, bool &ok, LogBase &log)
{
    // The outcome has two parts, the return value and ok. False with ok true is a real mismatch;
    // false with ok false means that a DER form could not be made and nothing was decided. Callers
    // choose their message, and setPrivateKey its next step, from that difference.
    ok = false;
    DataBuffer certDer;
    if (!cert.getPublicKeyAsDER(certDer, log))
        return false;
    DataBuffer der;
    // The bool picks which of the key's two public-key encodings is made. The certificate gives a
    // single DER, so a key counts as equal when either encoding has the same bytes.
    if (!key.toPubKeyDer(true, der, log))
        return false;
    ok = true;
    if (der.equals(certDer))
        return true;
    // Emptied before reuse, so that the comparison below sees the second form alone.
    der.clear();
    if (!key.toPubKeyDer(false, der, log)) {
        // ok was set after the first form, so it is taken back here: one form that differs proves
        // nothing while the other cannot be had.
        ok = false;
        return false;
    }
    return der.equals(certDer);
}

// The PEM armour around the 64-column base64 of a certificate.
bool pemOf(Certificate &cert, StringBuffer &pem, LogBase &log)
{
    StringBuffer b64;
    if (!cert.getEncodedCertForPem(b64, log))
        return false;
    pem.append("-----BEGIN CERTIFICATE-----\r\n");
    // A line break at the end of the base64 is taken off, since the END line brings its own. Text
    // ending in "AB==\r\n" and text ending in "AB==" thus give the same PEM, with no empty line
    // before the END line.
    if (b64.endsWith("\r\n"))
        b64.shorten(2);
    pem.append(b64);
    pem.append("\r\n-----END CERTIFICATE-----\r\n");
    return true;
}

} // namespace

// ---------------------------------------------------------------- certificate exports

bool ClsCert::exportCertDer(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return false;
    // Success is measured by growth, and out is not cleared here. A buffer that held 10 bytes and
    // then holds 910 succeeds; one still at 10 fails. A caller that wants the certificate alone
    // must pass an empty buffer.
    unsigned before = out.getSize();
    cert->getDEREncodedCert(out);
    return out.getSize() > before;
}

bool ClsCert::ExportCertDer(DataBuffer &out)
{
    return clsMethod(*this, "ExportCertDer", [&](LogBase &log) {
        // exportCertDer does not empty its buffer, so the caller's old bytes are dropped first.
        out.clear();
        return exportCertDer(out, log);
    });
}

bool ClsCert::ExportCertDerBd(ClsBinData &bd)
{
    return clsMethod(*this, "ExportCertDerBd", [&](LogBase &log) {
        // exportCertDer writes straight into the buffer inside bd, so bd stays locked until the
        // lambda returns.
        CritSecExitor bdLock(&bd);
        if (!exportCertDer(bd.bytes(), log))
            return false;
        checkPropagateSmartCardPin(log);
        return true;
    });
}

bool ClsCert::ExportCertDerFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertDERFile");
    DataBuffer der;
    // The order of the two calls keeps the file untouched when there is no certificate or no DER.
    return exportCertDer(der, mlog()) && der.saveToFileUtf8(path.getUtf8(), &mlog());
}

bool ClsCert::SaveToFile(XString &path)
{
    return clsMethod(*this, "SaveToFile", [&](LogBase &log) {
        Certificate *cert = certOrComplain(log);
        return cert && cert->saveCert(path, log);
    });
}

// Common body of the text exports: lock, log context, cleared output, then get fills a local
// buffer. get is a plain function pointer, so only functions and lambdas without captures fit;
// whatever an export needs has to come through the three arguments.
bool ClsCert::textExport(const char *name, XString &out, bool (*get)(Certificate &, StringBuffer &, LogBase &))
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    out.clear();
    Certificate *cert = certOrComplain(mlog());
    StringBuffer text;
    // out receives text only after get has succeeded, so a get that fails leaves it empty even if
    // part of the text was already written.
    return cert && get(*cert, text, mlog()) && out.appendSbUtf8(text);
}

bool ClsCert::ExportCertPem(XString &out) { return textExport("ExportCertPEM", out, &pemOf); }

bool ClsCert::ExportCertPemFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertPEMFile");
    Certificate *cert = certOrComplain(mlog());
    StringBuffer pem;
    return cert && pemOf(*cert, pem, mlog()) && pem.saveToFileUtf8(path.getUtf8(), &mlog());
}

bool ClsCert::ExportCertXml(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertXml");
    out.clear();
    Certificate *cert = certOrComplain(mlog());
    return cert && cert->toXml(out, mlog());
}

// Gives the base64 text as getEncodedCertForPem makes it, without the BEGIN and END lines that
// pemOf puts around the same text.
bool ClsCert::GetEncoded(XString &out)
{
    return textExport("GetEncoded", out,
                      [](Certificate &c, StringBuffer &t, LogBase &log) { return c.getEncodedCertForPem(t, log); });
}

bool ClsCert::X509PKIPathv1(XString &out)
{
    return textExport("X509PKIPathv1", out,
                      [](Certificate &c, StringBuffer &t, LogBase &log) { return c.getX509PKIPathv1(t, log); });
}

// Decodes the first PEM block of text into der. text is trimmed in place, so the caller's buffer
// changes. Of the first line only the leading dashes are checked; the label after BEGIN is not
// read.
bool ClsCert::pemTextToDer(StringBuffer &text, DataBuffer &der, LogBase &log)
{
    der.clear();
    text.trim2();
    if (!text.beginsWith("---")) {
        log.LogError("The text does not begin with a PEM line.");
        return false;
    }
    const char *lf = text.findSubstr("\n");
    if (!lf) {
        log.LogError("Failed to find base64 content");
        return false;
    }
    // Copying starts after the first LF, which drops the BEGIN line whether lines end in CRLF or
    // in LF alone.
    StringBuffer body;
    body.append(lf + 1);
    // A colon cannot occur in base64, so text without one has no header lines and goes straight to
    // the decoding.
    if (body.containsChar(':')) {
        // Header lines (Proc-Type, DEK-Info) end at the first empty line.
        body.replaceAllOccurances("\r\n", "\n");
        // With CRLF folded to LF, one search finds the empty line in both styles. In "DEK-Info:
        // x\n\nMIIB" blank points at the first \n, and blank + 2 at MIIB.
        const char *blank = body.findSubstr("\n\n");
        if (!blank) {
            log.LogError("Failed to find base64 content after header");
            return false;
        }
        // blank points into body's own memory, so the remainder is copied to a second buffer
        // before body is overwritten.
        StringBuffer rest;
        rest.append(blank + 2);
        body.setString(rest);
    }
    // This must follow the header step: a name such as Proc-Type contains a dash, and cutting
    // earlier would end the text inside the header. The cut removes the END line and all that
    // follows it.
    body.chopAtFirstChar('-');
    // An empty result is a failure too, so a BEGIN line followed at once by END gives false and
    // PemFileToDerFile writes no empty file.
    if (!ContentCoding::decodeBase64ToDb(body.getString(), body.getSize(), der) || der.getSize() == 0) {
        log.LogError("The PEM text holds no base64 content.");
        return false;
    }
    return true;
}

// Works from file to file. The held certificate plays no part, so the object may be empty; it
// lends only its lock and its log.
bool ClsCert::PemFileToDerFile(XString &pemPath, XString &derPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PemFileToDerFile");
    LogBase &log = mlog();
    StringBuffer text;
    if (!text.loadFromFileAnsi(pemPath.getAnsi(), &log))
        return false;
    DataBuffer der;
    if (!pemTextToDer(text, der, log))
        return false;
    return der.saveToFileUtf8(derPath.getUtf8(), &log);
}

// ---------------------------------------------------------------- PFX

bool ClsCert::exportToPfx(DataBuffer &out, XString &password, bool includeCertChain, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportToPfx");
    // Cleared before anything can fail, so that an early return does not leave the bytes of an
    // earlier export with the caller.
    out.clear();
    password.setSecureX(true);
    ClsPfx *pfx = ClsPfx::createNewCls();
    if (!pfx)
        return false;
    // owner takes charge of pfx, so the returns below need no deleteSelf. The key exports further
    // down differ: they hand their object to the caller.
    _clsOwner owner(pfx);
    // The PFX object finds the chain among every certificate this object knows.
    if (!pfx->mergeSysCerts(*this, log))
        return false;
    return pfx->addCert(*this, includeCertChain, false, log) && pfx->pfxToDb(password, out, log);
}

bool ClsCert::ExportToPfxFile(XString &path, XString &password, bool includeCertChain)
{
    return clsMethod(*this, "ExportToPfxFile", [&](LogBase &log) {
        // The path and the chain flag are logged, the password is not. Keep it that way when
        // adding log lines.
        log.LogDataX("pfxFilename", path);
        log.LogDataLong("includeCertChain", includeCertChain ? 1 : 0);
        DataBuffer pfx;
        return exportToPfx(pfx, password, includeCertChain, log) && pfx.saveToFileUtf8(path.getUtf8(), &log);
    });
}

bool ClsCert::ExportToPfxData(XString &password, bool includeCertChain, DataBuffer &out)
{
    return clsMethod(*this, "ExportToPfxData",
                     [&](LogBase &log) { return exportToPfx(out, password, includeCertChain, log); });
}

bool ClsCert::ExportToPfxBd(XString &password, bool includeCertChain, ClsBinData &bd)
{
    return clsMethod(*this, "ExportToPfxBd", [&](LogBase &log) {
        CritSecExitor bdLock(&bd);
        return exportToPfx(bd.bytes(), password, includeCertChain, log);
    });
}

// ---------------------------------------------------------------- keys

bool ClsCert::hasPrivateKey(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hasPrivateKey");
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        log.LogError("No certificate loaded.");
        return false;
    }
    // The property is inverted on the way: when access is to be avoided, false is passed, which
    // keeps the query away from the store.
    bool has = cert->hasPrivateKey(!m_avoidWindowsPkAccess, log);
    log.LogDataLong("hasKey", has ? 1 : 0);
    return has;
}

bool ClsCert::HasPrivateKey()
{
    // The lock is taken here and again in hasPrivateKey, a pattern found throughout this class, so
    // it has to let the same thread enter twice.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasPrivateKey");
    return hasPrivateKey(mlog());
}

bool ClsCert::privateKeyExportable(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "isPrivateKeyExportable");
    if (m_avoidWindowsPkAccess) {
        log.LogInfo("Assuming non-exportable because the AvoidWindowsPkAccess property is set to true.");
        return false;
    }
    // Reached only when store access is allowed, which is why the query below passes a plain true
    // where hasPrivateKey passes the inverted property.
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert)
        return false;
    if (!cert->hasPrivateKey(true, log)) {
        log.LogInfo("This certificate does not have a private key.");
        return false;
    }
    bool exportable = !cert->privateKeyNotExportable(log);
    if (log.m_verboseLogging)
        log.LogDataLong("bIsExportable", exportable ? 1 : 0);
    return exportable;
}

bool ClsCert::get_PrivateKeyExportable()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PrivateKeyExportable");
    bool exportable = privateKeyExportable(mlog());
    mlog().LogDataLong("exportable", exportable ? 1 : 0);
    return exportable;
}

// Returns a new key object that the caller owns, or null. A key in memory is copied at once;
// otherwise the store is asked first, and since that key stays on the certificate, later calls can
// copy it without asking again.
ClsPrivateKey *ClsCert::exportPrivateKey(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPrivateKey");
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return nullptr;
    if (cert->privateKey().isEmpty()) {
        if (m_avoidWindowsPkAccess) {
            log.LogError("Avoiding Windows private key access because the AvoidWindowPkAccess property is true.");
            return nullptr;
        }
        // The store's key, when it hands one out, stays attached to the certificate.
        DataBuffer der;
        bool notExportable = false;
        // der is only a by-product, because the key object is filled from the certificate's own
        // key. Hence the second test: it catches a call that reports success but left no key
        // attached.
        if (!cert->getPrivateKeyAsDER(der, notExportable, log) || cert->privateKey().isEmpty()) {
            log.LogError("Failed to export private key.");
            if (notExportable)
                log.LogError("The private key is not exportable from the Windows protected store.");
            return nullptr;
        }
    }
    ClsPrivateKey *key = ClsPrivateKey::createNewCls();
    if (!key)
        return nullptr;
    // The object is handed out only once it holds the key. On failure no caller will ever see it,
    // so it is given back here.
    if (!key->keyHolder().copyFromPubKey(cert->privateKey(), log)) {
        key->deleteSelf();
        return nullptr;
    }
    return key;
}

ClsPrivateKey *ClsCert::ExportPrivateKey()
{
    return clsObjectMethod(*this, "ExportPrivateKey", [&](LogBase &log) { return exportPrivateKey(log); });
}

// Goes through DER: the certificate's public key is encoded, then parsed into a new object that
// the caller owns. A failure in either step gives null.
ClsPublicKey *ClsCert::exportPublicKey(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPublicKey");
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return nullptr;
    DataBuffer der;
    if (!cert->getPublicKeyAsDER(der, log))
        return nullptr;
    ClsPublicKey *key = ClsPublicKey::createNewCls();
    if (!key)
        return nullptr;
    if (!key->loadAnyDer(der, log)) {
        key->deleteSelf();
        return nullptr;
    }
    return key;
}

ClsPublicKey *ClsCert::ExportPublicKey()
{
    return clsObjectMethod(*this, "ExportPublicKey", [&](LogBase &log) { return exportPublicKey(log); });
}

bool ClsCert::GetPrivateKeyPem(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKeyPem");
    out.clear();
    out.setSecureX(true);
    Certificate *cert = certOrComplain(mlog());
    if (!cert)
        return false;
    // Only a key in memory: a key kept by a store is never fetched for this.
    StringBuffer pem;
    // pem, like out above, is marked while still empty, before any key text goes in.
    pem.setSecureBuf(true);
    bool ok = cert->privateKey().isPrivateKey() && cert->privateKey().toPrivateKeyPem(true, pem, mlog()) &&
              out.appendSbUtf8(pem);
    // Also covers a failure in the last step, the append, so that no part of a key is left with
    // the caller.
    if (!ok)
        out.clear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::setPrivateKey(ClsPrivateKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    // The order is certificate first, then key. Other code that holds both locks has to keep it,
    // or two threads could wait for each other.
    CritSecExitor keyLock(&key);
    LogContextExitor ctx(log, "setPrivateKey");
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return false;
    _vmPublicKey &k = key.keyHolder();
    if (!k.isPrivateKey()) {
        log.LogError("The key object holds no private key.");
        return false;
    }
    bool formsMade = false;
    bool equal = certKeyEquals(*cert, k, formsMade, log);
    if (!equal) {
        // Without the certificate's public-key DER there is nothing to compare against.
        DataBuffer certDer;
        // The DER is asked for again only to learn which side failed. If the certificate delivers
        // it, the trouble lay with the key's forms and the key is refused. quiet keeps the
        // repeated call out of the log.
        LogNull quiet;
        if (formsMade || cert->getPublicKeyAsDER(certDer, quiet)) {
            log.LogError("This is not the private key for this certificate.");
            return false;
        }
    }
    return cert->setPrivateKeyFromObj(k, log);
}

bool ClsCert::SetPrivateKey(ClsPrivateKey &key)
{
    return clsMethod(*this, "SetPrivateKey", [&](LogBase &log) { return setPrivateKey(key, log); });
}

bool ClsCert::SetPrivateKeyPem(XString &pem)
{
    return clsMethod(*this, "SetPrivateKeyPem", [&](LogBase &log) {
        pem.setSecureX(true);
        Certificate *cert = getCertificateDoNotDelete();
        return cert && cert->setPrivateKeyPem(pem, log);
    });
}

bool ClsCert::LinkPrivateKey(XString &keyContainer, bool machineKeyset, bool forSigning)
{
    return clsMethod(*this, "LinkPrivateKey", [&](LogBase &log) {
        log.LogDataX("keyContainer", keyContainer);
        log.LogDataLong("machineKeyset", machineKeyset ? 1 : 0);
        log.LogDataLong("forSigning", forSigning ? 1 : 0);
        Certificate *cert = certOrComplain(log);
        if (!cert)
            return false;
        XString provider;
        provider.appendUtf8("Microsoft Base Cryptographic Provider v1.0");
        return cert->linkPrivateKey_deprecated(provider, keyContainer, machineKeyset, forSigning, log);
    });
}

bool ClsCert::verifyKeyMatches(_vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "verifyKeyMatches");
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        log.LogError("No cert.");
        return false;
    }
    bool formsMade = false;
    if (certKeyEquals(*cert, key, formsMade, log))
        return true;
    // Only a decided mismatch is reported as one. When a DER form could not be made, the result is
    // false without that claim.
    if (formsMade)
        log.LogError("Cert's public key does not match the given key.");
    return false;
}

bool ClsCert::verifyPublicMatchesPrivate(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "verifyPublicMatchesPrivate");
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        log.LogError("No cert.");
        return false;
    }
    DataBuffer certDer;
    if (!cert->getPublicKeyAsDER(certDer, log))
        return false;
    DataBuffer privDer;
    privDer.setSecure(true);
    bool notExportable = false;
    // The store is asked only when it may be touched.
    bool got = !(m_avoidWindowsPkAccess && cert->privateKey().isEmpty()) &&
               cert->getPrivateKeyAsDER(privDer, notExportable, log) && privDer.getSize() != 0;
    // With access avoided and no key in memory, getPrivateKeyAsDER is never called, notExportable
    // keeps its initial false, and the result is false. If the store was asked and keeps the key
    // to itself, notExportable is true and so is the result, without any comparison.
    if (!got) {
        // A key that the store keeps and will not hand out still belongs to the certificate.
        if (!notExportable)
            log.LogError("The certificate has no private key.");
        return notExportable;
    }
    _vmPublicKey priv;
    // The exported DER is loaded into a separate key, from which certKeyEquals makes the public
    // forms to compare with the certificate.
    if (!priv.loadAnyDer(privDer, log))
        return false;
    bool formsMade = false;
    if (certKeyEquals(*cert, priv, formsMade, log)) {
        if (log.m_verboseLogging)
            log.LogInfo("The cert's public key matches the private key.");
        return true;
    }
    // Neither a match nor a mismatch was established, so the subject and the mismatch message are
    // left out of the log.
    if (!formsMade)
        return false;
    XString dn;
    cert->getSubjectDN(dn, log);
    log.LogDataX("subjectDN", dn);
    log.LogError("Cert's public key does not match the private key.");
    return false;
}

} // namespace velmora
