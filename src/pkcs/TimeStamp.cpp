// RFC 3161 time-stamp requests and replies.
#include "pkcs/TimeStamp.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/ClsCert.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Pkcs7Der.h"

namespace velmora {

namespace {

// The MessageImprint of a TimeStampReq or TSTInfo: hash id and value.
bool readImprint(const DerTlv &mi, int &hashId, DataBuffer &hash)
{
    DerTlv alg, value;
    if (!mi.isSequence() || !mi.child(0, alg) || !mi.child(1, value) || !value.isUniversal(4) || value.constructed())
        return false;
    hashId = Pkcs7Der::hashOfAlgId(alg);
    hash.clear();
    return hash.append(value.content(), value.contentLen()) || value.contentLen() == 0;
}

// The nonce INTEGER of a TimeStampReq or TSTInfo (the first INTEGER after index `from`).
void readNonce(const DerTlv &seq, unsigned from, DataBuffer &nonce)
{
    nonce.clear();
    for (unsigned i = from; i < seq.numChildren(); ++i) {
        DerTlv f;
        if (seq.child(i, f) && f.isUniversal(2)) {
            nonce.append(f.content(), f.contentLen());
            return;
        }
    }
}

// Checks the TSTInfo against what the request asked for.
bool tstInfoMatches(const DataBuffer &tst, const TimeStampExpect &expect, LogBase &log)
{
    DerTlv info, version, policy, mi;
    if (!info.parse(tst.getData2(), tst.getSize()) || !info.isSequence() || !info.child(0, version) ||
        !version.isUniversal(2) || !info.child(1, policy) || !policy.isUniversal(6) || !info.child(2, mi)) {
        log.LogError("The time-stamp token does not hold a TSTInfo.");
        return false;
    }
    int hashId = 0;
    DataBuffer hash;
    if (expect.hashId == 0) {
        log.LogError("There is no request to compare the time-stamp token with.");
        return false;
    }
    if (!readImprint(mi, hashId, hash)) {
        log.LogError("The TSTInfo has no valid message imprint.");
        return false;
    }
    if (hashId != expect.hashId || !hash.equals(expect.hash)) {
        log.LogError("The time-stamp token's message imprint is not the one that was requested.");
        StringBuffer name;
        _vmHash::hashName(hashId, name);
        log.LogDataSb("tokenHashAlg", name);
        log.LogDataHexDb("tokenHash", hash);
        log.LogDataHexDb("requestedHash", expect.hash);
        return false;
    }
    // serialNumber (index 3) and genTime come before the optional nonce.
    DataBuffer nonce;
    readNonce(info, 4, nonce);
    if (expect.nonce.getSize() && !nonce.equals(expect.nonce)) {
        log.LogError("The time-stamp token's nonce is not the one that was sent.");
        log.LogDataHexDb("tokenNonce", nonce);
        log.LogDataHexDb("requestNonce", expect.nonce);
        return false;
    }
    return true;
}

} // namespace

const char *TimeStamp::statusMeaning(int status)
{
    switch (status) {
    case 0: return "granted";
    case 1: return "grantedWithMods";
    case 2: return "rejection";
    case 3: return "waiting";
    case 4: return "revocationWarning";
    case 5: return "revocationNotification";
    default: return "unknown";
    }
}

bool TimeStamp::createRequest(XString &hashAlg, XString &hashVal64, XString &policyOid, bool addNonce,
                              bool reqTsaCert, DataBuffer &out, DataBuffer *nonceOut, LogBase &log)
{
    LogContextExitor ctx(log, "createTimestampRequest");
    out.clear();
    log.LogDataX("hashAlg", hashAlg);
    log.LogDataX("hashVal64", hashVal64);
    log.LogDataX("policyOid", policyOid);
    log.LogDataBool("addNonce", addNonce);
    log.LogDataBool("reqTsaCert", reqTsaCert);
    // An unknown name fails: a request must carry the hash the caller named.
    int hashId = _vmHash::hashId(hashAlg.getUtf8());
    DataBuffer alg;
    if (hashId == 0 || !Pkcs7Der::hashAlgId(hashId, true, alg)) {
        log.LogError("Unsupported hash algorithm.");
        return false;
    }
    DataBuffer hash;
    hash.appendEncoded(hashVal64.getUtf8(), "base64");
    if (hash.getSize() != _vmHash::hashLen(hashId)) {
        log.LogError("The hash value's length is not that of the named hash algorithm.");
        log.LogDataUint32("hashValueLen", hash.getSize());
        return false;
    }
    DataBuffer body, mi;
    Pkcs7Der::smallInt(1, body);
    mi.append(alg);
    Pkcs7Der::wrap(0x04, hash, mi);
    Pkcs7Der::wrap(0x30, mi, body);
    XString policy;
    policy.copyFromX(policyOid);
    policy.getUtf8Sb().trim2();
    if (!policy.isEmpty() && !Pkcs7Der::oid(policy.getUtf8(), body)) {
        log.LogError("Invalid policy OID.");
        return false;
    }
    if (addNonce) {
        unsigned char nonce[12];
        if (!VelmoraRand::randomBytes(12, nonce)) {
            log.LogError("No random bytes for the nonce.");
            return false;
        }
        nonce[0] &= 0x7F;
        if (nonce[0] == 0)
            nonce[0] = 1; // twelve bytes in minimal DER
        Pkcs7Der::wrap(0x02, nonce, 12, body);
        if (nonceOut) {
            nonceOut->clear();
            nonceOut->append(nonce, 12);
        }
    }
    body.appendChar(0x01);
    body.appendChar(0x01);
    body.appendChar(reqTsaCert ? 0xFF : 0x00);
    return Pkcs7Der::wrap(0x30, body, out);
}

bool TimeStamp::parseRequest(const DataBuffer &req, TimeStampExpect &out, LogBase &log)
{
    out.hashId = 0;
    out.hash.clear();
    out.nonce.clear();
    DerTlv top, version, mi;
    if (!top.parseDeep(req.getData2(), req.getSize(), 8) || !top.isSequence() || !top.child(0, version) ||
        !version.isUniversal(2) || !top.child(1, mi) || !readImprint(mi, out.hashId, out.hash) || out.hashId == 0) {
        log.LogError("Not a TimeStampReq.");
        return false;
    }
    readNonce(top, 2, out.nonce);
    return true;
}

int TimeStamp::verifyReply(DataBuffer &reply, ClsCert *tsaCert, SystemCertsHolder &certs, const TimeStampExpect &expect,
                           DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "verifyTimestampReply");
    out.clear();
    if (tsaCert) {
        XString serial;
        tsaCert->get_SerialNumber(serial);
        if (!serial.isEmpty())
            certs.mergeSysCerts(*tsaCert, log);
    }
    SystemCerts *repo = certs.getSystemCertsPtr();
    if (!repo) {
        log.LogError("No system certs for verification.");
        return -1;
    }
    DataBuffer converted;
    bool useInput = false;
    if (reply.getSize() == 0 || !Pkcs7Der::toDer(reply, converted, useInput, log)) {
        log.LogError("Failed to ASN.1 decode timestamp reply.");
        return -1;
    }
    const DataBuffer &der = useInput ? reply : converted;
    DerTlv resp, statusInfo, statusInt;
    if (!resp.parse(der.getData2(), der.getSize()) || !resp.isSequence() || !resp.child(0, statusInfo) ||
        !statusInfo.isSequence() || !statusInfo.child(0, statusInt) || !statusInt.isUniversal(2) ||
        statusInt.contentLen() == 0 || statusInt.contentLen() > 2 || (statusInt.content()[0] & 0x80)) {
        log.LogError("Unexpected ASN.1");
        return -1;
    }
    int status = 0;
    for (unsigned i = 0; i < statusInt.contentLen(); ++i)
        status = (status << 8) | statusInt.content()[i];
    log.LogDataLong("PKI_status", status);
    log.updateLastJsonInt("timestampReply.pkiStatus.value", status);
    log.updateLastJsonData("timestampReply.pkiStatus.meaning", statusMeaning(status));
    if (status > 1)
        return status;

    DerTlv token;
    if (!resp.child(1, token) || !token.isSequence()) {
        log.LogError("Unexpected ASN.1 (2)");
        return -1;
    }
    if (!token.appendDer(out)) {
        log.LogError("Failed to encode timestamp token to DER.");
        return -1;
    }
    Pkcs7 p7;
    bool capi = false;
    DataBuffer tokenDer;
    tokenDer.append(out);
    if (!p7.loadPkcs7Der(tokenDer, Pkcs7::kSignedData, capi, repo, log) || !p7.isSignedData()) {
        log.LogError("Failed to load timestamp DER.");
        return -1;
    }
    _clsCades cades;
    DataBuffer tst;
    if (!p7.verifyOpaqueSignature(tst, cades, *repo, log)) {
        log.LogError("Timestamp token verification failed.");
        return -2;
    }
    log.LogDataBase64("timestampTokenOriginalData", tst.getData2(), tst.getSize());
    if (!p7.eContentTypeOid().equals(Pkcs7Der::kOidTstInfo)) {
        log.LogError("The time-stamp token does not hold a TSTInfo.");
        return -2;
    }
    // RFC 3161 section 2.3: the signer must be a time-stamping authority.
    Certificate *signer = p7.getSignerCert_DoNotDelete(0);
    if (!signer || !signer->forTimeStamping(log)) {
        log.LogError("The time-stamp signer's certificate does not allow time-stamping.");
        return -2;
    }
    if (!tstInfoMatches(tst, expect, log))
        return -2;
    log.LogInfo("Timestamp token signature is valid.");
    return status;
}

} // namespace velmora
