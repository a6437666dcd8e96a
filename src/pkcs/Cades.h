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
    void get_SigningAttributes(XString &out) { out.copyFromX(m_signingAttributes); }
    void put_SigningAttributes(XString &json) { m_signingAttributes.copyFromX(json); }
    void get_CmsOptions(XString &out) { out.copyFromX(m_cmsOptions); }
    void put_CmsOptions(XString &json) { m_cmsOptions.copyFromX(json); }

    bool get_CadesEnabled() const { return m_cadesEnabled; }
    void put_CadesEnabled(bool b) { m_cadesEnabled = b; }
    void get_CadesSigPolicyId(XString &out) { out.copyFromX(m_cadesSigPolicyId); }
    void put_CadesSigPolicyId(XString &v) { m_cadesSigPolicyId.copyFromX(v); }
    void get_CadesSigPolicyHash(XString &out) { out.copyFromX(m_cadesSigPolicyHash); }
    void put_CadesSigPolicyHash(XString &v) { m_cadesSigPolicyHash.copyFromX(v); }
    void get_CadesSigPolicyUri(XString &out) { out.copyFromX(m_cadesSigPolicyUri); }
    void put_CadesSigPolicyUri(XString &v) { m_cadesSigPolicyUri.copyFromX(v); }
    void get_TsaUrl(XString &out) { out.copyFromX(m_tsaUrl); }
    void put_TsaUrl(XString &v) { m_tsaUrl.copyFromX(v); }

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

    XString m_signingAttributes;
    XString m_cmsOptions;
    bool m_cadesEnabled;
    XString m_cadesSigPolicyId;
    XString m_cadesSigPolicyHash;
    XString m_cadesSigPolicyUri;
    XString m_tsaUrl;
};

} // namespace velmora
