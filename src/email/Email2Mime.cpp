// E-mail model: the MIME writer (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"

namespace velmora {

void Email2::dotStuff(const char *data, unsigned len, bool atLineStart, StringBuffer &out)
{
    // A line that begins with "." gets one more, the body's first line included: an
    // unstuffed leading dot would be eaten by the receiver, and a lone "." would end the
    // DATA early.
    bool lineStart = atLineStart;
    unsigned runStart = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (lineStart && data[i] == '.') {
            out.appendN(data + runStart, i - runStart);
            out.appendChar('.');
            runStart = i;
        }
        lineStart = data[i] == '\n';
    }
    out.appendN(data + runStart, len - runStart);
}

namespace {

// Bodies up to this size are encoded whole; larger ones go to an output in blocks of it, so
// that a big attachment is never held twice (decoded and encoded) in full.
const unsigned kBodyBlock = 57 * 1024; // whole base64 lines of 57 bytes

} // namespace

bool Email2::getEncodedBody(const DataBuffer &body, StringBuffer &out, _vmOutput *output, _vmIoParams *io,
                            bool isTextPart, bool dotStuffing, LogBase &log)
{
    LogContextExitor ctx(log, "getEncodedBody", log.m_verboseLogging);
    if (output && io && body.getSize() > kBodyBlock) {
        // What is pending (the header) goes first, then the body straight to the output.
        if (out.getSize() && !output->writeSb(out, *io, log))
            return false;
        out.clear();
        return writeBodyInBlocks(body, m_encoding, *output, *io, isTextPart, dotStuffing, log);
    }
    ContentCoding coder;
    StringBuffer encoded;
    if (m_encoding.equalsIgnoreCase("base64")) {
        // The base64 alphabet holds no ".", so there is nothing to stuff.
        return coder.encodeBase64(body.getData2(), body.getSize(), out);
    }
    if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        if (!coder.encodeQuotedPrintable(body.getData2(), body.getSize(), encoded))
            return false;
    } else {
        encoded.appendN((const char *)body.getData2(), body.getSize());
        if (isTextPart && (body.containsChar('\n') || body.containsChar('\r')))
            encoded.toCRLF();
    }
    if (dotStuffing)
        dotStuff(encoded.getString(), encoded.getSize(), true, out);
    else
        out.append(encoded);
    return true;
}

// Writes a large body through the output block by block, giving the same text as encoding it
// whole: base64 in whole lines, quoted-printable through the coder's own output writer (whole
// when dot-stuffing, which works on the finished text), raw bytes cut after a line feed so that
// line-break repair and dot-stuffing see every line whole.
bool Email2::writeBodyInBlocks(const DataBuffer &body, const StringBuffer &encoding, _vmOutput &output,
                               _vmIoParams &io, bool isTextPart, bool dotStuffing, LogBase &log)
{
    ContentCoding coder;
    const unsigned char *data = body.getData2();
    unsigned size = body.getSize();
    StringBuffer block;
    if (encoding.equalsIgnoreCase("base64")) {
        for (unsigned pos = 0; pos < size; pos += kBodyBlock) {
            unsigned n = size - pos < kBodyBlock ? size - pos : kBodyBlock;
            block.clear();
            if (!coder.encodeBase64(data + pos, n, block))
                return false;
            // A block that ends on a line end gets one CR LF more from the coder; only the
            // body's last block keeps it.
            if (pos + n < size && block.endsWith("\r\n\r\n"))
                block.shorten(2);
            if (!output.writeSb(block, io, log))
                return false;
        }
        return true;
    }
    if (encoding.equalsIgnoreCase("quoted-printable")) {
        if (!dotStuffing)
            return coder.encodeQpToOutput(data, size, output, io, log);
        StringBuffer encoded, stuffed;
        if (!coder.encodeQuotedPrintable(data, size, encoded))
            return false;
        dotStuff(encoded.getString(), encoded.getSize(), true, stuffed);
        return output.writeSb(stuffed, io, log);
    }
    bool fixBreaks = isTextPart && (body.containsChar('\n') || body.containsChar('\r'));
    bool lineStart = true;
    for (unsigned pos = 0; pos < size;) {
        unsigned n = size - pos < kBodyBlock ? size - pos : kBodyBlock;
        if (pos + n < size) {
            unsigned cut = n;
            while (cut > 0 && data[pos + cut - 1] != '\n')
                --cut;
            if (cut > 0)
                n = cut;
            else if (data[pos + n - 1] == '\r')
                ++n; // keep a CR with the LF that follows it
        }
        block.clear();
        block.appendN((const char *)data + pos, n);
        if (fixBreaks)
            block.toCRLF();
        bool ok;
        if (dotStuffing) {
            StringBuffer stuffed;
            dotStuff(block.getString(), block.getSize(), lineStart, stuffed);
            ok = output.writeSb(stuffed, io, log);
        } else {
            ok = output.writeSb(block, io, log);
        }
        if (!ok)
            return false;
        lineStart = block.getSize() && block.lastChar() == '\n';
        pos += n;
    }
    return true;
}

bool Email2::assembleMimeBody2(StringBuffer &out, bool dotStuffing, const char *excludedPrefix, LogBase &log,
                               int depth, bool eightBitToQp, bool contentFieldsOnly)
{
    return assemble(out, nullptr, nullptr, dotStuffing, excludedPrefix, log, depth, eightBitToQp,
                    contentFieldsOnly);
}

bool Email2::writeMimeToOutput(_vmOutput &output, _vmIoParams &io, bool dotStuffing, const char *excludedPrefix,
                               LogBase &log)
{
    StringBuffer pending;
    if (!assemble(pending, &output, &io, dotStuffing, excludedPrefix, log, 0, false, false))
        return false;
    return output.writeSb(pending, io, log);
}

// Hands what is pending to the output (when writing to one), so that no more than one part's
// text is held at a time.
static bool flushPending(StringBuffer &out, _vmOutput *output, _vmIoParams *io, LogBase &log)
{
    if (!output || out.getSize() == 0)
        return true;
    bool ok = output->writeSb(out, *io, log);
    out.clear();
    return ok;
}

bool Email2::assemble(StringBuffer &out, _vmOutput *output, _vmIoParams *io, bool dotStuffing,
                      const char *excludedPrefix, LogBase &log, int depth, bool eightBitToQp, bool contentFieldsOnly)
{
    if (!isValidEmail() || depth > 64)
        return false;
    LogContextExitor ctx(log, "assembleMimeBody", log.m_verboseLogging);
    if (log.m_verboseLogging) {
        log.LogData("contentType", m_contentType.m_mediaType.getString());
        log.LogData("contentTransferEncoding", m_encoding.getString());
    }
    bool isRfc822 = m_contentType.m_mediaType.equals("message/rfc822");
    bool isAttach = isStrictAttachment(nullptr) || isNotAlternativeBody();

    // 8bit to quoted-printable, never inside an attached message.
    bool qpBelow = eightBitToQp && !isRfc822;
    if (qpBelow) {
        StringBuffer cte;
        if (m_header.getMimeFieldUtf8("Content-Transfer-Encoding", cte) && cte.equalsIgnoreCase("8bit"))
            setContentEncodingNonRecursive("quoted-printable", log);
    }

    // A bare 8-bit text leaf gets a type and a safe encoding.
    int cp = get_charset_codepage();
    const StringBuffer &mt = m_contentType.m_mediaType;
    if (!m_disposition.equalsIgnoreCase("attachment") && (mt.getSize() == 0 || cp == 0) && getNumParts() == 0 &&
        (mt.getSize() == 0 || mt.containsSubstringNoCase("text/")) && !m_body.is7bit(0) &&
        !m_body.containsChar('\0')) {
        if (mt.getSize() == 0)
            setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        if (m_encoding.getSize() == 0)
            setContentEncodingNonRecursive("quoted-printable", log);
    }
    if (isMultipartAlternative())
        m_header.removeMimeField("Content-Transfer-Encoding", true);
    if (mt.getSize())
        refreshContentTypeHeader(log);

    // The body in the charset it is declared in.
    DataBuffer converted;
    const DataBuffer *body = &m_body;
    bool isText = mt.beginsWithIgnoreCase("text/");
    bool isHtml = mt.beginsWithIgnoreCase("text/html");
    int headerCp = cp;
    // Declares in Content-Type (and for the header's encoded words) the charset the body's
    // bytes are written in, where that is not the e-mail's.
    auto declareWritten = [&](int writtenCp) {
        _vmCharset label;
        label.setByCodePage(writtenCp);
        StringBuffer value;
        m_contentType.buildMimeHeaderValue(value, label, true, true, log);
        m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
        headerCp = writtenCp;
    };
    if (getNumParts() == 0 && !isAttach && isText && cp != 0 && cp != 65001 && cp != 20127) {
        // Text that uses windows-1252's own characters is written and declared as windows-1252
        // in an iso-8859-1 e-mail (the e-mail's charset stays as it is).
        int written = EncodingConvert::latin1WrittenCodePage(cp, m_body.getData2(), m_body.getSize());
        EncodingConvert conv;
        LogNull quiet;
        if (written != 0 &&
            conv.EncConvert(65001, written, m_body.getData2(), m_body.getSize(), converted, quiet) &&
            !conv.hadError()) {
            body = &converted;
            if (written != cp)
                declareWritten(written);
            if (isHtml && written != 1200 && written != 1201) {
                // The meta tag must name the charset the bytes are now in.
                LogContextExitor meta(log, "processHtmlMeta", log.m_verboseLogging);
                StringBuffer html;
                html.appendN((const char *)converted.getData2(), converted.getSize());
                _vmHtmlHelp::ensureStructure(html);
                StringBuffer declared;
                _vmHtmlHelp::getCharset(html, declared, nullptr);
                _vmCharset label;
                label.setByCodePage(written);
                if (!declared.equalsIgnoreCase(label.getName())) {
                    replaceHtmlCharsetMeta(html, label.getName(), log);
                }
                converted.clear();
                converted.append(html.getString(), html.getSize());
            }
        } else {
            // Written as UTF-8 and declared so; the e-mail's charset stays as it is.
            body = &m_body;
            declareWritten(65001);
            if (isHtml) {
                // A charset meta tag that names another charset would contradict the bytes.
                StringBuffer html, declared;
                html.appendN((const char *)m_body.getData2(), m_body.getSize());
                _vmHtmlHelp::getCharset(html, declared, nullptr);
                if (declared.getSize() && CharsetNaming::GetCodePage(declared) != 65001) {
                    LogContextExitor meta(log, "processHtmlMeta", log.m_verboseLogging);
                    replaceHtmlCharsetMeta(html, "utf-8", log);
                    converted.clear();
                    converted.append(html.getString(), html.getSize());
                    body = &converted;
                }
            }
        }
    }

    StringBuffer header;
    if (!m_header.getMimeHeader(header, excludedPrefix, headerCp, contentFieldsOnly, log))
        return false;
    header.trimTrailingCRLFs();
    out.append(header);
    out.append("\r\n\r\n");

    int n = m_subParts.getSize();
    if (n > 0 || isMultipart()) {
        const StringBuffer &boundary = m_contentType.m_boundary;
        for (int i = 0; i < n; ++i) {
            Email2 *c = getPart(i);
            if (!c)
                continue;
            out.append("--");
            out.append(boundary);
            out.append("\r\n");
            if (!flushPending(out, output, io, log)) {
                log.DbgLogInfo("Failed to write boundary to output.");
                return false;
            }
            if (!c->assemble(out, output, io, dotStuffing, excludedPrefix, log, depth + 1, qpBelow, false))
                return false;
            out.append("\r\n");
        }
        out.append("--");
        out.append(boundary);
        out.append("--\r\n");
        return flushPending(out, output, io, log);
    }
    return getEncodedBody(*body, out, output, io, isText && !isAttach, dotStuffing, log) &&
           flushPending(out, output, io, log);
}

bool Email2::getMimeSb3(StringBuffer &out, const char *excludedPrefix, LogBase &log)
{
    if (!isValidEmail())
        return false;
    safeguardBodies(log);
    return assembleMimeBody2(out, false, excludedPrefix, log, 0, false, false);
}

bool Email2::getMimeBodyEncodedUtf8(StringBuffer &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    ContentCoding coder;
    (void)log;
    if (m_encoding.equalsIgnoreCase("base64") || (!m_encoding.equalsIgnoreCase("quoted-printable") &&
                                                  m_body.containsChar('\0')))
        return coder.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    if (m_encoding.equalsIgnoreCase("quoted-printable"))
        return coder.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), out);
    return out.appendN((const char *)m_body.getData2(), m_body.getSize());
}

} // namespace velmora
