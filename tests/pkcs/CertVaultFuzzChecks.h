// Property of the certificate-vault fuzz target (fuzz/certvault_fuzz.cpp), shared with the
// replay test: a vault document (any bytes) loads or fails without a crash; every lookup over
// what got indexed answers without a crash; the document the vault then gives out, loaded
// into a new vault, indexes as many certificates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/CertMgr.h"
#include "pki/Certificate.h"

namespace vaultfuzz {

using namespace velmora;

inline void lookUpEverything(CertMgr &v, LogBase &log)
{
    for (int i = 0; i < v.getNumCerts(); ++i) {
        CertificateHolder *h = v.getNthCert(i, log);
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        if (c) {
            XString dn, serial, cn, tp, email;
            DataBuffer der, key;
            StringBuffer ski, xml;
            c->getSubjectDN_noTags(dn, log);
            c->getSerialNumber(serial, log);
            c->getIssuerPart("CN", cn, log);
            c->getSha1ThumbprintX(tp, log);
            delete v.findBySubjectDN(dn.getUtf8(), log);
            delete v.findIssuer(*c, log);
            v.findPrivateKey(serial.getUtf8(), cn.getUtf8(), key, log);
            v.findCertDer(serial.getUtf8(), cn.getUtf8(), der, log);
            if (c->getSubjectKeyIdentifier(ski, log)) {
                v.findPrivateKeyBySubjectKeyId(ski.getString(), key, log);
                v.findCertBySubjectKeyId(ski.getString(), xml, log);
            }
            if (c->getEmailAddress(email, log))
                delete v.findCertByEmailAddress(email, log);
            if (i == 0)
                delete v.findByThumbprint_iter(tp, log);
        }
        delete h;
    }
    DataBuffer der, key;
    v.getNthCertDer(0, der, key, log);
}

inline bool checkCertVault(const uint8_t *data, size_t size)
{
    LogNull log;
    CertMgr *v = CertMgr::createRcNew_refcount1();
    if (!v)
        return false;
    StringBuffer sb;
    sb.appendN((const char *)data, (unsigned)size);
    XString text;
    text.appendSbUtf8(sb);
    v->loadXml(text, log);
    lookUpEverything(*v, log);
    XString out;
    bool ok = v->getXml(out, log);
    CertMgr *w = CertMgr::createRcNew_refcount1();
    if (ok && w) {
        w->loadXml(out, log);
        ok = w->getNumCerts() == v->getNumCerts();
    }
    if (w)
        w->decRefCount();
    v->decRefCount();
    return ok;
}

} // namespace vaultfuzz
