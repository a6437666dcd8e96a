#include "api/CertStoreSources.h"

#include <mutex>
#include <string>

#include "foundation/StringBuffer.h"

namespace velmora {

const char *CertStoreSources::kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

namespace {

const char *const kStoreNames[8] = {"MY",       "ROOT",          "CA",               "AddressBook",
                                    "AuthRoot", "TrustedPeople", "TrustedPublisher", "Disallowed"};

struct SourceTable {
    std::mutex lock;
    // [location][store]: 0 = current user, 1 = local machine.
    std::string paths[2][8];
    bool initialized = false;
};

SourceTable &table()
{
    static SourceTable t;
    return t;
}

int storeIndex(const char *name)
{
    if (!name)
        return -1;
    StringBuffer sb;
    sb.append(name);
    sb.trim2();
    for (int i = 0; i < 8; ++i)
        if (sb.equalsIgnoreCase(kStoreNames[i]))
            return i;
    return -1;
}

// Called with the lock held.
void initDefaults(SourceTable &t)
{
    if (t.initialized)
        return;
    for (auto &loc : t.paths)
        for (auto &p : loc)
            p.clear();
    t.paths[1][1] = CertStoreSources::kSystemCaBundle;
    t.initialized = true;
}

} // namespace

bool CertStoreSources::canonicalStoreName(const char *name, StringBuffer &out)
{
    int i = storeIndex(name);
    if (i < 0)
        return false;
    out.append(kStoreNames[i]);
    return true;
}

bool CertStoreSources::setSource(bool localMachine, const char *storeName, const char *pathUtf8)
{
    int i = storeIndex(storeName);
    if (i < 0)
        return false;
    SourceTable &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    initDefaults(t);
    t.paths[localMachine ? 1 : 0][i] = pathUtf8 ? pathUtf8 : "";
    return true;
}

bool CertStoreSources::getSource(bool localMachine, const char *storeName, StringBuffer &out)
{
    int i = storeIndex(storeName);
    if (i < 0)
        return false;
    SourceTable &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    initDefaults(t);
    const std::string &p = t.paths[localMachine ? 1 : 0][i];
    if (p.empty())
        return false;
    return out.append(p.c_str());
}

int CertStoreSources::rootSources(StringBuffer &linesOut)
{
    SourceTable &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    initDefaults(t);
    int n = 0;
    for (int loc = 1; loc >= 0; --loc) {
        const std::string &p = t.paths[loc][1];
        if (p.empty())
            continue;
        linesOut.append(p.c_str());
        linesOut.append("\n");
        ++n;
    }
    return n;
}

void CertStoreSources::resetToDefaults()
{
    SourceTable &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.initialized = false;
    initDefaults(t);
}

} // namespace velmora
