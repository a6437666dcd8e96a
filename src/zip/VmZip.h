#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringArray;
class VmTask;
class VmZipEntry;
class VmZipProgress;

/**
 * VmZip: the public handle of a zip archive, char text only (UTF-8 or ANSI
 * by the Utf8 flag): opening from a file or memory, settings and passwords, entry lookup
 * (handles the caller owns and deletes), password checks, and extraction into a directory.
 * Its progress object is a VmZipProgress.
 *
 * An entry handle (VmZipEntry) stays safe after the archive changed: a vanished entry answers
 * 0, false or null. That holds one step at a time: do not re-open, reset (NewZip), close or
 * delete the archive, nor delete an entry from it, while a member of one of its entry handles
 * runs on another thread. Its entry handles may be read on several threads at once while
 * nothing changes the archive.
 *
 * LastMethodSuccess: the writes (WriteExe, WriteExe2 and WriteExeToMemory too), ExtractExe,
 * GetExeConfigParam, AppendFiles, AppendOneFileOrDir and the opens, AppendZip, DeleteEntry and the Extract forms set it to their
 * result; the entry getters set it true exactly when they return a handle; CloseZip,
 * SetPassword, SetCompressionLevel, SetExeConfigParam and the no-compress extension setters
 * set it true;
 * NewZip, VerifyPassword, IsPasswordProtected, IsNoCompressExtension, the Unzip forms and the
 * properties leave it alone.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/zip/VmZip.h>
 *
 * const char *password = "zip secret";
 * VmZip zip;                                   // make an archive of a directory
 * zip.NewZip("backup.zip");
 * zip.put_Encryption(4);                       // WinZip AES
 * zip.put_EncryptPassword(password);
 * if (!zip.AppendFiles("project", true) || !zip.WriteZipAndClose())
 *     std::printf("%s\n", zip.lastErrorText());
 *
 * VmZip in;                                    // and extract one
 * in.put_DecryptPassword(password);
 * if (in.OpenZip("backup.zip") && in.Unzip("restore") >= 0)
 *     std::printf("restored\n");
 * @endcode
 */
class VmZip : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmZip();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmZip(const VmZip &);
    VmZip &operator=(const VmZip &);
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmZip() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmZip *createNew();
    /// For the library's own use: adopts impl (an implementation object whose reference the
    /// handle takes over).
    void inject(void *impl);

    ///@{
    /// The VmZipProgress callback object (not owned; null: none): per-file events of adding, writing and
    /// extracting, and the abort checks.
    VmZipProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmZipProgress *progress);
    ///@}

    ///@{
    /// Opens an archive from a file or from bytes (OpenFromMemory and OpenFromByteData are the same), replacing
    /// what the object held; its entries can then be listed, extracted, changed and written again. False for a file
    /// that is not a zip archive (LastErrorText says why).
    bool OpenZip(const char *path);
    bool OpenFromMemory(VmByteData &data);
    bool OpenFromByteData(VmByteData &data);
    bool OpenBd(VmBinData &bd);
    ///@}
    ///@{
    /// AddEmbedded, ReplaceEmbedded, AddEmbeddedFromMemory, RemoveEmbedded, OpenEmbedded and OpenMyEmbedded
    /// store, remove or open a zip kept as a named resource of a Windows executable.
    /// Zips kept as named resources of a Windows executable (a PE file): AddEmbedded, ReplaceEmbedded and
    /// AddEmbeddedFromMemory store one into exePath under resourceName, RemoveEmbedded removes it, OpenEmbedded
    /// opens it. OpenMyEmbedded looks in the running program, which on Linux is an ELF file without resources: it
    /// always fails here.
    bool AddEmbedded(const char *exePath, const char *resourceName, const char *zipPath);
    bool ReplaceEmbedded(const char *exePath, const char *resourceName, const char *zipPath);
    bool AddEmbeddedFromMemory(const char *exePath, const char *resourceName, VmByteData &zipBytes);
    bool RemoveEmbedded(const char *exePath, const char *resourceName);
    bool OpenEmbedded(const char *exePath, const char *resourceName);
    bool OpenMyEmbedded(const char *resourceName);
    ///@}
    /// Adds the entries of another archive to this one (written at the next write).
    bool AppendZip(const char *path);
    /// Starts an empty archive that WriteZip writes to path (FileName); nothing is written yet. Settings stay.
    bool NewZip(const char *path);
    /// Drops every entry and closes an opened archive file; FileName, Comment and the settings stay.
    void CloseZip();
    /// Does nothing for a zip handle: the archive is released by CloseZip or when the handle is
    /// destroyed.
    void dispose();

    ///@{
    /// The path WriteZip writes; "unnamed.zip" by default, set by NewZip and OpenZip.
    void get_FileName(VmString &out);
    const char *fileName();
    void put_FileName(const char *path);
    ///@}
    ///@{
    /// The archive comment (empty by default); written at the next write.
    void get_Comment(VmString &out);
    const char *comment();
    void put_Comment(const char *text);
    ///@}
    /// The number of entries, directories included.
    int get_NumEntries();
    /// The number of entries that are not directories.
    int get_FileCount();
    /// Always false: an archive with format errors fails to open instead.
    bool get_HasZipFormatErrors();
    ///@{
    /// The code page of entry names and comments that are not flagged UTF-8 and carry no Unicode path field;
    /// default the process's OEM code page (437). With 437 or 850, a name that is valid UTF-8 and not plain
    /// ASCII is read as UTF-8 (as Info-ZIP's zip on Unix writes names, without the flag), and other names by
    /// their bytes as code page 437, 850, 858 or 1252; any other value (such as 866 or 932) is used as set.
    /// It does not change how names are written: new and rewritten entries get UTF-8 names with the flag.
    int get_OemCodePage();
    void put_OemCodePage(int cp);
    ///@}
    ///@{
    /// The most bytes one extraction writes into files, all entries together (0: no limit;
    /// default 256 GiB). Past it the extraction fails and the partly written file is removed.
    long long get_MaxExtractSize();
    void put_MaxExtractSize(long long n);
    ///@}
    ///@{
    /// How entries written from now on are encrypted: 0 none (the default), 4 WinZip AES (method
    /// 99, read by 7-Zip and WinZip, not by Info-ZIP's unzip). 1 to 3 are legacy kinds that this
    /// library cannot encipher: they are stored and read back, but every write of the archive
    /// (WriteZip, WriteZipAndClose, WriteToMemory and their Async twins) then fails with "This
    /// encryption kind cannot be written; use WinZip AES (4) or password protection." in
    /// LastErrorText, rather than write entries that only look encrypted.
    /// Traditional PKWARE ("ZipCrypto", weak) encryption is PasswordProtect instead, and reads
    /// back here as 0. After OpenZip it tells how the first file entry is encrypted.
    /// A password alone encrypts nothing: set Encryption 4 (or PasswordProtect) as well.
    int get_Encryption();
    void put_Encryption(int e);
    ///@}
    ///@{
    /// The AES key length of Encryption 4, in bits: 128, 192 or 256 (default 128). Any other value is kept
    /// and read back as set, without an error, and the entries are written with AES-128. The archive inside a
    /// self-extractor (WriteExe, WriteExeToMemory) has its own rule: AES-192 for a length from 129 to 255,
    /// AES-256 for any other, 128 included.
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int n);
    ///@}
    ///@{
    /// Traditional PKWARE encryption of the entries written (weak: prefer Encryption 4).
    bool get_PasswordProtect();
    void put_PasswordProtect(bool b);
    ///@}
    ///@{
    /// The password that opens encrypted entries on extraction (not used for writing).
    void get_DecryptPassword(VmString &out);
    const char *decryptPassword();
    void put_DecryptPassword(const char *pwd);
    ///@}
    ///@{
    /// The charset a traditional-encryption password is converted to before use (default
    /// "ansi", the ANSI code page: UTF-8 here).
    void get_PwdProtCharset(VmString &out);
    const char *pwdProtCharset();
    void put_PwdProtCharset(const char *charset);
    ///@}
    ///@{
    /// The password that entries are encrypted with when written (Encryption or PasswordProtect).
    void get_EncryptPassword(VmString &out);
    const char *encryptPassword();
    void put_EncryptPassword(const char *pwd);
    ///@}
    /// Sets both passwords, the one for writing and the one for extracting.
    void SetPassword(const char *pwd);
    ///@{
    /// The directory of the temporary file a write makes before replacing the archive, and of extraction's
    /// temporary files; "." by default.
    void get_TempDir(VmString &out);
    const char *tempDir();
    void put_TempDir(const char *dir);
    ///@}
    ///@{
    /// A path put in front of the names of the entries added from now on (empty by default).
    void get_PathPrefix(VmString &out);
    const char *pathPrefix();
    void put_PathPrefix(const char *prefix);
    ///@}
    ///@{
    /// The directory that relative patterns of AppendFiles and the like are resolved against; "." by default.
    void get_AppendFromDir(VmString &out);
    const char *appendFromDir();
    void put_AppendFromDir(const char *dir);
    ///@}
    ///@{
    /// The method new entries take when Zipx is true: "deflate" (default), "deflate64", "ppmd", "lzma" or "bzip2";
    /// another name is stored and changes nothing.
    void get_ZipxDefaultAlg(VmString &out);
    const char *zipxDefaultAlg();
    void put_ZipxDefaultAlg(const char *alg);
    ///@}
    /// Deflate level 0 (store) to 9 for the entries added from now on (default 6).
    void SetCompressionLevel(int level);
    ///@{
    /// False by default: GetEntryByName and the extraction patterns ignore case; true compares exactly.
    bool get_CaseSensitive();
    void put_CaseSensitive(bool b);
    ///@}
    ///@{
    /// True by default: extraction replaces files that exist; false leaves them and skips the entry.
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool b);
    ///@}
    ///@{
    /// False by default: an entry marked read-only (its DOS attribute) is extracted as a read-only file; true
    /// leaves it writable. For an entry that stores Unix permissions, true adds the owner's write permission.
    bool get_ClearReadOnlyAttr();
    void put_ClearReadOnlyAttr(bool b);
    ///@}
    ///@{
    /// True by default: adding files skips a file or directory it may not read; false fails the call.
    bool get_IgnoreAccessDenied();
    void put_IgnoreAccessDenied(bool b);
    ///@}
    ///@{
    /// False by default; true stores entries under their file name alone, without directories.
    bool get_DiscardPaths();
    void put_DiscardPaths(bool b);
    ///@}
    ///@{
    /// False by default; a Windows file attribute: accepted and without effect here.
    bool get_ClearArchiveAttribute();
    void put_ClearArchiveAttribute(bool b);
    ///@}
    ///@{
    /// False by default; true sets the "text file" bit of every entry written.
    bool get_TextFlag();
    void put_TextFlag(bool b);
    ///@}
    ///@{
    /// False by default; true makes entries added from now on use ZipxDefaultAlg's method instead of deflate.
    bool get_Zipx();
    void put_Zipx(bool b);
    ///@}
    ///@{
    /// File extensions whose files are stored without compression (data already compressed): by default zip, gif,
    /// jpg, gz, rar, jar, tgz, bz2, z, rpm, msi and png. The text is trimmed, its dots removed and lower-cased;
    /// RemoveNoCompressExtension("*") empties the set.
    void AddNoCompressExtension(const char *ext);
    void RemoveNoCompressExtension(const char *ext);
    bool IsNoCompressExtension(const char *ext);
    ///@}

    ///@{
    /// A new handle of an entry (the caller deletes it), or null: by name (as CaseSensitive says; "\\" and "/"
    /// alike), by position (0 to NumEntries - 1), by EntryID, the first, or the first whose name matches the "*"
    /// pattern (ignoring case).
    VmZipEntry *GetEntryByName(const char *name);
    VmZipEntry *GetEntryByIndex(int index);
    VmZipEntry *GetEntryByID(int id);
    VmZipEntry *FirstEntry();
    VmZipEntry *FirstMatchingEntry(const char *pattern);
    ///@}
    /// Removes the entry from the archive object (the file changes at the next write); false when it is not there.
    bool DeleteEntry(VmZipEntry &entry);
    /// True when DecryptPassword opens the archive's encrypted entries (checked on the first).
    bool VerifyPassword();
    /// Whether the archive file's first file entry (directories are passed over) is encrypted, with traditional
    /// PKWARE encryption or with WinZip AES (both answer true); false for a plain entry, an archive without files,
    /// or a file that does not open as a zip archive. This object is not changed.
    bool IsPasswordProtected(const char *zipPath);

    ///@{
    /// The Unzip forms answer the number of files written, or -1 on failure; entry names that
    /// would leave dirPath (absolute names, drive prefixes, ".." climbing above it) are refused
    /// and make the call fail, while the other entries are still written. A directory entry
    /// whose name resolves to dirPath itself ("./", ".", "a/..", as bsdtar and other tar-style
    /// tools store the directory they packed) is dirPath, made already: it is passed over
    /// without error and not counted, and "./a/b.txt" lands at dirPath/a/b.txt. A file entry
    /// of such a name has nowhere to go and is refused.
    /// Unzip writes every entry below dirPath with its directories; Into writes the files directly into dirPath (no
    /// directories); Newer only files missing there or older than the entry; Matching only entries whose names
    /// match the "*" pattern. MaxExtractSize, OverwriteExisting and DecryptPassword apply.
    /// Files and directories whose entries store Unix permissions (archives made on Unix or macOS, by Info-ZIP's
    /// zip or by this library) get those permission bits as Info-ZIP's unzip gives them, whatever the umask;
    /// set-user-ID, set-group-ID and sticky are never set. Other entries get 0666 for files and 0777 for
    /// directories less the umask, a read-only entry without the write bits. A directory's permissions are set
    /// after its files were written.
    int Unzip(const char *dirPath);
    int UnzipInto(const char *dirPath);
    int UnzipNewer(const char *dirPath);
    int UnzipMatching(const char *dirPath, const char *pattern, bool verbose);
    int UnzipMatchingInto(const char *dirPath, const char *pattern, bool verbose);
    ///@}
    ///@{
    /// The same extractions as Unzip..., answering true or false instead of a count (the same
    /// names refused, an entry naming dirPath itself passed over); ExtractOne writes one entry
    /// below dirPath, and for a directory entry naming dirPath itself writes nothing and answers
    /// true.
    bool Extract(const char *dirPath);
    bool ExtractInto(const char *dirPath);
    bool ExtractNewer(const char *dirPath);
    bool ExtractMatching(const char *dirPath, const char *pattern);
    bool ExtractMatchingInto(const char *dirPath, const char *pattern);
    bool ExtractOne(VmZipEntry &entry, const char *dirPath);
    ///@}

    // ---- writing (new entries are handles the caller owns and deletes) ----
    ///@{
    /// Adds an entry named name (written at the next write) and answers its new handle, which the
    /// caller deletes (null on failure): from bytes, a VmBinData, text (AppendString: UTF-8;
    /// AppendString2: in the charset), encoded text, already-deflated bytes, hex or base64; an empty
    /// file entry (AppendNew), a directory entry (AppendNewDir), or an empty entry at a position.
    VmZipEntry *AppendData(const char *name, VmByteData &data);
    VmZipEntry *AppendBd(const char *name, VmBinData &bd);
    VmZipEntry *AppendString(const char *name, const char *text);
    VmZipEntry *AppendNew(const char *name);
    VmZipEntry *AppendNewDir(const char *name);
    VmZipEntry *InsertNew(const char *name, int index);
    VmZipEntry *AppendString2(const char *name, const char *text, const char *charset);
    VmZipEntry *AppendDataEncoded(const char *name, const char *encoding, const char *data);
    VmZipEntry *AppendCompressed(const char *name, VmByteData &deflated);
    VmZipEntry *AppendHex(const char *name, const char *hex);
    VmZipEntry *AppendBase64(const char *name, const char *base64);
    ///@}
    ///@{
    /// AppendFiles, AppendFilesEx, AppendOneFileOrDir and AppendMultiple add the files matching a pattern
    /// (AppendMultiple: each pattern of the list) to the archive; the files are read at the next write.
    ///
    /// A pattern is a file, a directory or a wildcard pattern ("dir/*.txt"), relative to AppendFromDir; recurse goes
    /// into subdirectories. The names stored: for a directory, relative to it, without the directory's own name
    /// (AppendFiles("project", true) stores "a.txt", "sub/" and "sub/b.txt"; set PathPrefix "project/" to keep it); for
    /// a wildcard pattern, its relative directory part is kept ("project/a.txt"). AppendFilesEx and AppendOneFileOrDir
    /// take saveExtraPath: true stores the directory's whole path (its leading "/" dropped) in front of the names
    /// ("srv/data/project/a.txt" for "project" under AppendFromDir "/srv/data"). AppendFilesEx also takes includeHidden
    /// (false leaves out names starting with "."), includeSystem (a Windows attribute without effect here) and
    /// archiveOnly (true adds only files with the Windows archive bit, which no file has here, so it adds none).
    bool AppendFiles(const char *pattern, bool recurse);
    bool AppendFilesEx(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                       bool includeSystem);
    bool AppendOneFileOrDir(const char *path, bool saveExtraPath);
    bool AppendMultiple(VmStringArray &patterns, bool recurse);
    ///@}
    ///@{
    /// Patterns of files AppendFiles and the like leave out (SetExclusions replaces them; GetExclusions answers a
    /// copy the caller deletes), and directory names they do not go into.
    void SetExclusions(VmStringArray &patterns);
    VmStringArray *GetExclusions();
    void ExcludeDir(const char *name);
    ///@}
    ///@{
    /// Writes the archive: to FileName (through a temporary file in TempDir that then replaces it), the same and
    /// then closing it, or into bytes. False with the reason in LastErrorText; a failed write leaves an existing
    /// file as it was.
    bool WriteZip();
    bool WriteZipAndClose();
    bool WriteToMemory(VmByteData &out);
    bool WriteBd(VmBinData &bd);
    ///@}
    /// Appends this object's new entries to the existing archive file zipPath without rewriting its entries.
    bool QuickAppend(const char *zipPath);
    ///@{
    /// The entries as XML (names, sizes, dates, directories nested).
    bool GetDirectoryAsXML(VmString &out);
    const char *getDirectoryAsXML();
    ///@}
    ///@{
    /// The Async twins: loaded tasks (nothing runs until the task is run; the caller deletes
    /// them); results through the task's getters.
    VmTask *WriteZipAsync();
    VmTask *WriteZipAndCloseAsync();
    VmTask *AppendFilesAsync(const char *pattern, bool recurse);
    VmTask *AppendFilesExAsync(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                               bool includeHidden, bool includeSystem);
    VmTask *QuickAppendAsync(const char *zipPath);
    VmTask *WriteToMemoryAsync();
    VmTask *OpenZipAsync(const char *path);
    VmTask *ExtractAsync(const char *dirPath);
    VmTask *UnzipAsync(const char *dirPath);
    VmTask *UnzipIntoAsync(const char *dirPath);
    VmTask *UnzipNewerAsync(const char *dirPath);
    VmTask *UnzipMatchingAsync(const char *dirPath, const char *pattern, bool verbose);
    VmTask *UnzipMatchingIntoAsync(const char *dirPath, const char *pattern, bool verbose);
    /// ExtractExe as a task; its result is the bool.
    VmTask *ExtractExeAsync(const char *exePath, const char *dirPath);
    ///@}

    // ---- self-extracting executables (VmZipExe.cpp) ----
    ///@{
    /// A self-extracting Windows executable: the archive added to a stub program (WriteExe2: to
    /// housingExePath, optionally AES-encrypted with keyLength and password), written to exePath or
    /// into bytes, with the Exe... settings below as its configuration. The stub is a Windows PE
    /// program: it runs on Windows, not here. ExtractExe unpacks such an executable's archive into
    /// dirPath.
    bool WriteExe(const char *exePath);
    bool WriteExeToMemory(VmByteData &out);
    bool WriteExe2(const char *housingExePath, const char *exePath, bool encrypt, int keyLength,
                   const char *password);
    bool ExtractExe(const char *exePath, const char *dirPath);
    ///@}
    ///@{
    /// Named elements of the self-extractor's XML configuration (the version texts and the like); GetExeConfigParam
    /// answers empty for one not set.
    bool GetExeConfigParam(const char *name, VmString &out);
    const char *getExeConfigParam(const char *name);
    const char *exeConfigParam(const char *name);
    void SetExeConfigParam(const char *name, const char *value);
    ///@}
    ///@{
    /// The whole self-extractor configuration as XML (the Exe... settings are elements of it).
    void get_ExeXmlConfig(VmString &out);
    const char *exeXmlConfig();
    void put_ExeXmlConfig(const char *xml);
    ///@}
    ///@{
    /// A program inside the archive that the stub starts after unpacking (empty: none), and its arguments.
    void get_AutoRun(VmString &out);
    const char *autoRun();
    void put_AutoRun(const char *path);
    void get_AutoRunParams(VmString &out);
    const char *autoRunParams();
    void put_AutoRunParams(const char *args);
    ///@}
    ///@{
    /// The title of the stub's window, and the caption of its unpacking dialog (empty: the stub's own).
    void get_ExeTitle(VmString &out);
    const char *exeTitle();
    void put_ExeTitle(const char *text);
    void get_ExeUnzipCaption(VmString &out);
    const char *exeUnzipCaption();
    void put_ExeUnzipCaption(const char *text);
    ///@}
    ///@{
    /// The directory the stub unpacks into without asking, and the one it proposes (empty: the stub asks / its own
    /// default).
    void get_ExeUnzipDir(VmString &out);
    const char *exeUnzipDir();
    void put_ExeUnzipDir(const char *dir);
    void get_ExeDefaultDir(VmString &out);
    const char *exeDefaultDir();
    void put_ExeDefaultDir(const char *dir);
    ///@}
    ///@{
    /// An .ico file whose icon the executable gets (empty: the stub's icon).
    void get_ExeIconFile(VmString &out);
    const char *exeIconFile();
    void put_ExeIconFile(const char *path);
    ///@}
    ///@{
    /// False by default; true makes the stub unpack into a temporary directory of its own.
    bool get_AutoTemp();
    void put_AutoTemp(bool b);
    ///@}
    ///@{
    /// False by default; true makes the stub show a notice when unpacking has finished.
    bool get_ExeFinishNotifier();
    void put_ExeFinishNotifier(bool b);
    ///@}
    ///@{
    /// False by default; true hides the stub's progress display.
    bool get_ExeSilentProgress();
    void put_ExeSilentProgress(bool b);
    ///@}
    ///@{
    /// False by default; true makes the stub unpack without showing its main window.
    bool get_ExeNoInterface();
    void put_ExeNoInterface(bool b);
    ///@}
    ///@{
    /// True by default: the stub waits for the AutoRun program to end (before ExeDeleteAfterSetup).
    bool get_ExeWaitForSetup();
    void put_ExeWaitForSetup(bool b);
    ///@}
    ///@{
    /// False by default; true makes the stub delete the unpacked files after the AutoRun program ends.
    bool get_ExeDeleteAfterSetup();
    void put_ExeDeleteAfterSetup(bool b);
    ///@}

    /// Adopts the archive object of a task made by a VmZip.
    bool LoadTaskCaller(VmTask &task);
};
