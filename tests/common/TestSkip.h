// Tests and cases left out, in the one form that the end of `make test` lists
// (scripts/run-tests.sh).
//
// A whole test that cannot run here ends with VM_SKIP(kind) << "reason", GTEST_SKIP with the
// reason tagged by its kind. A case inside a test that goes on is left out with
// vmtest::leaveOut(kind, caseName, reason). Either way one line is printed on standard output,
//   [ skip ] Suite.Test: kind: reason            a whole test
//   [ skip ] Suite.Test [case]: kind: reason     one case of a test that went on
// and, when VM_SKIP_LOG names a file, one line "program<TAB>test<TAB>kind<TAB>reason" is
// appended to it (the whole-test lines by the listener in SkipReport.cpp, which every test
// program links).
//
// The kinds:
//   package  a Debian or npm package of scripts/packages/ or scripts/install-npm-peers.sh is
//            missing (a CI run, CI=true, fails on it)
//   peer     the peer is installed but cannot do this here: a suite its build lacks, a daemon
//            that would not start, a system policy
//   machine  this machine lacks it and no package gives it: root, a kernel feature, a CPU
//            extension, memory, disk space
//   build    left out of this build by design: sanitizers, ThreadSanitizer, a debug build, a
//            library built without the stub
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vmtest {

enum class SkipKind { package, peer, machine, build };

const char *skipKindName(SkipKind kind);

// The tag that VM_SKIP puts before the reason ("[package] ", ...), read back by the listener.
const char *skipTag(SkipKind kind);

// The kind of a skip because a peer program would not run: package when the program is not
// installed, machine when it needs root and this is not root, else peer.
SkipKind peerKind(const char *program, bool needsRoot);

// A reason composed at run time by a peer helper ("sshd is not installed", "nginx could not
// start"), tagged by what it says: package when something is not installed, missing or not
// available, machine when it needs root or a kernel feature, else peer; only the words before a
// first ": " count (what follows is often a peer's own output).
std::string taggedReason(const std::string &reason);

// Prints and logs one left-out case of the running test (the line above).
void leaveOut(SkipKind kind, const std::string &caseName, const std::string &reason);

// Prints and logs one skip line for the test named (the listener's own path).
void reportSkip(const std::string &testName, const std::string &kind, const std::string &reason);

} // namespace vmtest

// GTEST_SKIP with the reason tagged by its kind: VM_SKIP(package) << "bzip2 missing".
#define VM_SKIP(kind) GTEST_SKIP() << ::vmtest::skipTag(::vmtest::SkipKind::kind)
// The same with the kind known only at run time: VM_SKIP_AS(vmtest::peerKind("/usr/sbin/vsftpd", true)).
#define VM_SKIP_AS(kindValue) GTEST_SKIP() << ::vmtest::skipTag(kindValue)
// The same for a reason that a peer helper composed: VM_SKIP_FOR(server.why).
#define VM_SKIP_FOR(reason) GTEST_SKIP() << ::vmtest::taggedReason(reason)
