// The methods of the JSON handles that take a handle of the API frame as argument: string
// builder, string table, hashtable, date/time and date record (VmJsonObject.h, VmJsonArray.h).
//
// Each begins like a status method (invalid handle: false, LastMethodSuccess untouched; else
// LastMethodSuccess false), then answers false without a call when the argument handle holds
// no valid implementation object, and otherwise pins that object for the call and stores the
// result in LastMethodSuccess.
//
// Locks: the text of a builder or a string table is copied out (or the produced text appended
// in) under that object's lock alone, so the JSON object's lock is never taken while one of
// them is held. The hashtable stays locked through EmitWithSubs, because the emitter reads its
// map while it writes; nothing of the JSON code takes a hashtable's lock, so that order
// (hashtable, then JSON object) is the only one there is.
#include "api/ClsDateTime.h"
#include "api/ClsDtObj.h"
#include "api/ClsHashtable.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "api/VmDateTime.h"
#include "api/VmDtObj.h"
#include "api/VmHashtable.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonHandleMacros.h"
#include "json/VmJsonObject.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsDateTime;
using velmora::ClsDtObj;
using velmora::ClsHashtable;
using velmora::ClsJsonArray;
using velmora::ClsJsonObject;
using velmora::ClsStringBuilder;
using velmora::ClsStringTable;
using velmora::CritSecExitor;
using velmora::StringBuffer;
using velmora::VelmoraSysTime;
using velmora::XString;

namespace {

// out = a copy of the builder's text, taken under the builder's lock.
bool vmjCopyBuilderText(ClsStringBuilder &sb, XString &out)
{
    CritSecExitor cs(&sb);
    return out.copyFromX(sb.text());
}

// Appends text to the builder's text under the builder's lock.
bool vmjAppendToBuilder(ClsStringBuilder &sb, XString &text)
{
    CritSecExitor cs(&sb);
    return text.isEmpty() || sb.text().appendX(text);
}

// Copies every entry of the table, in order, into out (which owns the copies).
bool vmjCopyTableEntries(ClsStringTable &st, velmora::ExtPtrArraySb &out)
{
    CritSecExitor cs(&st);
    int n = st.get_Count();
    StringBuffer entry;
    for (int i = 0; i < n; i++) {
        entry.clear();
        if (!st.table().getStringUtf8((unsigned)i, entry) || !out.appendString(entry.getString()))
            return false;
    }
    return true;
}

// The record filled from a time the JSON object has already converted (the conversion in
// sysTimeToDtObj then changes nothing); the fields change together under the record's lock.
void vmjFillDtObj(VelmoraSysTime &t, bool bLocal, ClsDtObj &dt)
{
    CritSecExitor cs(&dt);
    ClsDateTime::sysTimeToDtObj(t, bLocal, dt);
}

} // namespace

// ---------------- VmJsonObject ----------------

bool VmJsonObject::AppendStringArray(const char *name, VmStringTable &strTable)
{
    if (!beginCall())
        return false;
    VMJ_ARG(strTable, ClsStringTable, st);
    velmora::ExtPtrArraySb strings;
    strings.m_ownsObjects = true;
    if (!vmjCopyTableEntries(*st, strings))
        return false;
    XString x1;
    toXString(name, x1);
    return endCall(impl()->AppendStringArray(x1, strings));
}

bool VmJsonObject::EmitSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString text;
    return endCall(impl()->EmitSb(text) && vmjAppendToBuilder(*b, text));
}

bool VmJsonObject::LoadSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString text;
    if (!vmjCopyBuilderText(*b, text))
        return false;
    return endCall(impl()->LoadSb(text));
}

bool VmJsonObject::StringOfSb(const char *path, VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString x1, text;
    toXString(path, x1);
    return endCall(impl()->StringOfSb(x1, text) && vmjAppendToBuilder(*b, text));
}

bool VmJsonObject::UpdateSb(const char *path, VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString x1, text;
    if (!vmjCopyBuilderText(*b, text))
        return false;
    toXString(path, x1);
    return endCall(impl()->UpdateSb(x1, text));
}

bool VmJsonObject::DateOf(const char *path, VmDateTime &dateTime)
{
    if (!beginCall())
        return false;
    VMJ_ARG(dateTime, ClsDateTime, d);
    XString x1;
    toXString(path, x1);
    VelmoraSysTime t;
    if (!impl()->DateOf(x1, t))
        return false;
    d->setFromVelmoraSysTime(t);
    return endCall(true);
}

bool VmJsonObject::DtOf(const char *path, bool bLocal, VmDtObj &dt)
{
    if (!beginCall())
        return false;
    VMJ_ARG(dt, ClsDtObj, d);
    XString x1;
    toXString(path, x1);
    VelmoraSysTime t;
    if (!impl()->DtOf(x1, bLocal, t))
        return false;
    vmjFillDtObj(t, bLocal, *d);
    return endCall(true);
}

bool VmJsonObject::EmitWithSubs(VmHashtable &subs, bool omitEmpty, VmString &out)
{
    if (!beginCall())
        return false;
    XString *xo = out.getImpl();
    if (!xo)
        return false;
    VMJ_ARG(subs, ClsHashtable, ht);
    CritSecExitor cs(ht);
    // A hashtable that never stored anything has no map yet: it gets an empty one.
    if (!ht->checkCreateHashMap())
        return false;
    return endCall(impl()->EmitWithSubs(*ht->getHashMap(), omitEmpty, *xo));
}

const char *VmJsonObject::emitWithSubs(VmHashtable &subs, bool omitEmpty)
{
    VMJ_L(EmitWithSubs(subs, omitEmpty, *rs));
}

// ---------------- VmJsonArray ----------------

bool VmJsonArray::DateAt(int index, VmDateTime &dateTime)
{
    if (!beginCall())
        return false;
    VMJ_ARG(dateTime, ClsDateTime, d);
    VelmoraSysTime t;
    if (!impl()->DateAt(index, t))
        return false;
    d->setFromVelmoraSysTime(t);
    return endCall(true);
}

bool VmJsonArray::DtAt(int index, bool bLocal, VmDtObj &dt)
{
    if (!beginCall())
        return false;
    VMJ_ARG(dt, ClsDtObj, d);
    VelmoraSysTime t;
    if (!impl()->DtAt(index, bLocal, t))
        return false;
    vmjFillDtObj(t, bLocal, *d);
    return endCall(true);
}

bool VmJsonArray::EmitSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString text;
    return endCall(impl()->EmitSb(text) && vmjAppendToBuilder(*b, text));
}

bool VmJsonArray::LoadSb(VmStringBuilder &sb)
{
    if (!beginCall())
        return false;
    VMJ_ARG(sb, ClsStringBuilder, b);
    XString text;
    if (!vmjCopyBuilderText(*b, text))
        return false;
    return endCall(impl()->LoadSb(text));
}
