// ClsXml: the library's XML object, a handle on one element (TreeNode) of a shared document
// (TreeInfo).
//
// Several handles may stand on nodes of one document at once. Each handle holds one reference
// on its node (TreeNode::incTreeRefCount, which also counts it in the document); the handle
// that drops the document's count to 0 deletes the document with all its nodes. A handle
// without a node (after takeXml, or when a document could not be created) fails every call
// until it is loaded or cleared.
//
// Two kinds of operations:
//  - capitalised API methods (GetXml, LoadXml, SearchForTag2, VelmoraPath, ...): they take
//    the object's lock, clear the object's log, open a log context named after the method,
//    log "VelmoraVersion" and run the logging node check;
//  - lower-case internal twins (loadXml, getXml, velmoraPath, newChild, addChildTree, ...)
//    that certificates, ASN.1, keys, PKCS, MIME and HTTP call directly from C++: they take the
//    same locks but neither clear the log nor open a context. Every object they return is
//    owned by the caller (reference count 1), released with ClsBase::deleteSelf().
//
// Locks: the object's lock (ClsBase), then the lock of the node's document (the TreeInfo is
// its own re-entrant lock). Operations on two objects (CopyRef, SwapTree, SwapNode, Copy,
// addChildTree) take both object locks in one global order (by address) and then both
// document locks in that order too, so a.f(b) on one thread and b.f(a) on another cannot
// deadlock. A document lock is re-checked after it is taken (another handle may have moved
// the subtree into another document meanwhile).
//
// Files: ClsXml.cpp (life, node check, properties, whole-object operations, child trees),
// ClsXmlLoad.cpp (loading and saving), ClsXmlSearch.cpp (search, sort, CopyRef),
// XmlPath.cpp (the path language).
#pragma once

#include <stdint.h>

#include "api/ClsBase.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "xml/TreeNode.h"

namespace velmora {

class DataBuffer;
class ExtPtrArrayRc;
class StringBuffer;
class XString;

// Holds the locks of up to two documents (or any two re-entrant locks), taken in address
// order. For documents it follows the node: the lock of the node's current document is taken
// and re-checked, so it is the right one even when another handle moved the subtree between
// the read of the document pointer and the lock.
class XmlDocLock {
public:
    // The document lock of one node (nothing for a null or invalid node or document).
    explicit XmlDocLock(TreeNode *node);
    // The document locks of two nodes, in address order (one lock when they share one).
    XmlDocLock(TreeNode *a, TreeNode *b);
    // Two arbitrary locks in address order (either may be null; equal locks taken once).
    XmlDocLock(VelmoraCritSec *a, VelmoraCritSec *b);
    ~XmlDocLock();

private:
    void lockPair(VelmoraCritSec *a, VelmoraCritSec *b);
    void unlockAll();
    static VelmoraCritSec *docLockOf(TreeNode *n);

    VelmoraCritSec *m_first;
    VelmoraCritSec *m_second;

    XmlDocLock(const XmlDocLock &) = delete;
    XmlDocLock &operator=(const XmlDocLock &) = delete;
};

class ClsXml : public ClsBase {
public:
    static const uint32_t kXmlMagic = 0x11BBDCE9;

    // On the root of a new one-node document "unnamed" (m_tree null when that fails).
    ClsXml();
    // Without a document: for a node attached right after construction.
    explicit ClsXml(int noDocument);
    // A second handle on other's node (a new "unnamed" document when that node is unsound).
    ClsXml(const ClsXml &other);
    ~ClsXml() override;

    // ---------------- Creation and lifetime ----------------
    // A new object (count 1, owned by the caller) on a new "unnamed" document; null when
    // memory runs out.
    static ClsXml *createNewCls();
    // A new object on node (a new "unnamed" document for a null or unsound node) that copies
    // this object's EmitXmlDecl and SortCaseInsensitive. Null only when memory runs out.
    ClsXml *createFromTn(TreeNode *node);
    // This object drops its node and takes over other's node (with its EmitXmlDecl and
    // SortCaseInsensitive); other is left without a node. False when either fails the check.
    bool takeXml(ClsXml &other);
    // Releases the node; frees the document when this was its last handle. m_tree null after.
    void removeTree();
    // The node check: true with a sound node. An unsound node is dropped (no count touched)
    // and replaced by a new document "rroot" (logging) or "rRoot" (silent); false then.
    bool assert_m_tree(LogBase &log);
    bool assert_m_tree();
    bool checkXmlValidity() const { return m_xmlMagic == kXmlMagic && checkObjectValidity(); }
    // The node this handle stands on (not owned; may be null). Callers hold the locks.
    TreeNode *getTreeNode() const { return m_tree; }

    // ---------------- Whole-object operations ----------------
    // The subtree's XML (as getXml with the document's EmitCompact); false on a failed check.
    bool _toString(XString &out) override;
    ClsXml *GetSelf();
    // A new "unnamed" document for this object; other handles keep the old one.
    bool Clear();
    // This node takes other's tag, content, CDATA flag and attributes (not the children).
    void Copy(ClsXml &other);
    // Exchange tag, CDATA flag, content and attributes (SwapNode) and also children
    // (SwapTree). False for this object, a failed check, and (SwapTree) the same node or an
    // ancestor/descendant pair.
    bool SwapNode(ClsXml &other);
    bool SwapTree(ClsXml &other);

    // ---------------- Properties ----------------
    int get_I() const { return m_i; }
    void put_I(int v) { m_i = v; }
    int get_J() const { return m_j; }
    void put_J(int v) { m_j = v; }
    int get_K() const { return m_k; }
    void put_K(int v) { m_k = v; }
    bool get_EmitXmlDecl() const { return m_emitXmlDecl; }
    void put_EmitXmlDecl(bool b);
    bool get_EmitBom();
    void put_EmitBom(bool b);
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    // The declaration's encoding, "utf-8" when it names none.
    bool get_Encoding(XString &out);
    // Trimmed; spaces, CR, LF, '<', '>' and '/' removed.
    void put_Encoding(XString &enc);
    void put_EncodingUtf8(const char *enc);
    bool get_Standalone();
    void put_Standalone(bool b);
    bool get_DocType(XString &out);
    void put_DocType(XString &text);
    int get_TreeId();
    bool get_Cdata();
    void put_Cdata(bool b);
    // Pointer into the tree ("" on failure); valid until the tag changes.
    const char *get_Tag();
    bool get_Tag(StringBuffer &out);
    bool get_Tag(XString &out);
    void put_Tag(XString &tag);
    void put_TagUtf8(const char *tag);
    bool get_TagNsPrefix(XString &out);
    void put_TagNsPrefix(XString &prefix);
    bool get_TagUnprefixed(XString &out);
    void put_TagUnprefixed(XString &name);
    // Steps from below the root down to this node, '|' between, "[n]" where the parent has
    // several children with the tag. Empty for the root.
    bool get_TagPath(XString &out);
    int get_NumChildren();
    int get_NumAttributes();
    // Clear out, then the entity-decoded content (true also without content).
    bool get_Content(StringBuffer &out);
    bool get_Content(XString &out);
    // Appends the decoded content.
    bool getContentSb(StringBuffer &out);
    // The stored (encoded) text, "" when none; valid until the content changes.
    const char *getContentPtr_careful();
    int getContentSize();
    void put_Content(XString &text);
    void put_ContentUtf8(const char *text);
    int get_ContentInt();
    void put_ContentInt(int v);
    bool get_IsBase64();
    // The tag's prefix with its colon ("ns:"), empty when unprefixed.
    bool getTagNamespace(StringBuffer &out);
    bool get_SortCaseInsensitive() const { return m_sortCaseInsensitive; }
    // Takes the document lock only.
    void put_SortCaseInsensitive(bool b);

    // ---------------- Loading and saving (ClsXmlLoad.cpp) ----------------
    // Parses text (whitespace trimmed when autoTrim) and replaces this object's document by
    // the result; the old document's EmitBom and EmitCompact carry over. Never opens a file:
    // text that looks like a file name is parsed as XML like any other text (which gives a
    // root "empty"). False (document kept) when the parser yields no root.
    bool loadXml(const StringBuffer &text, bool autoTrim, LogBase &log);
    // The same for a file (read and brought to UTF-8 by the parser); the path is trimmed.
    bool loadXmlFile(const char *path, bool autoTrim, LogBase &log);
    // The same for bytes in any encoding the reader recognises.
    bool loadXmlBytes(DataBuffer &bytes, bool autoTrim, LogBase &log);
    // Appends the subtree's UTF-8 XML; on the root a missing declaration encoding becomes
    // "utf-8" first. The declaration is written unless EmitXmlDecl is false.
    bool getXml(bool compact, StringBuffer &out, LogBase &log);
    // Clears out; indented XML without declaration.
    bool getXml2(StringBuffer &out);
    // Appends the subtree's XML encoded in the declared encoding (BOM when EmitBom).
    bool getXmlBytes(DataBuffer &out, LogBase &log);
    // Writes the encoded XML (as getXmlBytes) to the trimmed path, replacing the file.
    bool saveXml(XString &path, LogBase &log);

    bool LoadXml(XString &xml);
    bool LoadXml2(XString &xml, bool autoTrim);
    bool LoadXmlFile(XString &path);
    bool LoadXmlFile2(XString &path, bool autoTrim);
    bool GetXml(XString &out);
    bool SaveXml(XString &path);
    bool DecodeEntities(XString &in, XString &out);

    // ---------------- Search and sort (ClsXmlSearch.cpp) ----------------
    // Each new-object form returns a new object on the node found (caller owns it) or null;
    // each "2" form moves this object and returns whether a node was found.
    ClsXml *searchForTag(const ClsXml *after, const char *tag);
    ClsXml *searchForAttribute(const ClsXml *after, const char *tag, const char *attrName, bool caseSensitive,
                               const char *pattern);
    ClsXml *searchForContent(const ClsXml *after, const char *tag, const char *pattern);
    bool searchForContent2(const ClsXml *after, const char *tag, const char *pattern);
    ClsXml *SearchForTag(const ClsXml *after, XString &tag);
    bool SearchForTag2(const ClsXml *after, XString &tag);
    ClsXml *SearchForAttribute(const ClsXml *after, XString &tag, XString &attrName, XString &pattern);
    bool SearchForAttribute2(const ClsXml *after, XString &tag, XString &attrName, XString &pattern);
    ClsXml *SearchForContent(const ClsXml *after, XString &tag, XString &pattern);
    bool SearchForContent2(const ClsXml *after, XString &tag, XString &pattern);
    ClsXml *SearchAllForContent(const ClsXml *after, XString &pattern);
    bool SearchAllForContent2(const ClsXml *after, XString &pattern);
    // Stands this object on other's node (possibly in another document). Refused when other's
    // node is missing or unsound.
    bool CopyRef(ClsXml &other);
    bool copyRef(ClsXml &other);
    void SortByTag(bool ascending);
    void SortByContent(bool ascending);
    void SortByAttribute(XString &attr, bool ascending);
    void sortByAttribute(const char *attr, bool ascending);
    void SortByAttributeInt(XString &attr, bool descending);
    void SortRecordsByContent(XString &tag, bool ascending);
    void sortRecordsByContent(const char *tag, bool ascending);
    void SortRecordsByContentInt(XString &tag, bool ascending);
    void SortRecordsByAttribute(XString &tag, XString &attr, bool ascending);
    void sortRecordsByAttribute(const char *tag, const char *attr, bool ascending);
    // Appends a new object for every XML-DSig signature element of the subtree.
    void findSignatures(ExtPtrArrayRc &out, LogBase &log);

    // ---------------- Path language (XmlPath.cpp) ----------------
    // Walks path from this node; with returnFinalStep the last step is not walked but copied
    // to finalStep. autoCreate appends missing elements for tag steps. Null when a step fails.
    // Callers hold the locks.
    TreeNode *navigatePath(const char *path, bool returnFinalStep, bool autoCreate, StringBuffer &finalStep,
                           LogBase &log);
    // Evaluates the path; the final step is a return command: "*" content, "(name)" attribute,
    // "$" moves this object, empty nothing.
    bool velmoraPath(const char *path, XString &result, LogBase &log);
    bool updateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue, LogBase &log);
    bool updateAttrAt_noLog(const char *path, bool autoCreate, const char *attrName, const char *attrValue);
    TreeNode *getAtTagPath(const StringBuffer &tagPath, LogBase &log);
    TreeNode *dereferenceTagPath(TreeNode *node, StringBuffer &tagPath, StringBuffer &lastTag, LogBase &log);
    TreeNode *appendAtTagPath(const char *tagPath, const char *content, LogBase &log);
    bool VelmoraPath(XString &path, XString &result);
    bool UpdateAt(XString &path, bool autoCreate, XString &content);
    bool UpdateAttrAt(XString &path, bool autoCreate, XString &attrName, XString &attrValue);
    int NumChildrenAt(XString &path);

    // ---------------- Children ----------------
    // Appends a child at the tag path (missing steps but the last are created; "A,B" places B
    // after the first A child). A new object on it (caller owns it), or null. log may be null.
    ClsXml *newChild(const char *tag, const char *content, LogBase *log);
    bool appendNewChild2(const char *tag, const char *content);
    // Moves other's node, with its subtree, under this node at index (negative: last). False
    // for this object, a failed check, or other's node being this node or one of its
    // ancestors. Handles inside the moved subtree move with it.
    bool addChildTree(int index, ClsXml &other, LogBase &log);

    // ---------------- Encoded content (ClsXmlContent.cpp) ----------------
    // RFC 2047 words: "=?charset?Q?...?=" ("utf-8" for an empty charset) and
    // "=?charset?B?...?="; false for empty data. DecodeContent appends the bytes of the
    // decoded words (or of the plain decoded content) to out.
    bool QEncodeContent(XString &charset, const DataBuffer &data);
    bool BEncodeContent(XString &charset, const DataBuffer &data);
    bool DecodeContent(DataBuffer &out);
    // The content text AES-128-encrypted under the password, as base64; and back. A node
    // without content is left as it is (true). DecryptContent fails, the node unchanged, when
    // the base64 or the decryption fails (a wrong password usually does).
    bool EncryptContent(XString &password);
    bool DecryptContent(XString &password);
    // Binary content as base64, deflated first when zip, encrypted next when encrypt.
    // setBinaryContent is the internal form (the caller's log, no API frame).
    bool setBinaryContent(const DataBuffer &data, bool zip, bool encrypt, const char *password, LogBase &log);
    bool SetBinaryContent(const DataBuffer &data, bool zip, bool encrypt, XString &password);
    bool SetBinaryContent2(const DataBuffer &data, bool zip, bool encrypt, XString &password);
    bool SetBinaryContentFromFile(XString &path, bool zip, bool encrypt, XString &password);
    // out is cleared, then receives the decoded bytes (decrypted, then inflated, as asked).
    // True with out empty for a node without content; false when a step fails.
    bool getBinaryContent(bool unzip, bool decrypt, XString &password, DataBuffer &out, LogBase &log);
    bool GetBinaryContent(bool unzip, bool decrypt, XString &password, DataBuffer &out);
    bool SaveBinaryContent(XString &path, bool unzip, bool decrypt, XString &password);
    // The content (ZipContent) or the compact XML of the whole subtree (ZipTree, which then
    // removes the children) as base64 of a raw deflate stream in CDATA; and back. UnzipTree
    // appends the children of the unzipped XML's root to this node.
    bool ZipContent();
    bool UnzipContent();
    bool ZipTree();
    bool UnzipTree();
    // Upper bound on the size that inflating content may produce (process-wide; default
    // 256 MiB): a document is outside data, and a few bytes of deflate can claim gigabytes.
    static void setMaxInflatedContentSize(unsigned long long n);
    static unsigned long long getMaxInflatedContentSize();

private:
    friend class ClsXmlApiFrame;

    // Puts this object on a new one-node document with the tag; false when memory runs out.
    bool standOnNewDocument(const char *tag);
    // Replaces the node by the root of a freshly parsed document (adoption of a load).
    void adoptNewRoot(TreeNode *root);
    // Moves this object to target within one document (both locks held). False when target
    // is missing or unsound.
    bool moveTo(TreeNode *target);
    // Shared by getXmlBytes and saveXml: the encoded XML of the subtree.
    bool encodedXml(DataBuffer &out, LogBase &log);
    bool searchResultToSelf(TreeNode *found);
    ClsXml *searchResultToNew(TreeNode *found);
    TreeNode *afterNode(const ClsXml *after) const;
    // One step of a path (XmlPath.cpp).
    TreeNode *pathStep(TreeNode *node, const char *step, unsigned n, bool autoCreate, StringBuffer &braceContent,
                       LogBase &log);

    uint32_t m_xmlMagic;
    bool m_sortCaseInsensitive;
    TreeNode *m_tree;
    int m_i;
    int m_j;
    int m_k;
    bool m_emitXmlDecl;

    ClsXml &operator=(const ClsXml &) = delete;
};

// The frame of the capitalised methods: the object's lock for the whole call, the log
// cleared, a context named after the method, "VelmoraVersion" logged.
class ClsXmlApiFrame {
public:
    ClsXmlApiFrame(ClsXml &obj, const char *name);
    ~ClsXmlApiFrame();

private:
    CritSecExitor m_lock;
    LogBase &m_log;

    ClsXmlApiFrame(const ClsXmlApiFrame &) = delete;
    ClsXmlApiFrame &operator=(const ClsXmlApiFrame &) = delete;
};

} // namespace velmora
