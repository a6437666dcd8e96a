// ClsNtlm: properties, the three messages, their decoders and their XML inspection. The
// responses inside a Type 3 are computed in ClsNtlmResponses.cpp.
#include "http/ClsNtlm.h"

#include <cstring>
#include <ctime>
#include <new>

#include "api/VmSettings.h"
#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ProxyNtlmLogin.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// Letters of the flag word, in bit order (bits 3, 8, 14, 21, 24, 26, 27 and 28 have none).
struct FlagLetter {
    char letter;
    uint32_t bit;
};
const FlagLetter kFlagLetters[] = {
    {'A', 0x00000001}, {'B', 0x00000002}, {'C', 0x00000004}, {'D', 0x00000010}, {'E', 0x00000020},
    {'F', 0x00000040}, {'G', 0x00000080}, {'H', 0x00000200}, {'I', 0x00000400}, {'J', 0x00000800},
    {'K', 0x00001000}, {'L', 0x00002000}, {'M', 0x00008000}, {'N', 0x00010000}, {'O', 0x00020000},
    {'P', 0x00040000}, {'Q', 0x00080000}, {'R', 0x00100000}, {'S', 0x00400000}, {'T', 0x00800000},
    {'U', 0x02000000}, {'V', 0x20000000}, {'W', 0x40000000}, {'X', 0x80000000},
};

uint32_t rd32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t rd16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

void wr16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

void wr32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)((v >> (8 * i)) & 0xFF);
}

// Appends data to msg and points the security buffer at hdrOff to it.
bool appendWithSecBuf(DataBuffer &msg, unsigned hdrOff, const DataBuffer &data)
{
    unsigned off = msg.getSize();
    if (data.getSize() > 0xFFFF)
        return false;
    if (!msg.append(data))
        return false;
    unsigned char *p = msg.getData2();
    if (!p || hdrOff + 8 > msg.getSize())
        return false;
    wr16(p + hdrOff, data.getSize());
    wr16(p + hdrOff + 2, data.getSize());
    wr32(p + hdrOff + 4, off);
    return true;
}

// The start of a message: signature, type, then zeros up to headerLen.
bool beginMessage(DataBuffer &msg, uint32_t type, unsigned headerLen)
{
    msg.clear();
    return msg.append(kSignature, 8) && msg.appendUint32_le(type) && msg.appendCharN(0, headerLen - 12);
}

// One child element line; the value escaped as XML text.
void appendXmlElement(StringBuffer &out, const char *name, const char *value)
{
    out.append("\t<");
    out.append(name);
    out.appendChar('>');
    out.appendAndXmlEntityEncode(value ? value : "", 0);
    out.append("</");
    out.append(name);
    out.append(">\r\n");
}

void appendXmlHex(StringBuffer &out, const char *name, const unsigned char *p, unsigned n)
{
    StringBuffer hex;
    DataBuffer::toHexString2(p, n, false, hex);
    hex.toUpperCase();
    appendXmlElement(out, name, hex.getString());
}

void appendXmlFlags(StringBuffer &out, uint32_t flags)
{
    StringBuffer hex;
    static const char digits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i)
        hex.appendChar(digits[(flags >> (4 * i)) & 0xF]);
    appendXmlElement(out, "flags", hex.getString());
    StringBuffer letters;
    ClsNtlm::flagsToLetters(flags, letters);
    appendXmlElement(out, "flagChars", letters.getString());
}

} // namespace

// =============================================================================================
// Life

ClsNtlm::ClsNtlm()
    : m_ntlmVersion(1), m_oemCodePage((int)Psdk::getOemCodePage()), m_flags(kDefaultFlags), m_fixedTime(0),
      m_haveFixedTime(false)
{
    m_pwKey.setSecure(true);
    m_clientChallenge.setSecure(true);
}

ClsNtlm::~ClsNtlm()
{
    CritSecExitor cs(this);
    m_password.secureClear();
    m_pwKey.secureClear();
    m_clientChallenge.secureClear();
}

ClsNtlm *ClsNtlm::createNewCls()
{
    return new (std::nothrow) ClsNtlm();
}

ClsNtlm *ClsNtlm::createForLogin(XString &user, XString &password, XString &domain, StringBuffer *computerName)
{
    ClsNtlm *ntlm = createNewCls();
    if (!ntlm)
        return nullptr;
    ntlm->put_UserName(user);
    XString pw;
    pw.setSecureX(true);
    pw.copyFromX(password);
    ntlm->put_Password(pw);
    ntlm->put_Domain(domain);
    ntlm->put_NtlmVersion(VmSettings::m_defaultNtlmVersion);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    if (computer.getSize()) {
        XString ws;
        ws.setFromAnsi(computer.getString());
        ntlm->put_Workstation(ws);
    }
    if (computerName)
        computerName->append(computer);
    return ntlm;
}

void ClsNtlm::dotNetDispose()
{
    CritSecExitor cs(this);
}

// =============================================================================================
// Properties

#define NTLM_TEXT_PROPERTY(Name, member)                                                                    \
    void ClsNtlm::get_##Name(XString &out)                                                                  \
    {                                                                                                       \
        CritSecExitor cs(this);                                                                             \
        out.copyFromX(member);                                                                              \
    }                                                                                                       \
    void ClsNtlm::put_##Name(XString &s)                                                                    \
    {                                                                                                       \
        CritSecExitor cs(this);                                                                             \
        member.copyFromX(s);                                                                                \
    }

NTLM_TEXT_PROPERTY(UserName, m_userName)
NTLM_TEXT_PROPERTY(Domain, m_domain)
NTLM_TEXT_PROPERTY(Workstation, m_workstation)
NTLM_TEXT_PROPERTY(TargetName, m_targetName)
NTLM_TEXT_PROPERTY(NetBiosComputerName, m_nbComputer)
NTLM_TEXT_PROPERTY(NetBiosDomainName, m_nbDomain)
NTLM_TEXT_PROPERTY(DnsComputerName, m_dnsComputer)
NTLM_TEXT_PROPERTY(DnsDomainName, m_dnsDomain)

#undef NTLM_TEXT_PROPERTY

void ClsNtlm::get_Password(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    m_password.getSecStringX(m_pwKey, out, m_log);
}

void ClsNtlm::put_Password(XString &s)
{
    CritSecExitor cs(this);
    m_password.setSecString(m_pwKey, s.getUtf8(), m_log);
    s.setSecureX(true);
}

void ClsNtlm::get_Flags(XString &out)
{
    StringBuffer sb;
    flagsToLetters(m_flags, sb);
    out.setFromSbUtf8(sb);
}

void ClsNtlm::put_Flags(XString &s)
{
    m_flags = lettersToFlags(s.getUtf8());
}

void ClsNtlm::setChallenge(XString &text, DataBuffer &dst)
{
    dst.secureClear();
    if (text.isEmpty())
        return;
    DataBuffer bytes;
    bytes.setSecure(true);
    LogNull nolog;
    decodeBinary(text, bytes, false, nolog);
    if (bytes.getSize() > 8)
        bytes.shorten(bytes.getSize() - 8);
    dst.append(bytes);
    dst.appendCharN(0, 8 - dst.getSize());
}

void ClsNtlm::getChallenge(const DataBuffer &src, XString &out)
{
    out.clear();
    if (src.getSize() == 0)
        return;
    LogNull nolog;
    encodeBinary(src, out, false, nolog);
}

void ClsNtlm::get_ClientChallenge(XString &out)
{
    CritSecExitor cs(this);
    getChallenge(m_clientChallenge, out);
}

void ClsNtlm::put_ClientChallenge(XString &s)
{
    CritSecExitor cs(this);
    setChallenge(s, m_clientChallenge);
}

void ClsNtlm::get_ServerChallenge(XString &out)
{
    CritSecExitor cs(this);
    getChallenge(m_serverChallenge, out);
}

void ClsNtlm::put_ServerChallenge(XString &s)
{
    CritSecExitor cs(this);
    setChallenge(s, m_serverChallenge);
}

// =============================================================================================
// Flags

void ClsNtlm::flagsToLetters(uint32_t flags, StringBuffer &out)
{
    out.clear();
    for (const FlagLetter &f : kFlagLetters)
        if (flags & f.bit)
            out.appendChar(f.letter);
}

uint32_t ClsNtlm::lettersToFlags(const char *text)
{
    uint32_t flags = 0;
    for (const char *p = text ? text : ""; *p; ++p)
        for (const FlagLetter &f : kFlagLetters)
            if (f.letter == *p)
                flags |= f.bit;
    return flags;
}

bool ClsNtlm::setOneFlag(char letter, bool on)
{
    for (const FlagLetter &f : kFlagLetters) {
        if (f.letter == letter) {
            if (on)
                m_flags |= f.bit;
            else
                m_flags &= ~f.bit;
            return true;
        }
    }
    return true;
}

bool ClsNtlm::SetFlag(XString &letter, bool on)
{
    CritSecExitor cs(this);
    const char *s = letter.getUtf8();
    if (!s || !*s)
        return false;
    return setOneFlag(s[0], on);
}

void ClsNtlm::ClearFlags()
{
    CritSecExitor cs(this);
    m_flags = 0;
}

// =============================================================================================
// Helpers

void ClsNtlm::appendVersion(DataBuffer &out)
{
    // Windows 7 SP1 values (6.1, build 7601), NTLM revision 15.
    const unsigned char v[8] = {6, 1, 0xB1, 0x1D, 0, 0, 0, 15};
    out.append(v, 8);
}

bool ClsNtlm::appendName(XString &name, bool unicode, int codePage, DataBuffer &out)
{
    out.clear();
    if (name.isEmpty())
        return true;
    if (unicode) {
        name.getUtf16_le(false, out);
        return true;
    }
    if (codePage == 0) {
        StringBuffer &a = name.getAnsiSb();
        return out.append(a.getString(), a.getSize());
    }
    name.getConverted_cp(codePage, out);
    return true;
}

bool ClsNtlm::decodeText(XString &text, DataBuffer &out, LogBase &log)
{
    out.clear();
    XString t;
    t.copyFromX(text);
    t.trim2();
    return decodeBinary(t, out, false, log);
}

bool ClsNtlm::encodeMsg(const DataBuffer &msg, XString &out, LogBase &log)
{
    out.clear();
    return encodeBinary(msg, out, false, log);
}

bool ClsNtlm::getSecBuf(const unsigned char *msg, unsigned msgLen, unsigned secBufOffset, DataBuffer &out)
{
    out.clear();
    if (!msg || (uint64_t)secBufOffset + 8 > msgLen)
        return false;
    unsigned len = rd16(msg + secBufOffset);
    uint32_t off = rd32(msg + secBufOffset + 4);
    if (len == 0)
        return true;
    if ((uint64_t)off + len > msgLen)
        return false;
    return out.append(msg + off, len);
}

bool ClsNtlm::getSecBufUnicodeString(const unsigned char *msg, unsigned msgLen, unsigned secBufOffset, XString &out)
{
    DataBuffer b;
    if (!getSecBuf(msg, msgLen, secBufOffset, b))
        return false;
    return out.appendUtf16N_le(b.getData2(), b.getSize() / 2);
}

uint64_t ClsNtlm::currentFileTime() const
{
    if (m_haveFixedTime)
        return m_fixedTime;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100-ns units since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    return ((uint64_t)ts.tv_sec + 11644473600ULL) * 10000000ULL + (uint64_t)ts.tv_nsec / 100;
}

// =============================================================================================
// Decoding

bool ClsNtlm::decodeType1(XString &text, Type1Info &info, LogBase &log)
{
    DataBuffer msg;
    decodeText(text, msg, log);
    return decodeType1Bytes(msg, info, log);
}

bool ClsNtlm::decodeType1Bytes(const DataBuffer &msg, Type1Info &info, LogBase &log)
{
    const unsigned char *p = msg.getData2();
    unsigned n = msg.getSize();
    if (n < 32) {
        log.LogError("TYPE1 message is not long enough.");
        return false;
    }
    if (memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE1 message to begin with NTLMSSP.");
        return false;
    }
    if (rd32(p + 8) != 1) {
        log.LogError("TYPE1 message type not equal to 1");
        return false;
    }
    info.flags = rd32(p + 12);
    DataBuffer b;
    if (!getSecBuf(p, n, 16, b)) {
        log.LogError("Failed to get domain name from TYPE1 message.");
        return false;
    }
    info.domain.clear();
    info.domain.appendAnsiN((const char *)b.getData2(), b.getSize());
    if (!getSecBuf(p, n, 24, b)) {
        log.LogError("Failed to get workstation name from TYPE1 message.");
        return false;
    }
    info.workstation.clear();
    info.workstation.appendAnsiN((const char *)b.getData2(), b.getSize());
    return true;
}

bool ClsNtlm::decodeType2(XString &text, Type2Info &info, LogBase &log)
{
    DataBuffer msg;
    decodeText(text, msg, log);
    return decodeType2Bytes(msg, info, log);
}

bool ClsNtlm::decodeType2Bytes(const DataBuffer &raw, Type2Info &info, LogBase &log)
{
    // A short message reads as if padded with zeros.
    DataBuffer msg;
    if (!msg.append(raw) || !msg.appendCharN(0, 48)) {
        log.LogError("Out of memory.");
        return false;
    }
    const unsigned char *p = msg.getData2();
    unsigned n = msg.getSize();
    if (memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE2 message to begin with NTLMSSP.");
        return false;
    }
    if (rd32(p + 8) != 2) {
        log.LogError("TYPE2 message type not equal to 2");
        return false;
    }
    info.flags = rd32(p + 20);
    DataBuffer b;
    info.targetName.clear();
    if (!getSecBuf(p, n, 12, b)) {
        // Some servers (squid's ntlm_fake_auth among them) leave the target name's offset
        // uninitialised. The name takes no part in the answer: read it as empty.
        log.LogInfo("Failed to get target name from TYPE2 message: read as empty.");
        b.clear();
    }
    if (info.flags & kFlagUnicode)
        info.targetName.appendUtf16N_le(b.getData2(), b.getSize() / 2);
    else
        info.targetName.appendAnsiN((const char *)b.getData2(), b.getSize());
    memcpy(info.serverChallenge, p + 24, 8);
    if (!getSecBuf(p, n, 40, info.targetInfo)) {
        // Without flag T the field may not exist at all (the short Type 2 of old servers,
        // whose target name follows at offset 40): no target information then.
        if (info.flags & kFlagTargetInfo) {
            log.LogError("Failed to get target info data from TYPE2 message.");
            return false;
        }
        info.targetInfo.clear();
    }
    info.nbComputer.clear();
    info.nbDomain.clear();
    info.dnsComputer.clear();
    info.dnsDomain.clear();
    const unsigned char *t = info.targetInfo.getData2();
    unsigned tn = info.targetInfo.getSize();
    if (tn > 3) {
        unsigned i = 0;
        while (tn - i >= 4) {
            unsigned id = rd16(t + i);
            unsigned len = rd16(t + i + 2);
            if (id == 0 || len > tn - i - 4)
                break;
            XString *dst = nullptr;
            switch (id) {
            case 1: dst = &info.nbComputer; break;
            case 2: dst = &info.nbDomain; break;
            case 3: dst = &info.dnsComputer; break;
            case 4: dst = &info.dnsDomain; break;
            default: break;
            }
            if (dst) {
                dst->clear();
                dst->appendUtf16N_le(t + i + 4, len / 2);
            }
            i += 4 + len;
        }
    }
    return true;
}

bool ClsNtlm::decodeType3(XString &text, Type3Info &info, LogBase &log)
{
    DataBuffer msg;
    decodeText(text, msg, log);
    return decodeType3Bytes(msg, info, log);
}

bool ClsNtlm::decodeType3Bytes(const DataBuffer &msg, Type3Info &info, LogBase &log)
{
    const unsigned char *p = msg.getData2();
    unsigned n = msg.getSize();
    if (n < 64) {
        log.LogError("TYPE3 message is not long enough.");
        return false;
    }
    if (memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE3 message to begin with NTLMSSP.");
        return false;
    }
    if (rd32(p + 8) != 3) {
        log.LogError("TYPE3 message type not equal to 3");
        return false;
    }
    info.flags = rd32(p + 60);
    bool unicode = (info.flags & kFlagUnicode) != 0;
    if (!getSecBuf(p, n, 12, info.lmResponse)) {
        log.LogError("Failed to get LM Challenge Reponse from TYPE3 message.");
        return false;
    }
    if (!getSecBuf(p, n, 20, info.ntResponse)) {
        log.LogError("Failed to get NT Challenge Reponse from TYPE3 message.");
        return false;
    }
    struct {
        unsigned off;
        XString *dst;
        const char *err;
    } names[] = {
        {28, &info.domain, "Failed to get Domain Name from TYPE3 message."},
        {36, &info.username, "Failed to get Username from TYPE3 message."},
        {44, &info.workstation, "Failed to get Workstation name from TYPE3 message."},
    };
    for (auto &nm : names) {
        DataBuffer b;
        if (!getSecBuf(p, n, nm.off, b)) {
            log.LogError(nm.err);
            return false;
        }
        nm.dst->clear();
        if (unicode)
            nm.dst->appendUtf16N_le(b.getData2(), b.getSize() / 2);
        else if (b.getSize())
            nm.dst->setFromDb_cp(m_oemCodePage, b, nullptr);
    }
    DataBuffer sessionKey;
    if (!getSecBuf(p, n, 52, sessionKey)) {
        log.LogError("Failed to get encrypted random session key from TYPE3 message.");
        return false;
    }
    return true;
}

// =============================================================================================
// Generating

bool ClsNtlm::genType1(XString &out, LogBase &log)
{
    out.clear();
    if (m_domain.isEmpty())
        m_flags &= ~kFlagOemDomain;
    else
        m_flags |= kFlagOemDomain;
    if (m_workstation.isEmpty())
        m_flags &= ~kFlagOemWorkst;
    else
        m_flags |= kFlagOemWorkst;
    StringBuffer letters;
    flagsToLetters(m_flags, letters);
    log.LogDataSb("t1_flags", letters);

    DataBuffer msg;
    if (!beginMessage(msg, 1, 32)) {
        log.LogError("Out of memory.");
        return false;
    }
    wr32(msg.getData2() + 12, m_flags);
    if (m_flags & kFlagVersion)
        appendVersion(msg);
    DataBuffer name;
    bool ok = true;
    if (!m_domain.isEmpty()) {
        appendName(m_domain, false, 0, name);
        ok = appendWithSecBuf(msg, 16, name);
    }
    if (ok && !m_workstation.isEmpty()) {
        appendName(m_workstation, false, 0, name);
        ok = appendWithSecBuf(msg, 24, name);
    }
    if (!ok) {
        log.LogError("Failed to build the TYPE1 message.");
        return false;
    }
    return encodeMsg(msg, out, log);
}

bool ClsNtlm::genType2(XString &type1, XString &out, LogBase &log)
{
    out.clear();
    Type1Info t1;
    if (!decodeType1(type1, t1, log)) {
        log.LogError("Invalid Type1 NTLM input message.");
        return false;
    }
    if ((t1.flags & kFlagRequestTarget) && m_targetName.isEmpty()) {
        log.LogError("Negotiate message requires that a target name be supplied.");
        return false;
    }
    DataBuffer msg;
    if (!beginMessage(msg, 2, 48)) {
        log.LogError("Out of memory.");
        return false;
    }
    unsigned char chal[8];
    if (m_serverChallenge.getSize() == 8) {
        memcpy(chal, m_serverChallenge.getData2(), 8);
    } else if (!VelmoraRand::randomBytes(8, chal)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    memcpy(msg.getData2() + 24, chal, 8);
    uint32_t flags = m_flags;
    if (flags & kFlagVersion)
        appendVersion(msg);
    DataBuffer name;
    if (!m_targetName.isEmpty()) {
        bool unicode = (flags & kFlagUnicode) != 0;
        if (!unicode) {
            m_flags |= kFlagOem;
            flags |= kFlagOem;
        }
        appendName(m_targetName, unicode, 0, name);
        if (!appendWithSecBuf(msg, 12, name)) {
            log.LogError("Target name too long.");
            return false;
        }
    } else {
        wr32(msg.getData2() + 16, msg.getSize());
    }
    wr32(msg.getData2() + 20, flags);
    if (!m_nbComputer.isEmpty() || !m_nbDomain.isEmpty() || !m_dnsComputer.isEmpty() || !m_dnsDomain.isEmpty()) {
        if (m_nbComputer.isEmpty() || m_nbDomain.isEmpty()) {
            log.LogError("NetBiosComputerName and NetBiosDomainName must be specified.");
            return false;
        }
        DataBuffer ti;
        struct {
            unsigned id;
            XString *name;
        } pairs[] = {{2, &m_nbDomain}, {1, &m_nbComputer}, {4, &m_dnsDomain}, {3, &m_dnsComputer}};
        for (auto &pr : pairs) {
            if (pr.name->isEmpty())
                continue;
            DataBuffer u;
            pr.name->getUtf16_le(false, u);
            if (u.getSize() > 0xFFFF) {
                log.LogError("Target information name too long.");
                return false;
            }
            ti.appendUint16_le((unsigned short)pr.id);
            ti.appendUint16_le((unsigned short)u.getSize());
            ti.append(u);
        }
        ti.appendUint32_le(0);
        if (!appendWithSecBuf(msg, 40, ti)) {
            log.LogError("Target information too long.");
            return false;
        }
    } else {
        wr32(msg.getData2() + 44, msg.getSize());
    }
    return encodeMsg(msg, out, log);
}

bool ClsNtlm::genType3(XString &type2, XString &out, LogBase &log)
{
    XString password;
    password.setSecureX(true);
    m_password.getSecStringX(m_pwKey, password, log);
    out.clear();

    Type2Info t2;
    if (!decodeType2(type2, t2, log)) {
        log.LogError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.LogDataX("TargetName", t2.targetName);
    log.LogDataX("nbComputer", t2.nbComputer);
    log.LogDataX("nbDomain", t2.nbDomain);
    log.LogDataX("dnsComputer", t2.dnsComputer);
    log.LogDataX("dnsDomain", t2.dnsDomain);
    StringBuffer letters;
    flagsToLetters(t2.flags, letters);
    log.LogDataSb("t2_flags", letters);

    DataBuffer msg;
    if (!beginMessage(msg, 3, 64)) {
        log.LogError("Out of memory.");
        return false;
    }
    uint32_t flags = m_flags & t2.flags;
    flagsToLetters(flags, letters);
    log.LogDataSb("t3_flags", letters);
    wr32(msg.getData2() + 60, flags);
    if (flags & kFlagVersion) {
        log.LogInfo("Adding version structure to TYPE3 message.");
        appendVersion(msg);
    }
    bool unicode = (flags & kFlagUnicode) != 0;
    DataBuffer name;
    bool ok = true;
    log.LogDataX("ntlmDomain", m_domain);
    appendName(m_domain, unicode, m_oemCodePage, name);
    ok = ok && appendWithSecBuf(msg, 28, name);
    log.LogDataX("ntlmUsername", m_userName);
    appendName(m_userName, unicode, m_oemCodePage, name);
    ok = ok && appendWithSecBuf(msg, 36, name);
    log.LogDataX("workstation", m_workstation);
    appendName(m_workstation, unicode, m_oemCodePage, name);
    ok = ok && appendWithSecBuf(msg, 44, name);
    if (!ok) {
        log.LogError("A name is too long for the TYPE3 message.");
        return false;
    }

    DataBuffer clientChallenge;
    clientChallenge.setSecure(true);
    if (m_clientChallenge.getSize() == 8) {
        log.LogInfo("Using pre-set client challenge.");
        clientChallenge.append(m_clientChallenge);
    } else {
        log.LogInfo("Generating random client challenge.");
        if (!VelmoraRand::randomBytes2(8, clientChallenge, log))
            return false;
    }
    // Only the length: the value with the responses allows an offline attack.
    log.LogDataLong("ClientChallengeLen", clientChallenge.getSize());
    log.LogDataLong("NtlmVersion", m_ntlmVersion);

    DataBuffer serverChallenge;
    serverChallenge.append(t2.serverChallenge, 8);
    DataBuffer lm, nt;
    if (m_ntlmVersion == 1) {
        LogContextExitor vctx(log, "ntlmVersion1");
        if (!computeNtlmV1Response(t2.flags, password, serverChallenge, clientChallenge, nt, lm, log))
            return false;
    } else {
        LogContextExitor vctx(log, "ntlmVersion2");
        DataBuffer key;
        key.setSecure(true);
        if (!NTOWFv2(password, m_userName, m_domain, key, log))
            return false;
        DataBuffer ts;
        ts.appendInt64_le((long long)currentFileTime());
        if (!computeNtlmV2Response(key, serverChallenge, clientChallenge, ts, t2.targetInfo, nt, lm, log))
            return false;
    }
    password.secureClear();
    log.LogDataLong("LmResponseLen", lm.getSize());
    log.LogDataLong("NtResponseLen", nt.getSize());
    if (!appendWithSecBuf(msg, 12, lm) || !appendWithSecBuf(msg, 20, nt)) {
        log.LogError("Failed to build the TYPE3 message.");
        return false;
    }
    return encodeMsg(msg, out, log);
}

// =============================================================================================
// Methods

bool ClsNtlm::GenType1(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType1");
    bool ok = genType1(out, m_log);
    if (ok)
        m_log.LogDataX("msg", out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::GenType2(XString &type1, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType2");
    bool ok = genType2(type1, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::GenType3(XString &type2, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType3");
    bool ok = genType3(type2, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType1(XString &msg, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType1");
    out.clear();
    Type1Info t1;
    bool ok = decodeType1(msg, t1, m_log);
    if (ok) {
        StringBuffer x;
        x.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType1>\r\n");
        appendXmlFlags(x, t1.flags);
        appendXmlElement(x, "domain", t1.domain.getUtf8());
        appendXmlElement(x, "workstation", t1.workstation.getUtf8());
        x.append("</ntmlType1>\r\n");
        out.setFromSbUtf8(x);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType2(XString &msg, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType2");
    out.clear();
    Type2Info t2;
    bool ok = decodeType2(msg, t2, m_log);
    if (ok) {
        StringBuffer x;
        x.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType2>\r\n");
        appendXmlFlags(x, t2.flags);
        appendXmlElement(x, "targetName", t2.targetName.getUtf8());
        appendXmlElement(x, "netBiosComputerName", t2.nbComputer.getUtf8());
        appendXmlElement(x, "netBiosDomainName", t2.nbDomain.getUtf8());
        appendXmlElement(x, "dnsComputerName", t2.dnsComputer.getUtf8());
        appendXmlElement(x, "dnsDomainName", t2.dnsDomain.getUtf8());
        appendXmlHex(x, "serverChallenge", t2.serverChallenge, 8);
        appendXmlHex(x, "targetInfo", t2.targetInfo.getData2(), t2.targetInfo.getSize());
        x.append("</ntmlType2>\r\n");
        out.setFromSbUtf8(x);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType3(XString &msg, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType3");
    out.clear();
    Type3Info t3;
    bool ok = decodeType3(msg, t3, m_log);
    if (ok) {
        StringBuffer x;
        x.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType3>\r\n");
        appendXmlFlags(x, t3.flags);
        appendXmlElement(x, "domain", t3.domain.getUtf8());
        appendXmlElement(x, "username", t3.username.getUtf8());
        appendXmlElement(x, "workstation", t3.workstation.getUtf8());
        appendXmlHex(x, "lmChallengeResponse", t3.lmResponse.getData2(), t3.lmResponse.getSize());
        appendXmlHex(x, "ntChallengeResponse", t3.ntResponse.getData2(), t3.ntResponse.getSize());
        x.append("</ntmlType3>\r\n");
        out.setFromSbUtf8(x);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::LoadType3(XString &msg)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadType3");
    Type3Info t3;
    bool ok = decodeType3(msg, t3, m_log);
    if (ok) {
        StringBuffer letters;
        flagsToLetters(t3.flags, letters);
        m_flags = lettersToFlags(letters.getString());
        m_domain.copyFromX(t3.domain);
        m_userName.copyFromX(t3.username);
        m_workstation.copyFromX(t3.workstation);
        m_log.LogDataSb("flags", letters);
        m_log.LogDataX("domain", m_domain);
        m_log.LogDataX("username", m_userName);
        m_log.LogDataX("workstation", m_workstation);
        if (t3.lmResponse.getSize() >= 8) {
            m_clientChallenge.secureClear();
            m_clientChallenge.append(t3.lmResponse.getData2(), 8);
            m_log.LogDataLong("clientChallengeLen", 8);
        } else {
            m_log.LogError("LM Challenge Response not large enough.");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::extractResponses(XString &msg, DataBuffer &lm, DataBuffer &nt, LogBase &log)
{
    Type3Info t3;
    if (!decodeType3(msg, t3, log))
        return false;
    lm.takeData(t3.lmResponse);
    nt.takeData(t3.ntResponse);
    return true;
}

bool ClsNtlm::CompareType3(XString &msg1, XString &msg2)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompareType3");
    DataBuffer lm1, nt1, lm2, nt2;
    bool ok1, ok2;
    {
        LogContextExitor c1(m_log, "extractType3Hashes_1");
        ok1 = extractResponses(msg1, lm1, nt1, m_log);
    }
    {
        LogContextExitor c2(m_log, "extractType3Hashes_2");
        ok2 = extractResponses(msg2, lm2, nt2, m_log);
    }
    bool ok = false;
    if (!ok1 || !ok2) {
        m_log.LogError("Failed to extract LM and NT responses.");
    } else if (lm1.equals(lm2) && nt1.equals(nt2)) {
        m_log.LogInfo("LM and NT responses match.");
        ok = true;
    } else {
        m_log.LogError("LM and/or NT responses do not match.");
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------- The proxy login of the socket layer ----------------

namespace {

// One login's engine object, held by its reference (declared in net/ProxyNtlmLogin.h).
class ClsNtlmProxyLogin : public ProxyNtlmLogin {
public:
    explicit ClsNtlmProxyLogin(ClsNtlm *ntlm) : m_ntlm(ntlm) { m_owner.m_obj = ntlm; }
    bool genType1(XString &out, LogBase &log) override { return m_ntlm->genType1(out, log); }
    bool genType3(XString &type2, XString &out, LogBase &log) override { return m_ntlm->genType3(type2, out, log); }

private:
    ClsNtlm *m_ntlm;
    RefCountedObjectOwner m_owner;  // releases the engine's one reference
};

} // namespace

ProxyNtlmLogin *ProxyNtlmLogin::create(XString &user, XString &password, XString &domain)
{
    ClsNtlm *ntlm = ClsNtlm::createForLogin(user, password, domain, nullptr);
    if (!ntlm)
        return nullptr;
    ProxyNtlmLogin *login = new (std::nothrow) ClsNtlmProxyLogin(ntlm);
    if (!login)
        ntlm->decRefCount();
    return login;
}

} // namespace velmora
