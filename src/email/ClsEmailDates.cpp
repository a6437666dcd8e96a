// ClsEmail: encoded words, dates (read in UTC or local time and repaired, written as RFC 822
// text), identifiers and the private flag fields.
#include "api/ClsDateTime.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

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
// The text's bytes in the charset; label gets the charset they are in: the caller's, except
// that iso-8859-1 text that uses windows-1252's own characters is windows-1252.
void textInCharset(XString &text, XString &charset, DataBuffer &out, XString &label)
{
    _vmCharset c;
    LogNull log;
    label.copyFromX(charset);
    if (c.setByName(charset.getUtf8()) && c.getCodePage() != 0 && c.getCodePage() != 65001) {
        const unsigned char *utf8 = (const unsigned char *)text.getUtf8();
        int cp = c.getCodePage();
        if (cp == 28591 && EncodingConvert::latin1WrittenCodePage(cp, utf8, text.getSizeUtf8()) == 1252) {
            cp = 1252;
            label.setFromUtf8("windows-1252");
        }
        EncodingConvert conv;
        conv.EncConvert(65001, cp, utf8, text.getSizeUtf8(), out, log);
        return;
    }
    out.append(text.getUtf8(), text.getSizeUtf8());
}
} // namespace

bool ClsEmail::QEncodeString(XString &text, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    DataBuffer db;
    XString label;
    textInCharset(text, charset, db, label);
    return encodeWord(db, label, true, out);
}

bool ClsEmail::BEncodeString(XString &text, XString &charset, XString &out)
{
    VM_EMAIL_LOCK();
    DataBuffer db;
    XString label;
    textInCharset(text, charset, db, label);
    return encodeWord(db, label, false, out);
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
    _vmDateParser::checkFixSystemTime(out);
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
    fieldText(m_email, "X-UIDL", out);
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
    fieldText(m_email, "VMX-FileDistList", out);
}

void ClsEmail::put_FileDistList(XString &value)
{
    VM_EMAIL_LOCK();
    putTrimmedField(m_email, "VMX-FileDistList", value, true);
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
