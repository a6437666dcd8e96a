// ClsXml: loading XML text, bytes and files, and writing the subtree as text, bytes or a file
// in the declared encoding.
//
// Loading never looks at the text to decide whether it names a file: loadXml parses what it
// is given. Peer XML that arrives from the network or from a certificate is handed to
// loadXml by nearly every subsystem; letting a short text ending in ".xml" open a local file
// would let a peer make the library read files. Files are read only by loadXmlFile and the
// LoadXmlFile methods.
#include <cstring>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "xml/ClsXml.h"

namespace velmora {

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

bool ClsXml::loadXml(const StringBuffer &text, bool autoTrim, LogBase &log)
{
    CritSecExitor cs(this);
    // A handle without a node may still be loaded: the check only reports.
    assert_m_tree(log);
    TreeNode *root = TreeNode::customParseString(text, &log, autoTrim, false, false);
    if (!root)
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
    TreeNode *root = TreeNode::customParseFile(p.getString(), &log, autoTrim, false, false);
    if (!root)
        return false;
    adoptNewRoot(root);
    return true;
}

bool ClsXml::loadXmlBytes(DataBuffer &bytes, bool autoTrim, LogBase &log)
{
    CritSecExitor cs(this);
    assert_m_tree(log);
    TreeNode *root = TreeNode::customParseDb(bytes, &log, autoTrim, false, false);
    if (!root)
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
    // A name that is not a known charset converts as UTF-8 (ChConvert3's rule).
    EncodingConvert conv;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.getString());
    bool ok = bom ? conv.ChConvert3_withPreamble(65001, enc, p, text.getSize(), out, log)
                  : conv.ChConvert3(65001, enc, p, text.getSize(), out, log);
    if (!ok)
        log.LogInfo("Some characters could not be represented in the declared encoding.");
    // Whatever could be represented is in out; a partial conversion still produces a file.
    return true;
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
