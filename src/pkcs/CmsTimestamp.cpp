// The CMS signer's time-stamp client (see CmsTimestamp.h).
#include "pkcs/CmsTimestamp.h"

#include <atomic>

#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/CmsTimestampTransport.h"
#include "pkcs/Pkcs7Der.h"
#include "pkcs/TimeStamp.h"

namespace velmora {

namespace {

const char *const kOidSignatureTimeStampToken = "1.2.840.113549.1.9.16.2.14";

// Null means that nothing was installed. Atomic because install and a signing call may run on
// different threads.
std::atomic<CmsTimestampTransport *> g_transport{nullptr};

} // namespace

CmsTimestampTransport *CmsTimestampTransport::installed()
{
    // Read once into a local, so an install(nullptr) between the test and the return cannot make
    // this return null.
    CmsTimestampTransport *t = g_transport.load();
    return t ? t : builtIn();
}

void CmsTimestampTransport::install(CmsTimestampTransport *transport) { g_transport.store(transport); }

// Runs in four steps: hash the signature value, send the query, verify the reply against that
// query, and wrap the token as an attribute. unsignedAttrs is written only in the last step.
bool CmsTimestamp::signatureTimestampAttr(_clsCades &cades, const DataBuffer &sigValue, SystemCerts &repo,
                                         DataBuffer &unsignedAttrs, LogBase &log)
{
    LogContextExitor ctx(log, "signatureTimeStamp");
    XString tsaUrl;
    cades.get_TsaUrl(tsaUrl);
    tsaUrl.trim2();
    log.LogDataX("tsaUrl", tsaUrl);

    // The query over the signature value.
    DataBuffer hash;
    // The hash chosen here and the algorithm name given to createRequest must stay in step, since
    // the query states both.
    if (!_vmHash::doHash(sigValue.getData2(), sigValue.getSize(), 7, hash))
        return false;
    StringBuffer hash64;
    hash.encodeDB("base64", hash64);
    XString alg, val64, policy;
    alg.setFromUtf8("sha256");
    val64.setFromUtf8(hash64.getString());
    DataBuffer query, nonce;
    if (!TimeStamp::createRequest(alg, val64, policy, true, true, query, &nonce, log))
        return false;

    CmsTimestampTransport *transport = CmsTimestampTransport::installed();
    if (!transport) {
        log.LogError("No HTTP transport for the time-stamp authority.");
        return false;
    }
    DataBuffer reply;
    int status = 0;
    bool ok = transport->postQuery(tsaUrl, query, reply, status, log);
    // A negative status means that nothing was sent and the transport has logged why, so no
    // message about a silent authority is added.
    if (!ok && status < 0)
        return false;
    if (!ok) {
        log.LogError("The time-stamp authority did not answer the query.");
        if (status)
            log.LogDataLong("tsaHttpStatus", status);
        return false;
    }

    // The expected imprint and nonce are read back from the query itself, so the reply is checked
    // against exactly what was sent.
    TimeStampExpect expect;
    if (!TimeStamp::parseRequest(query, expect, log))
        return false;
    SystemCertsHolder holder;
    holder.setSystemCerts(&repo);
    DataBuffer token;
    int pki = TimeStamp::verifyReply(reply, nullptr, holder, expect, token, log);
    // 0 (granted) and 1 (granted with modifications) go on. Above 1 the authority refused; below 0
    // no valid token was found.
    if (pki < 0 || pki > 1) {
        if (pki > 1) {
            log.LogError("The time-stamp authority refused the request.");
            log.LogData("pkiStatus", TimeStamp::statusMeaning(pki));
        } else {
            log.LogError("The time-stamp reply holds no valid token for this signature.");
        }
        return false;
    }

    // [1] IMPLICIT SET OF Attribute { signatureTimeStampToken, SET { token } }.
    DataBuffer set, inner, attr;
    // Built from the inside out, because each wrapper needs the finished length of its content.
    // The tag 0xA1 takes the place of the SET tag, so no separate 0x31 level appears around the
    // attribute.
    Pkcs7Der::wrap(0x31, token, set);
    Pkcs7Der::oid(kOidSignatureTimeStampToken, inner);
    inner.append(set);
    Pkcs7Der::wrap(0x30, inner, attr);
    return Pkcs7Der::wrap(0xA1, attr, unsignedAttrs);
}

} // namespace velmora
