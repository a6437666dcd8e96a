// The check of the mail-queue fuzz target, shared with its seed replay: the control-header
// reader of queue files and LoadQueuedEmail over arbitrary file bytes (nothing is sent).
#pragma once

#include <cstddef>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "mail/ClsMailMan.h"

namespace vmfuzz {

inline bool checkQueueFile(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 1000000)
        return true;
    DataBuffer file;
    file.append(data, (unsigned)size);
    LogNull log;
    ExtPtrArraySb names, values;
    names.setOwnsObjects(true);
    values.setOwnsObjects(true);
    unsigned offset = 0;
    bool found = ClsMailMan::readQueueControlHeader(file, names, values, offset, log);
    if (found && (offset > size || size - offset < 20 || names.getSize() != values.getSize()))
        return false;
    if (!found && offset != 0)
        return false;
    ClsMailMan *mm = ClsMailMan::createNewCls();
    if (!mm)
        return true;
    for (int i = 0; i < values.getSize(); ++i) {
        StringBuffer plain;
        mm->decryptQueueValue(values.sbAt(i)->getString(), plain, log);
    }
    ClsEmail *email = mm->loadQueuedEmail(file, log);
    bool ok = found || email == nullptr;
    if (email) {
        // The e-mail is made of the MIME after the control header only.
        XString mime;
        email->GetMime(mime);
        email->decRefCount();
    }
    mm->decRefCount();
    return ok;
}

} // namespace vmfuzz
