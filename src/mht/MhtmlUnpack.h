// MhtmlUnpack: writes the parts of an MHT document (a multipart/related entity whose root is
// an HTML page), or of an e-mail with an HTML body, to files below one directory and rewrites
// the HTML's "cid:" and Content-Location references to point at them.
//
// Every part path, whatever the mode, is joined below the unpack directory with
// _vmFilePath::CombineDirAndFilepath (roots dropped, no ".." leaving it, CR and LF removed);
// names holding a NUL or made of dots only are refused, and so is a path that walks through
// an existing symbolic link inside the unpack directory. A refused part makes the result
// false while the other parts and the HTML are still written.
//
// An unpacker is built, configured, run once and discarded. The clash-suffix counter belongs
// to each unpack; the counter of generated names is process-wide and atomic.
#pragma once

#include <set>
#include <string>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class DataBuffer;
class LogBase;
class MimeMessage2;
class StringBuffer;

class MhtmlUnpack {
public:
    MhtmlUnpack();
    virtual ~MhtmlUnpack();

    // Unpacks MIME text (UTF-8 or ASCII). The text is consumed (empty afterwards). When
    // htmlOut is not null the final HTML is appended to it.
    bool unpackMhtStrUtf8(StringBuffer &mime, DataBuffer *htmlOut, LogBase &log);
    // Loads the file, turns every 0 byte into a space and unpacks it (no HTML returned).
    bool unpackMhtUtf8(XString &path, LogBase &log);

    XString m_filenamePrefix;
    bool m_writeHtmlFile;
    bool m_keepHtmlHeader;
    bool m_relPartPaths;
    bool m_relPartUrls;
    bool m_directMode;
    XString m_partsSubdir;
    XString m_partsUrlPath;
    XString m_htmlFilename;
    XString m_unpackDir;

private:
    MhtmlUnpack(const MhtmlUnpack &) = delete;
    MhtmlUnpack &operator=(const MhtmlUnpack &) = delete;

    // ---- MhtmlUnpackFind.cpp ----
    bool findMpRelatedPart(MimeMessage2 &top, MimeMessage2 *&related, MimeMessage2 *&html, LogBase &log);
    void getHtmlContentLocation(MimeMessage2 &htmlPart, StringBuffer &dir, LogBase &log);

    // ---- MhtmlUnpackHtml.cpp ----
    void checkFixHtmlContentLocations(StringBuffer &html, StringBuffer &htmlLoc, LogBase &log);
    void convertHtmlToUtf8(MimeMessage2 &htmlPart, StringBuffer &html, LogBase &log);
    unsigned doHtmlReplacements(MimeMessage2 &part, const StringBuffer &ref, const StringBuffer &htmlDir,
                                StringBuffer &html, LogBase &log);
    unsigned replaceCidInHtml(StringBuffer &html, const char *id, const StringBuffer &ref, LogBase &log);
    unsigned replaceContentLocationInHtml(StringBuffer &html, const char *loc, const StringBuffer &ref,
                                          LogBase &log);
    unsigned replaceContentLocation2(StringBuffer &html, const char *search, const char *replacement,
                                     LogBase &log);
    void generateContentLocation2(const StringBuffer &loc, StringBuffer &out);
    unsigned replaceWithName(MimeMessage2 &part, const StringBuffer &ref, StringBuffer &html, LogBase &log);
    static void removeHtmlHeader(StringBuffer &html);

    // ---- MhtmlUnpackPaths.cpp ----
    // partPath: relative to the unpack directory (or full when m_relPartPaths is false);
    // refPath: the text the HTML refers to the part by. Both empty when the part cannot be
    // placed (logged).
    void buildPartPath(MimeMessage2 &part, std::set<std::string> &names, StringBuffer &partPath, StringBuffer &refPath,
                       LogBase &log);
    void getContentFilename(MimeMessage2 &part, StringBuffer &name, LogBase &log);
    bool hasPartsDir();
    bool buildUnpackPartsDir(StringBuffer &dir, LogBase &log);
    // The file a part path names, checked to stay inside the unpack directory and not to walk
    // through a symbolic link; false (logged) when refused.
    bool partFileFullPath(const StringBuffer &partPath, XString &out, LogBase &log);
    // The full path of the unpack directory joined with rel; keepAbsolute: an absolute rel
    // (a URL path such as "/images/") is taken unchanged. Empty when the join is refused.
    void fullPathOfUnpackDirJoin(const StringBuffer &rel, bool keepAbsolute, StringBuffer &out, LogBase &log);

    // Whether search (any case) can occur in html: a lowered copy of the working HTML, made
    // again after each change, lets the many misses of a large page cost one memmem each.
    bool htmlMayContainNoCase(const StringBuffer &html, const char *search);
    // StringBuffer::replaceAllOccurancesNoCase with the candidates found in the lowered copy,
    // which is rewritten along with the text (so it stays valid).
    unsigned replaceAllNoCaseTracked(StringBuffer &html, const char *search, const char *replacement);
    void htmlChanged() { m_htmlLowerValid = false; }

    unsigned m_uniqueFnameIdx;  // clash suffix counter of this unpack
    StringBuffer m_htmlLower;
    bool m_htmlLowerValid;
};

} // namespace velmora
