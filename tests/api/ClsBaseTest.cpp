// The implementation base object: defaults, property rules, the prologue, the error texts,
// owners and holders, and the text/byte conversions by charset.
#include <gtest/gtest.h>

#include <string>

#include "ApiTestUtil.h"
#include "SampleHandle.h"
#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonObject.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsSample;
using velmora::DataBuffer;
using velmora::XString;

namespace {

std::string lastText(ClsBase &c)
{
    XString x;
    c.get_LastErrorText(x);
    return x.getUtf8();
}

std::string hex(const DataBuffer &db)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned i = 0; i < db.getSize(); ++i) {
        s += d[db.getData2()[i] >> 4];
        s += d[db.getData2()[i] & 15];
    }
    return s;
}

} // namespace

TEST(ClsBase, NewObjectDefaults)
{
    velmora::_clsOwner own(ClsSample::createNewCls());
    ClsBase &c = *own.m_obj;
    EXPECT_EQ(c.getRefCount(), 1);
    EXPECT_TRUE(c.checkObjectValidity());
    EXPECT_TRUE(c.get_LastMethodSuccess());
    EXPECT_EQ(c.get_HeartbeatMs(), 0);
    EXPECT_EQ(c.get_PercentDoneScale(), 100);
    EXPECT_FALSE(c.get_VerboseLogging());
    EXPECT_FALSE(c.get_AbortCurrent());
    EXPECT_EQ(c.get_ClsObjType(), 0);
    XString v;
    c.get_Version(v);
    EXPECT_STREQ(v.getUtf8(), "9.5.0.84");
    // Nothing logged yet: only the empty root.
    EXPECT_EQ(lastText(c), "VelmoraLog:\r\n--VelmoraLog\r\n");
    XString opts("x");
    c.get_UncommonOptions(opts);
    EXPECT_TRUE(opts.isEmpty());
}

TEST(ClsBase, PercentDoneScaleIsClamped)
{
    velmora::_clsOwner own(ClsSample::createNewCls());
    struct Case {
        int in, stored;
    } cases[] = {{9, 100}, {10, 10}, {100, 100}, {100000, 100000}, {100001, 100000}, {-5, 100}, {0, 100}, {5000, 5000}};
    for (const Case &k : cases) {
        own.m_obj->put_PercentDoneScale(k.in);
        EXPECT_EQ(own.m_obj->get_PercentDoneScale(), k.stored) << k.in;
    }
    own.m_obj->put_HeartbeatMs(-7);
    EXPECT_EQ(own.m_obj->get_HeartbeatMs(), -7);
}

TEST(ClsBase, PrologueLinesAndLanguageNames)
{
    apitest::SettingsGuard guard;
    velmora::_clsOwner own(ClsSample::createNewCls());
    ClsBase &c = *own.m_obj;
    struct Case {
        int code;
        const char *language;
    } cases[] = {{0, "C++ (Linux)"}, {14, "C++ (Linux)"}, {9, "C++ (Linux)"}, {13, "Java"}, {864, "C++ (GCC 64-bit)"}};
    for (const Case &k : cases) {
        ClsBase::setProgLang(k.code);
        c.put_AbortCurrent(true);
        {
            velmora::LogContextExitor ctx(c, "SomeMethod");
            EXPECT_FALSE(c.get_AbortCurrent());  // reset by the prologue
        }
        std::string expected = std::string("VelmoraLog:\r\n  SomeMethod:\r\n    DllDate: Sep 29 2020\r\n"
                                           "    VelmoraVersion: 9.5.0.84\r\n"
                                           "    Architecture: Little Endian; 64-bit\r\n    Language: ") +
                               k.language + "\r\n    VerboseLogging: 0\r\n  --SomeMethod\r\n--VelmoraLog\r\n";
        EXPECT_EQ(lastText(c), expected) << k.code;
    }
    // 26 codes have a name of their own.
    int named = 0;
    for (int code = -10; code < 1000; ++code)
        if (std::string(ClsBase::editionName(code)) != "C++ (Linux)")
            ++named;
    EXPECT_EQ(named, 26);

    c.put_VerboseLogging(true);
    {
        velmora::LogContextExitor ctx(c, "Verbose");
    }
    EXPECT_NE(lastText(c).find("VerboseLogging: 1\r\n"), std::string::npos);
}

TEST(ClsBase, PrologueClearsLastJsonData)
{
    velmora::_clsOwner own(ClsSample::createNewCls());
    ClsBase &c = *own.m_obj;
    c.mlog().updateLastJsonData("a.b", "1");
    velmora::LastJsonObject *j = c.LastJsonData();
    ASSERT_NE(j, nullptr);
    velmora::StringBuffer sb;
    velmora::LogNull nolog;
    j->emitToSb(sb, nolog);
    EXPECT_STREQ(sb.getString(), "{\"a\":{\"b\":\"1\"}}");
    j->decRefCount();
    {
        velmora::LogContextExitor ctx(c, "Next");
    }
    j = c.LastJsonData();
    ASSERT_NE(j, nullptr);  // an empty object, not null
    sb.clear();
    j->emitToSb(sb, nolog);
    EXPECT_STREQ(sb.getString(), "{}");
    j->decRefCount();
}

TEST(ClsBase, InjectStatusErrorAndActiveXErrors)
{
    velmora::_clsOwner own(ClsSample::createNewCls());
    ClsBase &c = *own.m_obj;
    c.injectStatus("OpenZipAsync", true);
    std::string t = lastText(c);
    EXPECT_NE(t.find("  OpenZipAsync:\r\n    DllDate"), std::string::npos);
    EXPECT_NE(t.find("    Success.\r\n  --OpenZipAsync"), std::string::npos);
    c.injectError("Thing", "it broke");
    t = lastText(c);
    EXPECT_NE(t.find("    it broke\r\n  --Thing"), std::string::npos);
    EXPECT_EQ(t.find("OpenZipAsync"), std::string::npos);

    struct Case {
        int code;
        const char *context, *msg;
    } cases[] = {{0, "SomethingAsync", "Success"},
                 {1, "ActiveXError", "NULL argument."},
                 {2, "ActiveXError", "Cannot create CLS object."},
                 {3, "ActiveXError", "Cannot get ActiveX Interface"},
                 {4, "ActiveXError", "Cannot get COM object."},
                 {5, "ActiveXError", "This function has been deprecated and removed."},
                 {77, "ActiveXError", "ActiveX Failure."}};
    for (const Case &k : cases) {
        c.LogAxErr(k.code);
        t = lastText(c);
        EXPECT_NE(t.find(std::string("    ") + k.msg + "\r\n  --" + k.context), std::string::npos) << t;
    }
}

TEST(ClsBase, UncommonOptionsSwitchesTheLockMode)
{
    apitest::SettingsGuard guard;
    velmora::_clsOwner own(ClsSample::createNewCls());
    ClsBase &c = *own.m_obj;
    velmora::LogBase::m_singleThreaded = false;
    XString opts;
    opts.setFromUtf8("ForceZip64, singlethreaded");
    c.put_UncommonOptions(opts);
    EXPECT_TRUE(velmora::LogBase::m_singleThreaded);
    opts.setFromUtf8("Nothing relevant");
    c.put_UncommonOptions(opts);
    EXPECT_TRUE(velmora::LogBase::m_singleThreaded);  // left as it was
    opts.setFromUtf8("MultiThreaded");
    c.put_UncommonOptions(opts);
    EXPECT_FALSE(velmora::LogBase::m_singleThreaded);
    opts.setFromUtf8("MultiThreaded SingleThreaded");  // the single-threaded keyword wins
    c.put_UncommonOptions(opts);
    EXPECT_TRUE(velmora::LogBase::m_singleThreaded);
    XString back;
    c.get_UncommonOptions(back);
    EXPECT_STREQ(back.getUtf8(), "MultiThreaded SingleThreaded");
    EXPECT_STREQ(c.mlog().m_uncommonOptions.getString(), "MultiThreaded SingleThreaded");
}

TEST(ClsBase, SaveLastErrorWithBlankPathWritesNothing)
{
    velmora::_clsOwner own(ClsSample::createNewCls());
    XString p;
    p.setFromUtf8("   \t ");
    EXPECT_FALSE(own.m_obj->SaveLastError(p));
    apitest::TempDir dir;
    p.setFromUtf8(("  " + dir.file("log.xml") + "  ").c_str());
    EXPECT_TRUE(own.m_obj->SaveLastError(p));
    EXPECT_EQ(apitest::readFile(dir.file("log.xml")), "<VelmoraLog>\r\n</VelmoraLog>\r\n");
}

TEST(ClsBase, CheckClsArgLogsAndLeavesTheContext)
{
    velmora::_clsOwner a(ClsSample::createNewCls());
    velmora::_clsOwner b(ClsSample::createNewCls());
    velmora::_vmLogger log;
    log.EnterContext("Caller", true);
    EXPECT_TRUE(a.m_obj->checkClsArg(*b.m_obj, log));
    // An object whose magic is gone (as during its destruction) is refused.
    struct Dying : public ClsSample {
        void kill() { m_clsMagic = 0; }
        void revive() { m_clsMagic = kClsMagic; }
    };
    Dying *d = new Dying();
    d->kill();
    EXPECT_FALSE(a.m_obj->checkClsArg(*d, log));
    log.LogInfo("after");
    velmora::StringBuffer sb;
    log.getText(sb);
    EXPECT_STREQ(sb.getString(), "VelmoraLog:\r\n  Caller:\r\n    Invalid Velmora object arg.\r\n  --Caller\r\n"
                                 "  after\r\n--VelmoraLog\r\n");
    // deleteSelf does nothing on an invalid object.
    d->deleteSelf();
    EXPECT_EQ(d->getRefCount(), 1);
    EXPECT_FALSE(d->get_AbortCurrent());
    EXPECT_EQ(d->get_PercentDoneScale(), 100);
    EXPECT_EQ(d->get_HeartbeatMs(), 0);
    XString empty("x");
    d->get_LastErrorText(empty);
    EXPECT_TRUE(empty.isEmpty());
    d->revive();
    d->deleteSelf();
}

TEST(ClsBase, HoldersAndOwnersCountReferences)
{
    int before = ClsSample::s_live.load();
    ClsSample *a = ClsSample::createNewCls();
    ClsSample *b = ClsSample::createNewCls();
    {
        velmora::_clsBaseHolder h;
        h.holdReference(a);
        EXPECT_EQ(a->getRefCount(), 2);
        h.holdReference(a);  // the same object: nothing
        EXPECT_EQ(a->getRefCount(), 2);
        h.holdReference(nullptr);
        EXPECT_EQ(h.getClsBasePtr(), a);
        h.holdReference(b);  // releases a
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(b->getRefCount(), 2);
    }
    EXPECT_EQ(b->getRefCount(), 1);
    {
        // setClsBasePtr takes over the caller's reference.
        velmora::_clsBaseHolder *h = velmora::_clsBaseHolder::createNewObject();
        ASSERT_NE(h, nullptr);
        h->setClsBasePtr(b);
        EXPECT_EQ(b->getRefCount(), 1);
        velmora::VelmoraObject::deleteObject(h);
    }
    EXPECT_EQ(ClsSample::s_live.load(), before + 1);
    {
        velmora::_clsOwner o;
        o.m_obj = a;
    }
    EXPECT_EQ(ClsSample::s_live.load(), before);

    ClsSample *c = ClsSample::createNewCls();
    c->incRefCount();
    c->decClsRefCount2();
    EXPECT_EQ(ClsSample::s_live.load(), before);
}

TEST(ClsBase, TextToBytesByCharset)
{
    velmora::LogNull log;
    XString text;
    text.setFromUtf8("\xC3\xA9t\xC3\xA9");  // "été"
    DataBuffer out;
    struct Case {
        const char *charset;
        const char *hex;
    } cases[] = {
        {"utf-8", "C3A974C3A9"},
        {"bom:utf-8", "EFBBBFC3A974C3A9"},
        {"bom-utf-8", "EFBBBFC3A974C3A9"},
        {"bom:no-bom-utf-8", "C3A974C3A9"},
        {"iso-8859-1", "E974E9"},
        {"windows-1252", "E974E9"},
        {"utf-16le", "E9007400E900"},
        {"BOM:UTF-16LE", "FFFEE9007400E900"},
    };
    for (const Case &k : cases) {
        XString cs;
        cs.setFromUtf8(k.charset);
        EXPECT_TRUE(ClsBase::xstringToDb(cs, text, out, log)) << k.charset;
        EXPECT_EQ(hex(out), k.hex) << k.charset;
    }
    XString bad;
    bad.setFromUtf8("no-such-charset");
    EXPECT_FALSE(ClsBase::xstringToDb(bad, text, out, log));
    EXPECT_EQ(out.getSize(), 0u);

    // A character the code page cannot hold: the rest is converted, the answer is false.
    XString euro;
    euro.setFromUtf8("a\xE2\x82\xACz");  // a€z
    EXPECT_TRUE(ClsBase::xstringToDb_cp(28591, false, euro, out, log));  // written as 1252: 0x80
    EXPECT_EQ(hex(out), "61807A");
    EXPECT_FALSE(ClsBase::xstringToDb_cp(437, false, euro, out, log));
    EXPECT_EQ(hex(out), "617A");
}

TEST(ClsBase, PrepInputStringMarksSecureAndReportsFailure)
{
    velmora::_vmLogger log;
    log.EnterContext("Method", true);
    velmora::_vmCharset cs;
    ASSERT_TRUE(cs.setByName("ibm437"));
    XString text;
    text.setFromUtf8("a\xE2\x82\xACz");
    DataBuffer out;
    EXPECT_FALSE(ClsBase::prepInputString(cs, text, out, false, true, true, log));
    EXPECT_TRUE(out.getSecure());
    EXPECT_TRUE(text.getSecureX());
    velmora::StringBuffer sb;
    log.getText(sb);
    std::string t = sb.getString();
    EXPECT_NE(t.find("    Character encoding conversion failed.\r\n    Charset: ibm437\r\n"
                     "    ConvertedToNumBytes: 2\r\n    Set the Charset property equal to an appropriate charset\r\n"
                     "    Failed.\r\n  --Method"),
              std::string::npos)
        << t;

    XString name;
    name.setFromUtf8("bom:utf-16be");
    text.setFromUtf8("A");
    EXPECT_TRUE(ClsBase::prepInputString2(name, text, out, false, false, log));
    EXPECT_EQ(hex(out), "FEFF0041");
}

TEST(ClsBase, BytesToTextByCharset)
{
    velmora::LogNull log;
    DataBuffer bytes;
    bytes.append("\xE9t\xE9", 3);
    XString out;
    XString cs;
    cs.setFromUtf8("ISO-8859-1");
    EXPECT_TRUE(ClsBase::dbToXString(cs, bytes, out, log));
    EXPECT_STREQ(out.getUtf8(), "\xC3\xA9t\xC3\xA9");
    // Appends.
    bytes.clear();
    bytes.append("!", 1);
    cs.setFromUtf8("bom:utf-8");
    EXPECT_TRUE(ClsBase::dbToXString(cs, bytes, out, log));
    EXPECT_STREQ(out.getUtf8(), "\xC3\xA9t\xC3\xA9!");

    // Code page 2 is the quoted-printable encoding mode: the bytes are encoded, not decoded.
    out.clear();
    bytes.clear();
    bytes.append("a=b\xFF", 4);
    EXPECT_TRUE(ClsBase::dbToXString_cp(2, bytes, out, log));
    EXPECT_STREQ(out.getUtf8(), "a=3Db=FF");
    out.clear();
    EXPECT_TRUE(ClsBase::dbToXString_cp(1, bytes, out, log));
    EXPECT_STREQ(out.getUtf8(), "YT1i/w==");
    out.clear();
    EXPECT_TRUE(ClsBase::dbToXString_cp(3, bytes, out, log));
    EXPECT_STREQ(out.getUtf8(), "613D62FF");
    cs.setFromUtf8("not-a-charset");
    EXPECT_FALSE(ClsBase::dbToXString(cs, bytes, out, log));
}

TEST(ClsBase, ProcessWideHelpers)
{
    apitest::SettingsGuard guard;
    struct Case {
        int code;
        bool crlf;
    } cases[] = {{0, false}, {1, true}, {6, true}, {7, false}, {33, true}, {264, true}, {464, true},
                 {564, true}, {664, true}, {764, false}, {864, false}, {13, false}};
    for (const Case &k : cases) {
        ClsBase::setProgLang(k.code);
        EXPECT_EQ(ClsBase::useCrlf(), k.crlf) << k.code;
    }
    ClsBase::setProgLang(0);
    VmSettings::m_utf8 = false;
    EXPECT_FALSE(ClsBase::defaultUtf8());
    ClsBase::setProgLang(13);
    EXPECT_TRUE(ClsBase::defaultUtf8());
    ClsBase::setProgLang(15);
    EXPECT_TRUE(ClsBase::defaultUtf8());
    ClsBase::setProgLang(0);
    VmSettings::m_utf8 = true;
    EXPECT_TRUE(ClsBase::defaultUtf8());
    EXPECT_TRUE(ClsBase::isWin32());
    EXPECT_FALSE(ClsBase::isAspDotNet());
    velmora::LogNull log;
    EXPECT_TRUE(ClsBase::validateHeap(log));

    velmora::_vmLogger l;
    ClsBase::setProgLang(12);
    ClsBase::LogProgLangX2("Velmora", l);
    ClsBase::setProgLang(500);
    ClsBase::LogProgLangX2("Velmora", l);
    velmora::StringBuffer sb;
    l.getText(sb);
    EXPECT_STREQ(sb.getString(), "VelmoraLog:\r\n  Language: Velmora Perl\r\n  Language: Velmora C++\r\n--VelmoraLog\r\n");
}
