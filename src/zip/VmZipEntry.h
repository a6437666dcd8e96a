#pragma once

#include <cstdint>

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBaseProgress;
class VmBinData;
class VmByteData;
class VmDateTime;
class VmStream;
class VmString;
class VmStringBuilder;
class VmTask;

/**
 * VmZipEntry: the public handle of one entry of an archive held by a VmZip
 * (and by it kept alive), char text only (UTF-8 or ANSI by the Utf8 flag). It names its entry
 * by id, so it stays safe after the archive changed: a vanished entry answers 0, false or
 * null. That holds one step at a time: the archive must not be changed (re-opened, reset
 * with NewZip, closed, an entry deleted or the VmZip deleted) while a member of one of its
 * entry handles runs on another thread. Entry handles of one archive, also two on the same
 * entry, may be read on several threads at once while nothing changes the archive. Its
 * progress object is a plain VmBaseProgress.
 *
 * Properties leave LastMethodSuccess alone; the methods set it to their result, and the
 * methods returning a handle set it true exactly when they return one. The lower-case forms
 * return text from the handle's ring of result strings (null when the method fails).
 *
 * @code
 * #include <cstdio>
 * #include <velmora/zip/VmZip.h>
 * #include <velmora/zip/VmZipEntry.h>
 *
 * VmZip zip;
 * if (zip.OpenZip("archive.zip")) {
 *     for (VmZipEntry *e = zip.FirstEntry(); e; ) {
 *         std::printf("%s %lld bytes\n", e->fileName(), e->get_UncompressedLength64());
 *         VmZipEntry *next = e->NextEntry();   // each handle is the caller's to delete
 *         delete e;
 *         e = next;
 *     }
 * }
 * @endcode
 */
class VmZipEntry : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmZipEntry();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmZipEntry(const VmZipEntry &);
    VmZipEntry &operator=(const VmZipEntry &);
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmZipEntry() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmZipEntry *createNew();
    /// Adopts a velmora::ClsZipEntry (one reference taken over), releasing the object held.
    void inject(void *impl);
    /// @cond internal
    /// A handle around a velmora::ClsZipEntry (one reference taken over), made without an
    /// object of its own first, as the archive's lookups return them. Null, the reference
    /// left with the caller, when memory ran out or impl is null.
    static VmZipEntry *createAround(void *impl);
    /// @endcond

    ///@{
    /// The callback object of the entry's extraction calls (not owned; null: none).
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    ///@{
    /// The entry's path inside the archive, "\" turned into "/" and the characters <>?*| left
    /// out; a name set here takes precedence over the name stored in the archive. FileNameHex is
    /// the bytes of the name in hexadecimal.
    void get_FileName(VmString &out);
    const char *fileName();
    void put_FileName(const char *name);
    void get_FileNameHex(VmString &out);
    const char *fileNameHex();
    ///@}
    ///@{
    /// The entry's comment (empty by default); a new comment is written at the next write of the archive.
    void get_Comment(VmString &out);
    const char *comment();
    void put_Comment(const char *text);
    ///@}
    ///@{
    /// The entry's compressed and uncompressed sizes in bytes. The 32-bit lengths answer -1 for a size that does not
    /// fit a signed 32-bit int (2 GiB and more), never a wrong size; get_CompressedLength64 and
    /// get_UncompressedLength64 (and the ...Str forms) give every size whole.
    int get_CompressedLength();
    long long get_CompressedLength64();
    void get_CompressedLengthStr(VmString &out);
    const char *compressedLengthStr();
    int get_UncompressedLength();
    long long get_UncompressedLength64();
    void get_UncompressedLengthStr(VmString &out);
    const char *uncompressedLengthStr();
    ///@}
    ///@{
    /// CompressionMethod and CompressionLevel: how the entry is compressed. Methods: 0 stored, 8 deflate, 9 deflate64
    /// (read only), 12 bzip2, 14 LZMA, 98 PPMd; an entry of an opened archive gives the method of its data (also behind
    /// WinZip AES), and a new method or level set on it recompresses it when the archive is written. A level of 0 or
    /// less stores the entry; an opened entry answers level 6 when compressed, 0 when stored.
    int get_CompressionLevel();
    void put_CompressionLevel(int level);
    int get_CompressionMethod();
    void put_CompressionMethod(int method);
    ///@}
    /// The entry's CRC-32 as the archive records it (for a new entry, as far as it is known yet).
    int get_Crc();
    /// 128, 192 or 256 for a WinZip AES entry of an opened archive, else 0.
    int get_EncryptionKeyLen();
    /// True for a WinZip AES entry of an opened archive.
    bool get_IsAesEncrypted();
    /// True for a directory entry.
    bool get_IsDirectory();
    /// The entry's id within its archive object (unique while the object lives).
    int get_EntryID();
    /// 0 an entry of an opened archive, 1 a file on disk, 2 data in memory, 3 an empty entry,
    /// 4 a directory entry made by the object.
    int get_EntryType();
    ///@{
    /// The "text file" bit of the entry's internal attributes; false by default for new entries.
    bool get_TextFlag();
    void put_TextFlag(bool b);
    ///@}
    ///@{
    /// Local time.
    void get_FileDateTime(velmora::SYSTEMTIME &out);
    void put_FileDateTime(velmora::SYSTEMTIME &in);
    ///@}
    ///@{
    /// The entry's time as RFC 822 text in UTC.
    void get_FileDateTimeStr(VmString &out);
    const char *fileDateTimeStr();
    ///@}

    /// The entry's uncompressed content (decrypted with the archive's password where needed), replacing out's
    /// bytes.
    bool Inflate(VmByteData &out);
    ///@{
    /// lineEndingMode: 0 leaves line endings as they are, 1 converts them to LF, 2 to CRLF. The
    /// bytes are read in the named charset (empty: UTF-8).
    bool UnzipToString(int lineEndingMode, const char *charset, VmString &out);
    const char *unzipToString(int lineEndingMode, const char *charset);
    bool UnzipToSb(int lineEndingMode, const char *charset, VmStringBuilder &sb);
    ///@}
    ///@{
    /// The uncompressed content appended to bd, or written into the stream.
    bool UnzipToBd(VmBinData &bd);
    bool UnzipToStream(VmStream &stream);
    ///@}
    ///@{
    /// Extract writes the entry below dirPath with its stored directories, ExtractInto directly into
    /// dirPath; both refuse names that would leave dirPath and never follow a symbolic link
    /// on the way. A directory entry whose name resolves to dirPath itself ("./", as tar-style
    /// tools store the packed directory) writes nothing and answers true; a file entry of such
    /// a name is refused. Only entries of an opened archive (EntryType 0) and in-memory data
    /// (2) can be extracted.
    bool Extract(const char *dirPath);
    bool ExtractInto(const char *dirPath);
    ///@}
    ///@{
    /// The entry's stored bytes as they are in the archive (still compressed and encrypted);
    /// only for an entry of an opened archive.
    bool Copy(VmByteData &out);
    bool CopyToBase64(VmString &out);
    const char *copyToBase64();
    bool CopyToHex(VmString &out);
    const char *copyToHex();
    ///@}
    ///@{
    /// ReplaceData, ReplaceString, AppendData and AppendString replace or extend the entry's content: the
    /// entry becomes an in-memory entry of the same name with the new content (written at the next write
    /// of the archive); the Append forms add to it.
    /// The text is stored in the named charset.
    bool ReplaceData(VmByteData &data);
    bool ReplaceString(const char *text, const char *charset);
    bool AppendData(VmByteData &data);
    bool AppendString(const char *text, const char *charset);
    ///@}
    /// A new date object (the caller deletes it); null when the entry is gone.
    VmDateTime *GetDt();
    /// Sets the entry's date and time; LastMethodSuccess true, false when dt has no object.
    void SetDt(VmDateTime &dt);
    /// A new handle of the next entry of the archive (the caller deletes it), or null after the last.
    VmZipEntry *NextEntry();
    /// The next entry whose name matches pattern ("*" wildcards; "\" taken as "/"), or null.
    VmZipEntry *NextMatchingEntry(const char *pattern);

    ///@{
    /// The Async twins: loaded tasks (nothing runs until the task is run; the caller deletes
    /// them); results through the task's getters.
    VmTask *InflateAsync();
    VmTask *UnzipToStringAsync(int lineEndingMode, const char *charset);
    VmTask *UnzipToSbAsync(int lineEndingMode, const char *charset, VmStringBuilder &sb);
    VmTask *UnzipToBdAsync(VmBinData &bd);
    VmTask *UnzipToStreamAsync(VmStream &stream);
    VmTask *ExtractAsync(const char *dirPath);
    VmTask *ExtractIntoAsync(const char *dirPath);
    ///@}
    /// Adopts the entry object of a task made by a VmZipEntry.
    bool LoadTaskCaller(VmTask &task);

private:
    struct NoImpl {};
    explicit VmZipEntry(NoImpl);
};
