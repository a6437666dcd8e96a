// ClsJsonObject: named templates (Predefine, LoadPredefined) and the record search over an
// array of objects (FindRecord, FindRecordString).
#include "json/ClsJsonObject.h"

#include "foundation/RefCountedObject.h"
#include "json/JsonAppText.h"
#include "json/JsonDoc.h"
#include "json/PredefinedJson.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// Named templates

bool ClsJsonObject::Predefine(XString &name)
{
    _vmJsonApiFrame frame(*this, "Predefine");
    // The compact setting belongs to the object, so it is put back before the result is tested; a
    // failed emit then cannot leave later emits in compact form.
    bool wasCompact = m_emitCompact;
    m_emitCompact = true;
    StringBuffer text;
    bool ok = emitToSb(text, m_log);
    m_emitCompact = wasCompact;
    if (!ok)
        return false;
    return PredefinedJson::addPredefinedJson(name.getUtf8(), text.getString(), m_log);
}

// The stored text is fetched and copied into a local buffer before loadJson is reached, so a
// failed lookup or copy returns before loading starts.
bool ClsJsonObject::LoadPredefined(XString &name)
{
    _vmJsonApiFrame frame(*this, "LoadPredefined");
    StringBuffer text;
    if (!PredefinedJson::getPredefinedJson(name.getUtf8(), text, m_log))
        return false;
    DataBuffer db;
    if (!db.append(text))
        return false;
    return loadJson(db, m_log);
}

// ---------------------------------------------------------------------------------------
// Record search

namespace {

// The text a record's path gives: a value node's text (decoded strings, compact JSON for an
// array); false for a path that does not resolve or ends at an object.
bool recordText(_vmJsonObject *rec, const StringBuffer &prepared, char delim, int i, int j, int k, StringBuffer &out)
{
    // A record without the path is an ordinary outcome of a search, so the walk gets its own log
    // here and not the caller's.
    LogNull quiet;
    _vmJsonBase *n = rec->navigateTo_b(prepared.getString(), delim, false, 0, 0, i, j, k, quiet);
    if (!n || n->nodeType() != _vmJsonBase::kValue)
        return false;
    _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
    if (!v->isValidValue() || v->isObject())
        return false;
    return v->getValueUtf8(out);
}

} // namespace

// Works in two modes. With retOut null, the first matching record that yields a weak cell is
// returned. With retOut set, the return value stays null and the outcome is in retOk and *retOut,
// filled from retRelPath within the matching record. All paths are prepared before the lock is
// taken.
_vmWeakPtr *ClsJsonObject::findRecordCell(const char *arrayPath, const char *relPath, const char *pattern,
                                          bool caseSensitive, const char *retRelPath, StringBuffer *retOut,
                                          bool &retOk, LogBase &log)
{
    retOk = false;
    if (!checkInitNewDoc())
        return nullptr;
    StringBuffer full, preparedArr, preparedRel, preparedRet;
    prefixed(arrayPath, full);
    if (!_vmJsonAppText::preparePath(full.getString(), m_delimiterChar, preparedArr) ||
        !_vmJsonAppText::preparePath(relPath, m_delimiterChar, preparedRel) ||
        (retRelPath && !_vmJsonAppText::preparePath(retRelPath, m_delimiterChar, preparedRet)))
        return nullptr;

    // Once a node is held, the code below runs through to unlockJsonObject without a return; an
    // early exit added in between would have to unlock as well.
    _vmJsonObject *node = lockJsonObject();
    if (!node)
        return nullptr;
    _vmJsonValue *arr = nullptr;
    {
        LogContextExitor ctx(log, "navigateToArray");
        _vmJsonBase *n =
            node->navigateTo_b(preparedArr.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, log);
        if (n && n->nodeType() == _vmJsonBase::kValue && static_cast<_vmJsonValue *>(n)->isValidValue() &&
            static_cast<_vmJsonValue *>(n)->isArray())
            arr = static_cast<_vmJsonValue *>(n);
        else
            log.LogError("Path did not end at a JSON array.");
    }
    _vmWeakPtr *found = nullptr;
    bool matched = false;
    // A path that gave no array leaves size at 0, so the loop is skipped and control still reaches
    // the unlock and the failure report.
    int size = arr ? arr->getArraySize() : 0;
    const char *pat = pattern ? pattern : "";
    for (int e = 0; e < size && !matched; ++e) {
        _vmJsonBase *el = arr->getElementAt(e);
        if (!el || el->nodeType() != _vmJsonBase::kObject)
            continue;
        _vmJsonObject *rec = static_cast<_vmJsonObject *>(el);
        StringBuffer text;
        // The path starts at the record, not at the document root, and uses the same m_i, m_j and
        // m_k as the array path. A record whose path gives no text is passed over, even for an
        // empty pattern.
        if (!recordText(rec, preparedRel, m_delimiterChar, m_i, m_j, m_k, text) || !text.matches(pat, caseSensitive))
            continue;
        // The first match settles a string search: if its return path gives no text, retOk is
        // false and later records are not tried.
        if (retOut) {
            matched = true;
            retOk = recordText(rec, preparedRet, m_delimiterChar, m_i, m_j, m_k, *retOut);
            // Drops partial text that a failed read may have left behind.
            if (!retOk)
                retOut->clear();
        } else {
            found = rec->getWeakPtr();
            matched = found != nullptr;  // no cell: go on with the next record
        }
    }
    unlockJsonObject();
    if (!matched)
        logSuccessFailure(false);
    return found;
}

// Passing null for retRelPath and retOut selects the mode that returns a cell, on which the new
// API object is then built.
ClsJsonObject *ClsJsonObject::FindRecord(XString &arrayPath, XString &relPath, XString &pattern, bool caseSensitive)
{
    _vmJsonApiFrame frame(*this, "FindRecord");
    bool retOk = false;
    _vmWeakPtr *cell = findRecordCell(arrayPath.getUtf8(), relPath.getUtf8(), pattern.getUtf8(), caseSensitive,
                                      nullptr, nullptr, retOk, m_log);
    return cell ? newObjectOn(cell) : nullptr;
}

bool ClsJsonObject::FindRecordString(XString &arrayPath, XString &relPath, XString &pattern, bool caseSensitive,
                                     XString &retRelPath, XString &out)
{
    _vmJsonApiFrame frame(*this, "FindRecordString");
    // Cleared up front, so a search that fails leaves an empty string and not the caller's earlier
    // text.
    out.clear();
    StringBuffer sb;
    bool retOk = false;
    // The returned cell is ignored because it is null whenever an output buffer is passed; retOk
    // carries the result.
    findRecordCell(arrayPath.getUtf8(), relPath.getUtf8(), pattern.getUtf8(), caseSensitive, retRelPath.getUtf8(),
                   &sb, retOk, m_log);
    return retOk && out.appendSbUtf8(sb);
}

} // namespace velmora
