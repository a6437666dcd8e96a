#pragma once

#include "api/VmMultiByteBase.h"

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
 * A VmXml stands on one element of an XML document. It owns one reference to an
 * implementation object velmora::ClsXml and forwards each call to the ClsXml method of the
 * same name. Several handles may stand on nodes of one document (every method that returns a
 * VmXml* gives a new, independent handle on the same document); the document lives while any
 * of them stands on it. The caller owns and deletes every VmXml* returned.
 *
 * Text arguments are read as UTF-8 when the Utf8 flag is true, else in the ANSI code page.
 * Only this char-string class exists (no wide or UTF-16 variant).
 *
 * LastMethodSuccess, by the kind of member:
 *   plain properties (Cdata, I, NumChildren, ...)   untouched;
 *   text properties (Content, Tag, ...)             untouched;
 *   status methods (LoadXml, FirstChild2, ...)      the method's result;
 *   actions without result (NewChild2, Sort..., ...) true after any valid call, whatever the
 *                                                   object did; false when an object
 *                                                   argument has no implementation object;
 *   readers (HasAttribute, GetAttrValueInt, UpdateAt, SetBinaryContent2, ...)  untouched;
 *   output-string methods (GetXml, GetAttrValue, ...)  the method's result (false, without a
 *                                                   call, when the output string has no text);
 *   methods returning a handle                     true exactly when a handle is returned;
 *   methods with a handle argument                 the result; false, without a call, when
 *                                                   the argument has no implementation object.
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
    /// On a new one-element document "unnamed" (no implementation object when memory ran out).
    VmXml();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmXml() override;
    /// A handle without implementation object: every call on it fails or does nothing.
    VmXml(const VmXml &other);
    /// Does nothing.
    VmXml &operator=(const VmXml &other);

    /// A new heap handle (caller deletes it), or null when memory runs out.
    static VmXml *createNew();
    /// Installs impl (a velmora::ClsXml, whose reference the handle takes over), releasing the
    /// one held; nothing for null or the object already held.
    void inject(void *impl);

    // ---------------- Properties ----------------
    // True when the node's content is written as a CDATA section.
    ///@{
    bool get_Cdata();
    void put_Cdata(bool b);
    ///@}
    ///@{
    void get_Content(VmString &out);
    const char *content();
    void put_Content(const char *text);
    ///@}
    ///@{
    int get_ContentInt();
    void put_ContentInt(int v);
    ///@}
    ///@{
    void get_DocType(VmString &out);
    const char *docType();
    void put_DocType(const char *text);
    ///@}
    ///@{
    /// Document-wide output settings. EmitBom (false by default) writes a byte-order mark in
    /// SaveXml and GetXmlBd; EmitCompact (false by default) writes without indentation and line
    /// breaks; EmitXmlDecl (true by default, this handle only) writes the <?xml ...?>
    /// declaration.
    bool get_EmitBom();
    void put_EmitBom(bool b);
    ///@}
    ///@{
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    ///@}
    ///@{
    bool get_EmitXmlDecl();
    void put_EmitXmlDecl(bool b);
    ///@}
    ///@{
    /// The standalone="yes" pseudo-attribute of the declaration.
    bool get_Standalone();
    void put_Standalone(bool b);
    ///@}
    ///@{
    /// The declaration's encoding, "utf-8" when none is declared. SaveXml and GetXmlBd convert the
    /// text to it (an unknown name writes UTF-8; characters it cannot hold become character
    /// references); GetXml's text is never converted.
    void get_Encoding(VmString &out);
    const char *encoding();
    void put_Encoding(const char *text);
    ///@}
    ///@{
    /// The index variables of the path language.
    int get_I();
    void put_I(int v);
    ///@}
    ///@{
    int get_J();
    void put_J(int v);
    ///@}
    ///@{
    int get_K();
    void put_K(int v);
    ///@}
    /// True when the node has content and that content reads as base64 (it is not decoded).
    bool get_IsBase64();
    int get_NumAttributes();
    int get_NumChildren();
    /// A number identifying the document this node belongs to, the same for every node in it.
    int get_TreeId();
    ///@{
    /// False by default: SortByTag, SortByContent, SortByAttribute and SortRecordsByContent
    /// compare case-sensitively.
    bool get_SortCaseInsensitive();
    void put_SortCaseInsensitive(bool b);
    ///@}
    ///@{
    void get_Tag(VmString &out);
    const char *tag();
    void put_Tag(const char *text);
    ///@}
    ///@{
    void get_TagNsPrefix(VmString &out);
    const char *tagNsPrefix();
    void put_TagNsPrefix(const char *text);
    ///@}
    ///@{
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
    // LoadXml and LoadXmlFile trim the white space around content (autoTrim true); the ...2 forms
    // let the caller choose. A failed load keeps the document held before. The reader is
    // lenient: it does not validate or check that end tags match, drops comments, and never
    // expands entities declared in a document type declaration or fetches external ones.
    bool LoadXml(const char *xml);
    bool LoadXml2(const char *xml, bool autoTrim);
    bool LoadXmlFile(const char *path);
    bool LoadXmlFile2(const char *path, bool autoTrim);
    bool SaveXml(const char *path);
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    bool DecodeEntities(const char *text, VmString &out);
    const char *decodeEntities(const char *text);
    /// The builder's text loaded as LoadXml2 loads its argument; the bytes parsed as a
    /// document (their declaration or byte-order mark decides the charset).
    bool LoadSb(VmStringBuilder &sb, bool autoTrim);
    bool LoadBd(VmBinData &bd, bool autoTrim);
    /// The XML text appended to the builder; the bytes SaveXml would write appended to the
    /// binary data object.
    bool GetXmlSb(VmStringBuilder &sb);
    bool GetXmlBd(VmBinData &bd);

    // ---------------- Navigation: moving this handle ----------------
    bool FirstChild2();
    bool LastChild2();
    bool NextSibling2();
    bool PreviousSibling2();
    bool GetParent2();
    bool GetChild2(int index);
    /// A path argument of the navigation, query and editing methods is a tag, or several steps
    /// separated by "|" ("a|b|c", "item[2]", "item[i]" with the I index, "..", "/T/tag" for the
    /// first descendant with the tag, "/C/tag,pattern", "/A/tag,attr,pattern"). Patterns match
    /// with "*" as a wildcard.
    bool FindChild2(const char *path);
    bool GetNthChildWithTag2(const char *tag, int n);
    void GetRoot2();
    /// One step of a depth-first walk below the node where the walk began; the walk's
    /// position lives in the builder's text (start with an empty builder). False, with the
    /// handle back where the walk began, when the walk is over. LastMethodSuccess untouched.
    bool NextInTraversal2(VmStringBuilder &state);

    // ---------------- Navigation: new handles (caller deletes; null when none) ----------
    VmXml *GetSelf();
    VmXml *FirstChild();
    VmXml *LastChild();
    VmXml *NextSibling();
    VmXml *PreviousSibling();
    VmXml *GetParent();
    VmXml *GetRoot();
    VmXml *GetChild(int index);
    VmXml *FindChild(const char *path);
    VmXml *FindNextRecord(const char *path, const char *pattern);
    VmXml *GetChildExact(const char *tag, const char *content);
    VmXml *GetChildWithAttr(const char *path, const char *attrName, const char *attrValue);
    VmXml *GetChildWithContent(const char *content);
    VmXml *GetChildWithTag(const char *path);
    VmXml *GetNthChildWithTag(const char *path, int n);

    // ---------------- Search (after: the handle to continue after, or null) -------------
    // Searches walk the subtree breadth first from this node (this node first); with after, the
    // nodes up to and including after are passed over. Tags may be "*:name" for any namespace
    // prefix; patterns match with "*" as a wildcard, case-sensitively.
    VmXml *SearchAllForContent(VmXml *after, const char *pattern);
    VmXml *SearchForAttribute(VmXml *after, const char *tag, const char *attrName, const char *pattern);
    VmXml *SearchForContent(VmXml *after, const char *tag, const char *pattern);
    VmXml *SearchForTag(VmXml *after, const char *tag);
    bool SearchAllForContent2(VmXml *after, const char *pattern);
    bool SearchForAttribute2(VmXml *after, const char *tag, const char *attrName, const char *pattern);
    bool SearchForContent2(VmXml *after, const char *tag, const char *pattern);
    bool SearchForTag2(VmXml *after, const char *tag);

    // ---------------- Editing ----------------
    bool AddAttribute(const char *name, const char *value);
    bool AddAttributeInt(const char *name, int value);
    bool AppendToContent(const char *text);
    bool RemoveAllAttributes();
    bool RemoveAttribute(const char *name);
    bool UpdateAttribute(const char *name, const char *value);
    bool UpdateAttributeInt(const char *name, int value);
    void Clear();
    void AddToContent(int amount);
    void AddOrUpdateAttribute(const char *name, const char *value);
    void AddOrUpdateAttributeI(const char *name, int value);
    void AddStyleSheet(const char *text);
    void AddToAttribute(const char *name, int amount);
    void AddToChildContent(const char *tag, int amount);
    void NewChild2(const char *tag, const char *content);
    void NewChildInt2(const char *tag, int value);
    void RemoveAllChildren();
    void RemoveChild(const char *path);
    void RemoveChildByIndex(int index);
    void RemoveChildWithContent(const char *content);
    void RemoveFromTree();
    /// Directives, any case and separators: "ContentTrimEnds", "ContentTrimInside", "RemoveCtrl",
    /// "AttrTrimEnds", "AttrTrimInside", "LowercaseAttrs", "LowercaseTags"; applied to the whole
    /// subtree.
    void Scrub(const char *directives);
    void UpdateChildContent(const char *path, const char *content);
    void UpdateChildContentInt(const char *path, int value);
    /// PruneAttribute and PruneTag remove the attribute or the elements (with their subtrees)
    /// everywhere below this node and answer how many were removed.
    int PruneAttribute(const char *name);
    int PruneTag(const char *tag);
    /// Removes the <?xml-stylesheet?> instructions holding attrName="attrValue" (an empty name or
    /// value matches any) and answers how many.
    int RemoveStyleSheet(const char *attrName, const char *attrValue);
    VmXml *ExtractChildByIndex(int index);
    VmXml *ExtractChildByName(const char *path, const char *attrName, const char *attrValue);
    VmXml *FindOrAddNewChild(const char *path);
    VmXml *NewChild(const char *tag, const char *content);
    VmXml *NewChildAfter(int index, const char *tag, const char *content);
    VmXml *NewChildBefore(int index, const char *tag, const char *content);
    /// Moves other's node with its subtree below this node (last / before or after index).
    bool AddChildTree(VmXml &other);
    void InsertChildTreeAfter(int index, VmXml &other);
    void InsertChildTreeBefore(int index, VmXml &other);
    /// Copy gives this node other's tag, content and attributes (not its children); CopyRef
    /// makes this handle stand on other's node.
    void Copy(VmXml &other);
    void CopyRef(VmXml &other);
    bool SwapNode(VmXml &other);
    bool SwapTree(VmXml &other);

    // ---------------- Sorting ----------------
    void SortByContent(bool ascending);
    void SortByTag(bool ascending);
    void SortByAttribute(const char *attrName, bool ascending);
    /// Note the flag: true orders descending (the reverse of the other sorts).
    void SortByAttributeInt(const char *attrName, bool descending);
    void SortRecordsByAttribute(const char *sortTag, const char *attrName, bool ascending);
    void SortRecordsByContent(const char *sortTag, bool ascending);
    void SortRecordsByContentInt(const char *sortTag, bool ascending);

    // ---------------- Queries (readers) ----------------
    bool HasAttribute(const char *name);
    bool HasAttrWithValue(const char *name, const char *value);
    bool HasChildWithContent(const char *content);
    bool HasChildWithTag(const char *path);
    bool HasChildWithTagAndContent(const char *path, const char *content);
    bool ContentMatches(const char *pattern, bool caseSensitive);
    bool ChildContentMatches(const char *path, const char *pattern, bool caseSensitive);
    bool TagEquals(const char *tag);
    bool TagNsEquals(const char *prefix);
    bool TagUnpEquals(const char *name);
    /// GetChildBoolValue: "true" or "false" in any case, else whether the number is not 0; false
    /// for a missing child. TagIndex: the position of the node at the path among its siblings, -1
    /// when there is none.
    bool GetChildBoolValue(const char *path);
    int GetAttributeValueInt(int index);
    int GetAttrValueInt(const char *name);
    int NumChildrenHavingTag(const char *path);
    int TagIndex(const char *path);
    int GetChildIntValue(const char *path);

    // ---------------- Queries (output strings) ----------------
    bool GetAttributeName(int index, VmString &out);
    const char *getAttributeName(int index);
    const char *attributeName(int index);
    bool GetAttributeValue(int index, VmString &out);
    const char *getAttributeValue(int index);
    const char *attributeValue(int index);
    bool GetAttrValue(const char *name, VmString &out);
    const char *getAttrValue(const char *name);
    const char *attrValue(const char *name);
    bool GetChildAttrValue(const char *path, const char *attrName, VmString &out);
    const char *getChildAttrValue(const char *path, const char *attrName);
    const char *childAttrValue(const char *path, const char *attrName);
    bool GetChildContent(const char *path, VmString &out);
    /// The content at the path appended to the builder's text.
    bool GetChildContentSb(const char *path, VmStringBuilder &sb);
    const char *getChildContent(const char *path);
    const char *childContent(const char *path);
    bool GetChildContentByIndex(int index, VmString &out);
    const char *getChildContentByIndex(int index);
    const char *childContentByIndex(int index);
    bool GetChildTag(int index, VmString &out);
    const char *getChildTag(int index);
    const char *childTag(int index);
    bool GetChildTagByIndex(int index, VmString &out);
    const char *getChildTagByIndex(int index);
    const char *childTagByIndex(int index);
    bool AccumulateTagContent(const char *tag, const char *skipTags, VmString &out);
    const char *accumulateTagContent(const char *tag, const char *skipTags);
    bool TagContent(const char *tag, VmString &out);
    const char *tagContent(const char *tag);

    // ---------------- Path language ----------------
    // The path language with a final return step: "*" the content, "(name)" an attribute's value,
    // "$" moves this handle to the node reached. UpdateAt and UpdateAttrAt with autoCreate make the
    // missing elements of plain tag steps. NumChildrenAt answers -1 when the path finds nothing.
    bool VelmoraPath(const char *path, VmString &out);
    const char *velmoraPath(const char *path);
    bool UpdateAt(const char *path, bool autoCreate, const char *content);
    bool UpdateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue);
    int NumChildrenAt(const char *path);

    // ---------------- Encoded and binary content ----------------
    // The bytes as one RFC 2047 encoded word (Q or B encoding, charset named in the word; an empty
    // charset gives "utf-8" for Q). DecodeContent decodes such words, or gives the text as it is.
    bool QEncodeContent(const char *charset, VmByteData &data);
    bool BEncodeContent(const char *charset, VmByteData &data);
    /// Appends the decoded bytes to out.
    bool DecodeContent(VmByteData &out);
    /// Obfuscation, not protection: AES-128-CBC with a zero IV, the key the MD5 of the password,
    /// no salt, iteration count or integrity check. Use a real encryption scheme for secrets.
    /// A wrong password usually fails the padding check; it is not guaranteed to.
    bool EncryptContent(const char *password);
    bool DecryptContent(const char *password);
    /// The content becomes base64 of the bytes, deflated first (raw deflate) when zip and then
    /// encrypted as EncryptContent does when encrypt. The Get... and Save... forms reverse it with
    /// the same flags; inflation stops at a process-wide limit (256 MiB by default).
    bool SetBinaryContent(VmByteData &data, bool zip, bool encrypt, const char *password);
    /// The caller's numBytes bytes at data (read in place, not copied); false for a count
    /// past 32 bits or null data with a count. LastMethodSuccess is not touched.
    bool SetBinaryContent2(const void *data, unsigned long numBytes, bool zip, bool encrypt, const char *password);
    bool SetBinaryContentFromFile(const char *path, bool zip, bool encrypt, const char *password);
    /// Replaces out's bytes with the decoded content.
    bool GetBinaryContent(bool unzip, bool decrypt, const char *password, VmByteData &out);
    bool SaveBinaryContent(const char *path, bool unzip, bool decrypt, const char *password);
    /// ZipContent deflates the content into base64 CDATA content; ZipTree does the same with
    /// the XML of this node's subtree and removes the children. The Unzip forms restore them.
    bool ZipContent();
    bool UnzipContent();
    bool ZipTree();
    bool UnzipTree();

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
