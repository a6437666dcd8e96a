// The task functions of the zip handles' Async methods, and the task builder they share. Each
// function checks its caller (a ClsZip or a ClsZipEntry) and the task, reads its arguments in
// the order the Async method pushed them, runs the synchronous member with the task's
// progress event, and stores the outcome as the task's result and the caller's
// LastMethodSuccess. A missing object argument makes the function return false without a run.
// The Async methods build their tasks with makeHandleTask (api/HandleTask.h).
#pragma once

#include "api/ClsTask.h"

namespace velmora {

class ClsBase;

// Archive object (string arguments as pushed).
bool fn_zip_openzip(ClsBase *caller, ClsTask *task);            // string
bool fn_zip_extract(ClsBase *caller, ClsTask *task);            // string
bool fn_zip_unzip(ClsBase *caller, ClsTask *task);              // string -> int
bool fn_zip_unzipinto(ClsBase *caller, ClsTask *task);          // string -> int
bool fn_zip_unzipnewer(ClsBase *caller, ClsTask *task);         // string -> int
bool fn_zip_unzipmatching(ClsBase *caller, ClsTask *task);      // string, string, bool -> int
bool fn_zip_unzipmatchinginto(ClsBase *caller, ClsTask *task);  // string, string, bool -> int
bool fn_zip_writezip(ClsBase *caller, ClsTask *task);           // (none)
bool fn_zip_writezipandclose(ClsBase *caller, ClsTask *task);   // (none)
bool fn_zip_appendfiles(ClsBase *caller, ClsTask *task);        // string, bool
bool fn_zip_appendfilesex(ClsBase *caller, ClsTask *task);      // string, five bools
bool fn_zip_quickappend(ClsBase *caller, ClsTask *task);        // string
bool fn_zip_writetomemory(ClsBase *caller, ClsTask *task);      // -> bytes
bool fn_zip_extractexe(ClsBase *caller, ClsTask *task);         // string, string

// Entry object.
bool fn_zipentry_inflate(ClsBase *caller, ClsTask *task);        // -> bytes
bool fn_zipentry_unziptostring(ClsBase *caller, ClsTask *task);  // int, string -> string
bool fn_zipentry_unziptosb(ClsBase *caller, ClsTask *task);      // int, string, ClsStringBuilder
bool fn_zipentry_unziptobd(ClsBase *caller, ClsTask *task);      // ClsBinData
bool fn_zipentry_unziptostream(ClsBase *caller, ClsTask *task);  // ClsStream
bool fn_zipentry_extract(ClsBase *caller, ClsTask *task);        // string
bool fn_zipentry_extractinto(ClsBase *caller, ClsTask *task);    // string


} // namespace velmora
