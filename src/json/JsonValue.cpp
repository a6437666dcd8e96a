// Values of the document model: primitives, arrays and object holders.
#include "json/JsonDoc.h"

#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "json/JsonEmitter.h"
#include "json/JsonText.h"
#include "system/Psdk.h"

namespace velmora {

_vmJsonValue *_vmJsonValue::createNewObject(_vmJsonDoc *doc, bool isString) { return new _vmJsonValue(doc, isString); }

_vmJsonValue::~_vmJsonValue()
{
    if (!liveValue())
        return;
    releaseCell();
    clearJsonValue();
    // Comes last because clearJsonValue, which frees the content, does so only while isValidValue
    // still holds.
    m_objMagic = 0;
}

void _vmJsonValue::reportBadValue() { Psdk::badObjectFound("_vmJsonValue"); }

// Frees whatever the current form owns and leaves an empty inline text. m_flag is not touched, so
// callers that store text set it themselves afterwards.
void _vmJsonValue::clearJsonValue()
{
    noteEdit();
    if (!isValidValue())
        return;
    if (m_form == kHeap) {
        free(m_content.heap.p);
    } else if (m_form == kArray || m_form == kObject) {
        deleteChildren();  // leaves form 1
    }
    memset(&m_content, 0, sizeof(m_content));
    m_form = kInline;
    m_small = 0;
}

// Overwrites m_content without freeing it, so the old content must have been released first. Up to
// 15 bytes are kept inline with a closing zero; 16 bytes, or a shorter text with a zero byte
// inside, go to the heap. When malloc fails the value keeps the form it had on entry.
bool _vmJsonValue::storeText(const char *text, unsigned n)
{
    noteEdit();
    if (n <= 15 && (n == 0 || !memchr(text, 0, n))) {
        if (n)
            memcpy(m_content.inl, text, n);
        m_content.inl[n] = 0;
        m_small = (uint8_t)n;
        m_form = kInline;
        return true;
    }
    char *p = static_cast<char *>(malloc((size_t)n + 1));
    if (!p)
        return false;
    memcpy(p, text, n);
    p[n] = 0;
    m_content.heap.p = p;
    m_content.heap.len = n;
    m_form = kHeap;
    return true;
}

// Stores the bytes as given. getValueUtf8 decodes escapes when reading, so the text must already
// be in escaped form: a stored backslash and n come back as one newline. A null text is stored as
// an empty one.
bool _vmJsonValue::setValueUtf8_p(const char *text, unsigned len, bool isString, LogBase &log)
{
    noteEdit();
    (void)log;
    if (!isValidValue())
        return false;
    if (!text)
        len = 0;
    // The text may lie inside this value's own heap block: copy first, release after.
    if (m_form == kHeap && text && text >= m_content.heap.p && text <= m_content.heap.p + m_content.heap.len) {
        StringBuffer copy;
        // Failing here leaves the old value whole, as nothing has been cleared yet; if storeText
        // fails after the clear, the value is left empty.
        if (!copy.appendN(text, len))
            return false;
        clearJsonValue();
        m_flag = isString ? 1 : 0;
        return storeText(copy.getString(), len);
    }
    clearJsonValue();
    m_flag = isString ? 1 : 0;
    return storeText(text, len);
}

bool _vmJsonValue::setValueUtf8(const StringBuffer &text, bool isString, LogBase &log)
{
    return setValueUtf8_p(text.getString(), text.getSize(), isString, log);
}

// Arrays and objects give their compact JSON, and an object form without an object gives {}. Other
// values give their stored text decoded.
bool _vmJsonValue::getValueUtf8(StringBuffer &out) const
{
    if (!isValidValue())
        return false;
    if (m_form == kArray || m_form == kObject) {
        _vmJsonEmitParams p;
        p.compact = true;
        if (m_form == kArray)
            return emitJsonArray(const_cast<_vmJsonNodeList &>(m_content.list), out, p);
        if (!m_content.obj)
            return out.append("{}");
        return m_content.obj->emitJsonObject(out, p);
    }
    const char *p;
    unsigned n;
    if (!getTextRaw(p, n))
        return false;
    return _vmJsonText::decode(p, n, out);
}

bool _vmJsonValue::getIntValue(int &out) const
{
    out = 0;
    if (!isValidValue())
        return false;
    // Only unquoted text is read by the JSON number rules, so 1.5e3 gives 1500. Quoted text,
    // arrays, objects and words such as true go through their text and intValue below.
    if (!m_flag && m_form != kArray && m_form != kObject) {
        const char *p;
        unsigned n;
        if (getTextRaw(p, n) && _vmJsonText::numberToInt(p, n, out))
            return true;
    }
    StringBuffer text;
    if (!getValueUtf8(text))
        return false;
    out = text.intValue();
    return true;
}

// Returns 1 for a quoted string, 2 for a number, 3 for an object, 4 for an array, 5 for true or
// false, 6 for null and -1 for an invalid value. Unquoted text that is none of the three words
// counts as 2 without being checked as a number.
int _vmJsonValue::getType() const
{
    if (!isValidValue())
        return -1;
    // The form is tested before m_flag, because setToEmptyArray and setToObject leave the flag as
    // an earlier text set it.
    if (m_form == kObject)
        return 3;
    if (m_form == kArray)
        return 4;
    if (m_flag)
        return 1;
    const char *p;
    unsigned n;
    if (!getTextRaw(p, n))
        return 2;
    StringBuffer decoded;
    if (_vmJsonText::hasEscape(p, n)) {
        _vmJsonText::decode(p, n, decoded);
        p = decoded.getString();
        n = decoded.getSize();
    }
    if ((n == 4 && memcmp(p, "true", 4) == 0) || (n == 5 && memcmp(p, "false", 5) == 0))
        return 5;
    if (n == 4 && memcmp(p, "null", 4) == 0)
        return 6;
    return 2;
}

// Only an array value hands out a weak pointer to itself; for an object value getMyObject gives
// the pointer of the object it holds.
_vmWeakPtr *_vmJsonValue::getMyself()
{
    if (!isValidValue() || m_form != kArray)
        return nullptr;
    return pBaseToWeakPtr(this);
}

_vmWeakPtr *_vmJsonValue::getMyObject(LogBase &log)
{
    if (!isValidValue())
        return nullptr;
    if (m_form != kObject || !m_content.obj) {
        log.LogError("Internal error: Expected to have a JSON_VAL_OBJECT.");
        return nullptr;
    }
    return m_content.obj->getWeakPtr();
}

bool _vmJsonValue::setToEmptyArray()
{
    noteEdit();
    if (!isValidValue())
        return false;
    clearJsonValue();
    m_content.list.init();
    m_form = kArray;
    return true;
}

bool _vmJsonValue::setToObject(_vmJsonObject *obj)
{
    noteEdit();
    if (!isValidValue())
        return false;
    // A missing object is created before the old content is cleared, so running out of memory
    // leaves the value unchanged. When false is returned, a passed obj has not been stored and
    // stays with the caller.
    if (!obj) {
        obj = _vmJsonObject::createNewObject(m_doc);
        if (!obj)
            return false;
    }
    clearJsonValue();
    m_content.obj = obj;
    m_form = kObject;
    return true;
}

// Only tests the form: a value that is not an array is left as it is, and setToEmptyArray is what
// converts one.
bool _vmJsonValue::ensureArray()
{
    noteEdit();
    // The element list of an array value always exists (it may be empty).
    return isValidValue() && m_form == kArray;
}

// On false the node has not been taken into the list and still belongs to the caller, which is why
// the methods below delete it with deleteTree.
bool _vmJsonValue::addAt(int i, _vmJsonBase *node)
{
    noteEdit();
    if (!node || !isValidValue() || m_form != kArray)
        return false;
    return m_content.list.insertAt(i, node);
}

bool _vmJsonValue::addAtArrayIndex(int i, const StringBuffer &text, bool isString, LogBase &log)
{
    noteEdit();
    if (!isValidValue() || m_form != kArray)
        return false;
    _vmJsonValue *v = createNewObject(m_doc, isString);
    if (!v)
        return false;
    // The text is set before the node joins the list, so a failure never leaves a half-built
    // element in the array.
    if (!v->setValueUtf8(text, isString, log) || !addAt(i, v)) {
        deleteTree(v);
        return false;
    }
    return true;
}

bool _vmJsonValue::addObjectAtArrayIndex(int i)
{
    noteEdit();
    if (!isValidValue() || m_form != kArray)
        return false;
    // An object element is put into the list directly as a _vmJsonObject, while a nested array is
    // a _vmJsonValue in array form. The element methods below tell the two apart by nodeType.
    _vmJsonObject *o = _vmJsonObject::createNewObject(m_doc);
    if (!o)
        return false;
    if (!addAt(i, o)) {
        deleteTree(o);
        return false;
    }
    return true;
}

bool _vmJsonValue::addArrayAtArrayIndex(int i, LogBase &log)
{
    noteEdit();
    if (!isValidValue() || m_form != kArray) {
        log.LogError("ensureArray failed.");
        return false;
    }
    _vmJsonValue *v = createNewObject(m_doc, false);
    if (!v || !v->setToEmptyArray()) {
        log.LogError("ensureArray failed..");
        deleteTree(v);
        return false;
    }
    if (!addAt(i, v)) {
        log.LogError("addAt failed.");
        deleteTree(v);
        return false;
    }
    return true;
}

bool _vmJsonValue::setAtArrayIndex(int i, const StringBuffer &text, bool isString, LogBase &log)
{
    noteEdit();
    _vmJsonBase *e = getElementAt(i);
    // Object elements are refused. A nested array passes this test, and setValueUtf8 then frees
    // its elements and puts the text in its place.
    if (!e || e->nodeType() != _vmJsonBase::kValue)
        return false;
    return static_cast<_vmJsonValue *>(e)->setValueUtf8(text, isString, log);
}

bool _vmJsonValue::delAtArrayIndex(int i)
{
    noteEdit();
    if (!isValidValue() || m_form != kArray)
        return false;
    // Taken out of the list before it is freed, so the list never holds a pointer to a deleted
    // node.
    _vmJsonBase *e = m_content.list.removeAt(i);
    if (!e)
        return false;
    deleteTree(e);
    return true;
}

bool _vmJsonValue::clearArray()
{
    noteEdit();
    if (!isValidValue() || m_form != kArray)
        return false;
    deleteChildren();  // frees the elements and leaves form 1 ...
    m_content.list.init();
    m_form = kArray;   // ... so the value becomes an empty array again
    return true;
}

bool _vmJsonValue::swapArrayElements(int i, int j)
{
    noteEdit();
    if (!isValidValue() || m_form != kArray)
        return false;
    return m_content.list.swap(i, j);
}

_vmWeakPtr *_vmJsonValue::getObjectAtArrayIndex(int i)
{
    _vmJsonBase *e = getElementAt(i);
    if (!e || e->nodeType() != _vmJsonBase::kObject)
        return nullptr;
    return static_cast<_vmJsonObject *>(e)->getWeakPtr();
}

_vmWeakPtr *_vmJsonValue::getArrayAtArrayIndex(int i)
{
    _vmJsonBase *e = getElementAt(i);
    if (!e || e->nodeType() != _vmJsonBase::kValue)
        return nullptr;
    // getMyself returns null for a value that is not an array, so a string or number at this index
    // gives null as well.
    return static_cast<_vmJsonValue *>(e)->getMyself();
}

bool _vmJsonValue::getStringAtArrayIndex(int i, StringBuffer &out) const
{
    _vmJsonBase *e = getElementAt(i);
    if (!e)
        return false;
    if (e->nodeType() == _vmJsonBase::kValue)
        return static_cast<_vmJsonValue *>(e)->getValueUtf8(out);
    if (e->nodeType() == _vmJsonBase::kObject) {
        _vmJsonEmitParams p;
        p.compact = true;
        return static_cast<_vmJsonObject *>(e)->emitJsonObject(out, p);
    }
    return false;
}

bool _vmJsonValue::getIntAtArrayIndex(int i, int &out) const
{
    out = 0;
    _vmJsonBase *e = getElementAt(i);
    // Primitive elements keep the number rules of getIntValue. For an object the compact JSON text
    // is read by intValue instead, and a missing element gives false with out at 0.
    if (e && e->nodeType() == _vmJsonBase::kValue)
        return static_cast<_vmJsonValue *>(e)->getIntValue(out);
    StringBuffer text;
    if (!getStringAtArrayIndex(i, text))
        return false;
    out = text.intValue();
    return true;
}

int _vmJsonValue::getTypeAt(int i) const
{
    _vmJsonBase *e = getElementAt(i);
    if (!e)
        return -1;
    // Object elements are nodes of their own with no getType of a value to ask, so their code 3 is
    // given here.
    if (e->nodeType() == _vmJsonBase::kObject)
        return 3;
    if (e->nodeType() == _vmJsonBase::kValue)
        return static_cast<_vmJsonValue *>(e)->getType();
    return -1;
}

} // namespace velmora
