// The cookie store (see CookieMgr.h).
#include "http/CookieMgr.h"

#include "api/ClsBase.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "http/HttpControl.h"
#include "http/HttpCookie.h"
#include "http/HttpResponseHeader.h"
#include "net/VelmoraUrl.h"
#include "system/DateParser.h"
#include "system/FileSys.h"
#include "system/VelmoraSysTime.h"
#include "xml/ClsXml.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

namespace {

// An exclusive flock on a document's lock file for a scope.
class DocumentLock {
public:
    explicit DocumentLock(const StringBuffer &docPath) : m_fd(-1)
    {
        StringBuffer p(docPath);
        p.append(".lock");
        m_fd = open(p.getString(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~DocumentLock()
    {
        if (m_fd >= 0) {
            flock(m_fd, LOCK_UN);
            close(m_fd);
        }
    }
    bool held() const { return m_fd >= 0; }
    DocumentLock(const DocumentLock &) = delete;
    DocumentLock &operator=(const DocumentLock &) = delete;

private:
    int m_fd;
};

ClsXml *newXml()
{
    ClsXml *x = ClsXml::createNewCls();
    return x;
}

bool loadTextFile(const StringBuffer &path, StringBuffer &out, LogBase &log)
{
    XString x;
    x.setFromSbUtf8(path);
    return out.loadFromFile(x, &log);
}

void baseDomainOf(const char *domain, StringBuffer &out)
{
    StringBuffer d(domain ? domain : "");
    canonicalizeCookieDomain(d);
    while (d.charAt(0) == '.')
        d.removeChunk(0, 1);
    VelmoraUrl::GetDomainBase(d, out);
}

} // namespace

bool CookieMgr::GetCookieFilename(const char *domain, StringBuffer &out)
{
    out.clear();
    StringBuffer d(domain ? domain : "");
    canonicalizeCookieDomain(d);
    if (d.charAt(0) == '.')
        d.removeChunk(0, 1);
    if (d.getSize() == 0)
        return false;
    StringBuffer base;
    VelmoraUrl::GetDomainBase(d, base);
    if (base.getSize() == 0)
        return false;
    // A document name never leaves the cookie directory.
    base.replaceCharAnsi('.', '_');
    base.replaceCharAnsi('/', '_');
    base.replaceCharAnsi('\\', '_');
    base.replaceCharAnsi(':', '_');
    out.append(base);
    out.append(".xml");
    return true;
}

bool CookieMgr::documentName(const char *domain, StringBuffer &out, const char *failure, LogBase &log)
{
    if (GetCookieFilename(domain, out))
        return true;
    StringBuffer base;
    baseDomainOf(domain, base);
    log.LogError(failure);
    log.LogDataSb("BaseDomain", base);
    return false;
}

bool CookieMgr::GetFullCookieFilename(const char *dir, const char *domain, StringBuffer &out)
{
    out.clear();
    StringBuffer name;
    if (!GetCookieFilename(domain, name))
        return false;
    out.append(dir ? dir : "");
    if (out.getSize() && out.lastChar() != '/' && out.lastChar() != '\\')
        out.appendChar('/');
    out.append(name);
    return true;
}

bool CookieMgr::fileMode(const char *cookieDir, _vmHashMap *store)
{
    if (!store)
        return true;
    return cookieDir && *cookieDir && vmStrICmp(cookieDir, "memory") != 0;
}

bool CookieMgr::GetDomainCookiesXml(const char *cookieDir, _vmHashMap *store, const char *domain, ClsXml &xml,
                                    LogBase &log)
{
    StringBuffer base;
    baseDomainOf(domain, base);
    if (fileMode(cookieDir, store)) {
        StringBuffer path;
        if (!GetFullCookieFilename(cookieDir, domain, path)) {
            log.LogError("Failed to get cookie filename.");
            log.LogDataSb("BaseDomain", base);
            return false;
        }
        if (!FileSys::fileExistsUtf8(path.getString(), nullptr)) {
            log.LogInfo("Cookie file does not yet exist. (this is not an error)");
            log.LogDataSb("CookieFilename", path);
            return false;
        }
        StringBuffer text;
        if (!loadTextFile(path, text, log) || !xml.loadXml(text, true, log)) {
            log.LogError("Failed to load cookie jar XML.");
            return false;
        }
        return true;
    }
    StringBuffer key;
    if (!GetCookieFilename(domain, key)) {
        log.LogError("Failed to get cookie filename.");
        return false;
    }
    log.LogDataSb("HashKey", key);
    StringBuffer text;
    if (!store->hashLookupString(key.getString(), text)) {
        log.LogInfo("No cookies exist yet.");
        return false;
    }
    return xml.loadXml(text, true, log);
}

_vmCookieJar *CookieMgr::LoadCookieJar(const char *cookieDir, _vmHashMap *store, const char *domain,
                                       const char *path, LogBase &log)
{
    LogContextExitor ctx(log, "loadCookieJar");
    log.LogData("Path", path ? path : "");
    _clsOwner own(newXml());
    ClsXml *xml = (ClsXml *)own.m_obj;
    if (!xml || !GetDomainCookiesXml(cookieDir, store, domain, *xml, log))
        return nullptr;
    int n = xml->get_NumChildren();
    if (n == 0) {
        log.LogInfo("Cookie XML is empty");
        return nullptr;
    }
    _vmCookieJar *jar = new (std::nothrow) _vmCookieJar();
    if (!jar)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        _clsOwner childOwn(xml->getChild(i));
        ClsXml *child = (ClsXml *)childOwn.m_obj;
        if (!child)
            continue;
        StringBuffer key, expire, priority, v, maxAge;
        child->getAttrValue("key", key);
        child->getAttrValue("expire", expire);
        child->getAttrValue("priority", priority);
        child->getAttrValue("v", v);
        child->getAttrValue("maxAge", maxAge);
        bool secure = child->hasAttrWithValue("secure", "yes");
        bool discard = child->hasAttrWithValue("discard", "yes");
        bool hostOnly = child->hasAttrWithValue("hostOnly", "yes");
        // domain "," path "," name: the name may itself hold commas.
        const char *k = key.getString();
        const char *c1 = strchr(k, ',');
        const char *c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
        if (!c1 || !c2)
            continue;
        StringBuffer cd, cp;
        cd.appendN(k, (unsigned)(c1 - k));
        cp.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
        if (cd.getSize() == 0 || c2[1] == 0)
            continue;
        _vmCookie *cookie = _vmCookie::createNewObject();
        if (!cookie)
            break;
        cookie->put_CookieDomain(cd.getString());
        cookie->m_path.takeSb(cp);
        cookie->m_priority.takeSb(priority);
        cookie->m_expire.takeSb(expire);
        cookie->m_version = v.intValue() == 1 ? 1 : 0;
        cookie->m_secure = secure;
        cookie->m_hostOnly = hostOnly;
        if (cookie->m_version == 1) {
            cookie->m_maxAge = maxAge.intValue();
            cookie->m_discard = discard;
        }
        if (cookie->isExpired()) {
            LogContextExitor ec(log, "expiredCookie");
            log.LogDataSb("key", key);
            log.LogDataSb("path", cookie->m_path);
            log.LogDataSb("expiration", cookie->m_expire);
            VelmoraObject::deleteObject(cookie);
            continue;
        }
        _clsOwner valOwn(child->getChild(0));
        ClsXml *val = (ClsXml *)valOwn.m_obj;
        if (!val) {
            VelmoraObject::deleteObject(cookie);
            continue;
        }
        StringBuffer tag, name, value;
        val->get_Tag(tag);
        cookieTagToName(tag.getString(), name);
        val->get_Content(value);
        cookie->setNameValueUtf8(name.getString(), value.getString());
        value.secureClear();
        jar->TakeCookie(cookie);
    }
    if (jar->get_NumCookies() == 0) {
        delete jar;
        return nullptr;
    }
    return jar;
}

bool CookieMgr::updateDocument(ClsXml &doc, _vmCookie &cookie, bool &changed, LogBase &log)
{
    changed = false;
    StringBuffer key;
    cookie.getKey(key);
    int n = doc.get_NumChildren();
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i) {
        _clsOwner o(doc.getChild(i));
        ClsXml *c = (ClsXml *)o.m_obj;
        StringBuffer k;
        if (c && c->getAttrValue("key", k) && k.equals(key))
            found = i;
    }
    if (cookie.isExpired()) {
        if (found < 0)
            return true;
        doc.RemoveChildByIndex(found);
        changed = true;
        return true;
    }
    _clsOwner o(found >= 0 ? doc.getChild(found) : doc.newChild("cookie", "", &log));
    ClsXml *c = (ClsXml *)o.m_obj;
    if (!c)
        return false;
    c->RemoveAllAttributes();
    c->addAttribute("key", key.getString());
    c->addAttributeInt("v", cookie.m_version);
    if (cookie.m_expire.getSize())
        c->addAttribute("expire", cookie.m_expire.getString());
    if (cookie.m_priority.getSize())
        c->addAttribute("priority", cookie.m_priority.getString());
    if (cookie.m_maxAge != 0)
        c->addAttributeInt("maxAge", cookie.m_maxAge);
    if (cookie.m_secure)
        c->addAttribute("secure", "yes");
    if (cookie.m_discard)
        c->addAttribute("discard", "yes");
    if (cookie.m_hostOnly)
        c->addAttribute("hostOnly", "yes");
    StringBuffer tag;
    cookieNameToTag(cookie.m_name.getString(), tag);
    bool set = false;
    int kids = c->get_NumChildren();
    for (int i = 0; i < kids && !set; ++i) {
        _clsOwner vo(c->getChild(i));
        ClsXml *v = (ClsXml *)vo.m_obj;
        StringBuffer t;
        if (v && v->get_Tag(t) && t.equals(tag)) {
            v->put_ContentUtf8(cookie.m_value.getString());
            set = true;
        }
    }
    if (!set) {
        _clsOwner vo(c->newChild(tag.getString(), cookie.m_value.getString(), &log));
        if (!vo.m_obj)
            return false;
    }
    changed = true;
    return true;
}

bool CookieMgr::editDocument(ClsXml &doc, bool haveText, const StringBuffer &text, _vmCookie &cookie, bool &changed,
                             StringBuffer &out, LogBase &log)
{
    // A document that is missing or does not load is started anew.
    if (!haveText || !doc.loadXml(text, true, log)) {
        doc.Clear();
        doc.put_TagUtf8("cookies");
    }
    if (!updateDocument(doc, cookie, changed, log))
        return false;
    if (changed)
        doc.getXml(false, out, log);
    return true;
}

bool CookieMgr::SaveCookie(const char *cookieDir, _vmHashMap *store, const char *host, _vmCookie &cookie,
                           LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "saveCookie");
    if (pm) {
        StringBuffer info("<SavingCookie><CookieDir>");
        info.appendAndXmlEntityEncode(cookieDir ? cookieDir : "", 0);
        info.append("</CookieDir><Name>");
        info.appendAndXmlEntityEncode(cookie.m_name.getString(), 0);
        info.append("</Name><Domain>");
        info.appendAndXmlEntityEncode(cookie.m_domain.getString(), 0);
        info.append("</Domain><Path>");
        info.appendAndXmlEntityEncode(cookie.m_path.getString(), 0);
        info.append("</Path><Expire>");
        info.appendAndXmlEntityEncode(cookie.m_expire.getString(), 0);
        info.append("</Expire></SavingCookie>");
        pm->progressInfo("SavingCookie", info.getString());
    }
    if (cookie.isExpired()) {
        log.LogInfo("Cookie is expired.  Not saving and will delete if already exists.");
        log.LogDataSb("expiration", cookie.m_expire);
        // Whether the Expires text was a date at all (a Max-Age of 0 or less expires the
        // cookie without one), and the instant it was read as.
        VelmoraSysTime parsed;
        LogNull nl;
        bool dateParsed = cookie.m_expire.getSize() != 0 &&
                          _vmDateParser::parseRFC822Date(cookie.m_expire.getString(), parsed, nl);
        log.LogDataBool("bDateParsed", dateParsed);
        if (dateParsed) {
            StringBuffer when;
            _vmDateParser::generateDateRFC822(parsed, when);
            log.LogDataSb("parsedExpDateTime", when);
        }
    }
    _clsOwner own(newXml());
    ClsXml *doc = (ClsXml *)own.m_obj;
    if (!doc)
        return false;
    bool changed = false;
    if (fileMode(cookieDir, store)) {
        StringBuffer path;
        if (!GetFullCookieFilename(cookieDir, host, path)) {
            log.LogError("Failed to get cookie filename.");
            log.LogData("CookieDomain", host ? host : "");
            return false;
        }
        DocumentLock lock(path);
        if (!lock.held()) {
            log.LogError("Failed to lock the cookie file.");
            log.LogDataSb("CookieFilename", path);
            return false;
        }
        StringBuffer text, out;
        bool have = FileSys::fileExistsUtf8(path.getString(), nullptr) && loadTextFile(path, text, log);
        if (!editDocument(*doc, have, text, cookie, changed, out, log))
            return false;
        if (!changed)
            return true;
        XString xp;
        xp.setFromSbUtf8(path);
        if (!FileSys::writeFileX(xp, out.getString(), out.getSize(), &log)) {
            log.LogError("Failed to save cookie jar XML");
            log.LogDataSb("CookieFilename", path);
            return false;
        }
        return true;
    }
    StringBuffer key;
    if (!documentName(host, key, "Failed to get cookie hashkey.", log))
        return false;
    StringBuffer text, out;
    bool have = store->hashLookupString(key.getString(), text);
    if (!editDocument(*doc, have, text, cookie, changed, out, log))
        return false;
    return !changed || store->hashInsertString(key.getString(), out.getString());
}

void CookieMgr::addCookies(HttpControl &settings, const char *host, bool tls, const char *path, StringBuffer &out,
                           LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "addCookies");
    if (settings.m_cookieDir.getSize() == 0 || !settings.m_sendCookies) {
        log.LogInfo("Not auto-adding cookies.");
        log.LogDataLong("sendCookies", settings.m_sendCookies ? 1 : 0);
        log.LogDataSb("cookieDir", settings.m_cookieDir);
        return;
    }
    log.LogInfo("Auto-adding any accumulated cookies.");
    log.LogDataSb("CookieDir", settings.m_cookieDir);
    log.LogData("CookieDomain", host ? host : "");
    log.LogData("CookiePath", path ? path : "");
    _vmCookieJar *jar =
        LoadCookieJar(settings.m_cookieDir.getString(), &settings.m_inMemoryCookies, host, path, log);
    if (!jar) {
        log.LogInfo("No cookie jar found.");
        return;
    }
    StringBuffer value;
    jar->GetCookieHeaderValue(host, tls, path, value, log);
    delete jar;
    value.trim2();
    if (value.getSize() == 0)
        return;
    // The value is the application's own data, never shown in the log.
    log.LogInfo("AddingCookie");
    if (pm)
        pm->progressInfo("CookieToSend", value.getString());
    out.append("Cookie: ");
    out.append(value);
    out.append("\r\n");
    value.secureClear();
}

bool CookieMgr::saveResponseCookies(HttpControl &settings, HttpResponseHeader &header, const char *host,
                                    const char *requestPath, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "checkSaveCookies");
    if (settings.m_cookieDir.getSize() == 0 || !settings.m_saveCookies || !header.hasHeaderField("Set-Cookie"))
        return false;
    log.LogInfo("Saving cookies...");
    log.LogData("defaultCookieDomain", host ? host : "");
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    _vmCookie::getCookies(header.fields(), cookies, host, requestPath, log);
    for (int i = 0; i < cookies.getSize(); ++i) {
        _vmCookie *c = (_vmCookie *)cookies.elementAt(i);
        if (!c)
            continue;
        SaveCookie(settings.m_cookieDir.getString(), &settings.m_inMemoryCookies, host, *c, log, pm);
    }
    cookies.removeAllObjects();
    return true;
}

bool CookieMgr::getCookieXml(HttpControl &settings, const char *domain, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "GetCookieXml");
    out.clear();
    StringBuffer name;
    if (!documentName(domain, name, "Failed to get cookie filename.", log))
        return false;
    log.LogData("domain", domain ? domain : "");
    log.LogDataSb("cookieDir", settings.m_cookieDir);
    log.LogDataSb("cookieFilename", name);
    if (settings.m_cookieDir.getSize() && !settings.m_cookieDir.equals("memory")) {
        StringBuffer path;
        GetFullCookieFilename(settings.m_cookieDir.getString(), domain, path);
        return loadTextFile(path, out, log);
    }
    return settings.m_inMemoryCookies.hashLookupString(name.getString(), out);
}

bool CookieMgr::setCookieXml(HttpControl &settings, const char *domain, const char *xml, LogBase &log)
{
    LogContextExitor ctx(log, "SetCookieXml");
    StringBuffer name;
    if (!documentName(domain, name, "Failed to get cookie filename.", log))
        return false;
    if (settings.m_cookieDir.getSize() == 0 || settings.m_cookieDir.equals("memory"))
        return settings.m_inMemoryCookies.hashInsertString(name.getString(), xml ? xml : "");
    StringBuffer path;
    GetFullCookieFilename(settings.m_cookieDir.getString(), domain, path);
    DocumentLock lock(path);
    XString xp;
    xp.setFromSbUtf8(path);
    const char *t = xml ? xml : "";
    return FileSys::writeFileX(xp, t, (unsigned)strlen(t), &log);
}

} // namespace velmora
