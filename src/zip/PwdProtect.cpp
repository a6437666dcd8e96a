// Traditional PKWARE zip encryption.
#include "zip/PwdProtect.h"

#include <cstring>
#include <new>

#include "compress/Crc32.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

PwdProtect::PwdProtect() { initKeysBytes(nullptr, 0); }

PwdProtect::~PwdProtect() { memset(m_keys, 0, sizeof(m_keys)); }

PwdProtect *PwdProtect::createNewObject() { return new (std::nothrow) PwdProtect(); }

static inline uint32_t crcStep(uint32_t v, unsigned char b, const uint32_t *table)
{
    return (v >> 8) ^ table[(v ^ b) & 0xFF];
}

void PwdProtect::initKeysBytes(const unsigned char *pwd, unsigned n)
{
    m_keys[0] = 0x12345678u;
    m_keys[1] = 0x23456789u;
    m_keys[2] = 0x34567890u;
    for (unsigned i = 0; pwd && i < n; ++i)
        updateKeys(pwd[i]);
}

void PwdProtect::initKeys(const char *charset, XString &password, LogBase &log)
{
    (void)log;
    DataBuffer bytes;
    bytes.setSecure(true);
    password.getConverted(charset ? charset : "ansi", bytes);
    initKeysBytes(bytes.getData2(), bytes.getSize());
    bytes.secureClear();
}

void PwdProtect::updateKeys(unsigned char b)
{
    const uint32_t *table = ZipCRC::crcTable();
    m_keys[0] = crcStep(m_keys[0], b, table);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = crcStep(m_keys[2], (unsigned char)(m_keys[1] >> 24), table);
}

unsigned char PwdProtect::decryptByte() const
{
    unsigned t = (m_keys[2] | 2) & 0xFFFF;
    return (unsigned char)(((t * (t ^ 1)) >> 8) & 0xFF);
}

void PwdProtect::encode(unsigned char &b)
{
    unsigned char plain = b;
    b = plain ^ decryptByte();
    updateKeys(plain);
}

void PwdProtect::decode(unsigned char &b)
{
    b ^= decryptByte();
    updateKeys(b);
}

void PwdProtect::encodeBuffer(unsigned char *p, unsigned n)
{
    for (unsigned i = 0; p && i < n; ++i)
        encode(p[i]);
}

void PwdProtect::decodeBuffer(unsigned char *p, unsigned n)
{
    const uint32_t *table = ZipCRC::crcTable();
    uint32_t k0 = m_keys[0], k1 = m_keys[1], k2 = m_keys[2];
    for (unsigned i = 0; p && i < n; ++i) {
        unsigned t = (k2 | 2) & 0xFFFF;
        unsigned char c = p[i] ^ (unsigned char)((t * (t ^ 1)) >> 8);
        p[i] = c;
        k0 = crcStep(k0, c, table);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crcStep(k2, (unsigned char)(k1 >> 24), table);
    }
    m_keys[0] = k0;
    m_keys[1] = k1;
    m_keys[2] = k2;
}

bool PwdProtect::_transformEncode(unsigned char *data, unsigned n, LogBase &log)
{
    (void)log;
    encodeBuffer(data, n);
    return true;
}

bool PwdProtect::_transformDecode(unsigned char *data, unsigned n, LogBase &log)
{
    (void)log;
    decodeBuffer(data, n);
    return true;
}

void PwdProtect::cryptHeader(const char *charset, XString &password, uint32_t crc, unsigned char *out12, LogBase &log)
{
    initKeys(charset, password, log);
    for (int i = 0; i < 10; ++i) {
        unsigned r = VelmoraRand::randomUnsignedLong();
        unsigned b = (r >> 6) & 0xFF;
        out12[i] = (unsigned char)(b ? b : (r & 0xFF));
    }
    out12[10] = (unsigned char)(crc >> 16);
    out12[11] = (unsigned char)(crc >> 24);
    encodeBuffer(out12, 12);
}

bool PwdProtect::checkPassword(const unsigned char *stored12, unsigned dosTime, uint32_t crc, bool dataDescriptor,
                               LogBase &log)
{
    unsigned char h[12];
    memcpy(h, stored12, 12);
    decodeBuffer(h, 12);
    unsigned char want = dataDescriptor ? (unsigned char)((dosTime >> 8) & 0xFF) : (unsigned char)(crc >> 24);
    if (h[11] == want)
        return true;
    if (log.m_verboseLogging) {
        log.LogDataBool("isDataDescriptor", dataDescriptor);
        log.LogHex("crc32", crc);
        log.LogDataHex("PwdProtectData", stored12, 12);
    }
    return false;
}

} // namespace velmora
