// The recorded openssl s_client / s_server sessions of data/handshakes/ (made by
// data/capture_handshakes.py): the handshake messages in the order the client saw them, the
// master secret of the keylog, the RSA pre-master secret where the session used RSA key
// transport, and the raw records of both directions.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/VectorFile.h"

namespace tlstest {

using vectors::Bytes;

struct CapturedMessage {
    bool fromClient;
    Bytes bytes;   // type, 3-byte length, body
    int type() const { return bytes.empty() ? -1 : bytes[0]; }
    const unsigned char *body() const { return bytes.data() + 4; }
    unsigned bodyLen() const { return bytes.size() < 4 ? 0 : (unsigned)bytes.size() - 4; }
};

struct CapturedSession {
    std::string name;
    std::vector<CapturedMessage> msgs;
    Bytes clientRandom;
    Bytes masterSecret;
    Bytes premaster;   // RSA key transport only
    Bytes c2s, s2c;

    // The ServerHello's version minor (supported_versions read for TLS 1.3 by the caller).
    int minor() const
    {
        if (name.compare(0, 5, "tls13") == 0)
            return 4;
        for (const CapturedMessage &m : msgs)
            if (m.type() == 2)
                return m.bytes[5];
        return -1;
    }
    unsigned suiteId() const
    {
        for (const CapturedMessage &m : msgs)
            if (m.type() == 2) {
                unsigned sidLen = m.bytes[4 + 34];
                unsigned at = 4 + 35 + sidLen;
                return ((unsigned)m.bytes[at] << 8) | m.bytes[at + 1];
            }
        return 0;
    }
    const CapturedMessage *find(int type, bool fromClient) const
    {
        for (const CapturedMessage &m : msgs)
            if (m.type() == type && m.fromClient == fromClient)
                return &m;
        return nullptr;
    }
};

inline std::string dataDir() { return std::string(VELMORA_TEST_DATA_DIR) + "/handshakes/"; }

inline Bytes readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline CapturedSession loadSession(const std::string &name, const std::string &base = dataDir())
{
    CapturedSession s;
    s.name = name;
    std::string dir = base + name + "/";
    std::ifstream m(dir + "msgs.txt");
    std::string who, hex;
    while (m >> who >> hex)
        s.msgs.push_back({who == "C", vectors::fromHex(hex)});
    std::ifstream k(dir + "keylog.txt");
    std::string tag, cr, ms;
    if (k >> tag >> cr >> ms) {
        s.clientRandom = vectors::fromHex(cr);
        s.masterSecret = vectors::fromHex(ms);
    }
    std::ifstream p(dir + "premaster.txt");
    std::string pms;
    if (p >> pms)
        s.premaster = vectors::fromHex(pms);
    s.c2s = readFile(dir + "c2s.bin");
    s.s2c = readFile(dir + "s2c.bin");
    return s;
}

inline std::vector<std::string> sessionNames()
{
    return {"tls12_ecdhe_rsa_aes128gcm",        "tls12_RSA_PMS_aes256gcm_sha384", "tls12_RSA_PMS_noems_aes128sha256",
            "tls12_dhe_rsa_aes256sha256",       "tls12_ecdhe_ecdsa_chacha",       "tls12_clientauth_ecdhe_rsa_aes256gcm",
            "tls11_ecdhe_rsa_aes128sha",        "tls10_RSA_PMS_aes256sha",        "tls13_clientauth",
            "tls10_RSA_PMS_noetm_aes128sha",    "tls11_noetm_dhe_rsa_aes256sha",  "tls12_noetm_ecdhe_rsa_aes256sha384"};
}

// Key exchange kind of the suites the sessions use.
inline int keyExchangeOf(unsigned suite)
{
    switch (suite) {
    case 0xC02F: case 0xC030: case 0xC013: case 0xC028: return 8;
    case 0xCCA9: return 10;
    case 0x006B: case 0x0039: return 3;
    default: return 1;
    }
}

// One record: type, version, fragment.
struct Record {
    int type;
    int major, minor;
    Bytes fragment;
};

inline std::vector<Record> splitRecords(const Bytes &raw)
{
    std::vector<Record> out;
    size_t i = 0;
    while (i + 5 <= raw.size()) {
        size_t n = ((size_t)raw[i + 3] << 8) | raw[i + 4];
        if (i + 5 + n > raw.size())
            break;
        out.push_back({raw[i], raw[i + 1], raw[i + 2], Bytes(raw.begin() + (long)i + 5, raw.begin() + (long)(i + 5 + n))});
        i += 5 + n;
    }
    return out;
}

} // namespace tlstest
