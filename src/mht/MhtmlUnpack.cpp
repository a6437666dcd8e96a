// The unpack driver: parse, find the HTML and its related parts, write every part and the
// rewritten HTML.
#include "mht/MhtmlUnpack.h"

#include "email/EmailHtmlUnpack.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"
#include "system/VmFilePath.h"

namespace velmora {

// With these defaults the HTML is written, keeps its head, and has its references rewritten.
// m_directMode starts false; when it is true, unpackMhtStrUtf8 leaves the HTML bytes and
// references as they came. The lowered copy starts invalid, so the first search that needs it
// builds it.
MhtmlUnpack::MhtmlUnpack()
    : m_writeHtmlFile(true), m_keepHtmlHeader(true), m_relPartPaths(true), m_relPartUrls(true),
      m_directMode(false), m_uniqueFnameIdx(1), m_htmlLowerValid(false)
{
}

MhtmlUnpack::~MhtmlUnpack() {}

bool MhtmlUnpack::unpackMhtUtf8(XString &path, LogBase &log)
{
    DataBuffer db;
    if (!db.loadFileX(path, log))
        return false;
    StringBuffer text;
    if (!text.appendN((const char *)db.getData2(), db.getSize())) {
        log.LogError("Out of memory.");
        return false;
    }
    // The raw bytes are released before parsing, so a large file is not held twice while the parts
    // are built.
    db.clear();
    text.replaceNullsWithSpaces();
    return unpackMhtStrUtf8(text, nullptr, log);
}

// A part file is written straight (created or truncated): the many parts of one unpack are
// new files in a directory of their own, and the whole-file replacement of the file layer
// (temporary file, two syncs, rename) would cost more than writing them.
static bool writePartFile(XString &path, const DataBuffer &data, LogBase &log)
{
    VelmoraHandle h;
    int errClass = 0;
    if (!FileSys::OpenForWrite3(h, 0, path, errClass, &log))
        return false;
    // An empty part still gives an empty file, because the open above has already created or
    // truncated it. The write is skipped for size 0, which counts as success.
    bool ok = data.getSize() == 0 ||
              FileSys::writeToOpenFile(h, (const char *)data.getData2(), data.getSize(), &log);
    h.closeHandle();
    return ok;
}

// Joins openers such as src =" and src= " into src=", the form replaceContentLocationInHtml
// searches for. The name comes out in lower case: HREF= "a.gif" becomes href="a.gif".
static void closeAttributeOpeners(StringBuffer &html)
{
    static const char *const kNames[] = {"src", "href", "background"};
    for (const char *n : kNames) {
        StringBuffer a(n), b(n), to(n);
        a.append(" =\"");
        b.append("= \"");
        to.append("=\"");
        html.replaceAllOccurancesNoCase(a.getString(), to.getString());
        html.replaceAllOccurancesNoCase(b.getString(), to.getString());
    }
}

bool MhtmlUnpack::unpackMhtStrUtf8(StringBuffer &mime, DataBuffer *htmlOut, LogBase &log)
{
    LogContextExitor ctx(log, "unpackMime");
    if (mime.getSize() == 0) {
        log.LogError("MHT is empty.");
        return false;
    }
    if (m_unpackDir.isEmpty() || !DirAutoCreate::ensureDirUtf8(m_unpackDir.getUtf8(), log)) {
        // The text is emptied on the early failures too, because the caller is promised that it is
        // consumed.
        mime.clear();
        log.LogError("Unpack directory does not exist.");
        return false;
    }
    // Creating the parts directory first means a failure ends the run before the MIME text is
    // parsed. The path put in partsDir is not used again here.
    if (!m_directMode && hasPartsDir()) {
        StringBuffer partsDir;
        log.LogInfo("creatingPartsDir");
        if (!buildUnpackPartsDir(partsDir, log)) {
            mime.clear();
            return false;
        }
    }

    MimeMessage2 top;
    top.loadMimeComplete(mime, log, true);
    // From here on the parsed tree holds the content, so the source text is released before the
    // HTML is copied out.
    mime.clear();

    MimeMessage2 *related = nullptr;
    MimeMessage2 *htmlPart = nullptr;
    if (!findMpRelatedPart(top, related, htmlPart, log))
        return false;
    log.LogDataLong("numRelatedParts", related->getNumParts());

    StringBuffer htmlDir;
    if (!m_directMode)
        getHtmlContentLocation(*htmlPart, htmlDir, log);

    // All rewriting works on this copy; the body stored in the part stays as it was parsed.
    StringBuffer html;
    const DataBuffer &body = htmlPart->getMimeBodyDb();
    html.appendN((const char *)body.getData2(), body.getSize());
    log.LogDataLong("htmlSize", (long)html.getSize());

    if (!m_directMode) {
        // The order matters: the directory fixes must be in the text that convertHtmlToUtf8
        // converts, and the openers must be joined before the part loop searches for them.
        checkFixHtmlContentLocations(html, htmlDir, log);
        convertHtmlToUtf8(*htmlPart, html, log);
        closeAttributeOpeners(html);
    }

    std::set<std::string> names;
    // The clash counter restarts with each unpack, while the set of names spans all parts of the
    // loop below.
    m_uniqueFnameIdx = 1;
    // The steps above edit the HTML without updating the lowered copy, so it is invalidated before
    // the first tracked search.
    htmlChanged();
    bool allOk = true;
    int n = related->getNumParts();
    for (int i = 0; i < n; ++i) {
        MimeMessage2 *part = related->getPart(i);
        // The HTML part is written separately after the loop, and a multipart/alternative
        // container is not written as a file.
        if (!part || part == htmlPart || part->isMultipartAlternative())
            continue;
        StringBuffer ctxName("part_");
        ctxName.append(i);
        LogContextExitor pctx(log, ctxName.getString());

        StringBuffer partPath, refPath;
        buildPartPath(*part, names, partPath, refPath, log);
        if (partPath.getSize() == 0) {
            log.LogError("content location is empty.");
            allOk = false;
            continue;
        }
        XString fullPath;
        if (!partFileFullPath(partPath, fullPath, log)) {
            allOk = false;
            continue;
        }
        // References are rewritten before the file is written, so they point at the part's path
        // even if that write then fails. Finding no reference is only logged and does not make the
        // result false.
        if (!m_directMode) {
            if (doHtmlReplacements(*part, refPath, htmlDir, html, log) == 0)
                log.LogDataSb("nothingReplacedFor", refPath);
        }
        log.LogDataX("writingPartFile", fullPath);
        StringBuffer dirOut;
        // Unlike a refused path or a failed write, which only clear allOk, a directory that cannot
        // be made ends the unpack here, before the HTML is written or handed back.
        if (!DirAutoCreate::ensureFileUtf8(fullPath.getUtf8(), dirOut, log))
            return false;
        const DataBuffer &pb = part->getMimeBodyDb();
        if (!writePartFile(fullPath, pb, log)) {
            log.LogError("Failed to write part file.");
            allOk = false;
        }
    }

    if (!m_directMode) {
        html.toCRLF();
        if (!m_keepHtmlHeader)
            removeHtmlHeader(html);
    }

    if (m_writeHtmlFile) {
        XString htmlPath;
        if (!_vmFilePath::CombineDirAndFilepathSkipAbs(m_unpackDir, m_htmlFilename, htmlPath) ||
            htmlPath.isEmpty()) {
            log.LogError("Failed to write HTML output file.");
            return false;
        }
        log.LogDataX("writingHtmlFile", htmlPath);
        StringBuffer dirOut;
        DirAutoCreate::ensureFileUtf8(htmlPath.getUtf8(), dirOut, log);
        if (!FileSys::writeFileUtf8(htmlPath.getUtf8(), html.getString(), html.getSize(), &log)) {
            log.LogError("Failed to write HTML output file.");
            return false;
        }
    }
    // The HTML is handed back even when some parts failed; the result then is false although
    // htmlOut has been filled.
    if (htmlOut)
        htmlOut->append(html.getString(), html.getSize());
    log.LogDataBool("success", allOk);
    return allOk;
}

// The e-mail object's HTML unpack methods come here (declared in email/EmailHtmlUnpack.h).
bool EmailHtmlUnpack::unpack(EmailHtmlUnpack &settings, StringBuffer &mime, DataBuffer *htmlOut, LogBase &log)
{
    // Runs a fresh unpacker for each call. m_directMode is not among the settings copied, so it
    // keeps its default of false and references are rewritten.
    MhtmlUnpack unpacker;
    unpacker.m_filenamePrefix.copyFromX(settings.m_filenamePrefix);
    unpacker.m_writeHtmlFile = settings.m_writeHtmlFile;
    unpacker.m_keepHtmlHeader = settings.m_keepHtmlHeader;
    unpacker.m_relPartPaths = settings.m_relPartPaths;
    unpacker.m_relPartUrls = settings.m_relPartUrls;
    unpacker.m_partsSubdir.copyFromX(settings.m_partsSubdir);
    unpacker.m_partsUrlPath.copyFromX(settings.m_partsUrlPath);
    unpacker.m_htmlFilename.copyFromX(settings.m_htmlFilename);
    unpacker.m_unpackDir.copyFromX(settings.m_unpackDir);
    return unpacker.unpackMhtStrUtf8(mime, htmlOut, log);
}

} // namespace velmora
