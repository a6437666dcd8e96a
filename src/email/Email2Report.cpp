// E-mail model: the delivery-status data of a delivery report and three lookups over the part
// tree (the n-th part of a type, a part's file name, file names without directories); see
// Email2.h.
#include "email/Email2.h"

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"

namespace velmora {

namespace {

// The per-message and per-recipient groups of the status data as one header text.
bool statusBlock(Email2 &e, const char *missing, bool repeat, MimeHeader &out, LogBase &log)
{
    // The three report types are tried in this order, so a delivery status wins over a read
    // receipt or a feedback report in the same tree. The caller's text is logged only when none of
    // them is found.
    Email2 *p = e.findContentType("message/delivery-status");
    if (!p)
        p = e.findContentType("message/disposition-notification");
    if (!p)
        p = e.findContentType("message/feedback-report");
    if (!p) {
        log.LogError(missing);
        return false;
    }
    DataBuffer data;
    p->getEffectiveBodyData(data);
    if (data.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    StringBuffer text;
    text.append(data);
    // Bare LF line ends are read as CR LF, so that the groups join either way.
    text.replaceAllOccurances("\r\n", "\n");
    // Going through bare LF first keeps an existing CR LF from becoming CR CR LF.
    text.replaceAllOccurances("\n", "\r\n");
    // An empty line separates the groups, and dropping it turns them into one run of fields.
    // Several empty lines in a row can need more than one pass, so with repeat set the loop runs
    // until a pass replaces nothing, or 201 times at most.
    for (int pass = 0; pass < (repeat ? 201 : 1); ++pass)
        if (text.replaceAllOccurances("\r\n\r\n", "\r\n") == 0)
            break;
    // The closing empty line goes on after the collapse, which would otherwise swallow it.
    text.append("\r\n\r\n");
    out.loadMimeHeaderText(text.getString(), nullptr, 65001, nullptr, log);
    return true;
}

} // namespace

bool Email2::getDeliveryStatusInfo(const char *name, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!isValidEmail() || !name)
        return false;
    MimeHeader h;
    if (!statusBlock(*this, "No message/delivery-status MIME part found (1)", true, h, log))
        return false;
    h.getMimeFieldUtf8(name, out);
    out.trim2();
    // A field that is present but blank counts as not found.
    return out.getSize() > 0;
}

// Addresses are added to what out already holds, duplicates included. True means that the status
// data was read, even if it names no final recipient.
bool Email2::getDsnFinalRecipients(ExtPtrArraySb &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    MimeHeader h;
    if (!statusBlock(*this, "No message/delivery-status MIME part found (2)", false, h, log))
        return false;
    for (int i = 0; i < h.getNumFields(); ++i) {
        StringBuffer n, v;
        h.getFieldNameUtf8(i, n);
        if (!n.equalsIgnoreCase("final-recipient"))
            continue;
        h.getFieldValueUtf8(i, v);
        // The address type is cut out by its length of 7: "RFC822; joe" becomes " joe", and the
        // trim below removes the space.
        int at = v.indexOf("RFC822;");
        if (at >= 0) {
            StringBuffer cut;
            cut.appendN(v.getString(), (unsigned)at);
            cut.append(v.getString() + at + 7);
            v.takeSb(cut);
        }
        v.trim2();
        out.appendString(v.getString());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Email2 *Email2::getNthPartOfType(int index, const char *type, bool inlineOnly, bool excludeAttachments, int &count,
                                 LogBase &log)
{
    // On return, count holds the matches seen so far, including the returned part. With a null
    // result it is the total, so an index of -1 counts the matches without fetching one.
    count = 0;
    if (!isValidEmail() || !type)
        return nullptr;
    LogContextExitor ctx(log, "getNthPartOfType", log.m_verboseLogging);
    // An e-mail without sub-parts is its own single candidate, and the two disposition filters are
    // not applied to it.
    if (getNumParts() == 0) {
        if (!equalsContentType(type))
            return nullptr;
        count = 1;
        return index == 0 ? this : nullptr;
    }
    // Breadth first; a part with sub-parts is not itself tested.
    ExtPtrArray queue;
    for (int i = 0; i < getNumParts(); ++i)
        queue.appendPtr(getPart(i));
    // The queue grows while it is read, so its size is taken anew each time. For a root holding A
    // (with x and y) and B, the leaves are tested in the order B, x, y.
    for (int q = 0; q < queue.getSize(); ++q) {
        Email2 *p = static_cast<Email2 *>(queue.elementAt(q));
        if (!p)
            continue;
        if (p->getNumParts() > 0) {
            for (int i = 0; i < p->getNumParts(); ++i)
                queue.appendPtr(p->getPart(i));
            continue;
        }
        if (!p->equalsContentType(type))
            continue;
        // inlineOnly overrides excludeAttachments. A part without a disposition fails the first
        // test but passes the second.
        bool match = inlineOnly ? p->m_disposition.equalsIgnoreCase("inline")
                                : (!excludeAttachments || !p->m_disposition.equalsIgnoreCase("attachment"));
        if (!match)
            continue;
        if (count == index) {
            ++count;
            return p;
        }
        ++count;
    }
    return nullptr;
}

// The name is appended to out, which is not cleared here, and it may still contain directories.
bool Email2::getFilenameUtf8(StringBuffer &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    StringBuffer name;
    if (m_filename.getSize()) {
        name.setString(m_filename);
    } else if (m_contentType.m_ctName.getSize()) {
        name.setString(m_contentType.m_ctName);
    } else {
        StringBuffer loc;
        m_header.getMimeFieldUtf8("content-location", loc);
        loc.trim2();
        // A location counts as a file name only if it has a dot; otherwise a name is made up from
        // the media type, such as "attachedFile.dat" when no extension is known.
        if (loc.getSize() && loc.containsChar('.')) {
            name.setString(loc);
        } else {
            StringBuffer ext;
            name.setString("attachedFile.");
            if (getExtensionFromType(m_contentType.m_mediaType.getString(), ext) && ext.getSize())
                name.append(ext);
            else
                name.append("dat");
        }
    }
    if (name.containsSubstringNoCase("?Q?") || name.containsSubstringNoCase("?B?"))
        ContentCoding::QB_DecodeToUtf8(name, log);
    // These are ISO-2022-JP escape sequences. If the conversion fails, the name stays as it was
    // and nothing is logged.
    if (name.containsSubstring("\x1b$B") || name.containsSubstring("\x1b(B")) {
        EncodingConvert conv;
        DataBuffer utf8;
        LogNull quiet;
        if (conv.EncConvert(50222, 65001, (const unsigned char *)name.getString(), name.getSize(), utf8, quiet)) {
            name.clear();
            name.append(utf8);
        }
    }
    return out.append(name);
}

namespace {

// The text after the last "/" or "\\" (the whole text without one).
void lastPathElement(const char *s, StringBuffer &out)
{
    const char *slash = nullptr;
    for (const char *p = s; *p; ++p)
        if (*p == '/' || *p == '\\')
            slash = p;
    // "a\b/c.txt" gives "c.txt", while "a/" gives an empty string, which callers must handle.
    out.setString(slash ? slash + 1 : s);
}

} // namespace

void Email2::removeAttachmentPaths(LogBase &log)
{
    if (!isValidEmail())
        return;
    // Parts without a name are skipped, so that the made-up fallback name is never stored in them.
    if (m_filename.getSize() || m_contentType.m_ctName.getSize()) {
        StringBuffer name, last;
        getFilenameUtf8(name, log);
        lastPathElement(name.getString(), last);
        // A name that ends in a separator has no last element and is left unchanged.
        if (last.getSize()) {
            // A part with neither a file name nor a disposition has only its name parameter
            // rewritten.
            if (m_filename.getSize() || m_disposition.getSize())
                setFilenameUtf8(last.getString(), log);
            // The name parameter would carry the directories on to whoever saves the file.
            if (m_contentType.m_ctName.getSize()) {
                // The name parameter is cut from its own value, since it can differ from the file
                // name. The header is refreshed only if the value changed.
                StringBuffer nameLast;
                lastPathElement(m_contentType.m_ctName.getString(), nameLast);
                if (nameLast.getSize() && !nameLast.equals(m_contentType.m_ctName)) {
                    m_contentType.m_ctName.setString(nameLast);
                    refreshContentTypeHeader(log);
                }
            }
        }
    }
    // Sub-parts are visited even when this part has no name of its own.
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        if (p)
            p->removeAttachmentPaths(log);
    }
}

} // namespace velmora
