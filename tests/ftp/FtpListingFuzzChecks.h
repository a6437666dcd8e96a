// Invariants of the listing parsers for any input, shared by the fuzz target
// fuzz/ftplisting_fuzz.cpp and the seed replay of the test program: style detection and every
// parser on its own (the mainframe and exchange styles too), MLSD facts and NLST names over the same text; every entry is reachable through the
// name hash and its XML escape is well-formed text.
#pragma once

#include <vector>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "ftp/FtpListing.h"

namespace vmfuzz {

inline bool checkListingEntries(velmora::FtpDirListing &dir)
{
    for (int i = 0; i < dir.size(); ++i) {
        velmora::vmFileInfo *fi = dir.entry(i);
        if (!fi)
            return false;
        int j = dir.dirHashLookup(fi->m_path.getString());
        if (j < 0 || j >= dir.size())
            return false;
        velmora::StringBuffer x;
        velmora::FtpDirListing::appendXmlEscaped(fi->m_path.getString(), x);
        if (x.containsChar('<') || x.containsChar('>') || x.containsChar('"'))
            return false;
    }
    return true;
}

inline bool checkFtpListing(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 200000)
        size = 200000;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    LogNull log;
    FtpDirListing dir;
    dir.m_nowOverride = 1735812000LL;
    // Each parser on its own, then detection.
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(text, lines);
    dir.populateFromUnix(lines, "*.txt", true, log, true);
    if (!checkListingEntries(dir))
        return false;
    dir.clear();
    dir.populateFromType1(lines, log, true);
    dir.populateFromNetware(lines, log, true);
    dir.populateFromOpenVms(lines, log, true);
    if (!checkListingEntries(dir))
        return false;
    dir.clear();
    dir.populateFromConnectEnterprise(lines, log, true);
    dir.populateFromEdi(lines, log, true);
    dir.populateFromMvs(lines, log, true);
    dir.populateFromMvsZos(lines, log, true);
    dir.populateFromGxs(lines, log, true);
    dir.populateFromAs400(lines, log, true);
    dir.populateFromU1(lines, log, true);
    dir.populateFromEGateway(lines, log, true);
    dir.populateFromCway(lines, log, true);
    dir.populateFromNonStopTandem(lines, log, true);
    dir.populateFromGlobalExchangeSvcs(lines, log, true);
    dir.populateFromOneFilePathPerLine(lines, log, true);
    dir.populateFromTypeNamePerLine(lines, log, true);
    if (!checkListingEntries(dir))
        return false;
    dir.clear();
    dir.parseMlsdEntries(lines, log);
    if (!checkListingEntries(dir))
        return false;
    dir.clear();
    dir.parseNlstEntries(lines, log);
    if (!checkListingEntries(dir))
        return false;
    dir.testParse(text, "*", false, log);
    return checkListingEntries(dir);
}

} // namespace vmfuzz
