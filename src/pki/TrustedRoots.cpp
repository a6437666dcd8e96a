#include "pki/TrustedRoots.h"

#include <cstring>
#include <new>

#include "api/ProcessCleanup.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

namespace {
const int kMapBuckets = 400;
// A match further back than this moves to the front of the list.
const int kMoveToFrontAfter = 5;
} // namespace

// ---------------------------------------------------------------- one list

// Built once, by whichever thread comes first; the others wait inside call_once until it is
// done. A construction that fails leaves the list unusable for the rest of the process.
void TrustedRootList::checkInitialize()
{
    if (m_finalized.load())
        return;
    std::call_once(m_once, [this]() {
        VelmoraCritSec *cs = new (std::nothrow) VelmoraCritSec();
        if (!cs)
            return;
        _vmHashMap *map = _vmHashMap::createNewObject(kMapBuckets);
        ExtPtrArray *arr = new (std::nothrow) ExtPtrArray();
        if (!map || !arr) {
            delete map;
            delete arr;
            delete cs;
            return;
        }
        arr->setOwnsObjects(true);
        m_critSec = cs;
        m_certMap = map;
        m_trustedRoots = arr;
        m_initialized.store(true);
    });
}

bool TrustedRootList::ready()
{
    checkInitialize();
    return usable();
}

bool TrustedRootList::usable() const
{
    return !m_finalized.load() && m_initialized.load() && m_critSec && m_trustedRoots && m_certMap;
}

bool TrustedRootList::lookup(const char *subjectDN, DataBuffer &der, bool *implicitFlag, bool emptyAnswer)
{
    if (!subjectDN)
        return false;
    der.clear();
    if (implicitFlag)
        *implicitFlag = true;
    if (!ready())
        return false;
    CritSecExitor lock(m_critSec);
    if (!usable())
        return false;
    int n = m_trustedRoots->getSize();
    if (n == 0)
        return emptyAnswer;
    if (!m_certMap->hashContains(subjectDN))
        return false;
    XString key;
    key.setFromUtf8(subjectDN);
    const char *keyUtf8 = key.getUtf8();
    for (int i = 0; i < n; ++i) {
        UnparsedCert *c = static_cast<UnparsedCert *>(m_trustedRoots->elementAt(i));
        if (!c || std::strcmp(c->m_subjectDN.getUtf8(), keyUtf8) != 0)
            continue;
        der.append(c->m_der);
        if (implicitFlag)
            *implicitFlag = false;
        if (i > kMoveToFrontAfter) {
            m_trustedRoots->removeAt(i);
            m_trustedRoots->insertAt(0, c);
        }
        return true;
    }
    return false;
}

bool TrustedRootList::setTrustedRoots(ExtPtrArray &roots)
{
    if (!ready())
        return false;
    CritSecExitor lock(m_critSec);
    if (!usable())
        return false;
    m_trustedRoots->removeAllObjects();
    m_certMap->hashClear();
    int n = roots.getSize();
    for (int i = 0; i < n; ++i) {
        UnparsedCert *src = static_cast<UnparsedCert *>(roots.elementAt(i));
        if (!src)
            continue;
        UnparsedCert *c = new (std::nothrow) UnparsedCert();
        if (!c)
            return false;
        if (!c->m_der.copyData(src->m_der.getData2(), src->m_der.getSize()) || !c->m_subjectDN.copyFromX(src->m_subjectDN) ||
            !m_trustedRoots->appendObject(c)) {
            delete c;
            return false;
        }
        m_certMap->hashAddKey(c->m_subjectDN.getUtf8());
    }
    return true;
}

// The lock itself is kept: a caller that raced the cleanup may still be waiting on it, and
// the list never starts again.
void TrustedRootList::cleanupMemory()
{
    if (m_finalized.load() || !m_critSec)
        return;
    m_finalized.store(true);
    CritSecExitor lock(m_critSec);
    delete m_trustedRoots;
    m_trustedRoots = nullptr;
    delete m_certMap;
    m_certMap = nullptr;
}

int TrustedRootList::numRoots()
{
    if (!usable())
        return 0;
    CritSecExitor lock(m_critSec);
    return m_trustedRoots ? m_trustedRoots->getSize() : 0;
}

bool TrustedRootList::rootDnAt(int i, XString &out)
{
    out.clear();
    if (!usable())
        return false;
    CritSecExitor lock(m_critSec);
    UnparsedCert *c = m_trustedRoots ? static_cast<UnparsedCert *>(m_trustedRoots->elementAt(i)) : nullptr;
    return c && out.copyFromX(c->m_subjectDN);
}

// ---------------------------------------------------------------- the application list

std::atomic<bool> TrustedRoots::m_strongValidation{false};

TrustedRootList &TrustedRoots::list()
{
    static TrustedRootList s_list;
    static const bool s_enrolled =
        (ProcessCleanup::enroll(ProcessCleanup::kTrustedRoots, &TrustedRoots::cleanupMemory), true);
    (void)s_enrolled;
    return s_list;
}

void TrustedRoots::checkInitialize() { list().checkInitialize(); }

bool TrustedRoots::isTrustedRoot(const char *subjectDN, DataBuffer &der, bool &implicit, LogBase &)
{
    if (!subjectDN)
        return false;
    return list().lookup(subjectDN, der, &implicit, !m_strongValidation.load());
}

bool TrustedRoots::setTrustedRoots(ExtPtrArray &roots, LogBase &) { return list().setTrustedRoots(roots); }

void TrustedRoots::cleanupMemory() { list().cleanupMemory(); }

int TrustedRoots::numRoots() { return list().numRoots(); }

bool TrustedRoots::rootDnAt(int i, XString &out) { return list().rootDnAt(i, out); }

// ---------------------------------------------------------------- the system list

TrustedRootList &SysTrustedRoots::list()
{
    static TrustedRootList s_list;
    static const bool s_enrolled =
        (ProcessCleanup::enroll(ProcessCleanup::kSysTrustedRoots, &SysTrustedRoots::cleanupMemory), true);
    (void)s_enrolled;
    return s_list;
}

void SysTrustedRoots::checkInitialize() { list().checkInitialize(); }

bool SysTrustedRoots::setTrustedRoots(ExtPtrArray &roots, LogBase &) { return list().setTrustedRoots(roots); }

bool SysTrustedRoots::getTrustedRootDer(const char *subjectDN, DataBuffer &der, LogBase &)
{
    return list().lookup(subjectDN, der, nullptr, false);
}

void SysTrustedRoots::cleanupMemory() { list().cleanupMemory(); }

} // namespace velmora
