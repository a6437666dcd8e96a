#include "pkcs/ClsRsa.h"

#include <new>

#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsPrivateKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace velmora {

ClsRsa::ClsRsa() : m_littleEndian(false) {}

ClsRsa::~ClsRsa()
{
    CritSecExitor cs(this);
    m_key.clearPublicKey();
}

ClsRsa *ClsRsa::createNewCls() { return new (std::nothrow) ClsRsa(); }

bool ClsRsa::get_LittleEndian()
{
    CritSecExitor cs(this);
    return m_littleEndian;
}

void ClsRsa::put_LittleEndian(bool b)
{
    CritSecExitor cs(this);
    m_littleEndian = b;
}

int ClsRsa::get_NumBits()
{
    CritSecExitor cs(this);
    return m_key.isRsa() ? m_key.getBitLength() : 0;
}

bool ClsRsa::ImportPrivateKeyObj(ClsPrivateKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportPrivateKeyObj");
    if (!checkClsArg(key, m_log))
        return false;
    bool ok = importPrivateKey(key, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::importPrivateKey(ClsPrivateKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    _vmPublicKey k;
    if (!key.toPrivateKey(k, log))
        return false;
    if (!k.isRsa()) {
        log.LogError("The private key is not an RSA key.");
        k.logKeyType(log);
        return false;
    }
    return m_key.copyFromPubKey(k, log);
}

bool ClsRsa::HashAndSign(XString &hashName, DataBuffer &data, DataBuffer &outSig)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HashAndSign");
    bool ok = hashAndSign(hashName.getUtf8(), data, outSig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::hashAndSign(const char *hashName, DataBuffer &data, DataBuffer &outSig, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hashAndSign");
    outSig.clear();
    rsa_key *rsa = m_key.getRsaKey_careful();
    if (!rsa || !m_key.isPrivateKey()) {
        log.LogError("No signature key.");
        return false;
    }
    const int hashId = _vmHash::hashId(hashName);
    if (hashId == 0 || !_vmHash::isSupported(hashId)) {
        log.LogData("unsupportedHash", hashName ? hashName : "");
        return false;
    }
    _vmHash::logHashName(hashId, log);
    DataBuffer digest;
    if (!_vmHash::doHash(data.getData2(), data.getSize(), hashId, digest))
        return false;
    if (!Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), 1, hashId, -1, *rsa, 1, true, outSig, log))
        return false;
    if (m_littleEndian)
        outSig.reverseBytes();
    return true;
}

} // namespace velmora
