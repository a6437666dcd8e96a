// ClsXml: the XML path language.
//
// A path is UTF-8 text of steps separated by '|' (no escape). Steps, tested in this order:
//   ..            parent                        ++ / --        next / previous sibling
//   /T/tag        first descendant-or-self with the tag (breadth first; "*:name" any prefix)
//   /C/tag,pat    ... with the tag and content matching pat ('*' wildcards)
//   /A/tag,n,pat  ... matching tag with an attribute n whose value matches pat
//   tag[i]        the i-th child with the tag ([i]: of any tag); i may be I, J, K (the object's
//                 index variables) or '*' (first, created with auto-create)
//   x{text}       the first child of any tag whose content is text
//   3             child number 3
//   tag           the first child with the tag
//   (empty)       stays
// With auto-create, plain tag steps and tag[i] steps that find nothing append one element
// ("A,B" puts B after the first A child) and continue there.
//
// velmoraPath's final step is a return command: "*" content, "(name)" attribute value, "$"
// moves the object to the node reached, empty returns nothing. The ASN.1 forms of the
// certificate and PKCS code, e.g. "sequence|oid{1.2.840.113549.1.7.1}|..|contextSpecific|octets|*",
// are ordinary combinations of these steps.
//
// Messages of the steps are written only when the log is verbose, except "InvalidCmd" for a
// malformed "/A/" step. Evaluation takes no lock; its callers hold the object's and the
// document's locks.
#include <cstring>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// The index of a bracket step: spaces and TABs, one optional sign, decimal digits. False only
// when not one character was taken; a text with a sign or blanks but no digits reads as 0.
// Values are clamped to the int range.
bool scanIndex(const char *s, int &value)
{
    const char *p = s;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 0x80000000LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (p == s)
        return false;
    if (neg)
        v = -v;
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    if (v < -0x80000000LL)
        v = -0x80000000LL;
    value = (int)v;
    return true;
}

bool isValidNode(const TreeNode *n)
{
    return n && n->checkTreeNodeValidity();
}

} // namespace

TreeNode *ClsXml::pathStep(TreeNode *node, const char *stepText, unsigned n, bool autoCreate,
                           StringBuffer &braceContent, LogBase &log)
{
    const bool verbose = log.m_verboseLogging;
    auto fail = [&](const char *msg) -> TreeNode * {
        if (verbose && msg)
            log.LogError(msg);
        return nullptr;
    };
    auto checked = [&](TreeNode *t, const char *invalidMsg) -> TreeNode * {
        if (!isValidNode(t))
            return fail(invalidMsg);
        return t;
    };
    StringBuffer step;
    step.appendN(stepText, n);
    const char *s = step.getString();

    if (n == 0)
        return node;
    if (step.equals("..")) {
        TreeNode *p = node->getParent();
        return p ? checked(p, "invalid element.") : fail("no parent element.");
    }
    if (step.equals("++")) {
        TreeNode *p = node->getNextSibling();
        return p ? checked(p, "invalid element.") : fail("no next sibling.");
    }
    if (step.equals("--")) {
        TreeNode *p = node->getPrevSibling();
        return p ? checked(p, "invalid element.") : fail("no previous sibling.");
    }
    if (step.beginsWith("/T/")) {
        TreeNode *f = node->searchForTag(nullptr, s + 3);
        return f ? checked(f, "Invalid XML node.") : fail("No descendent with this tag.");
    }
    if (step.beginsWith("/C/")) {
        const char *rest = s + 3;
        const char *comma = strchr(rest, ',');
        StringBuffer tag, pattern;
        if (comma) {
            tag.appendN(rest, (unsigned)(comma - rest));
            pattern.append(comma + 1);
        } else {
            tag.append(rest);
        }
        if (verbose) {
            log.LogDataSb("tag", tag);
            log.LogDataSb("content", pattern);
        }
        braceContent.setString(pattern);
        TreeNode *f = node->searchForMatchingNode(nullptr, tag.getString(), pattern.getString());
        return f ? checked(f, "Invalid XML node.") : fail("No descendent with this tag and content.");
    }
    if (step.beginsWith("/A/")) {
        const char *rest = s + 3;
        const char *c1 = strchr(rest, ',');
        const char *c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
        if (!c2) {
            log.LogDataSb("InvalidCmd", step);
            return nullptr;
        }
        StringBuffer tag, name, pattern;
        tag.appendN(rest, (unsigned)(c1 - rest));
        name.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
        pattern.append(c2 + 1);
        if (verbose) {
            log.LogDataSb("tag", tag);
            log.LogDataSb("attrName", name);
            log.LogDataSb("attrValue", pattern);
        }
        TreeNode *f = node->searchForAttribute(nullptr, tag.getString(), name.getString(), true, pattern.getString());
        return f ? checked(f, "Invalid XML node.") : fail("No descendent with this tag and attribute + value.");
    }
    if (const char *br = strchr(s, '[')) {
        StringBuffer tag;
        tag.appendN(s, (unsigned)(br - s));
        tag.trim2();
        const char *ix = br + 1;
        int idx = 0;
        bool star = false;
        switch (*ix) {
        case 'I': case 'i': idx = m_i; break;
        case 'J': case 'j': idx = m_j; break;
        case 'K': case 'k': idx = m_k; break;
        case '*': star = true; break;
        default:
            if (!scanIndex(ix, idx))
                return fail("Invalid array index.");
        }
        if (verbose) {
            log.LogDataSb("cmdWithoutIndex", tag);
            log.LogDataLong("idx", idx);
        }
        if (star) {
            if (!autoCreate)
                return nullptr;
        } else if (idx >= node->getNumChildren() && !autoCreate) {
            return nullptr;
        }
        TreeNode *c = nullptr;
        if (tag.getSize()) {
            c = node->getNthChildWithTag(idx, tag.getString());
            if (!c && autoCreate) {
                c = TreeNode::createNode2(node, tag.getString(), "");
                if (!c)
                    return fail("No child with this tag.");
            }
        } else if (idx >= 0) {
            c = node->getChild(idx);
        }
        return c ? checked(c, "Invalid child node.") : fail("No child with this tag.");
    }
    if (const char *ob = strchr(s, '{')) {
        const char *cb = strchr(s, '}');
        if (verbose) {
            StringBuffer before;
            before.appendN(s, (unsigned)(ob - s));
            log.LogDataSb("cmdWithoutContent", before);
        }
        if (cb) {
            // A '}' before the '{' leaves no content text: nothing can match it.
            if (cb < ob)
                return fail("No child with this content.");
            braceContent.clear();
            braceContent.appendN(ob + 1, (unsigned)(cb - ob - 1));
        }
        // Without a '}' the content text of the last brace or "/C/" step applies.
        if (verbose)
            log.LogDataSb("cmdContent", braceContent);
        TreeNode *c = node->getNthChildWithContent(0, braceContent.getString());
        return c ? checked(c, "Invalid child node.") : fail("No child with this content.");
    }
    if (*s >= '0' && *s <= '9') {
        TreeNode *c = node->getChild(step.intValue());
        return c ? checked(c, "Invalid child node.") : fail("No child with this tag.");
    }
    TreeNode *c = node->getNthChildWithTag(0, s);
    if (!c && autoCreate) {
        c = TreeNode::createNode2(node, s, "");
        if (!c)
            return nullptr;
    }
    return c ? checked(c, "Invalid child node.") : fail("No child with this tag.");
}

TreeNode *ClsXml::navigatePath(const char *path, bool returnFinalStep, bool autoCreate, StringBuffer &finalStep,
                               LogBase &log)
{
    const bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "navigatePath", verbose);
    if (verbose)
        log.LogData("path", path ? path : "");
    finalStep.clear();
    if (!isValidNode(m_tree))
        return nullptr;
    if (!path || !*path)
        return m_tree;
    TreeNode *node = m_tree;
    StringBuffer braceContent;
    const char *p = path;
    for (;;) {
        const char *bar = strchr(p, '|');
        if (!bar && returnFinalStep) {
            finalStep.append(p);
            return node;
        }
        unsigned n = bar ? (unsigned)(bar - p) : (unsigned)strlen(p);
        if (verbose)
            log.LogTextN("cmd", p, n);
        node = pathStep(node, p, n, autoCreate, braceContent, log);
        if (!node)
            return nullptr;
        if (bar && bar[1]) {
            p = bar + 1;
            continue;
        }
        return node;
    }
}

bool ClsXml::velmoraPath(const char *path, XString &result, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree(log))
        return false;
    XmlDocLock dl(m_tree);
    result.clear();
    if (!path)
        return false;
    const bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "velmoraPath", verbose);
    StringBuffer fin;
    TreeNode *node = navigatePath(path, true, false, fin, log);
    if (!node)
        return false;
    const char *f = fin.getString();
    switch (*f) {
    case 0:
        return true;
    case '*': {
        if (verbose)
            log.LogInfo("Return content.");
        StringBuffer sb;
        if (!node->copyDecodeContent(sb))
            return false;
        return result.appendSbUtf8(sb);
    }
    case '$':
        if (verbose)
            log.LogInfo("Navigate.");
        if (node != m_tree) {
            if (!isValidNode(node))
                return false;
            moveTo(node);
        }
        return true;
    case '(': {
        StringBuffer name;
        const char *close = strchr(f + 1, ')');
        if (close)
            name.appendN(f + 1, (unsigned)(close - f - 1));
        else
            name.append(f + 1);
        if (verbose)
            log.LogDataSb("ReturnAttribute", name);
        StringBuffer v;
        if (!node->hasAttribute(name.getString())) {
            if (verbose) {
                log.LogError("Attribute not found");
                log.LogDataSb("attrName", name);
            }
            return false;
        }
        node->getAttributeValue(name.getString(), v);
        return result.appendSbUtf8(v);
    }
    default:
        if (verbose)
            log.LogError("Invalid return command in Velmora XML path.");
        return false;
    }
}

bool ClsXml::updateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !attrName)
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer fin;
    TreeNode *node = navigatePath(path, false, autoCreate, fin, log);
    if (!node)
        return false;
    if (!attrValue)
        attrValue = "";
    node->updateAttribute2(attrName, (unsigned)strlen(attrName), attrValue, (unsigned)strlen(attrValue), false, false);
    return true;
}

bool ClsXml::updateAttrAt_noLog(const char *path, bool autoCreate, const char *attrName, const char *attrValue)
{
    LogNull nolog;
    return updateAttrAt(path, autoCreate, attrName, attrValue, nolog);
}

TreeNode *ClsXml::getAtTagPath(const StringBuffer &tagPath, LogBase &log)
{
    if (!isValidNode(m_tree))
        return nullptr;
    if (tagPath.containsChar('|') || tagPath.containsChar('[')) {
        StringBuffer fin;
        return navigatePath(tagPath.getString(), false, false, fin, log);
    }
    return m_tree->getChild(tagPath.getString(), nullptr);
}

TreeNode *ClsXml::dereferenceTagPath(TreeNode *node, StringBuffer &tagPath, StringBuffer &lastTag, LogBase &log)
{
    lastTag.clear();
    // Surrounding whitespace is no part of a tag path (every caller but one trims already).
    StringBuffer tp(tagPath);
    tp.trim2();
    if (tp.lastChar() == ']')
        return getAtTagPath(tp, log);
    const char *s = tp.getString();
    const char *bar = strrchr(s, '|');
    if (bar) {
        lastTag.append(bar + 1);
        StringBuffer before;
        before.appendN(s, (unsigned)(bar - s));
        return getAtTagPath(before, log);
    }
    lastTag.append(tp);
    return node;
}

TreeNode *ClsXml::appendAtTagPath(const char *tagPath, const char *content, LogBase &log)
{
    (void)log;
    if (!tagPath || !isValidNode(m_tree))
        return nullptr;
    StringBuffer tp(tagPath);
    tp.trim2();
    tp.replaceCharAnsi(' ', '_');
    if (!content)
        content = "";
    const char *s = tp.getString();
    const char *bar = strrchr(s, '|');
    TreeNode *parent = m_tree;
    const char *tag = s;
    if (bar) {
        StringBuffer before, fin;
        before.appendN(s, (unsigned)(bar - s));
        parent = navigatePath(before.getString(), false, true, fin, m_log);
        if (!isValidNode(parent))
            return nullptr;
        tag = bar + 1;
    }
    return TreeNode::createNode2(parent, tag, content);
}

// =============================================================================================
// API methods

bool ClsXml::VelmoraPath(XString &path, XString &result)
{
    ClsXmlApiFrame frame(*this, "VelmoraPath");
    return velmoraPath(path.getUtf8(), result, m_log);
}

bool ClsXml::UpdateAt(XString &path, bool autoCreate, XString &content)
{
    ClsXmlApiFrame frame(*this, "UpdateAt");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer fin;
    TreeNode *node = navigatePath(path.getUtf8(), false, autoCreate, fin, m_log);
    if (!node) {
        logSuccessFailure(false);
        return false;
    }
    if (!isValidNode(node))
        return false;
    return node->setTnContentUtf8(content.getUtf8());
}

bool ClsXml::UpdateAttrAt(XString &path, bool autoCreate, XString &attrName, XString &attrValue)
{
    ClsXmlApiFrame frame(*this, "UpdateAttrAt");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer fin;
    TreeNode *node = navigatePath(path.getUtf8(), false, autoCreate, fin, m_log);
    if (!node) {
        logSuccessFailure(false);
        return false;
    }
    if (!isValidNode(node))
        return false;
    const char *name = attrName.getUtf8();
    const char *value = attrValue.getUtf8();
    node->updateAttribute2(name, (unsigned)strlen(name), value, (unsigned)strlen(value), false, false);
    return true;
}

int ClsXml::NumChildrenAt(XString &path)
{
    ClsXmlApiFrame frame(*this, "NumChildrenAt");
    if (!assert_m_tree(m_log))
        return -1;
    XmlDocLock dl(m_tree);
    StringBuffer fin;
    TreeNode *node = navigatePath(path.getUtf8(), false, false, fin, m_log);
    if (!node)
        return -1;
    if (!isValidNode(node))
        return 0;
    return node->getNumChildren();
}

} // namespace velmora
