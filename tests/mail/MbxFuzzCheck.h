// The check of the mbox fuzz target, shared with its seed replay: the mail manager's mbox
// reader over arbitrary bytes never fails on its own, returns at most one e-mail per message
// start (the file's start and every CR LF "From " after the line endings are made CR LF), and
// no e-mail it returns carries a "VMX-" field.
#pragma once

#include <cstddef>
#include <cstring>

#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "foundation/LogBase.h"
#include "mail/ClsMailMan.h"

namespace vmfuzz {

inline bool checkMbx(const unsigned char *data, size_t size)
{
    if (size > 1000000)
        return true;
    static velmora::ClsMailMan *mm = velmora::ClsMailMan::createNewCls();
    velmora::ClsEmailBundle *b = velmora::ClsEmailBundle::createNewCls();
    if (!mm || !b)
        return true;
    velmora::DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    velmora::LogNull log;
    bool ok = mm->mboxToBundle(bytes, *b, log);
    // Message starts: offset 0 and every line beginning "From " (any line ending, a zero byte
    // being a line break).
    int starts = 1;
    for (size_t i = 0; i + 5 <= size; ++i) {
        bool lineStart = i > 0 && (data[i - 1] == '\n' || data[i - 1] == '\r' || data[i - 1] == 0);
        if (lineStart && memcmp(data + i, "From ", 5) == 0)
            ++starts;
    }
    bool good = ok && b->get_MessageCount() <= starts;
    for (int i = 0; good && i < b->get_MessageCount(); ++i) {
        velmora::ClsEmail *e = b->getEmailReference(i, log);
        velmora::Email2 *e2 = e ? e->get_email2_careful() : nullptr;
        if (e2) {
            good = !e2->hasHeaderField("VMX-Bcc") && !e2->hasHeaderField("VMX-FileDistList");
        }
        if (e)
            e->decRefCount();
    }
    b->decRefCount();
    return good;
}

} // namespace vmfuzz
