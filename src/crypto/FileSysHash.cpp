// Hashing a whole file through a file data source: FileSys::hashFile is declared with the file
// services (system/FileSys.h) and defined here beside the hashes, which stand above them, bound
// when the library is linked.
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"

namespace velmora {

bool FileSys::hashFile(int hashAlg, const char *pathUtf8, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    out.clear();
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(pathUtf8, log))
        return false;
    if (pm) {
        src.m_reportProgress = true;
        pm->progressReset(src.getFileSize64(&log), log);
    }
    return _vmHash::hashDataSource(src, hashAlg, nullptr, out, pm, log);
}

} // namespace velmora
