#include "email/ClsEmail.h"

#include <atomic>
#include <cstring>
#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "mime/ContentType.h"
#include "mime/MimeMessage2.h"
#include "system/FileSys.h"
#include "system/OutputFile.h"

namespace velmora {

namespace {

const int kAlgAes = 2;
const int kHashSha1 = 1;
const int kHashSha256 = 7;

// The MIME parse of the e-mail model: bytes into a new tree on common; null on failure.
Email2 *treeFromMimeBytes(_vmEmailCommon &common, DataBuffer &bytes, bool clearInput, bool unwrap, SystemCerts *certs,
                          bool textIsUtf8, LogBase &log)
{
    return Email2::createFromMimeDb(common, bytes, clearInput, unwrap, certs, log, textIsUtf8);
}

Email2 *treeFromMimeTree(_vmEmailCommon &common, MimeMessage2 &mime, bool takeBody, bool unwrap, SystemCerts *certs,
                         LogBase &log)
{
    return Email2::createFromMimeObject2(common, mime, takeBody, unwrap, log, certs);
}

// The trimmed path; false (logged) when nothing is left.
bool trimmedPath(XString &path, XString &p, LogBase &log)
{
    p.copyFromX(path);
    p.trim2();
    if (p.isEmpty()) {
        log.LogError("The filename parameter is missing");
        return false;
    }
    return true;
}

// True when the first n bytes (at most) are all 7-bit.
bool leading7bit(const unsigned char *p, unsigned size, unsigned n)
{
    if (size > n)
        size = n;
    for (unsigned i = 0; i < size; ++i)
        if (p[i] & 0x80)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and the frame

// ---------------------------------------------------------------------------------------------
// The root

void _vmEmailRoot::startDefault()
{
    release();
    m_moment.capture();
    m_pending = true;
}

void _vmEmailRoot::buildDefault()
{
    m_pending = false;
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    Email2 *tree = c ? Email2::createNewDefault(*c, m_moment) : nullptr;
    if (!tree) {
        delete c;
        return;
    }
    install(tree);
}

void _vmEmailRoot::install(Email2 *tree)
{
    m_pending = false;
    _vmEmailCommon *c = tree ? tree->getCommon() : nullptr;
    if (c)
        c->incRefCount();
    delete m_tree;
    if (m_common)
        m_common->decRefCount();
    m_tree = tree;
    m_common = c;
}

void _vmEmailRoot::release()
{
    m_pending = false;
    delete m_tree;
    m_tree = nullptr;
    if (m_common)
        m_common->decRefCount();
    m_common = nullptr;
}

ClsEmail::ClsEmail()
    : m_common(m_root), m_email(m_root), m_attachCacheValid(false), m_prependHeaders(false),
      m_unpackUseRelPaths(true), m_pkcs7CryptAlg(kAlgAes), m_pkcs7KeyLength(128), m_signingHashAlg(kHashSha256),
      m_signingPss(false), m_oaepPadding(false), m_oaepHash(kHashSha256), m_oaepMgfHash(kHashSha1)
{
    setClsObjType(kClsEmail);
    if (SystemCerts *sc = SystemCerts::createNewRcObject())
        setSystemCerts(sc);
}

ClsEmail::~ClsEmail()
{
    m_root.release();
    m_replacePairs.removeAllObjects();
}

ClsEmail *ClsEmail::createNewCls() { return createNewClsEm(nullptr); }

ClsEmail *ClsEmail::createNewClsEm(Email2 *tree)
{
    ClsEmail *e = new (std::nothrow) ClsEmail();
    if (!e) {
        delete tree;
        return nullptr;
    }
    // A new e-mail's default tree is built when first used (see _vmEmailRoot).
    if (!tree)
        e->m_root.startDefault();
    else
        e->installTree(tree);
    return e;
}

void ClsEmail::installTree(Email2 *tree)
{
    if (!tree || tree == m_root.heldTree())
        return;
    forgetAttachments();
    m_root.install(tree);
}

Email2 *ClsEmail::get_email2_careful()
{
    CritSecExitor cs(this);
    return checkObjectValidity() ? m_root.tree() : nullptr;
}

_vmEmailCommon *ClsEmail::emailCommon()
{
    CritSecExitor cs(this);
    return m_root.common();
}

bool ClsEmail::verifyEmailObject(bool leaveContext, LogBase &log)
{
    if (m_email && m_email->isValidEmail())
        return true;
    if (m_email) {
        log.LogError("Internal email object is corrupt.");
        forgetAttachments();
        m_root.dropTree();
    } else {
        log.LogError("No internal email object");
    }
    if (leaveContext)
        log.LeaveContext();
    return false;
}

bool ClsEmail::_toString(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!m_email || !m_email->isValidEmail())
        return false;
    LogNull log;
    StringBuffer sb;
    if (!getMimeSb3(sb, nullptr, log))
        return false;
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::getMimeSb3(StringBuffer &out, const char *excludedPrefix, LogBase &log)
{
    return m_email && m_email->getMimeSb3(out, excludedPrefix, log);
}

unsigned ClsEmail::getSendCost()
{
    CritSecExitor cs(this);
    if (!m_email)
        return 0;
    return (unsigned)(((unsigned long long)m_email->getSendCost() * 3) / 2);
}

Email2 *ClsEmail::cloneWithReplacements(bool shareBodies, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkObjectValidity() || !m_email)
        return nullptr;
    LogContextExitor ctx(log, "cloneWithReplacements");
    for (int i = 0; i < m_replacePairs.getSize(); ++i) {
        StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(i));
        if (!p)
            continue;
        StringBuffer line;
        line.append("Replacing [");
        line.append(p->getKey());
        line.append("] with [");
        line.append(p->getValue());
        line.append("]");
        log.LogInfo(line.getString());
    }
    return m_email->cloneAndReplace_v3(shareBodies, m_replacePairs, log);
}

void ClsEmail::put_UncommonOptions(XString &text)
{
    CritSecExitor cs(this);
    ClsBase::put_UncommonOptions(text);
    bool noFlowed = text.containsSubstringUtf8("NO_FORMAT_FLOWED");
    _vmContentType::m_noFormatFlowed.store(noFlowed);
    if (noFlowed && m_email) {
        LogNull log;
        m_email->refreshContentTypeHeader(log);
    }
}

// ---------------------------------------------------------------------------------------------
// MIME text out

bool ClsEmail::GetMime(XString &out)
{
    VM_EMAIL_CALL("GetMime");
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer sb;
    if (!getMimeSb3(sb, nullptr, log))
        return false;
    log.LogDataLong("mimeSize", (long)sb.getSize());
    if (leading7bit((const unsigned char *)sb.getString(), sb.getSize(), 50000))
        return out.appendUtf8(sb.getString());
    const char *cs = m_email->get_charset_name();
    if (!cs || !*cs || m_email->get_charset_codepage() == 65001)
        return out.appendUtf8(sb.getString());
    log.LogData("convertFromCharset", cs);
    DataBuffer db;
    db.append(sb.getString(), sb.getSize());
    return out.appendFromEncodingDb(db, cs);
}

bool ClsEmail::GetMimeSb(ClsStringBuilder &sb)
{
    XString text;
    if (!GetMime(text))
        return false;
    return sb.appendText(text);
}

bool ClsEmail::GetMimeBinary(DataBuffer &out)
{
    VM_EMAIL_CALL("GetMimeBinary");
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer sb;
    if (!getMimeSb3(sb, "VMX-Bounce-Address", log))
        return false;
    out.append(sb.getString(), sb.getSize());
    return out.getSize() > 0;
}

bool ClsEmail::GetMimeBd(ClsBinData &bd)
{
    VM_EMAIL_CALL("GetMimeBd");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer sb;
    bool ok = getMimeSb3(sb, "VMX-Bounce-Address", log) && bd.bytes().append(sb.getString(), sb.getSize());
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool ClsEmail::loadMimeBytes(DataBuffer &bytes, bool clearInput, bool unwrap, bool textIsUtf8, bool repair,
                             LogBase &log)
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return false;
    // The tree holds the only reference to the new state; a failed build frees it.
    c->incRefCount();
    Email2 *tree = treeFromMimeBytes(*c, bytes, clearInput, unwrap, getSystemCertsPtr(), textIsUtf8, log);
    c->decRefCount();
    if (!tree) {
        log.LogError("Failed to create email object from MIME text");
        return false;
    }
    installTree(tree);
    if (repair)
        checkFixAltRelatedNesting(log);
    return true;
}

bool ClsEmail::setFromMimeText(XString &text, bool clearInput, SystemCerts *, bool check8bit, LogBase &log)
{
    LogContextExitor ctx(log, "setFromMimeText");
    DataBuffer bytes;
    const char *utf8 = text.getUtf8();
    unsigned n = text.getSizeUtf8();
    bool textIsUtf8 = check8bit && !leading7bit((const unsigned char *)utf8, n, 50000);
    bytes.append(utf8, n);
    if (clearInput)
        text.strongClear();
    return loadMimeBytes(bytes, true, true, textIsUtf8, true, log);
}

bool ClsEmail::setFromMimeBytes(DataBuffer &bytes, const char *charset, bool clearInput, bool unwrap, SystemCerts *,
                                LogBase &log)
{
    if (!charset || !*charset)
        return loadMimeBytes(bytes, clearInput, unwrap, false, true, log);
    log.LogData("mimeBytesCharset", charset);
    _vmCharset cs;
    if (!cs.setByName(charset) || cs.getCodePage() == 65001 || cs.getCodePage() == 0)
        return loadMimeBytes(bytes, clearInput, unwrap, true, true, log);
    DataBuffer utf8;
    EncodingConvert conv;
    conv.EncConvert(cs.getCodePage(), 65001, bytes.getData2(), bytes.getSize(), utf8, log);
    return loadMimeBytes(utf8, true, unwrap, true, true, log);
}

bool ClsEmail::setFromMimeMessage2(MimeMessage2 &mime, LogBase &log)
{
    LogContextExitor ctx(log, "setFromMimeMessage2");
    if (!m_common)
        return false;
    Email2 *tree = treeFromMimeTree(*m_common, mime, false, true, getSystemCertsPtr(), log);
    if (!tree)
        return false;
    installTree(tree);
    checkFixAltRelatedNesting(log);
    return true;
}

bool ClsEmail::loadDb(DataBuffer &bytes, bool unwrap, SystemCerts *, LogBase &log)
{
    LogContextExitor ctx(log, "loadDb");
    const unsigned char *p = bytes.getData2();
    if (bytes.getSize() > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        bytes.removeHead(3);
    return loadMimeBytes(bytes, true, unwrap, false, false, log);
}

void ClsEmail::checkFixAltRelatedNesting(LogBase &log)
{
    if (m_email)
        m_email->checkFixAltRelatedNesting(log);
}

bool ClsEmail::SetFromMimeText(XString &text)
{
    VM_EMAIL_CALL("SetFromMimeText");
    if (!getSystemCertsPtr())
        return false;
    bool ok = setFromMimeText(text, false, getSystemCertsPtr(), true, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeSb(ClsStringBuilder &sb)
{
    XString copy;
    sb.copyText(copy);
    VM_EMAIL_CALL("SetFromMimeSb");
    bool ok = setFromMimeText(copy, false, getSystemCertsPtr(), true, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBytes(DataBuffer &bytes)
{
    VM_EMAIL_CALL("SetFromMimeBytes");
    bool ok = setFromMimeBytes(bytes, nullptr, true, true, getSystemCertsPtr(), log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBytes2(DataBuffer &bytes, XString &charset)
{
    VM_EMAIL_CALL("SetFromMimeBytes");
    bool ok = setFromMimeBytes(bytes, charset.getUtf8(), true, true, getSystemCertsPtr(), log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBd(ClsBinData &bd)
{
    VM_EMAIL_CALL("SetFromMimeBd");
    bool ok = setFromMimeBytes(bd.bytes(), nullptr, true, true, getSystemCertsPtr(), log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::LoadEml(XString &pathOrMime)
{
    VM_EMAIL_CALL("LoadEml");
    if (pathOrMime.getSizeUtf8() > 1000 || pathOrMime.containsSubstringNoCaseUtf8("MIME-Version:")) {
        bool ok = setFromMimeText(pathOrMime, false, getSystemCertsPtr(), true, log);
        logSuccessFailure(ok);
        return ok;
    }
    LogContextExitor ctx(log, "loadEml2");
    log.LogDataX("emlPath", pathOrMime);
    DataBuffer data;
    if (!data.loadFileUtf8(pathOrMime.getUtf8(), &log)) {
        logSuccessFailure(false);
        return false;
    }
    const unsigned char *p = data.getData2();
    if (data.getSize() > 4 && p[0] == 0xFF && p[1] == 0xFE && p[3] == 0) {
        log.LogInfo("Converting from unicode...");
        XString x;
        x.appendUtf16N_le(p + 2, (data.getSize() - 2) / 2);
        data.clear();
        data.append(x.getUtf8(), x.getSizeUtf8());
    }
    XString opts;
    get_UncommonOptions(opts);
    if (opts.containsSubstringNoCaseUtf8("RemoveHdrNulls")) {
        unsigned char *q = const_cast<unsigned char *>(data.getData2());
        unsigned n = data.getSize();
        for (unsigned i = 0; i < n; ++i) {
            if (i + 3 < n && q[i] == '\r' && q[i + 1] == '\n' && q[i + 2] == '\r' && q[i + 3] == '\n')
                break;
            if (q[i] == 0)
                q[i] = ' ';
        }
    }
    p = data.getData2();
    if (data.getSize() > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        data.removeHead(3);
    bool ok = loadMimeBytes(data, true, true, false, true, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SaveEml(XString &path)
{
    VM_EMAIL_CALL("SaveEml");
    if (!verifyEmailObject(false, log))
        return false;
    XString p;
    if (!trimmedPath(path, p, log))
        return false;
    log.LogDataX("filename", p);
    StringBuffer sb;
    if (!getMimeSb3(sb, nullptr, log))
        return false;
    if (!FileSys::writeFileUtf8(p.getUtf8(), sb.getString(), sb.getSize(), &log)) {
        log.LogError("Failed to write EML file.");
        logSuccessFailure(false);
        return false;
    }
    m_email->removeHeaderField("X-Unsent", log);
    logSuccessFailure(true);
    return true;
}

bool ClsEmail::GetXml(XString &out)
{
    VM_EMAIL_CALL("GetXml");
    out.clear();
    if (!m_email || !m_email->isValidEmail())
        return true;
    StringBuffer xml;
    if (m_email->getEmailXml(true, xml, log))
        out.appendUtf8(xml.getString());
    return true;
}

bool ClsEmail::SaveXml(XString &path)
{
    VM_EMAIL_CALL("SaveXml");
    if (!verifyEmailObject(false, log))
        return false;
    XString p;
    if (!trimmedPath(path, p, log))
        return false;
    StringBuffer xml;
    bool ok = m_email->getEmailXml(true, xml, log) &&
              FileSys::writeFileUtf8(p.getUtf8(), xml.getString(), xml.getSize(), &log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::loadXmlText(XString &xml, bool unwrap, bool repair, LogBase &log)
{
    StringBuffer sb;
    sb.append(xml.getUtf8());
    MimeMessage2 *mime = MimeMessage2::createMimeFromXml(sb, "mime_message", false, log);
    if (!mime)
        return false;
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    Email2 *tree = nullptr;
    if (c) {
        c->incRefCount();
        tree = treeFromMimeTree(*c, *mime, true, unwrap, getSystemCertsPtr(), log);
        c->decRefCount();
    }
    delete mime;
    if (!tree)
        return false;
    tree->removeHeaderField("Bcc", log);
    installTree(tree);
    if (repair)
        checkFixAltRelatedNesting(log);
    return true;
}

bool ClsEmail::LoadXml(XString &path)
{
    VM_EMAIL_CALL("LoadXml");
    LogContextExitor ctx(log, "loadEmailXml");
    log.LogDataX("xmlFilePath", path);
    XString xml;
    bool ok = xml.loadFileUtf8(path.getUtf8(), "utf-8", &log) && loadXmlText(xml, false, false, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::LoadXmlString(XString &xml)
{
    VM_EMAIL_CALL("LoadXmlString");
    bool ok = loadXmlText(xml, true, true, log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Clone and replacement pairs

ClsEmail *ClsEmail::Clone()
{
    VM_EMAIL_CALL("Clone");
    LogContextExitor ctx(log, "cloneEmail");
    if (!verifyEmailObject(false, log))
        return nullptr;
    Email2 *copy = m_email->clone_v3(false, log);
    if (!copy) {
        log.LogError("Clone failed!");
        return nullptr;
    }
    ClsEmail *e = createNewClsEm(copy);
    if (!e)
        return nullptr;
    for (int i = 0; i < m_replacePairs.getSize(); ++i) {
        StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(i));
        StringPair *q = p ? StringPair::createNewObject2(p->getKey(), p->getValue()) : nullptr;
        if (!q)
            break;
        e->m_replacePairs.appendObject(q);
    }
    e->m_pkcs7CryptAlg = m_pkcs7CryptAlg;
    e->m_pkcs7KeyLength = m_pkcs7KeyLength;
    e->m_signingHashAlg = m_signingHashAlg;
    // The padding and signature scheme belong to the same request as the cipher and hash:
    // a clone that dropped them would sign or encrypt differently from its source.
    e->m_signingPss = m_signingPss;
    e->m_oaepPadding = m_oaepPadding;
    e->m_oaepHash = m_oaepHash;
    e->m_oaepMgfHash = m_oaepMgfHash;
    e->m_prependHeaders = m_prependHeaders;
    e->m_unpackUseRelPaths = m_unpackUseRelPaths;
    e->put_VerboseLogging(get_VerboseLogging());
    if (SystemCerts *mine = getSystemCertsPtr())
        if (SystemCerts *theirs = e->getSystemCertsPtr())
            theirs->mergeSysCerts(*mine, log);
    return e;
}

bool ClsEmail::SetReplacePattern(XString &pattern, XString &replacement)
{
    VM_EMAIL_CALL("SetReplacePattern");
    if (pattern.isEmpty()) {
        log.LogError("Pattern is empty");
        return false;
    }
    log.LogDataX("pattern", pattern);
    log.LogDataX("replace_string", replacement);
    for (int i = m_replacePairs.getSize() - 1; i >= 0; --i) {
        StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(i));
        if (p && pattern.equalsUtf8(p->getKey())) {
            m_replacePairs.removeAt(i);
            delete p;
        }
    }
    StringPair *q = StringPair::createNewObject2(pattern.getUtf8(), replacement.getUtf8());
    if (!q)
        return false;
    return m_replacePairs.appendObject(q);
}

bool ClsEmail::GetReplacePattern(int index, XString &out)
{
    VM_EMAIL_CALL("GetReplacePattern");
    out.clear();
    StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(index));
    if (!p) {
        log.LogError("No pattern at the specified index");
        log.LogDataLong("index", index);
        return false;
    }
    return out.appendUtf8(p->getKey());
}

bool ClsEmail::GetReplaceString(int index, XString &out)
{
    VM_EMAIL_CALL("GetReplaceString");
    out.clear();
    StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(index));
    if (!p) {
        log.LogError("No pattern at the specified index");
        log.LogDataLong("index", index);
        return false;
    }
    return out.appendUtf8(p->getValue());
}

bool ClsEmail::GetReplaceString2(XString &pattern, XString &out)
{
    VM_EMAIL_CALL("GetReplaceString2");
    out.clear();
    if (pattern.isEmpty()) {
        log.LogError("Pattern is empty");
        return false;
    }
    for (int i = 0; i < m_replacePairs.getSize(); ++i) {
        StringPair *p = static_cast<StringPair *>(m_replacePairs.elementAt(i));
        if (p && pattern.equalsUtf8(p->getKey()))
            return out.appendUtf8(p->getValue());
    }
    log.LogError("Pattern not found");
    log.LogDataX("pattern", pattern);
    return false;
}

int ClsEmail::get_NumReplacePatterns()
{
    VM_EMAIL_LOCK();
    return m_replacePairs.getSize();
}

// ---------------------------------------------------------------------------------------------
// File names, the temporary MHT file, fix-ups, size

bool ClsEmail::GenerateFilename(XString &out)
{
    VM_EMAIL_CALL("GenerateFilename");
    out.clear();
    if (!m_email)
        return false;
    StringBuffer name;
    m_email->genEmailFilename(name);
    return out.appendUtf8(name.getString());
}

bool ClsEmail::CreateTempMht(XString &inPath, XString &outPath)
{
    VM_EMAIL_CALL("CreateTempMht");
    outPath.clear();
    if (!verifyEmailObject(false, log))
        return false;
    log.LogDataX("inPath", inPath);
    StringBuffer path;
    if (!inPath.isEmpty()) {
        path.append(inPath.getUtf8());
    } else if (!FileSys::GetTempFilename2Utf8("tmpMht.mht", path, log)) {
        log.LogError("Failed to get temp path for MHT");
        return false;
    }
    StringBuffer html;
    htmlFinder(html, log);
    Email2 *copy = m_email->clone_v3(false, log);
    if (!copy)
        return false;
    {
        LogContextExitor ctx(log, "cloneToMht2");
        copy->dropAttachmentsForTempMht(html.getString(), log);
        StringBuffer type("text/html");
        if (copy->isMultipartAlternative()) {
            LogContextExitor ctx2(log, "MultipartAlternative");
            Email2 *htmlAlt = copy->findHtmlPart();
            Email2 *plain = htmlAlt ? nullptr : copy->findPlainTextPart();
            if (plain) {
                StringBuffer text;
                DataBuffer body;
                plain->getEffectiveBodyData(body);
                text.appendN((const char *)body.getData2(), body.getSize());
                text.toCRLF();
                DataBuffer wrapped;
                wrapped.append("<html><head/><body><pre>", 24);
                wrapped.append(text.getString(), text.getSize());
                wrapped.append("</pre></body></html>", 20);
                copy->setBody(wrapped, true, type, nullptr, log);
            }
        } else {
            LogContextExitor ctx2(log, "NotMultipartAlternative");
            StringBuffer ct;
            copy->getContentType(ct);
            log.LogDataSb("contentType", ct);
            if (ct.equalsIgnoreCase("text/plain")) {
                DataBuffer body;
                copy->getEffectiveBodyData(body);
                StringBuffer text;
                text.appendN((const char *)body.getData2(), body.getSize());
                text.toCRLF();
                DataBuffer wrapped;
                const char *head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                   "charset=utf-8\"/></head><body><pre>";
                wrapped.append(head, (unsigned)strlen(head));
                wrapped.append(text.getString(), text.getSize());
                wrapped.append("</pre></body></html>", 20);
                copy->setBody(wrapped, true, type, nullptr, log);
            }
        }
    }
    StringBuffer mime;
    bool ok = copy->assembleMimeBody2(mime, false, nullptr, log, 0, false, false);
    delete copy;
    log.LogDataSb("outPath", path);
    ok = ok && FileSys::writeFileUtf8(path.getString(), mime.getString(), mime.getSize(), &log);
    if (ok)
        outPath.appendUtf8(path.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::ApplyFixups(XString &names)
{
    VM_EMAIL_CALL("ApplyFixups");
    if (!m_email)
        return false;
    if (names.containsSubstringNoCaseUtf8("FixRelated")) {
        log.LogInfo("Applying fixup: FixRelated");
        m_email->fixRelated(log);
    }
    return true;
}

int ClsEmail::get_Size()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return 0;
    StringBuffer v;
    if (m_email->getHeaderFieldUtf8("vmx-imap-totalSize", v))
        return v.intValue();
    return (int)m_email->getEmailSize();
}

} // namespace velmora
