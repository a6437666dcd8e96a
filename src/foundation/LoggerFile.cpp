// _vmLogger's file output of its XML rendering.
#include "foundation/Logger.h"

#include "system/FileSys.h"

namespace velmora {

bool _vmLogger::SaveXML(bool, const char *path)
{
    StringBuffer xml;
    getXml(xml);
    return FileSys::writeFileUtf8(path, xml.getString(), xml.getSize(), nullptr);
}

} // namespace velmora
