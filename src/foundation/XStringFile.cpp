// XString's file operations: reading a file as text in a named charset (with an optional
// validity check), and writing the text in a charset, optionally only when it changed.
#include "foundation/XString.h"

#include <cstring>

#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "system/FileSys.h"

namespace velmora {

bool XString::readFile(const char *path, const char *charset, LogBase *log)
{
    weakClear();
    DataBuffer db;
    db.setSecure(m_secure);
    if (!db.loadFileUtf8(path, log))
        return false;
    StringBuffer name;
    name.append(charset);
    const char *verify = strstr(name.getString(), "-verify");
    if (verify) {
        name.removeChunk((unsigned)(verify - name.getString()), 7);
        if (name.equalsIgnoreCase("utf-8")) {
            if (!_vmUtf::isValidUtf8(db.getData2(), db.getSize(), 131072)) {
                if (log)
                    log->LogError("Is not valid utf-8.");
                return false;
            }
        } else {
            _vmCharset cs;
            cs.setByName(name.getString());
            int cp = cs.getCodePage();
            if (cp > 0) {
                DataBuffer probe;
                probe.setSecure(m_secure);
                EncodingConvert conv;
                LogNull quiet;
                bool ok = conv.EncConvert(cp, 12000, db.getData2(), db.getSize(), probe, quiet);
                if (!ok || conv.hadError()) {
                    if (log) {
                        log->LogError("Bytes are not valid for the charset.");
                        log->LogData("charset", name.getString());
                    }
                    return false;
                }
            }
        }
    }
    return setFromDb(name.getString(), db, log);
}

bool XString::writeToFile(XString &path, XString &charset, LogBase *log)
{
    int cp = charsetToCodePage(charset);
    if (cp == 65001)
        return getUtf8Sb().saveToFileUtf8(path.getUtf8(), log);
    DataBuffer out;
    out.setSecure(m_secure);
    getConverted_cp(cp, out);
    return out.saveToFileUtf8(path.getUtf8(), log);
}

namespace {

// The bytes saveToFile2 writes; false when the text cannot be had in the charset.
bool bytesForSave(XString &s, const char *charset, bool withPreamble, DataBuffer &out)
{
    if (!charset)
        charset = "ansi";
    if (vmStrICmp(charset, "ansi") == 0) {
        StringBuffer &a = s.getAnsiSb();
        return out.append(a.getString(), a.getSize());
    }
    XString name;
    name.setFromUtf8(charset);
    int cp = XString::charsetToCodePage(name);
    return withPreamble ? s.getConvertedWithPreamble_cp(cp, out) : s.getConverted_cp(cp, out);
}

} // namespace

bool XString::saveToFile2(const char *path, const char *charset, bool withPreamble)
{
    DataBuffer out;
    out.setSecure(m_secure);
    bytesForSave(*this, charset, withPreamble, out);
    return FileSys::writeFileUtf8(path, out, nullptr);
}

bool XString::saveIfModified(const char *path, const char *charset, bool withPreamble)
{
    DataBuffer out;
    out.setSecure(m_secure);
    if (!bytesForSave(*this, charset, withPreamble, out))
        return false;
    if (path && FileSys::fileExistsUtf8(path, nullptr)) {
        DataBuffer cur;
        cur.setSecure(m_secure);
        LogNull quiet;
        if (cur.loadFileUtf8(path, &quiet) && cur.equals(out))
            return true;
    }
    return FileSys::writeFileUtf8(path, out, nullptr);
}

} // namespace velmora
