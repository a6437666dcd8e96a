// ClsNtlm: the LM, NTLMv1 and NTLMv2 challenge responses of MS-NLMP section 3.3 and the
// password one-way functions they start from (LMOWFv1, NTOWFv1, NTOWFv2). Every temporary
// holding the password or a hash of it is a wiping buffer.
#include <cstring>

#include "crypto/Des.h"
#include "crypto/Hmac.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "foundation/LogBase.h"
#include "http/ClsNtlm.h"

namespace velmora {

bool ClsNtlm::DES(const unsigned char *key7, const unsigned char *data8, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (!key7 || !data8) {
        log.LogError("DES: missing key or data.");
        return false;
    }
    // 56 key bits, most significant first, 7 to a byte in the upper bits.
    unsigned char key[8];
    key[0] = key7[0] & 0xFE;
    key[1] = (unsigned char)(((key7[0] << 7) | (key7[1] >> 1)) & 0xFE);
    key[2] = (unsigned char)(((key7[1] << 6) | (key7[2] >> 2)) & 0xFE);
    key[3] = (unsigned char)(((key7[2] << 5) | (key7[3] >> 3)) & 0xFE);
    key[4] = (unsigned char)(((key7[3] << 4) | (key7[4] >> 4)) & 0xFE);
    key[5] = (unsigned char)(((key7[4] << 3) | (key7[5] >> 5)) & 0xFE);
    key[6] = (unsigned char)(((key7[5] << 2) | (key7[6] >> 6)) & 0xFE);
    key[7] = (unsigned char)((key7[6] << 1) & 0xFE);
    _vmCryptDes des;
    des.setDesKey(key);
    unsigned char block[8];
    des.des_crypt(true, data8, block);
    memset(key, 0, sizeof(key));
    return out.append(block, 8);
}

bool ClsNtlm::DESL(const DataBuffer &key16, const DataBuffer &data8, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (key16.getSize() != 16 || data8.getSize() != 8)
        return false;
    unsigned char k[21];
    memset(k, 0, sizeof(k));
    memcpy(k, key16.getData2(), 16);
    DataBuffer part;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        ok = DES(k + 7 * i, data8.getData2(), part, log) && out.append(part);
    }
    memset(k, 0, sizeof(k));
    if (!ok)
        out.clear();
    return ok;
}

bool ClsNtlm::LMOWFv1(XString &password, DataBuffer &out, LogBase &log)
{
    out.clear();
    XString upper;
    upper.setSecureX(true);
    upper.copyFromX(password);
    upper.toUpperCase();
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!upper.isEmpty())
        upper.getConverted_cp(m_oemCodePage, bytes);
    upper.secureClear();
    unsigned char k[14];
    memset(k, 0, sizeof(k));
    memcpy(k, bytes.getData2() ? bytes.getData2() : k, bytes.getSize() < 14 ? bytes.getSize() : 14);
    bytes.secureClear();
    static const unsigned char magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    DataBuffer a, b;
    bool ok = DES(k, magic, a, log) && DES(k + 7, magic, b, log) && out.append(a) && out.append(b);
    memset(k, 0, sizeof(k));
    return ok;
}

bool ClsNtlm::NTOWFv1(XString &password, DataBuffer &out, LogBase &log)
{
    out.clear();
    _vmMd4 md4;
    if (!md4.hashUtf16_le(password, out)) {
        log.LogError("Out of memory.");
        return false;
    }
    return true;
}

bool ClsNtlm::NTOWFv2(XString &password, XString &userName, XString &domain, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "NTOWFv2");
    out.clear();
    DataBuffer ntHash;
    ntHash.setSecure(true);
    if (!NTOWFv1(password, ntHash, log))
        return false;
    XString user;
    user.copyFromX(userName);
    user.toUpperCase();
    DataBuffer data;
    user.getUtf16_le(false, data);
    DataBuffer dom;
    domain.getUtf16_le(false, dom);
    data.append(dom);
    unsigned char mac[16];
    if (!Hmac::md5_hmac(ntHash.getData2(), (int)ntHash.getSize(), data.getData2(), (int)data.getSize(), mac)) {
        log.LogError("HMAC-MD5 failed.");
        return false;
    }
    ntHash.secureClear();
    bool ok = out.append(mac, 16);
    memset(mac, 0, sizeof(mac));
    return ok;
}

bool ClsNtlm::computeNtlmV1Response(uint32_t type2Flags, XString &password, const DataBuffer &serverChallenge,
                                    const DataBuffer &clientChallenge, DataBuffer &ntResponse, DataBuffer &lmResponse,
                                    LogBase &log)
{
    LogContextExitor ctx(log, "computeNtlmV1Response");
    ntResponse.clear();
    lmResponse.clear();
    DataBuffer ntHash, lmHash;
    ntHash.setSecure(true);
    lmHash.setSecure(true);
    if (!NTOWFv1(password, ntHash, log) || !LMOWFv1(password, lmHash, log))
        return false;
    if (type2Flags & kFlagEss) {
        // Extended session security: the first 8 bytes of MD5(server challenge | client
        // challenge) are answered; the LM field carries the client challenge.
        DataBuffer both;
        both.append(serverChallenge);
        both.append(clientChallenge);
        unsigned char d[16];
        _vmMd5 md5;
        md5.digestData(both, d);
        DataBuffer d8;
        d8.append(d, 8);
        if (!DESL(ntHash, d8, ntResponse, log))
            return false;
        lmResponse.append(clientChallenge);
        lmResponse.appendCharN(0, 16);
        return true;
    }
    if (!DESL(ntHash, serverChallenge, ntResponse, log))
        return false;
    if (type2Flags & kFlagLmCopy)
        return lmResponse.append(ntResponse);
    return DESL(lmHash, serverChallenge, lmResponse, log);
}

bool ClsNtlm::computeNtlmV2Response(const DataBuffer &key, const DataBuffer &serverChallenge,
                                    const DataBuffer &clientChallenge, const DataBuffer &timeStamp,
                                    const DataBuffer &targetInfo, DataBuffer &ntResponse, DataBuffer &lmResponse,
                                    LogBase &log)
{
    ntResponse.clear();
    lmResponse.clear();
    // The client blob (NTLMv2_CLIENT_CHALLENGE, MS-NLMP 2.2.2.7).
    DataBuffer blob;
    const unsigned char head[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    blob.append(head, 8);
    blob.append(timeStamp);
    blob.append(clientChallenge);
    blob.appendCharN(0, 4);
    blob.append(targetInfo);
    blob.appendCharN(0, 4);

    DataBuffer data;
    data.append(serverChallenge);
    data.append(blob);
    unsigned char proof[16];
    if (!Hmac::md5_hmac(key.getData2(), (int)key.getSize(), data.getData2(), (int)data.getSize(), proof)) {
        log.LogError("HMAC-MD5 failed.");
        return false;
    }
    ntResponse.append(proof, 16);
    ntResponse.append(blob);

    data.clear();
    data.append(serverChallenge);
    data.append(clientChallenge);
    unsigned char lm[16];
    if (!Hmac::md5_hmac(key.getData2(), (int)key.getSize(), data.getData2(), (int)data.getSize(), lm)) {
        log.LogError("HMAC-MD5 failed.");
        ntResponse.clear();
        return false;
    }
    lmResponse.append(lm, 16);
    lmResponse.append(clientChallenge);
    return true;
}

bool ClsNtlm::decodeNtlmV2Response(const DataBuffer &response, DataBuffer &ntProofStr, DataBuffer &timestamp,
                                   DataBuffer &clientChallenge, DataBuffer &targetInfo, LogBase &log)
{
    ntProofStr.clear();
    timestamp.clear();
    clientChallenge.clear();
    targetInfo.clear();
    if (response.getSize() < 48) {
        log.LogError("NTLM v2 response is too short.");
        return false;
    }
    const unsigned char *p = response.getData2();
    unsigned n = response.getSize();
    ntProofStr.append(p, 16);
    const unsigned char *blob = p + 16;
    unsigned bn = n - 16;
    if (bn < 32) {
        log.LogError("NTLM v2 response is too short..");
        return false;
    }
    timestamp.append(blob + 8, 8);
    clientChallenge.append(blob + 16, 8);
    targetInfo.append(blob + 28, bn - 32);
    return true;
}

} // namespace velmora
