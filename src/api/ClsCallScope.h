// ClsCallScope: the light method frame of the small API objects (string list, string table,
// hashtable, secure string): takes the object's lock for the scope, clears the object's log,
// opens a context of the method's name and writes the "VelmoraVersion" line. The context
// is left and the lock released when the scope ends, on every path.
//
// Methods that need the full prologue (the standard header lines) use LogContextExitor with
// the object instead (ClsBase::enterContextBase).
#pragma once

#include "api/ClsBase.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class ClsCallScope {
public:
    ClsCallScope(ClsBase &obj, const char *name)
        : m_lock(&obj), m_ctx(clearedLog(obj), name)
    {
        ClsBase::logVelmoraVersion(obj.mlog());
    }

private:
    static LogBase &clearedLog(ClsBase &obj)
    {
        obj.mlog().ClearLog();
        return obj.mlog();
    }

    CritSecExitor m_lock;
    LogContextExitor m_ctx;

    ClsCallScope(const ClsCallScope &) = delete;
    ClsCallScope &operator=(const ClsCallScope &) = delete;
};

} // namespace velmora
