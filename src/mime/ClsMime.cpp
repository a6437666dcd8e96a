// ClsMime: life, the shared tree, finding the part, parts, loading and saving.
#include "mime/ClsMime.h"

#include <new>
#include <string.h>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "crypto/HashAlgorithms.h"
#include "encoding/EncodingConvert.h"
#include "foundation/XString.h"
#include "system/FileSys.h"

namespace velmora {

// =============================================================================================
// SharedMime

SharedMime::SharedMime() : m_generation(1), m_sharedMagic(kSharedMagic) {}

// Clearing the mark makes isValidShared return false for a container whose destructor has run.
SharedMime::~SharedMime() { m_sharedMagic = 0; }

// Returns null without writing rootId when the allocation fails. On success the caller owns one
// reference and has to give it back through shm_decRefCount.
SharedMime *SharedMime::newSharedMime(long long &rootId)
{
    SharedMime *s = new (std::nothrow) SharedMime();
    if (!s)
        return nullptr;
    s->incRefCount();
    rootId = s->m_root.getObjectId();
    return s;
}

void SharedMime::shm_incRefCount() { incRefCount(); }

void SharedMime::shm_decRefCount()
{
    // The count is atomic; the release that reaches zero deletes the container, which must
    // not happen while its own lock is held. A thread that locks a tree holds a reference on
    // it, so no other thread is inside the lock then.
    decRefCount();
}

// The lock taken here ends on return, so a caller that goes on to use the entity must already hold
// the tree lock itself. The lock is re-entrant, so PartLock and AppendPart can call this with it
// held.
MimeMessage2 *SharedMime::findPart_Careful(long long id)
{
    CritSecExitor cs(this);
    return m_root.findByVelmoraObjectId(id);
}

// The generation rises under the same lock as the deletion. A handle that remembered an entity
// under the old number then fails the comparison in findMyPart and searches by id instead of
// following its old pointer.
void SharedMime::clearRoot()
{
    CritSecExitor cs(this);
    ++m_generation;
    m_root.clear();
}

void SharedMime::removeRootSubparts()
{
    CritSecExitor cs(this);
    ++m_generation;
    m_root.removeSubparts();
}

int SharedMime::rootNumParts()
{
    CritSecExitor cs(this);
    return m_root.getNumParts();
}

// As with findPart_Careful, the pointer is returned after this lock ends, so it stays dependable
// only under a lock the caller holds.
MimeMessage2 *SharedMime::rootPart(int i)
{
    CritSecExitor cs(this);
    return m_root.getPart(i);
}

// =============================================================================================
// Life

ClsMime::ClsMime()
    : SystemCertsHolder(MadeOnFirstUse()), m_shared(nullptr), m_partId(0), m_hint(nullptr), m_hintGeneration(0),
      m_unwrapExtras(true), m_resultsFromUnwrap(false), m_useXPkcs7(true), m_signingHashAlg(HashAlg::kSha256),
      m_signingPss(false), m_pkcs7CryptAlg(2), m_pkcs7KeyLength(128), m_oaepPadding(false),
      m_oaepHash(HashAlg::kSha256), m_oaepMgfHash(HashAlg::kSha1), m_mimeObjMagic(kMimeObjMagic)
{
    m_unwrap.stopAtMixed = false;
    m_encryptCerts.m_ownsObjects = true;
    // The result is not tested here because a constructor cannot return it. When no tree could be
    // made m_shared stays null, and createNewCls looks for exactly that.
    newDocument();
}

// The entity is remembered together with the tree's current generation, so the new handle's first
// call needs no search. The tree must be locked by the caller, as GetPart does, so that part and
// generation belong together.
ClsMime::ClsMime(SharedMime &tree, MimeMessage2 &part)
    : SystemCertsHolder(MadeOnFirstUse()), m_shared(&tree), m_partId(part.getObjectId()), m_hint(&part),
      m_hintGeneration(tree.generation()), m_unwrapExtras(true), m_resultsFromUnwrap(false), m_useXPkcs7(true),
      m_signingHashAlg(HashAlg::kSha256), m_signingPss(false), m_pkcs7CryptAlg(2), m_pkcs7KeyLength(128),
      m_oaepPadding(false), m_oaepHash(HashAlg::kSha256), m_oaepMgfHash(HashAlg::kSha1), m_mimeObjMagic(kMimeObjMagic)
{
    m_unwrap.stopAtMixed = false;
    m_encryptCerts.m_ownsObjects = true;
    // This reference is the handle's own. The tree therefore outlives the object GetPart was
    // called on if that one is destroyed first.
    tree.shm_incRefCount();
}

ClsMime::~ClsMime()
{
    // An object whose mark does not match is left alone: its lock is not taken and its tree
    // pointer is not followed. The mark is set to zero at the end of this destructor.
    if (m_mimeObjMagic != kMimeObjMagic)
        return;
    CritSecExitor cs(this);
    clearResults();
    if (m_shared)
        m_shared->shm_decRefCount();
    m_shared = nullptr;
    m_hint = nullptr;
    m_mimeObjMagic = 0;
}

ClsMime *ClsMime::createNewCls()
{
    ClsMime *m = new (std::nothrow) ClsMime();
    if (!m)
        return nullptr;
    // An object without a tree is not handed out. It goes through deleteSelf rather than a plain
    // delete.
    if (!m->m_shared) {
        m->deleteSelf();
        return nullptr;
    }
    return m;
}

// The signer certificates, signing times, decryption certificates and EncryptN recipients belong
// to the document being left. newDocument calls this first, so a load does not carry them over to
// the next document.
void ClsMime::clearResults()
{
    m_unwrap.signerCerts.removeAllObjects();
    m_unwrap.signingTimes.removeAllObjects();
    m_unwrap.decryptCerts.removeAllObjects();
    m_encryptCerts.removeAllObjects();
}

// Leaves the current tree for the root of a fresh one. Other handles on the old tree keep it and
// its content. The caller must not rely on an entity of the old tree afterwards unless it holds
// its own reference, as PartLock does.
bool ClsMime::newDocument()
{
    clearResults();
    if (m_shared)
        m_shared->shm_decRefCount();
    // The members are emptied before the allocation, so a failure leaves the object with no tree
    // at all and not with a pointer to one it has released. findMyPart then returns null.
    m_shared = nullptr;
    m_hint = nullptr;
    m_partId = 0;
    long long id = 0;
    SharedMime *s = SharedMime::newSharedMime(id);
    if (!s)
        return false;
    m_shared = s;
    m_partId = id;
    // The root is this object's part by construction, so it is remembered at once and the next
    // call skips the search.
    m_hint = &s->root();
    m_hintGeneration = s->generation();
    return true;
}

// =============================================================================================
// Finding the part

MimeMessage2 *ClsMime::findMyPart()
{
    // An earlier failed allocation in newDocument ends here, and the methods see a null part.
    if (!m_shared)
        return nullptr;
    // For example, an entity found at generation 1 is reused while the tree is still at 1. After a
    // RemovePart through another handle the tree is at 2, the numbers differ, and the search by id
    // below decides whether the part still exists.
    if (m_hint && m_hintGeneration == m_shared->generation())
        return m_hint;
    MimeMessage2 *p = m_shared->findPart_Careful(m_partId);
    if (!p) {
        m_log.LogInfo("Internal MIME part no longer exists within the MIME document.");
        return nullptr;
    }
    // Pointer and generation are stored as a pair under the tree lock held by PartLock. Updating
    // one without the other would let a stale pointer pass the test above.
    m_hint = p;
    m_hintGeneration = m_shared->generation();
    return p;
}

// The lock holds a reference on the tree it locked, so that the tree outlives the lock even
// when the object leaves it during the call (a lost part, a conversion to a new document).
ClsMime::PartLock::PartLock(ClsMime &obj) : m_obj(obj), m_locked(obj.m_shared), m_part(nullptr)
{
    if (m_locked) {
        // The reference comes before the lock, and the destructor undoes them in the opposite
        // order. newDocument below may drop the object's own reference, and this one keeps the
        // locked tree in existence until it has been unlocked.
        m_locked->shm_incRefCount();
        m_locked->lockMe();
    }
    m_part = obj.findMyPart();
    if (!m_part && m_locked) {
        // The part is gone: a new empty document of this object's own.
        obj.newDocument();
        // newDocument changed m_shared while the old tree was still locked. relock moves the lock
        // to the new tree, so the destructor unlocks the tree that is really held.
        relock();
        m_part = obj.m_shared ? &obj.m_shared->root() : nullptr;
    }
}

ClsMime::PartLock::~PartLock()
{
    // m_locked is null when the object had no tree or a new one could not be made. Otherwise the
    // unlock must come first, since the release may delete the container together with its lock.
    if (m_locked) {
        m_locked->unlockMe();
        m_locked->shm_decRefCount();
    }
}

void ClsMime::PartLock::structure()
{
    if (m_locked) {
        // If the tree goes from generation 4 to 5, this object records 5 and keeps its remembered
        // entity. Other handles still hold 4 and search again at their next call.
        m_locked->structureChanged();
        // This object's part survives its own edits (only entities below it go).
        m_obj.m_hintGeneration = m_locked->generation();
    }
}

// Must follow any call that may have run newDocument while this lock is held, such as
// moveIntoNewMixed. Without it the edits that follow would run on a new tree nobody has locked.
void ClsMime::PartLock::relock()
{
    // Comparing addresses is enough here: the reference held on the old tree keeps it allocated,
    // so a new tree cannot have the same address. Equal pointers mean the move never happened, and
    // lock and part stay as they are.
    if (m_locked == m_obj.m_shared)
        return;
    // The old tree is left (and maybe freed) before the new one is locked: no tree lock is
    // ever taken while another is held. The new tree is this object's alone until then.
    if (m_locked) {
        m_locked->unlockMe();
        m_locked->shm_decRefCount();
    }
    m_locked = m_obj.m_shared;
    if (m_locked) {
        m_locked->shm_incRefCount();
        m_locked->lockMe();
    }
    // The part is looked up by the object's current id, because newDocument replaced the id along
    // with the tree. It is null when the object was left without a tree.
    m_part = m_locked ? m_locked->findPart_Careful(m_obj.m_partId) : nullptr;
}

bool ClsMime::_toString(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    PartLock pl(*this);
    if (!pl.part())
        return false;
    return mimeToText(*pl.part(), false, out, m_log);
}

// =============================================================================================
// Objects and parts

int ClsMime::get_NumParts()
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    return pl.part() ? pl.part()->getNumParts() : 0;
}

ClsMime *ClsMime::GetPart(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPart");
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    // A negative index is refused here and does not reach getPart. The null result then takes the
    // same logged error path as a part that was not found.
    MimeMessage2 *sub = (part && index >= 0) ? part->getPart(index) : nullptr;
    if (!sub) {
        m_log.LogError("Failed to get MIME message part");
        m_log.LogDataLong("num_parts", part ? part->getNumParts() : 0);
        m_log.LogDataLong("requested_part_index", index);
        return nullptr;
    }
    // The new handle is made while the tree lock is held, so the sub-part cannot be removed
    // between finding it and storing its id and generation.
    ClsMime *m = new (std::nothrow) ClsMime(*m_shared, *sub);
    if (!m)
        return nullptr;
    // This setting is the one passed on to the new handle. The signing, encryption and OAEP
    // options start from the constructor's defaults, whatever this object has been set to.
    m->m_useXPkcs7 = m_useXPkcs7;
    return m;
}

// Works through text: the part is written out, parsed into a separate entity and added under the
// root of a new document. If the part was a sub-part of a larger message, that message stays
// unchanged and this object leaves it. The caller must hold a PartLock during the call and relock
// it afterwards, also when null is returned.
MimeMessage2 *ClsMime::moveIntoNewMixed(MimeMessage2 &part, LogBase &log)
{
    DataBuffer bytes;
    // The text has to be taken before newDocument, which gives up this object's reference to the
    // tree the part lives in.
    part.getMimeTextDb(bytes, false, log);
    MimeMessage2 *copy = MimeMessage2::createNewObject();
    if (!copy)
        return nullptr;
    copy->loadMimeCompleteDb(bytes, log);
    if (!newDocument()) {
        delete copy;
        return nullptr;
    }
    MimeMessage2 &root = m_shared->root();
    root.newMultipartMixed(log);
    // addPart takes over the entity when it succeeds. The copy is deleted here only when it was
    // refused.
    if (!root.addPart(copy)) {
        delete copy;
        return nullptr;
    }
    return &root;
}

bool ClsMime::AppendPart(ClsMime *other)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendPart");
    if (!other || !other->checkMimeValidity()) {
        m_log.LogError("MIME part is null.");
        return false;
    }
    // The other object's part is read first, under its tree's lock alone (not its object
    // lock: the application must not change it from another thread meanwhile), so that no
    // two tree locks are ever held together.
    DataBuffer bytes;
    if (other != this && other->m_shared) {
        SharedMime *os = other->m_shared;
        // The extra reference keeps the other tree in existence until it is unlocked, even if the
        // other object moves to a new document meanwhile.
        os->shm_incRefCount();
        os->lockMe();
        if (MimeMessage2 *src = os->findPart_Careful(other->m_partId))
            src->getMimeTextDb(bytes, false, m_log);
        os->unlockMe();
        os->shm_decRefCount();
    }
    // When both objects stand on the same tree, the lock taken above has been given back by now,
    // and the tree is simply locked again.
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return false;
    // An object appended to itself is read before any conversion below. A text/plain part thus
    // becomes a multipart/mixed with two equal sub-parts: the one moved by moveIntoNewMixed and
    // the one parsed from these bytes.
    if (other == this)
        part->getMimeTextDb(bytes, false, m_log);
    if (!part->isMultipart()) {
        m_log.LogData("content-type", part->getContentType());
        m_log.LogInfo("Not already multipart, therefore changing to multipart/mixed...");
        part = moveIntoNewMixed(*part, m_log);
        // Runs before the null test on purpose: the conversion may have changed trees and failed
        // afterwards, and the lock must follow the object in that case too.
        pl.relock();
        if (!part)
            return false;
    }
    MimeMessage2 *e = MimeMessage2::createNewObject();
    if (!e)
        return false;
    bool ok = e->loadMimeCompleteDb(bytes, m_log);
    if (!part->addPart(e)) {
        delete e;
        return false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AppendPartFromFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendPartFromFile");
    m_log.LogDataX("path", path);
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return false;
    // A file can only be added below a multipart, so a single part first becomes sub-part 0 of a
    // new multipart/mixed and the file becomes sub-part 1.
    if (!part->isMultipart()) {
        part = moveIntoNewMixed(*part, m_log);
        pl.relock();
        if (!part)
            return false;
    }
    MimeMessage2 *e = MimeMessage2::createNewObject();
    if (!e)
        return false;
    // The entity is filled before it is attached, so a file that fails to load leaves no empty
    // sub-part in the tree.
    if (!bodyFromFile(*e, path, true, m_log)) {
        delete e;
        logSuccessFailure(false);
        return false;
    }
    if (!part->addPart(e)) {
        delete e;
        return false;
    }
    logSuccessFailure(true);
    return true;
}

bool ClsMime::RemovePart(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemovePart");
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    // An index outside 0 to getNumParts() - 1 changes nothing, does not raise the generation, and
    // the call still returns true.
    if (part && index >= 0 && index < part->getNumParts()) {
        // Raised before the deletion, so that handles standing on the removed sub-part or below it
        // find their remembered generation out of date.
        pl.structure();
        part->removePart(index);
    }
    return true;
}

// Method names the log context; subtype selects the builder, with anything other than "mixed" or
// "alternative" giving multipart/related. The part is cleared in place, so it keeps its position
// in the tree and this object stays on it.
bool ClsMime::newMultipart(const char *method, const char *subtype)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    // clear deletes the sub-parts, so other handles on them must be made to search again.
    pl.structure();
    part->clear();
    if (!strcmp(subtype, "mixed"))
        part->newMultipartMixed(m_log);
    else if (!strcmp(subtype, "alternative"))
        part->newMultipartAlternative(m_log);
    else
        part->newMultipartRelated(m_log);
    return true;
}

bool ClsMime::NewMultipartMixed() { return newMultipart("NewMultipartMixed", "mixed"); }

bool ClsMime::NewMultipartAlternative() { return newMultipart("NewMultipartAlternative", "alternative"); }

bool ClsMime::NewMultipartRelated() { return newMultipart("NewMultipartRelated", "related"); }

bool ClsMime::NewMessageRfc822(ClsMime &other)
{
    // The other object's text is taken through its own GetMime (its locks) before this
    // object's tree is locked, so the lock order holds for both objects.
    XString text;
    if (&other != this)
        other.GetMime(text);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMessageRfc822");
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    // With the object itself as the source, the text has to be written out before clear below
    // empties the part.
    if (&other == this)
        mimeToText(*part, false, text, m_log);
    pl.structure();
    part->clear();
    StringBuffer &t = text.getUtf8Sb_rw();
    part->newMessageRfc822(t.getString(), t.getSize(), m_log);
    return true;
}

// =============================================================================================
// Loading

bool ClsMime::headlessBoundary(const unsigned char *p, unsigned n, StringBuffer &boundary, unsigned &start)
{
    unsigned i = 0;
    while (i < n && (p[i] == '\t' || p[i] == '\n' || p[i] == '\r' || p[i] == ' '))
        ++i;
    start = i;
    if (i + 2 >= n || p[i] != '-' || p[i + 1] != '-')
        return false;
    unsigned b = i + 2, e = b;
    while (e < n && p[e] != '\r' && p[e] != '\n')
        ++e;
    // The boundary line must end in CR or LF inside the data. "--abc" with nothing after it is not
    // accepted, and boundary is left as it was.
    if (e >= n)
        return false;
    boundary.clear();
    boundary.appendN((const char *)p + b, e - b);
    return true;
}

// Builds the missing header so that exactly one empty line separates it from the text. First is
// the text's first byte: for LF a CR is added to complete the pair, for CR the text's own line end
// serves, and for anything else a full CRLF is written.
void ClsMime::headlessHeader(const StringBuffer &boundary, unsigned char first, StringBuffer &out)
{
    out.append("Content-Type: multipart/mixed;\r\n\tboundary=\"");
    out.append(boundary);
    out.append("\"\r\n");
    if (first == '\n')
        out.appendChar('\r');
    else if (first != '\r')
        out.append("\r\n");
}

bool ClsMime::loadMimeText(const StringBuffer &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadMimeX");
    // Read as unsigned bytes, since with a signed char the test for values above 127 below could
    // not succeed.
    const unsigned char *p = (const unsigned char *)text.getString();
    unsigned n = text.getSize();
    StringBuffer boundary, withHeader;
    unsigned start = 0;
    const StringBuffer *src = &text;
    // withHeader is a separate copy, so the caller's text is not changed. It is declared at
    // function level because src points to it until the parse has ended.
    if (headlessBoundary(p, n, boundary, start)) {
        log.LogInfo("MIME has no header.  Auto-detecting boundary string (1)");
        log.LogDataSb("boundary", boundary);
        headlessHeader(boundary, n ? p[0] : 0, withHeader);
        withHeader.append(text);
        src = &withHeader;
    }
    bool eightBit = false;
    // The scan covers at most the first 100000 bytes. In a text of 250000 bytes whose first high
    // byte is at 150000, eightBit stays false.
    unsigned lim = text.getSize() < 100000 ? text.getSize() : 100000;
    for (unsigned i = 0; i < lim && !eightBit; ++i)
        eightBit = p[i] > 127;
    // The old document is given up before the parse, so a text that fails to parse does not bring
    // it back. The object stands on the root of the new tree either way, which is why no PartLock
    // is needed.
    if (!newDocument())
        return false;
    CritSecExitor tl(m_shared);
    return m_shared->root().loadMimeComplete(*src, log, eightBit);
}

bool ClsMime::loadMimeBinary(const DataBuffer &bytesIn, LogBase &log)
{
    LogContextExitor ctx(log, "loadMimeBinary");
    const DataBuffer *bytes = &bytesIn;
    DataBuffer utf8;
    const unsigned char *b = bytesIn.getData2();
    // Needs at least five bytes: the mark FF FE and a first character whose high byte is zero, as
    // in FF FE 4D 00 for "M". The conversion comes before the boundary check, which compares
    // single bytes and would not find two adjacent dashes in two-byte text.
    if (bytesIn.getSize() > 4 && b[0] == 0xFF && b[1] == 0xFE && b[3] == 0) {
        log.LogInfo("Converting from unicode...");
        EncodingConvert ec;
        // Starts two bytes in, so the mark itself does not become part of the text.
        ec.EncConvert(1200, 65001, b + 2, bytesIn.getSize() - 2, utf8, log);
        bytes = &utf8;
    }
    const unsigned char *p = bytes->getData2();
    unsigned n = bytes->getSize();
    StringBuffer boundary;
    DataBuffer withHeader;
    unsigned start = 0;
    if (headlessBoundary(p, n, boundary, start)) {
        log.LogInfo("MIME has no header.  Auto-detecting boundary string (2)");
        log.LogDataSb("boundary", boundary);
        StringBuffer h;
        headlessHeader(boundary, n ? p[0] : 0, h);
        withHeader.append(h);
        withHeader.append(*bytes);
        // From here the parse reads the copy with the header in front. Both buffers live until the
        // function returns, so the pointer stays valid.
        bytes = &withHeader;
    }
    if (!newDocument())
        return false;
    CritSecExitor tl(m_shared);
    return m_shared->root().loadMimeComplete2(bytes->getData2(), bytes->getSize(), false, nullptr, log, false);
}

bool ClsMime::LoadMime(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMime");
    bool ok = loadMimeText(text.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeSb(ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeSb");
    StringBuffer text;
    {
        // The builder is locked just long enough to copy its text. Its lock is free again before
        // the parse, and no tree lock is taken while it is held.
        CritSecExitor other(&sb);
        text.append(sb.text().getUtf8Sb());
    }
    bool ok = loadMimeText(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeBytes(DataBuffer &bytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeBytes");
    bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeBd(ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeBd");
    DataBuffer bytes;
    {
        CritSecExitor other(&bd);
        bytes.append(bd.bytes());
    }
    bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeFile");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    // A file that cannot be read returns here, before newDocument, so the current document and its
    // results remain.
    if (!bytes.loadFileX(path, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataUint32("numMimeBytes", bytes.getSize());
    bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

// =============================================================================================
// Saving

bool ClsMime::mimeToText(MimeMessage2 &part, bool bodyOnly, XString &out, LogBase &log)
{
    StringBuffer text, charset;
    // The part is altered for the text form and put back by restoreBinarySafeForString. There is
    // no return between the two calls; one added there would leave the part altered. The charset
    // lookup also runs before the restore.
    part.makeBinarySafeForString(log);
    part.getMimeTextSb(text, bodyOnly, log);
    bool eightBit = part.find8bitInfo(charset);
    part.restoreBinarySafeForString(log);
    // Text with 8-bit data in a named charset other than utf-8 is converted from that charset.
    // Without 8-bit data, without a charset name, or with utf-8 in any letter case, the bytes are
    // appended as UTF-8 unchanged.
    if (eightBit && charset.getSize() && !charset.equalsIgnoreCase("utf-8")) {
        log.LogDataSb("totalMimeCharset", charset);
        return out.appendFromEncodingN((const unsigned char *)text.getString(), text.getSize(), charset.getString());
    }
    return out.appendSbUtf8(text);
}

bool ClsMime::GetMime(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMime");
    out.clear();
    PartLock pl(*this);
    if (pl.part())
        mimeToText(*pl.part(), false, out, m_log);
    return true;
}

bool ClsMime::GetMimeSb(ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeSb");
    XString text;
    {
        // The inner block ends the tree lock before the builder is locked, so the two are not held
        // together. The text is appended to whatever the builder already holds.
        PartLock pl(*this);
        if (pl.part())
            mimeToText(*pl.part(), false, text, m_log);
    }
    CritSecExitor other(&sb);
    sb.text().appendX(text);
    return true;
}

bool ClsMime::GetMimeBytes(DataBuffer &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBytes");
    out.clear();
    PartLock pl(*this);
    if (pl.part())
        pl.part()->getMimeTextDb(out, false, m_log);
    return true;
}

bool ClsMime::GetMimeBd(ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBd");
    DataBuffer bytes;
    {
        PartLock pl(*this);
        if (pl.part())
            pl.part()->getMimeTextDb(bytes, false, m_log);
    }
    CritSecExitor other(&bd);
    // Appends, in contrast to GetMimeBytes, which clears its output first.
    bd.bytes().append(bytes);
    return true;
}

bool ClsMime::SaveMime(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveMime");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    {
        // The bytes are collected under the tree lock and written to the file after it is
        // released, so a slow disk does not hold up other handles on the same tree.
        PartLock pl(*this);
        if (pl.part())
            pl.part()->getMimeTextDb(bytes, false, m_log);
    }
    bool ok = FileSys::writeFileUtf8(path.getUtf8(), bytes, &m_log);
    logSuccessFailure(ok);
    return ok;
}

// =============================================================================================
// XML form and structure

bool ClsMime::xmlIntoPart(const StringBuffer &xml)
{
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return false;
    // The XML is parsed into a separate message first. If that fails, the part has not been
    // touched and the generation has not changed.
    MimeMessage2 *m = MimeMessage2::createMimeFromXml(xml, "mime_message", part->getUseMmMessage(), m_log);
    if (!m) {
        m_log.LogError("Failed to create MIME from XML");
        return false;
    }
    // takeMimeMessage replaces the part's content, so handles on its former sub-parts must search
    // again. The temporary message remains this method's to delete afterwards.
    pl.structure();
    part->takeMimeMessage(*m, m_log);
    delete m;
    return true;
}

bool ClsMime::LoadXml(XString &xml)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    bool ok = xmlIntoPart(xml.getUtf8Sb());
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadXmlFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlFile");
    m_log.LogDataX("path", path);
    StringBuffer xml;
    // The part is replaced only after the file has been read; a failed read skips xmlIntoPart and
    // leaves the document as it was.
    bool ok = xml.loadFromFile(path, &m_log) && xmlIntoPart(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::GetXml(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    StringBuffer xml;
    PartLock pl(*this);
    if (pl.part())
        pl.part()->getMimeXml(xml, m_log);
    out.appendSbUtf8(xml);
    return true;
}

bool ClsMime::SaveXml(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    m_log.LogDataX("path", path);
    StringBuffer xml;
    {
        // As in SaveMime, the tree lock ends before the file is written.
        PartLock pl(*this);
        if (pl.part())
            pl.part()->getMimeXml(xml, m_log);
    }
    bool ok = FileSys::writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::GetStructure(XString &format, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStructure");
    out.clear();
    StringBuffer s;
    PartLock pl(*this);
    // Any format containing "xml" in either letter case selects 1, so "XML" and "text/xml" do.
    // Everything else, an empty format included, selects 0.
    if (pl.part())
        pl.part()->getMimeStructure(format.getUtf8Sb().containsSubstringNoCase("xml") ? 1 : 0, 0, s);
    out.appendSbUtf8(s);
    return true;
}

} // namespace velmora
