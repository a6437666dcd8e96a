#include "app/DoNothing.h"

#include <cstdio>
#include <new>

#include "api/VmBaseProgress.h"
#include "api/VmBigFileAccess.h"
#include "api/VmByteData.h"
#include "api/VmString.h"

#include "xml/VmXml.h"

void DoNothing()
{
    // One object of each public class that exists so far; the handle classes of the later
    // subsystems join this list (zip archive, mail manager, FTP, private key, RSA, HTTP,
    // MIME, web-page archiver, SSH, SFTP) and the version line then comes from the zip handle.
    VmString *str = new (std::nothrow) VmString();
    VmXml *xml = new (std::nothrow) VmXml();
    VmByteData *bytes = new (std::nothrow) VmByteData();
    VmBigFileAccess *bigFile = new (std::nothrow) VmBigFileAccess();
    VmBaseProgress *progress = new (std::nothrow) VmBaseProgress();

    std::printf("Zip version: %s\n", VELMORA_VERSION);

    delete progress;
    delete bigFile;
    delete bytes;
    delete xml;
    delete str;
}
