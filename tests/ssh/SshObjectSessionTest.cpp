// The SSH object's sessions against sshd through the public handle: quick commands (text in
// utf-8 and iso-8859-1, a command that writes 5 MB), a shell driven by prompt matching
// (literal and wildcard patterns, with and without case, a pattern split across packets, a
// list of patterns of both kinds), quick commands sent side by side, a connection through
// another SSH object's direct-tcpip channel, the session child killed in the middle of a
// read, aborts from the progress callback, the caret notation, SOCKS5, streaming N bytes, and
// the line-ending and terminal quirks for servers that name themselves Cisco or WinSSHD.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "SshObjectRig.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "net/SocketParams.h"
#include "ssh/ClsSsh.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {

// Each command runs on the same connection, and its output is decoded with the row's charset and
// compared as UTF-8.
TEST(SshObjectSession, QuickCommandTable)
{
    NEED_OBJ(c);
    struct Case {
        const char *command;
        // The charset describes the bytes of the command's output. In the iso-8859-1 row the
        // single byte octal 351 (hex E9) must come back as the two UTF-8 bytes C3 A9, while the
        // utf-8 row prints those two bytes itself and gets them back unchanged.
        const char *charset;
        std::string expected;
    } cases[] = {
        {"printf 'a\\nb'", "utf-8", "a\nb"},
        {"printf '\\303\\251t\\303\\251 \\342\\202\\254'", "utf-8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"printf '\\351t\\351'", "iso-8859-1", "\xC3\xA9t\xC3\xA9"},
        {"true", "utf-8", ""},
        {"echo out; echo err >&2", "utf-8", "out\nerr\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        VmString out;
        ASSERT_TRUE(c.s.QuickCommand(k.command, k.charset, out)) << errText(c.s);
        EXPECT_EQ(k.expected, str(out.getString()));
        // The command "true" prints nothing, so an empty result has to count as a success too.
        EXPECT_TRUE(c.s.get_LastMethodSuccess());
    }
}

// What this side sends from the login to the command, in order, against a real sshd, which
// after the login writes its host-key announcement (a GLOBAL_REQUEST) before it confirms the
// channel: each request goes out only after the reply it waits for, and the announcement is
// read past while the open waits.
TEST(SshObjectSession, MessageOrderFromLoginToCommand)
{
    if (!sshtest::defaultSshd().ready)
        VM_SKIP_FOR(sshtest::defaultSshd().why);
    // The third argument keeps the session log, which is the only source for the order checked
    // here.
    sshtest::ObjConn c(sshtest::defaultSshd().port, true, true);
    ASSERT_TRUE(c.ok) << errText(c.s);
    VmString out;
    ASSERT_TRUE(c.s.QuickCommand("true", "utf-8", out)) << errText(c.s);
    const std::string log = str(c.s.sessionLog());
    // Starts after the key exchange, so that its messages do not appear in the list of sent lines.
    const size_t kexDone = log.find("TRAN* SSH Key Exchange Success.\r\n");
    ASSERT_NE(std::string::npos, kexDone) << log;
    std::vector<std::string> sent;
    size_t globalRequestAt = std::string::npos, execAt = std::string::npos;
    // Walks the log line by line. A last line without an ending runs to the end of the log, and
    // end + 2 then lies past it and stops the loop.
    for (size_t at = kexDone; at < log.size();) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.compare(0, 6, "TRAN> ") == 0) {
            // The channel number comes from a process-wide counter: keep the line up to it.
            const std::string text = line.substr(6);
            // For example, "CHANNEL_OPEN: session channel=100" is kept as "CHANNEL_OPEN: session".
            // A line without a channel number stays whole, since find gives npos.
            sent.push_back(text.substr(0, text.find(" channel=")));
            if (sent.back() == "CHANNEL_REQUEST: exec")
                execAt = at;
        }
        // Only the first announcement is recorded, because its place before the command is what
        // matters.
        if (line == "TRAN< GLOBAL_REQUEST" && globalRequestAt == std::string::npos)
            globalRequestAt = at;
        at = end + 2;
    }
    const std::vector<std::string> expected = {
        "IGNORE",
        "SERVICE_REQUEST: ssh-userauth",
        "USERAUTH_REQUEST (none)",
        "USERAUTH_REQUEST (password)",
        "CHANNEL_OPEN: session",
        "CHANNEL_REQUEST: exec",
    };
    // Guards the range taken from sent on the next line. More messages may follow the command, so
    // only the first six are compared.
    ASSERT_GE(sent.size(), expected.size()) << log;
    EXPECT_EQ(expected, std::vector<std::string>(sent.begin(), sent.begin() + (long)expected.size())) << log;
    ASSERT_NE(std::string::npos, execAt) << log;
    // If no announcement was seen, the position is still npos, the largest value, so this check
    // fails in that case as well.
    EXPECT_LT(globalRequestAt, execAt) << log;
}

TEST(SshObjectSession, QuickCommandOfFiveMegabytes)
{
    NEED_OBJ(c);
    // The size is 5 * 1024 * 1024 bytes. The zero bytes are turned into x because the result is a
    // C string, which would end at the first zero.
    const char *text = c.s.quickCommand("head -c 5242880 /dev/zero | tr '\\0' x", "utf-8");
    ASSERT_NE(nullptr, text) << errText(c.s);
    const std::string got(text);
    ASSERT_EQ(5242880u, got.size());
    // The size check catches lost or added bytes, and this one catches bytes that were changed.
    EXPECT_EQ(std::string::npos, got.find_first_not_of('x'));
}

// More unread data than the channel holds back for a reader that is not reading: the reads
// that wait for CLOSE or a pattern keep the window open.
TEST(SshObjectSession, WaitingReadsGetMoreThanTheUnreadLimit)
{
    NEED_OBJ(c);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    // After the 6000000 letters come the newline of the empty echo and the 10 bytes of "TAIL-MARK"
    // with its newline, which makes the 11 extra bytes in the check below.
    ASSERT_TRUE(c.s.SendReqExec(ch, "head -c 6000000 /dev/zero | tr '\\0' y; echo; echo TAIL-MARK; sleep 0.2"));
    ASSERT_TRUE(c.s.ChannelReceiveUntilMatch(ch, "*TAIL*MARK*", "utf-8", true)) << errText(c.s);
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
    // The full count also shows that the match took nothing out of the buffer.
    EXPECT_EQ(6000000 + 11, c.s.GetReceivedNumBytes(ch));
    // sshd may send the exit status before the last of the data: the match waits for EOF.
    for (int round = 0; round < 3; ++round) {
        const int m = c.s.OpenSessionChannel();
        ASSERT_GE(m, 0);
        // Here dd passes the 10 MB on in blocks of 16384 bytes, and the mark comes only after all
        // of them.
        ASSERT_TRUE(c.s.SendReqExec(m, "head -c 10485760 /dev/zero | dd bs=16384 2>/dev/null; echo END-MARK"));
        ASSERT_TRUE(c.s.ChannelReceiveUntilMatch(m, "END-MARK", "utf-8", true)) << errText(c.s);
        // Releases the channel so that the data of one round is not kept through the next.
        c.s.ChannelRelease(m);
    }
    const int ch2 = c.s.OpenSessionChannel();
    ASSERT_GE(ch2, 0);
    ASSERT_TRUE(c.s.SendReqExec(ch2, "head -c 9000000 /dev/zero"));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch2)) << errText(c.s);
    // These bytes are all zero, so they are counted as bytes and never read as text.
    EXPECT_EQ(9000000, c.s.GetReceivedNumBytes(ch2));
}

TEST(SshObjectSession, StderrKeptApartWhenAsked)
{
    NEED_OBJ(c);
    // By default both streams end up in one text, as the last row of QuickCommandTable shows; it
    // is switched off before the channel is opened.
    c.s.put_StderrToStdout(false);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0) << errText(c.s);
    ASSERT_TRUE(c.s.SendReqExec(ch, "echo out; echo err >&2; exit 3"));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
    EXPECT_EQ("out\n", str(c.s.getReceivedText(ch, "utf-8")));
    EXPECT_EQ("err\n", str(c.s.getReceivedStderrText(ch, "utf-8")));
    // Whether a status has arrived is asked separately, because the status alone cannot tell:
    // GetChannelExitStatus also returns 0 for a channel it does not know.
    EXPECT_TRUE(c.s.ChannelReceivedExitStatus(ch));
    EXPECT_EQ(3, c.s.GetChannelExitStatus(ch));
    EXPECT_TRUE(c.s.ChannelReceivedClose(ch));
}

// A shell whose prompt is "VM_PROMPT> " and which does not echo.
int promptShell(ObjConn &c)
{
    const int ch = c.s.QuickShell();
    if (ch < 0)
        return -1;
    // The shell joins the two quoted parts into "VM_PROMPT> ". If the terminal still echoes this
    // command line, the echo contains VM_''PROMPT and cannot be mistaken for the prompt that the
    // next line waits for.
    if (!c.s.ChannelSendString(ch, "stty -echo; PS1='VM_''PROMPT> '\n", "utf-8"))
        return -1;
    if (!c.s.ChannelReceiveUntilMatch(ch, "VM_PROMPT> ", "utf-8", true))
        return -1;
    VmString junk;
    // Drops the greeting and the first prompt, so that the caller's first match sees only what
    // comes later.
    c.s.GetReceivedText(ch, "utf-8", junk);
    return ch;
}

// All rows use one shell in turn. Each row must leave it waiting at its prompt with an empty
// buffer, or the next row could match old output.
TEST(SshObjectSession, ShellPromptMatchTable)
{
    NEED_OBJ(c);
    const int ch = promptShell(c);
    ASSERT_GE(ch, 0) << errText(c.s);
    struct Case {
        const char *send;
        const char *pattern;
        // This applies to literal and wildcard patterns alike, and the table has rows of both
        // kinds with and without it.
        bool caseSensitive;
        // False only for the last row, whose pattern differs from the prompt in case.
        bool matches;
        const char *mustContain;
    } cases[] = {
        {"echo one\n", "VM_PROMPT> ", true, true, "one"},
        {"echo two\n", "vm_prompt> ", false, true, "two"},                       // literal, any case
        {"echo three\n", "*PROMPT>*", true, true, "three"},                       // wildcard
        {"echo four\n", "*vm_*prompt*", false, true, "four"},                     // wildcard, any case
        {"printf 'SPL'; sleep 0.3; printf 'IT!\\n'\n", "SPLIT!", true, true, "SPLIT!"},  // split
        {"printf 'A'; sleep 0.2; printf 'B'; sleep 0.2; printf 'C\\n'\n", "*A*B*C*", true, true, "ABC"},
        {"echo five\n", "vm_prompt> ", true, false, "five"},                      // wrong case
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.send);
        // A shell that waits at its prompt sends nothing more, so a pattern that never comes can
        // end only by a time limit. The 1500 ms keep the failing row short.
        c.s.put_ReadTimeoutMs(k.matches ? 0 : 1500);
        ASSERT_TRUE(c.s.ChannelSendString(ch, k.send, "utf-8")) << errText(c.s);
        EXPECT_EQ(k.matches, c.s.ChannelReceiveUntilMatch(ch, k.pattern, "utf-8", k.caseSensitive)) << errText(c.s);
        if (!k.matches) {
            c.s.put_ReadTimeoutMs(0);
            // The prompt of this row has probably arrived already, so this works only if the
            // failed match left the data in the buffer. It also brings the shell back to a known
            // state for the next command.
            ASSERT_TRUE(c.s.ChannelReceiveUntilMatch(ch, "VM_PROMPT> ", "utf-8", true));
        }
        // Reading the text empties the buffer too, so the prompt of this row cannot satisfy the
        // pattern of the next one.
        const std::string got = str(c.s.getReceivedText(ch, "utf-8"));
        EXPECT_NE(std::string::npos, got.find(k.mustContain)) << got;
    }
    ASSERT_TRUE(c.s.ChannelSendString(ch, "exit\n", "utf-8"));
    // The exit command ends the shell, so the server closes the channel and the read ends by
    // itself.
    EXPECT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
}

TEST(SshObjectSession, MatchNEachPatternKeepsItsKind)
{
    NEED_OBJ(c);
    const int ch = promptShell(c);
    ASSERT_GE(ch, 0) << errText(c.s);
    struct Case {
        const char *send;
        // In each row the first pattern cannot match, so a success must come from the second one,
        // judged by its own kind: "*MAR*KER*" finds MARxKER as a wildcard, and "QQ here" is
        // searched for as plain text.
        std::vector<const char *> patterns;
        bool caseSensitive;
    } cases[] = {
        {"echo 'x MARxKER y'\n", {"NOPE1", "*MAR*KER*"}, true},
        // The literal beside a wildcard pattern still matches inside the data.
        {"echo 'lit QQ here'\n", {"zz*zz", "QQ here"}, true},
        {"echo 'Mixed Case'\n", {"no*such", "mixed case"}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.send);
        VmStringArray pats;
        for (const char *p : k.patterns)
            pats.Append(p);
        ASSERT_TRUE(c.s.ChannelSendString(ch, k.send, "utf-8"));
        EXPECT_TRUE(c.s.ChannelReceiveUntilMatchN(ch, pats, "utf-8", k.caseSensitive)) << errText(c.s);
        // The list may match before the prompt has arrived. Waiting for the prompt and then
        // dropping the text gives each row a fresh start.
        ASSERT_TRUE(c.s.ChannelReceiveUntilMatch(ch, "VM_PROMPT> ", "utf-8", true));
        VmString junk;
        c.s.GetReceivedText(ch, "utf-8", junk);
    }
    VmStringArray none;
    // An empty list could never match, so it is refused with a message of its own.
    EXPECT_FALSE(c.s.ChannelReceiveUntilMatchN(ch, none, "utf-8", true));
    EXPECT_NE(std::string::npos, errText(c.s).find("No patterns in string array object."));
}

TEST(SshObjectSession, MatchFindsWhatIsBufferedAfterEof)
{
    NEED_OBJ(c);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(c.s.SendReqExec(ch, "printf 'done: ok\\n'"));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
    EXPECT_TRUE(c.s.ChannelReceivedEof(ch));
    // The channel will send nothing more, but the pattern is already in its buffer.
    EXPECT_TRUE(c.s.ChannelReceiveUntilMatch(ch, "done: ok", "utf-8", true)) << errText(c.s);
    EXPECT_TRUE(c.s.ChannelReceiveUntilMatch(ch, "*DONE*", "utf-8", false)) << errText(c.s);
    // Nothing more can arrive on a closed channel, so a pattern that is not in the buffer fails.
    EXPECT_FALSE(c.s.ChannelReceiveUntilMatch(ch, "absent", "utf-8", true));
    // The whole output is still there after two matches and a failed one: matching looks at the
    // buffer without taking from it.
    EXPECT_EQ("done: ok\n", str(c.s.getReceivedText(ch, "utf-8")));
}

TEST(SshObjectSession, QuickCmdSendThreeAndCheckUntilAllReport)
{
    NEED_OBJ(c);
    // The pauses make the commands finish in another order than they were sent, and the last one
    // finishes without any output.
    const char *cmds[] = {"sleep 0.4; echo first", "echo second", "sleep 0.2; echo third", "sleep 0.1; : silent"};
    std::map<int, std::string> expect;
    for (const char *cmd : cmds) {
        const int ch = c.s.QuickCmdSend(cmd);
        ASSERT_GE(ch, 0) << errText(c.s);
        // Takes the word after the last space as the expected output, such as "first" from "sleep
        // 0.4; echo first". The colon is the shell's command that does nothing, so "silent" is
        // never printed.
        const std::string word = strrchr(cmd, ' ') + 1;
        // Results are stored by channel number, which ties each output to its own command whatever
        // the order of completion.
        expect[ch] = word == "silent" ? "" : word + "\n";
    }
    std::map<int, std::string> got;
    // At 200 ms a check the bound of 200 rounds allows about 40 seconds, so a command that is
    // never reported fails the comparison and does not hang the test.
    for (int guard = 0; guard < 200 && got.size() < 4; ++guard) {
        const int done = c.s.QuickCmdCheck(200);
        // The value -2 is an error, a number from 0 up is the channel of a finished command, and
        // anything else means that the loop asks again.
        ASSERT_NE(-2, done) << errText(c.s);
        if (done >= 0)
            got[done] = str(c.s.getReceivedText(done, "utf-8"));
    }
    EXPECT_EQ(expect, got);
    // Once every command has been reported none is left to wait for, and that is an error and not
    // a timeout.
    EXPECT_EQ(-2, c.s.QuickCmdCheck(0));
    EXPECT_NE(std::string::npos, errText(c.s).find("No quick command channels exist."));
}

TEST(SshObjectSession, SilentQuickCommandIsReportedAfterOtherChannelsAreCleanedUp)
{
    NEED_OBJ(c);
    // This command closes its channel without sending data, so only the close itself can show that
    // it has finished.
    const int silent = c.s.QuickCmdSend("true");
    const int talker = c.s.QuickCmdSend("sleep 0.2; echo x");
    ASSERT_GE(silent, 0);
    ASSERT_GE(talker, 0);
    // Waiting for the other channel also takes in the close of the silent one, which must not be
    // forgotten because of that.
    ASSERT_TRUE(c.s.ChannelReceiveToClose(talker)) << errText(c.s);
    EXPECT_EQ("x\n", str(c.s.getReceivedText(talker, "utf-8")));  // closed channels are moved aside
    std::set<int> reported;
    for (int guard = 0; guard < 50 && reported.size() < 2; ++guard) {
        const int done = c.s.QuickCmdCheck(200);
        ASSERT_NE(-2, done) << errText(c.s);
        if (done >= 0)
            reported.insert(done);
    }
    // The channel whose text was already read is reported as well. The extra parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::set<int>{silent, talker}), reported);
}

TEST(SshObjectSession, ConnectThroughAnotherSshObject)
{
    NEED_OBJ(outer);
    VmSsh inner;
    inner.put_Utf8(true);
    inner.put_IdleTimeoutMs(15000);
    // The inner connection runs inside a channel of the outer one. Both end at the same sshd, but
    // each has its own host-key check and login.
    ASSERT_TRUE(inner.ConnectThroughSsh(outer.s, "127.0.0.1", sshtest::defaultSshd().port)) << errText(inner);
    ASSERT_TRUE(inner.AuthenticatePw("pxtest", kPw)) << errText(inner);
    EXPECT_EQ("through\n", str(inner.quickCommand("echo through", "utf-8"))) << errText(inner);
    // The tunnel is the only channel counted here; the channel of the inner command belongs to the
    // inner object.
    EXPECT_EQ(1, outer.s.get_NumOpenChannels());
    // The outer connection still runs its own commands beside the tunnel.
    EXPECT_EQ("outer\n", str(outer.s.quickCommand("echo outer", "utf-8"))) << errText(outer.s);
    EXPECT_EQ("again\n", str(inner.quickCommand("echo again", "utf-8"))) << errText(inner);
    inner.Disconnect();
    EXPECT_FALSE(inner.get_IsConnected());
    // Ending the inner connection must leave the outer one usable.
    EXPECT_TRUE(outer.s.get_IsConnected());
    // The inner connection's host key is checked with the inner object's settings.
    VmSsh strict;
    strict.put_Utf8(true);
    // No known-hosts file is set, so every host is unknown to this object. The outer object
    // accepted the same server because it does not refuse unknown hosts.
    strict.put_RefuseUnknownHosts(true);
    EXPECT_FALSE(strict.ConnectThroughSsh(outer.s, "127.0.0.1", sshtest::defaultSshd().port));
    EXPECT_NE(std::string::npos, errText(strict).find("unknown hosts are refused")) << errText(strict);
    EXPECT_TRUE(outer.s.get_IsConnected());
    // A refused inner connection does no harm to the outer one, which still runs commands.
    EXPECT_EQ("still\n", str(outer.s.quickCommand("echo still", "utf-8"))) << errText(outer.s);
}

TEST(SshObjectSession, ConnectThroughSocks5WithPassword)
{
    if (!sshtest::defaultSshd().ready)
        VM_SKIP_FOR(sshtest::defaultSshd().why);
    if (!nettest::haveTool("microsocks"))
        VM_SKIP(package) << "microsocks is not installed";
    const int port = nettest::freePort();
    // With exec the proxy takes the place of the shell that starts it, so no shell is left between
    // the test and the proxy.
    nettest::PeerProcess proxy("exec microsocks -i 127.0.0.1 -p " + std::to_string(port) +
                               " -b 127.0.0.1 -u suser -P spass >/dev/null 2>&1");
    // The proxy needs a moment to start; a connect before it listens would fail for the wrong
    // reason.
    ASSERT_TRUE(nettest::waitListening(port));
    VmSsh s;
    s.put_Utf8(true);
    s.put_SocksVersion(5);
    s.put_SocksHostname("127.0.0.1");
    s.put_SocksPort(port);
    s.put_SocksUsername("suser");
    // The proxy has a login of its own, separate from the SSH login, and its password must not
    // show up in the error text either.
    s.put_SocksPassword("spass");
    ASSERT_TRUE(s.Connect("127.0.0.1", sshtest::defaultSshd().port)) << errText(s);
    ASSERT_TRUE(s.AuthenticatePw("pxtest", kPw)) << errText(s);
    EXPECT_EQ("socks\n", str(s.quickCommand("echo socks", "utf-8")));
    EXPECT_EQ(std::string::npos, errText(s).find("spass"));
}

TEST(SshObjectSession, ConnectThroughAnUnconnectedObjectFails)
{
    if (!sshtest::defaultSshd().ready)
        VM_SKIP_FOR(sshtest::defaultSshd().why);
    VmSsh outer, inner, empty(outer);
    EXPECT_FALSE(inner.ConnectThroughSsh(outer, "127.0.0.1", sshtest::defaultSshd().port));
    // The error is found on the inner object, whose call failed, and not on the outer one.
    EXPECT_NE(std::string::npos, errText(inner).find("The SSH object to tunnel through is not connected."));
    EXPECT_FALSE(inner.get_IsConnected());
    // A handle without an object is refused before the call.
    EXPECT_FALSE(inner.ConnectThroughSsh(empty, "127.0.0.1", sshtest::defaultSshd().port));
}

TEST(SshObjectSession, KilledSessionChildMidRead)
{
    if (!sshtest::defaultSshd().ready)
        VM_SKIP_FOR(sshtest::defaultSshd().why);
    ObjConn c(sshtest::defaultSshd().port, true, true);
    ASSERT_TRUE(c.ok) << errText(c.s);
    // This channel finishes before the connection is lost, so that the test can show that its data
    // survives the loss.
    const int kept = c.s.OpenSessionChannel();
    ASSERT_GE(kept, 0);
    ASSERT_TRUE(c.s.SendReqExec(kept, "echo kept-data"));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(kept));
    // The command's parent is the session process that serves the connection.
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    // The first pause gives "partial" time to arrive before the kill. The last sleep keeps the
    // command running, so the channel cannot close in the normal way first.
    ASSERT_TRUE(c.s.SendReqExec(ch, "printf partial; sleep 0.3; kill -9 $PPID; sleep 5"));
    EXPECT_FALSE(c.s.ChannelReceiveToClose(ch));
    EXPECT_FALSE(c.s.get_IsConnected());
    // The process was killed and could send no DISCONNECT message, so the code stays 0, unlike
    // after too many failed logins.
    EXPECT_EQ(0, c.s.get_DisconnectCode());
    EXPECT_NE(std::string::npos, errText(c.s).find("Socket connection lost, all channels closed.")) << errText(c.s);
    // What had arrived before the loss stays readable, both on the channel being read and on the
    // one that had already finished.
    EXPECT_EQ("partial", str(c.s.getReceivedText(ch, "utf-8")));
    EXPECT_EQ("kept-data\n", str(c.s.getReceivedText(kept, "utf-8")));
    const std::string log = str(c.s.sessionLog());
    EXPECT_NE(std::string::npos, log.find("TRAN")) << log;
    EXPECT_EQ(std::string::npos, log.find(kPw));
    EXPECT_EQ(-1, c.s.OpenSessionChannel());
}

TEST(SshObjectSession, AbortFromTheProgressCallback)
{
    NEED_OBJ(c);
    // The 300 ms count from the first AbortCheck and not from here.
    AbortingProgress abort(300);
    // Set well below the 300 ms, so that the callback can be asked several times before it says
    // stop.
    c.s.put_HeartbeatMs(50);
    c.s.put_EventCallbackObject(&abort);
    VmString out;
    EXPECT_FALSE(c.s.QuickCommand("sleep 20", "utf-8", out));
    EXPECT_GT(abort.m_checks.load(), 0);
    // This object keeps the time of its first check and would now answer true at once, which would
    // abort the opening of the next channel.
    c.s.put_EventCallbackObject(nullptr);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0) << errText(c.s);
    ASSERT_TRUE(c.s.SendReqExec(ch, "echo started; sleep 20"));
    // A new object starts a new count of 300 ms; the first one has already run out.
    AbortingProgress abort2(300);
    c.s.put_EventCallbackObject(&abort2);
    EXPECT_FALSE(c.s.ChannelReceiveToClose(ch));
    EXPECT_NE(std::string::npos, errText(c.s).find("Aborted by application.")) << errText(c.s);
    AbortingProgress abort3(300);
    c.s.put_EventCallbackObject(&abort3);
    EXPECT_FALSE(c.s.ChannelReceiveUntilMatch(ch, "never-comes", "utf-8", true));
    EXPECT_GT(abort3.m_checks.load(), 0);
    // The handle outlives the abort objects, which were created after it and are destroyed before
    // it, so it must not keep a pointer to one of them.
    c.s.put_EventCallbackObject(nullptr);
    // The connection survives the aborts.
    EXPECT_TRUE(c.s.get_IsConnected());
    EXPECT_EQ("alive\n", str(c.s.quickCommand("echo alive", "utf-8"))) << errText(c.s);
}

TEST(SshObjectSession, CaretNotationAndBytes)
{
    NEED_OBJ(c);
    // Turns on the translation of a caret and a capital letter into a control character, for
    // command lines and for text sent to a channel.
    c.s.put_CaretControl(true);
    VmString out;
    // ^M^J... is not used by the shell; od shows the bytes the command line carried.
    ASSERT_TRUE(c.s.QuickCommand("printf '%s' 'a^Gb^c^' | od -An -c", "utf-8", out)) << errText(c.s);
    const std::string got = str(out.getString());
    // The pair ^G became one byte, which od shows as \a. The lower-case ^c and the caret at the
    // end are no control notation and stay as they were typed.
    EXPECT_NE(std::string::npos, got.find("a  \\a   b   ^   c   ^")) << got;
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    // This od prints the bytes in hex once its input ends, so the EOF sent below is needed to get
    // any answer.
    ASSERT_TRUE(c.s.SendReqExec(ch, "od -An -tx1"));
    VmByteData raw;
    raw.appendStr("^A");
    ASSERT_TRUE(c.s.ChannelSendData(ch, raw));  // bytes go unchanged
    // The text becomes the bytes 01 and 1b, while the raw "^A" before it arrives as 5e 41;
    // together they make the sequence expected below.
    ASSERT_TRUE(c.s.ChannelSendString(ch, "^A^[", "utf-8"));
    ASSERT_TRUE(c.s.ChannelSendEof(ch));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
    EXPECT_NE(std::string::npos, str(c.s.getReceivedText(ch, "utf-8")).find("5e 41 01 1b")) << errText(c.s);
}

// The streaming operations the tunnel users call: exactly N bytes from a source through cat
// and exactly N back into an output, the rest left buffered.
TEST(SshObjectSession, StreamNBytesThroughCat)
{
    NEED_OBJ(c);
    // The streaming calls are made on the object behind the handle, which is the same one that c.s
    // works with.
    velmora::ClsSsh *impl = static_cast<velmora::ClsSsh *>(c.s.getImpl());
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(c.s.SendReqExec(ch, "cat"));
    std::string data(300000, 0);
    // The product alone would repeat every 256 bytes. The shifted part adds one for every 512
    // bytes (byte 0 is 0, byte 512 is 1), so that a lost or swapped block shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7 + (i >> 9));
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    velmora::LogNull log;
    velmora::SocketParams sp(nullptr);
    ASSERT_TRUE(impl->channelSendNFromSource(ch, src, (long long)data.size(), sp, log));
    // Tells cat that its input is over, so that it ends and the later read to the close can
    // finish.
    ASSERT_TRUE(c.s.ChannelSendEof(ch));
    velmora::DataBuffer got;
    velmora::OutputDataBuffer out(&got);
    // Takes 200000 of the 300000 bytes that cat returns; the other 100000 must stay with the
    // channel.
    ASSERT_TRUE(impl->channelReadNToOutput(ch, 200000, out, sp, log));
    ASSERT_EQ(200000u, got.getSize());
    EXPECT_EQ(0, memcmp(got.getData2(), data.data(), 200000));
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch));
    EXPECT_EQ(100000, impl->getReceivedNumBytes(ch, log));
    velmora::DataBuffer rest;
    velmora::OutputDataBuffer out2(&rest);
    // Asks for one byte more than is left. The call fails, yet the 100000 bytes that were there
    // are written to the output, as the next line checks.
    EXPECT_FALSE(impl->channelReadNToOutput(ch, 100001, out2, sp, log));  // the channel ended first
    EXPECT_EQ(100000u, rest.getSize());
}

TEST(SshObjectSession, ChannelQueriesAndHousekeeping)
{
    NEED_OBJ(c);
    // Channels are looked up by position, and with none open position 0 gives -1.
    EXPECT_EQ(-1, c.s.GetChannelNumber(0));
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    EXPECT_EQ(ch, c.s.GetChannelNumber(0));
    EXPECT_EQ("session", str(c.s.getChannelType(0)));
    EXPECT_TRUE(c.s.ChannelIsOpen(ch));
    // The request fails, but the channel remains usable for the steps that follow.
    EXPECT_FALSE(c.s.SendReqXonXoff(ch, true));
    // Mode names are accepted in lower case and with spaces around them; an unknown name is
    // refused.
    EXPECT_TRUE(c.s.SetTtyMode(" echo ", 0));
    EXPECT_FALSE(c.s.SetTtyMode("NOT_A_MODE", 1));
    EXPECT_NE(std::string::npos, errText(c.s).find("Not a valid TTY mode name"));
    // No command was started on this channel, so nothing arrives within the 100 ms and the poll
    // gives -2.
    EXPECT_EQ(-2, c.s.ChannelPoll(ch, 100));
    ASSERT_TRUE(c.s.ChannelSendClose(ch));
    // Closing a second time still counts as a success, and only the error text mentions that the
    // channel was closed before.
    EXPECT_TRUE(c.s.ChannelSendClose(ch));
    EXPECT_NE(std::string::npos, errText(c.s).find("This channel is already closed."));
    // An unknown channel gives 0, the same value as a command that succeeded, so the error text is
    // needed to tell them apart.
    EXPECT_EQ(0, c.s.GetChannelExitStatus(999999));
    EXPECT_NE(std::string::npos, errText(c.s).find("Channel is no longer open."));
}

} // namespace

namespace {

// An asyncssh server that names itself as another product: each session answers, once its
// input has ended, with the terminal type it was given and the bytes it received in hex.
const char kQuirkServer[] = R"PY(
import asyncio, sys, asyncssh
port = int(sys.argv[1])
class S(asyncssh.SSHServer):
    def begin_auth(self, username): return True
    def password_auth_supported(self): return True
    def validate_password(self, username, password): return True
async def handle(process):
    data = await process.stdin.read()
    process.stdout.write('term=%s hex=%s\n' % (process.get_terminal_type(), data.encode('latin-1').hex()))
    process.exit(0)
async def main():
    key = asyncssh.generate_private_key('ssh-ed25519')
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], process_factory=handle,
                                 server_version='{VERSION}', encoding='latin-1', line_editor=False)
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

// Returns the server that presents the given version, or null if it cannot be used. One server is
// started per version and kept in a static map, so later calls share it and the pointer stays
// valid until the program ends.
nettest::PythonPeer *quirkServer(const char *version)
{
    static std::map<std::string, std::unique_ptr<nettest::PythonPeer>> peers;
    auto &p = peers[version];
    // Starts a server only if Python is there and can import asyncssh. Otherwise the entry stays
    // empty, and the next call tries again.
    if (!p && nettest::havePython() && sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") == 0) {
        std::string script = kQuirkServer;
        // The 9 is the length of the placeholder {VERSION}; it must be replaced before the script
        // is started.
        script.replace(script.find("{VERSION}"), 9, version);
        p.reset(new nettest::PythonPeer(script));
    }
    return (p && p->ready) ? p.get() : nullptr;
}

// What the session reported after the given sends and EOF.
std::string quirkReport(VmSsh &s, int ch)
{
    // The server reads its input to the end before it answers, so the EOF has to go out before the
    // wait for the close. A failure is returned as text, which makes the caller's comparison print
    // the reason.
    if (!s.ChannelSendEof(ch) || !s.ChannelReceiveToClose(ch))
        return "failed: " + errText(s);
    return str(s.getReceivedText(ch, "utf-8"));
}

TEST(SshObjectSession, CiscoGetsBareLineFeeds)
{
    nettest::PythonPeer *p = quirkServer("Cisco-1.25");
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    ObjConn c(p->port, false);
    ASSERT_TRUE(c.ok) << errText(c.s);
    // This server accepts any name and password, so the login only serves to reach the session.
    ASSERT_TRUE(c.s.AuthenticatePw("admin", "x")) << errText(c.s);
    // The library puts "SSH-2.0-" in front of the configured version, and the client judges the
    // server by this identifier.
    EXPECT_EQ("SSH-2.0-Cisco-1.25", str(c.s.serverIdentifier()));
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(c.s.SendReqShell(ch));
    // Sent as text this becomes 61 0a 62 0d 63 0a, and the raw bytes below add 78 0d 0a. No
    // terminal was requested, which is why the server reports None.
    ASSERT_TRUE(c.s.ChannelSendString(ch, "a\r\nb\rc\r\n", "utf-8"));
    VmByteData raw;
    raw.appendStr("x\r\n");
    ASSERT_TRUE(c.s.ChannelSendData(ch, raw));
    // Text loses the CR of each CR LF (a lone CR stays); bytes go as they are.
    EXPECT_EQ("term=None hex=610a620d630a780d0a\n", quirkReport(c.s, ch));
}

TEST(SshObjectSession, WinSshdDumbTerminalSkipsThePty)
{
    nettest::PythonPeer *p = quirkServer("FlowSsh: WinSSHD 9.0");
    if (!p)
        VM_SKIP(package) << "python3-asyncssh is not available";
    ObjConn c(p->port, false);
    ASSERT_TRUE(c.ok) << errText(c.s);
    ASSERT_TRUE(c.s.AuthenticatePw("admin", "x")) << errText(c.s);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    // For a server with this name a "dumb" terminal is not requested at all, and the call still
    // returns true so that callers can go on to start their shell.
    EXPECT_TRUE(c.s.SendReqPty(ch, "dumb", 80, 24, 0, 0));
    EXPECT_NE(std::string::npos, errText(c.s).find("Returning SUCCESS because this was skipped."));
    ASSERT_TRUE(c.s.SendReqShell(ch));
    // The server reports no terminal type, which shows that the request really never reached it.
    EXPECT_EQ("term=None hex=\n", quirkReport(c.s, ch));
    // QuickShell must end up the same way, with a working shell and no terminal.
    const int shell = c.s.QuickShell();
    ASSERT_GE(shell, 0) << errText(c.s);
    EXPECT_EQ("term=None hex=\n", quirkReport(c.s, shell));
    // Another terminal type is requested as usual.
    const int x = c.s.OpenSessionChannel();
    ASSERT_GE(x, 0);
    EXPECT_TRUE(c.s.SendReqPty(x, "xterm", 80, 24, 0, 0)) << errText(c.s);
    ASSERT_TRUE(c.s.SendReqShell(x));
    // The type arrives at the server, so the exception depends on the terminal type as well as on
    // the name of the server.
    EXPECT_EQ("term=xterm hex=\n", quirkReport(c.s, x));
}

} // namespace
