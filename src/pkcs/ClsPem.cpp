#include "pkcs/ClsPem.h"

#include <cstring>
#include <new>

#include "asn1/Asn1.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/PemCrypt.h"
#include "pkcs/PemSplitter.h"
#include "pkcs/Pkcs8.h"
#include "pkcs/PkcsKeyHolder.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"
#include "pubkey/PublicKey.h"

namespace velmora {

namespace {

// The DER of one element exactly filling the bytes, or null.
Asn1 *decodeWhole(const DataBuffer &der)
{
    LogNull quiet;
    unsigned consumed = 0;
    Asn1 *r = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet);
    if (r && consumed != der.getSize()) {
        r->decRefCount();
        return nullptr;
    }
    return r;
}

void deleteAll(ExtPtrArray &a)
{
    while (a.getSize())
        delete a.removeAt(a.getSize() - 1);
}

// Moves every object of from to the end of to.
void moveAll(ExtPtrArray &from, ExtPtrArray &to)
{
    for (int i = 0; i < from.getSize(); ++i)
        to.appendPtr(from.elementAt(i));
    while (from.getSize())
        from.removeAt(from.getSize() - 1);
}

} // namespace

ClsPem::ClsPem() { setClsObjType(kClsPem); }

ClsPem::~ClsPem()
{
    CritSecExitor cs(this);
    clearPem();
}

ClsPem *ClsPem::createNewCls() { return new (std::nothrow) ClsPem(); }

void ClsPem::clearPem()
{
    CritSecExitor cs(this);
    deleteAll(m_privateKeys);
    for (ExtPtrArray &a : m_items)
        deleteAll(a);
}

int ClsPem::numItems(int kind) const { return (kind >= 0 && kind < kNumKinds) ? m_items[kind].getSize() : 0; }

UnshroudedKey2 *ClsPem::getPrivateKey_doNotDelete(int i) const
{
    return static_cast<UnshroudedKey2 *>(m_privateKeys.elementAt(i));
}

PemItem *ClsPem::getItem_doNotDelete(int kind, int i) const
{
    return (kind >= 0 && kind < kNumKinds) ? static_cast<PemItem *>(m_items[kind].elementAt(i)) : nullptr;
}

int ClsPem::labelKind(const StringBuffer &label)
{
    if (label.equals("OPENSSH PRIVATE KEY"))
        return kOpenSsh;
    if (label.containsSubstring("PRIVATE KEY"))
        return -1;
    if (label.equals("PUBLIC KEY") || label.equals("RSA PUBLIC KEY"))
        return kPublicKey;
    if (label.equals("CERTIFICATE") || label.equals("X509 CERTIFICATE") || label.equals("TRUSTED CERTIFICATE"))
        return kCert;
    if (label.equals("CERTIFICATE REQUEST") || label.equals("NEW CERTIFICATE REQUEST"))
        return kCsr;
    if (label.equals("X509 CRL"))
        return kCrl;
    if (label.equals("PKCS7") || label.equals("CMS") || label.equals("PKCS #7 SIGNED DATA"))
        return kPkcs7;
    return kOther;
}

bool ClsPem::takePrivateKey(PemItem &item, XString &password, ExtPtrArray &keys, ExtPtrArray *items, LogBase &log)
{
    DataBuffer body;
    body.setSecure(true);
    body.append(item.m_der);
    bool undecrypted = false;
    if (PemCrypt::isEncryptedHeader(item.m_headers)) {
        DataBuffer plain;
        if (PemCrypt::decryptBody(item.m_headers, password.getAnsi(), body, plain, log)) {
            body.secureClear();
            body.append(plain);
        } else {
            log.LogError("Failed to decrypt OPENSSH PEM.");
            log.LogInfo("Assuming this is not encrypted...");
            undecrypted = true;
        }
    }
    if (body.getSize() >= 14 && memcmp(body.getData2(), "openssh-key-v1", 14) == 0) {
        log.LogInfo("This is an openssh-key-v1 key...");
        PemItem *k = new (std::nothrow) PemItem();
        if (!k)
            return false;
        k->m_label.setString(item.m_label);
        k->m_der.append(body);
        k->m_bagAttributes.copyFrom(item.m_bagAttributes);
        k->m_keyAttributes.setString(item.m_keyAttributes);
        if (!items[kOpenSsh].appendPtr(k)) {
            delete k;
            return false;
        }
        // The key itself joins the private keys as PKCS#8 (an Ed25519 key's comment with it).
        // One that does not load (a wrong password) stays an item only, with the reason logged.
        _vmPublicKey holder;
        DataBuffer pkcs8;
        pkcs8.setSecure(true);
        if (!holder.loadOpenSshKeyV1(body, password, log) || !holder.toPrivKeyDer(false, pkcs8, log)) {
            log.LogError("Failed to load the OpenSSH private key.");
            return true;
        }
        UnshroudedKey2 *u = UnshroudedKey2::createNewObject();
        if (!u)
            return false;
        u->m_keyDer.append(pkcs8);
        u->m_pemLabel.setString(item.m_label);
        u->m_bagAttributes.copyFrom(item.m_bagAttributes);
        if (!keys.appendPtr(u)) {
            delete u;
            return false;
        }
        return true;
    }
    Asn1 *root = decodeWhole(body);
    Asn1Releaser hold(root);
    bool ok = root && root->isSequence();
    if (ok && Pkcs8::isEncrypted(*root, log)) {
        DataBuffer plain;
        int failPoint = 0;
        ok = Pkcs8::pkcs8_decrypt(*root, password, plain, nullptr, failPoint, log);
        if (ok) {
            body.secureClear();
            body.append(plain);
        } else {
            log.LogDataLong("failPoint", failPoint);
        }
    } else if (ok && undecrypted) {
        // A body that did not decrypt is taken as it stands only when it is a private key:
        // ciphertext decodes as some ASN.1 sequence now and then (one in 256 starts with the
        // tag), and a wrong password must not give a "key" of random bytes.
        _vmPublicKey probe;
        LogNull quiet;
        ok = probe.loadAnyAsn(root, quiet) && probe.isPrivateKey();
    }
    if (!ok) {
        log.LogError("Failed to load private key...");
        return false;
    }
    UnshroudedKey2 *k = UnshroudedKey2::createNewObject();
    if (!k)
        return false;
    k->m_keyDer.append(body);
    k->m_pemLabel.setString(item.m_label);
    k->m_keyAttributes.setString(item.m_keyAttributes);
    k->m_bagAttributes.copyFrom(item.m_bagAttributes);
    if (!keys.appendPtr(k)) {
        delete k;
        return false;
    }
    return true;
}

bool ClsPem::loadPem(XString &text, XString &password, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadPem");
    ExtPtrArray blocks;
    StringBuffer &sb = text.getUtf8Sb();
    if (!PemSplitter::splitPem(sb.getString(), sb.getSize(), blocks, log))
        return false;
    ExtPtrArray keys, items[kNumKinds];
    bool ok = true;
    for (int i = 0; ok && i < blocks.getSize(); ++i) {
        PemItem *item = static_cast<PemItem *>(blocks.elementAt(i));
        if (pm && pm->abortCheck(log)) {
            log.LogError("Aborted by the application.");
            ok = false;
            break;
        }
        int kind = labelKind(item->m_label);
        if (kind < 0 || kind == kOpenSsh) {
            ok = takePrivateKey(*item, password, keys, items, log);
            continue;
        }
        if (kind != kOpenSsh) {
            Asn1 *r = decodeWhole(item->m_der);
            Asn1Releaser again(r);
            if (!r) {
                log.LogError("PEM body is not DER.");
                log.LogDataSb("label", item->m_label);
                ok = false;
                break;
            }
        }
        blocks.setAt(i, nullptr);
        if (!items[kind].appendPtr(item)) {
            delete item;
            ok = false;
        }
    }
    deleteAll(blocks);
    if (!ok) {
        deleteAll(keys);
        for (ExtPtrArray &a : items)
            deleteAll(a);
        return false;
    }
    moveAll(keys, m_privateKeys);
    for (int k = 0; k < kNumKinds; ++k)
        moveAll(items[k], m_items[k]);
    log.LogDataLong("numPrivateKeys", m_privateKeys.getSize());
    log.LogDataLong("numCerts", m_items[kCert].getSize());
    return true;
}

bool ClsPem::getFirstValidPrivateKey(_vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    if (!getPrivateKey_doNotDelete(0)) {
        log.LogError("No private key in the PEM.");
        return false;
    }
    // The first key that loads; its bag and key attributes travel with it.
    for (int i = 0; UnshroudedKey2 *k = getPrivateKey_doNotDelete(i); ++i) {
        if (!pkcsLoadKeyHolder(key, k->m_keyDer, log)) continue;
        key.m_bagAttributes.copyFrom(k->m_bagAttributes);
        StringBuffer attrs;
        if (k->keyAttributesPemText(attrs)) key.setKeyAttributes(attrs.getString(), log);
        return true;
    }
    return false;
}

bool ClsPem::getFirstValidPublicKey(_vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    PemItem *p = getItem_doNotDelete(kPublicKey, 0);
    if (!p) {
        log.LogError("No public key in the PEM.");
        return false;
    }
    return pkcsLoadKeyHolder(key, p->m_der, log);
}

ClsPrivateKey *ClsPem::getClsPrivateKey(int i, LogBase &log)
{
    CritSecExitor cs(this);
    UnshroudedKey2 *k = getPrivateKey_doNotDelete(i);
    if (!k) {
        log.LogError("No private key at this index.");
        return nullptr;
    }
    _vmPublicKey key;
    if (!pkcsLoadKeyHolder(key, k->m_keyDer, log)) {
        log.LogError("Failed to load private key...");
        return nullptr;
    }
    key.m_bagAttributes.copyFrom(k->m_bagAttributes);
    StringBuffer attrs;
    if (k->keyAttributesPemText(attrs))
        key.setKeyAttributes(attrs.getString(), log);
    ClsPrivateKey *obj = ClsPrivateKey::createNewCls();
    if (obj && !obj->loadFromHolder(key, log)) {
        obj->decRefCount();
        obj = nullptr;
    }
    return obj;
}

ClsCert *ClsPem::getCert(int i, LogBase &log)
{
    CritSecExitor cs(this);
    PemItem *item = getItem_doNotDelete(kCert, i);
    if (!item) {
        log.LogError("No certificate at this index.");
        return nullptr;
    }
    return ClsCert::createFromNewCert(
        Certificate::createFromDer2(item->m_der.getData2(), item->m_der.getSize(), nullptr, nullptr, log), log);
}

} // namespace velmora
