// VmZip: the public handle of a zip archive (velmora::ClsZip), char text only (UTF-8 or ANSI
// by the Utf8 flag): opening from a file or memory, settings and passwords, entry lookup
// (handles the caller owns and deletes), password checks, and extraction into a directory.
// Its progress object is a VmZipProgress.
//
// LastMethodSuccess: the writes (WriteExe, WriteExe2 and WriteExeToMemory too), ExtractExe,
// GetExeConfigParam, AppendFiles, AppendOneFileOrDir and the opens, AppendZip, DeleteEntry and the Extract forms set it to their
// result; the entry getters set it true exactly when they return a handle; CloseZip,
// SetPassword, SetCompressionLevel, SetExeConfigParam and the no-compress extension setters
// set it true;
// NewZip, VerifyPassword, IsPasswordProtected, IsNoCompressExtension, the Unzip forms and the
// properties leave it alone.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringArray;
class VmTask;
class VmZipEntry;
class VmZipProgress;

class VmZip : public VmClassWithCallbacks {
public:
    VmZip();
    VmZip(const VmZip &);
    VmZip &operator=(const VmZip &);
    ~VmZip() override;
    static VmZip *createNew();
    void inject(void *impl);

    VmZipProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmZipProgress *progress);

    bool OpenZip(const char *path);
    bool OpenFromMemory(VmByteData &data);
    bool OpenFromByteData(VmByteData &data);
    bool OpenBd(VmBinData &bd);
    // Zips stored as named resources of a Windows executable.
    bool AddEmbedded(const char *exePath, const char *resourceName, const char *zipPath);
    bool ReplaceEmbedded(const char *exePath, const char *resourceName, const char *zipPath);
    bool AddEmbeddedFromMemory(const char *exePath, const char *resourceName, VmByteData &zipBytes);
    bool RemoveEmbedded(const char *exePath, const char *resourceName);
    bool OpenEmbedded(const char *exePath, const char *resourceName);
    bool OpenMyEmbedded(const char *resourceName);
    bool AppendZip(const char *path);
    bool NewZip(const char *path);
    void CloseZip();
    // The implementation's dispose hook (nothing for the zip object).
    void dispose();

    void get_FileName(VmString &out);
    const char *fileName();
    void put_FileName(const char *path);
    void get_Comment(VmString &out);
    const char *comment();
    void put_Comment(const char *text);
    int get_NumEntries();
    int get_FileCount();
    bool get_HasZipFormatErrors();
    int get_OemCodePage();
    void put_OemCodePage(int cp);
    // The most bytes one extraction writes into files, all entries together (0: no limit;
    // default 256 GiB). Past it the extraction fails and the partly written file is removed.
    long long get_MaxExtractSize();
    void put_MaxExtractSize(long long n);
    // How entries written from now on are encrypted: 0 none (the default), 1 to 3 legacy kinds
    // kept for old archives (they mark entries but do not encipher them: never use them for
    // secrecy), 4 WinZip AES (method 99, read by 7-Zip and WinZip, not by Info-ZIP's unzip).
    // Traditional PKWARE ("ZipCrypto", weak) encryption is PasswordProtect instead, and reads
    // back here as 0. After OpenZip it tells how the first file entry is encrypted.
    // A password alone encrypts nothing: set Encryption 4 (or PasswordProtect) as well.
    int get_Encryption();
    void put_Encryption(int e);
    // The AES key length of Encryption 4, in bits: 128, 192 or 256 (default 128).
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int n);
    // Traditional PKWARE encryption of the entries written (weak: prefer Encryption 4).
    bool get_PasswordProtect();
    void put_PasswordProtect(bool b);
    // The password that opens encrypted entries on extraction (not used for writing).
    void get_DecryptPassword(VmString &out);
    const char *decryptPassword();
    void put_DecryptPassword(const char *pwd);
    // The charset a traditional-encryption password is converted to before use (default
    // "ansi", the ANSI code page: UTF-8 here).
    void get_PwdProtCharset(VmString &out);
    const char *pwdProtCharset();
    void put_PwdProtCharset(const char *charset);
    // The password that entries are encrypted with when written (Encryption or PasswordProtect).
    void get_EncryptPassword(VmString &out);
    const char *encryptPassword();
    void put_EncryptPassword(const char *pwd);
    // Sets both passwords, the one for writing and the one for extracting.
    void SetPassword(const char *pwd);
    void get_TempDir(VmString &out);
    const char *tempDir();
    void put_TempDir(const char *dir);
    void get_PathPrefix(VmString &out);
    const char *pathPrefix();
    void put_PathPrefix(const char *prefix);
    void get_AppendFromDir(VmString &out);
    const char *appendFromDir();
    void put_AppendFromDir(const char *dir);
    void get_ZipxDefaultAlg(VmString &out);
    const char *zipxDefaultAlg();
    void put_ZipxDefaultAlg(const char *alg);
    // Deflate level 0 (store) to 9 for the entries added from now on (default 6).
    void SetCompressionLevel(int level);
    bool get_CaseSensitive();
    void put_CaseSensitive(bool b);
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool b);
    bool get_ClearReadOnlyAttr();
    void put_ClearReadOnlyAttr(bool b);
    bool get_IgnoreAccessDenied();
    void put_IgnoreAccessDenied(bool b);
    bool get_DiscardPaths();
    void put_DiscardPaths(bool b);
    bool get_ClearArchiveAttribute();
    void put_ClearArchiveAttribute(bool b);
    bool get_TextFlag();
    void put_TextFlag(bool b);
    bool get_Zipx();
    void put_Zipx(bool b);
    void AddNoCompressExtension(const char *ext);
    void RemoveNoCompressExtension(const char *ext);
    bool IsNoCompressExtension(const char *ext);

    VmZipEntry *GetEntryByName(const char *name);
    VmZipEntry *GetEntryByIndex(int index);
    VmZipEntry *GetEntryByID(int id);
    VmZipEntry *FirstEntry();
    VmZipEntry *FirstMatchingEntry(const char *pattern);
    bool DeleteEntry(VmZipEntry &entry);
    // True when DecryptPassword opens the archive's encrypted entries (checked on the first).
    bool VerifyPassword();
    bool IsPasswordProtected(const char *zipPath);

    // The Unzip forms answer the number of files written, or -1 on failure; entry names that
    // would leave dirPath (absolute names, "..") are refused.
    int Unzip(const char *dirPath);
    int UnzipInto(const char *dirPath);
    int UnzipNewer(const char *dirPath);
    int UnzipMatching(const char *dirPath, const char *pattern, bool verbose);
    int UnzipMatchingInto(const char *dirPath, const char *pattern, bool verbose);
    bool Extract(const char *dirPath);
    bool ExtractInto(const char *dirPath);
    bool ExtractNewer(const char *dirPath);
    bool ExtractMatching(const char *dirPath, const char *pattern);
    bool ExtractMatchingInto(const char *dirPath, const char *pattern);
    bool ExtractOne(VmZipEntry &entry, const char *dirPath);

    // ---- writing (new entries are handles the caller owns and deletes) ----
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
    bool AppendFiles(const char *pattern, bool recurse);
    bool AppendFilesEx(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                       bool includeSystem);
    bool AppendOneFileOrDir(const char *path, bool saveExtraPath);
    bool AppendMultiple(VmStringArray &patterns, bool recurse);
    void SetExclusions(VmStringArray &patterns);
    VmStringArray *GetExclusions();
    void ExcludeDir(const char *name);
    bool WriteZip();
    bool WriteZipAndClose();
    bool WriteToMemory(VmByteData &out);
    bool WriteBd(VmBinData &bd);
    bool QuickAppend(const char *zipPath);
    bool GetDirectoryAsXML(VmString &out);
    const char *getDirectoryAsXML();
    VmTask *WriteZipAsync();
    VmTask *WriteZipAndCloseAsync();
    VmTask *AppendFilesAsync(const char *pattern, bool recurse);
    VmTask *AppendFilesExAsync(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                               bool includeHidden, bool includeSystem);
    VmTask *QuickAppendAsync(const char *zipPath);
    // The archive bytes become the task's byte result.
    VmTask *WriteToMemoryAsync();

    // Loaded tasks (nothing runs until the task is run); results through the task's getters.
    VmTask *OpenZipAsync(const char *path);
    VmTask *ExtractAsync(const char *dirPath);
    VmTask *UnzipAsync(const char *dirPath);
    VmTask *UnzipIntoAsync(const char *dirPath);
    VmTask *UnzipNewerAsync(const char *dirPath);
    VmTask *UnzipMatchingAsync(const char *dirPath, const char *pattern, bool verbose);
    VmTask *UnzipMatchingIntoAsync(const char *dirPath, const char *pattern, bool verbose);

    // ---- self-extracting executables (VmZipExe.cpp) ----
    bool WriteExe(const char *exePath);
    bool WriteExeToMemory(VmByteData &out);
    bool WriteExe2(const char *housingExePath, const char *exePath, bool encrypt, int keyLength,
                   const char *password);
    bool ExtractExe(const char *exePath, const char *dirPath);
    VmTask *ExtractExeAsync(const char *exePath, const char *dirPath);
    bool GetExeConfigParam(const char *name, VmString &out);
    const char *getExeConfigParam(const char *name);
    const char *exeConfigParam(const char *name);
    void SetExeConfigParam(const char *name, const char *value);
    void get_ExeXmlConfig(VmString &out);
    const char *exeXmlConfig();
    void put_ExeXmlConfig(const char *xml);
    void get_AutoRun(VmString &out);
    const char *autoRun();
    void put_AutoRun(const char *path);
    void get_AutoRunParams(VmString &out);
    const char *autoRunParams();
    void put_AutoRunParams(const char *args);
    void get_ExeTitle(VmString &out);
    const char *exeTitle();
    void put_ExeTitle(const char *text);
    void get_ExeUnzipCaption(VmString &out);
    const char *exeUnzipCaption();
    void put_ExeUnzipCaption(const char *text);
    void get_ExeUnzipDir(VmString &out);
    const char *exeUnzipDir();
    void put_ExeUnzipDir(const char *dir);
    void get_ExeDefaultDir(VmString &out);
    const char *exeDefaultDir();
    void put_ExeDefaultDir(const char *dir);
    void get_ExeIconFile(VmString &out);
    const char *exeIconFile();
    void put_ExeIconFile(const char *path);
    bool get_AutoTemp();
    void put_AutoTemp(bool b);
    bool get_ExeFinishNotifier();
    void put_ExeFinishNotifier(bool b);
    bool get_ExeSilentProgress();
    void put_ExeSilentProgress(bool b);
    bool get_ExeNoInterface();
    void put_ExeNoInterface(bool b);
    bool get_ExeWaitForSetup();
    void put_ExeWaitForSetup(bool b);
    bool get_ExeDeleteAfterSetup();
    void put_ExeDeleteAfterSetup(bool b);

    // Adopts the archive object of a task made by a VmZip.
    bool LoadTaskCaller(VmTask &task);
};
