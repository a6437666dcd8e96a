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

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;
class ExtPtrArray;
class ExtPtrArrayRc;
class StringBuffer;
class XString;

// Holds the locks of up to two documents (or any two re-entrant locks), taken in address
// order. For documents it follows the node (TreeInfo::enterDocumentOf): the node's document
// pointer is read under the pointer lock and re-checked once the document's lock is held, so
// the lock is the right one even when another handle moved the subtree meanwhile, and a
// document released while this thread waited for it is not freed under it.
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
    // The same for n bytes of UTF-8 text (it ends at a NUL within them; noNul: the caller
    // knows there is none, and the text is not searched for one).
    bool loadXmlText(const char *text, unsigned n, bool autoTrim, LogBase &log, bool noNul = false);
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
    // A caller's text that is UTF-8 as it stands, parsed where it lies: the handle's LoadXml
    // and LoadXml2 take this path when the text needs no conversion, saving copies of a text
    // that may be hundreds of MB.
    // n is the text's length up to its terminating NUL: no NUL lies among the n bytes.
    struct Utf8Text {
        const char *p;
        unsigned n;
    };
    bool LoadXmlUtf8(const Utf8Text &xml);
    bool LoadXml2Utf8(const Utf8Text &xml, bool autoTrim);
    bool LoadXmlFile(XString &path);
    bool LoadXmlFile2(XString &path, bool autoTrim);
    bool GetXml(XString &out);
    bool SaveXml(XString &path);
    // Loading from and emitting into the value objects (ClsXmlValues.cpp). LoadSb reads the
    // builder's text as LoadXml2 reads its argument (never as a file name); LoadBd parses the bytes (their
    // declaration or byte-order mark decides the charset). GetXmlSb appends the XML text to
    // the builder; GetXmlBd appends the bytes SaveXml would write. The builder and the data
    // object are read or written under their own locks, never together with this object's.
    bool LoadSb(ClsStringBuilder &sb, bool autoTrim);
    bool LoadBd(ClsBinData &bd, bool autoTrim);
    bool GetXmlSb(ClsStringBuilder &sb);
    bool GetXmlBd(ClsBinData &bd);
    bool GetChildContentSb(XString &path, ClsStringBuilder &sb);
    bool NextInTraversal2(ClsStringBuilder &state);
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

    // ---- Navigation (ClsXmlNav.cpp) ----
    // "2" forms move this handle and return whether they moved (false: the handle stays);
    // the other forms return a new handle on the target (caller owns it) or null. Tags follow
    // TreeNode::tagMatches (exact, or "*:name" for any prefix); paths are the path language.
    // getChild2 and getParent2 log a failed node check into the object's log.
    bool getChild2(int i);
    ClsXml *getChild(int i);
    bool getParent2();
    bool GetChild2(int i);
    ClsXml *GetChild(int i);
    bool FirstChild2();
    ClsXml *FirstChild();
    bool LastChild2();
    ClsXml *LastChild();
    bool NextSibling2();
    ClsXml *NextSibling();
    bool PreviousSibling2();
    ClsXml *PreviousSibling();
    bool GetParent2();
    ClsXml *GetParent();
    // Stays when already on the root.
    void GetRoot2();
    ClsXml *GetRoot();
    // The n-th child (from 0) matching the tag; the tag is not a path.
    bool GetNthChildWithTag2(XString &tag, int n);
    // The node at the trimmed path (a text without '|' or '[': the first child with the tag).
    bool findChild2(const char *path);
    bool FindChild2(XString &path);
    ClsXml *findChild(const char *path);
    ClsXml *FindChild(XString &path);
    ClsXml *getChildWithTagUtf8(const char *path);
    ClsXml *GetChildWithTag(XString &path);
    // The path's last step is a tag: the n-th child matching it below the node the rest
    // reaches; an empty path gives this node, a path ending in an index step null.
    ClsXml *getNthChildWithTagUtf8(const char *path, int n, LogBase &log);
    ClsXml *GetNthChildWithTag(XString &path, int n);
    // The first child whose content equals the text (case-sensitive).
    ClsXml *getChildWithContent(const char *content);
    ClsXml *GetChildWithContent(XString &content);
    // The first child matching the path's last step whose attribute attr matches value ('*'
    // wildcards, case-sensitive); without a last step the node reached, when its attribute
    // equals value exactly.
    ClsXml *getChildWithAttr(const char *path, const char *attr, const char *value, LogBase &log);
    ClsXml *GetChildWithAttr(XString &path, XString &attr, XString &value);
    // The first child with exactly this tag (no "*:") and content.
    ClsXml *GetChildExact(XString &tag, XString &content);
    // From the node the path's steps but the last reach, on through its following siblings:
    // the first with a child matching the last step whose content matches pattern.
    ClsXml *FindNextRecord(XString &path, XString &pattern);
    // One step of a depth-first walk below the node where the walk began, in document order.
    // state (the caller's text, "" to begin) holds the child indices from the start down to
    // the current node and the index of the next child to visit, '|'-separated. At the end
    // the handle is back on the starting node, state is empty and the result false.
    bool nextInTraversal2(XString &state, LogBase &log);
    bool NextInTraversal2(XString &state);

private:
    bool navMove(TreeNode *(*pick)(TreeNode *, int), int arg, LogBase *log);
    ClsXml *navNew(TreeNode *(*pick)(TreeNode *, int), int arg, LogBase *log);
    TreeNode *nodeAtTrimmedPath(const char *path);

public:

    // ---- Tag, content and attribute queries (ClsXmlQuery.cpp) ----
    // Nothing here changes the tree. Tags follow TreeNode::tagMatches; content is compared
    // in stored form (the text encoded first unless CDATA) and returned decoded. Pointers
    // returned stay valid only until the tree changes.
    // The tag equals the text (null: ""), case-sensitive / ignoring case.
    bool tagEquals(const char *text);
    bool TagEquals(XString &text);
    bool tagEqualsIgnoreCase(const char *text);
    // The tag rule with the given case rule; null gives false.
    bool tagMatches(const char *name, bool ignoreCase);
    // get_TagUnprefixed / get_TagNsPrefix equals the text (no API frame).
    bool TagUnpEquals(XString &text);
    bool TagNsEquals(XString &text);
    // Case-sensitive; null counts as ""; an element without content equals only "".
    bool contentEquals(const char *text);
    // An element that never had content matches nothing; an emptied one matches "*".
    bool ContentMatches(XString &pattern, bool caseSensitive);
    bool HasAttribute(XString &name);
    // Exactly that value (null: ""); an empty name gives false.
    bool hasAttrWithValue(const char *name, const char *value);
    bool HasAttrWithValue(XString &name, XString &value);
    // out: the i-th attribute's name, empty when there is none; the node check's result.
    bool getAttributeName(int i, StringBuffer &out);
    bool GetAttributeName(int i, XString &out);
    // out: the i-th attribute's value; false when there is no i-th attribute.
    bool getAttributeValue(int i, StringBuffer &out);
    bool GetAttributeValue(int i, XString &out);
    int GetAttributeValueInt(int i);
    // The named attribute (name trimmed in the internal forms); false / 0 when absent.
    bool getAttrValue(const char *name, StringBuffer &out);
    bool GetAttrValue(XString &name, XString &out);
    int getAttrValueInt(const char *name);
    int GetAttrValueInt(XString &name);
    // A child matches the tag (not a path).
    bool hasChildWithTag(const char *tag);
    // A path ending in ']': a node exists there; else the node the steps but the last reach
    // has a child matching the last step.
    bool HasChildWithTag(XString &path);
    // Children of the reached node matching the path's last step; 1 for a path ending in an
    // index step that reaches a node; 0 when nothing is reached.
    int numChildrenHavingTagUtf8(const char *path, LogBase &log);
    int NumChildrenHavingTag(XString &path);
    bool HasChildWithContent(XString &content);
    // As HasChildWithTag, the child (tag exactly the last step) also having the content.
    bool HasChildWithTagAndContent(XString &path, XString &content);
    // The first child matching the trimmed tag has this content; false without such child.
    bool childContentEquals(const char *tag, const char *content);
    bool ChildContentMatches(XString &path, XString &pattern, bool caseSensitive);
    // Position of the node at the path among its parent's children (root 0); -1 for none.
    int TagIndex(XString &path);
    // The i-th child's tag; "" when there is none.
    const char *getChildTagPtr(int i);
    bool GetChildTag(int i, XString &out);
    bool GetChildTagByIndex(int i, XString &out);
    // Appends the i-th child's decoded content; false when there is none.
    bool getChildContentByIndex(int i, StringBuffer &out);
    bool GetChildContent(int i, XString &out);
    bool GetChildContentByIndex(int i, XString &out);
    // The i-th child's stored content; "" when there is none.
    const char *getChildContentPtr_careful(int i);
    bool GetChildAttributeByIndex(int child, int attr, StringBuffer &out);
    // The attribute of the first child matching the tag; out cleared first.
    bool getChildAttrValue(const char *tag, const char *attr, StringBuffer &out);
    bool getChildAttributeValue(const char *tag, int i, StringBuffer &out);
    // The attribute of the node at the path (path language, nothing created).
    bool GetChildAttrValue(XString &path, XString &attr, XString &out);
    // Decoded content of the node at the path (path language, nothing created), appended
    // (out cleared first unless append); false when no node is there.
    bool getChildContentUtf8(const char *path, StringBuffer &out, bool append);
    bool GetChildContent(XString &path, XString &out);
    // Appends to a string builder's text (the builder's lock is the caller's).
    bool GetChildContentSb(XString &path, XString &builderText);
    // The first element with the tag in a breadth-first search of the subtree, this node
    // included.
    bool TagContent(XString &tag, XString &out);
    // Appends every element's decoded content, breadth first, each followed by separator.
    bool GetAllContent(StringBuffer &out, char separator);
    // Decoded content of the elements with the tag ("" or "*": all), breadth first, joined by
    // spaces; children of elements whose tag is in skipTags ('|'-separated) are passed over.
    // out is then trimmed and inner runs of white space become single spaces.
    bool accumulateTagContent(const char *tag, const char *skipTags, StringBuffer &out);
    bool AccumulateTagContent(XString &tag, XString &skipTags, XString &out);
    bool accumulateContent(StringBuffer &out, const char *skipTags);
    // Base64-decoded content of the subtree's elements, or external parts (src="ext").
    bool accumulateBase64Content(DataBuffer &out, ExtPtrArray *parts);

private:
    TreeNode *childAt(int i);
    TreeNode *nodeAtPathNoCreate(const char *path);

public:

    // ---- Editing children, attributes and content (ClsXmlEdit.cpp) ----
    // None of these moves this handle. Handles in a removed or extracted subtree stay valid
    // on its new document. Tags of new children are trimmed, spaces become '_', and cleaned
    // by TreeNode::setTnTag.
    // newChild / appendNewChild2 with the object's log (paths, "A,B" placement as newChild).
    ClsXml *NewChild(XString &tag, XString &content);
    bool NewChild2(XString &tag, XString &content);
    bool NewChildInt2(XString &tag, int value);
    // Inserted at index (clamped to 0..NumChildren; the tag is not a path).
    ClsXml *createChildAtUtf8(int index, const char *tag, const char *content);
    // Before the child at index (negative: first); past the end appends through newChild.
    ClsXml *NewChildBefore(int index, XString &tag, XString &content);
    // After the child at index (negative: after the first); from the last child on appends.
    ClsXml *NewChildAfter(int index, XString &tag, XString &content);
    // The node at the path, or else newChild(path, "").
    ClsXml *FindOrAddNewChild(XString &path);
    // addChildTree(-1 / index / index + 1, other).
    bool AddChildTree(ClsXml &other);
    bool InsertChildTreeBefore(int index, ClsXml &other);
    bool InsertChildTreeAfter(int index, ClsXml &other);
    // Detaches the node chosen and returns a handle on it, the root of its own document.
    ClsXml *ExtractChildByIndex(int index);
    // The path's last step is a tag: the first child with it (attr empty), or the first
    // element of the reached node's subtree (breadth first, itself included) with the tag and
    // an attribute attr matching value ('*' wildcards). Without a last step the reached node,
    // when it has attr (or attr is empty).
    ClsXml *ExtractChildByName(XString &path, XString &attr, XString &value);
    // This node becomes the root of a new document that this handle keeps; nothing on a root.
    void RemoveFromTree();
    // Children of the reached node matching the last step; without one the reached node
    // itself. Logs "No element found at tagPath" when nothing is reached.
    void RemoveChild(XString &path);
    // Every child matching the tag (not a path).
    void removeChild(const char *tag);
    void RemoveChildByIndex(int index);
    void RemoveChildWithContent(XString &content);
    void removeAllChildren();
    void RemoveAllChildren();
    // Name trimmed and cleaned ("A" before a leading digit, '-' or '.'); appended even when the
    // name exists. The node check's result.
    bool addAttribute(const char *name, const char *value);
    bool AddAttribute(XString &name, XString &value);
    bool addAttributeInt(const char *name, int value);
    bool AddAttributeInt(XString &name, int value);
    // Removes every attribute of the name, then appends it (so it becomes the last). The name
    // is not trimmed; bytes that cannot stand in a name are dropped. False for a null name or
    // one with nothing left.
    bool updateAttribute(const char *name, const char *value, LogBase &log);
    bool UpdateAttribute(XString &name, XString &value);
    bool updateAttributeInt(const char *name, int value, LogBase &log);
    // False for an empty name, else true.
    bool UpdateAttributeInt(XString &name, int value);
    bool AddOrUpdateAttribute(XString &name, XString &value);
    bool AddOrUpdateAttributeI(XString &name, int value);
    // The attribute's value read as a decimal plus amount (moved to the end), or a new
    // attribute with amount.
    bool AddToAttribute(XString &name, int amount);
    // Name trimmed; every attribute of that name. The node check's result.
    bool removeAttribute(const char *name);
    bool RemoveAttribute(XString &name);
    bool RemoveAllAttributes();
    // The appended part is stored encoded unless CDATA.
    bool AppendToContent(XString &text);
    bool AddToContent(int amount);
    // The first child matching the tag gets its content plus amount; none: a new child.
    bool AddToChildContent(XString &tag, int amount);
    void Scrub(XString &directives);
    // Elements that had the attribute / elements removed (not counting those inside removed
    // subtrees).
    int PruneAttribute(XString &name);
    int PruneTag(XString &tag);
    // Style-sheet instructions of the document (trimmed text, written after the declaration).
    void AddStyleSheet(XString &text);
    // Both empty: all; else those whose text holds attr="value" (a part left out when empty).
    // The number removed, -1 on a failed check.
    int RemoveStyleSheet(XString &attr, XString &value);

private:
    bool childTreeApi(const char *name, int index, ClsXml &other);
    // Under the document lock: detaches n; oldUnused is the old document when no handle is
    // left in it (to be freed once the lock is left).
    bool detachSubtree(TreeNode *n, TreeInfo *&oldUnused);
    ClsXml *extractNode(TreeNode *n, TreeInfo *&oldUnused);

public:

    // ---- Typed child values and record serialisation (ClsXmlTyped.cpp) ----
    // Paths are the path language; "tag" is the first child matching it (not a path).
    // Replaces the content of the node at the path, creating missing elements (null
    // content empties it); false when the path cannot be located or created.
    bool updateChildContent(const char *path, const char *content);
    bool updateChildContentInt(const char *path, int value);
    // Stores "1" or "0".
    bool updateChildContentBool(const char *path, bool value);
    void UpdateChildContent(XString &path, XString &content);
    void UpdateChildContentInt(XString &path, int value);
    // Append a child holding the quoted-printable text of the bytes / their base64 without
    // line breaks / the decimal text / "true" or "false".
    bool serializeSb(const char *tag, const StringBuffer &value);
    bool serializeDb(const char *tag, DataBuffer &value);
    bool serializeInt(const char *tag, int value);
    void serializeBool(const char *tag, bool value);
    // The first child matching the tag read as a decimal; 0 when there is none.
    int getChildContentI(const char *tag);
    // The node at the path (nothing created) read as a decimal; 0 without a node, -1 when the
    // node check fails (GetChildIntValue: 0).
    int getChildIntValue(const char *path);
    int GetChildIntValue(XString &path);
    // "true"/"false" in any case, else the decimal value is not 0; false without a node.
    bool getChildBoolValue(const char *path);
    bool GetChildBoolValue(XString &path);
    // out cleared, then the decoded value; false without a node or when the text does not
    // decode. Empty content reads back as an empty value.
    bool unserializeSb(const char *path, StringBuffer &out);
    bool unserializeDb(const char *path, DataBuffer &out);
    // Always true.
    bool unserializeInt(const char *tag, int &out);
    // With a node there, out = its content is exactly "true", and true; else false, out kept.
    bool unserializeBool(const char *path, bool &out);
    // out cleared; the first matching child's stored content is appended and then wiped in
    // the tree (bytes overwritten before release). False when there is no such child.
    bool transferChildContentUtf8_sc(const char *tag, StringBuffer &out);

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
