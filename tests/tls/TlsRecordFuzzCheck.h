// The check behind the record reader's fuzz target and its seed replay: a selector byte picks
// the suite (or the null cipher), a second byte the record version (4: TLS 1.3 negotiated),
// then come records as they would arrive. Each record goes through the header checks and
// openRecord with fixed keys. The check fails (and the fuzzer reports it) when a record that
// was refused leaves bytes behind, when an accepted one is longer than a plaintext may be, or
// when the sequence number does not count exactly the accepted records. With the top bit of
// the version byte set, the rest is instead plaintext, cut into records by length bytes, that
// must come back unchanged through protection and opening.
#pragma once

#include <cstddef>
#include <cstring>

#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsSecurityParams.h"

namespace vmfuzz {

// The suites the selector chooses from (0: no protection).
const unsigned int kTlsRecordFuzzSuites[] = {0,      0x002F, 0x003C, 0xC028, 0x000A, 0x0005,
                                             0x0004, 0xC02F, 0x009D, 0xCCA8, 0x1301, 0x1303};
const unsigned int kTlsRecordFuzzSuiteCount = sizeof(kTlsRecordFuzzSuites) / sizeof(kTlsRecordFuzzSuites[0]);

// The fixed key material of the fuzz target (and of its seeds).
inline void tlsRecordFuzzKeys(const unsigned char *&macKey, const unsigned char *&key, const unsigned char *&iv)
{
    static const unsigned char k[48] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB,
                                        0xDC, 0xED, 0xFE, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87,
                                        0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0x01, 0x12, 0x23, 0x34, 0x45,
                                        0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF1, 0x02};
    macKey = k;
    key = k + 7;
    iv = k + 29;
}

// Keys the parameters for the selected suite; false for the null cipher.
inline bool tlsRecordFuzzInstall(velmora::TlsSecurityParams &p, unsigned int selector, int minor, bool encrypt)
{
    using namespace velmora;
    const unsigned int id = kTlsRecordFuzzSuites[selector % kTlsRecordFuzzSuiteCount];
    const TlsCipherSuite *s = TlsCipherSuites::findById(id);
    if (!s)
        return false;
    const unsigned char *mk, *k, *iv;
    tlsRecordFuzzKeys(mk, k, iv);
    unsigned int ivLen = (unsigned int)s->m_fixedIvLen;
    if (minor == 4 || s->m_mode == 7)
        ivLen = 12;
    LogNull log;
    return p.installKeys(*s, mk, (unsigned)s->m_macKeyLen, k, (unsigned)s->m_keyLen, iv, ivLen, encrypt, log);
}

inline bool checkTlsRoundTrip(unsigned int selector, int minor, const unsigned char *data, size_t size)
{
    using namespace velmora;
    TlsSecurityParams writer, reader;
    tlsRecordFuzzInstall(writer, selector, minor, true);
    tlsRecordFuzzInstall(reader, selector, minor, false);
    const TlsCipherSuite &s = reader.suite();
    const unsigned int skip = (reader.isEncrypting() && s.m_mode == 0 && minor >= 2) ? (unsigned)s.m_recordIvLen : 0;
    LogNull log;
    size_t pos = 0;
    while (pos < size) {
        const size_t want = (size_t)data[pos++] * 64;
        const size_t n = want < size - pos ? want : size - pos;
        const int type = 20 + (int)(n % 4);
        DataBuffer rec;
        if (!writer.protectRecord(data + pos, (unsigned int)n, type, 3, minor, rec, log))
            return false;
        TlsRawRecord raw;
        unsigned int len = 0;
        int alert = 0;
        if (!TlsSecurityParams::parseRecordHeader(rec.getData2(), raw, len, alert, log) || len + 5 != rec.getSize())
            return false;
        raw.m_payload.append(rec.getData2() + 5, len);
        if (!reader.openRecord(raw, minor == 4, alert, log))
            return false;
        if (raw.m_payload.getSize() != n + skip || raw.m_contentType != type ||
            memcmp(raw.m_payload.getData2() + skip, data + pos, n) != 0)
            return false;
        pos += n;
    }
    return writer.getSequence() == reader.getSequence();
}

inline bool checkTlsRecords(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size < 2)
        return true;
    const unsigned int selector = data[0];
    const int minor = (data[1] & 0x7F) % 5;
    if (data[1] & 0x80) {
        // TLS 1.3 protects only with its own suites; the older versions not with those.
        const unsigned int id = kTlsRecordFuzzSuites[selector % kTlsRecordFuzzSuiteCount];
        if ((id >> 8 == 0x13) != (minor == 4) || (minor < 3 && (id == 0xC02F || id == 0x009D || id == 0xCCA8)) ||
            (minor == 0 && id != 0 && id != 0x002F && id != 0x000A && id != 0x0005 && id != 0x0004))
            return true;
        return checkTlsRoundTrip(selector, minor, data + 2, size - 2);
    }
    TlsSecurityParams reader;
    tlsRecordFuzzInstall(reader, selector, minor, false);
    LogNull log;
    size_t pos = 2;
    uint64_t accepted = 0;
    while (size - pos >= 5) {
        TlsRawRecord rec;
        unsigned int len = 0;
        int alert = 0;
        if (!TlsSecurityParams::parseRecordHeader(data + pos, rec, len, alert, log))
            return alert != 0;
        pos += 5;
        const size_t take = len < size - pos ? len : size - pos;
        rec.m_payload.append(data + pos, (unsigned int)take);
        pos += take;
        const bool passThrough = minor == 4 && rec.m_contentType == TlsRecordCodes::kChangeCipherSpec;
        if (!reader.openRecord(rec, minor == 4, alert, log)) {
            if (rec.m_payload.getSize() != 0)
                return false;
            continue;
        }
        if (rec.m_payload.getSize() > TlsRecordCodes::kMaxPlaintext + 16)
            return false;
        if (!passThrough)
            ++accepted;
        if (reader.getSequence() != accepted)
            return false;
    }
    return true;
}

} // namespace vmfuzz
