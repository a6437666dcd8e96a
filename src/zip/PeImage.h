// ExeImage: a Windows executable (PE32 or PE32+) mapped read-only, its resource section as an
// editable ExeResource tree, and the writing of the image to a new file with the section
// rebuilt. Nothing is ever written into the loaded file.
//
// Loading checks the "MZ" and "PE\0\0" signatures and the optional header's magic (0x10B for
// PE32, 0x20B for PE32+, whose data directories start at 96 and 112 bytes), and bounds-checks
// the section table and every RVA against the file.
//
// Writing keeps every section before the resource section in place, gives the resource
// section its new size, moves a base-relocation section that follows it (updating data
// directory 5) and refuses an image with any other section after it, since such a section
// would move without the fix-ups of the code that refers to it. Data directory 2 and the size
// of image describe the new section; the security directory (4) is cleared because a
// signature no longer matches the changed image. The output is written to a temporary file in
// the target's directory and renamed over the target, so a failed write leaves it unchanged.
//
// Not locked: an image belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "zip/PeResource.h"

namespace velmora {

class LogBase;
class XString;

class ExeImage : public PeRvaMap {
public:
    ~ExeImage() override;

    // A new image, or null with the reason logged.
    static ExeImage *loadUtf8(const char *path, LogBase &log);
    // From bytes in memory (copied); for the fuzz target and tests.
    static ExeImage *loadMemory(const unsigned char *data, unsigned n, LogBase &log);
    // The running program's own file.
    static ExeImage *loadThisImage(LogBase &log, StringBuffer &path);

    bool isPe32Plus() const { return m_pe32Plus; }
    int numSections() const { return (int)m_numSections; }
    ExeResource *resources() { return m_root; }

    // Serializes the image with the rebuilt resource section.
    bool writeImage(DataBuffer &out, LogBase &log);
    // Writes through a temporary file in the same directory, renamed over path on success.
    bool writeImageUtf8(const char *path, LogBase &log);

    bool addNamedResource(const char *name, const unsigned char *bytes, unsigned length, LogBase *log);
    bool addNamedResourceUtf8(const char *name, const char *filePath, LogBase *log);
    // Records a password and key length with the file-backed resource; the file's bytes are
    // stored as they are (the caller encrypts the file).
    void addEncryptedNamedResourceUtf8(const char *name, const char *filePath, const char *password, int keyLength,
                                       LogBase *log);
    void removeNamedResource(const char *name);

    // Dialogs: the ID entries of the first DIALOG type directory. GetDialog appends the first
    // language's template read as UTF-16 without its last code unit.
    int get_NumDialogs() const;
    bool GetDialog(int index, XString &text) const;
    // Dialog templates are not edited: true when the image has a resource tree.
    bool ReplaceDialog(int index, XString &text);
    bool ReplaceDialogById(int id, XString &text);
    bool getNamedResourceData(const char *name, const unsigned char *&data, unsigned &size);

    // The tree's icon operations (ExeIcons), with the tree's validity checked around them.
    bool replaceIconUtf8(const char *icoPath, int groupIndex, LogBase &log);
    bool extractIcons(std::vector<DataBuffer> &out);

    uint32_t getDirEntryRVA(int i) const;
    uint32_t getDirEntrySize(int i) const;

    const unsigned char *mapRva(uint32_t rva, uint32_t len) const override;

private:
    ExeImage();
    bool parse(LogBase &log);
    uint32_t rd32(uint64_t off) const;
    uint16_t rd16(uint64_t off) const;
    uint64_t sectionHeaderOff(int i) const { return m_sectionsOff + 40ULL * i; }

    const unsigned char *m_base;  // the mapped file (or m_mem)
    uint64_t m_size;
    void *m_map;
    DataBuffer m_mem;
    bool m_pe32Plus;
    uint32_t m_ntOff;
    uint32_t m_optOff;
    uint32_t m_optSize;
    uint32_t m_dirOff;   // file offset of data directory 0
    uint32_t m_numDirs;
    uint32_t m_numSections;
    uint64_t m_sectionsOff;
    int m_rsrcIndex;
    ExeResource *m_root;

    ExeImage(const ExeImage &) = delete;
    ExeImage &operator=(const ExeImage &) = delete;
};

} // namespace velmora
