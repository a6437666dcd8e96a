// Zips embedded in Windows executables: a zip is stored as an RCDATA resource under a
// caller's name (language 1) and read back from there. Adding, replacing and removing rewrite
// the executable through ExeImage, which writes a temporary file beside it and renames it
// over the original, so a failure at any step leaves the executable as it was.
#include <sys/stat.h>

#include "foundation/VelmoraCritSec.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "zip/ClsZip.h"
#include "zip/PeImage.h"

namespace velmora {

namespace {

bool fileExists(XString &path)
{
    struct stat st;
    return stat(path.getUtf8(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the edited image over its file and deletes the image.
bool rewriteExe(ExeImage *img, XString &exePath, LogBase &log)
{
    bool ok = img->writeImageUtf8(exePath.getUtf8(), log);
    delete img;
    return ok;
}

} // namespace

// Opens the zip stored under the name from a copy of its bytes; deletes the image.
bool ClsZip::openFromResource(ExeImage *img, XString &resourceName, const char *notFound)
{
    const unsigned char *data = nullptr;
    unsigned size = 0;
    if (!img->getNamedResourceData(resourceName.getAnsi(), data, size)) {
        m_log.LogError(notFound);
        m_log.LogData("resourceName", resourceName.getUtf8());
        delete img;
        return false;
    }
    DataBuffer copy;
    copy.append(data, size);
    delete img;
    return openFromMemory(copy.getData2(), copy.getSize(), nullptr, m_log);
}

bool ClsZip::AddEmbedded(XString &exePath, XString &resourceName, XString &zipPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEmbedded");
    bool ok = false;
    if (!fileExists(zipPath))
        m_log.LogError("The zip file does not exist.");
    else if (ExeImage *img = ExeImage::loadUtf8(exePath.getUtf8(), m_log)) {
        if (img->addNamedResourceUtf8(resourceName.getAnsi(), zipPath.getUtf8(), &m_log))
            ok = rewriteExe(img, exePath, m_log);
        else
            delete img;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AddEmbeddedFromMemory(XString &exePath, XString &resourceName, const unsigned char *bytes,
                                   unsigned length)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEmbeddedFromMemory");
    ExeImage *img = ExeImage::loadUtf8(exePath.getUtf8(), m_log);
    if (!img)
        return false;
    if (!img->addNamedResource(resourceName.getAnsi(), bytes, length, &m_log)) {
        delete img;
        return false;
    }
    return rewriteExe(img, exePath, m_log);
}

bool ClsZip::ReplaceEmbedded(XString &exePath, XString &resourceName, XString &zipPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReplaceEmbedded");
    if (!fileExists(zipPath) || !fileExists(exePath))
        return false;
    ExeImage *img = ExeImage::loadUtf8(exePath.getUtf8(), m_log);
    if (!img)
        return false;
    img->removeNamedResource(resourceName.getAnsi());
    if (!img->addNamedResourceUtf8(resourceName.getAnsi(), zipPath.getUtf8(), &m_log)) {
        delete img;
        return false;
    }
    return rewriteExe(img, exePath, m_log);
}

bool ClsZip::RemoveEmbedded(XString &exePath, XString &resourceName)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmbedded");
    if (!fileExists(exePath))
        return false;
    ExeImage *img = ExeImage::loadUtf8(exePath.getUtf8(), m_log);
    if (!img)
        return false;
    img->removeNamedResource(resourceName.getAnsi());
    return rewriteExe(img, exePath, m_log);
}

bool ClsZip::OpenEmbedded(XString &exePath, XString &resourceName)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenEmbedded");
    ExeImage *img = ExeImage::loadUtf8(exePath.getUtf8(), m_log);
    if (!img) {
        m_log.LogError("Failed to open EXE");
        m_log.LogData("exeFile", exePath.getUtf8());
        return false;
    }
    return openFromResource(img, resourceName, "Resource not found within EXE");
}

bool ClsZip::OpenMyEmbedded(XString &resourceName)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenMyEmbedded");
    m_log.LogDataLong("oemCodePage", get_OemCodePage());
    StringBuffer myPath;
    ExeImage *img = ExeImage::loadThisImage(m_log, myPath);
    if (!img) {
        m_log.LogError("Failed to open my EXE");
        return false;
    }
    return openFromResource(img, resourceName, "Resource not found within my EXE");
}

} // namespace velmora
