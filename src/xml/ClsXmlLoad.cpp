// ClsXml: loading XML text, bytes and files, and writing the subtree as text, bytes or a file
// in the declared encoding.
//
// Loading never looks at the text to decide whether it names a file: loadXml parses what it
// is given. Peer XML that arrives from the network or from a certificate is handed to
// loadXml by nearly every subsystem; letting a short text ending in ".xml" open a local file
// would let a peer make the library read files. Files are read only by loadXmlFile and the
// LoadXmlFile methods.
#include <cstring>

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// Decodes the UTF-8 sequence at p (at most n bytes): its length and code point, or false
// for a malformed sequence (whose first byte the caller then drops).
bool decodeUtf8At(const unsigned char *p, unsigned n, unsigned &len, unsigned &cp)
{
    unsigned char b = p[0];
    if (b < 0x80) {
        len = 1;
        cp = b;
        return true;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else if (b >= 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xC2 && b < 0xE0) {
        len = 2;
        cp = b & 0x1F;
    } else {
        return false;
    }
    if (len > n)
        return false;
    for (unsigned i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp <= 0x10FFFF;
}

// Rewrites the UTF-8 text so that every character the code page cannot represent becomes a
// numeric character reference (&#xHHHH;), which any XML reader turns back into the character.
// A save in a narrow declared encoding then keeps the whole text instead of dropping what
// does not fit.
void escapeUnrepresentable(const StringBuffer &text, int codePage, StringBuffer &out)
{
    EncodingConvert conv;
    LogNull nolog;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.getString());
    unsigned n = text.getSize();
    unsigned i = 0;
    while (i < n) {
        unsigned len = 1, cp = 0;
        if (p[i] < 0x80) {
            out.appendChar((char)p[i++]);
            continue;
        }
        if (!decodeUtf8At(p + i, n - i, len, cp)) {
            ++i;
            continue;
        }
        // The library may write a character above U+FFFF as two encoded surrogates.
        unsigned len2 = 0, low = 0;
        if (cp >= 0xD800 && cp <= 0xDBFF && decodeUtf8At(p + i + len, n - i - len, len2, low) && low >= 0xDC00 &&
            low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            len += len2;
        }
        DataBuffer probe;
        if (conv.EncConvert(65001, codePage, p + i, len, probe, nolog) && !conv.hadError()) {
            out.appendN(reinterpret_cast<const char *>(p + i), len);
        } else {
            out.append("&#x");
            out.appendHex(cp, false, 1);
            out.appendChar(';');
        }
        i += len;
    }
}

} // namespace

void ClsXml::adoptNewRoot(TreeNode *root)
{
    bool bom = false, compact = false;
    if (m_tree && m_tree->checkTreeNodeValidity()) {
        XmlDocLock dl(m_tree);
        bom = m_tree->getEmitBom();
        compact = m_tree->getEmitCompact();
    }
    removeTree();
    // The new document is reachable from no other handle yet: no lock needed.
    root->incTreeRefCount();
    m_tree = root;
    root->setEmitBom(bom);
    root->setEmitCompact(compact);
}

namespace {

// A parse that found no element keeps nothing of the text: the load fails and the new,
// empty document is dropped (the object keeps the node it had).
bool keepParsed(TreeNode *root, bool sawElement, LogBase &log)
{
    if (!root)
        return false;
    if (sawElement)
        return true;
    log.LogError("The text holds no XML element: nothing was loaded.");
    VelmoraObject::deleteObject(root->getTreeInfo());
    return false;
}

} // namespace

bool ClsXml::loadXml(const StringBuffer &text, bool autoTrim, LogBase &log)
{
    return loadXmlText(text.getString(), text.getSize(), autoTrim, log);
}

bool ClsXml::loadXmlText(const char *text, unsigned n, bool autoTrim, LogBase &log, bool noNul)
{
    CritSecExitor cs(this);
    // A handle without a node may still be loaded: the check only reports.
    assert_m_tree(log);
    bool sawElement = false;
    TreeNode *root = TreeNode::customParseText(text, n, &log, autoTrim, false, false, &sawElement, noNul);
    if (!keepParsed(root, sawElement, log))
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::loadXmlFile(const char *path, bool autoTrim, LogBase &log)
{
    CritSecExitor cs(this);
    assert_m_tree(log);
    StringBuffer p(path ? path : "");
    p.trim2();
    if (p.getSize() == 0) {
        log.LogError("No file path given.");
        return false;
    }
    bool sawElement = false;
    TreeNode *root = TreeNode::customParseFile(p.getString(), &log, autoTrim, false, false, &sawElement);
    if (!keepParsed(root, sawElement, log))
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::loadXmlBytes(DataBuffer &bytes, bool autoTrim, LogBase &log)
{
    CritSecExitor cs(this);
    assert_m_tree(log);
    bool sawElement = false;
    TreeNode *root = TreeNode::customParseDb(bytes, &log, autoTrim, false, false, &sawElement);
    if (!keepParsed(root, sawElement, log))
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::getXml(bool compact, StringBuffer &out, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    if (m_tree->getRoot() == m_tree) {
        StringBuffer enc;
        bool found = false;
        m_tree->getDocEncoding(enc, found);
        if (!found || enc.getSize() == 0)
            m_tree->setDocEncoding("utf-8");
    }
    return m_tree->createXML(compact, out, 0, 0, !m_emitXmlDecl);
}

bool ClsXml::getXml2(StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->createXML(false, out, 0, 0, true);
}

bool ClsXml::encodedXml(DataBuffer &out, LogBase &log)
{
    if (!assert_m_tree(log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer enc;
    bool found = false;
    m_tree->getDocEncoding(enc, found);
    enc.trim2();
    if (!found || enc.getSize() == 0) {
        m_tree->setDocEncoding("utf-8");
        enc.setString("utf-8");
    }
    StringBuffer text;
    if (!m_tree->createXML(m_tree->getEmitCompact(), text, 0, 0, !m_emitXmlDecl))
        return false;
    bool bom = m_tree->getEmitBom();
    if (enc.equalsIgnoreCase("utf-8")) {
        bool ok = true;
        if (bom)
            ok = out.appendChar(0xEF) && out.appendChar(0xBB) && out.appendChar(0xBF);
        return ok && out.append(text);
    }
    // A name that is not a known charset converts as UTF-8.
    int codePage = CharsetNaming::GetCodePage(enc);
    if (codePage == 0)
        codePage = 65001;
    EncodingConvert conv;
    unsigned start = out.getSize();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.getString());
    bool ok = bom ? conv.EncConvertWithPreamble(65001, codePage, p, text.getSize(), out, log)
                  : conv.EncConvert(65001, codePage, p, text.getSize(), out, log);
    if (ok && !conv.hadError())
        return true;
    // Characters the encoding cannot hold are written as character references rather than
    // silently dropped.
    out.shorten(out.getSize() - start);
    StringBuffer escaped;
    escapeUnrepresentable(text, codePage, escaped);
    p = reinterpret_cast<const unsigned char *>(escaped.getString());
    ok = bom ? conv.EncConvertWithPreamble(65001, codePage, p, escaped.getSize(), out, log)
             : conv.EncConvert(65001, codePage, p, escaped.getSize(), out, log);
    if (!ok) {
        log.LogError("The XML could not be converted to the declared encoding.");
        log.LogDataSb("encoding", enc);
    }
    return ok;
}

bool ClsXml::getXmlBytes(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    return encodedXml(out, log);
}

bool ClsXml::saveXml(XString &path, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer p(path.getUtf8());
    p.trim2();
    DataBuffer bytes;
    if (!encodedXml(bytes, log))
        return false;
    if (p.getSize() == 0) {
        log.LogError("No file path given.");
        return false;
    }
    return FileSys::writeFileUtf8(p.getString(), bytes, &log);
}

// =============================================================================================
// API methods

bool ClsXml::LoadXml(XString &xml)
{
    ClsXmlApiFrame frame(*this, "LoadXml");
    return loadXml(xml.getUtf8Sb(), true, m_log);
}

bool ClsXml::LoadXml2(XString &xml, bool autoTrim)
{
    ClsXmlApiFrame frame(*this, "LoadXml2");
    return loadXml(xml.getUtf8Sb(), autoTrim, m_log);
}

bool ClsXml::LoadXmlUtf8(const Utf8Text &xml)
{
    ClsXmlApiFrame frame(*this, "LoadXml");
    return loadXmlText(xml.p, xml.n, true, m_log, true);
}

bool ClsXml::LoadXml2Utf8(const Utf8Text &xml, bool autoTrim)
{
    ClsXmlApiFrame frame(*this, "LoadXml2");
    return loadXmlText(xml.p, xml.n, autoTrim, m_log, true);
}

bool ClsXml::LoadXmlFile(XString &path)
{
    ClsXmlApiFrame frame(*this, "LoadXmlFile");
    m_log.LogDataX("path", path);
    bool ok = loadXmlFile(path.getUtf8(), true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::LoadXmlFile2(XString &path, bool autoTrim)
{
    ClsXmlApiFrame frame(*this, "LoadXmlFile2");
    m_log.LogDataX("path", path);
    bool ok = loadXmlFile(path.getUtf8(), autoTrim, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::GetXml(XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetXml");
    if (!assert_m_tree(m_log))
        return false;
    bool compact;
    {
        XmlDocLock dl(m_tree);
        compact = m_tree->getEmitCompact();
    }
    StringBuffer sb;
    if (!getXml(compact, sb, m_log))
        return false;
    return out.takeFromUtf8Sb(sb);
}

bool ClsXml::SaveXml(XString &path)
{
    ClsXmlApiFrame frame(*this, "SaveXml");
    return saveXml(path, m_log);
}

bool ClsXml::DecodeEntities(XString &in, XString &out)
{
    ClsXmlApiFrame frame(*this, "DecodeEntities");
    StringBuffer sb(in.getUtf8());
    out.clear();
    if (!assert_m_tree(m_log))
        return false;
    sb.decodeAllXmlSpecialUtf8();
    return out.setFromSbUtf8(sb);
}

} // namespace velmora
