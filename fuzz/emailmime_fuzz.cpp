// libFuzzer target of the e-mail loader: the input is read as MIME into an e-mail (the
// reader's repairs, the model building, S/MIME unwrapping with a test certificate and key that
// decrypt and verify), then the e-mail is written as MIME and XML, its delivery-status data is
// read and a copy is turned into a reply. The sanitizers are the oracle: no fault, leak or
// runaway recursion on any input.
//
// The certificate and key are test material made for this target only (RSA 1024,
// fuzz@example.com), so that seeds encrypted for it exercise the decryption path.
#include <stddef.h>
#include <stdint.h>

#include "email/Email2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"

using namespace velmora;

namespace {

const char kFuzzCert[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIICbzCCAdigAwIBAgIUSAL2LKLHFgQ7VleRnTSbuP+GI0AwDQYJKoZIhvcNAQEL\n"
    "BQAwOjEXMBUGA1UEAwwORnV6eiBSZWNpcGllbnQxHzAdBgkqhkiG9w0BCQEWEGZ1\n"
    "enpAZXhhbXBsZS5jb20wIBcNMjYxMjE5MTE0MzQ4WhgPMjEyNjExMjUxMTQzNDha\n"
    "MDoxFzAVBgNVBAMMDkZ1enogUmVjaXBpZW50MR8wHQYJKoZIhvcNAQkBFhBmdXp6\n"
    "QGV4YW1wbGUuY29tMIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDKDTQQlAmC\n"
    "zY8eNz1Kfa10im1/+ZSIaIDGTdlhPUmZzM9ImvtVZlcXCXG+A89+L9r/0FkBy2zW\n"
    "tS0mRrj1mb8gG4T57TslRSSccZujupbdmq7af+KNI8L7etiGkPlM0pN4tez3ZexW\n"
    "NlBYcCE5/myURt19eEOOG+cKeQTIYAsNNQIDAQABo3AwbjAdBgNVHQ4EFgQU5/jP\n"
    "2pwDzs+ziJ207BFoo3a0Ih4wHwYDVR0jBBgwFoAU5/jP2pwDzs+ziJ207BFoo3a0\n"
    "Ih4wDwYDVR0TAQH/BAUwAwEB/zAbBgNVHREEFDASgRBmdXp6QGV4YW1wbGUuY29t\n"
    "MA0GCSqGSIb3DQEBCwUAA4GBAFd1pUfSCth1RZE92ZO6+Xi701tE2T9A4ej596CB\n"
    "myI8wNKz941M4mpFGv6doClNx2z7coq77cLnJVa4TDU1BoiFm/rlKRUjY4RqOEvw\n"
    "t7ZELbN1d9p4pmKGOhiQPnxiaG9mom8oRXCAKYJq9sxRuDU5YZ4q2Mv1XU15nR/4\n"
    "9mo+\n"
    "-----END CERTIFICATE-----\n";

const char kFuzzKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICeAIBADANBgkqhkiG9w0BAQEFAASCAmIwggJeAgEAAoGBAMoNNBCUCYLNjx43\n"
    "PUp9rXSKbX/5lIhogMZN2WE9SZnMz0ia+1VmVxcJcb4Dz34v2v/QWQHLbNa1LSZG\n"
    "uPWZvyAbhPntOyVFJJxxm6O6lt2artp/4o0jwvt62IaQ+UzSk3i17Pdl7FY2UFhw\n"
    "ITn+bJRG3X14Q44b5wp5BMhgCw01AgMBAAECgYEAqqBbx2Q8Y+mTYsDjUXSwdiow\n"
    "LlJlzIvzs4Mqf6Nx9B+xLG80r/mssheXpg8xui5PkpgvkgRn9Skq55fxufYMH19j\n"
    "lgHeb5cyZoI5+jMXKm/Yau96mxkNu7Lh2gR6UHv9rBlNk/SdhRReYAB43/5kyOZ0\n"
    "Y9R2ykiBXmqOZXFLNgECQQD5L71r/4YFI62hp8d6zDmIA/VNVnI1S1zoNNgWpm6r\n"
    "LyeX5NWTzYKV0cuW2b6htFfv2VGGuvd9JmvpqRvPcEudAkEAz5OHFNypJCqvXU8h\n"
    "iTP35MSsw/NysLPEdobn9EWY2fxxk0rm0yZUsPuIVugnsoyJQhWEMj422stkjh1b\n"
    "mXuQeQJAWakI0jw938mHpzv0dcXYCY3LDMnHDFASnOauve+isGumJmxLQQRYMUos\n"
    "pBmzEwIOBho+0Gijtl9Fwux7OjegrQJBAK/52iMNjzdiGJl6ZGv06su/ENhuo2S6\n"
    "gmwZorur5RGouoCsl1Oaw2HnXIaQ+lacXiDwLMqLg+WpWO5CZU2RO8ECQQDGD5Jk\n"
    "2DunrfhoQ6U27lb97Zf1eZMiq43YmIkpKVMx35M0Jh9gsdvs6wgslg4TlN4qM684\n"
    "rbTweXbc8EBzsfnh\n"
    "-----END PRIVATE KEY-----\n";

// The repository with the test certificate and its key, made once.
SystemCerts *fuzzRepo()
{
    static SystemCerts *repo = [] {
        LogNull log;
        SystemCerts *r = SystemCerts::createNewRcObject();
        if (!r)
            return r;
        r->incRefCount();
        Certificate *c = Certificate::createFromPemCertificate(kFuzzCert, (unsigned)sizeof(kFuzzCert) - 1, nullptr, log);
        if (c) {
            c->incRefCount();
            XString pem;
            pem.appendUtf8(kFuzzKey);
            c->setPrivateKeyPem(pem, log);
            r->addCertificate(c, log);
            c->decRefCount();
        }
        return r;
    }();
    return repo;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    LogNull log;
    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    if (!common)
        return 0;
    common->incRefCount();
    DataBuffer db;
    db.append(data, (unsigned)size);
    Email2 *e = Email2::createFromMimeDb(*common, db, false, true, fuzzRepo(), log, (size & 1) != 0);
    common->decRefCount();
    if (!e)
        return 0;
    e->checkFixAltRelatedNesting(log);
    StringBuffer mime, xml, status;
    e->getMimeSb3(mime, "VMX-", log);
    e->getEmailXml(true, xml, log);
    e->getDeliveryStatusInfo("Final-Recipient", status, log);
    int counter = 0;
    delete e->getAttachedMessage(0, counter, fuzzRepo(), log);
    Email2 *copy = e->clone_v3(false, log);
    if (copy) {
        copy->convertToReply(log);
        delete copy;
    }
    _vmEmailCommon *c2 = _vmEmailCommon::createNewObject();
    if (c2) {
        c2->incRefCount();
        delete Email2::createFromXml(*c2, xml, nullptr, log);
        c2->decRefCount();
    }
    delete e;
    return 0;
}
