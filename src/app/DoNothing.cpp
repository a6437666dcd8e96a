#include "app/DoNothing.h"

#include <cstdio>
#include <new>

#include "api/VmBaseProgress.h"
#include "api/VmBigFileAccess.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "api/VmTask.h"
#include "ftp/VmFtp2.h"
#include "http/VmHttp.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"
#include "mail/VmMailMan.h"
#include "mht/VmMht.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmRsa.h"
#include "sftp/VmSFtp.h"
#include "sftp/VmSFtpDir.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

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
    VmDateTime *dateTime = new (std::nothrow) VmDateTime();
    VmDtObj *dtObj = new (std::nothrow) VmDtObj();
    // String lists, string table, builder, hashtable and secure string.
    VmStringArray *strList = new (std::nothrow) VmStringArray();
    VmStringArrayW *strListW = new (std::nothrow) VmStringArrayW();
    VmStringTable *strTable = new (std::nothrow) VmStringTable();
    VmStringBuilder *builder = new (std::nothrow) VmStringBuilder();
    VmHashtable *hashtable = new (std::nothrow) VmHashtable();
    VmSecureString *secure = new (std::nothrow) VmSecureString();
    VmTask *task = new (std::nothrow) VmTask();
    VmTaskW *taskW = new (std::nothrow) VmTaskW();
    VmTaskU *taskU = new (std::nothrow) VmTaskU();
    VmJsonObject *json = new (std::nothrow) VmJsonObject();
    VmJsonArray *jsonArray = new (std::nothrow) VmJsonArray();
    VmPrivateKey *privKey = new (std::nothrow) VmPrivateKey();
    VmRsa *rsa = new (std::nothrow) VmRsa();
    VmSshKey *sshKey = new (std::nothrow) VmSshKey();
    VmMailMan *mailMan = new (std::nothrow) VmMailMan();
    VmSsh *ssh = new (std::nothrow) VmSsh();
    VmMht *mht = new (std::nothrow) VmMht();
    VmFtp2 *ftp = new (std::nothrow) VmFtp2();
    VmHttp *http = new (std::nothrow) VmHttp();
    VmSFtp *sftp = new (std::nothrow) VmSFtp();
    VmSFtpDir *sftpDir = new (std::nothrow) VmSFtpDir();
    VmSFtpFile *sftpFile = new (std::nothrow) VmSFtpFile();

    std::printf("Zip version: %s\n", VELMORA_VERSION);

    delete sftpFile;
    delete sftpDir;
    delete sftp;
    delete http;
    delete ftp;
    delete mht;
    delete ssh;
    delete mailMan;
    delete sshKey;
    delete rsa;
    delete privKey;
    delete jsonArray;
    delete json;
    delete taskU;
    delete taskW;
    delete task;
    delete secure;
    delete hashtable;
    delete builder;
    delete strTable;
    delete strListW;
    delete strList;
    delete dtObj;
    delete dateTime;
    delete progress;
    delete bigFile;
    delete bytes;
    delete xml;
    delete str;
}
