// ClsJsonObject: creation, loading, emitting, cloning and the properties.
#include "json/ClsJsonObject.h"

#include <new>

#include "foundation/HashMap.h"
#include "foundation/RefCountedObject.h"
#include "json/ClsJsonArray.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"
#include "json/JsonText.h"

namespace velmora {

namespace {

// Placeholder values of EmitWithSubs from a string table.
class JsonHashMapVars : public _vmJsonVarLookup {
public:
    explicit JsonHashMapVars(const _vmHashMap &map) : m_map(map) {}
    bool lookupVar(const char *name, unsigned n, StringBuffer &out) const override
    {
        // The name comes as a pointer and a length, so its n bytes are copied into key to get the
        // string that the map lookup takes. A failed copy counts as a name not found.
        StringBuffer key;
        if (!key.appendN(name, n))
            return false;
        return m_map.hashLookupString(key.getString(), out);
    }

private:
    // Only a reference is held, so the map must outlive this lookup. emitWith deletes the lookup
    // before it returns, so the caller's map has to live only for the call.
    const _vmHashMap &m_map;
};

} // namespace

ClsJsonObject *ClsJsonObject::createNewCls() { return new (std::nothrow) ClsJsonObject(); }

ClsJsonObject::ClsJsonObject()
    : m_i(0), m_j(0), m_k(0), m_delimiterChar('.'), m_emitCompact(true), m_emitCrLf(true), m_pathPrefix(nullptr)
{
    // The kind flag is a member of the base _clsJsonMixin, so the initializer list above cannot
    // set it.
    m_kind = 0;
}

ClsJsonObject::~ClsJsonObject()
{
    {
        CritSecExitor cs(this);
        delete m_pathPrefix;
        m_pathPrefix = nullptr;
        clearJson();
    }
}

// Enough for loading, which needs only a document to parse into; the root then comes from the
// parsed text.
bool ClsJsonObject::checkCreateDoc()
{
    if (m_docRef)
        return true;
    return createDocAndCell();
}

// A document already held gives true even when the object has no live node, so callers such as
// emitWith must still check the result of lockJsonObject.
bool ClsJsonObject::checkInitNewDoc()
{
    if (m_docRef)
        return true;
    if (!createDocAndCell())
        return false;
    _vmJsonDoc *doc = lockJsonDoc();
    _vmWeakPtr *cell = nullptr;
    if (doc) {
        if (doc->initEmpty() && doc->getRoot())
            cell = doc->getRoot()->getWeakPtr();
        unlockJsonDoc();
    }
    if (!cell) {
        // The new document is dropped again. If it were kept, the next call would find m_docRef
        // set and report success for an object that stands on no node.
        clearJson();
        return false;
    }
    setNodeRef(cell);
    return true;
}

// ---------------------------------------------------------------------------------------
// Loading

bool ClsJsonObject::loadJson(DataBuffer &text, LogBase &log) { return loadJsonAs(text, nullptr, nullptr, log); }

namespace {

// Whether the text is, apart from a byte-order mark and blanks, nothing or an empty object
// "{}": the texts that rightly load as an object without members.
bool isEmptyObjectText(const DataBuffer &text)
{
    const unsigned char *p = text.getData2();
    const unsigned char *end = p + text.getSize();
    auto blanks = [&]() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    };
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    blanks();
    if (p == end)
        return true;
    // Traced by example: "{ }" followed by a newline passes both braces and ends with p == end, so
    // it is true. {"a":1} fails at the next test, because a quote stands where the closing brace
    // must be, and "{}x" fails at the last one, with p still on the x.
    if (*p++ != '{')
        return false;
    blanks();
    if (p == end || *p++ != '}')
        return false;
    blanks();
    return p == end;
}

} // namespace

bool ClsJsonObject::loadJsonAs(DataBuffer &text, const char *arrayName, bool *exact, LogBase &log)
{
    CritSecExitor cs(this);
    // Cleared first, so that each early return below reports the array as not taken. The array
    // route reads *exact, so exact may be null only when arrayName is null.
    if (exact)
        *exact = false;
    if (!checkCreateDoc()) {
        log.LogError("Out of memory.");
        return false;
    }
    _vmJsonDoc *doc = lockJsonDoc();
    if (!doc) {
        log.LogError("The JSON document is gone.");
        return false;
    }
    bool ok;
    bool haveRoot = true;
    // The reader keeps what it can of any text; a text of which it keeps nothing at all
    // (an array, a name without quotes, no JSON) is not loaded as an empty object.
    const bool mayBeEmpty = arrayName || isEmptyObjectText(text);
    // The test above has to run before the parse, because loading a whole document takes the bytes
    // out of text. For "[1]" it gives false, so a parse that succeeds but leaves no members is
    // turned into a failure; for "{}" the same result is accepted.
    bool keptNothing = false;
    if (_vmJsonObject *node = lockJsonObject()) {
        if (arrayName) {
            // Only a fresh object takes the array in place.
            unlockJsonObject();
            // The document cell was entered twice, by lockJsonDoc and again inside lockJsonObject,
            // so two unlocks are needed. The true returned here does not mean loaded: *exact is
            // still false, which tells the caller to load the wrapped text.
            unlockJsonDoc();
            return true;
        }
        // The old members are gone before the parse starts, so a failed parse cannot bring them
        // back; the object then ends in clearJson below.
        ok = node->clearAndRecreateMembers() && doc->parseJsonDoc(text, false, node, log);
        keptNothing = ok && !mayBeEmpty && node->getNumMembers() == 0;
        unlockJsonObject();
    } else {
        if (arrayName) {
            ok = doc->parseArrayAsMember(text, arrayName, *exact, log);
            // The text was not simply one array. The call leaves before the root checks, which
            // would otherwise report a missing root and clear the object.
            if (ok && !*exact) {
                unlockJsonDoc();
                return true;
            }
        } else {
            ok = doc->parseJsonDoc(text, true, nullptr, log);
        }
        // Looked up after a failed parse too, so that a document left without a root gets its own
        // log message.
        _vmJsonObject *root = doc->getRoot();
        if (!root) {
            haveRoot = false;
            ok = false;
        } else if (ok && !mayBeEmpty && root->getNumMembers() == 0) {
            keptNothing = true;
        } else if (ok) {
            _vmWeakPtr *cell = root->getWeakPtr();
            if (cell)
                setNodeRef(cell);
            else
                ok = false;
        }
    }
    // Unlocked before clearJson below, which may release the last reference and delete the
    // document.
    unlockJsonDoc();
    if (!haveRoot)
        log.LogError("No top JSON object.");
    if (keptNothing) {
        log.LogError("The text holds no JSON object member that could be read (is it a JSON object?).");
        ok = false;
    }
    if (!ok)
        clearJson();
    return ok;
}

bool ClsJsonObject::load(const char *text, unsigned len, LogBase &log)
{
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "loadJson");
    DataBuffer db;
    // With len 0 the text may be null: db stays empty, which isEmptyObjectText accepts. A null
    // text with a length is refused before it is read.
    if (len && (!text || !db.append(text, len))) {
        log.LogError("Out of memory.");
        return false;
    }
    return loadJson(db, log);
}

bool ClsJsonObject::Load(XString &text)
{
    _vmJsonApiFrame frame(*this, "Load");
    // The argument is always JSON text: a text that happens to name a file is not opened.
    // The handle passes its own converted copy of the text, so the bytes are taken over
    // rather than copied once more.
    StringBuffer &utf8 = text.getUtf8Sb_rw();
    DataBuffer db;
    bool ok = (utf8.getSize() == 0 || db.takeString(utf8)) && loadJson(db, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadSb(XString &sbText)
{
    _vmJsonApiFrame frame(*this, "LoadSb");
    DataBuffer db;
    bool ok = db.append(sbText.getUtf8Sb()) && loadJson(db, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadBd(DataBuffer &bd)
{
    _vmJsonApiFrame frame(*this, "LoadBd");
    DataBuffer db;
    // The bytes are copied because loadJson may take over the buffer it is given, and bd must keep
    // its content. Empty data skips the append and goes on as an empty buffer.
    bool ok = (bd.getSize() == 0 || db.append(bd)) && loadJson(db, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadFile(XString &path)
{
    _vmJsonApiFrame frame(*this, "LoadFile");
    DataBuffer db;
    if (!db.loadFileUtf8(path.getUtf8(), &m_log))
        return false;
    bool ok = loadJson(db, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Goes through loadJson, so a live node keeps its place in the document and only loses its
// members. Other objects standing on the same node see it empty as well.
void ClsJsonObject::clear(LogBase &log)
{
    CritSecExitor cs(this);
    DataBuffer db;
    db.append("{}", 2);
    loadJson(db, log);
}

void ClsJsonObject::Clear()
{
    _vmJsonApiFrame frame(*this, "Clear");
    clear(m_log);
}

// ---------------------------------------------------------------------------------------
// Emitting

bool ClsJsonObject::emitWith(StringBuffer &out, bool subs, _vmHashMap *map, bool omitEmpty, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) {
        log.LogError("Out of memory.");
        return false;
    }
    // The node can be missing although a document is held, for instance after it was removed
    // through another object.
    _vmJsonObject *node = lockJsonObject();
    if (!node) {
        log.LogError("Internal Error: Failed to lock JSON object.");
        return false;
    }
    _vmJsonEmitParams p;
    p.compact = m_emitCompact;
    p.crlf = m_emitCrLf;
    JsonHashMapVars *vars = nullptr;
    if (subs) {
        p.omitEmpty = omitEmpty;
        if (map) {
            vars = new (std::nothrow) JsonHashMapVars(*map);
            p.substitute = vars != nullptr;
            p.vars = vars;
        }
    }
    bool ok = node->emitJsonObject(out, p);
    unlockJsonObject();
    // p holds a plain pointer to vars, so it is deleted only after the emit is done. Without a map
    // it is null and the delete does nothing.
    delete vars;
    return ok;
}

bool ClsJsonObject::emitToSb(StringBuffer &out, LogBase &log) { return emitWith(out, false, nullptr, false, log); }

bool ClsJsonObject::emitToSbWithSubs(StringBuffer &out, _vmHashMap *map, bool omitEmpty, LogBase &log)
{
    return emitWith(out, true, map, omitEmpty, log);
}

bool ClsJsonObject::Emit(XString &out)
{
    _vmJsonApiFrame frame(*this, "Emit");
    // Needed because emitToSb appends; without it the new text would follow the old content.
    out.clear();
    bool ok = emitToSb(out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::EmitSb(XString &sbText)
{
    _vmJsonApiFrame frame(*this, "EmitSb");
    // Emitted into a local buffer first, so a failed emit leaves sbText untouched. On success the
    // JSON is added after what sbText already holds.
    StringBuffer sb;
    bool ok = emitToSb(sb, m_log) && sbText.appendSbUtf8(sb);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::EmitBd(DataBuffer &bd)
{
    _vmJsonApiFrame frame(*this, "EmitBd");
    StringBuffer sb;
    bool ok = emitToSb(sb, m_log) && (sb.getSize() == 0 || bd.append(sb));
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::WriteFile(XString &path)
{
    _vmJsonApiFrame frame(*this, "WriteFile");
    StringBuffer sb;
    // The file is written only after the whole text has been emitted, so a failed emit does not
    // touch an existing file.
    bool ok = emitToSb(sb, m_log) && sb.saveToFileUtf8(path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::EmitWithSubs(_vmHashMap &values, bool omitEmpty, XString &out)
{
    _vmJsonApiFrame frame(*this, "EmitWithSubs");
    out.clear();
    return emitToSbWithSubs(out.getUtf8Sb_rw(), &values, omitEmpty, m_log);
}

// The text is emitted with the current EmitCompact and EmitCrLf settings, so changing them can
// change the encoded result.
bool ClsJsonObject::emitAsBase64Url(StringBuffer &out, LogBase &log)
{
    StringBuffer sb;
    if (!emitToSb(sb, log))
        return false;
    DataBuffer db;
    if (sb.getSize() && !db.append(sb))
        return false;
    return db.encodeDB("base64url", out);
}

// ---------------------------------------------------------------------------------------
// Copies and the root

ClsJsonObject *ClsJsonObject::Clone()
{
    _vmJsonApiFrame frame(*this, "Clone");
    ClsJsonObject *copy = createNewCls();
    if (!copy)
        return nullptr;
    StringBuffer sb;
    DataBuffer db;
    // Copying by way of the text gives the copy its own tree, sharing no node with this object.
    // Only the JSON is carried over: delimiter, path prefix, emit settings and I, J, K keep their
    // defaults in the copy.
    if (!emitToSb(sb, m_log) || !db.append(sb) || !copy->loadJson(db, m_log)) {
        copy->decRefCount();
        return nullptr;
    }
    return copy;
}

bool ClsJsonObject::cloneJsonTo(ClsJsonObject &dest)
{
    // Both locks first, in the global order, so that two objects cloned into each other from
    // two threads cannot deadlock.
    _vmJsonPairLock both(*this, dest);
    LogContextExitor ctx(m_log, "Clone");
    // Must come before dest.Clear(), which would otherwise empty the source itself.
    if (&dest == this)
        return true;  // already its own copy
    // dest is emptied before this object is emitted, so a failed emit leaves dest without its
    // former members.
    dest.Clear();
    StringBuffer sb;
    DataBuffer db;
    if (!emitToSb(sb, m_log) || !db.append(sb))
        return false;
    return dest.loadJson(db, m_log);
}

// Takes over the caller's reference on cell in every case: it is adopted by the new object or
// released here, so the caller must not release it. A null cell simply gives null, which lets
// callers pass on a failed lookup unchecked.
ClsJsonObject *ClsJsonObject::newObjectOn(_vmWeakPtr *cell)
{
    if (!cell)
        return nullptr;
    ClsJsonObject *o = createNewCls();
    if (!o) {
        cell->decRefCount();
        return nullptr;
    }
    o->adoptShared(*this, cell);
    return o;
}

ClsJsonArray *ClsJsonObject::newArrayOn(_vmWeakPtr *cell)
{
    if (!cell)
        return nullptr;
    ClsJsonArray *a = ClsJsonArray::createNewCls();
    if (!a) {
        cell->decRefCount();
        return nullptr;
    }
    // The array starts with this object's emit settings. They are copied once, so later changes on
    // either side do not reach the other.
    a->put_EmitCompact(m_emitCompact);
    a->put_EmitCrlf(m_emitCrLf);
    a->adoptShared(*this, cell);
    return a;
}

ClsJsonObject *ClsJsonObject::GetDocRoot()
{
    _vmJsonApiFrame frame(*this, "GetDocRoot");
    _vmJsonObject *node = lockJsonObject();
    if (!node)
        return nullptr;
    // Starts from the node this object stands on, so it works from a nested object too.
    // newObjectOn takes over the cell reference.
    _vmWeakPtr *cell = node->getRootObject();
    unlockJsonObject();
    return newObjectOn(cell);
}

// ---------------------------------------------------------------------------------------
// Properties

void ClsJsonObject::get_DelimiterChar(XString &out)
{
    out.clear();
    // The delimiter is a single char without a terminator, so its length is passed.
    out.appendUtf8N(&m_delimiterChar, 1);
}

void ClsJsonObject::put_DelimiterChar(XString &text)
{
    StringBuffer sb;
    sb.append(text.getUtf8Sb());
    sb.trim2();
    if (sb.getSize() == 0)
        return;
    // Only the first byte counts, so "->" sets '-'. The unsigned type makes the bytes of non-ASCII
    // UTF-8 characters compare as 0x80 and above even where char is signed.
    unsigned char c = (unsigned char)sb.getString()[0];
    // Not a single US-ASCII byte, or a byte with a meaning of its own in paths (quoted names,
    // array indexes): no delimiter of a path.
    if (c >= 0x80 || c < 0x20 || c == '"' || c == '[' || c == ']')
        return;
    CritSecExitor cs(this);
    m_delimiterChar = (char)c;
}

void ClsJsonObject::get_PathPrefix(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_pathPrefix)
        out.appendSbUtf8(*m_pathPrefix);
}

void ClsJsonObject::put_PathPrefix(XString &text) { setPathPrefix(text.getUtf8()); }

void ClsJsonObject::setPathPrefix(const char *text)
{
    CritSecExitor cs(this);
    // The new prefix is built in a local copy before the old one is cleared, so text may even
    // point into the current prefix. Null or blank text removes the prefix.
    StringBuffer sb;
    if (text)
        sb.append(text);
    sb.trim2();
    if (sb.getSize() == 0) {
        delete m_pathPrefix;
        m_pathPrefix = nullptr;
        return;
    }
    if (!m_pathPrefix) {
        m_pathPrefix = new (std::nothrow) StringBuffer();
        if (!m_pathPrefix)
            return;
    }
    m_pathPrefix->clear();
    m_pathPrefix->append(sb);
}

// Gives 0 for an empty object, but also when there is no document or the node has been removed.
// Unlike emitting, asking for the size does not create a document.
int ClsJsonObject::get_Size()
{
    CritSecExitor cs(this);
    _vmJsonObject *node = lockJsonObject();
    if (!node)
        return 0;
    int n = node->getNumMembers();
    unlockJsonObject();
    return n;
}

} // namespace velmora
