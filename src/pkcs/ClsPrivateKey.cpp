#include "pkcs/ClsPrivateKey.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsMethodFrame.h"

namespace velmora {

namespace {

// The SubjectPublicKeyInfo of a holder, or false.
bool spkiOf(_vmPublicKey &key, DataBuffer &out, LogBase &log)
{
    return !key.isEmpty() && key.toPublicKeyDer(out, log);
}

} // namespace

const char *keyTypeName(const _vmPublicKey &key)
{
    switch (key.getKeyType()) {
    case _vmPublicKey::kRsa: return "rsa";
    case _vmPublicKey::kDsa: return "dsa";
    case _vmPublicKey::kEcc: return "ecc";
    case _vmPublicKey::kEd25519: return "ed25519";
    default: return "empty";
    }
}

// =============================================================================================
// ClsKeyObject

ClsKeyObject::~ClsKeyObject()
{
    CritSecExitor cs(this);
    m_key.clearPublicKey();
}

bool ClsKeyObject::LoadAnyFormat(DataBuffer &data, XString &password)
{
    return clsMethod(*this, "LoadAnyFormat", [&](LogBase &log) { return loadAnyFormat(data, password, log); });
}

bool ClsKeyObject::LoadAnyFormatFile(XString &path, XString &password)
{
    return clsMethod(*this, "LoadAnyFormatFile", [&](LogBase &log) {
        DataBuffer data;
        data.setSecure(true);
        return data.loadFileX(path, log) && loadAnyFormat(data, password, log);
    });
}

int ClsKeyObject::get_BitLength()
{
    CritSecExitor cs(this);
    return m_key.getBitLength();
}

void ClsKeyObject::get_KeyType(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(keyTypeName(m_key));
}

// =============================================================================================
// ClsPrivateKey

ClsPrivateKey::ClsPrivateKey() { setClsObjType(kClsPrivateKey); }

ClsPrivateKey::~ClsPrivateKey() {}

ClsPrivateKey *ClsPrivateKey::createNewCls() { return new (std::nothrow) ClsPrivateKey(); }

bool ClsPrivateKey::hasKey(LogBase &log) const
{
    if (m_key.isEmpty() || !m_key.isPrivateKey()) {
        log.LogError("No private key is loaded.");
        return false;
    }
    return true;
}

bool ClsPrivateKey::GetPem(XString &out)
{
    out.clear();
    return clsMethod(*this, "GetPem", [&](LogBase &log) {
        StringBuffer pem;
        pem.setSecureBuf(true);
        return getPkcs8Pem(pem, log) && out.setFromUtf8(pem.getString());
    });
}

bool ClsPrivateKey::GetDer(DataBuffer &out)
{
    return clsMethod(*this, "GetDer", [&](LogBase &log) { return getPrivateKeyDer(out, log); });
}

bool ClsPrivateKey::GetXml(XString &out)
{
    return clsMethod(*this, "GetXml", [&](LogBase &log) { return getXml(out, log); });
}

bool ClsPrivateKey::loadAnyFormat(DataBuffer &data, XString &password, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadPrivateKey");
    _vmPublicKey loaded;
    if (!loaded.loadAnyOptionalPw(true, data, password, log))
        return false;
    return loadFromHolder(loaded, log);
}

bool ClsPrivateKey::loadFromHolder(const _vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    if (key.isEmpty() || !key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    _vmPublicKey copy;
    if (!copy.copyFromPubKey(key, log))
        return false;
    return m_key.copyFromPubKey(copy, log);
}

bool ClsPrivateKey::loadPrivateKeyDer(const DataBuffer &der, LogBase &log)
{
    CritSecExitor cs(this);
    _vmPublicKey loaded;
    return loaded.loadAnyDer(der, log) && loadFromHolder(loaded, log);
}

bool ClsPrivateKey::matchesPubKey(_vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    LogNull quiet;
    DataBuffer mine, theirs;
    if (!spkiOf(m_key, mine, quiet) || !spkiOf(key, theirs, quiet))
        return false;
    bool same = mine.equals(theirs);
    if (log.m_verboseLogging)
        log.LogDataBool("publicKeyMatches", same);
    return same;
}

bool ClsPrivateKey::toPrivateKey(_vmPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    if (!hasKey(log))
        return false;
    return out.copyFromPubKey(m_key, log);
}

bool ClsPrivateKey::getPrivateKeyDer(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.secureClear();
    out.setSecure(true);
    if (!hasKey(log))
        return false;
    // The form openssl pkey writes as DER: the algorithm's own structure where it has one.
    return m_key.toPrivKeyDer(!m_key.isEd25519(), out, log);
}

bool ClsPrivateKey::getXml(StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.secureClear();
    out.setSecureBuf(true);
    if (!hasKey(log))
        return false;
    return m_key.toPrivKeyXml(out, log);
}

bool ClsPrivateKey::getXml(XString &out, LogBase &log)
{
    StringBuffer xml;
    xml.setSecureBuf(true);
    out.clear();
    return getXml(xml, log) && out.setFromUtf8(xml.getString());
}

bool ClsPrivateKey::getPkcs8Pem(StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.secureClear();
    if (!hasKey(log))
        return false;
    return m_key.toPrivateKeyPem(false, out, log);
}

// =============================================================================================
// ClsPublicKey

ClsPublicKey::ClsPublicKey() { setClsObjType(kClsPublicKey); }

ClsPublicKey::~ClsPublicKey() {}

ClsPublicKey *ClsPublicKey::createNewCls() { return new (std::nothrow) ClsPublicKey(); }

bool ClsPublicKey::hasKey(LogBase &log) const
{
    if (m_key.isEmpty()) {
        log.LogError("No public key is loaded.");
        return false;
    }
    return true;
}

bool ClsPublicKey::GetPem(XString &out)
{
    out.clear();
    return clsMethod(*this, "GetPem", [&](LogBase &log) {
        StringBuffer pem;
        return hasKey(log) && m_key.toPublicKeyPem(false, pem, log) && out.setFromUtf8(pem.getString());
    });
}

bool ClsPublicKey::GetDer(DataBuffer &out)
{
    return clsMethod(*this, "GetDer", [&](LogBase &log) { return getPublicKeyDer(out, log); });
}

bool ClsPublicKey::GetXml(XString &out)
{
    out.clear();
    return clsMethod(*this, "GetXml", [&](LogBase &log) {
        StringBuffer xml;
        return hasKey(log) && m_key.toPubKeyXml(xml, log) && out.setFromUtf8(xml.getString());
    });
}

bool ClsPublicKey::takePublicPart(_vmPublicKey &loaded, LogBase &log)
{
    DataBuffer spki;
    _vmPublicKey pub;
    if (!spkiOf(loaded, spki, log) || !pub.loadAnyDer(spki, log))
        return false;
    pub.m_keyComment.setString(loaded.m_keyComment);
    return m_key.copyFromPubKey(pub, log);
}

bool ClsPublicKey::loadAnyDer(DataBuffer &der, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadPublicKeyDer");
    _vmPublicKey loaded;
    if (!loaded.loadAnyDer(der, log)) {
        log.LogError("The DER is not a key.");
        return false;
    }
    return takePublicPart(loaded, log);
}

bool ClsPublicKey::loadAnyFormat(DataBuffer &data, XString &password, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadPublicKey");
    _vmPublicKey loaded;
    // A public key first; else the public part of a private key (PEM text names both).
    if (!loaded.loadAnyOptionalPw(false, data, password, log)) {
        log.LogInfo("Trying the text as a private key...");
        if (!loaded.loadAnyOptionalPw(true, data, password, log))
            return false;
    }
    return takePublicPart(loaded, log);
}

bool ClsPublicKey::loadFromHolder(const _vmPublicKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    _vmPublicKey copy;
    return copy.copyFromPubKey(key, log) && takePublicPart(copy, log);
}

bool ClsPublicKey::toPublicKey(_vmPublicKey &out, LogBase &log)
{
    CritSecExitor cs(this);
    return hasKey(log) && out.copyFromPubKey(m_key, log);
}

bool ClsPublicKey::getPublicKeyDer(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    return hasKey(log) && m_key.toPublicKeyDer(out, log);
}

} // namespace velmora
