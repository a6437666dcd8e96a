#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsXml;
} // namespace velmora

class VmBinData;
class VmByteData;
class VmString;
class VmStringBuilder;

/**
 * VmXml: the public handle of the XML object.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/xml/VmXml.h>
 *
 * VmXml xml;
 * if (!xml.LoadXmlFile("orders.xml")) {
 *     std::printf("%s\n", xml.lastErrorText());
 *     return 1;
 * }
 * std::printf("first customer: %s\n", xml.childContent("order|customer"));
 * for (int i = 0; i < xml.NumChildrenHavingTag("order"); ++i) {
 *     xml.put_I(i);
 *     std::printf("order %s: %d items\n", xml.childAttrValue("order[i]", "id"),
 *                 xml.NumChildrenHavingTag("order[i]|item"));
 * }
 * xml.UpdateChildContent("summary|count", "3");    // creates summary and count when missing
 * xml.SaveXml("orders-out.xml");
 * @endcode
 *
 * A VmXml stands on one element of an XML document. It owns one reference to the element's object in the library and
 * forwards each call to it. Several handles may stand on nodes of one document (every method that returns a VmXml*
 * gives a new, independent handle on the same document); the document lives while any of them stands on it. The caller
 * owns and deletes every VmXml* returned.
 *
 * Text arguments are read as UTF-8 when the Utf8 flag is true, else in the ANSI code page.
 * Only this char-string class exists (no wide or UTF-16 variant).
 *
 * Paths. The path argument of the navigation, query and editing methods (named path) is a tag,
 * or steps separated by "|" (no escape: a "|" always ends a step; an empty step does nothing):
 *   - tag             the first child with that tag ("*:name" matches name under any namespace prefix);
 *   - tag[n], [n]     the n-th child (from 0) with that tag, or of any tag; n may be i, j or k (the
 *                     I, J, K properties), so one path serves every element of a list;
 *   - n               child number n, whatever its tag;
 *   - text{content}   the first child, of any tag, whose content is exactly content;
 *   - `..` `++` `--`  the parent, the next sibling, the previous sibling;
 *   - /T/tag          the first descendant with the tag (breadth first, the node reached included);
 *   - /C/tag,pattern  the first such descendant whose content matches pattern;
 *   - /A/tag,attr,pattern  the first such descendant whose attribute attr matches pattern.
 *
 * Patterns match case-sensitively with "*" as the only wildcard. A one-word path (no "|" and no
 * "[") is only ever a child tag. Where a method acts on children with a tag (counting, removing,
 * the n-th), the last step names that tag and the steps before it the parent; a path that ends
 * in "]" names the node itself. Paths never move the handle, except the "$" of VelmoraPath.
 *
 * Lenient reading: the parser does not validate, does not check that end tags match, drops
 * comments, never expands entities declared in a document type declaration, never fetches
 * anything, and makes what it can of malformed text (at worst a root named "empty").
 *
 * LastMethodSuccess, by the kind of member:
 *   - plain properties (Cdata, I, NumChildren, ...): untouched;
 *   - text properties (Content, Tag, ...): untouched;
 *   - status methods (LoadXml, FirstChild2, ...): the method's result;
 *   - actions without result (NewChild2, Sort..., ...): true after any valid call, whatever the
 *     object did; false when an object argument has no implementation object;
 *   - readers (HasAttribute, GetAttrValueInt, UpdateAt, SetBinaryContent2, ...): untouched;
 *   - output-string methods (GetXml, GetAttrValue, ...): the method's result (false, without a
 *     call, when the output string has no text);
 *   - methods returning a handle: true exactly when a handle is returned;
 *   - methods with a handle argument: the result; false, without a call, when the argument has
 *     no implementation object.
 *
 * A handle that is not valid (made by the copy constructor, or whose implementation object
 * could not be created) answers false, -1 or null as each method says, ignores setters and
 * actions, and leaves LastMethodSuccess alone. Plain property getters of such a handle answer
 * 0 or false.
 *
 * Lower-case text members (content(), getXml(), childContent(), ...) return a text held in
 * the handle's ring of ten result strings: it stays valid until ten further lower-case calls
 * on this handle (or clearResultStrings, or the handle's deletion). The method forms answer
 * null when the method fails; the property forms always answer a text.
 *
 * A handle is used by one thread at a time; handles on one document may be used from several
 * threads (they meet at the document's lock).
 */
class VmXml : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object, standing on a new one-element document
    /// "unnamed" (no implementation object when memory ran out).
    VmXml();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmXml() override;
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied). Every
    /// call on such a handle fails or does nothing.
    VmXml(const VmXml &other);
    VmXml &operator=(const VmXml &other);
    ///@}

    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmXml *createNew();
    /// Installs impl (a velmora::ClsXml, whose reference the handle takes over), releasing the
    /// one held; nothing for null or the object already held. For the library's own use (objects
    /// returned by other handles).
    void inject(void *impl);

    // ---------------- Properties ----------------
    ///@{
    /// True when the node's content is written as a CDATA section (stored as given, without
    /// entity encoding). Default false; a loaded CDATA section sets it.
    bool get_Cdata();
    void put_Cdata(bool b);
    ///@}
    ///@{
    /// The node's text content, entity-decoded (empty when it has none). The setter replaces it,
    /// encoding "&", "<" and ">" as entities unless Cdata is set; the children are kept.
    void get_Content(VmString &out);
    const char *content();
    void put_Content(const char *text);
    ///@}
    ///@{
    /// The content read as a decimal integer (its leading digits: "12abc" is 12, "abc" 0); the
    /// setter writes the decimal text as the content.
    int get_ContentInt();
    void put_ContentInt(int v);
    ///@}
    ///@{
    /// The document's `<!DOCTYPE ...>` text, whole and as written (empty when none). The setter's
    /// text is written verbatim after the declaration when the root is serialised: it is not
    /// checked, so it must be a well-formed DOCTYPE. The reader never expands its entities.
    void get_DocType(VmString &out);
    const char *docType();
    void put_DocType(const char *text);
    ///@}
    ///@{
    /// Document-wide output settings. EmitBom (false by default) writes a byte-order mark in
    /// SaveXml and GetXmlBd; EmitCompact (false by default) writes without indentation and line
    /// breaks; EmitXmlDecl (true by default, this handle only) writes the `<?xml ...?>`
    /// declaration. EmitBom and EmitCompact survive a load.
    bool get_EmitBom();
    void put_EmitBom(bool b);
    ///@}
    ///@{
    /// @copydoc get_EmitBom
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    ///@}
    ///@{
    /// @copydoc get_EmitBom
    bool get_EmitXmlDecl();
    void put_EmitXmlDecl(bool b);
    ///@}
    ///@{
    /// The standalone="yes" pseudo-attribute of the declaration (false writes standalone="no").
    bool get_Standalone();
    void put_Standalone(bool b);
    ///@}
    ///@{
    /// The declaration's encoding, "utf-8" when none is declared. Takes any charset name the
    /// library knows ("utf-8", "iso-8859-1", "windows-1252", "utf-16", "shift_jis", ...).
    /// SaveXml and GetXmlBd convert the text to it (an unknown name writes UTF-8; characters it
    /// cannot hold become character references); GetXml's text is never converted. Serialising
    /// the root, and every save, writes "utf-8" into a declaration that has no encoding.
    void get_Encoding(VmString &out);
    const char *encoding();
    void put_Encoding(const char *text);
    ///@}
    ///@{
    /// The index variables of the path language: a step tag[i], tag[j] or tag[k] takes the
    /// value of I, J or K. Default 0; a load keeps them.
    int get_I();
    void put_I(int v);
    ///@}
    ///@{
    /// @copydoc get_I
    int get_J();
    void put_J(int v);
    ///@}
    ///@{
    /// @copydoc get_I
    int get_K();
    void put_K(int v);
    ///@}
    /// True when the node has content and that content reads as base64 (it is not decoded).
    bool get_IsBase64();
    /// The number of attributes of the node.
    int get_NumAttributes();
    /// The number of child elements of the node.
    int get_NumChildren();
    /// A number identifying the document this node belongs to, the same for every node in it.
    int get_TreeId();
    ///@{
    /// False by default: SortByTag, SortByContent, SortByAttribute, SortRecordsByAttribute and
    /// SortRecordsByContent compare case-sensitively; true makes them ignore case.
    bool get_SortCaseInsensitive();
    void put_SortCaseInsensitive(bool b);
    ///@}
    ///@{
    /// The node's tag, with its namespace prefix ("ns:item"). The setter drops every character
    /// other than letters, digits, "!", "-", ".", ":", "_" and non-ASCII bytes.
    void get_Tag(VmString &out);
    const char *tag();
    void put_Tag(const char *text);
    ///@}
    ///@{
    /// The tag's namespace prefix, the text before the first ":" (empty when none). The setter
    /// replaces the prefix or adds one; an empty prefix removes it.
    void get_TagNsPrefix(VmString &out);
    const char *tagNsPrefix();
    void put_TagNsPrefix(const char *text);
    ///@}
    ///@{
    /// The tag without its namespace prefix; the setter keeps the prefix and replaces the rest.
    void get_TagUnprefixed(VmString &out);
    const char *tagUnprefixed();
    void put_TagUnprefixed(const char *text);
    ///@}
    ///@{
    /// The "|"-separated tags from below the root down to this node, with a 0-based "[n]" where
    /// siblings share the tag: a path that leads from the root back here; empty at the root.
    void get_TagPath(VmString &out);
    const char *tagPath();
    ///@}

    // ---------------- Loading and saving ----------------
    ///@{
    /// Replaces the handle's document with one parsed from the text (lenient, see the class
    /// notes); true when a root was built. A text without "<", shorter than 100 bytes and ending
    /// in ".xml" (any case) is taken as a file name and that file is loaded instead. autoTrim
    /// (true in the forms without it) trims the white space around each content. A failed load
    /// keeps the document held before; other handles on the old document keep it.
    bool LoadXml(const char *xml);
    bool LoadXml2(const char *xml, bool autoTrim);
    ///@}
    ///@{
    /// Loads the file as LoadXml loads text; its declaration or byte-order mark decides the
    /// charset, which is converted to UTF-8. False when the file cannot be read.
    bool LoadXmlFile(const char *path);
    bool LoadXmlFile2(const char *path, bool autoTrim);
    ///@}
    /// Writes this node's subtree (the whole document with declaration, style sheets and DOCTYPE
    /// when the handle stands on the root) to the file, replacing it, in the declared Encoding,
    /// with a BOM when EmitBom is set and compact when EmitCompact is set.
    bool SaveXml(const char *path);
    ///@{
    /// This node's subtree as XML text (the declaration, unless EmitXmlDecl is false, only at the
    /// root), compact when EmitCompact is set. The text stays UTF-8 (or ANSI by the Utf8 flag)
    /// whatever Encoding says. getXml answers null on failure; xml is the same text.
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    ///@}
    ///@{
    /// The text with every XML and HTML entity (named, decimal and hex references) decoded; the document is
    /// not touched.
    bool DecodeEntities(const char *text, VmString &out);
    const char *decodeEntities(const char *text);
    ///@}
    ///@{
    /// LoadSb and LoadBd load the document from a string builder's text or from bytes. LoadSb: the builder's text
    /// loaded as LoadXml2 loads its argument (a short ".xml" name is a file). LoadBd: the bytes parsed as a document
    /// (their declaration or byte-order mark decides the charset; never a file name).
    bool LoadSb(VmStringBuilder &sb, bool autoTrim);
    bool LoadBd(VmBinData &bd, bool autoTrim);
    ///@}
    ///@{
    /// GetXmlSb and GetXmlBd append the document to a string builder or to bytes. GetXmlSb: the XML
    /// text GetXml gives, appended to the builder's text. GetXmlBd: the bytes
    /// SaveXml would write, appended to the binary data object. Neither clears what they held.
    bool GetXmlSb(VmStringBuilder &sb);
    bool GetXmlBd(VmBinData &bd);
    ///@}

    // ---------------- Navigation: moving this handle ----------------
    ///@{
    /// Moves the handle to the first child, last child, next sibling, previous sibling, parent,
    /// or the child at index (from 0). False, with the handle where it was, when there is none.
    bool FirstChild2();
    bool LastChild2();
    bool NextSibling2();
    bool PreviousSibling2();
    bool GetParent2();
    bool GetChild2(int index);
    ///@}
    /// Moves the handle to the node at the path (see the class notes on paths); false, with the
    /// handle where it was, when the path leads nowhere.
    bool FindChild2(const char *path);
    /// Moves the handle to the n-th child (from 0) with the tag ("*:name" for any prefix; the tag
    /// is not a path); false when there is none.
    bool GetNthChildWithTag2(const char *tag, int n);
    /// Moves the handle to the document's root (stays when already there).
    void GetRoot2();
    /// One step of a depth-first walk below the node where the walk began (each node before its
    /// children; the starting node is not visited); the walk's position lives in the builder's
    /// text (start with an empty builder). False, with the handle back where the walk began and
    /// the builder emptied, when the walk is over. LastMethodSuccess untouched.
    bool NextInTraversal2(VmStringBuilder &state);

    // ---------------- Navigation: new handles (caller deletes; null when none) ----------
    ///@{
    /// A new handle on this node, its first child, last child, next sibling, previous sibling,
    /// parent, the root, or the child at index (from 0); this handle stays where it is. The
    /// caller deletes the result; null when there is no such node.
    VmXml *GetSelf();
    VmXml *FirstChild();
    VmXml *LastChild();
    VmXml *NextSibling();
    VmXml *PreviousSibling();
    VmXml *GetParent();
    VmXml *GetRoot();
    VmXml *GetChild(int index);
    ///@}
    /// A new handle on the node at the path (caller deletes; null when the path leads nowhere).
    VmXml *FindChild(const char *path);
    /// Record search: the last step of the path is a field tag, the steps before it lead to the
    /// first record (a one-step path starts at this node). From that record on through its next
    /// siblings, a new handle on the first record whose first child with the field tag has content
    /// matching pattern ("*" wildcards, case-sensitive); null when none. Call again on the result's
    /// next sibling to go on. The caller deletes the result.
    VmXml *FindNextRecord(const char *path, const char *pattern);
    /// A new handle on the first child whose tag is exactly tag (no "*:" form) and whose content
    /// is exactly content (case-sensitive); null when none. The caller deletes it.
    VmXml *GetChildExact(const char *tag, const char *content);
    /// A new handle on the first child with the path's last tag whose attribute attrName matches
    /// attrValue ("*" wildcards, case-sensitive); for a path ending in "]" (or empty), on the node
    /// itself when its attribute equals attrValue exactly. Null when none; the caller deletes it.
    VmXml *GetChildWithAttr(const char *path, const char *attrName, const char *attrValue);
    /// A new handle on the first child whose content equals the text exactly (case-sensitive);
    /// null when none. The caller deletes it.
    VmXml *GetChildWithContent(const char *content);
    /// As FindChild: a new handle on the node at the path (caller deletes; null when none).
    VmXml *GetChildWithTag(const char *path);
    /// A new handle on the n-th child (from 0) with the path's last tag below the node the rest
    /// of the path leads to (an empty path: this node itself); null when none or when the path
    /// ends in an index step. The caller deletes it.
    VmXml *GetNthChildWithTag(const char *path, int n);

    // ---------------- Search (after: the handle to continue after, or null) -------------
    ///@{
    /// Searches walk the subtree breadth first from this node (this node first); with after, the
    /// nodes up to and including after's node are passed over, so passing the last result finds
    /// the next match. Tags may be "*:name" for any namespace prefix (an empty tag or "*" in
    /// SearchForAttribute and SearchForContent: any tag); patterns match with "*" as a wildcard,
    /// case-sensitively. SearchAllForContent tests the content of every element, SearchForContent
    /// of those with the tag, SearchForAttribute the value of attrName on those with the tag,
    /// SearchForTag only the tag. The forms without 2 return a new handle on the match (caller
    /// deletes; null when none); the 2 forms move this handle there (false, not moved, when none).
    VmXml *SearchAllForContent(VmXml *after, const char *pattern);
    VmXml *SearchForAttribute(VmXml *after, const char *tag, const char *attrName, const char *pattern);
    VmXml *SearchForContent(VmXml *after, const char *tag, const char *pattern);
    VmXml *SearchForTag(VmXml *after, const char *tag);
    bool SearchAllForContent2(VmXml *after, const char *pattern);
    bool SearchForAttribute2(VmXml *after, const char *tag, const char *attrName, const char *pattern);
    bool SearchForContent2(VmXml *after, const char *tag, const char *pattern);
    bool SearchForTag2(VmXml *after, const char *tag);
    ///@}

    // ---------------- Editing ----------------
    ///@{
    /// Appends the attribute (the name trimmed and cleaned as tags are, with "A" put in front of
    /// a name starting with a digit, "-" or "."), also when one of that name exists: duplicates
    /// are kept. The Int form writes the decimal text.
    bool AddAttribute(const char *name, const char *value);
    bool AddAttributeInt(const char *name, int value);
    ///@}
    /// Appends the text to the node's content (entity-encoded unless Cdata is set).
    bool AppendToContent(const char *text);
    /// Removes every attribute of the node.
    bool RemoveAllAttributes();
    /// Removes every attribute of that (trimmed) name; true also when there was none.
    bool RemoveAttribute(const char *name);
    ///@{
    /// Removes every attribute of that name, then appends the new value (it becomes the last);
    /// the name is not trimmed, but characters a name cannot hold are dropped (false when none
    /// is left). UpdateAttributeInt writes the decimal text and is false only for an empty name.
    bool UpdateAttribute(const char *name, const char *value);
    bool UpdateAttributeInt(const char *name, int value);
    ///@}
    /// Replaces the handle's document with a new one-element document "unnamed"; other handles
    /// keep the old document.
    void Clear();
    /// Adds amount to the content read as a decimal integer (wrapping at the int range).
    void AddToContent(int amount);
    ///@{
    /// UpdateAttribute when an attribute of that name exists, else AddAttribute.
    void AddOrUpdateAttribute(const char *name, const char *value);
    void AddOrUpdateAttributeI(const char *name, int value);
    ///@}
    /// Adds a style-sheet instruction to the document, written verbatim (trimmed) after the
    /// declaration when the root is serialised: pass the whole instruction, e.g.
    /// `<?xml-stylesheet type="text/xsl" href="a.xsl"?>`. The text is not checked.
    void AddStyleSheet(const char *text);
    /// Adds amount to the attribute's value read as a decimal integer (the attribute then moves to
    /// the end); a missing attribute is added with the value amount.
    void AddToAttribute(const char *name, int amount);
    /// Adds amount to the content of the first child with the tag (not a path), read as a decimal
    /// integer; a missing child is appended with the content amount.
    void AddToChildContent(const char *tag, int amount);
    ///@{
    /// Appends a child element with the tag and content (NewChildInt2: the decimal text). A tag
    /// with "|" is a path: the missing elements before the last step are created, and the last
    /// step is always a new element. The tag is cleaned as Tag's setter cleans it (a space
    /// becomes "_").
    void NewChild2(const char *tag, const char *content);
    void NewChildInt2(const char *tag, int value);
    ///@}
    /// Removes every child element with its subtree.
    void RemoveAllChildren();
    /// Removes every child with the path's last tag below the node the rest of the path leads to;
    /// a path ending in "]" removes that one node. Subtrees on which another handle stands live on
    /// as documents of their own.
    void RemoveChild(const char *path);
    /// Removes the child at index (from 0); nothing when there is none.
    void RemoveChildByIndex(int index);
    /// Removes every child whose content equals the text exactly (case-sensitive).
    void RemoveChildWithContent(const char *content);
    /// Detaches this node with its subtree from its parent: it becomes the root of a new document
    /// that this handle keeps. Nothing on a root.
    void RemoveFromTree();
    /// Directives, any case and separators: "ContentTrimEnds", "ContentTrimInside", "RemoveCtrl",
    /// "AttrTrimEnds", "AttrTrimInside", "LowercaseAttrs", "LowercaseTags"; applied to the whole
    /// subtree.
    void Scrub(const char *directives);
    ///@{
    /// Sets the content of the node at the path, creating the missing elements of plain tag and
    /// tag[n] steps on the way (one element per step); UpdateChildContentInt writes the decimal
    /// text.
    void UpdateChildContent(const char *path, const char *content);
    void UpdateChildContentInt(const char *path, int value);
    ///@}
    ///@{
    /// PruneAttribute and PruneTag remove the attribute or the elements (with their subtrees)
    /// everywhere below this node and answer how many were removed (-1 for an invalid handle).
    int PruneAttribute(const char *name);
    int PruneTag(const char *tag);
    ///@}
    /// Removes the `<?xml-stylesheet?>` instructions holding attrName="attrValue" (an empty name or
    /// value matches any) and answers how many.
    int RemoveStyleSheet(const char *attrName, const char *attrValue);
    /// Detaches the child at index with its subtree and returns a new handle on it, now the root of
    /// a document of its own (caller deletes); null when there is no such child.
    VmXml *ExtractChildByIndex(int index);
    /// Detaches a node and returns a new handle on it, now the root of its own document (caller
    /// deletes): the first node below this one with the path's last tag whose attrName matches
    /// attrValue ("*" wildcards; an empty attrName: the first child with the tag), or for a path
    /// ending in "]" that node when it has the attribute. Null when none.
    VmXml *ExtractChildByName(const char *path, const char *attrName, const char *attrValue);
    /// A new handle on the node at the path, or on a new child made as NewChild makes it when there
    /// is none (caller deletes).
    VmXml *FindOrAddNewChild(const char *path);
    ///@{
    /// NewChild2 returning a new handle on the new element (caller deletes; null on failure).
    /// NewChildBefore inserts it before the child at index (a negative index: first; past the
    /// end: last), NewChildAfter after it (past the end: last).
    VmXml *NewChild(const char *tag, const char *content);
    VmXml *NewChildAfter(int index, const char *tag, const char *content);
    VmXml *NewChildBefore(int index, const char *tag, const char *content);
    ///@}
    ///@{
    /// Moves other's node with its subtree below this node (last / before or after index), out of
    /// its old place or document; other's handle goes with it. False for other being this handle.
    bool AddChildTree(VmXml &other);
    void InsertChildTreeAfter(int index, VmXml &other);
    void InsertChildTreeBefore(int index, VmXml &other);
    ///@}
    ///@{
    /// Copy gives this node other's tag, content and attributes (not its children); CopyRef
    /// makes this handle stand on other's node.
    void Copy(VmXml &other);
    void CopyRef(VmXml &other);
    ///@}
    ///@{
    /// SwapNode exchanges the two nodes' tags, contents and attributes (the children stay);
    /// SwapTree exchanges the two nodes with their subtrees, also between documents. False for the
    /// same handle, or (SwapTree) when one node lies inside the other's subtree.
    bool SwapNode(VmXml &other);
    bool SwapTree(VmXml &other);
    ///@}

    // ---------------- Sorting ----------------
    ///@{
    /// Reorders this node's children by tag, by content, or by the text of an attribute
    /// (case by SortCaseInsensitive; ascending or descending by the flag).
    void SortByContent(bool ascending);
    void SortByTag(bool ascending);
    void SortByAttribute(const char *attrName, bool ascending);
    ///@}
    /// Reorders the children by the attribute's value read as a decimal integer. Note the flag: true
    /// orders descending (the reverse of the other sorts).
    void SortByAttributeInt(const char *attrName, bool descending);
    ///@{
    /// Reorders the children (records) by a field of each: the content of its first child with
    /// sortTag (as text, or as a decimal integer for ...Int), or that child's attribute attrName.
    /// Records without the field keep no defined place.
    void SortRecordsByAttribute(const char *sortTag, const char *attrName, bool ascending);
    void SortRecordsByContent(const char *sortTag, bool ascending);
    void SortRecordsByContentInt(const char *sortTag, bool ascending);
    ///@}

    // ---------------- Queries (readers) ----------------
    ///@{
    /// Whether the node has an attribute of that name, or one of that name with exactly that value.
    bool HasAttribute(const char *name);
    bool HasAttrWithValue(const char *name, const char *value);
    ///@}
    /// Whether a child's content equals the text exactly (case-sensitive).
    bool HasChildWithContent(const char *content);
    /// Whether the node the path's leading steps reach has a child with its last tag (a path
    /// ending in "]": whether that node exists).
    bool HasChildWithTag(const char *path);
    /// As HasChildWithTag, the child's content also equal to content (case-sensitive).
    bool HasChildWithTagAndContent(const char *path, const char *content);
    ///@{
    /// Whether the content of this node, or of the node at the path, matches the pattern ("*"
    /// wildcards). An element that never had content matches nothing.
    bool ContentMatches(const char *pattern, bool caseSensitive);
    bool ChildContentMatches(const char *path, const char *pattern, bool caseSensitive);
    ///@}
    ///@{
    /// Whether the whole tag, its namespace prefix, or its unprefixed name equals the text
    /// (case-sensitive).
    bool TagEquals(const char *tag);
    bool TagNsEquals(const char *prefix);
    bool TagUnpEquals(const char *name);
    ///@}
    /// "true" or "false" in any case, else whether the content read as a number is not 0; false for
    /// a missing child.
    bool GetChildBoolValue(const char *path);
    ///@{
    /// The value of the attribute at index (from 0), or of the named attribute, read as a decimal
    /// integer; 0 when absent, -1 for an invalid handle.
    int GetAttributeValueInt(int index);
    int GetAttrValueInt(const char *name);
    ///@}
    /// The number of children with the path's last tag below the node the rest leads to; a path
    /// ending in "]" counts 1 when that node exists. 0 when none, -1 for an invalid handle.
    int NumChildrenHavingTag(const char *path);
    /// The position of the node at the path among its parent's children, -1 when there is none.
    int TagIndex(const char *path);
    /// The content of the node at the path read as a decimal integer; 0 when missing, -1 for an
    /// invalid handle.
    int GetChildIntValue(const char *path);

    // ---------------- Queries (output strings) ----------------
    ///@{
    /// The name of the attribute at index (from 0); empty, and still true, when there is none.
    bool GetAttributeName(int index, VmString &out);
    const char *getAttributeName(int index);
    const char *attributeName(int index);
    ///@}
    ///@{
    /// The value of the attribute at index (from 0); false when there is none.
    bool GetAttributeValue(int index, VmString &out);
    const char *getAttributeValue(int index);
    const char *attributeValue(int index);
    ///@}
    ///@{
    /// The value of the named attribute (the name trimmed); false when absent.
    bool GetAttrValue(const char *name, VmString &out);
    const char *getAttrValue(const char *name);
    const char *attrValue(const char *name);
    ///@}
    ///@{
    /// The value of attribute attrName on the node at the path; false when either is missing.
    bool GetChildAttrValue(const char *path, const char *attrName, VmString &out);
    const char *getChildAttrValue(const char *path, const char *attrName);
    const char *childAttrValue(const char *path, const char *attrName);
    ///@}
    ///@{
    /// The decoded content of the node at the path; false when there is none. GetChildContentSb
    /// appends it to the builder's text.
    bool GetChildContent(const char *path, VmString &out);
    bool GetChildContentSb(const char *path, VmStringBuilder &sb);
    const char *getChildContent(const char *path);
    const char *childContent(const char *path);
    ///@}
    ///@{
    /// The decoded content of the child at index (from 0); false when there is none.
    bool GetChildContentByIndex(int index, VmString &out);
    const char *getChildContentByIndex(int index);
    const char *childContentByIndex(int index);
    ///@}
    ///@{
    /// The tag of the child at index (from 0); false, with an empty text, when there is none.
    /// GetChildTag and GetChildTagByIndex are the same.
    bool GetChildTag(int index, VmString &out);
    const char *getChildTag(int index);
    const char *childTag(int index);
    bool GetChildTagByIndex(int index, VmString &out);
    const char *getChildTagByIndex(int index);
    const char *childTagByIndex(int index);
    ///@}
    ///@{
    /// The contents of every element of the subtree with the tag (empty or "*": every element),
    /// breadth first from this node, joined by single spaces with white-space runs collapsed.
    /// skipTags: "|"-separated tags whose descendants are not visited (empty: none).
    bool AccumulateTagContent(const char *tag, const char *skipTags, VmString &out);
    const char *accumulateTagContent(const char *tag, const char *skipTags);
    ///@}
    ///@{
    /// The decoded content of the first element with the tag in a breadth-first search of the
    /// subtree, this node included; false when none.
    bool TagContent(const char *tag, VmString &out);
    const char *tagContent(const char *tag);
    ///@}

    // ---------------- Path language ----------------
    ///@{
    /// The path of the class notes with a final return step: "*" the content, "(name)" an
    /// attribute's value, "$" moves this handle to the node reached (empty result), e.g.
    /// "order[i]|customer|*" or "sequence|/A/contextSpecific,tag,3|$". An empty path: true, empty.
    /// False when a step finds nothing, the attribute is missing, or the return step is another
    /// text (a path of one plain tag is such an error).
    bool VelmoraPath(const char *path, VmString &out);
    const char *velmoraPath(const char *path);
    ///@}
    ///@{
    /// Sets the content (UpdateAt) or attribute attrName (UpdateAttrAt, the attribute moving to
    /// the end) of the node at the path; autoCreate makes the missing elements of plain tag and
    /// tag[n] steps (kept even when a later step fails). False when the path reaches no node.
    /// LastMethodSuccess untouched.
    bool UpdateAt(const char *path, bool autoCreate, const char *content);
    bool UpdateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue);
    ///@}
    /// The number of children of the node at the path (an empty path: this node); -1 when the
    /// path finds nothing.
    int NumChildrenAt(const char *path);

    // ---------------- Encoded and binary content ----------------
    ///@{
    /// The content becomes the bytes as one RFC 2047 encoded word, Q or B encoding, with the
    /// charset named in the word (the bytes are not converted; an empty charset gives "utf-8").
    bool QEncodeContent(const char *charset, VmByteData &data);
    bool BEncodeContent(const char *charset, VmByteData &data);
    ///@}
    /// Decodes RFC 2047 encoded words in the content (or gives the text as it is) and appends the
    /// bytes to out.
    bool DecodeContent(VmByteData &out);
    ///@{
    /// Obfuscation, not protection: AES-128-CBC with a zero IV, the key the MD5 of the password,
    /// no salt, iteration count or integrity check; the content becomes base64. Use a real
    /// encryption scheme for secrets. A wrong password usually fails the padding check; it is not
    /// guaranteed to.
    bool EncryptContent(const char *password);
    bool DecryptContent(const char *password);
    ///@}
    ///@{
    /// The content becomes base64 of the bytes, deflated first (raw deflate) when zip and then
    /// encrypted as EncryptContent does when encrypt. The Get... and Save... forms reverse it with
    /// the same flags; inflation stops at a process-wide limit (256 MiB by default).
    /// SetBinaryContent2 takes the caller's numBytes bytes at data (read in place, not copied;
    /// false for a count past 32 bits or null data with a count; LastMethodSuccess not touched);
    /// SetBinaryContentFromFile reads the file's bytes.
    bool SetBinaryContent(VmByteData &data, bool zip, bool encrypt, const char *password);
    bool SetBinaryContent2(const void *data, unsigned long numBytes, bool zip, bool encrypt, const char *password);
    bool SetBinaryContentFromFile(const char *path, bool zip, bool encrypt, const char *password);
    ///@}
    ///@{
    /// Decodes content made by SetBinaryContent (give the same flags and password): GetBinaryContent
    /// replaces out's bytes, SaveBinaryContent writes them to the file, replacing it.
    bool GetBinaryContent(bool unzip, bool decrypt, const char *password, VmByteData &out);
    bool SaveBinaryContent(const char *path, bool unzip, bool decrypt, const char *password);
    ///@}
    ///@{
    /// ZipContent and ZipTree compress, UnzipContent and UnzipTree restore: ZipContent deflates the
    /// content into base64 CDATA content; ZipTree does the same with the XML of this node's subtree
    /// and removes the children. The Unzip forms restore them.
    bool ZipContent();
    bool UnzipContent();
    bool ZipTree();
    bool UnzipTree();
    ///@}

private:
    struct NoImpl {};
    /// A handle without implementation object, for the results of the handle methods.
    explicit VmXml(NoImpl);

    /// The implementation object when the handle is valid, else null (no side effect).
    velmora::ClsXml *xmlImpl() const;
    /// As xmlImpl, setting LastMethodSuccess to false first when valid.
    velmora::ClsXml *beginXml();
    /// The implementation object of an argument handle (null when it has none).
    static velmora::ClsXml *argImpl(VmXml *other);
    /// A new handle on r (taking over its reference; released when no handle can be made),
    /// with this handle's Utf8 flag; sets LastMethodSuccess to true. Null for a null r.
    VmXml *wrapResult(velmora::ClsXml *r);
    /// The text of a ring string for a lower-case form: s's text when ok, else null.
    const char *ringText(bool ok, VmString *s);
};
