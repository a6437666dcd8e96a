// The task functions of VmMht's Async methods. Each checks its caller (a ClsMht) and the task,
// reads its string arguments in the order the Async method pushed them, runs the synchronous
// member with the task's progress event, and stores the outcome as the task's result (the
// bool, or the bool with the text for the four methods with an out string) and as the
// caller's LastMethodSuccess.
#pragma once

#include "api/ClsTask.h"

namespace velmora {

class ClsBase;

bool fn_mht_getmht(ClsBase *caller, ClsTask *task);        // url -> string
bool fn_mht_geteml(ClsBase *caller, ClsTask *task);        // url -> string
bool fn_mht_getandsavemht(ClsBase *caller, ClsTask *task); // url, filename
bool fn_mht_getandsaveeml(ClsBase *caller, ClsTask *task); // url, filename
bool fn_mht_getandzipmht(ClsBase *caller, ClsTask *task);  // url, entry, zip
bool fn_mht_getandzipeml(ClsBase *caller, ClsTask *task);  // url, entry, zip
bool fn_mht_htmltomht(ClsBase *caller, ClsTask *task);     // html -> string
bool fn_mht_htmltoeml(ClsBase *caller, ClsTask *task);     // html -> string
bool fn_mht_htmltomhtfile(ClsBase *caller, ClsTask *task); // html, filename
bool fn_mht_htmltoemlfile(ClsBase *caller, ClsTask *task); // html, filename

} // namespace velmora
