// Finding the related entity, the HTML part and the HTML's home directory.
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mht/MhtmlUnpack.h"
#include "mime/MimeMessage2.h"

namespace velmora {

// Picks the entity whose direct parts get written (related) and the part that holds the page
// (html). For a mixed message holding a related entity and a PDF, the related entity is chosen, so
// the PDF is not among the parts written.
bool MhtmlUnpack::findMpRelatedPart(MimeMessage2 &top, MimeMessage2 *&related, MimeMessage2 *&html, LogBase &log)
{
    LogContextExitor ctx(log, "findMpRelatedPart");
    related = nullptr;
    html = nullptr;
    MimeMessage2 *chosen = &top;
    if (top.isMultipartMixed() || top.isMultipartAlternative()) {
        MimeMessage2 *first = top.getPart(0);
        // A related entity that is the first child wins over one found by the wider search.
        if (first && first->isMultipartRelated()) {
            chosen = first;
        } else if (MimeMessage2 *r = top.findMultipartRelated()) {
            chosen = r;
        } else if (log.m_verboseLogging) {
            log.LogInfo("Assuming multipart/related part is topmost MIME part.");
        }
    }
    // With nested related entities the inner one supplies the parts, but the HTML is still looked
    // up from the outer one.
    if (MimeMessage2 *inner = chosen->findMultipartRelated()) {
        log.LogInfo("Found multipart/related under higher-level multipart/related.");
        related = inner;
    } else {
        related = chosen;
    }
    html = chosen->getHtmlBodyObject();
    if (!html) {
        if (log.m_verboseLogging)
            log.LogInfo("Assuming HTML is the 1st part...");
        MimeMessage2 *first = top.getPart(0);
        if (first) {
            if (StringBuffer(first->getContentType()).equalsIgnoreCase("text/html")) {
                html = first;
            } else {
                MimeMessage2 *parent = nullptr;
                // When the HTML turns up elsewhere in the tree, related moves to its parent, so
                // that the parts written are the siblings of that HTML.
                html = top.findContentType(&parent, "text/html");
                if (html && parent)
                    related = parent;
            }
        } else {
            // A message without parts is taken as the page itself.
            html = &top;
        }
    }
    if (!related) {
        log.LogError("Unable to find multipart/related MIME enclosure.");
        return false;
    }
    if (!html) {
        log.LogError("Unable to find HTML MIME body.");
        return false;
    }
    return true;
}

void MhtmlUnpack::getHtmlContentLocation(MimeMessage2 &htmlPart, StringBuffer &dir, LogBase &log)
{
    LogContextExitor ctx(log, "getHtmlContentLocation");
    dir.clear();
    StringBuffer loc;
    htmlPart.getHeaderFieldUtf8("Content-Location", loc);
    loc.trim2();
    log.LogDataSb("htmlContentLocation", loc);
    const char *s = loc.getString();
    const char *lastSlash = loc.findLastChar('/');
    if (lastSlash) {
        dir.appendN(s, (unsigned)(lastSlash - s) + 1);
        if (dir.equalsIgnoreCase("file://")) {
            const char *lastBs = loc.findLastChar('\\');
            if (lastBs && lastBs > lastSlash) {
                dir.clear();
                dir.appendN(s, (unsigned)(lastBs - s) + 1);
            }
        }
        if (dir.endsWith("//")) {
            dir.setString(loc);
            dir.appendChar('/');
            log.LogDataSb("htmlOriginalDir2", dir);
        } else {
            log.LogDataSb("htmlOriginalDir1", dir);
        }
    } else {
        dir.setString(loc);
    }
    if (dir.beginsWithIgnoreCase("file://") && !dir.beginsWithIgnoreCase("file:///")) {
        StringBuffer rest(dir.getString() + 7);
        dir.setString("file:///");
        dir.append(rest);
    }
}

} // namespace velmora
