// ExeResource: one node of a Windows executable's resource tree (the root, a type directory,
// a name directory or a language leaf), loaded from a resource section, edited in memory and
// serialized into a new section.
//
// Loading checks every offset and size against the section (and every data RVA against the
// image through PeRvaMap), accepts at most three directory levels below the root and refuses
// a directory table that is already on the path from the root (a loop). A bad structure
// fails the load with a reason; it never reads outside the mapped bytes.
//
// The section is laid out in four passes (directory tables, data entries, name strings, data
// aligned to 8) and written for a section virtual address given by the caller, so that
// images on different threads never share it.
//
// Not locked: a tree belongs to the image that holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class ClsXml;
class IconFile;
class LogBase;

// Maps an image RVA range to bytes of the loaded file, or null when it lies outside it.
class PeRvaMap {
public:
    virtual ~PeRvaMap() {}
    virtual const unsigned char *mapRva(uint32_t rva, uint32_t len) const = 0;
};

class ExeResource {
public:
    static constexpr uint32_t kMagic = 0x35AB1278;
    static constexpr int kMaxDepth = 3;
    static constexpr unsigned kMaxNameBytes = 499;

    ExeResource();
    ~ExeResource();

    bool isValid() const { return m_magic == kMagic; }

    // Builds the tree from a resource section (sec, secSize bytes, at virtual address secVa).
    static ExeResource *loadTree(const unsigned char *sec, uint32_t secSize, uint32_t secVa, const PeRvaMap &rva,
                                 LogBase &log);

    // Serializes the tree into a section placed at virtual address secVa.
    bool writeSection(uint32_t secVa, DataBuffer &out, LogBase &log);
    // The size writeSection would produce (file-backed leaves at their current file size).
    uint32_t calcSectionSize();

    bool isDirectory() const { return m_isDir; }
    int level() const { return m_level; }
    uint16_t getID() const { return m_id; }
    bool hasName() const { return m_hasName; }
    const StringBuffer &name() const { return m_name; }
    void getName(StringBuffer &out) const;
    int numNamedEntries() const { return (int)m_named.size(); }
    int numIdEntries() const { return (int)m_ids.size(); }
    ExeResource *getNamedEntry(int i) const { return (i >= 0 && i < (int)m_named.size()) ? m_named[i] : nullptr; }
    ExeResource *getIdEntry(int i) const { return (i >= 0 && i < (int)m_ids.size()) ? m_ids[i] : nullptr; }
    void getRawData(DataBuffer &out) const { out.append(m_data); }
    void replaceRawData(const DataBuffer &data);
    void getResourceType(StringBuffer &out) const;
    // Sets out to the lower-case description of a resource type ID ("unknown" for others).
    static void idToDescrip(int id, StringBuffer &out);
    // Describes this subtree in xml: "dir" elements (nNamed, nId, name or id) and "data"
    // leaves, each with its level; named children first.
    void buildXml(ClsXml &xml) const;
    // Dialog templates are not edited: both accept their arguments and change nothing.
    bool ReplaceDialog(int index, const char *text) const { (void)index, (void)text; return true; }
    bool ReplaceDialogById(int id, const char *text) const { (void)id, (void)text; return true; }
    // A new, unattached name directory (level 2, ID index + 1) holding one language leaf
    // (1033) with a copy of image index of the icon file; null when the image cannot be read.
    static ExeResource *addIcon(int index, const IconFile &ico);

    // ---- building ----
    static ExeResource *newDirectory(int level, uint16_t id, const char *nameUtf8);
    static ExeResource *newLeaf(uint16_t langId, const unsigned char *data, unsigned n);
    void addIdChild(ExeResource *child) { m_ids.push_back(child); }
    void addNamedChild(ExeResource *child) { m_named.push_back(child); }
    // The ID child with that ID, or null.
    ExeResource *findIdChild(uint16_t id) const;
    // Removes (and deletes) the ID children with that ID; the number removed.
    int removeIdChildren(uint16_t id);

    // ---- named RCDATA resources ----
    bool addNamedResource(const char *name, const unsigned char *data, unsigned n);
    bool addNamedResourceFile(const char *name, const char *filePathUtf8);
    // The file-backed form that also records a password and key length with the leaf. The
    // section writer copies the file's bytes as they are (the caller encrypts the file).
    bool addEncryptedNamedResourceFile(const char *name, const char *filePathUtf8, const char *password,
                                       int keyLength);
    int keyLength() const { return m_keyLength; }
    bool hasPassword() const { return m_password.getSize() != 0; }
    // Removes every named node of that name at every level; the number removed.
    int removeNamedResource(const char *name);
    // The data of the first language of the first node named so (exact match).
    bool getNamedResourceData(const char *name, const unsigned char *&data, unsigned &size) const;

    // The first language leaf below this node (this node when it is a leaf).
    ExeResource *firstLeaf();
    // IDs ascending, names case-insensitively, at every level.
    void sort();
    // Every leaf's data; file-backed leaves are read now (a missing file reads as empty).
    bool leafData(DataBuffer &out) const;

private:
    bool loadDir(const unsigned char *sec, uint32_t secSize, uint32_t tableOff, const PeRvaMap &rva,
                 std::vector<uint32_t> &path, LogBase &log);
    bool loadEntry(const unsigned char *sec, uint32_t secSize, uint32_t entryOff, const PeRvaMap &rva,
                   std::vector<uint32_t> &path, LogBase &log);
    void collect(std::vector<ExeResource *> &all);
    uint32_t layout(uint32_t secVa);
    static void deleteAll(std::vector<ExeResource *> &v);

    uint32_t m_magic;
    uint32_t m_dirOff, m_nameOff, m_dataOff, m_entryOff;
    uint32_t m_codePage, m_reserved;
    uint32_t m_characteristics, m_timeStamp;
    uint16_t m_major, m_minor;
    bool m_isDir;
    int m_level;
    uint16_t m_id;
    bool m_hasName;
    StringBuffer m_name;      // UTF-8 (the ANSI code page is 65001)
    DataBuffer m_nameUtf16;   // the name as stored, little-endian UTF-16
    DataBuffer m_data;
    StringBuffer m_filePath;  // file-backed leaf: the data is read when the section is written
    bool m_fromFile;
    StringBuffer m_password;  // recorded with an encrypted file-backed leaf, never written
    int m_keyLength;
    uint32_t m_layoutSize;    // data size used by the last layout
    std::vector<ExeResource *> m_named;
    std::vector<ExeResource *> m_ids;

    ExeResource(const ExeResource &) = delete;
    ExeResource &operator=(const ExeResource &) = delete;
};

} // namespace velmora
