// ClsBase: the base of every implementation object behind a public handle (ClsZip behind
// VmZip, ClsHttp behind VmHttp, ...), and the owners that pin such objects.
//
// One ClsBase gives its object:
//   - one re-entrant lock and one reference count (the RefCountedObject base). A new object
//     holds one reference, owned by its creator (as a rule its handle); deleteSelf releases
//     one, and the release that reaches 0 deletes the object through its virtual destructor,
//     so an object outlives its handle while a task still uses it;
//   - the per-call log (_vmLogger) that the application reads as LastErrorText, LastErrorXml
//     and LastErrorHtml; the log also carries UncommonOptions, VerboseLogging, AbortCurrent,
//     DebugLogFilePath and the last-JSON data;
//   - the validity magic 0x991144AA (set from construction to the start of destruction) that
//     handles test before every call: an object with another magic does nothing and answers
//     false, 0, 100 (PercentDoneScale) or empty;
//   - LastMethodSuccess, HeartbeatMs, PercentDoneScale and the class identifier that tasks
//     check before a handle adopts an object.
//
// The method shape every implementation class repeats:
//
//     bool ClsFoo::DoThing(XString &arg, ProgressEvent *pev)
//     {
//         CritSecExitor cs(this);                    // the object's lock, whole call
//         LogContextExitor ctx(*this, "DoThing");     // prologue: clears the log, opens the
//                                                     // context, logs the standard lines
//         ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, 0);
//         bool ok = ...work, passing m_log and pmp.getPm()...;
//         logSuccessFailure(ok);                      // "Success." or "Failed."
//         return ok;                                  // the handle stores LastMethodSuccess
//     }
//
// AbortCurrent lives in the log as an atomic flag and is read and written without the lock,
// so that another thread can stop a running method; the progress monitor of that method
// sees it at its next abort check and resets it. Every prologue resets it too.
//
// Concurrency: the log-guarding properties (UncommonOptions, DebugLogFilePath,
// VerboseLogging, LastJsonData, the three error texts, SaveLastError) take the object's lock;
// AbortCurrent, HeartbeatMs, PercentDoneScale and LastMethodSuccess take none. The
// programming-language code is a plain process-wide value: set it before creating objects.
//
// Nothing here throws; allocation failures make the operation answer false or null.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/LastJsonData.h"
#include "foundation/Logger.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class XString;
class DataBuffer;
class StringBuffer;
class _vmCharset;

class ClsBase : public RefCountedObject {
public:
    static const uint32_t kClsMagic = 0x991144AA;

    // Class identifiers that tasks check before a handle adopts an object (0 in the base).
    enum ClsObjType {
        kClsNone = 0,
        kClsCert = 3,
        kClsCertChain = 4,
        kClsDateTime = 6,
        kClsDtObj = 7,
        kClsEmail = 8,
        kClsEmailBundle = 9,
        kClsHttpResponse = 10,
        kClsJavaKeyStore = 11,
        kClsPem = 14,
        kClsPfx = 15,
        kClsPrivateKey = 16,
        kClsPublicKey = 17,
        kClsSFtpDir = 19,
        kClsSFtpFile = 20,
        kClsSshKey = 22,
        kClsStringArray = 23,
        kClsXml = 25,
        kClsZipEntry = 26,
        kClsZip = 28,
        kClsTrustedRoots = 33,
        kClsStream = 35,
        kClsSsh = 36,
        kClsSFtp = 40,
        kClsMht = 43,
        kClsMailMan = 44,
        kClsHttp = 46,
        kClsFtp2 = 48
    };

    // The library's version and build date, as the prologue logs them.
    static const char *const kVersion;   // "9.5.0.84"
    static const char *const kDllDate;   // "Sep 29 2020"

    // Builds the lock, count and log, sets the defaults and takes the first reference.
    ClsBase();
    ~ClsBase() override;

    // ---------------- Virtual operations ----------------
    // Renders the object as text; the base clears out and answers false.
    virtual bool _toString(XString &out);
    // Opens a method context name (with the full prologue, which clears the log), logs
    // "Success." or "Failed." and closes it. Async methods call it once their task is built.
    virtual void injectStatus(const char *name, bool ok);
    // The same, logging text as an error.
    virtual void injectError(const char *name, const char *text);
    // Stores the text in the log; "SingleThreaded" (any case) raises the process-wide
    // single-thread switch, otherwise "MultiThreaded" lowers it, otherwise it stays.
    virtual void put_UncommonOptions(XString &text);
    virtual bool get_VerboseLogging();
    virtual void put_VerboseLogging(bool b);
    // Releases what the object holds ahead of its destruction; the base does nothing.
    virtual void dotNetDispose();
    // A call refused because it came from inside a callback of this object's running call:
    // the base logs the refusal in the running call's log; an object with failure reasons
    // also sets them.
    virtual void refuseNestedCall();
    virtual void get_DebugLogFilePath(XString &out);
    virtual void put_DebugLogFilePath(XString &path);

    // ---------------- Life and validity ----------------
    // Releases one reference (two); nothing with an invalid magic.
    void deleteSelf();
    void decClsRefCount2();
    bool checkObjectValidity() const { return m_clsMagic == kClsMagic; }
    // True when other's magic is valid; otherwise logs "Invalid Velmora object arg.", leaves
    // the current context of log (so the caller can return at once) and answers false.
    bool checkClsArg(const ClsBase &other, LogBase &log);
    int get_ClsObjType() const { return m_clsObjType; }

    // ---------------- Prologue and epilogue ----------------
    // The method prologue on the object's own log, or on a log the caller passes: clears the
    // log, opens the context name, logs "DllDate", "VelmoraVersion", "Architecture",
    // "Language" and "VerboseLogging" (0 or 1), releases the last-JSON data and resets
    // AbortCurrent.
    void enterContextBase(const char *name);
    void enterContextBase2(const char *name, LogBase &log);
    // The prologue split for a method that logs its call in one step at its end
    // (LogBase::logWholeCall, when the log recordsWholeCalls): beginWholeCall does at the
    // start what the prologue does besides the log lines (releases the last-JSON data,
    // resets AbortCurrent); standardLines fills the prologue's lines for the log (texts
    // that outlive any log tree).
    static const unsigned kNumStandardLines = 5;
    void beginWholeCall(LogBase &log);
    static void standardLines(const LogBase &log, const char *(&lines)[kNumStandardLines][2]);
    // Info "Success." when ok, else error "Failed.".
    void logSuccessFailure(bool ok);
    static void logSuccessFailure2(bool ok, LogBase &log);
    // The data line "VelmoraVersion" = "9.5.0.84".
    static void logVelmoraVersion(LogBase &log);
    // The "Architecture" and "Language" lines.
    void logProgrammingLanguage();
    static void logProgrammingLanguage2(LogBase &log);
    // Code 0: context "SomethingAsync" with the error "Success"; any other code: context
    // "ActiveXError" with one error (1 "NULL argument.", 2 "Cannot create CLS object.",
    // 3 "Cannot get ActiveX Interface", 4 "Cannot get COM object.", 5 "This function has been
    // deprecated and removed.", otherwise "ActiveX Failure.").
    void LogAxErr(int code);
    // The data line "Exception" with the text.
    void LogException(XString &text);

    // ---------------- Properties ----------------
    void get_Version(XString &out);
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    // Stored clamped: 9 or less stores 100, above 100000 stores 100000.
    int get_PercentDoneScale();
    void put_PercentDoneScale(int scale);
    bool get_LastMethodSuccess() { return m_lastMethodSuccess.load(std::memory_order_relaxed); }
    void put_LastMethodSuccess(bool b);
    void get_UncommonOptions(XString &out);
    // A new copy of the log's last-JSON data (created empty when there is none); the caller
    // owns one reference. Null on an invalid object or when memory runs out.
    LastJsonObject *LastJsonData();
    // The log's text, XML or HTML rendering; bare line feeds inside messages become CR LF
    // when useCrlf() is true. Cleared on an invalid object.
    void get_LastErrorText(XString &out);
    void get_LastErrorXml(XString &out);
    void get_LastErrorHtml(XString &out);
    // Writes the XML rendering to the (trimmed) path; false for an empty path, an invalid
    // object, or a failed write.
    bool SaveLastError(XString &path);

    // ---------------- Process-wide ----------------
    static void setProgLang(int code) { m_progLang = code; }
    static int getProgLang() { return m_progLang; }
    // True for the programming-language codes 1 to 6, 33, 264, 464, 564 and 664.
    static bool useCrlf();
    // The Utf8 default of a new handle, VmString or VmByteData: true for the codes 13 and
    // 15, else VmSettings::m_utf8.
    static bool defaultUtf8();
    static bool isWin32() { return true; }
    // True when the current user's name is "ASPNET".
    static bool isAspDotNet();
    static bool validateHeap(LogBase &) { return true; }
    // The "Language" line: the edition name of the declared code.
    static void LogWindowsProgLang(LogBase &log);
    static void LogProgLangX(LogBase &) {}
    // "Language" = prefix followed by the suffix of the declared code.
    static void LogProgLangX2(const char *prefix, LogBase &log);
    // The edition name and the suffix of a code (for tests and the lines above).
    static const char *editionName(int code);
    static const char *editionSuffix(int code);

    LogBase &mlog() { return m_log; }
    LogBase *getLogBase() { return &m_log; }

    // ---------------- Text to bytes and back, by charset ----------------
    // out emptied, then the text in the code page (with its byte-order mark when asked;
    // 28591 is written as 1252). A partial conversion logs a warning when verbose.
    static bool xstringToDb_cp(int codePage, bool withPreamble, XString &text, DataBuffer &out, LogBase &log);
    // By charset name: lower-cased, a leading "bom:" asks for the mark unless the charset
    // says "no-bom-"; a "bom-" charset always gets it. An unknown name fails (logged).
    static bool xstringToDb(XString &charsetName, XString &text, DataBuffer &out, LogBase &log);
    // Marks out and text secure, then converts as above; failures are logged (and with
    // leaveContextOnFailure "Failed." is logged and the current context left).
    static bool prepInputString(_vmCharset &charset, XString &text, DataBuffer &out, bool withPreamble,
                                bool adviseCharset, bool leaveContextOnFailure, LogBase &log);
    static bool prepInputString2(XString &charsetName, XString &text, DataBuffer &out, bool adviseCharset,
                                 bool leaveContextOnFailure, LogBase &log);
    // Appends the bytes to out as text: a code page 1 to 99 (other than 37) is an encoding
    // mode and the bytes are encoded in it; 65001 appends them as UTF-8; any other code page
    // is converted to UTF-8.
    static bool dbToXString_cp(int codePage, DataBuffer &bytes, XString &out, LogBase &log);
    // By charset name (lower-cased, "bom:" removed). An unknown name fails (logged).
    static bool dbToXString(XString &charsetName, DataBuffer &bytes, XString &out, LogBase &log);

protected:
    // Each implementation class stores its identifier here in its constructor.
    void setClsObjType(int id) { m_clsObjType = id; }

    _vmLogger m_log;
    std::atomic<int> m_heartbeatMs;
    std::atomic<int> m_percentDoneScale;
    uint32_t m_clsMagic;
    std::atomic<bool> m_lastMethodSuccess;
    int m_clsObjType;

    static int m_progLang;

private:
    ClsBase(const ClsBase &) = delete;
    ClsBase &operator=(const ClsBase &) = delete;
};

// Marks, for its scope, that the calling thread runs a call of obj: the public call of a
// handle that reports progress, or the method of a task on its worker. The marks form a
// per-thread stack, so the handle's call frame can tell a call made from inside one of obj's
// own callbacks (the object's lock is re-entrant, so such a call would run inside the outer
// one and spoil its connection or transfer) and refuse it.
class ClsRunningCall {
public:
    explicit ClsRunningCall(const ClsBase &obj);
    ~ClsRunningCall();
    // True when the calling thread is inside a running call of obj.
    static bool runningHere(const ClsBase &obj);
    // The error a refused nested call logs.
    static const char *const kNestedCallError;

private:
    bool m_pushed;
    ClsRunningCall(const ClsRunningCall &) = delete;
    ClsRunningCall &operator=(const ClsRunningCall &) = delete;
};

// Pins one implementation object for a call or inside a task's argument list. It holds at
// most one reference and releases it (deleteSelf) when it takes another object and in its
// destructor.
class _clsBaseHolder : public VelmoraObject {
public:
    _clsBaseHolder() : m_cls(nullptr) {}
    ~_clsBaseHolder() override;
    // Null when allocation fails.
    static _clsBaseHolder *createNewObject();

    // Adds a reference to p and holds it (the one held before is released). Nothing for
    // null or for the object already held.
    void holdReference(ClsBase *p);
    // Takes over a reference the caller owns (adds none); the one held before is released.
    // Nothing for null or for the object already held.
    void setClsBasePtr(ClsBase *p);
    ClsBase *getClsBasePtr() const { return m_cls; }

private:
    void release();
    ClsBase *m_cls;
};

// Owns one reference to an implementation object for a scope: the destructor releases it
// with deleteSelf. The pointer is a public field that the user sets directly.
class _clsOwner {
public:
    _clsOwner() : m_obj(nullptr) {}
    explicit _clsOwner(ClsBase *p) : m_obj(p) {}
    ~_clsOwner();
    // Gives up the object without releasing it.
    ClsBase *release()
    {
        ClsBase *p = m_obj;
        m_obj = nullptr;
        return p;
    }
    ClsBase *m_obj;

private:
    _clsOwner(const _clsOwner &) = delete;
    _clsOwner &operator=(const _clsOwner &) = delete;
};

} // namespace velmora
