// Shared by the mail manager's POP3 tests: one dovecot per test process with users mm1 ...
// mm20 (password "mmpass"), each test seeding its own user; a VmMailMan set up for a user; the
// 25 numbered messages of the mailbox tests; a progress object that records EmailReceived.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DovecotPeer.h"
#include "api/VmMailManProgress.h"
#include "api/VmString.h"
#include "mail/VmMailMan.h"
#include "common/TestSkip.h"

namespace mmpop {

inline pop3test::DovecotPeer &dovecot()
{
    static pop3test::DovecotPeer d("vmmailpop", nullptr, [] {
        std::vector<std::string> users;
        for (int i = 1; i <= 20; ++i)
            users.push_back("mm" + std::to_string(i) + ":mmpass");
        return users;
    }());
    return d;
}

#define NEED_DOVECOT()                                                                                                 \
    pop3test::DovecotPeer &dc = mmpop::dovecot();                                                                      \
    if (!dc.proc)                                                                                                      \
    VM_SKIP_FOR(dc.why)

// Message k of a numbered mailbox: its size grows with k (k * 200 body bytes).
inline std::string numbered(int k)
{
    char date[64];
    snprintf(date, sizeof date, "Mon, 01 Jan 2001 10:00:%02d +0000", k % 60);
    std::string m = "Return-Path: <bounce" + std::to_string(k) + "@x.test>\r\nFrom: Sender " + std::to_string(k) +
                    " <sender" + std::to_string(k) + "@x.test>\r\nTo: r@x.test\r\nSubject: s" + std::to_string(k) +
                    "\r\nDate: " + date + "\r\nMessage-ID: <m" + std::to_string(k) +
                    "@x.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
    for (int i = 0; i < k * 2; ++i)
        m += std::string(98, (char)('a' + (k + i) % 26)) + "\r\n";
    return m;
}

inline std::vector<std::string> numberedMailbox(int n)
{
    std::vector<std::string> v;
    for (int k = 1; k <= n; ++k)
        v.push_back(numbered(k));
    return v;
}

// A mail manager for one user of the test dovecot.
inline void setUp(VmMailMan &mm, const std::string &user, int port)
{
    mm.put_Utf8(true);
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(port);
    mm.put_PopUsername(user.c_str());
    mm.put_PopPassword("mmpass");
    mm.put_ReadTimeout(10);
}

inline std::string text(const char *s) { return s ? s : ""; }

inline int countOf(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// Records each EmailReceived with its arguments and the thread it came on.
struct Received : public VmMailManProgress {
    struct Call {
        std::string subject, fromAddr, fromName, returnPath, date, uidl;
        int size;
        std::thread::id thread;
    };
    std::mutex mu;
    std::vector<Call> calls;
    void EmailReceived(const char *subject, const char *fromAddr, const char *fromName, const char *returnPath,
                       const char *date, const char *uidl, int sizeInBytes) override
    {
        std::lock_guard<std::mutex> g(mu);
        calls.push_back({text(subject), text(fromAddr), text(fromName), text(returnPath), text(date), text(uidl),
                         sizeInBytes, std::this_thread::get_id()});
    }
};

} // namespace mmpop
