// The public headers on their own (no internal header is included here, as in an
// application), the class root, and the progress classes' defaults as the event router
// reaches them through a handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "api/VmBaseProgress.h"
#include "api/VmBigFileAccess.h"
#include "api/VmByteData.h"
#include "api/VmFtp2Progress.h"
#include "api/VmHttpProgress.h"
#include "api/VmMailManProgress.h"
#include "api/VmMultiByteBase.h"
#include "api/VmObject.h"
#include "api/VmSFtpProgress.h"
#include "api/VmSettings.h"
#include "api/VmString.h"
#include "api/VmTarProgress.h"
#include "api/VmZipProgress.h"

// Fixes, partly while compiling and partly at run time, what an application may rely on. The
// static asserts settle which types copy and that the listed classes derive from a root with a
// virtual destructor; the tests then delete a string and reach the text bridge through that root.
// The progress tests call the forms that take a bool pointer, whose defaults clear the flag, or
// pass on the answer when a subclass overrides just the form that returns bool.
static_assert(!std::is_copy_constructible<VmMultiByteBase>::value, "handles are not copyable");
static_assert(!std::is_copy_assignable<VmClassWithCallbacks>::value, "handles are not assignable");
static_assert(!std::is_copy_constructible<VmBigFileAccess>::value, "VmBigFileAccess is not copyable");
static_assert(!std::is_copy_constructible<VmBaseProgress>::value, "progress objects are not copyable");
static_assert(std::is_copy_constructible<VmString>::value, "VmString copies");
static_assert(std::is_copy_constructible<VmByteData>::value, "VmByteData copies");
static_assert(std::has_virtual_destructor<VmObject>::value, "the root deletes through the base");
static_assert(std::is_base_of<VmObject, VmString>::value && std::is_base_of<VmObject, VmByteData>::value &&
                  std::is_base_of<VmObject, VmBigFileAccess>::value && std::is_base_of<VmObject, VmBaseProgress>::value &&
                  std::is_base_of<VmObject, VmMultiByteBase>::value && std::is_base_of<VmObject, VmWideCharBase>::value &&
                  std::is_base_of<VmObject, VmUtf16Base>::value,
              "every public class stands on VmObject");

TEST(PublicClasses, ValueClassesThroughPublicHeadersOnly)
{
    VmString s;
    s.put_Utf8(true);
    s.setString("abc");
    VmByteData d;
    d.appendStr(s.getUtf8());
    // The bytes 61 62 63 fill one base64 group, so there is no padding. A terminating NUL appended
    // along with the text would show as YWJjAA==.
    EXPECT_STREQ(d.getEncoded("base64"), "YWJj");
    VmString *p = s.clone();
    // The clone belongs to the caller. Deleting it as a VmObject runs the VmString destructor only
    // because the root's destructor is virtual.
    VmObject *root = p;
    delete root;  // through the root
    VmBigFileAccess f;
    EXPECT_FALSE(f.readBytes(0, 1, d));
    EXPECT_EQ(VmSettings::getOemCodePage(), 437);
}

TEST(PublicClasses, ObjectBridgeBuffer)
{
    VmString s;
    VmObject &o = s;
    const char *t = "text";
    // EXPECT_EQ on char pointers compares addresses: the same pointer comes back and not a copy,
    // which is why the frees below have nothing to release.
    EXPECT_EQ(o.objcUtf8(t), t);
    o.objcUtf8_free();  // nothing held: nothing happens
    o.objcUtf8_free();
}

TEST(PublicClasses, ProgressDefaults)
{
    VmBaseProgress base;
    // Starts true so that a default which leaves the flag alone fails the test.
    bool abort = true;
    base.AbortCheck(&abort);
    EXPECT_FALSE(abort);
    abort = true;
    base.PercentDone(50, &abort);
    EXPECT_FALSE(abort);
    base.AbortCheck(nullptr);  // harmless
    base.PercentDone(50, nullptr);
    EXPECT_NE(base.getProgressImpl(), nullptr);

    // The two overrides give opposite answers, so a flag form that also ran the plain form would
    // show in the counter or in the flag.
    struct Both : public VmBaseProgress {
        int plain = 0, withFlag = 0;
        void AbortCheck(bool *a) override
        {
            ++withFlag;
            if (a)
                *a = false;
        }
        bool AbortCheck() override
        {
            ++plain;
            return true;
        }
    } both;
    bool a = true;
    both.AbortCheck(&a);
    EXPECT_EQ(both.withFlag, 1);
    EXPECT_EQ(both.plain, 0);  // only the first form runs
    EXPECT_FALSE(a);

    struct OnlyPercent : public VmBaseProgress {
        bool PercentDone(int pct) override { return pct >= 40; }
    } only;
    a = false;
    // The override hides the two-argument overload inside OnlyPercent, so the call goes through
    // the base. There 40 >= 40 gives true, which ends up in a.
    static_cast<VmBaseProgress &>(only).PercentDone(40, &a);  // as the router calls it
    EXPECT_TRUE(a);

    VmBaseProgressW w;
    bool wa = true;
    w.AbortCheck(&wa);
    EXPECT_FALSE(wa);
    wa = true;
    w.PercentDone(1, &wa);
    EXPECT_FALSE(wa);
    w.AbortCheck(nullptr);
    VmBaseProgressU u;
    bool ua = false;
    u.AbortCheck(&ua);
    u.PercentDone(1, &ua);
    EXPECT_FALSE(ua);

    VmFtp2Progress ftp;
    VmHttpProgress http;
    VmZipProgress zip;
    VmMailManProgress mail;
    VmSFtpProgress sftp;
    VmTarProgress tar;
    EXPECT_NE(ftp.getProgressImpl(), nullptr);
    EXPECT_NE(tar.getProgressImpl(), nullptr);
}
