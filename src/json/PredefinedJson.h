// PredefinedJson: the process-wide table of named JSON templates. ClsJsonObject::Predefine
// stores the compact text of an object under a name; LoadPredefined loads any object from it.
//
// The table (a string map of 521 buckets with its own lock) is created on first use and freed
// once by VmSettings::cleanupMemory; after that every get and add fails for the rest of the
// process. Names are compared byte for byte (letter case counts); one name holds one text.
//
// First use: one caller wins an atomic exchange of the "initializing" flag and creates the lock
// and the map; callers that find the flag raised sleep 5 ms and look again, giving up after
// the 201st sleep. When the lock cannot be created the flag stays raised and the table is
// never usable (every get/add then waits out its pauses and fails).
//
// Nothing is logged; every failure is a plain false. A get or add running at the same time as
// cleanupMemory is not supported (cleanup runs after the application's last use).
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class PredefinedJson {
public:
    virtual ~PredefinedJson() {}

    // Creates the table when it does not exist yet (see above).
    static void checkInitialize();
    // Clears out, then copies the text stored under name into it. False when the table is
    // finalized or missing, or no text has that name.
    static bool getPredefinedJson(const char *name, StringBuffer &out, LogBase &log);
    // Stores a copy of json under name, replacing an older text of that name. False when the
    // table is finalized or missing, or memory runs out.
    static bool addPredefinedJson(const char *name, const char *json, LogBase &log);
    // Frees the table (nothing when it was never created; it can then still be created later).
    static void cleanupMemory();

private:
    PredefinedJson() {}
};

} // namespace velmora
