// VmXmlCertVault: the public handle of the certificate-vault object (velmora::ClsXmlCertVault),
// a char handle of the VmMultiByteBase pattern (text by the Utf8 flag). It collects
// certificates (handles, bytes, encoded text, files, chains), PFX sources and PEM sources with
// their passwords into one vault whose XML keeps every private key and password encrypted
// under the master password; the XML is saved, reloaded and read back as text. A certificate
// handle's UseCertVault copies the vault's certificates and keys at that call.
//
// Bool methods set LastMethodSuccess to their result; a call on a handle without a valid
// object answers false (null for the ring forms).
#pragma once

#include "../api/VmMultiByteBase.h"

class VmByteData;
class VmCert;
class VmCertChain;
class VmString;

class VmXmlCertVault : public VmMultiByteBase {
public:
    VmXmlCertVault();
    // Builds the base only (no implementation object).
    VmXmlCertVault(const VmXmlCertVault &);
    VmXmlCertVault &operator=(const VmXmlCertVault &) { return *this; }
    ~VmXmlCertVault() override;
    static VmXmlCertVault *createNew();

    // Adopts impl (a velmora::ClsXmlCertVault whose reference the handle takes over); null or
    // the current object is ignored.
    void inject(void *impl);
    void dispose();

    // The master password that protects the stored keys and passwords.
    // Until it is set, a vault uses a built-in default that every copy of the library knows, which
    // protects nothing: set a password of your own before adding keys or PFX sources. The stored
    // secrets are AES-256-CBC under a key derived from this password without salt, iterations or
    // an integrity check, so a weak password can be guessed from the XML. A new password applies
    // to what is added afterwards; entries already stored keep the encryption they were made with.
    // get_MasterPassword answers the password in clear.
    void get_MasterPassword(VmString &out);
    const char *masterPassword();
    void put_MasterPassword(const char *password);

    bool AddCert(VmCert &cert);
    // Certificate bytes in any form (DER, PEM, base64).
    bool AddCertBinary(VmByteData &certBytes);
    bool AddCertString(const char *certData);
    // The text decoded by the encoding name ("base64", "hex", ...).
    bool AddCertEncoded(const char *encodedBytes, const char *encoding);
    bool AddCertFile(const char *path);
    bool AddCertChain(VmCertChain &certChain);
    bool AddPfxBinary(VmByteData &pfxBytes, const char *password);
    bool AddPfxEncoded(const char *encodedBytes, const char *encoding, const char *password);
    bool AddPfxFile(const char *path, const char *password);
    // A PEM file's path, or PEM text; the password opens encrypted private keys.
    bool AddPemFile(const char *path, const char *password);
    bool SaveXml(const char *path);
    bool LoadXml(const char *xml);
    bool LoadXmlFile(const char *path);
    bool GetXml(VmString &outXml);
    const char *getXml();
};
