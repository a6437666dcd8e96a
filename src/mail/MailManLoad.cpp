// ClsMailMan: e-mail objects made without a server, from an mbox file, an .eml file, MIME
// text and the library's XML forms of an e-mail and of a bundle; and the MX lookups that name
// the mail servers of an address's domain.
//
// Every e-mail made here loses its "VMX-" fields (they steer SendEmail: a distribution-list
// file to read, extra Bcc recipients; only the application sets them). The bundle loaders
// apply Filter and ResetDateOnLoad and make the bodies safe for 7-bit transport.
//
// Every loader and lookup holds the object's lock: each writes the object's log, which a task
// of this object may be writing on another thread.
//
// mbox (RFC 4155): each message begins with a "From " separator line at the start of a line;
// a file that does not begin with one keeps its first line (it is the first message's).
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "net/MsMx.h"
#include "net/ScoredStrings.h"
#include "pki/SystemCerts.h"
#include "system/FileSys.h"
#include <cstring>

namespace velmora {

namespace {

// The biggest mbox file read into memory.
const unsigned long long kMaxMboxBytes = 2ull * 1024 * 1024 * 1024 - 1;

// A parse on a new shared state (the tree keeps the only lasting reference to it).
Email2 *parseMime(StringBuffer &text, bool clearInput, bool unwrap, SystemCerts *certs, bool textIsUtf8, LogBase &log)
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return nullptr;
    c->incRefCount();
    Email2 *tree = Email2::createFromMimeText2(*c, text, clearInput, unwrap, certs, log, textIsUtf8);
    c->decRefCount();
    return tree;
}

Email2 *parseMimeBytes(DataBuffer &bytes, bool unwrap, SystemCerts *certs, LogBase &log)
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return nullptr;
    c->incRefCount();
    Email2 *tree = Email2::createFromMimeDb(*c, bytes, true, unwrap, certs, log, false);
    c->decRefCount();
    return tree;
}

// What every loaded e-mail gets: no "VMX-" fields; for bundles, the optional current date
// and 7-bit-safe bodies.
void cleanLoaded(Email2 &e, bool forBundle, bool resetDate, LogBase &log)
{
    e.removeFieldsBeginningWith("VMX-");
    if (!forBundle)
        return;
    if (resetDate)
        e.resetDate(log);
    e.safeguardBodies(log);
}

// The same for each e-mail of a bundle loaded from XML (the bundle applied filter and date).
void cleanBundle(ClsEmailBundle &b, LogBase &log)
{
    int n = b.get_MessageCount();
    for (int i = 0; i < n; ++i) {
        ClsEmail *e = b.getEmailReference(i, log);
        if (!e)
            continue;
        Email2 *e2 = e->get_email2_careful();
        if (e2)
            cleanLoaded(*e2, true, false, log);
        e->decRefCount();
    }
}

} // namespace

bool ClsMailMan::mboxToBundle(DataBuffer &bytes, ClsEmailBundle &out, LogBase &log)
{
    bytes.replaceChar('\0', '\n');
    StringBuffer text;
    if (!text.append(bytes))
        return false;
    bytes.clear();
    text.toCRLF();
    const char *s = text.getString();
    unsigned len = text.getSize();
    SystemCerts *certs = getSystemCertsPtr();
    _vmExpression *filter = nullptr;
    unsigned start = 0;
    while (start < len) {
        const char *next = strstr(s + start, "\r\nFrom ");
        unsigned end = next ? (unsigned)(next - s) + 2 : len;
        // The message's first line is dropped only when it is a separator.
        unsigned body = start;
        if (strncmp(s + start, "From ", 5) == 0) {
            const char *eol = strstr(s + start, "\r\n");
            body = (eol && (unsigned)(eol - s) < end) ? (unsigned)(eol - s) + 2 : end;
        }
        if (body < end) {
            StringBuffer one;
            one.appendN(s + body, end - body);
            Email2 *e = parseMime(one, true, false, certs, false, log);
            if (e && m_filter.getSize()) {
                if (!filter)
                    filter = new (std::nothrow) _vmExpression(m_filter.getString());
                _vmEmailTermSource source(*e);
                if (!filter || !filter->evaluate(source, log)) {
                    delete e;
                    e = nullptr;
                }
            }
            if (e) {
                cleanLoaded(*e, true, m_resetDateOnLoad, log);
                ClsEmail *obj = ClsEmail::createNewClsEm(e);
                if (!obj || !out.injectEmail(obj)) {
                    if (obj)
                        obj->decRefCount();
                    delete filter;
                    return false;
                }
            }
        }
        start = end;
    }
    delete filter;
    return true;
}

ClsEmailBundle *ClsMailMan::loadMbx(const char *path, LogBase &log)
{
    if (m_filter.getSize())
        log.LogDataSb("filter", m_filter);
    ClsEmailBundle *bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    DataBuffer bytes;
    bool known = false;
    long long sz = FileSys::fileSizeUtf8_64(path, nullptr, known);
    if (known && sz > (long long)kMaxMboxBytes) {
        log.LogError("The mbox file is too large to load.");
        return bundle;
    }
    if (!bytes.loadFileUtf8(path, &log))
        return bundle;
    if (!mboxToBundle(bytes, *bundle, log)) {
        bundle->decRefCount();
        return nullptr;
    }
    return bundle;
}

ClsEmailBundle *ClsMailMan::LoadMbx(XString &mboxPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMbx");
    m_log.LogDataX("mbxFilename", mboxPath);
    ClsEmailBundle *b = loadMbx(mboxPath.getUtf8(), m_log);
    logSuccessFailure(b != nullptr);
    return b;
}

ClsEmail *ClsMailMan::LoadEml(XString &emlPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadEml");
    DataBuffer bytes;
    Email2 *tree = nullptr;
    if (bytes.loadFileUtf8(emlPath.getUtf8(), &m_log))
        tree = parseMimeBytes(bytes, m_autoUnwrapSecurity, getSystemCertsPtr(), m_log);
    if (tree)
        cleanLoaded(*tree, false, false, m_log);
    ClsEmail *e = tree ? ClsEmail::createNewClsEm(tree) : nullptr;
    if (!e) {
        m_log.LogError("Failed to load EML file to create email object.");
        m_log.LogDataX("filename", emlPath);
    }
    logSuccessFailure(e != nullptr);
    return e;
}

ClsEmail *ClsMailMan::loadMime2(const StringBuffer &mime, LogBase &log, bool flag)
{
    LogContextExitor ctx(log, "loadMime2");
    StringBuffer copy;
    Email2 *tree = copy.append(mime) ? parseMime(copy, false, false, getSystemCertsPtr(), flag, log) : nullptr;
    if (tree) {
        cleanLoaded(*tree, false, false, log);
        if (m_resetDateOnLoad)
            tree->resetDate(log);
    }
    ClsEmail *e = tree ? ClsEmail::createNewClsEm(tree) : nullptr;
    if (!e)
        log.LogError("Failed to create email object from MIME string");
    return e;
}

ClsEmail *ClsMailMan::LoadMime(XString &mimeText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMime");
    ClsEmail *e = loadMime2(mimeText.getUtf8Sb(), m_log, true);
    logSuccessFailure(e != nullptr);
    return e;
}

// LoadXmlEmail and LoadXmlEmailString: the library's XML form of one e-mail.
static ClsEmail *emailFromXml(XString &pathOrXml, bool isPath, LogBase &log)
{
    ClsEmail *e = ClsEmail::createNewCls();
    if (!e)
        return nullptr;
    bool ok = isPath ? e->LoadXml(pathOrXml) : e->SetFromXmlText(pathOrXml);
    Email2 *tree = ok ? e->get_email2_careful() : nullptr;
    if (!tree) {
        log.LogError("Failed to load XML email");
        if (isPath)
            log.LogDataX("path", pathOrXml);
        e->decRefCount();
        return nullptr;
    }
    cleanLoaded(*tree, false, false, log);
    log.LogInfo("Success.");
    return e;
}

ClsEmail *ClsMailMan::LoadXmlEmail(XString &xmlPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlEmail");
    return emailFromXml(xmlPath, true, m_log);
}

ClsEmail *ClsMailMan::LoadXmlEmailString(XString &xmlText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlEmailString");
    return emailFromXml(xmlText, false, m_log);
}

// LoadXmlFile and LoadXmlString: the XML bundle form; null when it cannot be read or parsed.
static ClsEmailBundle *bundleFromXml(const StringBuffer &xml, const StringBuffer &filter, bool resetDate, LogBase &log)
{
    ClsEmailBundle *b = ClsEmailBundle::createNewCls();
    if (!b)
        return nullptr;
    if (!b->loadXmlEmail(xml, filter.getSize() ? filter.getString() : nullptr, resetDate, log)) {
        b->decRefCount();
        return nullptr;
    }
    cleanBundle(*b, log);
    return b;
}

ClsEmailBundle *ClsMailMan::LoadXmlFile(XString &xmlPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlFile");
    StringBuffer xml;
    ClsEmailBundle *b = nullptr;
    if (xml.loadFromFile(xmlPath, &m_log))
        b = bundleFromXml(xml, m_filter, m_resetDateOnLoad, m_log);
    else
        m_log.LogDataX("path", xmlPath);
    logSuccessFailure(b != nullptr);
    return b;
}

ClsEmailBundle *ClsMailMan::LoadXmlString(XString &xmlText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlString");
    ClsEmailBundle *b = bundleFromXml(xmlText.getUtf8Sb(), m_filter, m_resetDateOnLoad, m_log);
    logSuccessFailure(b != nullptr);
    return b;
}

// ---------------- MX ----------------

bool ClsMailMan::MxLookup(XString &emailAddress, XString &hostname)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MxLookup");
    m_log.LogDataX("emailAddr", emailAddress);
    hostname.clear();
    StringBuffer host;
    bool ok = MsMx::BestMxLookup(emailAddress.getUtf8(), host, m_log);
    if (ok) {
        hostname.setFromAnsi(host.getString());
        m_log.LogDataSb("hostname", host);
    }
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray *ClsMailMan::MxLookupAll(XString &emailAddress)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MxLookupAll");
    m_log.LogDataX("emailAddr", emailAddress);
    ScoredStrings hosts;
    ClsStringArray *out = nullptr;
    if (MsMx::MxLookup(emailAddress.getUtf8(), hosts, m_log) && (out = ClsStringArray::createNewCls()) != nullptr) {
        hosts.sortScoredStrings(true);
        for (int i = 0; i < hosts.getSize(); ++i)
            out->appendAnsi(hosts.textAt(i));
    }
    logSuccessFailure(out != nullptr);
    return out;
}

} // namespace velmora
