// What the peer tools installed here can do. A machine's TLS libraries may be built or
// configured without some key exchanges (finite-field Diffie-Hellman, say), whatever their
// version: a test that needs such a peer asks first and, when the peer cannot, leaves that
// case out (vmtest::leaveOut, common/TestSkip.h) instead of failing on the peer's refusal.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/TestSkip.h"
#include "common/TestTools.h"

namespace testcommon {

// True when the installed openssl accepts the cipher string (any security level), i.e. its
// library has at least one suite that the string names.
inline bool opensslHasCipher(const std::string &cipher)
{
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard<std::mutex> g(lock);
    auto it = known.find(cipher);
    if (it != known.end())
        return it->second;
    std::string out;
    bool has = runTool("openssl ciphers " + shellQuote(cipher + ":@SECLEVEL=0"), nullptr, out, 30) == 0 &&
               !out.empty();
    known[cipher] = has;
    return has;
}

// Finite-field Diffie-Hellman suites (DHE_RSA and the like) in the installed openssl.
inline bool opensslHasDhe() { return opensslHasCipher("kDHE"); }

// The same for gnutls-serv and gnutls-cli under the system's policy: true when a priority
// string that adds DHE-RSA lists a DHE_RSA suite.
inline bool gnutlsHasDhe()
{
    static int state = -1;
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    if (state < 0) {
        std::string out;
        state = runTool("gnutls-cli --priority 'NORMAL:+DHE-RSA' -l", nullptr, out, 30) == 0 &&
                        out.find("\nTLS_DHE_RSA") != std::string::npos
                    ? 1
                    : 0;
    }
    return state == 1;
}

// True when the arguments of an openssl s_server or s_client name a cipher list ("-cipher
// LIST", an "@SECLEVEL=n" in it ignored) of which the installed openssl has no suite.
inline bool opensslLacksCipherIn(const std::string &args)
{
    size_t at = args.find("-cipher ");
    if (at == std::string::npos)
        return false;
    at += 8;
    const size_t stop = args.find(' ', at);
    std::string list = args.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
    size_t level = list.find("@SECLEVEL");
    if (level != std::string::npos)
        list.erase(level);
    while (!list.empty() && list.back() == ':')
        list.pop_back();
    return !list.empty() && !opensslHasCipher(list);
}

// Says which case was left out and why: the installed peer cannot do it.
inline void notePeerCannot(const std::string &caseName, const std::string &why)
{
    vmtest::leaveOut(vmtest::SkipKind::peer, caseName, why);
}

// True when the case must be left out because the installed openssl lacks the cipher list
// its arguments name (opensslLacksCipherIn); the note naming the case is written then.
inline bool leftOutForOpenssl(const std::string &args, const std::string &caseName)
{
    if (!opensslLacksCipherIn(args))
        return false;
    notePeerCannot(caseName, "the installed openssl has no such suite");
    return true;
}

inline const char *kNoDheOpenssl = "the installed openssl has no finite-field DHE suites";
inline const char *kNoDheGnutls = "gnutls here offers no finite-field DHE suites (system policy or build)";

} // namespace testcommon
