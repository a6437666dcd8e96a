// E-mail model: header fields kept in step with the model, recipients, sender, date and
// Message-ID (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include <atomic>
#include <new>

#include "crypto/Random.h"
#include "encoding/ContentCoding.h"
#include "foundation/StringPair.h"
#include "system/DateParser.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// B encoding for the charsets whose text Q would blow up or mangle.
bool useBEncoding(int cp)
{
    switch (cp) {
    case 932: case 936: case 949: case 950: case 874: case 1361: case 1200: case 1201: case 1256: case 28596:
    case 20866: case 21866:
        return true;
    default:
        return cp >= 50001 && cp <= 64999;
    }
}

// A recipient or sender address holding CR, LF or another control character could add
// header lines of its own when written into To, Cc or From.
bool addressHasControlChars(const char *s)
{
    for (; s && *s; ++s) {
        unsigned char c = (unsigned char)*s;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

void removeCrLf(StringBuffer &s)
{
    s.removeCharOccurances('\r');
    s.removeCharOccurances('\n');
}

} // namespace

ExtPtrArray *Email2::recipList(int kind)
{
    switch (kind) {
    case kTo: return &m_toAddrs;
    case kCc: return &m_ccAddrs;
    case kBcc: return &m_bccAddrs;
    default: return nullptr;
    }
}

const ExtPtrArray *Email2::recipList(int kind) const
{
    return const_cast<Email2 *>(this)->recipList(kind);
}

bool Email2::writeAddressList(ExtPtrArray &list, StringBuffer &out, LogBase &log)
{
    int cp = get_charset_codepage();
    return _vmEmailAddress::emitAsMimeField(list, cp, true, true, !useBEncoding(cp), out, log);
}

// The plain replace of the model setters: the field keeps its place or is appended; an empty
// or blank value removes it.
bool Email2::replaceField(const char *name, const char *value, LogBase &log)
{
    StringBuffer v;
    v.setString(value ? value : "");
    v.trim();
    if (v.getSize() == 0) {
        m_header.removeMimeField(name, true);
        return true;
    }
    return m_header.replaceMimeFieldUtf8(name, value, log);
}

// ---------------------------------------------------------------------------------------------
// Header fields

bool Email2::getHeaderFieldUtf8(const char *name, StringBuffer &out) const
{
    if (!isValidEmail() || !name)
        return false;
    return m_header.getMimeFieldUtf8(name, out);
}

bool Email2::getUidlUtf8(StringBuffer &out) const
{
    out.clear();
    if (!getHeaderFieldUtf8("X-UIDL", out))
        return false;
    out.trim2();
    return out.getSize() > 0;
}

bool Email2::hasHeaderField(const char *name) const
{
    return isValidEmail() && name && m_header.hasField(name);
}

bool Email2::setHeaderField_a(const char *name, const char *value, bool prepend, LogBase &log)
{
    if (!isValidEmail() || !name || !*name)
        return false;
    StringBuffer v;
    v.setString(value ? value : "");
    removeCrLf(v);
    StringBuffer n;
    n.setString(name);
    if (n.equalsIgnoreCase("Date"))
        return setDate(v.getString(), log);
    if (n.equalsIgnoreCase("From")) {
        if (v.containsChar('@'))
            return setFromFullUtf8(v.getString(), log);
        setFromName(v.getString(), log);
        return m_header.replaceMimeFieldUtf8_a("From", v.getString(), false, true, log);
    }
    if (n.equalsIgnoreCase("Reply-To"))
        return setReplyToUtf8(v.getString(), log);
    if (n.equalsIgnoreCase("Content-ID")) {
        setContentId(v.getString(), log);
        return true;
    }
    if (n.equalsIgnoreCase("Content-Type")) {
        if (v.getSize() == 0) {
            m_header.removeMimeField("Content-Type", true);
            m_contentType.clear();
            return true;
        }
        m_header.replaceMimeFieldUtf8_a("Content-Type", v.getString(), prepend, false, log);
        _vmCharset cs;
        m_contentType.loadFromMimeHeaderValue(v.getString(), cs, log);
        if (m_common && m_common->m_charset.getCodePage() == 0 && cs.getCodePage() != 0)
            m_common->m_charset.copy(cs);
        return true;
    }
    if (n.equalsIgnoreCase("Content-Transfer-Encoding")) {
        setContentEncodingNonRecursive(v.getString(), log);
        return true;
    }
    return m_header.replaceMimeFieldUtf8_a(name, v.getString(), prepend, true, log);
}

bool Email2::addHeaderField2_a(const char *name, const char *value, bool prepend, LogBase &log)
{
    if (!isValidEmail() || !name || !*name)
        return false;
    StringBuffer n;
    n.setString(name);
    if (n.equalsIgnoreCase("From")) {
        StringBuffer v;
        v.setString(value ? value : "");
        removeCrLf(v);
        return setFromFullUtf8(v.getString(), log);
    }
    if (n.equalsIgnoreCase("Date") || n.equalsIgnoreCase("Reply-To") || n.equalsIgnoreCase("Content-ID") ||
        n.equalsIgnoreCase("Content-Type") || n.equalsIgnoreCase("Content-Transfer-Encoding"))
        return setHeaderField_a(name, value, prepend, log);
    StringBuffer v;
    v.setString(value ? value : "");
    removeCrLf(v);
    return m_header.addMimeField(name, v.getString(), prepend, log);
}

void Email2::removeHeaderField(const char *name, LogBase &log)
{
    if (!isValidEmail() || !name || !*name)
        return;
    m_header.removeMimeField(name, true);
    StringBuffer n;
    n.setString(name);
    if (n.equalsIgnoreCase("to")) {
        clearRecipients(kTo, log);
    } else if (n.equalsIgnoreCase("cc")) {
        clearRecipients(kCc, log);
    } else if (n.equalsIgnoreCase("Content-ID")) {
        m_contentId.clear();
    } else if (n.equalsIgnoreCase("content-type")) {
        m_contentType.clear();
    } else if (n.equalsIgnoreCase("Content-Disposition")) {
        m_disposition.clear();
        m_filename.clear();
    } else if (n.equalsIgnoreCase("Content-Transfer-Encoding")) {
        m_encoding.clear();
    } else if (n.equalsIgnoreCase("From")) {
        m_fromAddr.m_name.clear();
        m_fromAddr.m_addr.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Recipients

bool Email2::addRecipient(int kind, const char *name, const char *address, LogBase &log)
{
    ExtPtrArray *list = recipList(kind);
    if (!isValidEmail() || !list || !address || !*address)
        return false;
    // The address is written into To or Cc as it stands, so a control character in it is
    // refused instead of reaching the header.
    if (addressHasControlChars(address)) {
        log.LogError("A recipient address may not hold CR, LF or other control characters.");
        return false;
    }
    _vmEmailAddress *a = _vmEmailAddress::createNewObject();
    if (!a)
        return false;
    StringBuffer s;
    s.setString(name ? name : "");
    s.trim();
    // The writer encodes a name holding CR or LF; a line break has no place in it anyway.
    removeCrLf(s);
    a->m_name.setFromUtf8(s.getString());
    s.setString(address);
    s.trim();
    a->m_addr.setFromUtf8(s.getString());
    list->appendPtr(a);
    if (kind == kBcc)
        return true;
    StringBuffer text;
    getAllRecipients(kind, text, log);
    return replaceField(kind == kCc ? "Cc" : "To", text.getString(), log);
}

int Email2::addMultipleRecip(int kind, const char *text, LogBase &log)
{
    ExtPtrArray *list = recipList(kind);
    if (!isValidEmail() || !list || !text)
        return 0;
    ExtPtrArray parsed;
    parsed.setOwnsObjects(true);
    _vmEmailAddress::parseAndLoadList(text, parsed, 0, log);
    int added = 0;
    while (parsed.getSize() > 0) {
        _vmEmailAddress *a = static_cast<_vmEmailAddress *>(parsed.removeAt(0));
        if (!a)
            continue;
        if (addressHasControlChars(a->m_addr.getUtf8())) {
            log.LogError("A recipient address may not hold CR, LF or other control characters.");
            delete a;
            continue;
        }
        list->appendPtr(a);
        ++added;
    }
    if (kind != kBcc) {
        StringBuffer all;
        writeAddressList(*list, all, log);
        replaceField(kind == kCc ? "CC" : "To", all.getString(), log);
    }
    return added;
}

int Email2::getNumRecipients(int kind) const
{
    const ExtPtrArray *list = recipList(kind);
    return (isValidEmail() && list) ? list->getSize() : 0;
}

bool Email2::getRecipientNameUtf8(int kind, int i, StringBuffer &out) const
{
    const ExtPtrArray *list = recipList(kind);
    _vmEmailAddress *a = (isValidEmail() && list) ? static_cast<_vmEmailAddress *>(list->elementAt(i)) : nullptr;
    if (!a)
        return false;
    return out.append(a->m_name.getUtf8());
}

bool Email2::getRecipientAddrUtf8(int kind, int i, StringBuffer &out) const
{
    const ExtPtrArray *list = recipList(kind);
    _vmEmailAddress *a = (isValidEmail() && list) ? static_cast<_vmEmailAddress *>(list->elementAt(i)) : nullptr;
    if (!a)
        return false;
    return out.append(a->m_addr.getUtf8());
}

bool Email2::getAllRecipients(int kind, StringBuffer &out, LogBase &log)
{
    ExtPtrArray *list = recipList(kind);
    if (!isValidEmail() || !list)
        return false;
    return writeAddressList(*list, out, log);
}

bool Email2::getAllRecipientAddresses(StringBuffer &out) const
{
    if (!isValidEmail())
        return false;
    out.clear();
    bool first = true;
    for (int kind = kTo; kind <= kBcc; ++kind) {
        const ExtPtrArray *list = recipList(kind);
        for (int i = 0; i < list->getSize(); ++i) {
            _vmEmailAddress *a = static_cast<_vmEmailAddress *>(list->elementAt(i));
            if (!a)
                continue;
            if (!first)
                out.appendChar(',');
            out.append(a->m_addr.getUtf8());
            first = false;
        }
    }
    return true;
}

void Email2::clearRecipients(int kind, LogBase &)
{
    ExtPtrArray *list = recipList(kind);
    if (!isValidEmail() || !list)
        return;
    list->removeAllObjects();
    if (kind == kCc)
        m_header.removeMimeField("Cc", true);
    else if (kind == kBcc)
        m_header.removeMimeField("bcc", true);
    else
        m_header.removeMimeField("To", true);
}

// ---------------------------------------------------------------------------------------------
// Sender, Reply-To, date, identifiers

void Email2::updateFromInHeader(LogBase &log)
{
    int cp = get_charset_codepage();
    StringBuffer text;
    m_fromAddr.emitSelfAsMimeField(cp, true, true, !useBEncoding(cp), text, log);
    replaceField("From", text.getString(), log);
    if (!m_header.hasField("VMX-Bounce-Address"))
        replaceField("VMX-Bounce-Address", m_fromAddr.m_addr.getUtf8(), log);
}

namespace {

// Whether some address of the list has a display name that is not 7-bit (one that is written
// as an encoded word).
bool hasEncodedName(ExtPtrArray &list)
{
    for (int i = 0; i < list.getSize(); ++i) {
        _vmEmailAddress *a = static_cast<_vmEmailAddress *>(list.elementAt(i));
        if (a && !a->m_name.getUtf8Sb().is7bit(0))
            return true;
    }
    return false;
}

} // namespace

void Email2::reencodeAddressFields(LogBase &log)
{
    if (!isValidEmail())
        return;
    int cp = get_charset_codepage();
    StringBuffer text;
    if (m_header.hasField("From") && !m_fromAddr.m_addr.isEmpty() && !m_fromAddr.m_name.getUtf8Sb().is7bit(0)) {
        m_fromAddr.emitSelfAsMimeField(cp, true, true, !useBEncoding(cp), text, log);
        replaceField("From", text.getString(), log);
    }
    for (int kind : {kTo, kCc}) {
        const char *name = kind == kCc ? "Cc" : "To";
        ExtPtrArray *list = recipList(kind);
        if (!list || !m_header.hasField(name) || !hasEncodedName(*list))
            continue;
        text.clear();
        writeAddressList(*list, text, log);
        replaceField(name, text.getString(), log);
    }
    text.clear();
    _vmEmailAddress replyTo;
    if (m_header.getMimeFieldUtf8("Reply-To", text) && replyTo.loadSingleEmailAddr(text.getString(), 0, log) &&
        !replyTo.m_name.getUtf8Sb().is7bit(0))
        setReplyToUtf8(text.getString(), log);
}

bool Email2::setFromFullUtf8(const char *text, LogBase &log)
{
    if (!isValidEmail() || !text)
        return false;
    _vmEmailAddress parsed;
    if (!parsed.loadSingleEmailAddr(text, 0, log))
        return false;
    if (addressHasControlChars(parsed.m_addr.getUtf8())) {
        log.LogError("A sender address may not hold CR, LF or other control characters.");
        return false;
    }
    m_fromAddr.copyEmailAddress(parsed);
    updateFromInHeader(log);
    return true;
}

void Email2::setFromName(const char *name, LogBase &log)
{
    if (!isValidEmail())
        return;
    m_fromAddr.m_name.clear();
    if (!name || !*name)
        return;
    StringBuffer s;
    s.setString(name);
    removeCrLf(s);
    m_fromAddr.m_name.setFromUtf8(s.getString());
    updateFromInHeader(log);
}

bool Email2::setFromAddr(const char *address, LogBase &log)
{
    if (!isValidEmail() || !address || !strchr(address, '@'))
        return false;
    if (addressHasControlChars(address)) {
        log.LogError("A sender address may not hold CR, LF or other control characters.");
        return false;
    }
    m_fromAddr.m_addr.setFromUtf8(address);
    updateFromInHeader(log);
    return true;
}

bool Email2::getFromAddrUtf8(StringBuffer &out) const
{
    if (!isValidEmail())
        return false;
    StringBuffer s;
    s.setString(const_cast<_vmEmailAddress &>(m_fromAddr).m_addr.getUtf8());
    removeCrLf(s);
    return out.append(s);
}

bool Email2::getFromNameUtf8(StringBuffer &out) const
{
    if (!isValidEmail())
        return false;
    return out.append(const_cast<_vmEmailAddress &>(m_fromAddr).m_name.getUtf8());
}

bool Email2::getSmtpReversePathUtf8(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!isValidEmail())
        return false;
    auto take = [&out](StringBuffer &cand) {
        cand.removeCharOccurances('<');
        cand.removeCharOccurances('>');
        cand.trim();
        if (cand.getSize() == 0)
            return false;
        out.setString(cand);
        return true;
    };
    StringBuffer c;
    if (m_header.getMimeFieldUtf8("VMX-Bounce-Address", c) && take(c))
        return true;
    c.clear();
    if (m_header.getMimeFieldUtf8("return-path", c) && take(c))
        return true;
    c.setString(m_fromAddr.m_addr.getUtf8());
    if (take(c))
        return true;
    c.clear();
    if (m_header.getMimeFieldUtf8("from", c)) {
        m_fromAddr.loadSingleEmailAddr(c.getString(), 0, log);
        c.setString(m_fromAddr.m_addr.getUtf8());
        if (take(c))
            return true;
    }
    c.clear();
    if (m_header.getMimeFieldUtf8("reply-to", c) && take(c))
        return true;
    return true;
}

bool Email2::setReplyToUtf8(const char *value, LogBase &log)
{
    if (!isValidEmail())
        return false;
    StringBuffer v;
    v.setString(value ? value : "");
    v.trim();
    _vmEmailAddress a;
    if (v.getSize() == 0 || !a.loadSingleEmailAddr(v.getString(), 0, log) ||
        addressHasControlChars(a.m_addr.getUtf8())) {
        m_header.removeMimeField("Reply-To", true);
        return v.getSize() == 0;
    }
    int cp = get_charset_codepage();
    StringBuffer text;
    a.emitSelfAsMimeField(cp, true, true, !useBEncoding(cp), text, log);
    return replaceField("Reply-To", text.getString(), log);
}

bool Email2::setDate(const char *text, LogBase &log)
{
    if (!isValidEmail())
        return false;
    if (text && *text)
        _vmDateParser::parseRFC822Date(text, m_date, log);
    return replaceField("Date", text, log);
}

void Email2::resetDate(LogBase &log)
{
    StringBuffer now;
    _vmDateParser::generateCurrentDateRFC822(now);
    setDate(now.getString(), log);
}

bool Email2::generateMessageID(LogBase &log)
{
    if (!isValidEmail())
        return false;
    DataBuffer rnd;
    if (!VelmoraRand::randomBytes(20, rnd) || rnd.getSize() != 20) {
        rnd.clear();
        if (!VelmoraRand::randomBytes(20, rnd) || rnd.getSize() != 20) {
            log.LogError("Failed to generate random bytes for email Message-ID");
            return false;
        }
    }
    bool allZero = true;
    for (unsigned i = 0; i < 20; ++i)
        allZero = allZero && rnd.byteAt(i) == 0;
    if (allZero) {
        rnd.clear();
        if (!VelmoraRand::randomBytes(20, rnd) || rnd.getSize() != 20) {
            log.LogError("Failed to generate random bytes for email Message-ID.");
            return false;
        }
    }
    StringBuffer host;
    Psdk::getComputerName(host);
    host.toAlphaNumUsAscii();
    host.trim();
    if (host.getSize() == 0)
        host.setString("unknown");
    StringBuffer id;
    id.appendChar('<');
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < 20; ++i) {
        id.appendChar(kHex[rnd.byteAt(i) >> 4]);
        id.appendChar(kHex[rnd.byteAt(i) & 15]);
    }
    id.appendChar('@');
    id.append(host);
    id.appendChar('>');
    return m_header.replaceMimeFieldUtf8("Message-ID", id.getString(), log);
}

void Email2::removeHdrsForwRepl(LogBase &log)
{
    if (!isValidEmail())
        return;
    removeHeaderField("received", log);
    m_header.removeHeadersBeginningWith("dkim-");
    m_header.removeHeadersBeginningWith("vmx-");
    m_header.removeHeadersBeginningWith("x-");
}

namespace {

std::atomic<unsigned> g_genFnameIdx(0);

void appendPadded(StringBuffer &out, unsigned v, unsigned width, bool hex)
{
    char buf[16];
    unsigned n = 0;
    do {
        unsigned d = hex ? v % 16 : v % 10;
        buf[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        v = hex ? v / 16 : v / 10;
    } while (v && n < sizeof buf);
    while (n < width && n < sizeof buf)
        buf[n++] = '0';
    while (n)
        out.appendChar(buf[--n]);
}

} // namespace

void Email2::genEmailFilename2(const VelmoraSysTime &t, StringBuffer &out)
{
    out.append("e_");
    appendPadded(out, t.m_year, 4, false);
    appendPadded(out, t.m_month, 2, false);
    appendPadded(out, t.m_day, 2, false);
    out.appendChar('_');
    appendPadded(out, t.m_hour, 2, false);
    appendPadded(out, t.m_minute, 2, false);
    appendPadded(out, t.m_second, 2, false);
    out.appendChar('_');
    appendPadded(out, Psdk::getTickCount() & 0xffffff, 6, true);
    Psdk::sleepMs(1);
    // The counter runs 0 to 999, then starts again.
    unsigned idx = g_genFnameIdx.load();
    while (!g_genFnameIdx.compare_exchange_weak(idx, idx >= 999 ? 0 : idx + 1)) {
    }
    appendPadded(out, idx, 3, true);
    DataBuffer rnd;
    VelmoraRand::randomBytes(4, rnd);
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < 4; ++i) {
        out.appendChar(kHex[rnd.byteAt(i) >> 4]);
        out.appendChar(kHex[rnd.byteAt(i) & 15]);
    }
    out.append(".eml");
}

void Email2::genEmailFilename(StringBuffer &out)
{
    if (isValidEmail())
        genEmailFilename2(m_date, out);
}

// ---------------------------------------------------------------------------------------------
// More recipient and sender access

bool Email2::getAllRecipientAddressesA(ExtPtrArraySb &out, ExtPtrArray *pairs, LogBase &log)
{
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "getAllRecipientAddressesA", log.m_verboseLogging);
    for (int kind = kTo; kind <= kBcc; ++kind) {
        ExtPtrArray *list = recipList(kind);
        for (int i = 0; i < list->getSize(); ++i) {
            _vmEmailAddress *a = static_cast<_vmEmailAddress *>(list->elementAt(i));
            if (!a)
                continue;
            StringBuffer addr;
            addr.setString(a->m_addr.getUtf8());
            if (addr.getSize() == 0)
                continue;
            for (int p = 0; pairs && p < pairs->getSize(); ++p) {
                StringPair *sp = static_cast<StringPair *>(pairs->elementAt(p));
                if (sp && sp->getKey() && *sp->getKey())
                    addr.replaceAllOccurances(sp->getKey(), sp->getValue() ? sp->getValue() : "");
            }
            if (!out.containsString(addr.getString(), true) && !out.appendString(addr.getString()))
                return false;
        }
    }
    return true;
}

void Email2::copyRecipients(Email2 &other, LogBase &log)
{
    if (!isValidEmail() || !other.isValidEmail())
        return;
    for (int kind = kTo; kind <= kBcc; ++kind) {
        ExtPtrArray *list = other.recipList(kind);
        if (list->getSize() == 0)
            continue;
        StringBuffer text;
        writeAddressList(*list, text, log);
        addMultipleRecip(kind, text.getString(), log);
    }
}

bool Email2::getFromFullUtf8(StringBuffer &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    StringBuffer text;
    if (m_fromAddr.m_addr.isEmpty()) {
        m_header.getMimeFieldUtf8("From", text);
    } else {
        m_fromAddr.emitSelfAsMimeField(get_charset_codepage(), true, false, true, text, log);
        if (text.getSize() == 0)
            m_header.getMimeFieldUtf8("From", text);
    }
    removeCrLf(text);
    return out.append(text);
}

// ---------------------------------------------------------------------------------------------
// Encoded words

namespace {

// Drops a leading UTF-8 byte-order mark for charset utf-8; false when nothing is left.
bool stripUtf8Bom(const void *&data, unsigned &len, const char *charset)
{
    StringBuffer cs;
    cs.setString(charset ? charset : "");
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (cs.equalsIgnoreCase("utf-8") && len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        data = p + 3;
        len -= 3;
    }
    return len > 0;
}

} // namespace

bool Email2::bEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out)
{
    if (!data || !len || !charset || !*charset || !stripUtf8Bom(data, len, charset))
        return true;
    ContentCoding cc;
    return cc.bEncodeData2(data, len, charset, out);
}

bool Email2::qEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out)
{
    if (!charset || !*charset)
        charset = "utf-8";
    if (!data || !len || !stripUtf8Bom(data, len, charset))
        return true;
    ContentCoding cc;
    cc.setUseCommaEscape(true);
    return cc.qEncodeData2(data, len, charset, out);
}

// The e-mail's own B-or-Q choice: unlike ContentCoding::qbEncodeData it re-encodes text that
// already looks encoded, and gbk takes Q.
bool Email2::qbEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out)
{
    static const char *const kB[] = {"shift_jis", "shift-jis", "Windows-31J", "iso-2022-jp", "euc-jp",
                                     "euc-kr", "iso-2022-kr", "gb2312", "hz-gb-2312", "euc-cn", "cp-936",
                                     "euc-tw", "big5", "cp-950", "cp-932", "tis-620", "windows-874",
                                     "iso-8859-9", "windows-1254", "iso-8859-6", "windows-1256", "cp-1256"};
    StringBuffer cs;
    cs.setString(charset ? charset : "");
    for (const char *b : kB)
        if (cs.equalsIgnoreCase(b))
            return bEncodeData(data, len, charset, out);
    return qEncodeData(data, len, charset, out);
}

// ---------------------------------------------------------------------------------------------
// Copying headers

void Email2::copyHeader(Email2 &other, LogBase &log)
{
    if (!isValidEmail() || !other.isValidEmail())
        return;
    m_toAddrs.removeAllObjects();
    m_ccAddrs.removeAllObjects();
    m_bccAddrs.removeAllObjects();
    m_fromAddr.clearEmailAddress();
    m_header.copyMimeHeaderFrom(other.m_header);
    m_contentType.copyFrom(other.m_contentType);
    m_disposition.setString(other.m_disposition);
    m_encoding.setString(other.m_encoding);
    m_contentId.setString(other.m_contentId);
    m_filename.setString(other.m_filename);
    m_fromAddr.copyEmailAddress(other.m_fromAddr);
    copyRecipients(other, log);
    m_date.copyFrom(other.m_date);
}

bool Email2::copyHeadersForMultipartSigned(const MimeHeader &header, LogBase &log)
{
    if (!isValidEmail())
        return false;
    for (int i = 0; i < header.getNumFields(); ++i) {
        StringBuffer name, value;
        header.getFieldNameUtf8(i, name);
        header.getFieldValueUtf8(i, value);
        if (name.equalsIgnoreCase("Disposition-Notification-To") || name.equalsIgnoreCase("Content-Transfer-Encoding") ||
            name.equalsIgnoreCase("Content-Disposition"))
            continue;
        addHeaderField2_a(name.getString(), value.getString(), false, log);
    }
    return true;
}

bool Email2::setAttachmentHeader(int i, const char *name, const char *value, LogBase &log)
{
    Email2 *a = getAttachment(i, log);
    if (!a) {
        log.LogError("Failed to find attachment sub-part.");
        return false;
    }
    return a->setHeaderField_a(name, value, false, log);
}

bool Email2::setRelatedHeader(int i, const char *name, const char *value, LogBase &log)
{
    Email2 *r = getRelatedItem(i);
    if (!r) {
        log.LogError("Failed to find related sub-part.");
        return false;
    }
    return r->setHeaderField_a(name, value, false, log);
}

bool Email2::getRecipientFullUtf8(int kind, int i, StringBuffer &out, LogBase &log) const
{
    const ExtPtrArray *list = recipList(kind);
    _vmEmailAddress *a = (isValidEmail() && list) ? static_cast<_vmEmailAddress *>(list->elementAt(i)) : nullptr;
    if (!a)
        return false;
    return a->emitSelfAsMimeField(65001, true, false, true, out, log);
}

} // namespace velmora
