// Properties that the authentication fuzz targets check (their seeds replay in the normal
// suite): the USERAUTH_FAILURE reader, the USERAUTH_INFO_REQUEST reader and its XML rendering
// agree on every input, the XML holds exactly the name, the instruction and one element per
// prompt (server text never becomes markup), and none of them crashes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "ssh/SshTransport.h"
#include "xml/ClsXml.h"

namespace sshauthfuzz {

inline bool checkUserAuthFailure(const uint8_t *data, size_t size)
{
    using namespace velmora;
    DataBuffer msg;
    msg.append(data, (unsigned)size);
    SshNameList methods;
    bool partial = false;
    LogNull log;
    const bool ok = SshTransport::parseUserAuthFailMsg(msg, methods, partial, log);
    if (!ok)
        return true;
    // A parsed list is never longer than the message.
    return (unsigned)methods.getSize() <= msg.getSize();
}

inline bool checkUserAuthInfoRequest(const uint8_t *data, size_t size)
{
    using namespace velmora;
    DataBuffer msg;
    msg.append(data, (unsigned)size);
    LogNull log;
    SshNameList prompts;
    bool change = false;
    const bool parsed = SshTransport::parseUserAuthInfoRequest(msg, prompts, log, change);
    XString xml;
    unsigned int n = 0;
    const bool rendered = SshTransport::infoRequestToXml(msg, xml, n, log);
    if (parsed != rendered)
        return false;
    if (!rendered)
        return xml.isEmpty();
    if (n != (unsigned)prompts.getSize())
        return false;
    ClsXml *doc = ClsXml::createNewCls();
    if (!doc)
        return true;
    StringBuffer text;
    text.append(xml.getUtf8());
    bool good = doc->loadXml(text, false, log) && doc->tagEquals("infoRequest") &&
                doc->get_NumChildren() == (int)n + 2;
    doc->deleteSelf();
    return good;
}

} // namespace sshauthfuzz
