// The check of the SFTP listing fuzz target, shared with the test that replays its seeds.
// The first byte picks the parser, the rest is its input:
//   0  an SSH_FXP_NAME packet at version 3 (entries with long names);
//   1  an SSH_FXP_NAME packet at version 6;
//   2  the listing text form;
//   3  the entry text form.
// Whatever a parser accepts must serialise, and the text form must come back unchanged
// through unserialise and serialise.
#pragma once

#include <stddef.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "sftp/ClsSFtpDir.h"

namespace vmfuzz {

// The listing's text form survives a second round trip.
inline bool sftpListingStable(velmora::ClsSFtpDir &dir, velmora::LogBase &log)
{
    velmora::XString t1, t2;
    dir.serialize(t1, log);
    velmora::ClsSFtpDir *copy = velmora::ClsSFtpDir::createNewCls();
    if (!copy)
        return true;
    copy->unserialize(t1, log);
    copy->serialize(t2, log);
    const bool same = t1.equalsUtf8(t2.getUtf8()) && copy->get_NumFilesAndDirs() == dir.get_NumFilesAndDirs();
    copy->deleteSelf();
    return same;
}

inline bool checkSftpNameInput(const unsigned char *data, size_t size)
{
    if (size < 1)
        return true;
    velmora::LogNull log;
    const unsigned char mode = data[0] % 4;
    velmora::ClsSFtpDir *dir = velmora::ClsSFtpDir::createNewCls();
    if (!dir)
        return true;
    bool ok = true;
    if (mode <= 1) {
        velmora::DataBuffer pkt;
        pkt.append(data + 1, (unsigned)(size - 1));
        velmora::ExtPtrArraySb none, pats;
        pats.setOwnsObjects(true);
        pats.appendString("*.txt");
        velmora::StringBuffer cs;
        unsigned int count = 0;
        const bool parsed = dir->loadSshFxpName(true, true, mode == 0 ? 3 : 6, cs, pkt, none, none, count, log);
        if (parsed && (unsigned)dir->get_NumFilesAndDirs() != count)
            ok = false;
        if (!parsed && (unsigned)dir->get_NumFilesAndDirs() > count)
            ok = false;
        velmora::ClsSFtpDir *filtered = velmora::ClsSFtpDir::createNewCls();
        if (filtered) {
            cs.append("iso-8859-1");
            filtered->loadSshFxpName(true, false, mode == 0 ? 3 : 6, cs, pkt, pats, none, count, log);
            if (filtered->get_NumFilesAndDirs() > dir->get_NumFilesAndDirs())
                ok = false;
            filtered->deleteSelf();
        }
    } else {
        velmora::StringBuffer sb;
        sb.appendN((const char *)data + 1, (unsigned)(size - 1));
        velmora::XString text;
        text.setFromSbUtf8(sb);
        if (mode == 2) {
            dir->unserialize(text, log);
        } else {
            velmora::ClsSFtpFile *f = velmora::ClsSFtpFile::createNewCls();
            if (f) {
                f->unserialize(text);
                velmora::XString t1, t2;
                f->serialize(t1);
                f->unserialize(t1);
                f->serialize(t2);
                ok = t1.equalsUtf8(t2.getUtf8());
                f->deleteSelf();
            }
        }
    }
    velmora::XString sortField;
    sortField.setFromUtf8("lastMod");
    dir->Sort(sortField, false);
    ok = ok && sftpListingStable(*dir, log);
    dir->deleteSelf();
    return ok;
}

} // namespace vmfuzz
