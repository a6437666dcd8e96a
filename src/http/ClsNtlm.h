// ClsNtlm: the NTLM authentication messages of MS-NLMP, built and read by the library itself:
// the client's NEGOTIATE (Type 1) and AUTHENTICATE (Type 3) messages, the server's CHALLENGE
// (Type 2), their inspection as XML, and the LM, NTLMv1 (with and without extended session
// security) and NTLMv2 responses (MS-NLMP sections 2.2.1, 3.3.1, 3.3.2). No session key, key
// exchange or message integrity code is produced.
//
// An implementation object without a public handle: the HTTP client, the HTTP proxy client and
// the SMTP and POP3 logins create one per login (createNewCls) and release it (deleteSelf).
//
// Properties: UserName, Password (kept only encrypted, vmSecureString), Domain, Workstation,
// NtlmVersion (1 or 2), OemCodePage, Flags (letter text, default "ABCHMQ" = 0x00088207),
// TargetName and the four target-information names (server side), ClientChallenge and
// ServerChallenge (8 bytes as text in EncodingMode, default base64). Flag letters: A 0x1,
// B 0x2, C 0x4, D 0x10, E 0x20, F 0x40, G 0x80, H 0x200, I 0x400, J 0x800, K 0x1000,
// L 0x2000, M 0x8000, N 0x10000, O 0x20000, P 0x40000, Q 0x80000, R 0x100000, S 0x400000,
// T 0x800000, U 0x2000000, V 0x20000000, W 0x40000000, X 0x80000000.
//
// Wire forms: little-endian integers, "NTLMSSP\0", the message type, 8-byte security buffers
// (length, maximum length, offset). A buffer is read only when offset + length lies inside
// the message (computed in 64 bits). The version structure, written when flag U is set, is
// 6.1 build 7601 revision 15.
//
// Logging: the password is never logged; neither are the LM and NT responses nor the client
// challenge (only their lengths), since they allow an offline attack on the password.
// Inspection documents escape their values as XML text.
//
// Locking: the public methods and the text, password and challenge accessors take the
// object's lock; genType1 and genType3 do not (their callers own the object for one login).
#pragma once

#include <cstdint>

#include "api/ClsBase.h"
#include "encoding/ClsEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/XString.h"

namespace velmora {

class ClsNtlm : public ClsBase, public _clsEncode {
public:
    static const uint32_t kDefaultFlags = 0x00088207;
    static const uint32_t kFlagUnicode = 0x00000001;    // A
    static const uint32_t kFlagOem = 0x00000002;        // B
    static const uint32_t kFlagRequestTarget = 0x4;     // C
    static const uint32_t kFlagLmCopy = 0x00000400;     // I
    static const uint32_t kFlagOemDomain = 0x00001000;  // K
    static const uint32_t kFlagOemWorkst = 0x00002000;  // L
    static const uint32_t kFlagEss = 0x00080000;        // Q
    static const uint32_t kFlagTargetInfo = 0x00800000; // T
    static const uint32_t kFlagVersion = 0x02000000;    // U

    // The fields of a decoded message.
    struct Type1Info {
        uint32_t flags = 0;
        XString domain;
        XString workstation;
    };
    struct Type2Info {
        uint32_t flags = 0;
        XString targetName;
        XString nbComputer, nbDomain, dnsComputer, dnsDomain;
        unsigned char serverChallenge[8] = {0};
        DataBuffer targetInfo;
    };
    struct Type3Info {
        uint32_t flags = 0;
        DataBuffer lmResponse, ntResponse;
        XString domain, username, workstation;
    };

    ClsNtlm();
    ~ClsNtlm() override;
    static ClsNtlm *createNewCls();
    // A new object for one login (one reference, null when memory runs out): user, password
    // (the caller's string is left as it is), domain, the process-wide NTLM version and the
    // computer name as workstation (also appended to computerName when it is given).
    static ClsNtlm *createForLogin(XString &user, XString &password, XString &domain, StringBuffer *computerName);
    void dotNetDispose() override;

    // ---------------- Properties ----------------
    void get_UserName(XString &out);
    void put_UserName(XString &s);
    void get_Password(XString &out);
    // Stores the UTF-8 bytes encrypted and marks the caller's string for wiping.
    void put_Password(XString &s);
    void get_Domain(XString &out);
    void put_Domain(XString &s);
    void get_Workstation(XString &out);
    void put_Workstation(XString &s);
    int get_NtlmVersion() const { return m_ntlmVersion; }
    void put_NtlmVersion(int v) { m_ntlmVersion = (v == 2) ? 2 : 1; }
    int get_OemCodePage() const { return m_oemCodePage; }
    void put_OemCodePage(int cp) { m_oemCodePage = cp; }
    void get_Flags(XString &out);
    void put_Flags(XString &s);
    void get_TargetName(XString &out);
    void put_TargetName(XString &s);
    void get_NetBiosComputerName(XString &out);
    void put_NetBiosComputerName(XString &s);
    void get_NetBiosDomainName(XString &out);
    void put_NetBiosDomainName(XString &s);
    void get_DnsComputerName(XString &out);
    void put_DnsComputerName(XString &s);
    void get_DnsDomainName(XString &out);
    void put_DnsDomainName(XString &s);
    void get_ClientChallenge(XString &out);
    void put_ClientChallenge(XString &s);
    void get_ServerChallenge(XString &out);
    void put_ServerChallenge(XString &s);
    uint32_t getFlagWord() const { return m_flags; }

    // A fixed time stamp (Windows file time) for NTLMv2 answers instead of the clock, for
    // reproducible answers; clearFixedTime returns to the clock.
    void setFixedTime(uint64_t fileTime)
    {
        m_fixedTime = fileTime;
        m_haveFixedTime = true;
    }
    void clearFixedTime() { m_haveFixedTime = false; }

    // ---------------- Internal calls (no lock) ----------------
    bool genType1(XString &out, LogBase &log);
    bool genType2(XString &type1, XString &out, LogBase &log);
    bool genType3(XString &type2, XString &out, LogBase &log);

    // ---------------- Methods ----------------
    bool GenType1(XString &out);
    bool GenType2(XString &type1, XString &out);
    bool GenType3(XString &type2, XString &out);
    bool ParseType1(XString &msg, XString &out);
    bool ParseType2(XString &msg, XString &out);
    bool ParseType3(XString &msg, XString &out);
    bool LoadType3(XString &msg);
    bool CompareType3(XString &msg1, XString &msg2);
    bool SetFlag(XString &letter, bool on);
    void ClearFlags();
    bool setOneFlag(char letter, bool on);

    // ---------------- Decoding ----------------
    bool decodeType1(XString &text, Type1Info &info, LogBase &log);
    bool decodeType2(XString &text, Type2Info &info, LogBase &log);
    bool decodeType3(XString &text, Type3Info &info, LogBase &log);
    // The same over the raw bytes of a message.
    bool decodeType1Bytes(const DataBuffer &msg, Type1Info &info, LogBase &log);
    bool decodeType2Bytes(const DataBuffer &msg, Type2Info &info, LogBase &log);
    bool decodeType3Bytes(const DataBuffer &msg, Type3Info &info, LogBase &log);
    // Reads the security buffer at secBufOffset; false when it lies outside the message.
    static bool getSecBuf(const unsigned char *msg, unsigned msgLen, unsigned secBufOffset, DataBuffer &out);
    static bool getSecBufUnicodeString(const unsigned char *msg, unsigned msgLen, unsigned secBufOffset,
                                       XString &out);

    // ---------------- Flags ----------------
    static void flagsToLetters(uint32_t flags, StringBuffer &out);
    static uint32_t lettersToFlags(const char *text);

    // ---------------- Responses ----------------
    bool LMOWFv1(XString &password, DataBuffer &out, LogBase &log);
    static bool NTOWFv1(XString &password, DataBuffer &out, LogBase &log);
    static bool NTOWFv2(XString &password, XString &userName, XString &domain, DataBuffer &out, LogBase &log);
    static bool DES(const unsigned char *key7, const unsigned char *data8, DataBuffer &out, LogBase &log);
    static bool DESL(const DataBuffer &key16, const DataBuffer &data8, DataBuffer &out, LogBase &log);
    bool computeNtlmV1Response(uint32_t type2Flags, XString &password, const DataBuffer &serverChallenge,
                               const DataBuffer &clientChallenge, DataBuffer &ntResponse, DataBuffer &lmResponse,
                               LogBase &log);
    static bool computeNtlmV2Response(const DataBuffer &key, const DataBuffer &serverChallenge,
                                      const DataBuffer &clientChallenge, const DataBuffer &timeStamp,
                                      const DataBuffer &targetInfo, DataBuffer &ntResponse, DataBuffer &lmResponse,
                                      LogBase &log);
    static bool decodeNtlmV2Response(const DataBuffer &response, DataBuffer &ntProofStr, DataBuffer &timestamp,
                                     DataBuffer &clientChallenge, DataBuffer &targetInfo, LogBase &log);

private:
    // Appends a name in the message's text form (UTF-16LE, or ANSI / OEM bytes).
    bool appendName(XString &name, bool unicode, int codePage, DataBuffer &out);
    // Sets the challenge bytes from text in the encoding mode (first 8, zero-padded).
    void setChallenge(XString &text, DataBuffer &dst);
    void getChallenge(const DataBuffer &src, XString &out);
    bool decodeText(XString &text, DataBuffer &out, LogBase &log);
    bool encodeMsg(const DataBuffer &msg, XString &out, LogBase &log);
    static void appendVersion(DataBuffer &out);
    uint64_t currentFileTime() const;
    bool extractResponses(XString &msg, DataBuffer &lm, DataBuffer &nt, LogBase &log);

    XString m_userName;
    DataBuffer m_pwKey;
    vmSecureString m_password;
    XString m_domain;
    XString m_workstation;
    int m_ntlmVersion;
    int m_oemCodePage;
    uint32_t m_flags;
    XString m_targetName;
    XString m_nbComputer, m_nbDomain, m_dnsComputer, m_dnsDomain;
    DataBuffer m_clientChallenge;
    DataBuffer m_serverChallenge;
    uint64_t m_fixedTime;
    bool m_haveFixedTime;
};

} // namespace velmora
