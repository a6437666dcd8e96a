// ClsEmail: recipients, sender, header fields, encoded words, dates and identifiers.
#include <cstring>
#include <new>

#include "api/ClsDateTime.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

void removeCrLf(StringBuffer &sb)
{
    sb.removeCharOccurances('\r');
    sb.removeCharOccurances('\n');
}

// RFC 2047 words of text decoded to UTF-8, CR and LF removed (only when it holds "=?").
void decodeWords(StringBuffer &text)
{
    if (!text.containsSubstring("=?"))
        return;
    LogNull log;
    text.qbDecode(log);
    removeCrLf(text);
}

void chooseCharsetFor(Email2 *e, XString &text, LogBase &log)
{
    if (!e)
        return;
    DataBuffer db;
    db.append(text.getUtf8(), text.getSizeUtf8());
    e->chooseCharsetIfNecessary(db, log);
}

// The repair of a date read from the model: fields out of range take those of now.
void repairDate(VelmoraSysTime &t)
{
    VelmoraSysTime now;
    now.getCurrentGmt();
    if (t.m_year < 1960 || t.m_year > 5000)
        t.m_year = now.m_year;
    if (t.m_month < 1 || t.m_month > 12)
        t.m_month = now.m_month;
    if (t.m_dayOfWeek > 6)
        t.m_dayOfWeek = now.m_dayOfWeek;
    if (t.m_hour > 23)
        t.m_hour = now.m_hour;
    if (t.m_minute > 59)
        t.m_minute = now.m_minute;
    if (t.m_second > 59)
        t.m_second = now.m_second;
    if (t.m_milliseconds > 9999)
        t.m_milliseconds = now.m_milliseconds;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = t.m_year;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int dim = kDays[t.m_month - 1] + ((t.m_month == 2 && leap) ? 1 : 0);
    if (t.m_day == 0 || t.m_day > dim)
        t.m_day = 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Recipients

bool ClsEmail::addRecipientX(int kind, XString &name, XString &address, LogBase &log)
{
    XString n, a;
    n.copyFromX(name);
    a.copyFromX(address);
    n.trim2();
    a.trim2();
    if (kind != Email2::kBcc) {
        if (n.equalsX(a))
            n.clear();
        chooseCharsetFor(m_email, name, log);
        log.LogDataX("name", n);
        log.LogDataX("address", a);
    }
    if (a.isEmpty()) {
        if (kind == Email2::kBcc)
            log.LogInfo("No Email Address was provided");
        else
            log.LogError("No Email Address was provided");
        return false;
    }
    if (!m_email || !m_email->addRecipient(kind, n.getUtf8(), a.getUtf8(), log)) {
        log.LogError("invalid email address");
        log.LogDataX("name", n);
        log.LogDataX("address", a);
        return false;
    }
    return true;
}

bool ClsEmail::AddTo(XString &name, XString &address)
{
    VM_EMAIL_CALL("AddTo");
    return addRecipientX(Email2::kTo, name, address, log);
}

bool ClsEmail::AddCC(XString &name, XString &address)
{
    VM_EMAIL_CALL("AddCC");
    return addRecipientX(Email2::kCc, name, address, log);
}

bool ClsEmail::AddBcc(XString &name, XString &address)
{
    VM_EMAIL_CALL("AddBcc");
    return addRecipientX(Email2::kBcc, name, address, log);
}

bool ClsEmail::addBccUtf8(const char *name, const char *address, LogBase &log)
{
    XString n, a;
    n.appendUtf8(name ? name : "");
    a.appendUtf8(address ? address : "");
    return addRecipientX(Email2::kBcc, n, a, log);
}

bool ClsEmail::addMultipleX(int kind, XString &list, LogBase &log)
{
    StringBuffer sb;
    sb.append(list.getUtf8());
    sb.trim2();
    if (!sb.containsChar(',') && sb.containsChar(';'))
        sb.replaceCharUtf8(';', ',');
    log.LogDataSb("addresses", sb);
    if (sb.getSize() == 0) {
        log.LogError("No email addresses.");
        return false;
    }
    if (!m_email || m_email->addMultipleRecip(kind, sb.getString(), log) <= 0) {
        log.LogError("No valid email addresses found.");
        return false;
    }
    return true;
}

bool ClsEmail::AddMultipleTo(XString &list)
{
    VM_EMAIL_CALL("AddMultipleTo");
    return addMultipleX(Email2::kTo, list, log);
}

bool ClsEmail::AddMultipleCC(XString &list)
{
    VM_EMAIL_CALL("AddMultipleCC");
    return addMultipleX(Email2::kCc, list, log);
}

bool ClsEmail::AddMultipleBcc(XString &list)
{
    VM_EMAIL_CALL("AddMultipleBcc");
    return addMultipleX(Email2::kBcc, list, log);
}

void ClsEmail::clearRecipientsX(int kind)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    LogNull log;
    m_email->clearRecipients(kind, log);
    if (kind == Email2::kBcc)
        m_email->clearBccFromHeader();
}

void ClsEmail::ClearTo() { clearRecipientsX(Email2::kTo); }
void ClsEmail::ClearCC() { clearRecipientsX(Email2::kCc); }
void ClsEmail::ClearBcc() { clearRecipientsX(Email2::kBcc); }

void ClsEmail::Clear()
{
    VM_EMAIL_CALL("Clear");
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return;
    c->incRefCount();
    Email2 *tree = Email2::createNewObject(*c);
    c->decRefCount();
    if (tree)
        installTree(tree);
}

int ClsEmail::get_NumTo()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumRecipients(Email2::kTo) : 0;
}

int ClsEmail::get_NumCC()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumRecipients(Email2::kCc) : 0;
}

int ClsEmail::get_NumBcc()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumRecipients(Email2::kBcc) : 0;
}

bool ClsEmail::getRecipientX(int kind, int index, XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    LogNull log;
    if (!m_email || !m_email->getRecipientFullUtf8(kind, index, sb, log))
        return false;
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::getRecipientAddrX(int kind, int index, XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getRecipientAddrUtf8(kind, index, sb);
    out.appendUtf8(sb.getString());
    return true;
}

bool ClsEmail::getRecipientNameX(int kind, int index, bool stripApostrophes, XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getRecipientNameUtf8(kind, index, sb);
    if (stripApostrophes) {
        if (sb.beginsWith("'"))
            sb.removeChunk(0, 1);
        if (sb.endsWith("'"))
            sb.shorten(1);
    }
    out.appendUtf8(sb.getString());
    return true;
}

bool ClsEmail::GetTo(int index, XString &out) { return getRecipientX(Email2::kTo, index, out); }
bool ClsEmail::GetCC(int index, XString &out) { return getRecipientX(Email2::kCc, index, out); }
bool ClsEmail::GetBcc(int index, XString &out) { return getRecipientX(Email2::kBcc, index, out); }
bool ClsEmail::GetToAddr(int index, XString &out) { return getRecipientAddrX(Email2::kTo, index, out); }
bool ClsEmail::GetCcAddr(int index, XString &out) { return getRecipientAddrX(Email2::kCc, index, out); }
bool ClsEmail::GetBccAddr(int index, XString &out) { return getRecipientAddrX(Email2::kBcc, index, out); }
bool ClsEmail::GetToName(int index, XString &out) { return getRecipientNameX(Email2::kTo, index, true, out); }
bool ClsEmail::GetCcName(int index, XString &out) { return getRecipientNameX(Email2::kCc, index, false, out); }
bool ClsEmail::GetBccName(int index, XString &out) { return getRecipientNameX(Email2::kBcc, index, false, out); }

bool ClsEmail::hasRecipient(const char *address)
{
    if (!m_email || !address)
        return false;
    for (int kind = Email2::kTo; kind <= Email2::kBcc; ++kind) {
        int n = m_email->getNumRecipients(kind);
        for (int i = 0; i < n; ++i) {
            StringBuffer a;
            m_email->getRecipientAddrUtf8(kind, i, a);
            if (a.equalsIgnoreCase(address))
                return true;
        }
    }
    return false;
}

bool ClsEmail::getSmtpReversePath(StringBuffer &out, LogBase &log)
{
    VM_EMAIL_LOCK();
    if (!m_email || !m_email->getSmtpReversePathUtf8(out, log))
        return false;
    for (int i = 0; i < m_replacePairs.getSize(); ++i)
        if (StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(i)))
            out.replaceAllOccurances(p->getKey(), p->getValue());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sender and reply address

void ClsEmail::get_From(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    if (!m_email)
        return;
    StringBuffer sb;
    LogNull log;
    m_email->getFromFullUtf8(sb, log);
    decodeWords(sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_From(XString &value)
{
    VM_EMAIL_CALL("put_From");
    if (!m_email)
        return;
    log.LogDataX("fromStr", value);
    StringBuffer v;
    v.append(value.getUtf8());
    decodeWords(v);
    const char *s = v.getString();
    const char *lt = strchr(s, '<');
    if (v.containsChar(',') && lt) {
        StringBuffer name;
        name.appendN(s, (unsigned)(lt - s));
        name.trim2();
        name.removeCharOccurances('"');
        StringBuffer rebuilt;
        rebuilt.appendChar('"');
        rebuilt.append(name);
        rebuilt.append("\" ");
        rebuilt.append(lt);
        v.setString(rebuilt);
    }
    m_email->setFromFullUtf8(v.getString(), log);
    chooseCharsetFor(m_email, value, log);
}

void ClsEmail::get_FromName(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getFromNameUtf8(sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_FromName(XString &value)
{
    VM_EMAIL_CALL("put_FromName");
    if (!m_email)
        return;
    chooseCharsetFor(m_email, value, log);
    StringBuffer v;
    v.append(value.getUtf8());
    v.trim2();
    m_email->setFromName(v.getString(), log);
}

void ClsEmail::get_FromAddress(XString &out)
{
    VM_EMAIL_CALL("FromAddress");
    out.clear();
    if (!m_email) {
        log.LogError("No internal email object.");
        return;
    }
    StringBuffer sb;
    m_email->getFromAddrUtf8(sb);
    removeCrLf(sb);
    log.LogDataSb("fromAddress", sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_FromAddress(XString &value)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    StringBuffer v;
    v.append(value.getUtf8());
    v.trim2();
    if (!v.containsChar('@'))
        return;
    LogNull log;
    m_email->setFromAddr(v.getString(), log);
}

void ClsEmail::get_ReplyTo(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (!m_email || !m_email->getHeaderFieldUtf8("Reply-To", sb))
        return;
    decodeWords(sb);
    LogNull log;
    _vmEmailAddress a;
    if (!a.loadSingleEmailAddr(sb.getString(), 0, log))
        return;
    StringBuffer text;
    a.emitSelfAsMimeField(65001, true, false, true, text, log);
    out.appendUtf8(text.getString());
}

void ClsEmail::put_ReplyTo(XString &value)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    LogNull log;
    m_email->setReplyToUtf8(value.getUtf8(), log);
}

void ClsEmail::get_Sender(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email && !m_email->getHeaderFieldUtf8("VMX-Bounce-Address", sb))
        m_email->getHeaderFieldUtf8("Sender", sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::get_BounceAddress(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getHeaderFieldUtf8("VMX-Bounce-Address", sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_BounceAddress(XString &value)
{
    VM_EMAIL_LOCK();
    LogNull log;
    if (m_email)
        m_email->setHeaderField("VMX-Bounce-Address", value.getUtf8(), log);
}

// ---------------------------------------------------------------------------------------------
// Header fields

void ClsEmail::get_Subject(XString &out)
{
    VM_EMAIL_CALL("Subject");
    out.clear();
    StringBuffer sb;
    if (!m_email)
        return;
    m_email->getSubjectUtf8(sb);
    decodeWords(sb);
    log.LogDataSb("subject", sb);
    if (log.m_verboseLogging)
        log.LogDataHex("utf8Bytes", (const unsigned char *)sb.getString(), sb.getSize());
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_Subject(XString &value)
{
    VM_EMAIL_CALL("put_Subject");
    if (!m_email)
        return;
    chooseCharsetFor(m_email, value, log);
    m_email->setHeaderField("Subject", value.getUtf8(), log);
}

void ClsEmail::get_Mailer(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getHeaderFieldUtf8("X-Mailer", sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_Mailer(XString &value)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    StringBuffer v;
    v.append(value.getUtf8());
    v.trim2();
    LogNull log;
    m_email->setHeaderField("X-Mailer", v.getString(), log);
}

void ClsEmail::get_Charset(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    if (m_email && m_common)
        out.appendUtf8(m_common->m_charset.getName());
}

void ClsEmail::put_Charset(XString &value)
{
    VM_EMAIL_CALL("put_Charset");
    if (!m_email || !m_common)
        return;
    int before = m_common->m_charset.getCodePage();
    _vmCharset cs;
    if (!cs.setByName(value.getUtf8()))
        return;
    m_common->m_charset.copy(cs);
    if (cs.getCodePage() != before) {
        m_email->setEncodingViaCodePage(cs.getCodePage(), log);
        m_email->refreshContentTypeHeader(log);
    }
}

void ClsEmail::get_PreferredCharset(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    if (m_common)
        out.appendUtf8(m_common->m_preferredCharset.getString());
}

void ClsEmail::put_PreferredCharset(XString &value)
{
    VM_EMAIL_LOCK();
    if (m_common)
        m_common->m_preferredCharset.setString(value.getUtf8());
}

void ClsEmail::addHeaderFieldX(XString &name, XString &value, bool addAnother)
{
    VM_EMAIL_CALL(addAnother ? "AddHeaderField2" : "AddHeaderField");
    if (!m_email)
        return;
    chooseCharsetFor(m_email, value, log);
    StringBuffer n;
    n.append(name.getUtf8());
    n.trim2();
    if (n.equalsIgnoreCase("content-transfer-encoding")) {
        m_email->setContentEncodingRecursive(value.getUtf8(), log);
        return;
    }
    if (addAnother)
        m_email->addHeaderField2_a(n.getString(), value.getUtf8(), m_prependHeaders, log);
    else
        m_email->setHeaderField_a(n.getString(), value.getUtf8(), m_prependHeaders, log);
}

void ClsEmail::AddHeaderField(XString &name, XString &value) { addHeaderFieldX(name, value, false); }
void ClsEmail::AddHeaderField2(XString &name, XString &value) { addHeaderFieldX(name, value, true); }

bool ClsEmail::addHeaderField(const char *name, const char *value, LogBase &log)
{
    return m_email && m_email->setHeaderField_a(name, value, m_prependHeaders, log);
}

void ClsEmail::RemoveHeaderField(XString &name)
{
    VM_EMAIL_CALL("RemoveHeaderField");
    if (m_email)
        m_email->removeHeaderField(name.getUtf8(), log);
}

bool ClsEmail::getHeaderFieldUtf8(const char *name, StringBuffer &out)
{
    return m_email && name && m_email->getHeaderFieldUtf8(name, out);
}

bool ClsEmail::GetHeaderField(XString &name, XString &out)
{
    VM_EMAIL_CALL("GetHeaderField");
    out.clear();
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return false;
    }
    StringBuffer n;
    n.append(name.getUtf8());
    n.trim2();
    if (n.getSize() == 0) {
        log.LogError("Field name is missing");
        return false;
    }
    StringBuffer v;
    if (!m_email->getHeaderFieldUtf8(n.getString(), v)) {
        log.LogError("Header field does not exist");
        log.LogDataSb("fieldName", n);
        return false;
    }
    if (v.containsSubstring("=?"))
        v.qbDecode(log);
    return out.appendUtf8(v.getString());
}

bool ClsEmail::HasHeaderMatching(XString &name, XString &pattern, bool caseInsensitive)
{
    VM_EMAIL_LOCK();
    return m_email && m_email->m_header.hasHeaderMatchingUtf8(name.getUtf8(), pattern.getUtf8(), caseInsensitive);
}

int ClsEmail::get_NumHeaderFields()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->m_header.getNumFields() : 0;
}

bool ClsEmail::GetHeaderFieldName(int index, XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->m_header.getFieldNameUtf8(index, sb);
    out.appendUtf8(sb.getString());
    return true;
}

bool ClsEmail::GetHeaderFieldValue(int index, XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->m_header.getFieldValueUtf8(index, sb);
    if (sb.containsSubstring("=?")) {
        LogNull log;
        sb.qbDecode(log);
    }
    out.appendUtf8(sb.getString());
    return true;
}

void ClsEmail::get_Header(XString &out)
{
    VM_EMAIL_CALL("Header");
    out.clear();
    if (!m_email)
        return;
    StringBuffer sb;
    m_email->m_header.getMimeHeader(sb, nullptr, m_email->get_charset_codepage(), false, log);
    out.appendUtf8(sb.getString());
}

bool ClsEmail::GetAltHeaderField(int index, XString &name, XString &out)
{
    VM_EMAIL_CALL("GetAltHeaderField");
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer n;
    n.append(name.getUtf8());
    n.trim2();
    if (n.getSize() == 0) {
        log.LogError("Field name is missing");
        return false;
    }
    Email2 *alt = m_email->getAlternative(index);
    if (!alt) {
        log.LogError("Alternative does not exist");
        log.LogDataLong("index", index);
        return false;
    }
    StringBuffer v;
    if (!alt->getHeaderFieldUtf8(n.getString(), v)) {
        log.LogError("Header field does not exist");
        log.LogDataSb("fieldName", n);
        return false;
    }
    return out.appendUtf8(v.getString());
}

bool ClsEmail::GetMbHeaderField(XString &name, XString &charset, DataBuffer &out)
{
    VM_EMAIL_CALL("GetMbHeaderField");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer v;
    if (name.isEmpty() || !m_email->getHeaderFieldUtf8(name.getUtf8(), v))
        return true;
    StringBuffer cs;
    cs.append(charset.getUtf8());
    cs.trim2();
    if (cs.getSize() == 0 || cs.equalsIgnoreCase("utf-8")) {
        out.append(v.getString(), v.getSize());
        return true;
    }
    _vmCharset c;
    if (!c.setByName(cs.getString()) || c.getCodePage() == 0) {
        out.append(v.getString(), v.getSize());
        return true;
    }
    EncodingConvert conv;
    conv.EncConvert(65001, c.getCodePage(), (const unsigned char *)v.getString(), v.getSize(), out, log);
    return true;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 readers for other objects

bool ClsEmail::_getHeaderFieldUtf8(const char *name, StringBuffer &out)
{
    return checkObjectValidity() && m_email && name && m_email->getHeaderFieldUtf8(name, out);
}

bool ClsEmail::hasHeaderField(const char *name) { return m_email && m_email->hasHeaderField(name); }

void ClsEmail::removeHeaderField(const char *name)
{
    LogNull log;
    if (m_email)
        m_email->removeHeaderField(name, log);
}

int ClsEmail::GetHeaderFieldInt(const char *name)
{
    VM_EMAIL_LOCK();
    StringBuffer v;
    if (!m_email || !m_email->getHeaderFieldUtf8(name, v))
        return 0;
    return v.intValue();
}

void ClsEmail::get_UidlUtf8(StringBuffer &out)
{
    VM_EMAIL_LOCK();
    if (checkObjectValidity() && m_email)
        m_email->getHeaderFieldUtf8("X-UIDL", out);
}

void ClsEmail::get_SubjectUtf8(StringBuffer &out)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    StringBuffer sb;
    m_email->getSubjectUtf8(sb);
    decodeWords(sb);
    out.append(sb);
}

void ClsEmail::get_FromUtf8(StringBuffer &out)
{
    VM_EMAIL_LOCK();
    LogNull log;
    if (m_email)
        m_email->getFromFullUtf8(out, log);
}

void ClsEmail::get_FromAddressUtf8(StringBuffer &out)
{
    VM_EMAIL_LOCK();
    if (m_email)
        m_email->getFromAddrUtf8(out);
}

void ClsEmail::get_FromNameUtf8(StringBuffer &out)
{
    VM_EMAIL_LOCK();
    if (m_email)
        m_email->getFromNameUtf8(out);
}

bool ClsEmail::_getToUtf8(int index, StringBuffer &out)
{
    LogNull log;
    return m_email && m_email->getRecipientFullUtf8(Email2::kTo, index, out, log);
}

bool ClsEmail::getToAddrUtf8(int index, StringBuffer &out)
{
    return m_email && m_email->getRecipientAddrUtf8(Email2::kTo, index, out);
}

bool ClsEmail::getCcAddrUtf8(int index, StringBuffer &out)
{
    return m_email && m_email->getRecipientAddrUtf8(Email2::kCc, index, out);
}

bool ClsEmail::getBccAddrUtf8(int index, StringBuffer &out)
{
    return m_email && m_email->getRecipientAddrUtf8(Email2::kBcc, index, out);
}

bool ClsEmail::getToNameUtf8(int index, StringBuffer &out)
{
    XString x;
    getRecipientNameX(Email2::kTo, index, true, x);
    return out.append(x.getUtf8());
}

bool ClsEmail::getCcNameUtf8(int index, StringBuffer &out)
{
    return m_email && m_email->getRecipientNameUtf8(Email2::kCc, index, out);
}

bool ClsEmail::getBccNameUtf8(int index, StringBuffer &out)
{
    return m_email && m_email->getRecipientNameUtf8(Email2::kBcc, index, out);
}

bool ClsEmail::getAllRecipientAddressesA(ExtPtrArraySb &out, LogBase &log)
{
    VM_EMAIL_LOCK();
    return m_email && m_email->getAllRecipientAddressesA(out, &m_replacePairs, log);
}

// ---------------------------------------------------------------------------------------------
// Encoded words

bool ClsEmail::encodeWord(const DataBuffer &bytes, XString &charset, bool qEncode, XString &out)
{
    out.clear();
    StringBuffer sb;
    const char *cs = charset.getUtf8();
    if (qEncode)
        Email2::qEncodeData(bytes.getData2(), bytes.getSize(), cs, sb);
    else
        Email2::bEncodeData(bytes.getData2(), bytes.getSize(), cs, sb);
    out.appendUtf8(sb.getString());
    return true;
}

namespace {
void textInCharset(XString &text, XString &charset, DataBuffer &out)
{
    _vmCharset c;
    LogNull log;
    if (c.setByName(charset.getUtf8()) && c.getCodePage() != 0 && c.getCodePage() != 65001) {
        EncodingConvert conv;
        conv.EncConvert(65001, c.getCodePage(), (const unsigned char *)text.getUtf8(), text.getSizeUtf8(), out,
                        log);
        return;
    }
    out.append(text.getUtf8(), text.getSizeUtf8());
}
} // namespace

bool ClsEmail::QEncodeString(XString &text, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    DataBuffer db;
    textInCharset(text, charset, db);
    return encodeWord(db, charset, true, out);
}

bool ClsEmail::BEncodeString(XString &text, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    DataBuffer db;
    textInCharset(text, charset, db);
    return encodeWord(db, charset, false, out);
}

bool ClsEmail::QEncodeBytes(DataBuffer &bytes, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    return encodeWord(bytes, charset, true, out);
}

bool ClsEmail::BEncodeBytes(DataBuffer &bytes, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    return encodeWord(bytes, charset, false, out);
}

// ---------------------------------------------------------------------------------------------
// Dates

void ClsEmail::getDateX(bool local, const char *ctxName, VelmoraSysTime &out)
{
    VM_EMAIL_CALL(ctxName);
    if (!m_email) {
        if (local)
            out.getCurrentLocal();
        else
            out.getCurrentGmt();
        return;
    }
    m_email->getDate(out);
    if (log.m_verboseLogging)
        out.logSysTime("rawSysTime", log);
    if (local)
        out.toLocalSysTime();
    else
        out.toGmtSysTime();
    repairDate(out);
    if (log.m_verboseLogging)
        out.logSysTime(local ? "localSysTime" : "gmtSysTime", log);
}

void ClsEmail::setDateX(VelmoraSysTime &t, LogBase &log)
{
    if (!m_email)
        return;
    t.logSysTime("dateTime", log);
    StringBuffer text;
    t.getRfc822String(text);
    m_email->setDate(text.getString(), log);
}

void ClsEmail::get_EmailDate(SYSTEMTIME &out)
{
    VelmoraSysTime t;
    getDateX(false, "get_EmailDate", t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

void ClsEmail::put_EmailDate(SYSTEMTIME &in)
{
    VM_EMAIL_CALL("put_EmailDate");
    VelmoraSysTime t;
    t.fromSYSTEMTIME(in, false);
    setDateX(t, log);
}

void ClsEmail::get_LocalDate(SYSTEMTIME &out)
{
    VelmoraSysTime t;
    getDateX(true, "get_LocalDate", t);
    t.toSYSTEMTIME(out);
}

void ClsEmail::put_LocalDate(SYSTEMTIME &in)
{
    // A local date is local time: it is written with the zone's offset at that instant.
    VM_EMAIL_CALL("put_LocalDate");
    VelmoraSysTime t;
    t.fromSYSTEMTIME(in, true);
    setDateX(t, log);
}

void ClsEmail::get_EmailDateStr(XString &out)
{
    VelmoraSysTime t;
    getDateX(false, "get_EmailDateStr", t);
    out.clear();
    t.getRfc822StringX(out);
}

void ClsEmail::get_LocalDateStr(XString &out)
{
    VelmoraSysTime t;
    getDateX(true, "get_LocalDateStr", t);
    out.clear();
    t.getRfc822StringX(out);
}

void ClsEmail::put_EmailDateStr(XString &text)
{
    VM_EMAIL_CALL("put_EmailDateStr");
    VelmoraSysTime t;
    if (!t.setFromRfc822String(text.getUtf8(), log))
        return;
    setDateX(t, log);
}

ClsDateTime *ClsEmail::GetDt()
{
    VelmoraSysTime t;
    getDateX(false, "GetDt", t);
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (dt)
        dt->setFromVelmoraSysTime(t);
    return dt;
}

bool ClsEmail::SetDt(ClsDateTime &dt)
{
    VM_EMAIL_CALL("SetDt");
    if (!m_email)
        return false;
    VelmoraSysTime t;
    t.copyFrom(dt.getVelmoraSysTime());
    setDateX(t, log);
    return true;
}

int ClsEmail::get_NumDaysOld()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return -9999;
    StringBuffer v;
    m_email->getHeaderFieldUtf8("date", v);
    v.trim2();
    if (v.getSize() == 0)
        return -9999;
    VelmoraSysTime t;
    m_email->getDate(t);
    return t.getNumDaysOld();
}

// ---------------------------------------------------------------------------------------------
// Identifiers and flags

void ClsEmail::get_Uidl(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getHeaderFieldUtf8("X-UIDL", sb);
    out.appendUtf8(sb.getString());
}

bool ClsEmail::UidlEquals(ClsEmail &other)
{
    XString theirs;
    other.get_Uidl(theirs);
    XString mine;
    get_Uidl(mine);
    return !theirs.isEmpty() && mine.equalsX(theirs);
}

int ClsEmail::GetImapUid()
{
    VM_EMAIL_CALL("GetImapUid");
    if (!m_email)
        return 0;
    StringBuffer uid, isUid;
    const char *none = "No IMAP UID found within email object.";
    if (!m_email->getHeaderFieldUtf8("vmx-imap-uid", uid)) {
        log.LogError("No vmx-imap-uid header field is present.");
        log.LogError(none);
        return -1;
    }
    if (!m_email->getHeaderFieldUtf8("vmx-imap-isUid", isUid)) {
        log.LogError("No vmx-imap-isUid header found.");
        log.LogError(none);
        return -1;
    }
    if (!isUid.equalsIgnoreCase("YES")) {
        log.LogError("This email was fetched by sequence number and therefore no UID is available.");
        log.LogError(none);
        return -1;
    }
    int v = uid.intValue();
    if (v < 0)
        log.LogError(none);
    return v;
}

bool ClsEmail::get_ReturnReceipt()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return false;
    StringBuffer v;
    if (m_email->getHeaderFieldUtf8("VMX-ReturnReceipt", v) && v.equals("YES"))
        return true;
    v.clear();
    return m_email->getHeaderFieldUtf8("Disposition-Notification-To", v) && v.getSize() > 0;
}

void ClsEmail::put_ReturnReceipt(bool b)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    LogNull log;
    if (b) {
        m_email->setHeaderField("VMX-ReturnReceipt", "YES", log);
    } else {
        m_email->removeHeaderField("VMX-ReturnReceipt", log);
        m_email->removeHeaderField("Disposition-Notification-To", log);
    }
}

void ClsEmail::get_FileDistList(XString &out)
{
    VM_EMAIL_LOCK();
    out.clear();
    StringBuffer sb;
    if (m_email)
        m_email->getHeaderFieldUtf8("VMX-FileDistList", sb);
    out.appendUtf8(sb.getString());
}

void ClsEmail::put_FileDistList(XString &value)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return;
    StringBuffer v;
    v.append(value.getUtf8());
    v.trim2();
    LogNull log;
    if (v.getSize() == 0)
        m_email->removeHeaderField("VMX-FileDistList", log);
    else
        m_email->setHeaderField("VMX-FileDistList", v.getString(), log);
}

bool ClsEmail::GenerateMessageID(bool keepExisting)
{
    VM_EMAIL_CALL("GenerateMessageID");
    if (!m_email)
        return false;
    if (keepExisting && m_email->hasHeaderField("Message-ID"))
        return true;
    m_email->removeHeaderField("Message-ID", log);
    return m_email->generateMessageID(log);
}

} // namespace velmora
