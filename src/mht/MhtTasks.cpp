#include "mht/MhtTasks.h"

#include "foundation/XString.h"
#include "mht/ClsMht.h"

namespace velmora {

namespace {

ClsMht *mhtOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsMht)
        return nullptr;
    return static_cast<ClsMht *>(caller);
}

typedef bool (ClsMht::*TextMember)(XString &, XString &, ProgressEvent *);
typedef bool (ClsMht::*TwoArgMember)(XString &, XString &, ProgressEvent *);
typedef bool (ClsMht::*ThreeArgMember)(XString &, XString &, XString &, ProgressEvent *);

// A member with one argument and an out text: the task's string result.
bool runText(ClsBase *caller, ClsTask *task, TextMember m)
{
    ClsMht *o = mhtOf(caller, task);
    if (!o)
        return false;
    XString a, out;
    task->getStringArg(0, a);
    bool ok = (o->*m)(a, out, task->getTaskProgressEvent());
    o->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool runTwo(ClsBase *caller, ClsTask *task, TwoArgMember m)
{
    ClsMht *o = mhtOf(caller, task);
    if (!o)
        return false;
    XString a, b;
    task->getStringArg(0, a);
    task->getStringArg(1, b);
    bool ok = (o->*m)(a, b, task->getTaskProgressEvent());
    o->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool runThree(ClsBase *caller, ClsTask *task, ThreeArgMember m)
{
    ClsMht *o = mhtOf(caller, task);
    if (!o)
        return false;
    XString a, b, c;
    task->getStringArg(0, a);
    task->getStringArg(1, b);
    task->getStringArg(2, c);
    bool ok = (o->*m)(a, b, c, task->getTaskProgressEvent());
    o->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

} // namespace

bool fn_mht_getmht(ClsBase *caller, ClsTask *task) { return runText(caller, task, &ClsMht::GetMHT); }
bool fn_mht_geteml(ClsBase *caller, ClsTask *task) { return runText(caller, task, &ClsMht::GetEML); }
bool fn_mht_getandsavemht(ClsBase *caller, ClsTask *task) { return runTwo(caller, task, &ClsMht::GetAndSaveMHT); }
bool fn_mht_getandsaveeml(ClsBase *caller, ClsTask *task) { return runTwo(caller, task, &ClsMht::GetAndSaveEML); }
bool fn_mht_getandzipmht(ClsBase *caller, ClsTask *task) { return runThree(caller, task, &ClsMht::GetAndZipMHT); }
bool fn_mht_getandzipeml(ClsBase *caller, ClsTask *task) { return runThree(caller, task, &ClsMht::GetAndZipEML); }
bool fn_mht_htmltomht(ClsBase *caller, ClsTask *task) { return runText(caller, task, &ClsMht::HtmlToMHT); }
bool fn_mht_htmltoeml(ClsBase *caller, ClsTask *task) { return runText(caller, task, &ClsMht::HtmlToEML); }
bool fn_mht_htmltomhtfile(ClsBase *caller, ClsTask *task) { return runTwo(caller, task, &ClsMht::HtmlToMHTFile); }
bool fn_mht_htmltoemlfile(ClsBase *caller, ClsTask *task) { return runTwo(caller, task, &ClsMht::HtmlToEMLFile); }

} // namespace velmora
