#include "app/DoNothing.h"

#include <cstdio>
#include <new>

#include "api/VmBaseProgress.h"
#include "api/VmBigFileAccess.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

void DoNothing()
{
    // One object of each public class that exists so far; the handle classes of the later
    // subsystems join this list (zip archive, mail manager, FTP, XML, private key, RSA, HTTP,
    // MIME, web-page archiver, SSH, SFTP) and the version line then comes from the zip handle.
    VmString *str = new (std::nothrow) VmString();
    VmByteData *bytes = new (std::nothrow) VmByteData();
    VmBigFileAccess *bigFile = new (std::nothrow) VmBigFileAccess();
    VmBaseProgress *progress = new (std::nothrow) VmBaseProgress();
    VmJsonObject *json = new (std::nothrow) VmJsonObject();
    VmJsonArray *jsonArray = new (std::nothrow) VmJsonArray();

    std::printf("Zip version: %s\n", VELMORA_VERSION);

    delete jsonArray;
    delete json;
    delete progress;
    delete bigFile;
    delete bytes;
    delete str;
}
