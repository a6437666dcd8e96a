// ClsEmailBundle: items, header and full e-mails, finding, sorting, UIDLs and the XML form
// (see ClsEmailBundle.h).
#include "email/ClsEmailBundle.h"

#include <new>
#include <string.h>

#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "foundation/StringPair.h"
#include "foundation/XString.h"
#include "mime/MimeMessage2.h"
#include "system/FileSys.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// =============================================================================================
// Items

_clsEmailContainer::_clsEmailContainer()
    : m_rawMime(nullptr), m_full(nullptr), m_header(nullptr), m_containerMagic(kContainerMagic)
{
    // The array deletes its StringPair objects when they are removed, which is why clearItem needs
    // no loop over the Bcc entries.
    m_bcc.m_ownsObjects = true;
}

_clsEmailContainer::~_clsEmailContainer()
{
    clearItem();
    m_containerMagic = 0;
}

// Empties the container in all its forms. The raw text is a plain heap object and is deleted,
// while the two ClsEmail objects are reference counted, so the container gives back just its own
// reference and a caller still holding one keeps a live e-mail. Each pointer is nulled, so a
// second call does nothing.
void _clsEmailContainer::clearItem()
{
    delete m_rawMime;
    m_rawMime = nullptr;
    if (m_full)
        m_full->deleteSelf();
    m_full = nullptr;
    if (m_header)
        m_header->deleteSelf();
    m_header = nullptr;
    m_bcc.removeAllObjects();
}

// Takes over the caller's reference without raising the count.
void _clsEmailContainer::takeEmailObject(ClsEmail *email)
{
    // Without this test, clearItem would release the very object that is about to be stored.
    if (email == m_full)
        return;
    clearItem();
    m_full = email;
}

// Takes ownership of a heap buffer. Because clearItem also empties the Bcc list, cacheBccAddresses
// has to be called after this method, as AddEmail does.
void _clsEmailContainer::takeMime2(StringBuffer *mime)
{
    if (mime == m_rawMime)
        return;
    clearItem();
    m_rawMime = mime;
}

// Keeps the type 3 recipients beside the raw text, so that restoreBccAddresses can put them back
// into an e-mail parsed from that text. The old list is dropped first, so the list describes one
// e-mail only.
void _clsEmailContainer::cacheBccAddresses(ClsEmail &email)
{
    m_bcc.removeAllObjects();
    CritSecExitor cs(&email);
    Email2 *e = email.get_email2_careful();
    if (!e)
        return;
    int n = e->getNumRecipients(3);
    for (int i = 0; i < n; ++i) {
        StringBuffer name, addr;
        e->getRecipientNameUtf8(3, i, name);
        e->getRecipientAddrUtf8(3, i, addr);
        // An entry with a name but no address is not kept.
        if (!addr.getSize())
            continue;
        // The name goes in as key and the address as value; restoreBccAddresses reads them back in
        // that order. A pair that the array did not accept is still ours to delete.
        if (StringPair *p = StringPair::createNewObject2(name.getString(), addr.getString()))
            if (!m_bcc.appendObject(p))
                delete p;
    }
}

// Adds to the recipients already there, so it should run once for each newly parsed object. The
// list itself stays as it is, because the header form and the full form of one item may both need
// it.
void _clsEmailContainer::restoreBccAddresses(ClsEmail &email, LogBase &log)
{
    CritSecExitor cs(&email);
    Email2 *e = email.get_email2_careful();
    if (!e)
        return;
    for (int i = 0; i < m_bcc.getSize(); ++i)
        if (StringPair *p = static_cast<StringPair *>(m_bcc.elementAt(i)))
            e->addRecipient(3, p->getKey(), p->getValue(), log);
}

namespace {

// The length of the header of raw MIME text (the end-of-header forms in their order of
// preference), or -1 when the text has none.
int headerEnd(const StringBuffer &text)
{
    // The result excludes the line break that ends the last header line: "A: 1\r\n\r\nbody" gives
    // 4. Text that starts with a blank line can give 0, so callers must test for >= 0 and not for
    // a non-zero value.
    static const char *const kEnds[] = {"\r\n\r\n", "\r\n\r\r\n", "\r\n\r", "\n\r\n", "\n\n"};
    for (const char *e : kEnds) {
        int at = text.indexOf(e);
        if (at >= 0)
            return at;
    }
    return -1;
}

// Returns a new object whose single reference belongs to the caller. Null means that the object
// could not be created; the outcome of the parse is not reported.
ClsEmail *parsedFrom(const char *text, unsigned n, SystemCerts *, LogBase &log)
{
    ClsEmail *e = ClsEmail::createNewCls();
    if (!e)
        return nullptr;
    XString x;
    x.appendUtf8N(text, n);
    e->setFromMimeText(x, true, e->getSystemCertsPtr(), false, log);
    return e;
}

} // namespace

// Gives an e-mail that is good enough for reading header fields, at the least cost: the full
// object if there is one, then the cached header, then a parse of the header part alone. The body
// may therefore be absent from the result. The caller gets its own reference and must end it with
// deleteSelf.
ClsEmail *_clsEmailContainer::getHeaderReference(bool release, LogBase &log)
{
    if (m_full) {
        m_full->incRefCount();
        return m_full;
    }
    if (m_header) {
        m_header->incRefCount();
        return m_header;
    }
    if (m_rawMime) {
        int end = headerEnd(*m_rawMime);
        if (end >= 0) {
            StringBuffer head;
            head.appendN(m_rawMime->getString(), (unsigned)end);
            // The found length leaves out the blank line, so a standard one is added whatever form
            // the text used. For "Subject: Hi\r\n\r\nBody" the end is 11 and 15 bytes are parsed;
            // "Body" is not among them.
            head.append("\r\n\r\n");
            m_header = parsedFrom(head.getString(), head.getSize(), nullptr, log);
            if (!m_header)
                return nullptr;
            restoreBccAddresses(*m_header, log);
            // One reference stays with the container as its cache, the other goes to the caller.
            m_header->incRefCount();
            return m_header;
        }
        // With no end of header to cut at, the whole text is parsed and kept as the full e-mail.
        return getFullEmailReference(nullptr, release, log);
    }
    // A container with neither object nor text yields an empty e-mail, which it then keeps.
    m_full = ClsEmail::createNewCls();
    if (!m_full)
        return nullptr;
    m_full->incRefCount();
    return m_full;
}

// Parses the raw text on first use and returns the same object from then on, so changes made
// through one reference show in the bundle. With release set, the text and the Bcc list are
// dropped after the parse and m_full becomes the only copy of the message. The caller must call
// deleteSelf on the result.
ClsEmail *_clsEmailContainer::getFullEmailReference(SystemCerts *certs, bool release, LogBase &log)
{
    LogContextExitor ctx(log, "getFromEmailContainer");
    if (m_full && !m_full->checkObjectValidity())
        m_full = nullptr; // a broken object is dropped, not touched
    if (!m_full && m_rawMime && m_rawMime->isValidObject()) {
        ClsEmail *e = ClsEmail::createNewCls();
        if (!e)
            return nullptr;
        // Set before the parse, so that the certificates are in place while the MIME is read.
        if (certs)
            e->setSystemCerts(certs);
        XString x;
        x.appendSbUtf8(*m_rawMime);
        e->setFromMimeText(x, true, certs, false, log);
        // Must come before the release step below, which empties the Bcc list.
        restoreBccAddresses(*e, log);
        m_full = e;
        if (release) {
            delete m_rawMime;
            m_rawMime = nullptr;
            m_bcc.removeAllObjects();
        }
    }
    // Reached without an object when there was no usable text. An empty e-mail stands in, so null
    // is left to mean that creation failed.
    if (!m_full)
        m_full = ClsEmail::createNewCls();
    if (!m_full)
        return nullptr;
    m_full->incRefCount();
    return m_full;
}

// =============================================================================================
// Life

ClsEmailBundle::ClsEmailBundle()
{
    setClsObjType(kClsEmailBundle);
    // Removing all objects deletes the containers, while removeAt hands one container back
    // undeleted; the remove methods therefore delete it themselves.
    m_items.m_ownsObjects = true;
}

ClsEmailBundle::~ClsEmailBundle()
{
    CritSecExitor cs(this);
    m_items.removeAllObjects();
}

ClsEmailBundle *ClsEmailBundle::createNewCls() { return new (std::nothrow) ClsEmailBundle(); }

void ClsEmailBundle::clear()
{
    CritSecExitor cs(this);
    m_items.removeAllObjects();
}

void ClsEmailBundle::dotNetDispose() { clear(); }

bool ClsEmailBundle::_toString(XString &out)
{
    CritSecExitor cs(this);
    LogNull quiet;
    StringBuffer xml;
    getXml(xml, quiet);
    out.clear();
    return out.appendSbUtf8(xml);
}

int ClsEmailBundle::get_MessageCount()
{
    CritSecExitor cs(this);
    return m_items.getSize();
}

// =============================================================================================
// Adding, taking and removing

bool ClsEmailBundle::AddEmail(ClsEmail &email)
{
    // The bundle stores the MIME text of the e-mail, not the object, so later changes to the
    // caller's e-mail do not reach the bundle. Compare injectEmail, which stores the object
    // itself.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEmail");
    StringBuffer *mime = StringBuffer::createNewSB();
    _clsEmailContainer *item = mime ? new (std::nothrow) _clsEmailContainer() : nullptr;
    if (!item) {
        delete mime;
        m_log.LogError("Out of memory.");
        logSuccessFailure(false);
        return false;
    }
    {
        CritSecExitor es(&email);
        email.getMimeSb3(*mime, nullptr, m_log);
    }
    // From here the container owns the text, so deleting the item on failure frees both. The Bcc
    // caching has to follow, since taking the text clears that list.
    item->takeMime2(mime);
    item->cacheBccAddresses(email);
    bool ok = m_items.appendObject(item);
    if (!ok)
        delete item;
    logSuccessFailure(ok);
    return ok;
}

// Stores the object as it is, without a copy and without raising its count: on success the
// caller's reference has passed to the bundle and the caller must not release it.
bool ClsEmailBundle::injectEmail(ClsEmail *email)
{
    CritSecExitor cs(this);
    if (!email)
        return false;
    _clsEmailContainer *item = new (std::nothrow) _clsEmailContainer();
    if (!item)
        return false;
    item->takeEmailObject(email);
    if (!m_items.appendObject(item)) {
        item->takeEmailObject(nullptr);
        delete item;
        return false;
    }
    return true;
}

bool ClsEmailBundle::InjectMimeSb2(StringBuffer &text)
{
    CritSecExitor cs(this);
    m_log.ClearLog();
    StringBuffer *mime = StringBuffer::createNewSB();
    _clsEmailContainer *item = mime ? new (std::nothrow) _clsEmailContainer() : nullptr;
    if (!item) {
        delete mime;
        return false;
    }
    // The content is handed over, so callers should not count on what their buffer holds
    // afterwards. No Bcc list is cached here; the text is all that is known of the message.
    mime->takeSb(text);
    item->takeMime2(mime);
    if (!m_items.appendObject(item)) {
        delete item;
        return false;
    }
    return true;
}

bool ClsEmailBundle::AddMimeBytes(DataBuffer &bytes, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer text;
    if (!text.takeFromDb(bytes)) {
        log.LogError("Out of memory.");
        return false;
    }
    return InjectMimeSb2(text);
}

ClsEmail *ClsEmailBundle::GetEmail(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEmail");
    _clsEmailContainer *item =
        (index >= 0 && index < m_items.getSize()) ? static_cast<_clsEmailContainer *>(m_items.elementAt(index)) : nullptr;
    // The first call for an item parses it and frees its raw text; later calls return the same
    // object with one more reference. The caller must release the result.
    ClsEmail *e = item ? item->getFullEmailReference(getSystemCertsPtr(), true, m_log) : nullptr;
    logSuccessFailure(e != nullptr);
    return e;
}

// The internal counterpart of GetEmail: it writes to the caller's log and names a bad index there,
// but records no success or failure. The result carries a reference for the caller to release.
ClsEmail *ClsEmailBundle::getEmailReference(int index, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getEmailReference");
    if (log.m_verboseLogging)
        log.LogDataLong("index", index);
    _clsEmailContainer *item =
        (index >= 0 && index < m_items.getSize()) ? static_cast<_clsEmailContainer *>(m_items.elementAt(index)) : nullptr;
    if (!item) {
        log.LogError("No email container at index.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    return item->getFullEmailReference(getSystemCertsPtr(), true, log);
}

bool ClsEmailBundle::RemoveEmailByIndex(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmailByIndex");
    if (index < 0 || index >= m_items.getSize()) {
        m_log.LogError("Email bundle index out of range.");
        logSuccessFailure(false);
        return false;
    }
    delete static_cast<_clsEmailContainer *>(m_items.removeAt(index));
    logSuccessFailure(true);
    return true;
}

namespace {

// Reads one header field under the e-mail's lock. An e-mail without an inner Email2 gives false
// and leaves the output alone.
bool headerValue(ClsEmail &e, const char *name, StringBuffer &out)
{
    CritSecExitor cs(&e);
    Email2 *t = e.get_email2_careful();
    return t && t->getHeaderFieldUtf8(name, out);
}

} // namespace

// Finds the e-mail by its header and not by object identity, so a separate copy of a stored e-mail
// will do as argument. Pass 0 compares X-UIDL, and pass 1 compares message-id if pass 0 was
// skipped or found nothing. At most one item goes, the first match in bundle order; with neither
// field the answer is false.
bool ClsEmailBundle::RemoveEmail(ClsEmail &email)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmail");
    StringBuffer uidl, msgId;
    bool hasMsgId;
    {
        CritSecExitor es(&email);
        headerValue(email, "X-UIDL", uidl);
        hasMsgId = headerValue(email, "message-id", msgId);
    }
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        if (pass == 0 && !uidl.getSize())
            continue;
        if (pass == 1 && !hasMsgId)
            break;
        for (int i = 0; i < m_items.getSize() && found < 0; ++i) {
            _clsEmailContainer *item = static_cast<_clsEmailContainer *>(m_items.elementAt(i));
            ClsEmail *h = item ? item->getHeaderReference(true, m_log) : nullptr;
            if (!h)
                continue;
            StringBuffer v;
            bool has = headerValue(*h, pass == 0 ? "X-UIDL" : "message-id", v);
            if (has && v.equals(pass == 0 ? uidl : msgId))
                found = i;
            // Ends the reference from getHeaderReference on each round, match or not; the
            // container keeps its own cached one.
            h->deleteSelf();
        }
    }
    if (found >= 0)
        delete static_cast<_clsEmailContainer *>(m_items.removeAt(found));
    logSuccessFailure(found >= 0);
    return found >= 0;
}

// Returns the first e-mail whose field equals the whole value; a part of the value is no match.
// Candidates are tested on their header form, and only the match is asked for in full. The caller
// must release the result.
ClsEmail *ClsEmailBundle::FindByHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindByHeader");
    for (int i = 0; i < m_items.getSize(); ++i) {
        _clsEmailContainer *item = static_cast<_clsEmailContainer *>(m_items.elementAt(i));
        ClsEmail *h = item ? item->getHeaderReference(true, m_log) : nullptr;
        if (!h)
            continue;
        StringBuffer v;
        bool match = headerValue(*h, name.getUtf8(), v) && v.equals(value.getUtf8());
        h->deleteSelf();
        if (match) {
            ClsEmail *e = item->getFullEmailReference(getSystemCertsPtr(), true, m_log);
            logSuccessFailure(e != nullptr);
            return e;
        }
    }
    logSuccessFailure(false);
    return nullptr;
}

// Takes no lock of its own: FindByHeader locks the bundle for the search, and the reference it
// returns keeps the e-mail alive after that lock is gone. The output is untouched when nothing
// matches.
bool ClsEmailBundle::FindMimeByHeader(XString &name, XString &value, XString &mime)
{
    ClsEmail *e = FindByHeader(name, value);
    if (!e)
        return false;
    bool ok = e->GetMime(mime);
    e->deleteSelf();
    return ok;
}

// E-mails without a UIDL are left out, so positions in the list are not bundle indexes. Of three
// e-mails where the second has none, list entry 1 belongs to bundle index 2. The caller owns the
// list.
ClsStringArray *ClsEmailBundle::GetUidls()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUidls");
    ClsStringArray *list = ClsStringArray::createNewCls();
    if (!list)
        return nullptr;
    for (int i = 0; i < m_items.getSize(); ++i) {
        _clsEmailContainer *item = static_cast<_clsEmailContainer *>(m_items.elementAt(i));
        ClsEmail *h = item ? item->getHeaderReference(true, m_log) : nullptr;
        if (!h)
            continue;
        StringBuffer v;
        if (headerValue(*h, "X-UIDL", v) && v.getSize())
            list->appendUtf8(v.getString());
        h->deleteSelf();
    }
    logSuccessFailure(true);
    return list;
}

// =============================================================================================
// Sorting

namespace {

// A sort code is the key, plus 4 for descending order: 60 to 63 ascend and 64 to 67 descend, so 65
// is date descending. qsortCompare tells the direction by testing for 64 or more; a further key at
// 64 would clash with that.
enum { kSubject = 60, kDate = 61, kSender = 62, kRecipient = 63, kDescending = 4 };

// Orders by byte value, so "Z" (0x5A) comes before "a" (0x61). When the shorter text is a prefix
// of the other it goes first: "Ann" and "Anna" agree in 3 bytes, then 3 < 4 gives -1.
int compareBytes(const StringBuffer &a, const StringBuffer &b)
{
    unsigned n = a.getSize() < b.getSize() ? a.getSize() : b.getSize();
    int c = memcmp(a.getString(), b.getString(), n);
    if (c)
        return c < 0 ? -1 : 1;
    return a.getSize() == b.getSize() ? 0 : (a.getSize() < b.getSize() ? -1 : 1);
}

// The sort key of one e-mail: text, or the date as seconds.
void sortKey(ClsEmail &e, int what, StringBuffer &text, long long &seconds, LogBase &log)
{
    CritSecExitor cs(&e);
    Email2 *t = e.get_email2_careful();
    // The key then stays at the caller's start values, empty text and 0 seconds.
    if (!t)
        return;
    switch (what) {
    case kSubject:
        t->getSubjectUtf8(text);
        break;
    case kSender:
        t->getFromFullUtf8(text, log);
        break;
    case kRecipient:
        // Only the first recipient of type 1 counts; the others have no effect on the order.
        t->getRecipientFullUtf8(1, 0, text, log);
        break;
    default: {
        VelmoraSysTime st;
        t->getDate(st);
        // Dates are brought to GMT so that moments are compared and not clock readings: 10:00 at
        // +0200 becomes 08:00 and sorts before 09:00 GMT.
        st.toGmtSysTime();
        seconds = st.toUnixTime_gmt64();
        break;
    }
    }
}

} // namespace

// The arguments point to array slots, each holding a container pointer, hence the double
// indirection.
int ClsEmailBundle::qsortCompare(int mode, const void *a, const void *b)
{
    _clsEmailContainer *x = a ? *static_cast<_clsEmailContainer *const *>(a) : nullptr;
    _clsEmailContainer *y = b ? *static_cast<_clsEmailContainer *const *>(b) : nullptr;
    if (!x || !y)
        return 0;
    LogNull quiet;
    // The first comparison of an item may parse its header; the container caches the result, so
    // the many later comparisons in a sort reuse it.
    ClsEmail *hx = x->getHeaderReference(true, quiet);
    ClsEmail *hy = y->getHeaderReference(true, quiet);
    int r = 0;
    if (hx && hy) {
        // Strips the direction again: mode 66 becomes 62, the sender.
        int what = mode >= 64 ? mode - kDescending : mode;
        StringBuffer tx, ty;
        long long sx = 0, sy = 0;
        sortKey(*hx, what, tx, sx, quiet);
        sortKey(*hy, what, ty, sy, quiet);
        r = what == kDate ? (sx < sy ? -1 : (sx > sy ? 1 : 0)) : compareBytes(tx, ty);
        // The result is -1, 0 or 1 here, so changing the sign cannot overflow, and equal items
        // stay equal.
        if (mode >= 64)
            r = -r;
    }
    if (hx)
        hx->deleteSelf();
    if (hy)
        hy->deleteSelf();
    return r;
}

// Takes no lock; the public sort methods hold the bundle's lock around the call.
void ClsEmailBundle::sortBy(int code)
{
    m_items.sortExtArray(code, *this);
}

void ClsEmailBundle::SortBySubject(bool ascending)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortBySubject");
    sortBy(ascending ? kSubject : kSubject + kDescending);
}

void ClsEmailBundle::SortByDate(bool ascending)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortByDate");
    sortBy(ascending ? kDate : kDate + kDescending);
}

void ClsEmailBundle::SortBySender(bool ascending)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortBySender");
    sortBy(ascending ? kSender : kSender + kDescending);
}

void ClsEmailBundle::SortByRecipient(bool ascending)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortByRecipient");
    sortBy(ascending ? kRecipient : kRecipient + kDescending);
}

// =============================================================================================
// The XML form

bool ClsEmailBundle::getXml(StringBuffer &out, LogBase &log)
{
    // Expects the caller to hold the bundle's lock. It appends to the output without clearing it,
    // which SaveXml relies on to keep its XML declaration in front.
    log.LogDataLong("numEmails", m_items.getSize());
    out.append("<email_bundle>\n");
    // In bundle order, so that loading the XML gives the bundle back as it was.
    for (int i = 0; i < m_items.getSize(); ++i) {
        _clsEmailContainer *item = static_cast<_clsEmailContainer *>(m_items.elementAt(i));
        // Writing the XML needs the complete e-mail, so this turns each item still held as raw
        // text into a parsed object and frees the text.
        ClsEmail *e = item ? item->getFullEmailReference(getSystemCertsPtr(), true, log) : nullptr;
        bool ok = false;
        if (e) {
            CritSecExitor es(e);
            Email2 *t = e->get_email2_careful();
            ok = t && t->getEmailXml(false, out, log);
        }
        if (e)
            e->deleteSelf();
        // A failed e-mail is logged by its index and the loop goes on, so true from this method
        // does not mean that all e-mails were written.
        if (!ok)
            log.LogDataLong("failedAt", i);
    }
    out.append("</email_bundle>\n");
    return true;
}

bool ClsEmailBundle::GetXml(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    StringBuffer xml;
    getXml(xml, m_log);
    out.clear();
    bool ok = out.appendSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmailBundle::SaveXml(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    // The declaration is added for the file only; GetXml and _toString return the bundle element
    // without it.
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    getXml(xml, m_log);
    bool ok = FileSys::writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), &m_log);
    if (!ok) {
        m_log.LogError("Failed to write XML file");
        m_log.LogDataX("path", path);
    }
    logSuccessFailure(ok);
    return ok;
}

// Adds the e-mails found in the XML to those already in the bundle; nothing is cleared first. Null
// or empty filter text keeps every e-mail that can be built. If creating an object fails midway
// the result is false, but the e-mails added before it remain.
bool ClsEmailBundle::loadXmlEmail(const StringBuffer &xml, const char *filter, bool resetDate, LogBase &log)
{
    // LoadXml and LoadXmlString already hold this lock, and injectEmail takes it once more, so the
    // lock must allow nested entry by one thread.
    CritSecExitor cs(this);
    ExtPtrArray trees;
    trees.m_ownsObjects = true;
    if (!MimeMessage2::createMultipleFromXml(xml, "mime_message", trees, false, log))
        return false;
    // The XML reader is tolerant: text without a bundle or a MIME message is no bundle.
    if (trees.getSize() == 0 && !xml.containsSubstring("<email_bundle")) {
        // An empty bundle does not end up here: "<email_bundle></email_bundle>" gives no trees but
        // contains the tag, so it loads with success and adds nothing.
        log.LogError("The XML holds neither an e-mail bundle nor a MIME message.");
        return false;
    }
    bool haveFilter = filter && *filter;
    if (haveFilter)
        log.LogData("filter", filter);
    for (int i = 0; i < trees.getSize(); ++i) {
        MimeMessage2 *mime = static_cast<MimeMessage2 *>(trees.elementAt(i));
        if (!mime)
            continue;
        ClsEmail *e = ClsEmail::createNewCls();
        if (!e)
            return false;
        if (SystemCerts *certs = getSystemCertsPtr())
            e->setSystemCerts(certs);
        // The Email2 belongs to the ClsEmail and must not be used once that is released. A message
        // that cannot be converted leaves it null and is skipped, while the load goes on.
        Email2 *t = e->setFromMimeMessage2(*mime, log) ? e->get_email2_careful() : nullptr;
        bool keep = t != nullptr;
        if (keep && haveFilter) {
            _vmEmailTermSource src(*t);
            _vmExpression expr(filter);
            keep = expr.evaluate(src, log);
        }
        if (keep) {
            // Done after the filter, so that an expression on the date sees the date from the XML.
            if (resetDate)
                t->resetDate(log);
            t->safeguardBodies(log);
            if (injectEmail(e))
                e = nullptr;
        }
        if (e)
            e->deleteSelf();
    }
    return true;
}

// A null pointer is treated as empty text, which holds no bundle and so gives false.
bool ClsEmailBundle::loadXmlStringUtf8(const char *xml, LogBase &log)
{
    StringBuffer text(xml ? xml : "");
    return loadXmlEmail(text, nullptr, false, log);
}

bool ClsEmailBundle::loadXmlFileUtf8(const char *path, LogBase &log)
{
    StringBuffer text;
    XString p;
    p.appendUtf8(path);
    // A file that cannot be read leaves the bundle unchanged.
    if (!text.loadFromFile(p, &log))
        return false;
    return loadXmlEmail(text, nullptr, false, log);
}

bool ClsEmailBundle::LoadXml(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    bool ok = loadXmlFileUtf8(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmailBundle::LoadXmlString(XString &xml)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlString");
    bool ok = loadXmlEmail(xml.getUtf8Sb(), nullptr, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
