#include "api/VmSettings.h"

#include <mutex>
#include <string>

#include "api/CertStoreSources.h"
#include "api/ThreadPool.h"
#include "api/VmString.h"
#include "compress/Crc32.h"
#include "compress/Inflate.h"
#include "crypto/Random.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/VelmoraObject.h"
#include "api/ProcessCleanup.h"
#include "system/Psdk.h"
#include "system/RegistryStore.h"

bool VmSettings::m_utf8 = false;
bool VmSettings::m_preferIpv6 = false;
int VmSettings::m_socketRecvBufSize = 4194304;
int VmSettings::m_socketSendBufSize = 262144;
int VmSettings::m_defaultNtlmVersion = 2;
bool VmSettings::m_defaultBulkSendBehavior = false;
bool VmSettings::m_trustSystemCaRoots = true;
bool VmSettings::m_rejectSelfSignedCerts = false;
bool VmSettings::m_autoSearchWinCertStores = true;
bool VmSettings::m_usePkcsConstructedEncoding = false;
int VmSettings::m_pkcsConstructedChunkSize = 1000;
bool VmSettings::m_verboseSsl = false;
bool VmSettings::m_verboseMime = false;
bool VmSettings::m_verboseMimeFields = false;
bool VmSettings::m_verboseCertStoreSearch = false;

int VmSettings::getAnsiCodePage() { return (int)velmora::Psdk::getAnsiCodePage(); }
int VmSettings::getOemCodePage() { return (int)velmora::Psdk::getOemCodePage(); }
void VmSettings::setAnsiCodePage(int) {}
void VmSettings::setOemCodePage(int) {}

bool VmSettings::validateHeap()
{
    return velmora::_vmHeap::ValidateAllHeaps();
}

void VmSettings::initializeMultithreaded()
{
    // Starts the process-wide random source before application threads race to it.
    velmora::VelmoraRand::checkInitialize();
}

// The order is fixed: the thread pool stops first, since its tasks may still use every
// facility below; the facilities that cannot restart come next; the tables that are rebuilt
// on demand go last. Each step does nothing for a facility that was never built or is
// already freed. Facilities of subsystems that are not part of this build have no step yet:
// their clean-up joins at the place marked for it.
void VmSettings::cleanupMemory()
{
    // 1. Thread pool: the manager thread and every worker are joined (running tasks get up to
    //    30 s to stop at their abort checks), queued tasks end "canceled", the pool log path is
    //    freed. A task that ignored the abort and still runs may use any facility below, so
    //    nothing further is freed then (a later call frees it once the task has ended).
    if (!velmora::_vmThreadPool::finalizeThreadPool())
        return;
    // 2. Locked HTTP cache files: the disk cache's table of paths in use goes for good.
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kCacheFileTable);
    // 3. DNS cache: its tables and lock are freed; it stays off for the rest of the process.
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kDnsCache);
    // 4. Trusted roots, 5. system trusted roots: freed, and never started again.
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kTrustedRoots);
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kSysTrustedRoots);
    // 6. Named JSON templates (they do not come back in this process).
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kJsonTemplates);
    // 6b. Parsed certificate-store sources (the system CA bundle among them): parsed again on
    //     next use.
    velmora::ProcessCleanup::run(velmora::ProcessCleanup::kCertSources);
    // 7. Charset conversion tables.
    velmora::EncodingConvert::cleanupMemory();
    // 8. Fixed inflate tables.
    velmora::InflateState::deallocateFixedTables();
    // 9. CRC-32 table.
    velmora::ZipCRC::cleanupMemory();
    // 10. Random source: the generator state is wiped and freed; later requests are served
    //     straight from the operating system.
    velmora::VelmoraRand::cleanupMemory();
}

bool VmSettings::setCertStoreSource(bool localMachine, const char *storeName, const char *pathUtf8)
{
    return velmora::CertStoreSources::setSource(localMachine, storeName, pathUtf8);
}

void VmSettings::resetCertStoreSources() { velmora::CertStoreSources::resetToDefaults(); }

namespace {

std::mutex g_smartCardModuleLock;
std::string g_smartCardModule;

} // namespace

void VmSettings::setSmartCardModule(const char *pathUtf8)
{
    std::lock_guard<std::mutex> g(g_smartCardModuleLock);
    g_smartCardModule = pathUtf8 ? pathUtf8 : "";
}

void VmSettings::getSmartCardModule(VmString &out)
{
    std::lock_guard<std::mutex> g(g_smartCardModuleLock);
    out.setStringUtf8(g_smartCardModule.c_str());
}

void VmSettings::setRegistryFilePath(const char *pathUtf8)
{
    velmora::_vmRegistryStore::setFilePath(pathUtf8);
}

void VmSettings::getRegistryFilePath(VmString &out)
{
    velmora::StringBuffer path;
    velmora::_vmRegistryStore::getFilePath(path);
    out.setStringUtf8(path.getString());
}
