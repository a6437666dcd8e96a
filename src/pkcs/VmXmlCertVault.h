#pragma once

#include "../api/VmMultiByteBase.h"

class VmByteData;
class VmCert;
class VmCertChain;
class VmString;

/**
 * VmXmlCertVault: the public handle of the certificate-vault object,
 * a char handle of the VmMultiByteBase pattern (text by the Utf8 flag). It collects
 * certificates (handles, bytes, encoded text, files, chains), PFX sources and PEM sources with
 * their passwords into one vault whose XML keeps every private key and password encrypted
 * under the master password; the XML is saved, reloaded and read back as text. A certificate
 * handle's UseCertVault copies the vault's certificates and keys at that call.
 *
 * Bool methods set LastMethodSuccess to their result; a call on a handle without a valid
 * object answers false (null for the ring forms).
 *
 * @code
 * #include <velmora/pkcs/VmXmlCertVault.h>
 *
 * const char *masterPassword = "vault secret";      // protects the keys and passwords in the XML
 * const char *pfxPassword = "pfx secret";           // opens signer.pfx
 * VmXmlCertVault vault;
 * vault.put_MasterPassword(masterPassword);          // before adding keys: see MasterPassword
 * vault.AddPfxFile("signer.pfx", pfxPassword);
 * vault.SaveXml("vault.xml");
 * @endcode
 */
class VmXmlCertVault : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmXmlCertVault();
    ///@{
    /// A handle without an object (every call on it fails or answers empty); assignment changes
    /// nothing (handles are not copied).
    VmXmlCertVault(const VmXmlCertVault &);
    VmXmlCertVault &operator=(const VmXmlCertVault &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmXmlCertVault() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmXmlCertVault *createNew();

    /// Adopts impl (a velmora::ClsXmlCertVault whose reference the handle takes over); null or
    /// the current object is ignored.
    void inject(void *impl);
    /// Releases what the implementation object holds ahead of its destruction.
    /// Does nothing: the vault keeps what it holds until the handle is destroyed.
    void dispose();

    ///@{
    /// The master password that protects the stored keys and passwords.
    /// Until it is set, a vault uses a built-in default that every copy of the library knows, which
    /// protects nothing: set a password of your own before adding keys or PFX sources. The stored
    /// secrets are AES-256-CBC under a key derived from this password without salt, iterations or
    /// an integrity check, so a weak password can be guessed from the XML. A new password applies
    /// to what is added afterwards; entries already stored keep the encryption they were made with.
    /// get_MasterPassword answers the password in clear.
    void get_MasterPassword(VmString &out);
    const char *masterPassword();
    void put_MasterPassword(const char *password);
    ///@}

    /// Adds the certificate (and its private key when the handle holds one).
    bool AddCert(VmCert &cert);
    /// Certificate bytes in any form (DER, PEM, base64).
    bool AddCertBinary(VmByteData &certBytes);
    /// Certificate text (PEM or base64 DER).
    bool AddCertString(const char *certData);
    /// The text decoded by the encoding name ("base64", "hex", ...).
    bool AddCertEncoded(const char *encodedBytes, const char *encoding);
    /// A certificate file (DER or PEM).
    bool AddCertFile(const char *path);
    /// Every certificate of the chain.
    bool AddCertChain(VmCertChain &certChain);
    ///@{
    /// A PFX/PKCS#12 source (bytes, encoded text or file) with the password that opens it: its certificates and
    /// keys are added, the password kept encrypted under the master password.
    bool AddPfxBinary(VmByteData &pfxBytes, const char *password);
    bool AddPfxEncoded(const char *encodedBytes, const char *encoding, const char *password);
    bool AddPfxFile(const char *path, const char *password);
    ///@}
    /// A PEM file's path, or PEM text; the password opens encrypted private keys.
    bool AddPemFile(const char *path, const char *password);
    /// Writes the vault's XML to the file (created or replaced).
    bool SaveXml(const char *path);
    ///@{
    /// Replaces the vault with one read from XML text or an XML file (as SaveXml and GetXml write it); the master
    /// password must be the one it was saved with for its keys to open.
    bool LoadXml(const char *xml);
    bool LoadXmlFile(const char *path);
    ///@}
    ///@{
    /// The vault as XML text (private keys and passwords encrypted).
    bool GetXml(VmString &outXml);
    const char *getXml();
    ///@}
};
