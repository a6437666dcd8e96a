// VmEmail's LastMethodSuccess after each kind of call, in one table per result kind: a bool
// method leaves its own result there, a method without a result leaves true, a method that
// returns a new object leaves true only when it returns one. Each call starts with the flag
// set to the opposite of what it must leave, so a call that forgets to store it is caught.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "email/VmEmailTestUtil.h"
#include "pkcs/VmCert.h"

namespace {

struct BoolRow {
    const char *name;
    std::function<bool(VmEmail &)> call;
    bool expected;
};

struct VoidRow {
    const char *name;
    std::function<void(VmEmail &)> call;
};

struct ObjectRow {
    const char *name;
    std::function<void *(VmEmail &)> call; // the new object (deleted by the row), or null
    bool expected;
};

void loadSample(VmEmail &e)
{
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
}

} // namespace

TEST(VmEmailCallResult, BoolMethodsStoreTheirResult)
{
    const std::string dir = vmtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string eml = dir + "/saved.eml", xml = dir + "/saved.xml", att = dir + "/att";
    ASSERT_TRUE(vmtest::writeFile(dir + "/file.txt", "file text\r\n"));
    const std::string missing = dir + "/no/such/file.txt";
    const std::string file = dir + "/file.txt";
    VmString s;
    VmByteData b;
    const BoolRow rows[] = {
        // Loading and saving.
        {"GetMime", [&](VmEmail &e) { return e.GetMime(s); }, true},
        {"GetMimeBinary", [&](VmEmail &e) { return e.GetMimeBinary(b); }, true},
        {"SetFromMimeText", [&](VmEmail &e) { return e.SetFromMimeText(vmtest::sampleMime().c_str()); }, true},
        {"SaveEml", [&](VmEmail &e) { return e.SaveEml(eml.c_str()); }, true},
        {"SaveEml empty path", [&](VmEmail &e) { return e.SaveEml("  "); }, false},
        {"LoadEml", [&](VmEmail &e) { return e.LoadEml(eml.c_str()); }, true},
        {"LoadEml missing file", [&](VmEmail &e) { return e.LoadEml(missing.c_str()); }, false},
        {"GetXml", [&](VmEmail &e) { return e.GetXml(s); }, true},
        {"SaveXml", [&](VmEmail &e) { return e.SaveXml(xml.c_str()); }, true},
        {"LoadXml", [&](VmEmail &e) { return e.LoadXml(xml.c_str()); }, true},
        {"LoadXmlString bad", [&](VmEmail &e) { return e.LoadXmlString("<not closed"); }, false},
        {"SetReplacePattern", [&](VmEmail &e) { return e.SetReplacePattern("{X}", "y"); }, true},
        {"SetReplacePattern empty", [&](VmEmail &e) { return e.SetReplacePattern("", "y"); }, false},
        {"GetReplacePattern", [&](VmEmail &e) { return e.GetReplacePattern(0, s); }, true},
        {"GetReplaceString bad index", [&](VmEmail &e) { return e.GetReplaceString(5, s); }, false},
        {"GetReplaceString2 unknown", [&](VmEmail &e) { return e.GetReplaceString2("{nope}", s); }, false},
        {"GenerateFilename", [&](VmEmail &e) { return e.GenerateFilename(s); }, true},
        {"ApplyFixups", [&](VmEmail &e) { return e.ApplyFixups("FixRelated"); }, true},
        // Recipients, header fields, encoded words.
        {"AddTo", [&](VmEmail &e) { return e.AddTo("Eve", "eve@example.com"); }, true},
        {"AddTo empty", [&](VmEmail &e) { return e.AddTo("Eve", " "); }, false},
        {"AddCC", [&](VmEmail &e) { return e.AddCC("", "cc@example.com"); }, true},
        {"AddBcc", [&](VmEmail &e) { return e.AddBcc("", "bcc@example.com"); }, true},
        {"AddMultipleTo", [&](VmEmail &e) { return e.AddMultipleTo("a@x.org; b@x.org"); }, true},
        {"AddMultipleCC empty", [&](VmEmail &e) { return e.AddMultipleCC(""); }, false},
        {"GetTo", [&](VmEmail &e) { return e.GetTo(0, s); }, true},
        {"GetTo bad index", [&](VmEmail &e) { return e.GetTo(99, s); }, false},
        {"GetToAddr bad index", [&](VmEmail &e) { return e.GetToAddr(99, s); }, true},
        {"GetHeaderField", [&](VmEmail &e) { return e.GetHeaderField("Subject", s); }, true},
        {"GetHeaderField absent", [&](VmEmail &e) { return e.GetHeaderField("X-Absent", s); }, false},
        {"GetHeaderFieldName", [&](VmEmail &e) { return e.GetHeaderFieldName(0, s); }, true},
        {"GetAltHeaderField absent", [&](VmEmail &e) { return e.GetAltHeaderField(7, "Content-Type", s); }, false},
        {"QEncodeString", [&](VmEmail &e) { return e.QEncodeString("caf\xc3\xa9", "utf-8", s); }, true},
        {"BEncodeString", [&](VmEmail &e) { return e.BEncodeString("caf\xc3\xa9", "iso-8859-1", s); }, true},
        // Bodies.
        {"GetPlainTextBody", [&](VmEmail &e) { return e.GetPlainTextBody(s); }, true},
        {"GetHtmlBody", [&](VmEmail &e) { return e.GetHtmlBody(s); }, true},
        {"GetAlternativeBody bad index", [&](VmEmail &e) { return e.GetAlternativeBody(9, s); }, false},
        {"AddPlainTextAlternativeBody", [&](VmEmail &e) { return e.AddPlainTextAlternativeBody("again"); }, true},
        {"UnpackHtml", [&](VmEmail &e) { return e.UnpackHtml(dir.c_str(), "x.html", "parts"); }, true},
        {"AspUnpack no prefix", [&](VmEmail &e) { return e.AspUnpack("", dir.c_str(), "/u/", true); }, false},
        // Attachments and related items.
        {"AddFileAttachment", [&](VmEmail &e) { return e.AddFileAttachment(file.c_str(), s); }, true},
        {"AddFileAttachment missing", [&](VmEmail &e) { return e.AddFileAttachment(missing.c_str(), s); }, false},
        {"AddStringAttachment", [&](VmEmail &e) { return e.AddStringAttachment("s.txt", "text"); }, true},
        {"GetAttachmentFilename", [&](VmEmail &e) { return e.GetAttachmentFilename(0, s); }, true},
        {"GetAttachmentFilename bad index", [&](VmEmail &e) { return e.GetAttachmentFilename(99, s); }, false},
        {"GetAttachmentData", [&](VmEmail &e) { return e.GetAttachmentData(1, b); }, true},
        {"GetAttachmentData bad index", [&](VmEmail &e) { return e.GetAttachmentData(-1, b); }, false},
        {"SaveAllAttachments", [&](VmEmail &e) { return e.SaveAllAttachments(att.c_str()); }, true},
        {"SetAttachmentFilename bad index", [&](VmEmail &e) { return e.SetAttachmentFilename(99, "x"); }, false},
        {"AddRelatedString", [&](VmEmail &e) { return e.AddRelatedString("r.css", "p{}", "utf-8", s); }, true},
        {"GetRelatedData bad index", [&](VmEmail &e) { return e.GetRelatedData(99, b); }, false},
        {"ZipAttachments", [&](VmEmail &e) { return e.ZipAttachments("all.zip"); }, true},
        {"UnzipAttachments", [&](VmEmail &e) { return e.UnzipAttachments(); }, true},
        {"DropSingleAttachment bad index", [&](VmEmail &e) { return e.DropSingleAttachment(99); }, false},
        {"GetDeliveryStatusInfo no report", [&](VmEmail &e) { return e.GetDeliveryStatusInfo("Status", s); }, false},
        // S/MIME and AES.
        {"AddPfxSourceFile missing", [&](VmEmail &e) { return e.AddPfxSourceFile(missing.c_str(), "pw"); }, false},
        {"AesEncrypt", [&](VmEmail &e) { return e.AesEncrypt("secret"); }, true},
        {"AesDecrypt wrong password", [&](VmEmail &e) { return e.AesDecrypt("other"); }, false},
        {"AesDecrypt", [&](VmEmail &e) { return e.AesDecrypt("secret"); }, true},
        {"ComputeGlobalKey", [&](VmEmail &e) { return e.ComputeGlobalKey("hex", false, s); }, true},
    };
    VmEmail e;
    loadSample(e);
    for (const BoolRow &r : rows) {
        e.put_LastMethodSuccess(!r.expected);
        bool got = r.call(e);
        EXPECT_EQ(got, r.expected) << r.name << ": " << e.lastErrorText();
        EXPECT_EQ(e.get_LastMethodSuccess(), r.expected) << r.name;
    }
    vmtest::removeTree(dir);
}

TEST(VmEmailCallResult, MethodsWithoutResultStoreTrue)
{
    const VoidRow rows[] = {
        {"ClearTo", [](VmEmail &e) { e.ClearTo(); }},
        {"ClearCC", [](VmEmail &e) { e.ClearCC(); }},
        {"AddHeaderField", [](VmEmail &e) { e.AddHeaderField("X-One", "1"); }},
        {"AddHeaderField2", [](VmEmail &e) { e.AddHeaderField2("X-One", "2"); }},
        {"RemoveHeaderField", [](VmEmail &e) { e.RemoveHeaderField("X-One"); }},
        {"AppendToBody", [](VmEmail &e) { e.AppendToBody(" more"); }},
        {"SetHtmlBody", [](VmEmail &e) { e.SetHtmlBody("<p>x</p>"); }},
        {"RemovePlainTextAlternative", [](VmEmail &e) { e.RemovePlainTextAlternative(); }},
        {"AddAttachmentHeader", [](VmEmail &e) { e.AddAttachmentHeader(0, "X-Att", "y"); }},
        {"RemoveAttachmentPaths", [](VmEmail &e) { e.RemoveAttachmentPaths(); }},
        {"DropRelatedItems", [](VmEmail &e) { e.DropRelatedItems(); }},
        {"DropAttachments", [](VmEmail &e) { e.DropAttachments(); }},
        {"ClearEncryptCerts", [](VmEmail &e) { e.ClearEncryptCerts(); }},
        {"UnSpamify", [](VmEmail &e) { e.UnSpamify(); }},
        {"Clear", [](VmEmail &e) { e.Clear(); }},
    };
    VmEmail e;
    loadSample(e);
    for (const VoidRow &r : rows) {
        e.put_LastMethodSuccess(false);
        r.call(e);
        EXPECT_TRUE(e.get_LastMethodSuccess()) << r.name;
    }
}

TEST(VmEmailCallResult, ObjectResultsStoreWhetherOneCame)
{
    auto del = [](VmEmail *p) -> void * {
        void *v = p;
        delete p;
        return v;
    };
    const ObjectRow rows[] = {
        {"Clone", [&](VmEmail &e) { return del(e.Clone()); }, true},
        {"CreateReply", [&](VmEmail &e) { return del(e.CreateReply()); }, true},
        {"CreateForward", [&](VmEmail &e) { return del(e.CreateForward()); }, true},
        {"CreateDsn", [&](VmEmail &e) { return del(e.CreateDsn("gone", "<r><Status>5.0.0</Status></r>", true)); },
         true},
        {"CreateMdn",
         [&](VmEmail &e) { return del(e.CreateMdn("read", "<r><Disposition>x</Disposition></r>", false)); }, true},
        {"GetAttachedMessage none", [&](VmEmail &e) { return del(e.GetAttachedMessage(0)); }, false},
        {"GetDigest none", [&](VmEmail &e) { return del(e.GetDigest(0)); }, false},
        {"GetSigningCert none",
         [](VmEmail &e) -> void * {
             VmCert *c = e.GetSigningCert();
             delete c;
             return c;
         },
         false},
        {"GetLinkedDomains",
         [](VmEmail &e) -> void * {
             VmStringArray *a = e.GetLinkedDomains();
             delete a;
             return a;
         },
         true},
    };
    VmEmail e;
    loadSample(e);
    for (const ObjectRow &r : rows) {
        e.put_LastMethodSuccess(!r.expected);
        bool got = r.call(e) != nullptr;
        EXPECT_EQ(got, r.expected) << r.name << ": " << e.lastErrorText();
        EXPECT_EQ(e.get_LastMethodSuccess(), r.expected) << r.name;
    }
}
