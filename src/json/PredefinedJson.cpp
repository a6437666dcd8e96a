/*
 * Keeps one lock-protected map of named JSON texts for the whole process, with atomic flags to
 * steer its creation and its end. Get and add both refuse a finalized table, call checkInitialize,
 * and then do their map work under the lock. cleanupMemory is enrolled with ProcessCleanup while
 * the table is being created.
 */
#include "json/PredefinedJson.h"

#include <atomic>

#include "api/ProcessCleanup.h"
#include "foundation/HashMap.h"
#include "foundation/VelmoraCritSec.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

_vmHashMap *g_predefined = nullptr;
VelmoraCritSec *g_predefCritSec = nullptr;
std::atomic<bool> g_predefFinalized(false);
std::atomic<bool> g_predefInitializing(false);
std::atomic<bool> g_predefInitialized(false);

const int kPredefBuckets = 521;
const int kPredefMaxSleeps = 201;
const int kPredefSleepMs = 5;

} // namespace

void PredefinedJson::checkInitialize()
{
    if (g_predefFinalized.load() || g_predefInitialized.load())
        return;
    bool expected = false;
    if (g_predefInitializing.compare_exchange_strong(expected, true)) {
        VelmoraCritSec *cs = VelmoraCritSec::createNewCritSec();
        if (!cs)
            return;  // stays "initializing": the table is never usable
        g_predefCritSec = cs;
        ProcessCleanup::enroll(ProcessCleanup::kJsonTemplates, &PredefinedJson::cleanupMemory);
        {
            CritSecExitor lock(cs);
            g_predefined = _vmHashMap::createNewObject(kPredefBuckets);
            // Set even when the map could not be created, which is why get and add also test
            // g_predefined under the lock.
            g_predefInitialized.store(true);
        }
        // Lowered only after the initialized flag is up, so a waiter that sees it drop finds the
        // table ready. The wait below lasts about one second at most (201 sleeps of 5 ms).
        g_predefInitializing.store(false);
        return;
    }
    for (int n = 0; n < kPredefMaxSleeps && g_predefInitializing.load(); ++n)
        Psdk::sleepMs(kPredefSleepMs);
}

bool PredefinedJson::getPredefinedJson(const char *name, StringBuffer &out, LogBase &log)
{
    (void)log;
    out.clear();
    if (g_predefFinalized.load() || !name)
        return false;
    checkInitialize();
    if (!g_predefInitialized.load() || !g_predefCritSec)
        return false;
    CritSecExitor lock(g_predefCritSec);
    return g_predefined && g_predefined->hashLookupString(name, out);
}

bool PredefinedJson::addPredefinedJson(const char *name, const char *json, LogBase &log)
{
    (void)log;
    if (g_predefFinalized.load() || !name)
        return false;
    checkInitialize();
    if (!g_predefInitialized.load() || !g_predefCritSec)
        return false;
    CritSecExitor lock(g_predefCritSec);
    return g_predefined && g_predefined->hashInsertString(name, json ? json : "");
}

void PredefinedJson::cleanupMemory()
{
    if (g_predefFinalized.load() || !g_predefCritSec)
        return;
    // Raised first so that later calls turn back before they reach the lock.
    g_predefFinalized.store(true);
    VelmoraCritSec *cs = g_predefCritSec;
    {
        CritSecExitor lock(cs);
        delete g_predefined;
        g_predefined = nullptr;
    }
    // The inner block has ended by now, so the lock is released before it is deleted.
    g_predefCritSec = nullptr;
    delete cs;
}

} // namespace velmora
