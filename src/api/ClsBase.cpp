#include "api/ClsBase.h"

#include <new>
#include <pwd.h>
#include <unistd.h>

#include "api/VmSettings.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingModeNames.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"

namespace velmora {

const char *const ClsBase::kVersion = "9.5.0.84";
const char *const ClsBase::kDllDate = "Sep 29 2020";

int ClsBase::m_progLang = 0;

namespace {

// The editions of the "Language" line, by declared programming-language code.
struct Edition {
    int code;
    const char *name;
};

const Edition kEditions[] = {
    {1, "C++ (Visual C++ 6.0)"},
    {2, "C++ (Visual C++ 7.0)"},
    {3, "C++ (Visual C++ 7.1)"},
    {4, "C++ (Visual C++ 8.0)"},
    {5, "C++ (Visual C++ 9.0)"},
    {6, "C++ (Visual C++ 10.0)"},
    {7, "C++ (MinGW)"},
    {8, "C++ (GCC)"},
    {10, "ActiveX"},
    {11, ".NET"},
    {12, "Perl"},
    {13, "Java"},
    {15, "Python"},
    {16, "Ruby"},
    {17, "PHP"},
    {18, "Tcl"},
    {19, "Delphi"},
    {33, "C++ (Visual C++ 11.0)"},
    {71, "Objective-C"},
    {264, "C++ (Visual C++ 12.0)"},
    {464, "C++ (Visual C++ 14.0)"},
    {564, "C++ (Visual C++ 15.0)"},
    {664, "C++ (Visual C++ 16.0)"},
    {764, "C++ (MinGW 64-bit)"},
    {765, "C++ (Clang 64-bit)"},
    {864, "C++ (GCC 64-bit)"},
};
const char kDefaultEdition[] = "C++ (Linux)";

const Edition kSuffixes[] = {
    {10, " ActiveX"}, {11, " .NET"}, {12, " Perl"},  {13, " Java"},  {14, " C"},
    {15, " Python"},  {16, " Ruby"}, {17, " PHP"},   {18, " Tcl"},
};
const char kDefaultSuffix[] = " C++";

const char *architectureLine()
{
    const uint16_t one = 1;
    const bool little = *reinterpret_cast<const unsigned char *>(&one) == 1;
    if (sizeof(void *) == 8)
        return little ? "Little Endian; 64-bit" : "Big Endian; 64-bit";
    return little ? "Little Endian; 32-bit" : "Big Endian; 32-bit";
}

// Lower-cases the charset name and removes a leading "bom:"; true when it was there.
bool takeBomColon(XString &charsetName, StringBuffer &name)
{
    name.setString(charsetName.getUtf8());
    name.trim2();
    name.toLowerCase();
    if (name.beginsWith("bom:")) {
        name.removeChunk(0, 4);
        return true;
    }
    return false;
}

// The code page conversions write 28591 with the Windows-1252 table.
int writableCodePage(int cp) { return cp == 28591 ? 1252 : cp; }

// Text converted for the byte forms: with or without the mark.
bool convertText(XString &text, int cp, bool withPreamble, DataBuffer &out)
{
    return withPreamble ? text.getConvertedWithPreamble_cp(cp, out) : text.getConverted_cp(cp, out);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life and validity

ClsBase::ClsBase()
    : m_heartbeatMs(0), m_percentDoneScale(100), m_clsMagic(kClsMagic), m_lastMethodSuccess(true),
      m_clsObjType(kClsNone)
{
    incRefCount();
}

ClsBase::~ClsBase()
{
    m_clsMagic = 0;
}

void ClsBase::deleteSelf()
{
    if (checkObjectValidity())
        decRefCount();
}

void ClsBase::decClsRefCount2()
{
    if (checkObjectValidity())
        decRefCount2();
}

bool ClsBase::checkClsArg(const ClsBase &other, LogBase &log)
{
    if (other.checkObjectValidity())
        return true;
    log.LogError("Invalid Velmora object arg.");
    log.LeaveContext();
    return false;
}

bool ClsBase::_toString(XString &out)
{
    out.clear();
    return false;
}

void ClsBase::dotNetDispose() {}

// ---------------------------------------------------------------------------------------------
// Prologue and epilogue

void ClsBase::enterContextBase(const char *name)
{
    enterContextBase2(name, m_log);
}

void ClsBase::standardLines(const LogBase &log, const char *(&lines)[kNumStandardLines][2])
{
    lines[0][0] = "DllDate";
    lines[0][1] = kDllDate;
    lines[1][0] = "VelmoraVersion";
    lines[1][1] = kVersion;
    lines[2][0] = "Architecture";
    lines[2][1] = architectureLine();
    lines[3][0] = "Language";
    lines[3][1] = editionName(m_progLang);
    lines[4][0] = "VerboseLogging";
    lines[4][1] = log.m_verboseLogging ? "1" : "0";
}

void ClsBase::beginWholeCall(LogBase &log)
{
    log.clearLastJsonData();
    log.m_abortCurrent = false;
}

void ClsBase::enterContextBase2(const char *name, LogBase &log)
{
    // The standard lines, logged with the context in one step (logVelmoraVersion and
    // logProgrammingLanguage2 write the same lines one at a time).
    const char *lines[kNumStandardLines][2];
    standardLines(log, lines);
    log.beginCallContext(name ? name : "", lines, kNumStandardLines);
    beginWholeCall(log);
}

void ClsBase::logSuccessFailure(bool ok)
{
    logSuccessFailure2(ok, m_log);
}

void ClsBase::logSuccessFailure2(bool ok, LogBase &log)
{
    if (ok)
        log.LogInfo("Success.");
    else
        log.LogError("Failed.");
}

void ClsBase::logVelmoraVersion(LogBase &log)
{
    log.LogData("VelmoraVersion", kVersion);
}

void ClsBase::logProgrammingLanguage()
{
    logProgrammingLanguage2(m_log);
}

void ClsBase::logProgrammingLanguage2(LogBase &log)
{
    log.LogData("Architecture", architectureLine());
    LogWindowsProgLang(log);
}

void ClsBase::injectStatus(const char *name, bool ok)
{
    CritSecExitor cs(this);
    enterContextBase(name);
    logSuccessFailure(ok);
    m_log.LeaveContext();
}

void ClsBase::injectError(const char *name, const char *text)
{
    CritSecExitor cs(this);
    enterContextBase(name);
    m_log.LogError(text ? text : "");
    m_log.LeaveContext();
}

void ClsBase::LogAxErr(int code)
{
    CritSecExitor cs(this);
    if (code == 0) {
        enterContextBase("SomethingAsync");
        m_log.LogError("Success");
        m_log.LeaveContext();
        return;
    }
    enterContextBase("ActiveXError");
    const char *msg;
    switch (code) {
    case 1: msg = "NULL argument."; break;
    case 2: msg = "Cannot create CLS object."; break;
    case 3: msg = "Cannot get ActiveX Interface"; break;
    case 4: msg = "Cannot get COM object."; break;
    case 5: msg = "This function has been deprecated and removed."; break;
    default: msg = "ActiveX Failure."; break;
    }
    m_log.LogError(msg);
    m_log.LeaveContext();
}

void ClsBase::LogException(XString &text)
{
    m_log.LogData("Exception", text.getUtf8());
}

// ---------------------------------------------------------------------------------------------
// Properties

void ClsBase::get_Version(XString &out)
{
    out.setFromUtf8(kVersion);
}

bool ClsBase::get_AbortCurrent()
{
    return checkObjectValidity() && m_log.m_abortCurrent;
}

void ClsBase::put_AbortCurrent(bool b)
{
    if (checkObjectValidity())
        m_log.m_abortCurrent = b;
}

int ClsBase::get_HeartbeatMs()
{
    return checkObjectValidity() ? m_heartbeatMs.load(std::memory_order_relaxed) : 0;
}

void ClsBase::put_HeartbeatMs(int ms)
{
    if (checkObjectValidity())
        m_heartbeatMs.store(ms, std::memory_order_relaxed);
}

int ClsBase::get_PercentDoneScale()
{
    return checkObjectValidity() ? m_percentDoneScale.load(std::memory_order_relaxed) : 100;
}

void ClsBase::put_PercentDoneScale(int scale)
{
    if (!checkObjectValidity())
        return;
    if (scale <= 9)
        scale = 100;
    else if (scale > 100000)
        scale = 100000;
    m_percentDoneScale.store(scale, std::memory_order_relaxed);
}

void ClsBase::put_LastMethodSuccess(bool b)
{
    if (checkObjectValidity())
        m_lastMethodSuccess.store(b, std::memory_order_relaxed);
}

void ClsBase::get_UncommonOptions(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_log.m_uncommonOptions);
}

void ClsBase::put_UncommonOptions(XString &text)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_log.m_uncommonOptions.setString(text.getUtf8());
    if (m_log.m_uncommonOptions.containsSubstringNoCase("SingleThreaded"))
        LogBase::m_singleThreaded = true;
    else if (m_log.m_uncommonOptions.containsSubstringNoCase("MultiThreaded"))
        LogBase::m_singleThreaded = false;
}

bool ClsBase::get_VerboseLogging()
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    return m_log.m_verboseLogging;
}

void ClsBase::put_VerboseLogging(bool b)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_log.m_verboseLogging = b;
}

void ClsBase::get_DebugLogFilePath(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    StringBuffer sb;
    m_log.get_DebugLogFilePathUtf8(sb);
    out.setFromSbUtf8(sb);
}

void ClsBase::put_DebugLogFilePath(XString &path)
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_log.put_DebugLogFilePathUtf8(path.getUtf8());
}

LastJsonObject *ClsBase::LastJsonData()
{
    if (!checkObjectValidity())
        return nullptr;
    CritSecExitor cs(this);
    return m_log.cloneLastJsonData();
}

void ClsBase::get_LastErrorText(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    StringBuffer sb;
    m_log.getText(sb);
    if (useCrlf())
        sb.toCRLF();
    out.takeFromUtf8Sb(sb);
}

void ClsBase::get_LastErrorXml(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    StringBuffer sb;
    m_log.getXml(sb);
    if (useCrlf())
        sb.toCRLF();
    out.takeFromUtf8Sb(sb);
}

void ClsBase::get_LastErrorHtml(XString &out)
{
    out.clear();
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    StringBuffer sb;
    m_log.getHtml(sb);
    if (useCrlf())
        sb.toCRLF();
    out.takeFromUtf8Sb(sb);
}

bool ClsBase::SaveLastError(XString &path)
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    StringBuffer p(path.getUtf8());
    p.trim2();
    if (p.getSize() == 0)
        return false;
    StringBuffer xml;
    m_log.getXml(xml);
    return FileSys::writeFileUtf8(p.getString(), xml.getString(), xml.getSize(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Process-wide

bool ClsBase::useCrlf()
{
    int c = m_progLang;
    return (c >= 1 && c <= 6) || c == 33 || c == 264 || c == 464 || c == 564 || c == 664;
}

bool ClsBase::defaultUtf8()
{
    return m_progLang == 13 || m_progLang == 15 || VmSettings::m_utf8;
}

bool ClsBase::isAspDotNet()
{
    struct passwd pw;
    struct passwd *res = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &res) != 0 || !res || !res->pw_name)
        return false;
    StringBuffer name(res->pw_name);
    return name.equals("ASPNET");
}

const char *ClsBase::editionName(int code)
{
    if (code == 0)  // the default, named on every call's standard lines
        return kDefaultEdition;
    for (const Edition &e : kEditions)
        if (e.code == code)
            return e.name;
    return kDefaultEdition;
}

const char *ClsBase::editionSuffix(int code)
{
    for (const Edition &e : kSuffixes)
        if (e.code == code)
            return e.name;
    return kDefaultSuffix;
}

void ClsBase::LogWindowsProgLang(LogBase &log)
{
    log.LogData("Language", editionName(m_progLang));
}

void ClsBase::LogProgLangX2(const char *prefix, LogBase &log)
{
    StringBuffer s(prefix ? prefix : "");
    s.append(editionSuffix(m_progLang));
    log.LogData("Language", s.getString());
}

// ---------------------------------------------------------------------------------------------
// Text to bytes and back

bool ClsBase::xstringToDb_cp(int codePage, bool withPreamble, XString &text, DataBuffer &out, LogBase &log)
{
    out.clear();
    bool ok = withPreamble ? text.getConvertedWithPreamble_cp(codePage, out)
                           : text.getConverted_cp(writableCodePage(codePage), out);
    if (!ok && log.m_verboseLogging) {
        log.LogInfo("Warning: Character encoding conversion not completely successful.");
        log.LogDataLong("codePage", codePage);
        log.LogDataLong("szUtf8", (long)text.getSizeUtf8());
        log.LogDataLong("outSize", (long)out.getSize());
    }
    return ok;
}

bool ClsBase::xstringToDb(XString &charsetName, XString &text, DataBuffer &out, LogBase &log)
{
    StringBuffer name;
    bool bomColon = takeBomColon(charsetName, name);
    _vmCharset cs;
    if (!cs.setByName(name.getString())) {
        out.clear();
        log.LogError("Unrecognized charset.");
        log.LogDataSb("charset", name);
        return false;
    }
    bool preamble = cs.getBomChoice() == _vmCharset::kBomAlways ||
                    (bomColon && cs.getBomChoice() != _vmCharset::kBomNever);
    return xstringToDb_cp(cs.getCodePage(), preamble, text, out, log);
}

bool ClsBase::prepInputString(_vmCharset &charset, XString &text, DataBuffer &out, bool withPreamble,
                              bool adviseCharset, bool leaveContextOnFailure, LogBase &log)
{
    out.setSecure(true);
    text.setSecureX(true);
    out.clear();
    bool preamble = charset.getBomChoice() == _vmCharset::kBomAlways ||
                    (withPreamble && charset.getBomChoice() != _vmCharset::kBomNever);
    int cp = charset.getCodePage();
    bool ok = convertText(text, writableCodePage(cp), preamble, out);
    if (ok)
        return true;
    log.LogError("Character encoding conversion failed.");
    log.LogData("Charset", charset.getName());
    log.LogDataLong("ConvertedToNumBytes", (long)out.getSize());
    if (adviseCharset)
        log.LogInfo("Set the Charset property equal to an appropriate charset");
    if (leaveContextOnFailure) {
        log.LogError("Failed.");
        log.LeaveContext();
    }
    return false;
}

bool ClsBase::prepInputString2(XString &charsetName, XString &text, DataBuffer &out, bool adviseCharset,
                               bool leaveContextOnFailure, LogBase &log)
{
    StringBuffer name;
    bool bomColon = takeBomColon(charsetName, name);
    _vmCharset cs;
    if (!cs.setByName(name.getString())) {
        out.clear();
        log.LogError("Unrecognized charset.");
        log.LogDataSb("charset", name);
        if (leaveContextOnFailure) {
            log.LogError("Failed.");
            log.LeaveContext();
        }
        return false;
    }
    return prepInputString(cs, text, out, bomColon, adviseCharset, leaveContextOnFailure, log);
}

bool ClsBase::dbToXString_cp(int codePage, DataBuffer &bytes, XString &out, LogBase &log)
{
    if (codePage >= 1 && codePage <= 99 && codePage != 37) {
        StringBuffer enc;
        if (!bytes.encodeDB(EncodingModeNames::encodingIdToName(codePage), enc)) {
            log.LogError("Failed to encode bytes.");
            log.LogDataLong("encodingId", codePage);
            return false;
        }
        return out.appendSbUtf8(enc);
    }
    if (bytes.getSize() == 0)
        return true;
    if (codePage == 65001)
        return out.appendUtf8N((const char *)bytes.getData2(), bytes.getSize());
    DataBuffer utf8;
    EncodingConvert ec;
    bool ok = ec.EncConvert(codePage, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
    if (utf8.getSize() && !out.appendUtf8N((const char *)utf8.getData2(), utf8.getSize()))
        return false;
    return ok;
}

bool ClsBase::dbToXString(XString &charsetName, DataBuffer &bytes, XString &out, LogBase &log)
{
    StringBuffer name;
    takeBomColon(charsetName, name);
    _vmCharset cs;
    if (!cs.setByName(name.getString())) {
        log.LogError("Unrecognized charset.");
        log.LogDataSb("charset", name);
        return false;
    }
    return dbToXString_cp(cs.getCodePage(), bytes, out, log);
}

// ---------------------------------------------------------------------------------------------
// Holders

_clsBaseHolder::~_clsBaseHolder()
{
    release();
}

_clsBaseHolder *_clsBaseHolder::createNewObject()
{
    return new (std::nothrow) _clsBaseHolder();
}

void _clsBaseHolder::release()
{
    ClsBase *p = m_cls;
    m_cls = nullptr;
    if (p)
        p->deleteSelf();
}

void _clsBaseHolder::holdReference(ClsBase *p)
{
    if (!p || p == m_cls)
        return;
    release();
    p->incRefCount();
    m_cls = p;
}

void _clsBaseHolder::setClsBasePtr(ClsBase *p)
{
    if (!p || p == m_cls)
        return;
    release();
    m_cls = p;
}

_clsOwner::~_clsOwner()
{
    ClsBase *p = m_obj;
    m_obj = nullptr;
    if (p)
        p->deleteSelf();
}

// ---------------------------------------------------------------------------------------------
// Running calls of this thread

namespace {

// The objects whose calls run on this thread, innermost last. A deeper nesting than the
// stack holds is not recorded (and not popped): such depths do not occur in practice.
const int kMaxRunningCalls = 64;
thread_local const ClsBase *t_runningCalls[kMaxRunningCalls];
thread_local int t_numRunningCalls = 0;

} // namespace

void ClsBase::refuseNestedCall() { mlog().LogError(ClsRunningCall::kNestedCallError); }

const char *const ClsRunningCall::kNestedCallError =
    "This method was called from inside this object's own callback, while a call of the same object is "
    "running on this thread; it is refused. From a callback, read properties, results and LastErrorText, "
    "or set AbortCurrent; make other calls once the running call has returned.";

ClsRunningCall::ClsRunningCall(const ClsBase &obj) : m_pushed(false)
{
    if (t_numRunningCalls < kMaxRunningCalls) {
        t_runningCalls[t_numRunningCalls++] = &obj;
        m_pushed = true;
    }
}

ClsRunningCall::~ClsRunningCall()
{
    if (m_pushed)
        --t_numRunningCalls;
}

bool ClsRunningCall::runningHere(const ClsBase &obj)
{
    for (int i = 0; i < t_numRunningCalls; ++i)
        if (t_runningCalls[i] == &obj)
            return true;
    return false;
}

// The scope guard of a public method: the object's prologue opens the context (clearing the
// log first); the destructor leaves it.
LogContextExitor::LogContextExitor(ClsBase &obj, const char *name) : m_log(obj.getLogBase()), m_magic(kMagic)
{
    obj.enterContextBase(name);
}

} // namespace velmora
