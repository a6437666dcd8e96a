// PwdProtect: the traditional PKWARE zip encryption ("ZipCrypto"): three 32-bit keys driven
// by the password bytes and the plain text, and a 12-byte encryption header in front of the
// data whose last byte lets a reader check the password (the CRC's high byte, or the DOS
// time's high byte for entries with a data descriptor). A wrong password passes the check
// once in 256; the CRC-32 of the extracted data catches the rest.
//
// Plugs into sources and outputs as a DataTransform; the state carries across calls.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"
#include "system/DataTransform.h"

namespace velmora {

class LogBase;
class XString;

class PwdProtect : public DataTransform, public VelmoraObject {
public:
    PwdProtect();
    ~PwdProtect() override;
    static PwdProtect *createNewObject();

    // Keys from the password converted to the named charset ("ansi": the ANSI code page).
    void initKeys(const char *charset, XString &password, LogBase &log);
    void initKeysBytes(const unsigned char *pwd, unsigned n);
    void updateKeys(unsigned char b);
    unsigned char decryptByte() const;
    void encode(unsigned char &b);
    void decode(unsigned char &b);
    void encodeBuffer(unsigned char *p, unsigned n);
    void decodeBuffer(unsigned char *p, unsigned n);

    bool _transformEncode(unsigned char *data, unsigned n, LogBase &log) override;
    bool _transformDecode(unsigned char *data, unsigned n, LogBase &log) override;

    void cryptHeader(const char *charset, XString &password, uint32_t crc, unsigned char *out12, LogBase &log);
    // Deciphers a copy of the 12 stored bytes; true when the last one matches.
    bool checkPassword(const unsigned char *stored12, unsigned dosTime, uint32_t crc, bool dataDescriptor,
                       LogBase &log);

private:
    uint32_t m_keys[3];
};

} // namespace velmora
