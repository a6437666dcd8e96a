// The Windows key-provider interfaces, CNG (bcrypt, ncrypt) and CryptoAPI, as this platform
// has them: not at all. Every call answers as a Windows system without the library or
// provider would: a false, null or -1 result with the reason in the log. Callers then fall
// back on the library's own code (the SHA-2 one-shots compute their digests themselves) or
// report the failure.
#pragma once

namespace velmora {

class Certificate;
class CertificateStore;
class DataBuffer;
class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;
class XString;

class _vmMsCNG {
public:
    static const char *kNotAvailable;  // "CNG is not available on this platform."

    // False, appending nothing: there is no CNG hash provider.
    static bool msCngHash(int hashId, const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log);
    // Null: the provider cannot be opened (SHA-1, SHA-256/384/512) or the hash is not one
    // CNG is asked for.
    static void *msCngHashAlgHandle(int hashId, LogBase &log);
    // Nothing to close: no handle is ever opened.
    static void msCngDestroyHashAlg(void *handle);
    // Trims preferred and logs it; false: the key storage providers cannot be listed.
    static bool chooseSmartcardCsp(XString &preferred, XString &chosen, LogBase &log);
    // -1: NCrypt cannot be loaded.
    static int msCngCheckSmartCardPin(Certificate &cert, LogBase &log);
    // Null: no provider can be opened.
    static CertificateStore *msCngGetSmartcardCertStore(bool smartcard, const char *provider, LogBase &log);
    // False: the certificate's key is not held by a key storage provider.
    static bool msCngSignWithCert(Certificate &cert, bool pkcs1, bool pss, int hashId, int keyBits,
                                  const unsigned char *digestInfo, unsigned int len, DataBuffer &out, LogBase &log);

private:
    _vmMsCNG() {}
};

class CryptoSP {
public:
    // False: no CryptoAPI providers (nor CNG key storage providers with "PreferCNG").
    static bool getLegacyProviders(ExtPtrArraySb &names, LogBase &log);
    // Trims preferred and logs it; false: the providers cannot be listed.
    static bool chooseSmartcardLegacyCsp(XString &preferred, XString &chosen, LogBase &log);

private:
    CryptoSP() {}
};

class _vmMsLegacyCrypto {
public:
    static const char *kNotAvailable;  // "CryptoAPI is not available on this platform."

    static bool msLegacyCalcSslCertVerify(Certificate &cert, const unsigned char *hash, unsigned int len, int hashId,
                                          DataBuffer &out, LogBase &log);
    static bool msLegacyEncrypt(int cipher, int keyLength, const unsigned char *data, unsigned int len,
                                DataBuffer &out, ExtPtrArray &recipientCerts, LogBase &log);
    static bool msLegacyDecrypt(DataBuffer &envelopedDer, DataBuffer &outContent, ExtPtrArray &outCertHolder,
                                LogBase &log);
    static bool msLegacyVerifySignature(DataBuffer &signedDer, DataBuffer &outContent, ExtPtrArray &signerCerts,
                                        LogBase &log);
    static bool msLegacyVerifyDetachedSignature(DataBuffer &signatureDer, const unsigned char *data,
                                                unsigned int len, ExtPtrArray &signerCerts, LogBase &log);
    // CertVerifyRevocation: -1, crypt32 is not here (revocation status unknown).
    static int CertVerifyRevocation(Certificate &cert, LogBase &log);

private:
    _vmMsLegacyCrypto() {}
};

} // namespace velmora
