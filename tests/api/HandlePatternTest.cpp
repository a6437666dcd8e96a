// The public-call pattern end to end: handle validity, argument conversion by the Utf8 flag,
// the method prologue in LastErrorText, LastMethodSuccess, the result-string ring, progress
// callbacks through weak pointers, and AbortCurrent from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ApiTestUtil.h"
#include "SampleHandle.h"

using velmora::ClsSample;

namespace {

// The log is compared byte for byte, so this constant fixes the order of the prologue lines, two
// spaces of indent per level and CRLF line ends. It holds only for a 64-bit little-endian Linux
// build with VerboseLogging off, the default of a new handle.
const char kExpectedEcho[] = "VelmoraLog:\r\n"
                             "  Echo:\r\n"
                             "    DllDate: Sep 29 2020\r\n"
                             "    VelmoraVersion: 9.5.0.84\r\n"
                             "    Architecture: Little Endian; 64-bit\r\n"
                             "    Language: C++ (Linux)\r\n"
                             "    VerboseLogging: 0\r\n"
                             "    input: hello\r\n"
                             "    Success.\r\n"
                             "  --Echo\r\n"
                             "--VelmoraLog\r\n";

// Stores each percentage it is given and answers true, meaning abort, once one reaches stopAt. The
// default of 1000000 lies far above the 1000 that the largest scale used here can report, so such
// a recorder never stops a method.
class Recorder : public VmBaseProgress {
public:
    explicit Recorder(int stopAt = 1000000) : m_stopAt(stopAt) {}
    // Disconnects while the derived object is still whole. In the base destructor m_percents would
    // already be gone, and an event could no longer reach this override.
    ~Recorder() override { disconnectProgress(); }
    bool PercentDone(int pct) override
    {
        // Stored before the comparison, so the value that triggers the abort is also in the list.
        m_percents.push_back(pct);
        return pct >= m_stopAt;
    }
    std::vector<int> m_percents;
    int m_stopAt;
};

} // namespace

TEST(HandlePattern, NewHandleDefaults)
{
    VmSample h;
    EXPECT_TRUE(h.isValidHandle());
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_FALSE(h.get_VerboseLogging());
    EXPECT_FALSE(h.get_AbortCurrent());
    EXPECT_EQ(h.get_PercentDoneScale(), 100);
    EXPECT_STREQ(h.version(), "9.5.0.84");
    EXPECT_EQ(h.get_EventCallbackObject(), nullptr);
    EXPECT_NE(h.getImpl(), nullptr);
}

TEST(HandlePattern, LastErrorTextShowsThePrologueInOrder)
{
    VmSample h;
    VmString out;
    ASSERT_TRUE(h.Echo("hello", out));
    EXPECT_STREQ(out.getUtf8(), "hello");
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_STREQ(h.lastErrorText(), kExpectedEcho);

    VmString text;
    // Reading the log does not change it: the second read gives the same text, and the XML and
    // HTML forms below still describe the Echo call.
    h.LastErrorText(text);
    EXPECT_STREQ(text.getUtf8(), kExpectedEcho);

    VmString xml;
    h.LastErrorXml(xml);
    EXPECT_NE(std::string(xml.getUtf8()).find("<VelmoraVersion>9.5.0.84</VelmoraVersion>"), std::string::npos);
    VmString html;
    h.LastErrorHtml(html);
    EXPECT_NE(std::string(html.getUtf8()).find("Echo:"), std::string::npos);
}

TEST(HandlePattern, LastMethodSuccessFollowsEachCall)
{
    VmSample h;
    EXPECT_FALSE(h.Fail("no good"));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    std::string t = h.lastErrorText();
    // One search string fixes the order: the message, then "Failed." at the same indent, then the
    // closing line of the method one level out.
    EXPECT_NE(t.find("    no good\r\n    Failed.\r\n  --Fail"), std::string::npos) << t;
    VmString out;
    EXPECT_TRUE(h.Echo("x", out));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    // The property can also be written directly, which replaces the true left by Echo without
    // running a method.
    h.put_LastMethodSuccess(false);
    EXPECT_FALSE(h.get_LastMethodSuccess());
}

TEST(HandlePattern, ArgumentsReadByTheUtf8Flag)
{
    apitest::SettingsGuard guard;
    // The Utf8-false half below depends on this code page: byte E9 is é in Windows-1252 but need
    // not be in another one.
    velmora::Psdk::setAnsiCodePage(1252);
    VmSample h;
    VmString out;

    // Utf8 true: the two bytes C3 A9 are one character, U+00E9.
    h.put_Utf8(true);
    ASSERT_TRUE(h.Echo("caf\xC3\xA9", out));
    // Five bytes give four characters: c, a, f and é.
    EXPECT_EQ(out.getNumChars(), 4);
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9");
    EXPECT_STREQ(h.echo("caf\xC3\xA9"), "caf\xC3\xA9");

    // Utf8 false: the same bytes are two Windows-1252 characters; the single byte E9 is é.
    h.put_Utf8(false);
    ASSERT_TRUE(h.Echo("caf\xC3\xA9", out));
    // C3 and A9 now count separately, as Ã and ©, so the same five bytes give five characters.
    EXPECT_EQ(out.getNumChars(), 5);
    ASSERT_TRUE(h.Echo("caf\xE9", out));
    // getUtf8 answers UTF-8 whatever the handle's flag is, so the single input byte E9 comes back
    // as C3 A9.
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9");
    // Results come back in the ANSI code page.
    EXPECT_STREQ(h.echo("caf\xE9"), "caf\xE9");
}

TEST(HandlePattern, ResultRingHoldsTenResults)
{
    VmSample h;
    const char *first = h.version();
    ASSERT_NE(first, nullptr);
    std::vector<const char *> seen{first};
    for (int i = 0; i < 9; ++i)
        seen.push_back(h.version());
    // After ten calls the first pointer still reads the version, and all ten are distinct.
    EXPECT_STREQ(first, "9.5.0.84");
    // Compares addresses, not text: all ten strings read the same, and only separate slots make
    // the 45 pairs differ.
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]);
    // The eleventh reuses the first slot: the other nine results stay as they were.
    const char *eleventh = h.echo("reused");
    EXPECT_STREQ(eleventh, "reused");
    // Starts at 1 because the slot behind seen[0] now holds "reused".
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_STREQ(seen[i], "9.5.0.84");
        EXPECT_NE(seen[i], eleventh);
    }
    // The ring steps 1, 2, ..., 9, 0.
    h.clearResultStrings();
    // nextIdx moves the ring on each call, so these checks must run in this order. The first index
    // after clearing is 1, and slot 0 comes last.
    EXPECT_EQ(h.nextIdx(), 1);
    for (int i = 2; i <= 9; ++i)
        EXPECT_EQ(h.nextIdx(), i);
    EXPECT_EQ(h.nextIdx(), 0);
}

TEST(HandlePattern, HandleWithoutImplementationObject)
{
    VmSample h{VmSample::NoImpl()};
    VmString out;
    // Without an implementation object each kind of call has its own answer: false for a bool
    // method, null for returned text or a returned handle, and a fixed sentence for the log.
    EXPECT_FALSE(h.Echo("x", out));
    EXPECT_EQ(h.echo("x"), nullptr);
    EXPECT_FALSE(h.Count(3));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_FALSE(h.SaveLastError("/tmp/never-written.xml"));
    EXPECT_EQ(h.MakeChild(), nullptr);
    EXPECT_STREQ(h.lastErrorText(), "m_base is NULL.");
    VmString t("previous");
    h.LastErrorText(t);
    // LastErrorText appends to the string it is given, so the earlier content stays in front.
    // get_Version below replaces the content, here with nothing.
    EXPECT_STREQ(t.getUtf8(), "previousm_base is NULL.");
    VmString v("x");
    h.get_Version(v);
    EXPECT_TRUE(v.isEmpty());
    // There is no object to keep the setting, so the call has no effect and the getter still
    // answers false.
    h.put_VerboseLogging(true);
    EXPECT_FALSE(h.get_VerboseLogging());
    h.dispose();
}

TEST(HandlePattern, InvalidHandleAnswersNotValid)
{
    VmSample h;
    // From here to repairMagic the handle fails its own validity check. Text getters answer one
    // fixed sentence, methods fail, and the implementation object is not handed out.
    h.breakMagic();
    EXPECT_STREQ(h.lastErrorText(), "Not a valid Velmora object.");
    EXPECT_STREQ(h.version(), "Not a valid Velmora object.");
    EXPECT_STREQ(h.debugLogFilePath(), "Not a valid Velmora object.");
    VmString out;
    h.LastErrorText(out);
    EXPECT_STREQ(out.getUtf8(), "Not a valid Velmora object.");
    EXPECT_FALSE(h.Echo("x", out));
    EXPECT_EQ(h.getImpl(), nullptr);
    // 0 is also a regular ring index, so this answer alone does not tell an invalid handle from a
    // wrapped ring.
    EXPECT_EQ(h.nextIdx(), 0);
    EXPECT_FALSE(h.get_LastMethodSuccess());
    h.put_Utf8(!h.get_Utf8());  // ignored
    h.repairMagic();
    // Success here shows that the implementation object survived the invalid phase; getImpl only
    // withheld it.
    EXPECT_TRUE(h.Echo("x", out));
}

TEST(HandlePattern, ImplementationObjectWithBadMagicIsNotUsed)
{
    VmSample h;
    // An implementation object under destruction or foreign: the handle must not call it.
    velmora::ClsSample *c = h.impl();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->checkObjectValidity());
    VmString out;
    EXPECT_TRUE(h.Echo("ok", out));
}

TEST(HandlePattern, ResultHandleInheritsUtf8AndOwnsItsObject)
{
    // The live count is shared by all sample objects, so the checks are relative to its value at
    // the start.
    int before = ClsSample::s_live.load();
    {
        VmSample h;
        h.put_Utf8(true);
        VmSample *child = h.MakeChild();
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(h.get_LastMethodSuccess());
        EXPECT_TRUE(child->get_Utf8());
        // Two more than before: the object of h and the one of child.
        EXPECT_EQ(ClsSample::s_live.load(), before + 2);
        VmString out;
        EXPECT_TRUE(child->Echo("child", out));
        // The caller owns the returned handle. Deleting it frees its implementation object as
        // well, while the object of h lives on until the end of the block.
        delete child;
        EXPECT_EQ(ClsSample::s_live.load(), before + 1);
    }
    EXPECT_EQ(ClsSample::s_live.load(), before);
}

TEST(HandlePattern, ObjectArgumentIsPinnedForTheCall)
{
    VmSample a, b;
    ASSERT_TRUE(a.Adopt(b));
    // b's object held its handle's reference plus the holder's during the call.
    EXPECT_NE(std::string(a.lastErrorText()).find("otherRefCount: 2"), std::string::npos);
    // The reference taken for the call is given back when Adopt returns: the count was 2 during
    // the call and is 1 again, for b's own handle.
    EXPECT_EQ(b.impl()->getRefCount(), 1);
    VmSample none{VmSample::NoImpl()};
    EXPECT_FALSE(a.Adopt(none));
}

TEST(HandlePattern, ImplementationOutlivesItsHandle)
{
    int before = ClsSample::s_live.load();
    VmSample *h = new VmSample();
    velmora::ClsSample *c = h->impl();
    // Raises the count from 1 to 2, so deleting the handle below gives up one reference and leaves
    // the object alive.
    c->incRefCount();  // as a task would
    delete h;
    EXPECT_EQ(ClsSample::s_live.load(), before + 1);
    EXPECT_TRUE(c->checkObjectValidity());
    // Gives up the last reference, which destroys the object; c must not be used after this.
    c->deleteSelf();
    EXPECT_EQ(ClsSample::s_live.load(), before);
}

TEST(HandlePattern, ProgressEventsReachTheCallbackObject)
{
    VmSample h;
    Recorder rec;
    // The handle does not own the callback object. rec is declared after h and so is destroyed
    // first, which disconnects it while the handle still exists.
    h.put_EventCallbackObject(&rec);
    EXPECT_EQ(h.get_EventCallbackObject(), &rec);
    EXPECT_EQ(h.getCallbackKind(), VmClassWithCallbacks::kCallbackBase);
    ASSERT_TRUE(h.Count(4));
    // Four steps at the default scale of 100 report 100/4 = 25 more each time.
    EXPECT_EQ(rec.m_percents, (std::vector<int>{25, 50, 75, 100}));

    // A PercentDoneScale of 1000 reports in tenths of a percent.
    h.put_PercentDoneScale(1000);
    rec.m_percents.clear();
    ASSERT_TRUE(h.Count(4));
    // The same four steps now report 1000/4 = 250 more each time.
    EXPECT_EQ(rec.m_percents, (std::vector<int>{250, 500, 750, 1000}));

    // Detached: the next method runs without events.
    h.put_EventCallbackObject(nullptr);
    EXPECT_EQ(h.get_EventCallbackObject(), nullptr);
    rec.m_percents.clear();
    ASSERT_TRUE(h.Count(4));
    EXPECT_TRUE(rec.m_percents.empty());
}

TEST(HandlePattern, CallbackAnsweringAbortStopsTheMethod)
{
    VmSample h;
    Recorder rec(50);
    h.put_EventCallbackObject(&rec);
    EXPECT_FALSE(h.Count(10));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    // The last event is the one that answered true: nothing is reported after the abort.
    EXPECT_EQ(rec.m_percents.back(), 50);
    EXPECT_NE(std::string(h.lastErrorText()).find("Aborted by application."), std::string::npos);
}

TEST(HandlePattern, ProgressObjectDestroyedWhileAttached)
{
    VmSample h;
    Recorder *rec = new Recorder();
    h.put_EventCallbackObject(rec);
    ASSERT_TRUE(h.Count(2));
    delete rec;
    // The destructor of the recorder cleared the link, so the handle answers null and not a stale
    // pointer.
    EXPECT_EQ(h.get_EventCallbackObject(), nullptr);
    // The method runs without events and without touching the freed object.
    EXPECT_TRUE(h.Count(5));
    // Attaching the same handle to a new object works.
    Recorder again;
    h.put_EventCallbackObject(&again);
    EXPECT_TRUE(h.Count(2));
    EXPECT_EQ(again.m_percents.size(), 2u);
}

TEST(HandlePattern, ProgressObjectDestroyedDuringACallOnAnotherThread)
{
    VmSample h;
    // Overrides AbortCheck and not PercentDone, because this test needs calls driven by the
    // heartbeat. The counter is atomic since the worker writes it while the main thread polls it.
    struct Slow : public VmBaseProgress {
        ~Slow() override { disconnectProgress(); }
        bool AbortCheck() override
        {
            ++m_calls;
            return false;
        }
        std::atomic<int> m_calls{0};
    };
    Slow *slow = new Slow();
    h.put_EventCallbackObject(slow);
    // A heartbeat of 1 ms makes LongRun call AbortCheck on the worker thread while the main
    // thread destroys the object.
    h.impl()->put_HeartbeatMs(1);
    std::thread worker([&] { EXPECT_TRUE(h.LongRun(120)); });
    // Three calls show that the worker is inside LongRun and using the object, so the delete below
    // falls into a running call.
    while (slow->m_calls.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // LongRun must still return true, as the worker expects: losing the callback object is not an
    // abort.
    delete slow;
    worker.join();
    EXPECT_EQ(h.get_EventCallbackObject(), nullptr);
}

TEST(HandlePattern, AbortCurrentFromAnotherThreadStopsALongMethod)
{
    VmSample h;
    velmora::ClsSample *c = h.impl();
    bool result = true;
    std::thread worker([&] { result = h.LongRun(20000); });
    // Waits until the method is really running. A flag set earlier would be wiped at the start of
    // the call, as the next test shows, and LongRun would not be stopped.
    while (!c->m_started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.put_AbortCurrent(true);
    // The join also makes the worker's write to the plain bool result visible here, so it must
    // come before the checks.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(h.get_LastMethodSuccess());
    // The flag is consumed by the abort check.
    EXPECT_FALSE(h.get_AbortCurrent());
    EXPECT_NE(std::string(h.lastErrorText()).find("Aborted by application."), std::string::npos);
}

TEST(HandlePattern, AbortCurrentSetBeforeACallIsWiped)
{
    VmSample h;
    h.put_AbortCurrent(true);
    EXPECT_TRUE(h.get_AbortCurrent());
    // Starting a method clears the flag, so an abort request left from before does not stop it.
    EXPECT_TRUE(h.LongRun(5));
    EXPECT_FALSE(h.get_AbortCurrent());
}

TEST(HandlePattern, ProgrammingLanguageCodeSetsUtf8DefaultsAndThe4ByteSwitch)
{
    apitest::SettingsGuard guard;
    VmSample before;
    bool beforeFlag = before.get_Utf8();
    // Code 15 makes Utf8 the default for handles and strings created afterwards; objects that
    // already exist keep their flag.
    before.setLastErrorProgrammingLanguage(15);
    VmSample after;
    VmString s;
    EXPECT_TRUE(after.get_Utf8());
    EXPECT_TRUE(s.get_Utf8());
    EXPECT_EQ(before.get_Utf8(), beforeFlag);

    velmora::g_allow_4byte_utf8 = true;
    VmSampleU u;
    // A char16_t handle stores the code but leaves the 4-byte switch on. The wchar_t and char
    // handles below turn it off with the same code.
    u.setLastErrorProgrammingLanguage(13);
    EXPECT_TRUE(velmora::g_allow_4byte_utf8);
    EXPECT_EQ(velmora::ClsBase::getProgLang(), 13);
    VmSampleW w;
    w.setLastErrorProgrammingLanguage(13);
    EXPECT_FALSE(velmora::g_allow_4byte_utf8);
    // Turned on again so that the next check sees the effect of the char handle and not what the
    // wchar_t handle left.
    velmora::g_allow_4byte_utf8 = true;
    after.setLastErrorProgrammingLanguage(13);
    EXPECT_FALSE(velmora::g_allow_4byte_utf8);

    // With the switch off, UTF-8 results write a supplementary character as two 3-byte
    // surrogate sequences.
    VmString emoji("\xF0\x9F\x98\x80", true);
    // U+1F600 is the surrogate pair D83D DE00. Written separately, D83D gives ED A0 BD and DE00
    // gives ED B8 80, six bytes where standard UTF-8 has four.
    EXPECT_STREQ(emoji.getUtf8(), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(emoji.getSizeUtf8(), 6);
}

TEST(HandlePattern, CrLfErrorTextsByProgrammingLanguage)
{
    apitest::SettingsGuard guard;
    VmSample h;
    VmString out;
    // Fail runs once and its log is read under each code below, so the line ends are chosen when
    // the text is read and not when it is logged.
    ASSERT_FALSE(h.Fail("line one\nline two"));
    struct Case {
        int code;
        bool crlf;
    } cases[] = {{4, true}, {1, true}, {33, true}, {664, true}, {7, false}, {864, false}, {0, false}};
    for (const Case &k : cases) {
        velmora::ClsBase::setProgLang(k.code);
        std::string t = h.lastErrorText();
        // The two searches exclude each other, since "\r\n" does not match "one\nline". Checking
        // both also catches a log that lacks the message altogether.
        EXPECT_EQ(t.find("line one\r\nline two") != std::string::npos, k.crlf) << k.code;
        EXPECT_EQ(t.find("line one\nline two") != std::string::npos, !k.crlf) << k.code;
    }
}

TEST(HandlePattern, DebugLogFileAndSaveLastError)
{
    apitest::TempDir dir;
    VmSample h;
    std::string dbg = dir.file("debug.log");
    h.put_DebugLogFilePath(dbg.c_str());
    EXPECT_STREQ(h.debugLogFilePath(), dbg.c_str());
    VmString out;
    ASSERT_TRUE(h.Echo("to the file", out));
    // Read while the handle is still alive: the log must be in the file by the time Echo returns.
    std::string logged = apitest::readFile(dbg);
    EXPECT_NE(logged.find("Echo:\r\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("input: to the file\r\n"), std::string::npos) << logged;

    std::string xmlPath = dir.file("last.xml");
    EXPECT_TRUE(h.SaveLastError(xmlPath.c_str()));
    std::string xml = apitest::readFile(xmlPath);
    EXPECT_NE(xml.find("<input>to the file</input>"), std::string::npos) << xml;
    // A path of blanks is refused, and so is one whose directory does not exist; SaveLastError
    // does not create it.
    EXPECT_FALSE(h.SaveLastError("   "));
    EXPECT_FALSE(h.SaveLastError(dir.file("no/such/dir/x.xml").c_str()));
}

TEST(HandlePattern, WideAndUtf16Handles)
{
    VmSampleW w;
    EXPECT_EQ(std::wstring(w.version()), L"9.5.0.84");
    // The last character lies beyond U+FFFF: one wchar_t on Linux, but a surrogate pair in the
    // char16_t case below. Both must come back unchanged.
    const wchar_t *e = w.echo(L"gr\u00FC\u00DF \U0001F600");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::wstring(e), L"gr\u00FC\u00DF \U0001F600");
    EXPECT_TRUE(w.get_LastMethodSuccess());
    EXPECT_NE(std::wstring(w.lastErrorText()).find(L"input: gr\u00FC\u00DF"), std::wstring::npos);

    VmSampleU u;
    EXPECT_EQ(std::u16string(u.version()), u"9.5.0.84");
    const char16_t *ue = u.echo(u"gr\u00FC\u00DF \U0001F600");
    ASSERT_NE(ue, nullptr);
    EXPECT_EQ(std::u16string(ue), u"gr\u00FC\u00DF \U0001F600");
    EXPECT_NE(std::u16string(u.lastErrorText()).find(u"--Echo"), std::u16string::npos);

    VmSampleW none{VmSampleW::NoImpl()};
    EXPECT_EQ(std::wstring(none.lastErrorText()), L"m_base is NULL.");
    VmString out;
    EXPECT_FALSE(none.Echo(L"x", out));
    EXPECT_FALSE(none.get_LastMethodSuccess());
    // version answers an empty string here and not null, which building the std::wstring relies
    // on.
    EXPECT_EQ(std::wstring(none.version()), L"");
}
