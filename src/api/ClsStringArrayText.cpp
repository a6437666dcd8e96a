// The string list's text forms: lines of text and files, the joined text, and the
// comma-separated base64 serialisation.
#include "api/ClsStringArray.h"

#include <cstring>

#include "api/ClsCallScope.h"
#include "api/StringCountSet.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"

namespace velmora {

namespace {

// Bytes collected before a file write: big lists are written in a few large pieces.
const unsigned kFileChunk = 65536;

} // namespace

// =============================================================================================
// Loading lines

bool ClsStringArray::loadFromSbUtf8(const StringBuffer &text, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer copy;
    if (!copy.append(text)) {
        log.LogError("Out of memory.");
        return false;
    }
    copy.removeCharOccurances('\r');
    if (copy.lastChar() == '\n')
        copy.shorten(1);
    if (copy.getSize() == 0)
        return true;

    ExtPtrArraySb lines;
    lines.setOwnsObjects(false);
    if (!copy.split(lines, '\n', false, false)) {
        lines.removeAllSbs();
        log.LogError("Failed to add string");
        return false;
    }
    copy.clear();

    int n = lines.getSize();
    if (n >= 522 && m_strings.getSize() == 0) {
        if (!checkCreateSeen((unsigned)n + 100, true)) {
            lines.removeAllSbs();
            log.LogError("checkCreateSeen failed. (internal error)");
            return false;
        }
    }
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        StringBuffer *sb = lines.sbAt(i);
        if (!sb)
            continue;
        lines.zeroAt(i);  // ownership moves to the list (or to the bin) here
        if (!ok) {
            delete sb;
            continue;
        }
        prepareString(*sb);
        if (!addPreparedSb(-1, sb)) {
            log.LogError("Failed to add string");
            ok = false;
        }
    }
    lines.removeAll();
    return ok;
}

bool ClsStringArray::loadFromSbAnsi(const StringBuffer &text, LogBase &log)
{
    XString x;
    if (!x.setFromAnsiN(text.getString(), (int)text.getSize())) {
        log.LogError("Out of memory.");
        return false;
    }
    return loadFromSbUtf8(x.getUtf8Sb(), log);
}

bool ClsStringArray::loadFromFileUtf8(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    XString xPath;
    xPath.setFromUtf8(path);
    StringBuffer sb;
    if (!sb.loadFromFile(xPath, &log))
        return false;
    sb.removeCharOccurances('\r');
    // A file that already is UTF-8 (or came with a byte-order mark and was turned into
    // UTF-8 by the loader) is kept as it is; only other bytes are read in the ANSI code page.
    if (!sb.isValidUtf8() && !sb.cvAnsiToUtf8(log))
        log.LogInfo("Some characters could not be converted from the ANSI code page.");
    return loadFromSbUtf8(sb, log);
}

bool ClsStringArray::LoadFromFile(XString &path)
{
    ClsCallScope scope(*this, "LoadFromFile");
    m_log.LogDataX("path", path);
    bool ok = loadFromFileUtf8(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsStringArray::LoadFromFile2(XString &path, XString &charset)
{
    ClsCallScope scope(*this, "LoadFromFile2");
    m_log.LogDataX("path", path);
    m_log.LogDataX("charset", charset);
    XString text;
    bool ok = text.readFile(path.getUtf8(), charset.getUtf8(), &m_log);
    if (ok)
        ok = loadFromSbUtf8(text.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsStringArray::LoadFromText(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromText");
    return loadFromSbUtf8(text.getUtf8Sb(), m_log);
}

// =============================================================================================
// The joined text

bool ClsStringArray::appendLineBytes(StringBuffer &out, const StringBuffer &s, bool trimLineEnds) const
{
    unsigned n = s.getSize();
    const char *p = s.getString();
    if (trimLineEnds) {
        while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n'))
            n--;
    }
    if (!out.appendN(p, n))
        return false;
    return get_Crlf() ? out.append("\r\n") : out.appendChar('\n');
}

bool ClsStringArray::saveToTextSb(StringBuffer &out)
{
    CritSecExitor cs(this);
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        // Trailing line breaks of a string are left out of the text (the string itself keeps
        // them).
        if (sb && !appendLineBytes(out, *sb, true))
            return false;
    }
    out.trim2();
    return true;
}

bool ClsStringArray::saveToText(XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer sb;
    if (!saveToTextSb(sb)) {
        log.LogError("Out of memory.");
        return false;
    }
    return out.takeFromUtf8Sb(sb);
}

bool ClsStringArray::SaveToText(XString &out)
{
    ClsCallScope scope(*this, "SaveToText");
    return saveToText(out, m_log);
}

bool ClsStringArray::_toString(XString &out)
{
    LogNull log;
    return saveToText(out, log);
}

// =============================================================================================
// Files

bool ClsStringArray::SaveToFile(XString &path)
{
    ClsCallScope scope(*this, "SaveToFile");
    StringBuffer dir;
    VelmoraHandle h;
    int errClass = 0;
    if (!DirAutoCreate::ensureFileUtf8(path.getUtf8(), dir, m_log) ||
        !FileSys::OpenForWrite3(h, 0, path, errClass, &m_log)) {
        m_log.LogError("Failed.");
        return false;
    }
    StringBuffer chunk;
    bool ok = true;
    for (int i = 0; ok && i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        ok = appendLineBytes(chunk, *sb, false);
        if (ok && chunk.getSize() >= kFileChunk) {
            ok = FileSys::writeToOpenFile(h, chunk.getString(), chunk.getSize(), &m_log);
            chunk.weakClear();
        }
    }
    if (ok && chunk.getSize())
        ok = FileSys::writeToOpenFile(h, chunk.getString(), chunk.getSize(), &m_log);
    h.closeHandle();
    if (!ok) {
        m_log.LogError("Failed to write string entry.");
        m_log.LogError("Failed.");
        return false;
    }
    m_log.LogInfo("Success.");
    return true;
}

bool ClsStringArray::SaveNthToFile(int index, XString &path)
{
    ClsCallScope scope(*this, "SaveNthToFile");
    StringBuffer *sb = m_strings.sbAt(index);
    if (!sb) {
        m_log.LogError("Index out of range.");
        return false;
    }
    return FileSys::writeFileX(path, sb->getString(), sb->getSize(), &m_log);
}

bool ClsStringArray::SaveToFile2(XString &path, XString &charset)
{
    ClsCallScope scope(*this, "SaveToFile2");
    LogContextExitor inner(m_log, "saveToFile2");
    XString text;
    bool ok = saveToText(text, m_log);
    DataBuffer bytes;
    if (ok) {
        StringBuffer cs(charset.getUtf8());
        cs.trim2();
        if (cs.equalsIgnoreCase("ansi"))
            ok = bytes.append(text.getAnsi(), text.getSizeAnsi());
        else
            ok = ClsBase::xstringToDb(charset, text, bytes, m_log);
    }
    if (ok)
        ok = FileSys::writeFileX(path, (const char *)bytes.getData2(), bytes.getSize(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

// =============================================================================================
// Serialised form

bool ClsStringArray::Serialize(XString &out)
{
    ClsCallScope scope(*this, "Serialize");
    out.clear();
    ContentCoding cc;
    StringBuffer text;
    StringBuffer piece;
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        if (i > 0 && !text.appendChar(','))
            return false;
        piece.weakClear();
        if (!cc.encodeBase64(sb->getString(), sb->getSize(), piece))
            return false;
        piece.trimTrailingCRLFs();
        if (!text.append(piece))
            return false;
    }
    return out.takeFromUtf8Sb(text);
}

bool ClsStringArray::AppendSerialized(XString &text)
{
    ClsCallScope scope(*this, "AppendSerialized");
    StringBuffer &src = text.getUtf8Sb();
    if (src.getSize() == 0)
        return true;
    ExtPtrArraySb pieces;
    src.split(pieces, ',', false, false);
    DataBuffer bytes;
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *sb = pieces.sbAt(i);
        if (!sb)
            continue;
        if (!ContentCoding::decodeBase64ToDb(sb->getString(), sb->getSize(), bytes))
            continue;
        // The decoded text is taken up to its first NUL byte.
        const char *p = (const char *)bytes.getData2();
        unsigned n = bytes.getSize();
        unsigned len = 0;
        while (len < n && p[len])
            len++;
        appendUtf8N(p ? p : "", len);
    }
    pieces.removeAllSbs();
    return true;
}

} // namespace velmora
