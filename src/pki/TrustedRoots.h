// The two process-wide trusted-root lists: the application list (TrustedRoots), filled by a
// trusted-roots object when the application activates its collected roots, and the system
// list (SysTrustedRoots), consulted by the repository after the first one.
//
// Each list keeps its roots unparsed (values-only subject DN and DER), the most recently
// matched near the front, with a set of the listed DNs for a quick "not listed". A list is
// built on first use (one thread builds it; any other waits for it), lives until
// VmSettings::cleanupMemory frees it, and never starts again after that: every operation on a
// freed list answers false.
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/DataBuffer.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"

namespace velmora {

class ExtPtrArray;
class LogBase;
class VelmoraCritSec;
class _vmHashMap;

// One root, kept unparsed.
class UnparsedCert : public VelmoraObject {
public:
    UnparsedCert() {}
    ~UnparsedCert() override {}
    XString m_subjectDN;  // values-only subject DN, the lookup key
    DataBuffer m_der;
};

// The state and operations one list has; the two classes below each own one instance.
class TrustedRootList {
public:
    TrustedRootList() {}
    void checkInitialize();
    // Answers by the table of TrustedRoots::isTrustedRoot; emptyAnswer is the result for an
    // empty list.
    bool lookup(const char *subjectDN, DataBuffer &der, bool *implicitFlag, bool emptyAnswer);
    bool setTrustedRoots(ExtPtrArray &roots);
    void cleanupMemory();
    // Entries in list order (for tests and logs); 0 when unusable.
    int numRoots();
    bool rootDnAt(int i, XString &out);

private:
    // Built on first use, not freed, and complete.
    bool usable() const;
    bool ready();

    std::once_flag m_once;
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_finalized{false};
    VelmoraCritSec *m_critSec = nullptr;
    ExtPtrArray *m_trustedRoots = nullptr;
    _vmHashMap *m_certMap = nullptr;

    TrustedRootList(const TrustedRootList &) = delete;
    TrustedRootList &operator=(const TrustedRootList &) = delete;
};

class TrustedRoots {
public:
    virtual ~TrustedRoots() {}

    static void checkInitialize();
    // For a values-only subject DN: true with implicit true when no roots are listed (and
    // strong validation is off); true with implicit false and the root's DER when the DN is
    // listed; false otherwise. The DER buffer is cleared first (not for a null DN).
    static bool isTrustedRoot(const char *subjectDN, DataBuffer &der, bool &implicit, LogBase &log);
    // Replaces the list with copies of the given UnparsedCerts.
    static bool setTrustedRoots(ExtPtrArray &roots, LogBase &log);
    static void cleanupMemory();

    // When true an empty list trusts nothing (raised by the first activation of an empty
    // collection, never lowered).
    static std::atomic<bool> m_strongValidation;

    static int numRoots();
    static bool rootDnAt(int i, XString &out);

private:
    static TrustedRootList &list();
};

class SysTrustedRoots {
public:
    virtual ~SysTrustedRoots() {}

    static void checkInitialize();
    static bool setTrustedRoots(ExtPtrArray &roots, LogBase &log);
    // True with the DER when the DN is listed; false otherwise, also for an empty list.
    static bool getTrustedRootDer(const char *subjectDN, DataBuffer &der, LogBase &log);
    static void cleanupMemory();

private:
    static TrustedRootList &list();
};

} // namespace velmora
