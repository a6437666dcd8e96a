#include "email/EmailSavePath.h"

#include <cstring>

#include "email/Email2.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"

namespace velmora {

void _vmEmailSavePath::cleanName(StringBuffer &name)
{
    name.replaceCharUtf8('|', '_');
    name.removeCharOccurances('<');
    name.removeCharOccurances('>');
    name.removeCharOccurances('*');
    name.removeCharOccurances('?');
    name.removeCharOccurances('"');
    name.replaceCharUtf8('\t', ' ');
    const char *s = name.getString();
    const char *a = strrchr(s, '/');
    const char *b = strrchr(s, '\\');
    const char *last = (a && b) ? (a > b ? a : b) : (a ? a : b);
    if (last) {
        StringBuffer tail(last + 1);
        name.setString(tail);
    }
    // With the directories gone a drive letter has no meaning either.
    name.replaceCharUtf8(':', '_');
    if (name.equals("..") || name.equals("."))
        name.clear();
}

bool _vmEmailSavePath::prepareDir(XString &dirArg, StringBuffer &dir, bool &inDir, LogBase &log)
{
    dir.setString(dirArg.getUtf8());
    dir.trim2();
    log.LogDataSb("dir", dir);
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Directory does not exist and cannot be created.");
        log.LogDataSb("directory", dir);
        return false;
    }
    inDir = dir.getSize() && !dir.equals(".") && !dir.equals("./");
    return true;
}

void _vmEmailSavePath::joinPath(const StringBuffer &dir, bool inDir, const StringBuffer &name, StringBuffer &path)
{
    path.clear();
    if (inDir) {
        path.append(dir);
        if (!path.endsWith("/"))
            path.appendChar('/');
    }
    path.append(name);
}

bool _vmEmailSavePath::makeUnique(Email2 &part, const StringBuffer &name, const StringBuffer &dir, bool inDir,
                                  StringBuffer &path, const char *failMsg, LogBase &log)
{
    StringBuffer unique;
    if (!FileSys::GetTempFilename3Utf8(name.getString(), inDir ? dir.getString() : ".", unique, log)) {
        log.LogError(failMsg);
        return false;
    }
    StringBuffer last(unique);
    last.stripDirectory();
    part.setFilenameUtf8(last.getString(), log);
    path.setString(unique);
    return true;
}

} // namespace velmora
