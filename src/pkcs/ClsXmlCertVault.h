// ClsXmlCertVault: the certificate-vault object of the API, over one CertMgr. It adds
// certificates (objects, bytes, encoded text, files, chains), PFX sources (objects, bytes,
// encoded text, files) and PEM sources with their passwords, sets the master password, and
// saves, loads and hands out the vault XML.
//
// The vault is made on the first method that needs it (with the default master password) and
// lives as long as this object or any other holder of a reference to it: the objects whose
// UseCertVault takes this one copy its certificates and keys into their own repositories at
// that call, through getCertMgr, which never makes a vault.
//
// Every method holds the object's lock for the whole call, opens the context named after
// itself and ends with "Success." or "Failed."; the vault's own lock is taken inside. Passwords
// are held in strings wiped when freed.
#pragma once

#include "api/ClsBase.h"
#include "pkcs/CertMgr.h"

namespace velmora {

class Certificate;
class CertificateHolder;
class ClsCert;
class ClsCertChain;
class ClsPfx;
class DataBuffer;
class LogBase;
class XString;

class ClsXmlCertVault : public ClsBase {
public:
    ClsXmlCertVault();
    ~ClsXmlCertVault() override;
    static ClsXmlCertVault *createNewCls();

    // The vault XML, logging into a discarding log.
    bool _toString(XString &out) override;
    void dotNetDispose() override;

    // ---- methods (each on the object's own log) ----
    bool AddCert(ClsCert &cert);
    bool AddCertBinary(DataBuffer &data);
    bool AddCertString(XString &text);
    bool AddCertEncoded(XString &encoded, XString &encoding);
    bool AddCertFile(XString &path);
    bool AddCertChain(ClsCertChain &chain);
    bool AddPfx(ClsPfx &pfx);
    bool AddPfxBinary(DataBuffer &pfxData, XString &password);
    bool AddPfxEncoded(XString &encoded, XString &encoding, XString &password);
    bool AddPfxFile(XString &path, XString &password);
    // source: a PEM file's path, or PEM text.
    bool AddPemFile(XString &source, XString &password);
    bool SaveXml(XString &path);
    bool LoadXml(XString &xml);
    bool LoadXmlFile(XString &path);
    bool GetXml(XString &out);

    // No log context. out is made a wiping string.
    void get_MasterPassword(XString &out);
    void put_MasterPassword(XString &password);

    // ---- internal ----
    bool addCertificate(Certificate *cert, LogBase &log);
    bool getXml(XString &out, LogBase &log);
    // The held vault or null, under the object's lock; never makes one.
    CertMgr *getCertMgr();

private:
    // The vault, made on first need; null (with the reason logged) when it cannot be made.
    CertMgr *vault(LogBase &log);
    // The holder's certificate added; the holder is deleted. False for null or no certificate.
    bool addFromHolder(CertificateHolder *h, LogBase &log);
    // Bytes in any certificate form, parsed and added.
    bool addCertBytes(const char *data, unsigned n, LogBase &log);
    // The text decoded by the encoding name; false ("0 bytes after decoding..") for nothing.
    static bool decodeInput(XString &encoded, XString &encoding, DataBuffer &out, LogBase &log);

    CertMgrHolder m_vaultHolder;
};

} // namespace velmora
