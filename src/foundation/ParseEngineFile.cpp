#include "foundation/ParseEngine.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

ParseEngine::ParseEngine(const char *pathUtf8, bool &ok, LogBase *log) : ParseEngine()
{
    XString p;
    p.setFromUtf8(pathUtf8);
    ok = pathUtf8 && m_sb.loadFromFile(p, log);
    refresh();
}

} // namespace velmora
