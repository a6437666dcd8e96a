// Every Async twin of VmMailMan run once as a task, with the result kind its method has
// (bool status, plain bool, integer, 64-bit size, object, text, bytes): the POP3 ones against
// dovecot, the SMTP and SSH ones against a port where nothing listens (their result kind is
// the same when they fail). Then the results of a few of them in detail, and LoadTaskCaller.
#include <gtest/gtest.h>

#include <functional>

#include "MailManPopTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "api/VmTask.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "net/NetTestUtil.h"
#include "ssh/VmSshKey.h"
#include "zip/VmZip.h"

using namespace mmpop;

namespace {

struct Twin {
    const char *name;
    const char *resultType;
    std::function<VmTask *(VmMailMan &)> make;
};

struct Args {
    VmEmail email;
    VmEmailBundle bundle;
    VmStringArray uidls;
    VmBinData bd;
    VmByteData bytes;
    VmSshKey key;
    std::string uidl;
};

std::vector<Twin> twins(Args &a)
{
    const char *u = a.uidl.c_str();
    return {
        {"CheckMail", "int", [](VmMailMan &m) { return m.CheckMailAsync(); }},
        {"CloseSmtpConnection", "bool", [](VmMailMan &m) { return m.CloseSmtpConnectionAsync(); }},
        {"CopyMail", "object", [](VmMailMan &m) { return m.CopyMailAsync(); }},
        {"DeleteBundle", "bool", [&a](VmMailMan &m) { return m.DeleteBundleAsync(a.bundle); }},
        {"DeleteByMsgnum", "bool", [](VmMailMan &m) { return m.DeleteByMsgnumAsync(1); }},
        {"DeleteByUidl", "bool", [u](VmMailMan &m) { return m.DeleteByUidlAsync(u); }},
        {"DeleteEmail", "bool", [&a](VmMailMan &m) { return m.DeleteEmailAsync(a.email); }},
        {"DeleteMultiple", "bool", [&a](VmMailMan &m) { return m.DeleteMultipleAsync(a.uidls); }},
        {"FetchByMsgnum", "object", [](VmMailMan &m) { return m.FetchByMsgnumAsync(1); }},
        {"FetchEmail", "object", [u](VmMailMan &m) { return m.FetchEmailAsync(u); }},
        {"FetchMime", "bytes", [u](VmMailMan &m) { return m.FetchMimeAsync(u); }},
        {"FetchMimeBd", "bool", [u, &a](VmMailMan &m) { return m.FetchMimeBdAsync(u, a.bd); }},
        {"FetchMimeByMsgnum", "bytes", [](VmMailMan &m) { return m.FetchMimeByMsgnumAsync(1); }},
        {"FetchMultiple", "object", [&a](VmMailMan &m) { return m.FetchMultipleAsync(a.uidls); }},
        {"FetchMultipleHeaders", "object", [&a](VmMailMan &m) { return m.FetchMultipleHeadersAsync(a.uidls, 1); }},
        {"FetchMultipleMime", "object", [&a](VmMailMan &m) { return m.FetchMultipleMimeAsync(a.uidls); }},
        {"FetchSingleHeader", "object", [](VmMailMan &m) { return m.FetchSingleHeaderAsync(0, 1); }},
        {"FetchSingleHeaderByUidl", "object", [u](VmMailMan &m) { return m.FetchSingleHeaderByUidlAsync(0, u); }},
        {"GetAllHeaders", "object", [](VmMailMan &m) { return m.GetAllHeadersAsync(0); }},
        {"GetFullEmail", "object", [&a](VmMailMan &m) { return m.GetFullEmailAsync(a.email); }},
        {"GetHeaders", "object", [](VmMailMan &m) { return m.GetHeadersAsync(0, 0, 1); }},
        {"GetMailboxCount", "int", [](VmMailMan &m) { return m.GetMailboxCountAsync(); }},
        {"GetMailboxInfoXml", "string", [](VmMailMan &m) { return m.GetMailboxInfoXmlAsync(); }},
        {"GetMailboxSize", "int64", [](VmMailMan &m) { return m.GetMailboxSizeAsync(); }},
        {"GetSizeByUidl", "int", [u](VmMailMan &m) { return m.GetSizeByUidlAsync(u); }},
        {"GetUidls", "object", [](VmMailMan &m) { return m.GetUidlsAsync(); }},
        {"IsSmtpDsnCapable", "bool", [](VmMailMan &m) { return m.IsSmtpDsnCapableAsync(); }},
        {"OpenSmtpConnection", "bool", [](VmMailMan &m) { return m.OpenSmtpConnectionAsync(); }},
        {"Pop3Authenticate", "bool", [](VmMailMan &m) { return m.Pop3AuthenticateAsync(); }},
        {"Pop3BeginSession", "bool", [](VmMailMan &m) { return m.Pop3BeginSessionAsync(); }},
        {"Pop3Connect", "bool", [](VmMailMan &m) { return m.Pop3ConnectAsync(); }},
        {"Pop3EndSession", "bool", [](VmMailMan &m) { return m.Pop3EndSessionAsync(); }},
        {"Pop3EndSessionNoQuit", "bool", [](VmMailMan &m) { return m.Pop3EndSessionNoQuitAsync(); }},
        {"Pop3Noop", "bool", [](VmMailMan &m) { return m.Pop3NoopAsync(); }},
        {"Pop3Reset", "bool", [](VmMailMan &m) { return m.Pop3ResetAsync(); }},
        {"Pop3SendRawCommand", "string", [](VmMailMan &m) { return m.Pop3SendRawCommandAsync("STAT", "utf-8"); }},
        {"QuickSend", "bool",
         [](VmMailMan &m) { return m.QuickSendAsync("a@x.test", "b@x.test", "s", "b", "127.0.0.1"); }},
        {"SendBundle", "bool", [&a](VmMailMan &m) { return m.SendBundleAsync(a.bundle); }},
        {"SendEmail", "bool", [&a](VmMailMan &m) { return m.SendEmailAsync(a.email); }},
        {"SendMime", "bool",
         [](VmMailMan &m) { return m.SendMimeAsync("a@x.test", "b@x.test", "Subject: x\r\n\r\nx"); }},
        {"SendMimeBd", "bool", [&a](VmMailMan &m) { return m.SendMimeBdAsync("a@x.test", "b@x.test", a.bd); }},
        {"SendMimeBytes", "bool", [&a](VmMailMan &m) { return m.SendMimeBytesAsync("a@x.test", "b@x.test", a.bytes); }},
        {"SendMimeToList", "bool",
         [](VmMailMan &m) { return m.SendMimeToListAsync("a@x.test", "/nonexistent/list", "Subject: x\r\n\r\nx"); }},
        {"SendToDistributionList", "bool",
         [&a](VmMailMan &m) { return m.SendToDistributionListAsync(a.email, a.uidls); }},
        {"SmtpAuthenticate", "bool", [](VmMailMan &m) { return m.SmtpAuthenticateAsync(); }},
        {"SmtpConnect", "bool", [](VmMailMan &m) { return m.SmtpConnectAsync(); }},
        {"SmtpNoop", "bool", [](VmMailMan &m) { return m.SmtpNoopAsync(); }},
        {"SmtpReset", "bool", [](VmMailMan &m) { return m.SmtpResetAsync(); }},
        {"SmtpSendRawCommand", "string",
         [](VmMailMan &m) { return m.SmtpSendRawCommandAsync("NOOP", "utf-8", false); }},
        {"SshAuthenticatePk", "bool", [&a](VmMailMan &m) { return m.SshAuthenticatePkAsync("u", a.key); }},
        {"SshAuthenticatePw", "bool", [](VmMailMan &m) { return m.SshAuthenticatePwAsync("u", "p"); }},
        {"SshCloseTunnel", "bool", [](VmMailMan &m) { return m.SshCloseTunnelAsync(); }},
        {"SshOpenTunnel", "bool", [](VmMailMan &m) { return m.SshOpenTunnelAsync("127.0.0.1", 1); }},
        {"TransferMail", "object", [](VmMailMan &m) { return m.TransferMailAsync(); }},
        {"TransferMultipleMime", "object", [&a](VmMailMan &m) { return m.TransferMultipleMimeAsync(a.uidls); }},
        {"VerifyPopConnection", "bool", [](VmMailMan &m) { return m.VerifyPopConnectionAsync(); }},
        {"VerifyPopLogin", "bool", [](VmMailMan &m) { return m.VerifyPopLoginAsync(); }},
        {"VerifyRecips", "bool", [&a](VmMailMan &m) { return m.VerifyRecipsAsync(a.email, a.uidls); }},
        {"VerifySmtpConnection", "bool", [](VmMailMan &m) { return m.VerifySmtpConnectionAsync(); }},
        {"VerifySmtpLogin", "bool", [](VmMailMan &m) { return m.VerifySmtpLoginAsync(); }},
    };
}

// A mail manager for the user, SMTP pointed at a port where nothing listens.
void setUpBoth(VmMailMan &mm, const char *user, int popPort)
{
    setUp(mm, user, popPort);
    mm.put_ImmediateDelete(false);
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(nettest::freePort());
    mm.put_ConnectTimeout(3);
}

} // namespace

TEST(MailManAsync, EveryTwinHasItsResultKind)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm9", numberedMailbox(3)));
    VmMailMan mm;
    setUpBoth(mm, "mm9", dc.port);
    Args a;
    VmStringArray *uidls = mm.GetUidls();
    ASSERT_NE(uidls, nullptr) << mm.lastErrorText();
    a.uidl = text(uidls->getString(0));
    a.uidls.Append(a.uidl.c_str());
    delete uidls;
    VmEmail *first = mm.FetchEmail(a.uidl.c_str());
    ASSERT_NE(first, nullptr);
    a.email.SetFromMimeText(text(first->getMime()).c_str());
    delete first;
    a.bytes.appendStr("Subject: x\r\n\r\nx\r\n");
    std::vector<Twin> all = twins(a);
    EXPECT_EQ(all.size(), 60u);
    for (const Twin &t : all) {
        VmTask *task = t.make(mm);
        ASSERT_NE(task, nullptr) << t.name;
        EXPECT_TRUE(task->RunSynchronously()) << t.name;
        EXPECT_EQ(text(task->resultType()), t.resultType) << t.name << ": " << task->resultErrorText();
        delete task;
    }
    // The session is still usable after all of them.
    mm.Pop3EndSessionNoQuit();
    EXPECT_EQ(mm.GetMailboxCount(), 3) << mm.lastErrorText();
}

TEST(MailManAsync, ResultsOfEachKind)
{
    NEED_DOVECOT();
    std::vector<std::string> msgs = numberedMailbox(3);
    ASSERT_TRUE(dc.seed("mm10", msgs));
    VmMailMan mm;
    setUpBoth(mm, "mm10", dc.port);
    auto run = [](VmTask *t) {
        EXPECT_NE(t, nullptr);
        if (t) {
            EXPECT_TRUE(t->Run());
            EXPECT_TRUE(t->Wait(20000));
        }
        return t;
    };
    // Bool with task status.
    VmTask *t = run(mm.Pop3BeginSessionAsync());
    EXPECT_TRUE(t->get_TaskSuccess()) << t->resultErrorText();
    EXPECT_TRUE(t->GetResultBool());
    delete t;
    // Plain bool.
    t = run(mm.VerifyPopConnectionAsync());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    delete t;
    // Integer.
    t = run(mm.CheckMailAsync());
    EXPECT_EQ(t->GetResultInt(), 3);
    delete t;
    // Object: the task owns the array until a handle adopts it.
    t = run(mm.GetUidlsAsync());
    VmStringArray uidls;
    ASSERT_TRUE(uidls.LoadTaskResult(*t));
    ASSERT_EQ(uidls.get_Count(), 3);
    delete t;
    // Text.
    t = run(mm.GetMailboxInfoXmlAsync());
    VmString xml;
    ASSERT_TRUE(t->GetResultString(xml));
    EXPECT_EQ(std::string(text(xml.getUtf8())).rfind("<mailbox count=\"3\"", 0), 0u) << xml.getUtf8();
    delete t;
    // Bytes.
    t = run(mm.FetchMimeAsync(uidls.getString(2)));
    VmByteData mime;
    ASSERT_TRUE(t->GetResultBytes(mime));
    EXPECT_EQ(std::string((const char *)mime.getData(), mime.getSize()), msgs[2]);
    delete t;
    // A failed text command keeps no text; its error text is the mail manager's.
    t = run(mm.SmtpSendRawCommandAsync("NOOP", "utf-8", false));
    EXPECT_FALSE(t->get_TaskSuccess());
    VmString none;
    EXPECT_FALSE(t->GetResultString(none));
    EXPECT_NE(text(t->resultErrorText()).find("SmtpSendRawCommand"), std::string::npos) << t->resultErrorText();
    delete t;
    // An object argument pinned by the task outlives its handle.
    VmEmailBundle *b = new VmEmailBundle();
    t = mm.DeleteBundleAsync(*b);
    delete b;
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->RunSynchronously());
    EXPECT_TRUE(t->get_TaskSuccess()) << t->resultErrorText();
    delete t;
}

TEST(MailManAsync, LoadTaskCaller)
{
    VmMailMan mm;
    mm.put_MailPort(2110);
    VmZip zip;
    VmTask *other = zip.WriteToMemoryAsync();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(mm.LoadTaskCaller(*other));
    EXPECT_EQ(mm.get_MailPort(), 2110) << "the handle keeps its own mail manager";
    delete other;
    VmMailMan second;
    second.put_MailPort(3110);
    VmTask *own = second.Pop3EndSessionAsync();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(mm.LoadTaskCaller(*own));
    EXPECT_EQ(mm.get_MailPort(), 3110);
    delete own;
}
