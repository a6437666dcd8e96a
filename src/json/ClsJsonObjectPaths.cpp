// ClsJsonObject: reading and writing by path, the conversions of the readers, and the
// search for the object that has a given member.
#include "json/ClsJsonObject.h"

#include "foundation/RefCountedObject.h"
#include "json/ClsJsonArray.h"
#include "json/JsonAppText.h"
#include "json/JsonDoc.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// Holds the locked node of a JSON object for a scope and unlocks it at the end, but only if the
// lock succeeded. The methods below test node() for null first or pass it to valueAtPath, which
// does. A node pointer found by walking a path belongs to the tree, so it is used while this guard
// lives.
class JsonPathNodeLock {
public:
    explicit JsonPathNodeLock(_clsJsonMixin &m) : m_mixin(m), m_node(m.lockJsonObject()) {}
    ~JsonPathNodeLock()
    {
        if (m_node)
            m_mixin.unlockJsonObject();
    }
    _vmJsonObject *node() const { return m_node; }

private:
    _clsJsonMixin &m_mixin;
    _vmJsonObject *m_node;
};

} // namespace

// Joins prefix and path with nothing in between, so the prefix has to bring its own delimiter:
// "a.b." and "c" give "a.b.c". It must be applied once per call. readPath, writePath, hasMember,
// objectOf and sizeOfArray expect the full path, while the update methods and convertPath add the
// prefix themselves.
void ClsJsonObject::prefixed(const char *path, StringBuffer &out) const
{
    out.clear();
    if (m_pathPrefix)
        out.append(*m_pathPrefix);
    if (path)
        out.append(path);
}

// ---------------------------------------------------------------------------------------
// Reading

_vmJsonValue *ClsJsonObject::valueAtPath(_vmJsonObject *from, const char *path, bool quiet, LogBase &log)
{
    // The caller must hold the node lock for as long as it uses the result, since this returns a
    // pointer into the tree and takes no lock. A null start node or path simply gives null,
    // without a log entry.
    if (!from || !path)
        return nullptr;
    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        return nullptr;
    // In quiet mode the walk logs to a null logger, so probing for an optional path leaves no
    // errors behind. The message about the wrong node type is held back below for the same reason.
    LogNull silent;
    LogBase &walkLog = quiet ? static_cast<LogBase &>(silent) : log;
    // The false argument asks for a plain lookup; the writers pass true here so that missing parts
    // of the path are created.
    _vmJsonBase *n =
        from->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, walkLog);
    if (!n)
        return nullptr;
    if (n->nodeType() == _vmJsonBase::kValue)
        return static_cast<_vmJsonValue *>(n);
    if (!quiet)
        log.LogError("Path did not end at a JSON value (3)");
    return nullptr;
}

// Leaves out alone when the path has no value, so the callers decide whether to clear it
// beforehand.
bool ClsJsonObject::readPathTo(_vmJsonObject *from, const char *path, StringBuffer &out, bool quiet, LogBase &log)
{
    _vmJsonValue *v = valueAtPath(from, path, quiet, log);
    return v && v->getValueUtf8(out);
}

bool ClsJsonObject::readPath(const char *path, StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    JsonPathNodeLock nl(*this);
    return readPathTo(nl.node(), path, out, false, log);
}

// Returns 0 when the path is missing, when it ends at something other than a value, and when the
// value does not convert, as well as for a real 0.
int ClsJsonObject::readPathInt(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    JsonPathNodeLock nl(*this);
    _vmJsonValue *v = valueAtPath(nl.node(), path, false, log);
    int n = 0;
    return v && v->getIntValue(n) ? n : 0;
}

bool ClsJsonObject::sbOfPathUtf8(const char *path, StringBuffer &out, LogBase &log)
{
    out.clear();
    return sbOfPathUtf8_inOut(path, out, log);
}

// Does not clear out, unlike sbOfPathUtf8. When the path is not found, the caller's earlier
// content is still there, which lets it serve as a default.
bool ClsJsonObject::sbOfPathUtf8_inOut(const char *path, StringBuffer &out, LogBase &log)
{
    return readPath(path, out, log);
}

// Trims the value before the size test, so text made up only of blanks counts as empty and gives
// false. On success the caller gets the trimmed text.
bool ClsJsonObject::sbOfPathUtf8_nonEmpty(const char *path, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!readPath(path, out, log))
        return false;
    out.trim2();
    return out.getSize() != 0;
}

// Starts at the given node instead of this object's own and adds no path prefix. No node lock is
// taken here, so the caller must already hold the one that covers from. Failures on the way are
// not logged.
bool ClsJsonObject::sbOfPathUtf8_2(_vmJsonObject *from, const char *path, StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    return readPathTo(from, path, out, true, log);
}

// The prefixed way to read text, used by the public ...Of readers that start from a string.
// Calling readPath directly skips the prefix.
bool ClsJsonObject::sbOfPath(XString &path, StringBuffer &out, LogBase &log)
{
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    out.clear();
    return readPath(full.getString(), out, log);
}

bool ClsJsonObject::StringOf(XString &path, XString &out)
{
    _vmJsonApiFrame frame(*this, "StringOf");
    out.clear();
    StringBuffer sb;
    return sbOfPath(path, sb, m_log) && out.appendSbUtf8(sb);
}

bool ClsJsonObject::StringOfSb(XString &path, XString &sbText)
{
    _vmJsonApiFrame frame(*this, "StringOfSb");
    StringBuffer sb;
    return sbOfPath(path, sb, m_log) && sbText.appendSbUtf8(sb);
}

// Takes the path as it stands. The public IntOf adds the prefix first and then reaches the same
// reader.
int ClsJsonObject::intOf(const char *path, LogBase &log) { return readPathInt(path, log); }

bool ClsJsonObject::boolOf(const char *path, LogBase &log)
{
    StringBuffer sb;
    return readPath(path, sb, log) && sb.equalsIgnoreCase("true");
}

int ClsJsonObject::IntOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "IntOf");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return readPathInt(full.getString(), m_log);
}

// Compares text without regard to case and does not check the JSON type, so a missing path and a
// value of 1 both give false.
bool ClsJsonObject::BoolOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "BoolOf");
    StringBuffer sb;
    return sbOfPath(path, sb, m_log) && sb.equalsIgnoreCase("true");
}

bool ClsJsonObject::IsNullOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "IsNullOf");
    StringBuffer sb;
    return sbOfPath(path, sb, m_log) && sb.equalsIgnoreCase("null");
}

// Loads straight into dt, whereas DtOf goes through a temporary.
bool ClsJsonObject::DateOf(XString &path, VelmoraSysTime &dt)
{
    _vmJsonApiFrame frame(*this, "DateOf");
    StringBuffer sb;
    if (!sbOfPath(path, sb, m_log)) {
        m_log.LogError("Invalid path.");
        return false;
    }
    return dt.loadAnyFormat(true, sb);
}

bool ClsJsonObject::DtOf(XString &path, bool bLocal, VelmoraSysTime &dt)
{
    _vmJsonApiFrame frame(*this, "DtOf");
    StringBuffer sb;
    if (!sbOfPath(path, sb, m_log))
        return false;
    // Parsing goes into a temporary, so dt changes only after the text has been read as a date.
    // bLocal is used twice: to interpret the text, and to choose local time or GMT for the result.
    VelmoraSysTime t;
    if (!t.loadAnyFormat(bLocal, sb))
        return false;
    if (bLocal)
        t.toLocalSysTime();
    else
        t.toGmtSysTime();
    dt.copyFrom(t);
    return true;
}

// Decodes the text at the path and adds the bytes to bd, which is not cleared, so earlier content
// stays in front.
bool ClsJsonObject::BytesOf(XString &path, XString &encoding, DataBuffer &bd)
{
    _vmJsonApiFrame frame(*this, "BytesOf");
    StringBuffer enc;
    enc.append(encoding.getUtf8Sb());
    enc.trim2();
    StringBuffer sb;
    if (!sbOfPath(path, sb, m_log))
        return false;
    // A blank encoding means the text's own bytes are appended undecoded. Empty text then counts
    // as success and leaves bd as it was.
    if (enc.getSize() == 0)
        return sb.getSize() == 0 || bd.append(sb);
    if (!bd.appendEncoded(sb.getString(), enc.getString())) {
        m_log.LogError("Failed to decode the value.");
        m_log.LogData("encoding", enc.getString());
        return false;
    }
    return true;
}

// Tests only whether the walk reaches a node, whatever its type, and creates nothing on the way.
// False also covers a node that cannot be locked and a path that cannot be prepared.
bool ClsJsonObject::hasMember(const char *path, LogBase &log)
{
    JsonPathNodeLock nl(*this);
    if (!nl.node() || !path)
        return false;
    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        return false;
    return nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, log) != nullptr;
}

bool ClsJsonObject::HasMember(XString &path)
{
    _vmJsonApiFrame frame(*this, "HasMember");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return hasMember(full.getString(), m_log);
}

// Finds the object by path and wraps it. Expects a path that already has its prefix, which
// ObjectOf adds.
ClsJsonObject *ClsJsonObject::objectOf(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "objectOf");
    _vmWeakPtr *cell = nullptr;
    {
        JsonPathNodeLock nl(*this);
        if (!nl.node() || !path)
            return nullptr;
        StringBuffer prepared;
        if (!_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
            return nullptr;
        _vmJsonBase *n =
            nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, log);
        if (!n)
            return nullptr;
        if (n->nodeType() != _vmJsonBase::kObject) {
            log.LogError("Path did not end at a JSON object.");
            return nullptr;
        }
        // Only the weak pointer cell leaves this scope, not the node pointer, because the node
        // lock ends here and newObjectOn runs after it.
        cell = static_cast<_vmJsonObject *>(n)->getWeakPtr();
    }
    return newObjectOn(cell);
}

ClsJsonObject *ClsJsonObject::ObjectOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "ObjectOf");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return objectOf(full.getString(), m_log);
}

ClsJsonArray *ClsJsonObject::ArrayOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "ArrayOf");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    _vmWeakPtr *cell = nullptr;
    {
        JsonPathNodeLock nl(*this);
        StringBuffer prepared;
        if (nl.node() && _vmJsonAppText::preparePath(full.getString(), m_delimiterChar, prepared)) {
            _vmJsonBase *n =
                nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, m_log);
            // An object has a node type of its own, while an array sits inside a value node. So an
            // object is reported as an error, and a value node hands over its cell for newArrayOn
            // to wrap.
            if (n && n->nodeType() == _vmJsonBase::kObject)
                m_log.LogError("Path did not end at a JSON array.");
            else if (n && n->nodeType() == _vmJsonBase::kValue)
                cell = static_cast<_vmJsonValue *>(n)->getMyself();
        }
    }
    // Every failure above leaves cell null and still comes through here, so the outcome is logged
    // in one place.
    ClsJsonArray *a = newArrayOn(cell);
    logSuccessFailure(a != nullptr);
    return a;
}

// Returns -1 for each failure, which keeps 0 free to mean an array without elements.
int ClsJsonObject::sizeOfArray(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    JsonPathNodeLock nl(*this);
    if (!nl.node() || !path)
        return -1;
    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        return -1;
    _vmJsonBase *n = nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, log);
    if (!n)
        return -1;
    if (n->nodeType() == _vmJsonBase::kObject) {
        log.LogError("Path did not end at a JSON array.");
        return -1;
    }
    _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
    // The node type is tested first, and || stops there, so v is not used unless the node really
    // is a value.
    if (n->nodeType() != _vmJsonBase::kValue || !v->isValidValue() || !v->isArray())
        return -1;
    return v->getArraySize();
}

int ClsJsonObject::SizeOfArray(XString &path)
{
    _vmJsonApiFrame frame(*this, "SizeOfArray");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return sizeOfArray(full.getString(), m_log);
}

// Returns 0 if the node cannot be locked and -1 if the path cannot be prepared or leads nowhere.
// An object node is reported as 3 directly, and for value nodes the type comes from getType.
int ClsJsonObject::JsonTypeOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "JsonTypeOf");
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    JsonPathNodeLock nl(*this);
    if (!nl.node())
        return 0;
    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(full.getString(), m_delimiterChar, prepared))
        return -1;
    _vmJsonBase *n =
        nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, m_log);
    if (!n)
        return -1;
    if (n->nodeType() == _vmJsonBase::kObject)
        return 3;
    if (n->nodeType() == _vmJsonBase::kValue)
        return static_cast<_vmJsonValue *>(n)->getType();
    m_log.LogError("Path did not end at a JSON value (2)");
    m_log.LogDataLong("internalType", n->nodeType());
    return -1;
}

// Unlike sizeOfArray, this logs the same message for every failure, including a null path or a
// node that could not be locked.
_vmJsonValue *ClsJsonObject::navigateToArray(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "navigateToArray");
    JsonPathNodeLock nl(*this);
    _vmJsonBase *n = nullptr;
    StringBuffer prepared;
    if (nl.node() && path && _vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        n = nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, false, 0, 0, m_i, m_j, m_k, log);
    if (n && n->nodeType() == _vmJsonBase::kValue && static_cast<_vmJsonValue *>(n)->isValidValue() &&
        static_cast<_vmJsonValue *>(n)->isArray())
        return static_cast<_vmJsonValue *>(n);
    log.LogError("Path did not end at a JSON array.");
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Writing

bool ClsJsonObject::writePath(const char *path, const StringBuffer &stored, bool isString, LogBase &log)
{
    // Common end of the update methods. The path must already carry its prefix and the text must
    // be in stored form. The document check has to come before the node lock.
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    JsonPathNodeLock nl(*this);
    if (!nl.node()) {
        log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer prepared;
    if (!path || !_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        return false;
    _vmJsonBase *n = nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, true, 0, 0, m_i, m_j, m_k, log);
    if (!n)
        return false;
    // The end of the path has to be a value node, so an existing object is not overwritten by a
    // string, number or literal.
    if (n->nodeType() != _vmJsonBase::kValue) {
        log.LogError("Path did not end at a JSON value (1)");
        return false;
    }
    return static_cast<_vmJsonValue *>(n)->setValueUtf8(stored, isString, log);
}

// Differs from writePath in three ways: the caller chooses through create whether missing parts
// are made, the text is escaped here even when isString is false, and the document check is not
// run. No prefix is added.
bool ClsJsonObject::setOf(const char *path, const char *text, bool create, bool isString, LogBase &log)
{
    CritSecExitor cs(this);
    JsonPathNodeLock nl(*this);
    if (!nl.node()) {
        log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer esc;
    // Null text skips the escape and leaves esc empty, so an empty text is what gets stored.
    if (text && !_vmJsonAppText::escape(text, (unsigned)strlen(text), esc))
        return false;
    StringBuffer prepared;
    if (!path || !_vmJsonAppText::preparePath(path, m_delimiterChar, prepared))
        return false;
    _vmJsonBase *n =
        nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, create, 0, 0, m_i, m_j, m_k, log);
    if (!n)
        return false;
    if (n->nodeType() != _vmJsonBase::kValue) {
        log.LogError("Path did not end at a JSON value (1)");
        return false;
    }
    return static_cast<_vmJsonValue *>(n)->setValueUtf8(esc, isString, log);
}

// Escapes before it walks the path, so text that cannot be escaped creates no part of the path.
// Null is stored as an empty string, and the length comes from strlen, so the text ends at its
// first zero byte.
bool ClsJsonObject::updateString(const char *path, const char *s, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer full, esc;
    prefixed(path, full);
    if (s && !_vmJsonAppText::escape(s, (unsigned)strlen(s), esc))
        return false;
    return writePath(full.getString(), esc, true, log);
}

bool ClsJsonObject::updateInt(const char *path, int v, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer full, t;
    prefixed(path, full);
    t.append(v);
    return writePath(full.getString(), t, false, log);
}

bool ClsJsonObject::updateBool(const char *path, bool v, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer full, t(v ? "true" : "false");
    prefixed(path, full);
    return writePath(full.getString(), t, false, log);
}

bool ClsJsonObject::updateNumber(const char *path, const char *n, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer full, num;
    // The check comes first because writePath creates missing parts of the path; a rejected number
    // must not leave them behind.
    if (!_vmJsonAppText::checkNumber(n, num, log))
        return false;
    prefixed(path, full);
    return writePath(full.getString(), num, false, log);
}

bool ClsJsonObject::updateNull(const char *path, LogBase &log)
{
    CritSecExitor cs(this);
    StringBuffer full, t("null");
    prefixed(path, full);
    return writePath(full.getString(), t, false, log);
}

bool ClsJsonObject::UpdateString(XString &path, XString &s)
{
    _vmJsonApiFrame frame(*this, "UpdateString");
    return updateString(path.getUtf8(), s.getUtf8(), m_log);
}

// Does the same as UpdateString, including creating a missing path. The other Set...Of methods
// match their Update... counterparts in the same way.
bool ClsJsonObject::SetStringOf(XString &path, XString &s)
{
    _vmJsonApiFrame frame(*this, "SetStringOf");
    return updateString(path.getUtf8(), s.getUtf8(), m_log);
}

bool ClsJsonObject::UpdateNumber(XString &path, XString &n)
{
    _vmJsonApiFrame frame(*this, "UpdateNumber");
    return updateNumber(path.getUtf8(), n.getUtf8(), m_log);
}

bool ClsJsonObject::SetNumberOf(XString &path, XString &n)
{
    _vmJsonApiFrame frame(*this, "SetNumberOf");
    return updateNumber(path.getUtf8(), n.getUtf8(), m_log);
}

bool ClsJsonObject::UpdateInt(XString &path, int v)
{
    _vmJsonApiFrame frame(*this, "UpdateInt");
    return updateInt(path.getUtf8(), v, m_log);
}

bool ClsJsonObject::SetIntOf(XString &path, int v)
{
    _vmJsonApiFrame frame(*this, "SetIntOf");
    return updateInt(path.getUtf8(), v, m_log);
}

bool ClsJsonObject::UpdateBool(XString &path, bool v)
{
    _vmJsonApiFrame frame(*this, "UpdateBool");
    return updateBool(path.getUtf8(), v, m_log);
}

bool ClsJsonObject::SetBoolOf(XString &path, bool v)
{
    _vmJsonApiFrame frame(*this, "SetBoolOf");
    return updateBool(path.getUtf8(), v, m_log);
}

bool ClsJsonObject::UpdateNull(XString &path)
{
    _vmJsonApiFrame frame(*this, "UpdateNull");
    return updateNull(path.getUtf8(), m_log);
}

bool ClsJsonObject::SetNullOf(XString &path)
{
    _vmJsonApiFrame frame(*this, "SetNullOf");
    return updateNull(path.getUtf8(), m_log);
}

// Takes the text through updateString, so it is escaped and stored as a JSON string.
bool ClsJsonObject::UpdateSb(XString &path, XString &sbText)
{
    _vmJsonApiFrame frame(*this, "UpdateSb");
    return updateString(path.getUtf8(), sbText.getUtf8(), m_log);
}

bool ClsJsonObject::UpdateBd(XString &path, XString &encoding, DataBuffer &bd)
{
    _vmJsonApiFrame frame(*this, "UpdateBd");
    StringBuffer enc, text;
    enc.append(encoding.getUtf8Sb());
    enc.trim2();
    // Encoding comes before any change to the document, so an encoding that fails leaves the value
    // at the path as it was.
    if (!bd.encodeDB(enc.getString(), text)) {
        m_log.LogError("Failed to encode the bytes.");
        m_log.LogData("encoding", enc.getString());
        return false;
    }
    return updateString(path.getUtf8(), text.getString(), m_log);
}

// Makes the end of the path an array when createKind is 1, or an object for the 2 that
// UpdateNewObject passes. The kind also goes to the walk, which may have to create the last part.
// The prefix is added here, so callers pass the bare path.
bool ClsJsonObject::convertPath(const char *path, int createKind, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    StringBuffer full;
    prefixed(path, full);
    JsonPathNodeLock nl(*this);
    if (!nl.node()) {
        log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(full.getString(), m_delimiterChar, prepared))
        return false;
    _vmJsonBase *n =
        nl.node()->navigateTo_b(prepared.getString(), m_delimiterChar, true, createKind, 0, m_i, m_j, m_k, log);
    if (!n)
        return false;
    if (createKind == 1) {
        if (n->nodeType() != _vmJsonBase::kValue) {
            log.LogError("Path did not end at a JSON value (4)");
            return false;
        }
        // An existing value is replaced by an empty array, so elements it held before are gone. If
        // the path ends at an object, the test above has already refused it.
        return static_cast<_vmJsonValue *>(n)->setToEmptyArray();
    }
    // An existing object is kept with its members. If "a" holds {"x":1}, UpdateNewObject on "a"
    // returns true and x is still there.
    if (n->nodeType() == _vmJsonBase::kObject)
        return true;
    // Any other value is turned into an object in place. The || makes sure setToObject is called
    // on value nodes only.
    if (n->nodeType() != _vmJsonBase::kValue || !static_cast<_vmJsonValue *>(n)->setToObject(nullptr)) {
        log.LogError("Path did not end at a JSON object (5)");
        log.LogDataLong("jsonObjType", n->nodeType());
        return false;
    }
    return true;
}

bool ClsJsonObject::UpdateNewArray(XString &path)
{
    _vmJsonApiFrame frame(*this, "UpdateNewArray");
    return convertPath(path.getUtf8(), 1, m_log);
}

bool ClsJsonObject::UpdateNewObject(XString &path)
{
    _vmJsonApiFrame frame(*this, "UpdateNewObject");
    return convertPath(path.getUtf8(), 2, m_log);
}

// The name is escaped because stored names are in that form. The search gives the cell of the
// object that has the member, not of the member's own value, and the wrapper is built after the
// node lock has ended.
ClsJsonObject *ClsJsonObject::FindObjectWithMember(XString &name)
{
    _vmJsonApiFrame frame(*this, "FindObjectWithMember");
    if (!checkInitNewDoc())
        return nullptr;
    StringBuffer esc;
    if (!_vmJsonAppText::escape(name.getUtf8Sb(), esc))
        return nullptr;
    _vmWeakPtr *cell = nullptr;
    {
        JsonPathNodeLock nl(*this);
        if (!nl.node())
            return nullptr;
        cell = nl.node()->findObjectWithMember(esc);
    }
    return newObjectOn(cell);
}

} // namespace velmora
