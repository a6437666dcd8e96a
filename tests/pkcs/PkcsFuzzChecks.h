// The properties the PKCS fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated (the fuzz target then aborts); refusing the
// input is never a violation.
//
// PEM splitter: no crash; the blocks of text that splits write back (appendPem) to text that
// splits into the same labels and bodies; the container loads the text or refuses it.
// PKCS#8 decryptor (fixed password "fuzz", iteration limit lowered so that every input runs
// quickly): no crash; a success gives a PrivateKeyInfo that our own PBES2 writer wraps and
// the decryptor unwraps again to the same bytes.
// PFX reader (fixed password "cryptography", the password of the vector corpus, iteration
// limit lowered the same way): no crash; a store that loads writes back as a PFX that loads
// again with as many certificates and keys.
// Java keystore reader (fixed password "fuzzfuzz"): no crash, on the input as it is and with
// its last 20 bytes replaced by the right integrity digest (so that the entry reader is
// reached); a store that loads has as many entries as its header says, and every trusted
// certificate's bytes stand in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsPem.h"
#include "pkcs/JksReader.h"
#include "pkcs/PemSplitter.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/Pkcs12Kdf.h"
#include "pkcs/Pkcs8.h"
#include "pki/Certificate.h"

namespace pkcsfuzz {

using namespace velmora;

inline void freeItems(ExtPtrArray &a)
{
    while (a.getSize())
        delete a.removeAt(a.getSize() - 1);
}

inline bool checkPemSplit(const uint8_t *data, size_t size)
{
    LogNull log;
    ExtPtrArray items;
    if (!PemSplitter::splitPem((const char *)data, (unsigned)size, items, log))
        return items.getSize() == 0;
    StringBuffer again;
    bool ok = true;
    for (int i = 0; ok && i < items.getSize(); ++i) {
        PemItem *it = static_cast<PemItem *>(items.elementAt(i));
        StringBuffer headers;
        ok = it->m_der.getSize() > 0 && PemSplitter::appendPem(it->m_label.getString(), headers, it->m_der, again);
    }
    ExtPtrArray back;
    ok = ok && PemSplitter::splitPem(again.getString(), again.getSize(), back, log) &&
         back.getSize() == items.getSize();
    for (int i = 0; ok && i < items.getSize(); ++i) {
        PemItem *a = static_cast<PemItem *>(items.elementAt(i));
        PemItem *b = static_cast<PemItem *>(back.elementAt(i));
        ok = a->m_label.equals(b->m_label) && a->m_der.equals(b->m_der);
    }
    freeItems(items);
    freeItems(back);
    if (!ok)
        return false;
    Pkcs12Kdf::setMaxIterations(4096);
    ClsPem *pem = ClsPem::createNewCls();
    XString text, pw;
    text.appendUtf8N((const char *)data, (unsigned)size);
    pw.appendUtf8("fuzz");
    pem->loadPem(text, pw, nullptr, log);
    pem->deleteSelf();
    Pkcs12Kdf::setMaxIterations(0);
    return true;
}

inline bool checkPkcs8Decrypt(const uint8_t *data, size_t size)
{
    LogNull log;
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(data, (unsigned)size, consumed, log);
    if (!root)
        return true;
    Asn1Releaser hold(root);
    Pkcs12Kdf::setMaxIterations(4096);
    XString pw;
    pw.appendUtf8("fuzz");
    DataBuffer plain;
    int failPoint = -1;
    bool ok = true;
    if (Pkcs8::pkcs8_decrypt(*root, pw, plain, nullptr, failPoint, log)) {
        DataBuffer enc, back;
        ok = failPoint == 0 && plain.getSize() > 0 && Pkcs8::getPkcs8Encrypted2(plain, pw, 2, 128, 16, enc, log) &&
             Pkcs8::pkcs8_decryptDer(enc, pw, back, failPoint, log) && back.equals(plain);
    } else {
        ok = plain.getSize() == 0 && failPoint >= Pkcs8::kFailNotEncrypted && failPoint <= Pkcs8::kFailKeyHolder;
    }
    Pkcs12Kdf::setMaxIterations(0);
    return ok;
}

inline bool checkPfx(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer in;
    in.append(data, (unsigned)size);
    Pkcs12Kdf::setMaxIterations(4096);
    Pkcs12 pfx;
    bool bad = false, ok = true;
    if (pfx.pkcs12FromDb(in, "cryptography", bad, log)) {
        pfx.getPrimaryCert(nullptr, log);
        XString pw;
        pw.appendUtf8("cryptography");
        DataBuffer out;
        Pkcs12 again;
        ok = !bad && pfx.pkcs12ToDb(pw, out, log) && again.pkcs12FromDb(out, "cryptography", bad, log) &&
             again.get_NumCerts() == pfx.get_NumCerts() && again.get_NumPrivateKeys() == pfx.get_NumPrivateKeys();
    } else {
        ok = pfx.get_NumCerts() == 0 && pfx.get_NumPrivateKeys() == 0;
    }
    Pkcs12Kdf::setMaxIterations(0);
    return ok;
}

inline bool checkJksLoaded(ClsJavaKeyStore &ks, const uint8_t *data, size_t size)
{
    const uint32_t count = ((uint32_t)data[8] << 24) | ((uint32_t)data[9] << 16) | ((uint32_t)data[10] << 8) | data[11];
    if ((uint32_t)(ks.get_NumTrustedCerts() + ks.get_NumPrivateKeys() + ks.get_NumSecretKeys()) != count)
        return false;
    for (int i = 0; i < ks.get_NumTrustedCerts(); ++i) {
        DataBuffer der;
        if (!ks.getTrustedCertDer(i, der))
            return false;
        DataBuffer all;
        all.append(data, (unsigned)size);
        if (der.getSize() && !all.findBytes(der.getData2(), (int)der.getSize()))
            return false;
        LogNull log;
        Certificate *c = ks.getTrustedCertificate(i, log);
        if (c) {
            c->incRefCount();
            c->decRefCount();
        }
    }
    return true;
}

inline bool checkJks(const uint8_t *data, size_t size)
{
    XString pw;
    pw.appendUtf8("fuzzfuzz");
    ClsJavaKeyStore *ks = ClsJavaKeyStore::createNewCls();
    if (!ks)
        return true;
    bool ok = true;
    LogNull log;
    DataBuffer in;
    in.append(data, (unsigned)size);
    if (ks->loadJksBinary(pw, in, log))
        ok = checkJksLoaded(*ks, data, size);
    if (ok && size >= 32) {
        // The same bytes under a digest that matches, so that the entries are read.
        unsigned char digest[JksReader::kDigestLen];
        if (JksReader::integrityDigest(data, (unsigned)size - 20, pw, digest)) {
            memcpy(in.getData2() + size - 20, digest, 20);
            ks->clearKeyStore();
            if (ks->loadJksBinary(pw, in, log))
                ok = checkJksLoaded(*ks, in.getData2(), size);
        }
    }
    ks->deleteSelf();
    return ok;
}

// The PEM-to-DER conversion of the certificate object: refusal is fine; success gives bytes,
// and the same text gives the same bytes again (it is trimmed in place the first time).
inline bool checkPemToDer(const uint8_t *data, size_t size)
{
    LogNull log;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    DataBuffer der;
    if (!ClsCert::pemTextToDer(text, der, log))
        return der.getSize() == 0;
    DataBuffer again;
    return der.getSize() > 0 && ClsCert::pemTextToDer(text, again, log) && again.equals(der);
}

} // namespace pkcsfuzz
