/*
 * Connects queued tasks to the blocking members of the zip and entry objects. A caller is first
 * turned into a typed pointer by zipOf or entryOf, the arguments are then copied out of the task
 * by index, the member runs on the current thread, and the outcome is stored in both the task and
 * the caller. The returned bool says whether the member was run, not whether it succeeded: a
 * failed extraction still returns true. After a false return, no outcome has been stored in either
 * place. The unzip variants share two runners that receive the member to call as a pointer.
 */
#include "zip/ZipTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"

namespace velmora {

namespace {

// The tests run left to right and stop at the first failure: null pointers, then the validity of
// both objects, and the type last, so the type is only asked of an object that passed. The
// static_cast relies on that type test.
ClsZip *zipOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsZip)
        return nullptr;
    return static_cast<ClsZip *>(caller);
}

// Same order of tests as zipOf, but for entries: a valid ClsZip passed here gives null, and the
// task function then returns false.
ClsZipEntry *entryOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsZipEntry)
        return nullptr;
    return static_cast<ClsZipEntry *>(caller);
}

// Returns true whatever ok is, so that a task function can return this call directly and still
// report that the member ran.
bool boolOutcome(ClsBase *c, ClsTask *task, bool ok)
{
    c->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

// The member's count doubles as its status: 0 or more is success, below 0 is failure. An unzip
// that matched nothing and returns 0 therefore sets LastMethodSuccess to true, while -1 sets it to
// false.
bool intOutcome(ClsBase *c, ClsTask *task, int n)
{
    c->put_LastMethodSuccess(n >= 0);
    task->setIntResult(n);
    return true;
}

// A member can only be passed to a runner when its signature matches the typedef exactly, so
// changing the parameters of one unzip member means giving it its own task function.
typedef int (ClsZip::*UnzipMember)(XString &, ProgressEvent *);
typedef int (ClsZip::*UnzipMatchMember)(XString &, XString &, bool, ProgressEvent *);

bool runUnzip(ClsBase *caller, ClsTask *task, UnzipMember m)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString dir;
    task->getStringArg(0, dir);
    return intOutcome(z, task, (z->*m)(dir, task->getTaskProgressEvent()));
}

bool runUnzipMatching(ClsBase *caller, ClsTask *task, UnzipMatchMember m)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString dir, pattern;
    task->getStringArg(0, dir);
    task->getStringArg(1, pattern);
    return intOutcome(z, task, (z->*m)(dir, pattern, task->getBoolArg(2), task->getTaskProgressEvent()));
}

} // namespace

bool fn_zip_openzip(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString path;
    task->getStringArg(0, path);
    return boolOutcome(z, task, z->OpenZip(path, task->getTaskProgressEvent()));
}

bool fn_zip_extract(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString dir;
    task->getStringArg(0, dir);
    return boolOutcome(z, task, z->Extract(dir, task->getTaskProgressEvent()));
}

bool fn_zip_writezip(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    // When z is null the && stops before the member is called, so nothing runs and nothing is
    // stored.
    return z && boolOutcome(z, task, z->WriteZip(task->getTaskProgressEvent()));
}

bool fn_zip_writezipandclose(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    return z && boolOutcome(z, task, z->WriteZipAndClose(task->getTaskProgressEvent()));
}

bool fn_zip_appendfiles(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString pattern;
    task->getStringArg(0, pattern);
    return boolOutcome(z, task, z->AppendFiles(pattern, task->getBoolArg(1), task->getTaskProgressEvent()));
}

bool fn_zip_appendfilesex(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString pattern;
    task->getStringArg(0, pattern);
    // The five flags are all bool, so the compiler would not notice two swapped indexes; index 1
    // to 5 must follow the order in which the arguments were pushed.
    return boolOutcome(z, task,
                       z->AppendFilesEx(pattern, task->getBoolArg(1), task->getBoolArg(2), task->getBoolArg(3),
                                        task->getBoolArg(4), task->getBoolArg(5), task->getTaskProgressEvent()));
}

bool fn_zip_quickappend(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString path;
    task->getStringArg(0, path);
    return boolOutcome(z, task, z->QuickAppend(path, task->getTaskProgressEvent()));
}

bool fn_zip_extractexe(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    XString exe, dir;
    task->getStringArg(0, exe);
    task->getStringArg(1, dir);
    return boolOutcome(z, task, z->ExtractExe(exe, dir, task->getTaskProgressEvent()));
}

bool fn_zip_writetomemory(ClsBase *caller, ClsTask *task)
{
    ClsZip *z = zipOf(caller, task);
    if (!z)
        return false;
    DataBuffer out;
    bool ok = z->WriteToMemory(out, task->getTaskProgressEvent());
    z->put_LastMethodSuccess(ok);
    // The flag travels with the bytes, which lets the receiver tell a failed run from a successful
    // one that produced no bytes.
    task->setBinaryResult(ok, out);
    return true;
}

bool fn_zip_unzip(ClsBase *caller, ClsTask *task) { return runUnzip(caller, task, &ClsZip::Unzip); }
bool fn_zip_unzipinto(ClsBase *caller, ClsTask *task) { return runUnzip(caller, task, &ClsZip::UnzipInto); }
bool fn_zip_unzipnewer(ClsBase *caller, ClsTask *task) { return runUnzip(caller, task, &ClsZip::UnzipNewer); }
bool fn_zip_unzipmatching(ClsBase *caller, ClsTask *task)
{
    return runUnzipMatching(caller, task, &ClsZip::UnzipMatching);
}
bool fn_zip_unzipmatchinginto(ClsBase *caller, ClsTask *task)
{
    return runUnzipMatching(caller, task, &ClsZip::UnzipMatchingInto);
}

bool fn_zipentry_inflate(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    if (!e)
        return false;
    DataBuffer out;
    bool ok = e->Inflate(out, task->getTaskProgressEvent());
    e->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, out);
    return true;
}

bool fn_zipentry_unziptostring(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    if (!e)
        return false;
    XString charset, out;
    // The charset is argument 1; argument 0 is the integer read in the call below. Both positions
    // are fixed by the push order.
    task->getStringArg(1, charset);
    bool ok = e->UnzipToString(task->getIntArg(0), charset, out, task->getTaskProgressEvent());
    e->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool fn_zipentry_unziptosb(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    // The task is only touched once entryOf has accepted it, since that call is also what checks
    // the task for null.
    ClsBase *sb = e ? task->getObjectArg(2) : nullptr;
    if (!sb)
        return false;
    XString charset;
    task->getStringArg(1, charset);
    // The text goes into the string builder that came in as argument 2, so the task's own result
    // is only the success flag.
    return boolOutcome(e, task,
                       e->UnzipToStringBuilder(task->getIntArg(0), charset, *static_cast<ClsStringBuilder *>(sb),
                                               task->getTaskProgressEvent()));
}

bool fn_zipentry_unziptobd(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    ClsBase *bd = e ? task->getObjectArg(0) : nullptr;
    if (!bd)
        return false;
    // As with the string builder, the output lands in the object passed as the argument, and the
    // task carries just the status.
    return boolOutcome(e, task, e->UnzipToBinData(*static_cast<ClsBinData *>(bd), task->getTaskProgressEvent()));
}

bool fn_zipentry_unziptostream(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    ClsBase *s = e ? task->getObjectArg(0) : nullptr;
    if (!s)
        return false;
    return boolOutcome(e, task, e->UnzipToStream(*static_cast<ClsStream *>(s), task->getTaskProgressEvent()));
}

bool fn_zipentry_extract(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    if (!e)
        return false;
    XString dir;
    task->getStringArg(0, dir);
    return boolOutcome(e, task, e->Extract(dir, task->getTaskProgressEvent()));
}

bool fn_zipentry_extractinto(ClsBase *caller, ClsTask *task)
{
    ClsZipEntry *e = entryOf(caller, task);
    if (!e)
        return false;
    XString dir;
    task->getStringArg(0, dir);
    return boolOutcome(e, task, e->ExtractInto(dir, task->getTaskProgressEvent()));
}

} // namespace velmora
