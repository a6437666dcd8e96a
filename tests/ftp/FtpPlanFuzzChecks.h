// Invariants of the upload-plan and done-list readers for any input, shared by the fuzz
// target fuzz/ftpplan_fuzz.cpp and the seed replay of the test program: every line of the
// input read as a plan (a "p," line splits into two non-empty fields or into none, and fields
// without a backslash come back from their escaped form unchanged), and the input read as a
// done list (entries non-empty, without "\", CR or LF, at most 3,999 bytes). False names a
// broken invariant.
#pragma once

#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "ftp/FtpPlan.h"

namespace vmfuzz {

inline bool checkFtpPlan(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 100000)
        size = 100000;
    StringBuffer plan;
    plan.appendN((const char *)data, (unsigned)size);
    std::vector<StringBuffer> lines;
    FtpPlan::splitLines(plan, lines);
    for (StringBuffer &line : lines) {
        if (line.containsChar('\r') || line.containsChar('\n'))
            return false;
        StringBuffer recorded;
        FtpPlan::doneForm(line, recorded);
        if (recorded.containsChar('\\'))
            return false;
        if (!line.beginsWith("p,"))
            continue;
        StringBuffer local, remote;
        bool ok = FtpPlan::splitPutLine(line.getString() + 2, local, remote);
        if (ok && (!local.getSize() || !remote.getSize()))
            return false;
        if (!ok || local.containsChar('\\') || remote.containsChar('\\'))
            continue;
        StringBuffer el, er, again, l2, r2;
        FtpPlan::escapeField(local, el);
        FtpPlan::escapeField(remote, er);
        again.append(el);
        again.appendChar(',');
        again.append(er);
        if (!FtpPlan::splitPutLine(again.getString(), l2, r2) || !l2.equals(local) || !r2.equals(remote))
            return false;
    }
    DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    std::unordered_set<std::string> done;
    FtpPlan::readDoneList(bytes, done);
    for (const std::string &e : done) {
        if (e.empty() || e.size() > FtpPlan::kDoneLinePiece || e.find_first_of("\\\r\n") != std::string::npos)
            return false;
    }
    return true;
}

} // namespace vmfuzz
