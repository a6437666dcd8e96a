/*
 * Keeps one text encrypted under a key held beside it, and optionally a digest of its plain bytes.
 * Changes meet in storeText, which encrypts the whole text anew and then has refreshDigest
 * recompute the digest; appending first reveals the old text and joins the new part to it, loading
 * starts from the file alone. Reading and comparing decrypt into buffers that are marked secure
 * beforehand. m_hashId decides whether a digest is kept, with 0 meaning none, and it changes only
 * together with the maintained name.
 */
#include "api/ClsSecureString.h"

#include <new>

#include "api/ClsCallScope.h"
#include "api/ClsStringBuilder.h"
#include "crypto/Hash.h"
#include "encoding/ClsEncode.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// The identifier of a MaintainHash name: any name that names no algorithm means SHA-1.
int maintainedHashId(const char *name)
{
    int id = _vmHash::hashId(name);
    // 0 is reserved in m_hashId for "no digest", so this function must not return it; a misspelled
    // name therefore still keeps a digest.
    return id > 0 ? id : 1;
}

} // namespace

ClsSecureString::ClsSecureString() : m_hashId(0), m_readOnly(false)
{
    // Both buffers are marked before they receive any bytes, so that the key and the digest are
    // under the wiping rule from the start.
    m_key.setSecure(true);
    m_hash.setSecure(true);
}

ClsSecureString::~ClsSecureString()
{
    CritSecExitor cs(this);
    m_hash.secureClear();
    m_key.secureClear();
    m_content.secureClear();
}

ClsSecureString *ClsSecureString::createNewCls()
{
    return new (std::nothrow) ClsSecureString();
}

// =============================================================================================
// Storing, revealing and the digest

bool ClsSecureString::refreshDigest(const DataBuffer &utf8, LogBase &log)
{
    // The old digest goes first. If hashing fails or no algorithm is set, m_hash is left empty
    // instead of describing an earlier text.
    m_hash.secureClear();
    if (m_hashId == 0)
        return true;
    if (!_vmHash::doHash(utf8.getData2(), utf8.getSize(), m_hashId, m_hash)) {
        log.LogError("Failed to compute the maintained hash.");
        return false;
    }
    return true;
}

bool ClsSecureString::storeText(XString &text, LogBase &log)
{
    // A failed encryption returns before the digest is touched.
    if (!m_content.setSecString(m_key, text.getUtf8(), log))
        return false;
    DataBuffer utf8;
    utf8.setSecure(true);
    StringBuffer &u = text.getUtf8Sb();
    if (!utf8.append(u.getString(), u.getSize())) {
        log.LogError("Out of memory.");
        return false;
    }
    return refreshDigest(utf8, log);
}

bool ClsSecureString::getSecStringX(XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    return m_content.getSecStringX(m_key, out, log);
}

bool ClsSecureString::getSecBytesUtf8(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.setSecure(true);
    // Whatever the caller's buffer held is wiped before the text is revealed into it.
    out.secureClear();
    return m_content.getSecBytesUtf8(m_key, out, log);
}

void ClsSecureString::get_MaintainHash(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_maintainHash);
}

void ClsSecureString::put_MaintainHash(XString &name)
{
    CritSecExitor cs(this);
    m_maintainHash.copyFromX(name);
    m_maintainHash.trim2();
    // Trimming comes before this test, so a name made only of spaces also switches the digest off.
    if (m_maintainHash.isEmpty()) {
        m_hash.secureClear();
        m_hashId = 0;
        return;
    }
    int id = maintainedHashId(m_maintainHash.getUtf8());
    // Names that resolve to one identifier share a digest, so only the stored name changes. Two
    // different unknown names, for instance, both resolve to 1.
    if (id == m_hashId)
        return;
    m_hashId = id;
    // A digest cannot be converted from one algorithm to another, so the text is decrypted for a
    // moment to hash it again.
    DataBuffer utf8;
    if (!getSecBytesUtf8(utf8, m_log) || !refreshDigest(utf8, m_log)) {
        // Without the text there is no digest to keep; verification fails until the next
        // change of the text.
        m_hash.secureClear();
    }
}

// =============================================================================================
// Appending

bool ClsSecureString::appendX(XString &str, LogBase &log)
{
    str.setSecureX(true);
    // This test stands before the read-only one, which is why appending nothing succeeds on a
    // read-only object.
    if (str.isEmpty())
        return true;
    if (get_ReadOnly()) {
        log.LogError("Cannot append because the secure string is marked as read-only.");
        return false;
    }
    XString text;
    text.setSecureX(true);
    // The content is replaced as a whole: with "abc" stored and "de" given, "abcde" is built in
    // plain form and encrypted again. The cost of each append thus grows with the full length of
    // the text.
    bool ok = m_content.getSecStringX(m_key, text, log) && text.appendX(str);
    // The argument is wiped before the result is examined, so it is emptied whether or not the
    // reveal worked.
    str.secureClear();
    if (!ok) {
        log.LogError("Failed to reveal the current text.");
        return false;
    }
    return storeText(text, log);
}

bool ClsSecureString::Append(XString &str)
{
    ClsCallScope scope(*this, "Append");
    return appendX(str, m_log);
}

bool ClsSecureString::AppendSb(ClsStringBuilder &sb)
{
    ClsCallScope scope(*this, "AppendSb");
    // appendX reads and then wipes the builder's own text, so the builder stays locked until it
    // returns.
    CritSecExitor other(&sb);
    return appendX(sb.text(), m_log);
}

bool ClsSecureString::AppendSecure(ClsSecureString &other)
{
    ClsCallScope scope(*this, "AppendSecure");
    if (!other.checkObjectValidity())
        return false;
    // appendX wipes what it is given, so it gets this local copy and the other object keeps its
    // text. Appending an object to itself doubles the text: "ab" becomes "abab".
    XString text;
    text.setSecureX(true);
    {
        CritSecExitor cs(&other);
        if (other.m_content.isEmpty())
            return true;
        if (!other.m_content.getSecStringX(other.m_key, text, m_log)) {
            m_log.LogError("Failed to reveal the other secure string.");
            return false;
        }
    }
    return appendX(text, m_log);
}

// =============================================================================================
// Reading, comparing and loading

bool ClsSecureString::Access(XString &out)
{
    ClsCallScope scope(*this, "Access");
    out.setSecureX(true);
    if (!m_content.getSecStringX(m_key, out, m_log)) {
        // After a failed reveal the caller gets an empty string, not part of the text.
        out.secureClear();
        m_log.LogError("Failed to reveal the secure string.");
        return false;
    }
    return true;
}

bool ClsSecureString::SecStrEquals(ClsSecureString &other)
{
    ClsCallScope scope(*this, "SecStrEquals");
    if (!other.checkObjectValidity())
        return false;
    if (&other == this)
        return true;
    DataBuffer mine, theirs;
    mine.setSecure(true);
    theirs.setSecure(true);
    if (!m_content.getSecBytesUtf8(m_key, mine, m_log))
        return false;
    {
        CritSecExitor cs(&other);
        // Differing ciphertext sizes settle the answer without decrypting the second text. This
        // relies on the ciphertext size depending only on the length of the text.
        if (other.m_content.encryptedSize() != m_content.encryptedSize())
            return false;
        if (!other.m_content.getSecBytesUtf8(other.m_key, theirs, m_log))
            return false;
    }
    return constantTimeEqual(mine.getData2(), mine.getSize(), theirs.getData2(), theirs.getSize());
}

bool ClsSecureString::VerifyHash(XString &hashVal, XString &encoding)
{
    ClsCallScope scope(*this, "VerifyHash");
    hashVal.setSecureX(true);
    if (m_hashId == 0) {
        hashVal.secureClear();
        m_log.LogError("MaintainHash must first be set to the name of a hash algorithm, such as sha256.");
        return false;
    }
    DataBuffer given;
    given.setSecure(true);
    int id = _clsEncode::parseEncodingName(encoding.getUtf8());
    // An unknown encoding name stops here without a decoding attempt; both cases are reported
    // below as a decoding failure.
    bool decoded = id > 0 && _clsEncode::decodeBinary(id, hashVal.getUtf8Sb(), given, false, m_log);
    hashVal.secureClear();
    if (!decoded) {
        // The digest text itself is never logged.
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("Decoding failed.");
        return false;
    }
    if (!constantTimeEqual(given.getData2(), given.getSize(), m_hash.getData2(), m_hash.getSize())) {
        m_log.LogError("Hashes not equal.");
        return false;
    }
    return true;
}

bool ClsSecureString::HashVal(XString &encoding, XString &out)
{
    ClsCallScope scope(*this, "HashVal");
    out.clear();
    StringBuffer sb;
    // With no digest the call succeeds with empty output, and the encoding name is not examined.
    if (m_hash.getSize() == 0)
        return true;
    if (!m_hash.encodeDB(encoding.getUtf8(), sb)) {
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("Unknown encoding.");
        return false;
    }
    return out.takeFromUtf8Sb(sb);
}

bool ClsSecureString::LoadFile(XString &path, XString &charset)
{
    ClsCallScope scope(*this, "LoadFile");
    XString text;
    text.setSecureX(true);
    // When the file cannot be read, storeText is not reached and the previous text and digest stay
    // in place.
    bool ok = text.readFile(path.getUtf8(), charset.getUtf8(), &m_log) && storeText(text, m_log);
    text.secureClear();
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
