// _clsCades: the CMS/CAdES signing options that every object which signs or verifies CMS
// messages carries as a mix-in base (the MIME object, the mail manager, ...).
//
// Signed attributes: a JSON object naming the attributes written into each SignerInfo, each
// member 1 (on) or 0 (off): "contentType", "signingTime", "messageDigest", and
// "signingCertificateV2" (the ESS signing-certificate attribute that CAdES-BES asks for).
// The default names content type, signing time and message digest. A signature that carries
// any signed attribute always carries contentType and messageDigest: without the digest the
// signature would cover the attributes and not the content.
//
// CMS options: a JSON object of further switches, empty by default. Read here:
//   "OmitAlgorithmIdNull"  (bool) digest AlgorithmIdentifiers without the NULL parameters.
//   "NoCerts"              (bool) no certificates at all in the SignedData.
//
// CAdES: when enabled, the signingCertificateV2 attribute is written (SHA-256 of the signer's
// certificate) and, with a policy id, the signature-policy-identifier attribute with the
// policy's hash (the named hash of the policy document, base64) and URI. A time-stamp
// authority URL is kept for the callers that can reach one over the network.
//
// A default-constructed object means no extra options.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class LogBase;

class _clsCades {
public:
    _clsCades();
    virtual ~_clsCades();

    // The signed-attribute JSON (text as given).
    void get_SigningAttributes(XString &out) { getText(&Texts::signingAttributes, out); }
    void put_SigningAttributes(XString &json) { putText(&Texts::signingAttributes, json); }
    void get_CmsOptions(XString &out) { getText(&Texts::cmsOptions, out); }
    void put_CmsOptions(XString &json) { putText(&Texts::cmsOptions, json); }

    bool get_CadesEnabled() const { return m_cadesEnabled; }
    void put_CadesEnabled(bool b) { m_cadesEnabled = b; }
    void get_CadesSigPolicyId(XString &out) { getText(&Texts::cadesSigPolicyId, out); }
    void put_CadesSigPolicyId(XString &v) { putText(&Texts::cadesSigPolicyId, v); }
    void get_CadesSigPolicyHash(XString &out) { getText(&Texts::cadesSigPolicyHash, out); }
    void put_CadesSigPolicyHash(XString &v) { putText(&Texts::cadesSigPolicyHash, v); }
    void get_CadesSigPolicyUri(XString &out) { getText(&Texts::cadesSigPolicyUri, out); }
    void put_CadesSigPolicyUri(XString &v) { putText(&Texts::cadesSigPolicyUri, v); }
    void get_TsaUrl(XString &out) { getText(&Texts::tsaUrl, out); }
    void put_TsaUrl(XString &v) { putText(&Texts::tsaUrl, v); }

    // Copies every option of other.
    void copyCadesSettings(const _clsCades &other);

    // ---- the options as the CMS code reads them ----
    // Whether the signed-attribute JSON turns the named attribute on; an attribute the text
    // does not name is off, a text that is not a JSON object turns on the three defaults.
    bool signedAttrOn(const char *name, LogBase &log) const;
    // A boolean member of the CMS options (false when absent or not parsable).
    bool cmsOptionOn(const char *name, LogBase &log) const;

    // The constructor's signed-attribute text.
    static const char *defaultSigningAttributes();

private:
    // The option texts. Many objects carry these options and few ever set one (every MIME
    // part handle is such an object), so the texts live in a block made at the first put
    // or copy; until then every text reads as its default.
    struct Texts {
        Texts();
        XString signingAttributes;
        XString cmsOptions;
        XString cadesSigPolicyId;
        XString cadesSigPolicyHash;
        XString cadesSigPolicyUri;
        XString tsaUrl;
    };
    typedef XString Texts::*TextField;

    // The stored text, or its default placed in scratch while there is no block.
    const XString &textOf(TextField field, XString &scratch) const;
    void getText(TextField field, XString &out) const;
    // The block made on first need (null when memory runs out: the put is dropped).
    void putText(TextField field, XString &v);

    Texts *m_texts;
    bool m_cadesEnabled;

    _clsCades(const _clsCades &) = delete;
    _clsCades &operator=(const _clsCades &) = delete;
};

} // namespace velmora
