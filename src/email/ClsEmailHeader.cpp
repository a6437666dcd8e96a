// ClsEmail: recipients, sender, header fields, and the UTF-8 readers other objects call.
#include <cstring>
#include <new>

#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"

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

} // namespace

// The field's UTF-8 value into out (replaced; empty when absent or without an e-mail).
void ClsEmail::fieldText(Email2 *e, const char *name, XString &out)
{
    out.clear();
    StringBuffer sb;
    if (e)
        e->getHeaderFieldUtf8(name, sb);
    out.appendUtf8(sb.getString());
}

// Replaces the field by the trimmed value; an empty value removes it when removeEmpty.
void ClsEmail::putTrimmedField(Email2 *e, const char *name, XString &value, bool removeEmpty)
{
    if (!e)
        return;
    StringBuffer v;
    v.append(value.getUtf8());
    v.trim2();
    LogNull log;
    if (removeEmpty && v.getSize() == 0)
        e->removeHeaderField(name, log);
    else
        e->setHeaderField(name, v.getString(), log);
}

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
    fieldText(m_email, "VMX-Bounce-Address", out);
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
    fieldText(m_email, "X-Mailer", out);
}

void ClsEmail::put_Mailer(XString &value)
{
    VM_EMAIL_LOCK();
    putTrimmedField(m_email, "X-Mailer", value, false);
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
        // The HTML body's charset meta tag names the new charset.
        if (Email2 *html = m_email->findHtmlPart()) {
            DataBuffer body;
            body.append(html->m_body);
            if (m_email->prepHtmlBody(body, log)) {
                html->m_body.clear();
                html->m_body.append(body);
            }
        }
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

} // namespace velmora
