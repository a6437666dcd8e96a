// The methods of the JSON handles that take a handle of the API frame as argument: string
// builder, string table, hashtable, date/time and date record (VmJsonObject.h, VmJsonArray.h).
//
// Each is a status member (api/HandleCall.h): invalid handle: false, LastMethodSuccess
// untouched; else LastMethodSuccess false, false without a call when the argument handle holds
// no valid implementation object, and otherwise that object pinned for the call and the result
// in LastMethodSuccess. The work of each, more than one call, is a function below.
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
#include "system/VelmoraSysTime.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonCall.h"

using velmora::ClsDateTime;
using velmora::ClsDtObj;
using velmora::ClsHashtable;
using velmora::ClsJsonArray;
using velmora::ClsJsonObject;
using velmora::ClsStringBuilder;
using velmora::ClsStringTable;
using velmora::CritSecExitor;
using velmora::fwd;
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

// The work of the members, on the implementation objects (J: ClsJsonObject or ClsJsonArray).

template <class J>
bool emitSb(J &j, ClsStringBuilder &b)
{
    XString text;
    return j.EmitSb(text) && vmjAppendToBuilder(b, text);
}

template <class J>
bool loadSb(J &j, ClsStringBuilder &b)
{
    XString text;
    return vmjCopyBuilderText(b, text) && j.LoadSb(text);
}

bool appendStringArray(ClsJsonObject &o, XString &name, ClsStringTable &st)
{
    velmora::ExtPtrArraySb strings;
    strings.m_ownsObjects = true;
    return vmjCopyTableEntries(st, strings) && o.AppendStringArray(name, strings);
}

bool stringOfSb(ClsJsonObject &o, XString &path, ClsStringBuilder &b)
{
    XString text;
    return o.StringOfSb(path, text) && vmjAppendToBuilder(b, text);
}

bool updateSb(ClsJsonObject &o, XString &path, ClsStringBuilder &b)
{
    XString text;
    return vmjCopyBuilderText(b, text) && o.UpdateSb(path, text);
}

bool dateOf(ClsJsonObject &o, XString &path, ClsDateTime &d)
{
    VelmoraSysTime t;
    if (!o.DateOf(path, t))
        return false;
    d.setFromVelmoraSysTime(t);
    return true;
}

bool dtOf(ClsJsonObject &o, XString &path, bool bLocal, ClsDtObj &dt)
{
    VelmoraSysTime t;
    if (!o.DtOf(path, bLocal, t))
        return false;
    vmjFillDtObj(t, bLocal, dt);
    return true;
}

bool emitWithSubsTo(ClsJsonObject &o, ClsHashtable &ht, bool omitEmpty, XString &out)
{
    CritSecExitor cs(&ht);
    // A hashtable that never stored anything has no map yet: it gets an empty one.
    return ht.checkCreateHashMap() && o.EmitWithSubs(*ht.getHashMap(), omitEmpty, out);
}

bool dateAt(ClsJsonArray &a, int index, ClsDateTime &d)
{
    VelmoraSysTime t;
    if (!a.DateAt(index, t))
        return false;
    d.setFromVelmoraSysTime(t);
    return true;
}

bool dtAt(ClsJsonArray &a, int index, bool bLocal, ClsDtObj &dt)
{
    VelmoraSysTime t;
    if (!a.DtAt(index, bLocal, t))
        return false;
    vmjFillDtObj(t, bLocal, dt);
    return true;
}

} // namespace

// ---------------- VmJsonObject ----------------

bool VmJsonObject::AppendStringArray(const char *name, VmStringTable &strTable)
{
    return fwd(*this).status(&appendStringArray, name, strTable);
}

bool VmJsonObject::EmitSb(VmStringBuilder &sb) { return fwd(*this).status(&emitSb<ClsJsonObject>, sb); }

bool VmJsonObject::LoadSb(VmStringBuilder &sb) { return fwd(*this).status(&loadSb<ClsJsonObject>, sb); }

bool VmJsonObject::StringOfSb(const char *path, VmStringBuilder &sb)
{
    return fwd(*this).status(&stringOfSb, path, sb);
}

bool VmJsonObject::UpdateSb(const char *path, VmStringBuilder &sb) { return fwd(*this).status(&updateSb, path, sb); }

bool VmJsonObject::DateOf(const char *path, VmDateTime &dateTime) { return fwd(*this).status(&dateOf, path, dateTime); }

bool VmJsonObject::DtOf(const char *path, bool bLocal, VmDtObj &dt)
{
    return fwd(*this).status(&dtOf, path, bLocal, dt);
}

bool VmJsonObject::EmitWithSubs(VmHashtable &subs, bool omitEmpty, VmString &out)
{
    return fwd(*this).status(&emitWithSubsTo, subs, omitEmpty, out);
}

const char *VmJsonObject::emitWithSubs(VmHashtable &subs, bool omitEmpty)
{
    return velmora::ringMethod(*this, nextResultString(), &VmJsonObject::EmitWithSubs, subs, omitEmpty);
}

// ---------------- VmJsonArray ----------------

bool VmJsonArray::DateAt(int index, VmDateTime &dateTime) { return fwd(*this).status(&dateAt, index, dateTime); }

bool VmJsonArray::DtAt(int index, bool bLocal, VmDtObj &dt) { return fwd(*this).status(&dtAt, index, bLocal, dt); }

bool VmJsonArray::EmitSb(VmStringBuilder &sb) { return fwd(*this).status(&emitSb<ClsJsonArray>, sb); }
bool VmJsonArray::LoadSb(VmStringBuilder &sb) { return fwd(*this).status(&loadSb<ClsJsonArray>, sb); }
