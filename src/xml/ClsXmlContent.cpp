// Encoded content of the object's node: RFC 2047 words, password-encrypted text, binary
// content (optionally deflated and encrypted) as base64, and compressed content or subtrees.
//
// Formats (what stored documents rely on):
//   - base64 of RFC 4648 with a CR LF after every 76 characters and after the last line;
//   - compression: a raw deflate stream (RFC 1951, level 6), no zlib or gzip framing;
//   - encryption: AES-128-CBC, PKCS#7 padding, a zero IV, key = MD5 of the password's UTF-8
//     bytes (the first half of the library's pass-phrase key); no header, salt or checksum.
// Writing compresses, then encrypts, then base64-encodes; reading does the reverse.
//
// Every read path fails (false, with the node unchanged) when one of its steps fails: base64
// that decodes to nothing, a decryption whose padding does not check out (which is what a
// wrong password usually gives), or an inflation error. Inflation of content is bounded by a
// process-wide limit (setMaxInflatedContentSize) so that a small hostile document cannot
// expand without bound.
#include <atomic>

#include "api/ClsBase.h"
#include "compress/Deflate.h"
#include "crypto/Aes.h"
#include "crypto/CryptSettings.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

std::atomic<unsigned long long> g_maxInflated(256ULL * 1024 * 1024);

const int kAesId = 2;
const int kDeflateLevel = 6;

bool contentCrypt(bool encrypt, const DataBuffer &in, const char *password, DataBuffer &out, LogBase &log)
{
    _vmSymSettings s;
    s.setKeyLength(128, kAesId);
    s.setKeyByNullTerminated(password ? password : "");
    _vmCryptAes2 aes;
    out.clear();
    return encrypt ? aes.encryptAll(s, in, out, log) : aes.decryptAll(s, in, out, log);
}

bool contentBase64(const DataBuffer &data, StringBuffer &out)
{
    ContentCoding cc;
    return cc.encodeBase64(data.getData2(), data.getSize(), out);
}

// Base64 text to bytes; false when nothing comes out of non-empty text.
bool contentUnbase64(const char *text, unsigned n, DataBuffer &out)
{
    out.clear();
    return ContentCoding::decodeBase64ToDb(text, n, out) && out.getSize() > 0;
}

bool contentDeflate(const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    out.clear();
    return VelmoraDeflate::deflateDb(false, in, out, kDeflateLevel, false, nullptr, log);
}

bool contentInflate(const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    out.clear();
    return VelmoraDeflate::inflateDbMax(false, in, out, false, g_maxInflated.load(), log);
}

// The stored content as base64 of a raw deflate stream, inflated into plain. False, with the
// reason logged, when the base64 yields nothing or the inflation fails.
bool inflateStoredContent(TreeNode &node, DataBuffer &plain, LogBase &log)
{
    DataBuffer zipped;
    if (!contentUnbase64(node.getContentPtr(), node.getContentSize(), zipped)) {
        log.LogError("Failed to decode base64 data");
        return false;
    }
    if (!contentInflate(zipped, plain, log)) {
        log.LogError("Failed to inflate the content.");
        return false;
    }
    return true;
}

// Deflates text and stores it base64-encoded as the node's CDATA content (after removing the
// children when asked). Nothing changes when compressing or encoding fails.
bool storeZipped(TreeNode &node, const StringBuffer &text, bool dropChildren, LogBase &log)
{
    DataBuffer plain, zipped;
    plain.append(text);
    if (!contentDeflate(plain, zipped, log))
        return false;
    StringBuffer b64;
    if (!contentBase64(zipped, b64))
        return false;
    if (dropChildren)
        node.removeAllChildren();
    if (!node.setTnContentUtf8(b64.getString()))
        return false;
    node.setCdata(true);
    return true;
}

} // namespace

void ClsXml::setMaxInflatedContentSize(unsigned long long n) { g_maxInflated.store(n ? n : 1); }
unsigned long long ClsXml::getMaxInflatedContentSize() { return g_maxInflated.load(); }

// ---------------- RFC 2047 words ----------------

bool ClsXml::QEncodeContent(XString &charset, const DataBuffer &data)
{
    ClsXmlApiFrame frame(*this, "QEncodeContent");
    if (!assert_m_tree(m_log) || data.getSize() == 0)
        return false;
    if (!m_tree->checkTreeNodeValidity())
        return false;
    StringBuffer word;
    ContentCoding cc;
    const char *cs = charset.isEmpty() ? "utf-8" : charset.getUtf8();
    if (!cc.qEncodeData2(data.getData2(), data.getSize(), cs, word))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->setTnContentUtf8(word.getString());
}

bool ClsXml::BEncodeContent(XString &charset, const DataBuffer &data)
{
    ClsXmlApiFrame frame(*this, "BEncodeContent");
    if (!assert_m_tree(m_log) || data.getSize() == 0)
        return false;
    StringBuffer word;
    word.append("=?");
    word.append(charset.getUtf8());
    word.append("?B?");
    if (!ContentCoding::encodeBase64_noCrLf(data.getData2(), data.getSize(), word))
        return false;
    word.append("?=");
    XmlDocLock dl(m_tree);
    return m_tree->setTnContentUtf8(word.getString());
}

bool ClsXml::DecodeContent(DataBuffer &out)
{
    ClsXmlApiFrame frame(*this, "DecodeContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    StringBuffer text;
    if (!m_tree->copyDecodeContent(text))
        return false;
    if (text.containsSubstringNoCase("?Q?") || text.containsSubstringNoCase("?B?"))
        return ContentCoding::QB_Decode(text, out);
    return out.append(text);
}

// ---------------- Password-encrypted content ----------------

bool ClsXml::EncryptContent(XString &password)
{
    ClsXmlApiFrame frame(*this, "EncryptContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    StringBuffer text;
    if (!m_tree->copyDecodeContent(text))
        return false;
    DataBuffer plain, cipher;
    plain.setSecure(true);
    plain.append(text);
    text.secureClear();
    if (!contentCrypt(true, plain, password.getUtf8(), cipher, m_log))
        return false;
    StringBuffer b64;
    if (!contentBase64(cipher, b64))
        return false;
    return m_tree->setTnContentUtf8(b64.getString());
}

bool ClsXml::DecryptContent(XString &password)
{
    ClsXmlApiFrame frame(*this, "DecryptContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    DataBuffer cipher;
    if (!contentUnbase64(m_tree->getContentPtr(), m_tree->getContentSize(), cipher)) {
        m_log.LogError("Failed to decrypt data, Base64 data is invalid");
        return false;
    }
    DataBuffer plain;
    plain.setSecure(true);
    if (!contentCrypt(false, cipher, password.getUtf8(), plain, m_log)) {
        m_log.LogError("Failed to decrypt the content (wrong password or corrupt data).");
        return false;
    }
    return m_tree->setTnContentN((const char *)plain.getData2(), plain.getSize());
}

// ---------------- Binary content ----------------

bool ClsXml::setBinaryContent(const DataBuffer &data, bool zip, bool encrypt, const char *password, LogBase &log)
{
    CritSecExitor lock(this);
    if (!assert_m_tree(log))
        return false;
    const DataBuffer *cur = &data;
    DataBuffer zipped, encrypted;
    if (zip) {
        if (!contentDeflate(*cur, zipped, log))
            return false;
        cur = &zipped;
    }
    if (encrypt) {
        if (!contentCrypt(true, *cur, password, encrypted, log))
            return false;
        cur = &encrypted;
    }
    StringBuffer b64;
    if (cur->getSize() && !contentBase64(*cur, b64))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->setTnContentUtf8(b64.getString());
}

bool ClsXml::SetBinaryContent(const DataBuffer &data, bool zip, bool encrypt, XString &password)
{
    ClsXmlApiFrame frame(*this, "SetBinaryContent");
    return setBinaryContent(data, zip, encrypt, password.getUtf8(), m_log);
}

bool ClsXml::SetBinaryContent2(const DataBuffer &data, bool zip, bool encrypt, XString &password)
{
    ClsXmlApiFrame frame(*this, "SetBinaryContent2");
    bool ok = setBinaryContent(data, zip, encrypt, password.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::SetBinaryContentFromFile(XString &path, bool zip, bool encrypt, XString &password)
{
    ClsXmlApiFrame frame(*this, "SetBinaryContentFromFile");
    m_log.LogDataX("path", path);
    m_log.LogDataLong("zipFlag", zip ? 1 : 0);
    m_log.LogDataLong("encryptFlag", encrypt ? 1 : 0);
    DataBuffer data;
    if (!data.loadFileUtf8(path.getUtf8(), &m_log))
        return false;
    m_log.LogDataLong("numBytes", (long)data.getSize());
    bool ok = setBinaryContent(data, zip, encrypt, password.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::getBinaryContent(bool unzip, bool decrypt, XString &password, DataBuffer &out, LogBase &log)
{
    out.clear();
    CritSecExitor lock(this);
    if (!assert_m_tree(log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    DataBuffer cur;
    if (!contentUnbase64(m_tree->getContentPtr(), m_tree->getContentSize(), cur)) {
        log.LogError("Failed to decode base64 data");
        return false;
    }
    if (decrypt) {
        DataBuffer plain;
        if (!contentCrypt(false, cur, password.getUtf8(), plain, log)) {
            log.LogError("Failed to decrypt the content (wrong password or corrupt data).");
            return false;
        }
        cur.swapData(plain);
    }
    if (unzip) {
        DataBuffer inflated;
        if (!contentInflate(cur, inflated, log)) {
            log.LogError("Failed to inflate the content.");
            return false;
        }
        cur.swapData(inflated);
    }
    out.swapData(cur);
    return true;
}

bool ClsXml::GetBinaryContent(bool unzip, bool decrypt, XString &password, DataBuffer &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetBinaryContent");
    return getBinaryContent(unzip, decrypt, password, out, m_log);
}

bool ClsXml::SaveBinaryContent(XString &path, bool unzip, bool decrypt, XString &password)
{
    ClsXmlApiFrame frame(*this, "SaveBinaryContent");
    DataBuffer data;
    if (!getBinaryContent(unzip, decrypt, password, data, m_log))
        return false;
    return FileSys::writeFileUtf8(path.getUtf8(), data, &m_log);
}

// ---------------- Compressed content and subtrees ----------------

bool ClsXml::ZipContent()
{
    ClsXmlApiFrame frame(*this, "ZipContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    StringBuffer text;
    if (!m_tree->copyDecodeContent(text))
        return false;
    return storeZipped(*m_tree, text, false, m_log);
}

bool ClsXml::UnzipContent()
{
    ClsXmlApiFrame frame(*this, "UnzipContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    DataBuffer plain;
    if (!inflateStoredContent(*m_tree, plain, m_log))
        return false;
    return m_tree->setTnContentN((const char *)plain.getData2(), plain.getSize());
}

bool ClsXml::ZipTree()
{
    ClsXmlApiFrame frame(*this, "ZipTree");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer xml;
    bool isRoot = m_tree->getParent() == nullptr;
    if (!m_tree->createXML(true, xml, 0, 0, !isRoot))
        return false;
    return storeZipped(*m_tree, xml, true, m_log);
}

bool ClsXml::UnzipTree()
{
    ClsXmlApiFrame frame(*this, "UnzipTree");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    if (!m_tree->hasContent())
        return true;
    DataBuffer plain;
    if (!inflateStoredContent(*m_tree, plain, m_log))
        return false;
    StringBuffer text;
    text.appendN((const char *)plain.getData2(), plain.getSize());
    TreeNode *root = text.getSize() ? TreeNode::customParseString(text, &m_log, true, false, false) : nullptr;
    if (!root) {
        m_log.LogError("Failed to parse unzipped XML");
        return false;
    }
    TreeInfo *parsed = root->getTreeInfo();
    bool ok = m_tree->cloneContent(*root);
    while (ok && root->getNumChildren() > 0) {
        TreeNode *child = root->getChild(0);
        child->removeFromTree(false);
        if (child->getParent()) {
            ok = false;
            break;
        }
        TreeInfo *single = child->getTreeInfo();
        ok = m_tree->appendChildTree(single);
        if (ok)
            VelmoraObject::deleteObject(single);
    }
    VelmoraObject::deleteObject(parsed);
    return ok;
}

} // namespace velmora
