/*
 * Brings certificates, PFX data and PEM text into one CertMgr and moves that vault to and from
 * XML. Certificate inputs are turned into a Certificate, through a CertificateHolder where bytes
 * or a file must be parsed, and meet in addCertificate; PFX, PEM and XML inputs go straight to the
 * import and load calls of the CertMgr. The methods that need a vault get it from vault(), which
 * makes it on demand, whereas getCertMgr and addVaultTo work only with one that exists already.
 */
#include "pkcs/ClsXmlCertVault.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsMethodFrame.h"
#include "pkcs/ClsPfx.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"

namespace velmora {

ClsXmlCertVault::ClsXmlCertVault() {}

ClsXmlCertVault::~ClsXmlCertVault() {}

ClsXmlCertVault *ClsXmlCertVault::createNewCls() { return new (std::nothrow) ClsXmlCertVault(); }

bool ClsXmlCertVault::_toString(XString &out)
{
    LogNull quiet;
    return getXml(out, quiet);
}

// Only waits for the object's lock and releases it; the vault stays held until the object itself
// goes.
void ClsXmlCertVault::dotNetDispose() { CritSecExitor cs(this); }

CertMgr *ClsXmlCertVault::getCertMgr()
{
    CritSecExitor cs(this);
    return m_vaultHolder.getCertMgrPtr();
}

// Copying into a repository must not create an empty vault as a side effect, so an object that was
// never used fails here. The object's lock covers only the lookup in getCertMgr, not the copying.
bool ClsXmlCertVault::addVaultTo(SystemCerts *repo, LogBase &log)
{
    CertMgr *mgr = getCertMgr();
    if (!mgr) {
        log.LogError("The vault object holds no vault.");
        return false;
    }
    if (!repo) {
        log.LogError("No certificate repository.");
        return false;
    }
    CertMgrSource source(*mgr);
    return repo->addCertVault(source, log);
}

// Takes no lock of its own: callers hold the object's lock already. Later calls get the CertMgr
// made by the first one.
CertMgr *ClsXmlCertVault::vault(LogBase &log)
{
    CertMgr *mgr = m_vaultHolder.getCreateCertMgr();
    if (!mgr)
        log.LogError("Failed to create the certificate vault.");
    return mgr;
}

// ---------------------------------------------------------------- certificates

bool ClsXmlCertVault::addCertificate(Certificate *cert, LogBase &log)
{
    // Methods such as AddCert arrive here with the lock already held, so it has to be re-entrant.
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCertificate_1");
    CertMgr *mgr = vault(log);
    // A null certificate is an ordinary failure here, so callers can pass on a lookup result
    // without testing it first.
    if (!cert || !mgr)
        return false;
    bool ok = mgr->importCertificate(cert, log);
    if (log.m_verboseLogging)
        log.LogDataBool("success", ok);
    return ok;
}

bool ClsXmlCertVault::addFromHolder(CertificateHolder *h, LogBase &log)
{
    if (!h)
        return false;
    Certificate *cert = h->getCertPtr(log);
    bool ok = cert && addCertificate(cert, log);
    // The certificate was obtained from the holder, so the holder must outlive the import; it is
    // deleted whether or not the import worked.
    delete h;
    return ok;
}

bool ClsXmlCertVault::addCertBytes(const char *data, unsigned n, LogBase &log)
{
    // The holder parses with its format detection when the certificate is first asked for.
    return addFromHolder(CertificateHolder::createFromBinary(data, n, nullptr, log), log);
}

bool ClsXmlCertVault::decodeInput(XString &encoded, XString &encoding, DataBuffer &out, LogBase &log)
{
    // The bytes are appended and success is judged by the final size, so out must be empty on
    // entry; both callers pass a fresh buffer.
    out.appendEncoded(encoded.getUtf8(), encoding.getUtf8());
    if (out.getSize() != 0)
        return true;
    log.LogDataX("encoding", encoding);
    log.LogError("0 bytes after decoding..");
    return false;
}

bool ClsXmlCertVault::AddCert(ClsCert &cert)
{
    return clsMethod(*this, "AddCert", [&](LogBase &log) {
        if (!vault(log))
            return false;
        return addCertificate(cert.getCertificateDoNotDelete(), log);
    });
}

bool ClsXmlCertVault::AddCertBinary(DataBuffer &data)
{
    return clsMethod(*this, "AddCertBinary", [&](LogBase &log) {
        return vault(log) && addCertBytes(reinterpret_cast<const char *>(data.getData2()), data.getSize(), log);
    });
}

bool ClsXmlCertVault::AddCertString(XString &text)
{
    return clsMethod(*this, "AddCertString", [&](LogBase &log) {
        // The text is not decoded here: its UTF-8 bytes go to the same format detection as binary
        // input.
        return vault(log) && addCertBytes(text.getUtf8(), text.getSizeUtf8(), log);
    });
}

bool ClsXmlCertVault::AddCertEncoded(XString &encoded, XString &encoding)
{
    return clsMethod(*this, "AddCertEncoded", [&](LogBase &log) {
        DataBuffer der;
        if (!vault(log) || !decodeInput(encoded, encoding, der, log))
            return false;
        return addCertBytes(reinterpret_cast<const char *>(der.getData2()), der.getSize(), log);
    });
}

bool ClsXmlCertVault::AddCertFile(XString &path)
{
    return clsMethod(*this, "AddCertFile", [&](LogBase &log) {
        log.LogDataX("path", path);
        // The vault is asked for first, so the file is not opened when there is nowhere to put the
        // certificate.
        return vault(log) && addFromHolder(CertificateHolder::createFromFile(path.getUtf8(), nullptr, log), log);
    });
}

bool ClsXmlCertVault::AddCertChain(ClsCertChain &chain)
{
    return clsMethod(*this, "AddCertChain", [&](LogBase &log) {
        if (!vault(log))
            return false;
        // Held for the whole loop so that the count and the indexes keep matching the chain. The
        // order is this object's lock first, then the chain's.
        CritSecExitor chainLock(&chain);
        int n = chain.get_NumCerts();
        log.LogDataLong("numCerts", n);
        bool ok = true;
        for (int i = 0; i < n; ++i)
            if (!addCertificate(chain.getCert_doNotDelete(i, log), log))
                ok = false;
        return ok;
    });
}

// ---------------------------------------------------------------- PFX and PEM sources

bool ClsXmlCertVault::AddPfx(ClsPfx &pfx)
{
    return clsMethod(*this, "AddPfx", [&](LogBase &log) {
        CertMgr *mgr = vault(log);
        if (!mgr)
            return false;
        // The Pkcs12 handed to the import belongs to the PFX object, so that object stays locked
        // until the import is done.
        CritSecExitor pfxLock(&pfx);
        XString password;
        // Marked before the password is written into it, so that the string is a wiping one from
        // the start.
        password.setSecureX(true);
        pfx.getPassword(password);
        // Needed as an argument of the import; its value is not read afterwards.
        bool flag = false;
        return mgr->importPkcs12(pfx.getPkcs12_careful(), password.getUtf8(), nullptr, flag, log);
    });
}

bool ClsXmlCertVault::AddPfxBinary(DataBuffer &pfxData, XString &password)
{
    // Marks the caller's own string, so the setting outlasts this call.
    password.setSecureX(true);
    return clsMethod(*this, "AddPfxBinary", [&](LogBase &log) {
        CertMgr *mgr = vault(log);
        bool flag = false;
        return mgr && mgr->importPfxData(pfxData, password.getUtf8(), nullptr, flag, log);
    });
}

bool ClsXmlCertVault::AddPfxEncoded(XString &encoded, XString &encoding, XString &password)
{
    password.setSecureX(true);
    return clsMethod(*this, "AddPfxEncoded", [&](LogBase &log) {
        CertMgr *mgr = vault(log);
        DataBuffer pfx;
        if (!mgr || !decodeInput(encoded, encoding, pfx, log))
            return false;
        bool flag = false;
        return mgr->importPfxData(pfx, password.getUtf8(), nullptr, flag, log);
    });
}

bool ClsXmlCertVault::AddPfxFile(XString &path, XString &password)
{
    password.setSecureX(true);
    return clsMethod(*this, "AddPfxFile", [&](LogBase &log) {
        CertMgr *mgr = vault(log);
        bool flag = false;
        return mgr && mgr->importPfxFile2(path.getUtf8(), password.getUtf8(), nullptr, flag, log);
    });
}

bool ClsXmlCertVault::AddPemFile(XString &source, XString &password)
{
    password.setSecureX(true);
    return clsMethod(*this, "AddPemFile", [&](LogBase &log) {
        // The source is a path or the PEM text itself, which may hold a private key: only a
        // path goes into the log, of PEM text its size.
        if (source.getUtf8Sb().containsSubstring("-----BEGIN")) {
            source.setSecureX(true);
            log.LogDataLong("pemTextLength", (long)source.getSizeUtf8());
        } else {
            log.LogDataX("path", source);
        }
        CertMgr *mgr = vault(log);
        return mgr && mgr->importPemFile2(source, password.getUtf8(), nullptr, log);
    });
}

// ---------------------------------------------------------------- the document

bool ClsXmlCertVault::SaveXml(XString &path)
{
    return clsMethod(*this, "SaveXml", [&](LogBase &log) {
        // With no vault yet one is made here, so saving an unused object writes the XML of a new
        // vault.
        CertMgr *mgr = vault(log);
        return mgr && mgr->saveXmlFile(path, log);
    });
}

bool ClsXmlCertVault::LoadXml(XString &xml)
{
    return clsMethod(*this, "LoadXml", [&](LogBase &log) {
        // The XML is loaded into the CertMgr already held, so other holders of a reference to it
        // work with the result too.
        CertMgr *mgr = vault(log);
        return mgr && mgr->loadXml(xml, log);
    });
}

bool ClsXmlCertVault::LoadXmlFile(XString &path)
{
    return clsMethod(*this, "LoadXmlFile", [&](LogBase &log) {
        CertMgr *mgr = vault(log);
        return mgr && mgr->loadXmlFile(path.getUtf8(), log);
    });
}

bool ClsXmlCertVault::getXml(XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    // Cleared before the vault is asked for, so a failure to make one leaves no old text behind.
    out.clear();
    CertMgr *mgr = vault(log);
    return mgr && mgr->getXml(out, log);
}

bool ClsXmlCertVault::GetXml(XString &out)
{
    return clsMethod(*this, "GetXml", [&](LogBase &log) { return getXml(out, log); });
}

void ClsXmlCertVault::get_MasterPassword(XString &out)
{
    // The password properties do not run through clsMethod, so they take the lock themselves.
    CritSecExitor cs(this);
    out.setSecureX(true);
    // An empty result therefore also stands for failure; the reason can only be found in the log.
    out.secureClear();
    CertMgr *mgr = vault(mlog());
    StringBuffer pw;
    if (mgr && mgr->getMasterPassword(pw, mlog()))
        out.appendSbUtf8(pw);
}

void ClsXmlCertVault::put_MasterPassword(XString &password)
{
    CritSecExitor cs(this);
    password.setSecureX(true);
    // There is no result to return: when no vault can be made the password is dropped and only the
    // log tells.
    if (CertMgr *mgr = vault(mlog()))
        mgr->setMasterPassword(password.getUtf8(), mlog());
}

} // namespace velmora
