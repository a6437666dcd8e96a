// ClsZipEntry: the implementation object behind VmZipEntry. It names its entry by id inside
// the shared entry list of the zip object that made it and looks it up again on every call
// (position hint first), so it stays safe after the archive changed: a removed entry, or an
// emptied list, is simply "gone" (getters answer 0, false or leave their output, methods fail).
//
// Reading members: the properties, Inflate (into bytes), UnzipToString (text in a charset,
// with optional line-ending conversion), Copy / CopyToBase64 / CopyToHex (the stored bytes),
// Extract / ExtractInto (below a directory, with every check of the archive extraction),
// NextEntry / NextMatchingEntry.
#pragma once

#include <cstdint>

#include "api/ClsBase.h"

namespace velmora {

class ClsBinData;
class ClsDateTime;
class ClsStream;
class ClsStringBuilder;
class DataBuffer;
class ProgressEvent;
class ProgressMonitor;
class StringBuffer;
class VelmoraSysTime;
class XString;
class ZipEntryBase;
class ZipSystem;
class _vmOutput;

class ClsZipEntry : public ClsBase {
public:
    ClsZipEntry();
    ~ClsZipEntry() override;
    static ClsZipEntry *createNewCls();
    // An entry object for the entry with the id (position as the first place to look); the
    // list's parked spare when it has one (ZipSystem::parkSpareEntry), else a new object.
    // Either way the object is as new, with one reference, the caller's.
    static ClsZipEntry *createNewZipEntry(ZipSystem *zs, uint32_t entryId, unsigned position);
    // The release of a handle's reference: an object still as its list handed it out (no
    // other reference, nothing logged or set: see isAsHandedOut) is parked in the list as its
    // spare; otherwise, or when the list has a spare already, the reference is released as
    // deleteSelf does. The caller must not touch the object afterwards either way.
    void releaseFromHandle();

    // ---- properties ----
    bool get_FileName(XString &out);
    void put_FileName(XString &name);
    bool get_FileNameHex(XString &out);
    bool get_Comment(XString &out);
    void put_Comment(XString &text);
    long long get_CompressedLength64();
    int get_CompressedLength();
    void get_CompressedLengthStr(XString &out);
    long long get_UncompressedLength64();
    int get_UncompressedLength();
    void get_UncompressedLengthStr(XString &out);
    int get_CompressionLevel();
    void put_CompressionLevel(int level);
    int get_CompressionMethod();
    void put_CompressionMethod(int m);
    int get_Crc();
    int get_EncryptionKeyLen();
    bool get_IsAesEncrypted();
    bool get_IsDirectory();
    int get_EntryID();
    int get_EntryType();
    bool get_TextFlag();
    void put_TextFlag(bool b);
    bool get_FileDateTime(VelmoraSysTime &out);
    void put_FileDateTime(VelmoraSysTime &t);
    bool get_FileDateTimeStr(XString &out);

    // ---- methods ----
    bool Inflate(DataBuffer &out, ProgressEvent *pev);
    bool UnzipToString(int lineEndingMode, XString &charset, XString &out, ProgressEvent *pev);
    bool UnzipToSb(int lineEndingMode, XString &charset, XString &sbText, ProgressEvent *pev);
    // Appends the content to the buffer (the byte container's form).
    bool UnzipToBd(DataBuffer &out, ProgressEvent *pev);
    bool UnzipToBinData(ClsBinData &bd, ProgressEvent *pev);
    bool UnzipToStringBuilder(int lineEndingMode, XString &charset, ClsStringBuilder &sb, ProgressEvent *pev);
    // Writes the content into the stream (output driven from this side), then finishes it.
    bool UnzipToStream(ClsStream &stream, ProgressEvent *pev);
    bool Extract(XString &dir, ProgressEvent *pev);
    bool ExtractInto(XString &dir, ProgressEvent *pev);
    bool Copy(DataBuffer &out);
    bool CopyToBase64(XString &out);
    bool CopyToHex(XString &out);
    // Content replacement: the entry becomes an in-memory data entry that keeps its id, name,
    // comment and date, so every entry object that refers to it keeps working.
    bool ReplaceData(DataBuffer &data);
    bool ReplaceString(XString &text, XString &charset);
    bool AppendData(DataBuffer &data);
    bool AppendString(XString &text, XString &charset);
    // A new date object with the entry's date and time; null when the entry is gone.
    ClsDateTime *GetDt();
    void SetDt(ClsDateTime &dt);
    ClsZipEntry *NextEntry();
    ClsZipEntry *NextMatchingEntry(XString &pattern);

    // The extraction of ExtractOne and of Extract / ExtractInto.
    bool extract(bool into, XString &dir, ProgressMonitor *pm, LogBase &log);
    // The content through an output (the log's verbose flag passed on).
    bool inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log);
    ZipEntryBase *lookupEntry();
    uint32_t getEntryIdHeld() const { return m_entryId; }

private:
    // Whether the object is in the state createNewZipEntry hands out (the bindings aside):
    // one reference, the validity magic, the ClsBase defaults and a logger as constructed.
    bool isAsHandedOut() const;

    bool unzipText(const char *ctxName, int lineEndingMode, XString &charset, XString &out, bool replace,
                   ProgressEvent *pev);
    bool copyStored(const char *ctxName, DataBuffer &out);
    // Replaces the entry's content with the bytes (taken over).
    bool replaceWith(ZipEntryBase &e, DataBuffer &bytes);
    // The current content, then more appended, as the new content.
    bool appendBytes(ZipEntryBase &e, const unsigned char *p, unsigned n);
    static bool textToBytes(XString &text, XString &charset, DataBuffer &out, LogBase &log);

    ZipSystem *m_zipSystem;
    uint32_t m_entryId;
    unsigned m_positionHint;
};

} // namespace velmora
